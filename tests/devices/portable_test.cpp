// The portable generator's frames, and the link on a real pseudo-terminal
// standing in for the serial port.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "devices/portable/protocol.h"
#include "devices/portable/serial_link.h"
#include "platform/dialogs.h"
#include "platform/serial.h"
#include "support.h"

namespace orvexa {
namespace {

// Checks the generator's frames as text first, then sends them through the serial link to a
// pseudo-terminal and reads them back at the far end. The fixture's link finds its port through a
// comN symlink in the temporary root, so a Pty with the number in the settings must exist before a
// send can succeed. The later tests change the settings, the lock or the symlink and look at the
// return value, the frames and the messages shown.
std::string body(const std::string& frame) {  // without STX and ETX, as frames are written down
  return frame.substr(1, frame.size() - 2);
}

TEST(PortableFrames, AsTheGeneratorReadsThem) {
  // A value is padded with zeros to three digits and followed by a two-digit checksum. In these
  // frames that is the low byte, in hex, of the sum of STX and the eleven characters before it:
  // for KV 070 the sum is 0x253, so the frame ends in 53.
  struct Case {
    const char* kind;
    const char* value;
    const char* frame;
  } cases[] = {
      {"V", "70", "#KV1500007053"},  {"V", "120", "#KV150001204F"}, {"M", "14", "#MS1500001450"},
      {"M", "0", "#MS150000004B"},   {"M", "24", "#MS1500002451"},  {"V", "7", "#KV1500000753"},
      {"V", "1234", "#KV1500012352"},  // cut to three characters
  };
  for (const auto& c : cases) {
    const std::string f = portable::frame(portable::command_for(c.kind), c.value);
    ASSERT_EQ(f.size(), portable::kFrameSize);
    EXPECT_EQ(f.front(), '\x02');
    EXPECT_EQ(f.back(), '\x03');
    EXPECT_EQ(body(f), c.frame) << c.kind << c.value;
    auto d = portable::decode(f);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->command, std::string(c.frame).substr(1, 2));
  }
  EXPECT_EQ(body(portable::frame(portable::kExpose, "000")), "#RD1500000041");
  std::string bad = portable::frame("KV", "070");
  // Index 12 counts STX as 0, so this turns the first checksum digit of 53 into 0 and leaves the
  // length and the rest intact.
  bad[12] = '0';  // checksum
  EXPECT_FALSE(portable::decode(bad));
  EXPECT_FALSE(portable::decode(bad.substr(1)));
  EXPECT_FALSE(portable::decode(""));
}

// A pseudo-terminal linked as COMn of a temporary root.
struct Pty {
  explicit Pty(test::TempRoot& root, int number) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // The slave side can be opened only after grantpt and unlockpt, so both come before its name
    // is linked as a port.
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    slave = ::ptsname(master);
    std::filesystem::create_directories(root.dir() / "dosdevices");
    std::filesystem::create_symlink(slave, root.dir() / "dosdevices" / ("com" + std::to_string(number)));
    ::fcntl(master, F_SETFL, O_NONBLOCK);
  }
  // Closing the master hangs up the slave side, which the hang-up test relies on.
  ~Pty() {
    if (master >= 0) ::close(master);
  }
  // The master does not block, so an empty read after some data ends the loop. With nothing to
  // read it gives up after 200 tries of about 1 ms and returns an empty string.
  std::string read_all() {
    std::string out;
    char buf[256];
    for (int i = 0; i < 200; ++i) {  // bounded: what was written is there at once
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) out.append(buf, static_cast<size_t>(n));
      else if (!out.empty()) break;
      else ::usleep(1000);
    }
    return out;
  }
  int master = -1;
  std::string slave;
};

struct LinkTest : ::testing::Test {
  test::TempRoot root;
  PosixSerial serial{root.paths()};
  ScriptedDialogs dialogs;
  // Built from serial and dialogs, so it has to be declared after both.
  devices::SerialPortableLink link{serial, dialogs};
  StationSettings s;
  void SetUp() override {
    s.eq_present = true;
    s.eq_comno = "3";
  }
};

