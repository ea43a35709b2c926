// The sound cue through Qt Multimedia: on a machine without an audio output
// (as the test machines are), or without the file, playing prints nothing
// and returns at once. The cue is silence, so a machine with sound hears
// nothing either.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>
#include <cstdio>
#include <fstream>
#include <string>

#include "station_fixture.h"

#ifdef ORVEXA_QT_SOUND
#include "ui/qt_sound.h"

namespace orvexa::testing {
namespace {

// A quarter second of 8-bit mono silence.
void write_silence(const fs::path& p) {
  const std::uint32_t rate = 8000, samples = 2000;
  std::ofstream out(p, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out << "RIFF";
  u32(36 + samples);
  out << "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate);
  u16(1);
  u16(8);
  out << "data";
  u32(samples);
  out << std::string(samples, '\x80');
}

TEST(QtSound, PlaysWithoutWaitingAndSaysNothing) {
  const fs::path dir = make_temp_root();
  write_silence(dir / "prep.wav");
  const fs::path err = dir / "stderr.txt";
  std::fflush(stderr);
  const int saved = ::dup(2);
  FILE* capture = std::fopen(err.c_str(), "w");
  ASSERT_NE(capture, nullptr);
  ::dup2(::fileno(capture), 2);
  {
    QtSound sound;
    sound.play((dir / "prep.wav").string());
    sound.play((dir / "missing.wav").string());
    sound.play("");
    QTest::qWait(300);
  }
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::fclose(capture);
  EXPECT_EQ(read_host_file(err), "");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orvexa::testing
#endif
