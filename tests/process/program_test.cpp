// Runs of the built orvexa-process, as a script would start it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "fixtures.h"
#include "process/file_readers.h"
#include "process/ops.h"

namespace op = orvexa::process;
using namespace orvexa::process::testing;

namespace {

struct Outcome {
  int status = -1;
  std::string err;
};

Outcome run_tool(const TempDir& dir, const std::string& args) {
  const std::string cmd = std::string(ORVEXA_PROCESS_BIN) + " --in-dir " + dir / "in" + " --out-dir " + dir / "out" +
                          " " + args + " 2>" + dir / "stderr.txt";
  Outcome r;
  const int s = std::system(cmd.c_str());
  r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  std::ifstream f(dir / "stderr.txt");
  r.err.assign(std::istreambuf_iterator<char>(f), {});
  return r;
}

struct Folders : TempDir {
  Folders() {
    std::filesystem::create_directories(path / "in");
    std::filesystem::create_directories(path / "out");
  }
  std::vector<std::string> out_files() const {
    std::vector<std::string> r;
    for (const auto& e : std::filesystem::directory_iterator(path / "out")) r.push_back(e.path().filename().string());
    return r;
  }
};

}  // namespace

// A CR raw job on a generated AllPro file: the plain variant (flip, turn and
// window only) gives exactly the transformed pixels.
TEST(ProcessProgram, CrRawJobWritesTheResult) {
  Folders dir;
  const op::Image img = random_image(41, 23, 31);
  write_file(dir / "in/SCAN_7.xyz", xyz_file(img));
  const Outcome r = run_tool(dir, "--nopro SCAN_7_Y_1_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_Y_N_90_100_60000_41_23_H "
                         "20240101120000 SCAN_7");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.out_files(), std::vector<std::string>{"SCAN_7.tif"});
  const op::Lut window = op::window_lut(100, 60000);
  EXPECT_EQ(values(read_tiff(dir / "out/SCAN_7.tif")), values(op::transformed(img, {true, false, 90}, &window)));

  // The full recipe on the same file changes it and still writes one file.
  const Outcome full = run_tool(dir, "SCAN_7_Y_1.2_1_3_.5_.5_ON_ON_10_.9_100_BRIGHT_ON_N_N_0_0_0_41_23_H 20240101120000 SCAN_7");
  ASSERT_EQ(full.status, 0) << full.err;
  const op::Image result = read_tiff(dir / "out/SCAN_7.tif");
  EXPECT_EQ(result.width, 41);
  EXPECT_NE(values(result), values(img));
}

TEST(ProcessProgram, FailuresExplainAndWriteNothing) {
  Folders dir;
  const op::Image img = random_image(8, 8, 32);
  std::string truncated = xyz_file(img);
  truncated.resize(truncated.size() - 10);
  write_file(dir / "in/CUT.XYZ", truncated);
  write_file(dir / "in/ODD.img", std::string(11, 'x'));
  write_file(dir / "in/GOOD.xyz", xyz_file(img));
  const std::string v = "_N_1_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N_0_0_0";
  struct Case {
    std::string args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"CUT" + v, 3, "but the file holds"},
      {"ODD" + v, 3, "whole number"},
      {"NOPE" + v, 3, "no image NOPE"},
      {"GOOD" + v + " --type BMP", 3, "no image GOOD.BMP"},
      {"GOOD" + v + " --type TIFF", 2, "unknown --type"},
      {"GOOD" + v + " two", 2, "expected 1 token"},
      {"GOOD" + v + " --bogus", 2, "unknown option"},
      {"GOOD" + v + " --dicom " + dir / "no/such/dir/x.dcm", 4, "DICOM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run_tool(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(dir.out_files().empty());
  }
}

// The export step and the records edition's result: DICOM files that carry
// exactly the processed pixels, and a failed export that leaves nothing.
TEST(ProcessProgram, DicomResultAndExportOfAFinishedResult) {
  Folders dir;
  const op::Image img = random_image(17, 9, 7);
  write_file(dir / "in/R1.xyz", xyz_file(img));
  const Outcome r = run_tool(dir, "--nopro --result dcm R1_N_1_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N_0_17_9_H "
                                  "20240101120000 R1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.out_files(), std::vector<std::string>{"R1.dcm"});
  EXPECT_EQ(values(op::read_dicom(dir / "out/R1.dcm")), values(img));

  write_file(dir / "in/R2.xyz", xyz_file(img));
  ASSERT_EQ(run_tool(dir, "--nopro R2_N_1_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N_0_0_0_17_9_H 1 R2").status, 0);
  const std::string exported = dir / "out/R2.dcm";
  auto to_dicom = [&](const std::string& in) {
    return std::system((std::string(ORVEXA_PROCESS_BIN) + " --to-dicom " + in + " " + exported + " 2>/dev/null").c_str());
  };
  ASSERT_EQ(to_dicom(dir / "out/R2.tif"), 0);
  EXPECT_EQ(values(op::read_dicom(exported)), values(img));
  std::filesystem::remove(exported);
  write_file(dir / "out/bad.tif", "not a tiff");
  EXPECT_NE(to_dicom(dir / "out/bad.tif"), 0);
  EXPECT_FALSE(std::filesystem::exists(exported));
}