TEST_F(LinkTest, FramesGoOutByteExactAndThePortStaysOpen) {
  Pty pty(root, 3);
  link.eq_set(s, "M", "14");
  link.eq_set(s, "V", "70");
  EXPECT_TRUE(link.eq_expose(s));
  EXPECT_EQ(pty.read_all(), portable::frame("MS", "014") + portable::frame("KV", "070") + portable::frame("RD", "000"));
  EXPECT_EQ(serial.open_port(), 3);
  EXPECT_TRUE(dialogs.transcript.empty());
  // What the generator sends back is dropped, never taken for anything.
  ASSERT_EQ(::write(pty.master, "garbage reply", 13), 13);
  link.eq_set(s, "V", "71");
  EXPECT_EQ(pty.read_all(), portable::frame("KV", "071"));
}

TEST_F(LinkTest, NothingIsSentWithoutAPortOrWithTheUnitOff) {
  Pty pty(root, 3);
  // Zero, empty and non-numeric numbers all mean no port; the valid port 3 is then tried with the
  // unit switched off.
  for (const char* comno : {"0", "", "x1"}) {
    s.eq_comno = comno;
    link.eq_set(s, "V", "70");
    EXPECT_FALSE(link.eq_expose(s)) << comno;
  }
  s.eq_comno = "3";
  s.eq_present = false;
  link.eq_set(s, "V", "70");
  EXPECT_EQ(serial.open_port(), 0);
  EXPECT_TRUE(dialogs.transcript.empty());
}

TEST_F(LinkTest, UnavailablePortsAreToldOnlyWhenErrorsAreShown) {
  s.eq_comno = "9";  // no such device: neither a link nor /dev/ttyS8 in a test root
  std::filesystem::create_directories(root.dir() / "dosdevices");
  // The symlink points at nothing, so the name com9 exists but opening it fails.
  std::filesystem::create_symlink(root.dir() / "none", root.dir() / "dosdevices" / "com9");
  link.eq_set(s, "V", "70");
  EXPECT_TRUE(dialogs.transcript.empty());
  s.gxr_showerr = true;
  EXPECT_FALSE(link.eq_expose(s));
  ASSERT_EQ(dialogs.transcript.size(), 1u);
  EXPECT_EQ(dialogs.transcript[0], "Communications Error: com port not available.");
}

TEST_F(LinkTest, APortHeldElsewhereOrNotATerminalIsSaidPlainly) {
  Pty pty(root, 3);
  // A flock belongs to the open file, not the process, so this second descriptor conflicts with
  // the link's own as another program's would. Closing it below frees the port.
  const int other = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);  // another program's hold
  // This message appears although gxr_showerr was not turned on, unlike the one for a port that is
  // not available.
  EXPECT_FALSE(link.eq_expose(s));
  ASSERT_EQ(dialogs.transcript.size(), 1u);
  EXPECT_NE(dialogs.transcript[0].find("COM3 is held by another program"), std::string::npos);
  ::close(other);
  EXPECT_TRUE(link.eq_expose(s));  // free again

  std::ofstream(root.dir() / "plain") << "x";
  std::filesystem::create_symlink(root.dir() / "plain", root.dir() / "dosdevices" / "com4");
  s.eq_comno = "4";
  link.eq_set(s, "V", "70");
  ASSERT_EQ(dialogs.transcript.size(), 2u);
  EXPECT_NE(dialogs.transcript[1].find("not a serial port"), std::string::npos);
}

TEST_F(LinkTest, ALineThatHungUpIsToldAndOpenedAgainLater) {
  auto pty = std::make_unique<Pty>(root, 3);
  EXPECT_TRUE(link.eq_expose(s));
  pty.reset();  // the far end goes away
  // The new Pty creates the same com3 name, and create_symlink throws if it is still there.
  std::filesystem::remove(root.dir() / "dosdevices" / "com3");
  EXPECT_FALSE(link.eq_expose(s));
  EXPECT_FALSE(dialogs.transcript.empty());
  Pty again(root, 3);
  EXPECT_TRUE(link.eq_expose(s));
  // Only the last expose arrives: the one that failed is not sent again after reopening.
  EXPECT_EQ(again.read_all(), portable::frame("RD", "000"));
}

}  // namespace
}  // namespace orvexa
