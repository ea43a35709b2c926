// Runs of the built orvexa-process, as a script would start it.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <set>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "fixtures.h"
#include "formats/uid.h"
#include "process/file_readers.h"
#include "process/ops.h"
#include "process/writers.h"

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

// The tool with exactly `args`, standard error kept. `file_limit` caps the
// size of any file it writes (RLIMIT_FSIZE, which holds for root too): a
// write beyond it fails as on a full disk. A run that hangs is ended after
// 20 s (the alarm survives exec) and shows as status -1.
Outcome run_args(const TempDir& dir, const std::vector<std::string>& args, rlim_t file_limit = RLIM_INFINITY) {
  const std::string err = dir / "stderr.txt";
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    const rlimit limit{file_limit, file_limit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::alarm(20);
    std::vector<char*> argv{const_cast<char*>(ORVEXA_PROCESS_BIN)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(ORVEXA_PROCESS_BIN, argv.data());
    ::_exit(127);
  }
  Outcome r;
  int s = 0;
  if (child > 0 && ::waitpid(child, &s, 0) == child && WIFEXITED(s)) r.status = WEXITSTATUS(s);
  std::ifstream f(err);
  r.err.assign(std::istreambuf_iterator<char>(f), {});
  return r;
}

bool is_regular_file(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

const std::string kValues = "_N_1_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N_0_0_0";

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
    std::string message;
  };
  const Case cases[] = {
      {"CUT" + v, 3, "but the file holds"},
      {"ODD" + v, 3, "whole number"},
      {"NOPE" + v, 3, "no image NOPE"},
      {"GOOD" + v + " --type BMP", 3, "no image GOOD.BMP"},
      {"GOOD" + v + " --type TIFF", 2, "unknown --type"},
      {"GOOD" + v + " two", 2, "expected 1 token"},
      {"GOOD" + v + " --bogus", 2, "unknown option"},
      {"GOOD" + v + " --dicom " + dir / "no/such/dir/x.dcm", 4, "cannot write " + dir / "no/such/dir/x.dcm"},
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

// An import entry that is a link is not read through, even to a good image;
// a FIFO given to the export steps is refused at once instead of waited on.
TEST(ProcessProgram, InputThatIsNotARegularFileIsRefused) {
  Folders dir;
  std::filesystem::create_directories(dir.path / "outside");
  write_file(dir / "outside/IMG.xyz", xyz_file(random_image(8, 8, 40)));
  std::filesystem::create_symlink(dir / "outside/IMG.xyz", dir / "in/IMG.xyz");
  const Outcome linked = run_tool(dir, "IMG" + kValues);
  EXPECT_EQ(linked.status, 3);
  EXPECT_NE(linked.err.find(dir / "in/IMG.xyz is a symbolic link"), std::string::npos) << linked.err;

  ASSERT_EQ(::mkfifo((dir / "in/F.tif").c_str(), 0644), 0);
  for (const auto& mode : {"--to-dicom", "--copy"}) {
    SCOPED_TRACE(mode);
    const Outcome r = run_args(dir, {mode, dir / "in/F.tif", dir / "out/F.out"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("is a FIFO"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(dir.out_files().empty());
}

// The export's copy replaces whatever entry has the target's name; a link
// there is replaced by the file, and what it pointed to is never written.
TEST(ProcessProgram, CopyReplacesTheEntryNeverWhatItPointsTo) {
  Folders dir;
  std::filesystem::create_directories(dir.path / "outside");
  write_file(dir / "in/R.tif", "result bytes");
  const std::string target = dir / "out/R.tif", victim = dir / "outside/victim";
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"nothing", [] {}},
      {"an older file", [&] { write_file(target, "older"); }},
      {"a link to a file elsewhere", [&] { std::filesystem::create_symlink(victim, target); }},
      {"a link to nowhere", [&] { std::filesystem::create_symlink(dir / "outside/none", target); }},
      {"a link to a folder elsewhere", [&] { std::filesystem::create_directory_symlink(dir / "outside", target); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(victim, "precious");
    c.plant();
    const Outcome r = run_args(dir, {"--copy", dir / "in/R.tif", target});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(is_regular_file(target));
    EXPECT_EQ(contents(target), "result bytes");
    EXPECT_EQ(contents(victim), "precious");
    EXPECT_EQ(dir.out_files(), std::vector<std::string>{"R.tif"});
    std::filesystem::remove(target);
  }

  // A source that is a link is not copied, and the target stays as it was.
  write_file(target, "older");
  std::filesystem::create_symlink(victim, dir / "in/L.tif");
  const Outcome linked = run_args(dir, {"--copy", dir / "in/L.tif", target});
  EXPECT_EQ(linked.status, 3);
  EXPECT_NE(linked.err.find("is a symbolic link"), std::string::npos) << linked.err;
  EXPECT_EQ(contents(target), "older");
}

// A write that fails part-way (here at a file size limit, as on a full
// disk) or at the final rename leaves no result and no temporary: status 4
// and one line that names the target and the reason.
TEST(ProcessProgram, AFailedWriteLeavesNoFileAndSaysWhy) {
  Folders dir;
  const op::Image img = random_image(64, 64, 41);  // 8 KB of pixels
  write_file(dir / "in/BIG.xyz", xyz_file(img));
  op::write_tiff(dir / "in/BIG.tif", img, {}, nullptr);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    rlim_t limit;
    std::string reason;
  };
  const std::vector<std::string> job = {"--in-dir", dir / "in", "--out-dir", dir / "out", "BIG" + kValues};
  auto with = [&](std::vector<std::string> extra) {
    extra.insert(extra.begin(), job.begin(), job.end());
    return extra;
  };
  std::filesystem::create_directories(dir.path / "out/OCCUPIED.tif");
  const Case cases[] = {
      {"TIFF result", job, 4096, "File too large"},
      {"DICOM result", with({"--result", "dcm"}), 4096, "File too large"},
      {"DICOM beside the result", with({"--dicom", dir / "out/BIG.dcm"}), 4096, "File too large"},
      {"export copy", {"--copy", dir / "in/BIG.tif", dir / "out/BIG.tif"}, 4096, "File too large"},
      {"export DICOM", {"--to-dicom", dir / "in/BIG.tif", dir / "out/BIG.dcm"}, 4096, "File too large"},
      {"a folder where the result goes", {"--copy", dir / "in/BIG.tif", dir / "out/OCCUPIED.tif"}, RLIM_INFINITY,
       "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome r = run_args(dir, c.args, c.limit);
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("cannot write " + dir / "out/"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(dir.out_files(), std::vector<std::string>{"OCCUPIED.tif"});
  }
}

// The result and the DICOM file beside it are one outcome: a failure of
// either, found when it is created, while it is written or when it is put
// in place, leaves neither, and the DICOM file is never the result itself.
TEST(ProcessProgram, ResultAndDicomFileAreWrittenTogetherOrNotAtAll) {
  Folders dir;
  write_file(dir / "in/J.xyz", xyz_file(random_image(16, 12, 43)));
  const std::string job = "J" + kValues;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void()> plant;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"result folder missing",
       {"--in-dir", dir / "in", "--out-dir", dir / "gone", "--dicom", dir / "out/J.dcm", job},
       [] {}, 4, "cannot write " + dir / "gone/J.tif"},
      {"DICOM folder missing",
       {"--in-dir", dir / "in", "--out-dir", dir / "out", "--dicom", dir / "gone/J.dcm", job},
       [] {}, 4, "cannot write " + dir / "gone/J.dcm"},
      {"result name taken by a folder, found at the rename",
       {"--in-dir", dir / "in", "--out-dir", dir / "out", "--dicom", dir / "out/J.dcm", job},
       [&] { std::filesystem::create_directories(dir.path / "out/J.tif"); }, 4, "cannot put the result in place"},
      {"DICOM file named as the result",
       {"--in-dir", dir / "in", "--out-dir", dir / "out", "--result", "dcm", "--dicom", dir / "out/../out/J.dcm", job},
       [] {}, 2, "is the result file itself"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    const Outcome r = run_args(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    std::vector<std::string> left = dir.out_files();
    std::erase(left, "J.tif");  // the planted folder
    EXPECT_TRUE(left.empty()) << left.front();
    std::filesystem::remove(dir.path / "out/J.tif");
  }
  const Outcome ok = run_args(dir, {"--in-dir", dir / "in", "--out-dir", dir / "out", "--dicom", dir / "out/J.dcm", job});
  EXPECT_EQ(ok.status, 0) << ok.err;
  auto both = dir.out_files();
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, (std::vector<std::string>{"J.dcm", "J.tif"}));
}

// Damaged DICOM input: one line that says what is wrong, nothing from the
// DICOM library's own log before it.
TEST(ProcessProgram, DamagedDicomInputIsOneLine) {
  Folders dir;
  const op::Image img = random_image(20, 10, 44);
  op::write_dicom(dir / "whole.dcm", img, {}, nullptr, {});
  const std::string whole = contents(dir / "whole.dcm");
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"cut in the pixel data", whole.substr(0, whole.size() - 100), "PixelData"},
      {"garbage", std::string(128, '\0') + "DICM" + std::string(300, '\x7f'), "not a readable DICOM file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "in/K.dcm", c.bytes);
    const Outcome r = run_tool(dir, "K" + kValues);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err.rfind("orvexa-process: " + dir / "in/K.dcm: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(dir.out_files().empty());
  }
}

// Every option the tool's help names is documented in its README.
TEST(ProcessProgram, ReadmeDocumentsEveryOption) {
  Folders dir;
  const std::string help = dir / "help.txt";
  ASSERT_EQ(std::system((std::string(ORVEXA_PROCESS_BIN) + " --help >" + help).c_str()), 0);
  const std::string text = contents(help), readme = contents(ORVEXA_PROCESS_README);
  ASSERT_FALSE(readme.empty());
  std::set<std::string> options;
  for (std::size_t p = text.find("--"); p != std::string::npos; p = text.find("--", p + 2)) {
    std::size_t e = p + 2;
    while (e < text.size() && (std::isalnum(static_cast<unsigned char>(text[e])) || text[e] == '-')) ++e;
    options.insert(text.substr(p, e - p));
  }
  EXPECT_GE(options.size(), 10u);
  for (const auto& o : options) EXPECT_NE(readme.find("`" + o), std::string::npos) << o << " is not in the README";
}

namespace {

std::string dicom_text(const std::string& path, const DcmTagKey& key) {
  DcmFileFormat f;
  if (f.loadFile(path.c_str()).bad()) return "<unreadable>";
  OFString s;
  if (f.getDataset()->findAndGetOFStringArray(key, s).bad()) return "<absent>";
  return s.c_str();
}

// dciodvfy (dicom3tools) checks a file against its object's definition;
// what it prints besides the object's name are its findings.
std::string dciodvfy_findings(const TempDir& dir, const std::string& file) {
  const std::string report = dir / "dciodvfy.txt";
  const int s = std::system(("dciodvfy " + file + " >" + report + " 2>&1").c_str());
  std::string out = contents(report), findings;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    if (line.find("Error") != std::string::npos || line.find("Warning") != std::string::npos) findings += line + "\n";
    at = end + 1;
  }
  if (!WIFEXITED(s) || WEXITSTATUS(s) > 1) findings += "dciodvfy did not run: " + out;
  else if (WEXITSTATUS(s) != 0 && findings.empty()) findings = "dciodvfy failed: " + out;
  return findings;
}

}  // namespace

// Every receptor's DICOM file, written beside the result or by the export
// from the result TIFF, is a valid object of its kind: CR for the plate
// scanners, DX for panels and cameras, with the receptor's pixel spacing
// (turned with the image) or the documented default where a DX object must
// have one.
TEST(ProcessProgram, DicomFilesAreValidCrAndDxObjects) {
  Folders dir;
  const op::Image img = random_image(24, 16, 46);
  write_file(dir / "in/ALLPRO.xyz", xyz_file(img));
  write_file(dir / "in/OREX.orx", orex_file(img, 0.15f));
  std::string drim = "DRIM";
  put32(drim, 24);
  put32(drim, 16);
  put32(drim, 16);
  write_file(dir / "in/PANEL.img", drim + samples(img));
  {
    // A Kodak scanner's file with rows 0.2 mm and columns 0.1 mm apart.
    DcmFileFormat f;
    DcmDataset* ds = f.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4");
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertString(DCM_ImagerPixelSpacing, "0.2\\0.1");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_Rows, 16);
    ds->putAndInsertUint16(DCM_Columns, 24);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 16);
    ds->putAndInsertUint16(DCM_HighBit, 15);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertUint16Array(DCM_PixelData, img.pixels.data(), static_cast<unsigned long>(img.count()));
    ASSERT_TRUE(f.saveFile((dir / "in/KODAK.dcm").c_str(), EXS_LittleEndianExplicit).good());
  }
  const std::string turn = "_N_1_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N_90_0_0";
  struct Case {
    std::vector<std::string> job;
    std::string modality, spacing;
  };
  const Case cases[] = {
      {{"ALLPRO" + kValues + "_24_16_H", "20240101120000", "ALLPRO"}, "CR", "<absent>"},  // a scan mode, no size
      {{"OREX" + kValues + "_24_16_0.005906", "20240101120000", "OREX"}, "CR", "0.15\\0.15"},  // the header's
      {{"PANEL" + kValues}, "DX", "0.1\\0.1"},
      {{"KODAK" + turn}, "CR", "0.1\\0.2"},  // turned a quarter: columns become rows
  };
  for (const auto& c : cases) {
    const std::string base = c.job.size() == 3 ? c.job[2] : c.job[0].substr(0, c.job[0].find('_'));
    SCOPED_TRACE(base);
    std::vector<std::string> args = {"--in-dir", dir / "in", "--out-dir", dir / "out", "--dicom", dir / ("out/" + base + ".dcm")};
    args.insert(args.end(), c.job.begin(), c.job.end());
    const Outcome r = run_args(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string beside = dir / ("out/" + base + ".dcm"), exported = dir / ("out/" + base + ".export.dcm");
    const Outcome e = run_args(dir, {"--to-dicom", dir / ("out/" + base + ".tif"), exported});
    ASSERT_EQ(e.status, 0) << e.err;
    for (const auto& file : {beside, exported}) {
      SCOPED_TRACE(file);
      EXPECT_EQ(dciodvfy_findings(dir, file), "");
      EXPECT_EQ(dicom_text(file, DCM_Modality), c.modality);
      EXPECT_EQ(dicom_text(file, DCM_ImagerPixelSpacing), c.spacing);
      EXPECT_EQ(dicom_text(file, DCM_PatientOrientation), "CD\\V");
      EXPECT_EQ(dicom_text(file, DCM_ImageLaterality), "U");
    }
    if (c.job.size() == 3) {
      EXPECT_EQ(dicom_text(exported, DCM_AcquisitionDateTime), "20240101120000");
    }
  }

  // The operator's orientation replaces the default; one that is not two
  // directions is refused before anything is written.
  const Outcome told = run_args(dir, {"--orientation", "V\\CR", "--to-dicom", dir / "out/PANEL.tif", dir / "out/told.dcm"});
  ASSERT_EQ(told.status, 0) << told.err;
  EXPECT_EQ(dicom_text(dir / "out/told.dcm", DCM_PatientOrientation), "V\\CR");
  const Outcome bad = run_args(dir, {"--orientation", "left", "--to-dicom", dir / "out/PANEL.tif", dir / "out/bad.dcm"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_FALSE(std::filesystem::exists(dir / "out/bad.dcm"));
}

namespace {

const char* const kHeader =
    "patname|Smith^John\r\npatid|000001\r\nanimalid|000004\r\npatdob|20190302\r\nstudydt|7/4/2026\r\n"
    "species|Dog\r\nbreed|Lab\xe9\r\nregion|THORAX\r\nstudydesc|Dog:Rex: & <Jr>:Thorax\r\nkvp|70\r\nmas|2.5\r\n"
    "doctor|Jones\r\nclinic|Elm\\Oak\r\npixelspacing|0.06172\\0.06172\r\nmodality|DX\r\nneutered|ALTERED\r\nsex|M\r\n";

std::string with(std::string text, const std::string& key, const std::string& value) {
  const std::size_t at = text.find(key + "|");
  const std::size_t end = text.find("\r\n", at);
  return text.replace(at, end - at, key + "|" + value);
}

}  // namespace

TEST(StudyHeader, ParsesTheLinesAndRefusesWhatIsNoHeader) {
  const op::Study s = op::parse_study(kHeader);
  EXPECT_EQ(s.owner_name, "Smith^John");
  EXPECT_EQ(s.animal_name, "Rex: & <Jr>");  // between the species and the region, a colon and all
  EXPECT_EQ(s.study_date, "20260704");
  EXPECT_EQ(s.row_mm, 0.06172);
  EXPECT_EQ(op::parse_study(with(kHeader, "studydt", "2026-07-04")).study_date, "");
  EXPECT_EQ(op::parse_study(with(kHeader, "patdob", "        ")).dob, "");
  EXPECT_THROW(op::parse_study("patname|x\r\n"), std::runtime_error);
  EXPECT_THROW(op::parse_study(with(kHeader, "modality", "MR")), std::runtime_error);
  EXPECT_EQ(op::body_part("Stifle")->term, std::string("KNEE"));
  EXPECT_EQ(op::body_part("Wing"), nullptr);
  EXPECT_EQ(op::to_utf8("Lab\xe9"), "Lab\xc3\xa9");
  EXPECT_EQ(op::to_utf8("Lab\xc3\xa9"), "Lab\xc3\xa9");
  // A worklist's study UID names the study's folder in the store: only a
  // well-formed one is taken, any other is told and the study's own used.
  EXPECT_EQ(op::parse_study(std::string(kHeader) + "studyuid|1.2.840.10008.9\r\n").study_uid, "1.2.840.10008.9");
  const op::Study dots = op::parse_study(std::string(kHeader) + "studyuid|..\r\n");
  EXPECT_EQ(dots.study_uid, "");
  EXPECT_EQ(dots.warnings, std::vector<std::string>{"the study UID \"..\" has an empty component; a UID derived from "
                                                    "the study is used"});
  EXPECT_TRUE(op::parse_study(kHeader).warnings.empty());
  // The UIDs derived for studies are well formed for any study.
  for (const char* desc : {"", "Dog:Rex:Thorax", "\xff\x01"}) {
    op::Study st = s;
    st.description = desc;
    EXPECT_EQ(orvexa::formats::uid_fault(op::study_uid(st)), "") << op::study_uid(st);
  }
}

// dcmdump's word on one attribute: the value between its brackets, "" for
// an empty one, "<absent>" when the object has none.
std::string dumped(const TempDir& dir, const std::string& file, const char* tag) {
  const std::string out = dir / "dcmdump.txt";
  if (std::system(("dcmdump +P " + std::string(tag) + " " + file + " >" + out + " 2>&1").c_str()) != 0)
    return "<dcmdump failed>";
  const std::string text = contents(out);
  const std::size_t at = text.find(std::string("(") + tag + ")");
  if (at == std::string::npos) return "<absent>";
  const std::size_t open = text.find('[', at), end = text.find('\n', at);
  if (open == std::string::npos || open > end) return "";  // "(no value available)"
  return text.substr(open + 1, text.find(']', open) - open - 1);
}

// The station edition's header without a pick names no patient, but the
// region, technique, institution and station reach the object all the same,
// with the receptor that took the image.
TEST(ProcessProgram, StationHeaderWithoutPatientCarriesTheTechnique) {
  Folders dir;
  const op::Image img = random_image(24, 16, 9);
  const std::string head =
      "patname|^\r\npatid|\r\nanimalid|\r\npatdob|        \r\nstudydt|7/8/2026\r\nspecies|Canine\r\nbreed|\r\n"
      "region|THORAX VD\r\nstudydesc|::Thorax VD\r\nkvp|70\r\nmas|2.5\r\ndoctor|\r\nclinic|Hillside Vets\r\n"
      "pixelspacing|0.06172\\0.06172\r\nmodality|DX\r\nneutered|UNALTERED\r\nsex|\r\nexptime|40\r\nstation|XRAY-2\r\n";
  std::string drim = "DRIM";
  put32(drim, 24);
  put32(drim, 16);
  put32(drim, 16);
  write_file(dir / "in/PANEL.img", drim + samples(img));
  write_file(dir / "in/PLATE.xyz", xyz_file(img));
  struct Case {
    const char* name;
    std::string header, job;
    std::vector<std::pair<const char*, std::string>> expected;
  };
  const Case cases[] = {
      {"PANEL", head, "PANEL" + kValues,
       {{"0010,0010", "UNKNOWN^PATIENT"}, {"0010,2201", "Canine"}, {"0008,0060", "DX"}, {"0018,0015", "CHEST"}, {"0018,5101", "<absent>"},
        {"0008,103e", "THORAX VD"}, {"0018,0060", "70"}, {"0018,1152", "3"}, {"0018,1150", "40"},
        {"0018,7004", "DIRECT"}, {"0008,0080", "Hillside Vets"}, {"0008,1010", "XRAY-2"}, {"0018,1260", "<absent>"}}},
      {"PLATE",
       // The header says DX (no CR scanner set up) but names nobody: the
       // plate scanner's image stays CR.
       with(with(head, "region", "Abdomen Right Lateral"), "studydesc", "Canine::Abdomen Right Lateral"),
       "PLATE" + kValues + "_24_16_H",
       {{"0008,0060", "CR"}, {"0018,0015", "ABDOMEN"}, {"0018,5101", "LERTL"}, {"0018,0060", "70"},
        {"0018,1150", "40"}, {"0018,1260", "STORAGE PHOSPHOR"}, {"0018,7004", "<absent>"}, {"0008,1010", "XRAY-2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "head.txt", c.header);
    std::vector<std::string> args = {"--in-dir", dir / "in", "--out-dir", dir / "out", "--result", "dcm", "--header",
                                     dir / "head.txt", c.job};
    if (std::string(c.name) == "PLATE") args.insert(args.end(), {"20260708101500", "PLATE"});
    const Outcome r = run_args(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string f = dir / ("out/" + std::string(c.name) + ".dcm");
    EXPECT_EQ(dciodvfy_findings(dir, f), "");
    for (const auto& [tag, value] : c.expected) EXPECT_EQ(dumped(dir, f, tag), value) << tag;
    // Nobody named: the study is the image's own, not one derived from the
    // region that every animal's image of that region that day would share.
    const std::string study = dumped(dir, f, "0020,000d");
    EXPECT_NE(study, op::study_uid(op::parse_study(c.header)));
    EXPECT_EQ(orvexa::formats::uid_fault(study), "") << study;
  }
}

// The view a region's name states, in the terms DICOM defines.
TEST(StudyHeader, ViewPositionFromTheRegionsName) {
  const struct {
    const char* region;
    const char* view;  // null: none
  } cases[] = {
      {"Thorax VD", "VD"},           {"Abdomen DV", "DV"},         {"Skull - V/D", nullptr},  // a split word says nothing
      {"Thorax R Lat", "LERTL"},     {"Abdomen Left Lateral", "RTLEL"}, {"Stifle RL", "LERTL"},
      {"Elbow ML", "ML"},            {"Carpus DPa", "DPA"},        {"Thorax Lateral", nullptr},  // which side?
      {"Thorax Right Left Lateral", nullptr}, {"Thorax VD Lateral", nullptr}, {"Thorax VD/DV", nullptr},
      {"Pelvis AP", nullptr},        {"Pelvis", nullptr},          {"", nullptr}, {"Lateral Wing", nullptr},
  };
  for (const auto& c : cases) {
    const char* v = op::view_position(c.region);
    EXPECT_EQ(v ? std::string(v) : "<none>", c.view ? std::string(c.view) : "<none>") << c.region;
  }
  // The body part is found before the view's words.
  EXPECT_EQ(op::body_part("Thorax VD")->term, std::string("CHEST"));
  EXPECT_EQ(op::body_part("c-spine right lat")->term, std::string("CSPINE"));
  EXPECT_EQ(op::body_part("VD"), nullptr);
}

// The records edition's results: the animal, its owner and the technique in
// valid DX and CR objects, one study folder for the images of one study.
TEST(ProcessProgram, StudyHeaderMakesVeterinaryObjectsFiledByStudy) {
  Folders dir;
  const op::Image img = random_image(24, 16, 5);
  const std::string store = dir / "store";
  struct Case {
    const char* name;
    std::string header;
    const char* modality;
    const char* body_part;
  };
  const Case cases[] = {
      {"A1", kHeader, "DX", "CHEST"},
      {"A2", kHeader, "DX", "CHEST"},  // the same study: the same folder
      {"A3", with(with(with(kHeader, "modality", "CR"), "region", "Wing"), "studydesc", "Dog:Rex: & <Jr>:Wing"), "CR", ""},
  };
  std::set<std::string> studies;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / ("in/" + std::string(c.name) + ".xyz"), xyz_file(img));
    write_file(dir / "head.txt", c.header);
    const Outcome r = run_args(dir, {"--in-dir", dir / "in", "--out-dir", dir / "out", "--result", "dcm", "--header",
                                     dir / "head.txt", std::string(c.name) + kValues + "_24_16_H", "20260704101500",
                                     c.name});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string f = dir / ("out/" + std::string(c.name) + ".dcm");
    EXPECT_EQ(dciodvfy_findings(dir, f), "");
    EXPECT_EQ(dicom_text(f, DCM_Modality), c.modality);
    EXPECT_EQ(dicom_text(f, DCM_SpecificCharacterSet), "ISO_IR 192");
    EXPECT_EQ(dicom_text(f, DCM_PatientName), "Smith^Rex: & <Jr>");
    EXPECT_EQ(dicom_text(f, DCM_PatientID), "000001000004");
    EXPECT_EQ(dicom_text(f, DCM_PatientBreedDescription), "Lab\xc3\xa9");
    EXPECT_EQ(dicom_text(f, DCM_PatientSpeciesDescription), "Dog");
    EXPECT_EQ(dicom_text(f, DCM_ResponsiblePerson), "Smith^John");
    EXPECT_EQ(dicom_text(f, DCM_ResponsiblePersonRole), "OWNER");
    EXPECT_EQ(dicom_text(f, DCM_PatientSexNeutered), "ALTERED");
    EXPECT_EQ(dicom_text(f, DCM_PatientBirthDate), "20190302");
    EXPECT_EQ(dicom_text(f, DCM_InstitutionName), "Elm/Oak");  // a backslash would split the value
    EXPECT_EQ(dicom_text(f, DCM_KVP), "70");
    EXPECT_EQ(dicom_text(f, DCM_Exposure), "3");
    EXPECT_EQ(dicom_text(f, DCM_ExposureInuAs), "2500");
    EXPECT_EQ(dicom_text(f, DCM_StudyDate), "20260704");
    EXPECT_EQ(dicom_text(f, DCM_ImagerPixelSpacing), "0.06172\\0.06172");
    EXPECT_EQ(dicom_text(f, DCM_BodyPartExamined), std::string(c.body_part).empty() ? "" : c.body_part);
    ASSERT_EQ(run_args(dir, {"--file-store", f, store}).status, 0);
    studies.insert(dicom_text(f, DCM_StudyInstanceUID));
  }
  ASSERT_EQ(studies.size(), 2u);
  const std::string folder = store + "/" + *studies.begin();
  std::size_t images = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) images += e.path().extension() == ".dcm";
  const std::string other = store + "/" + *std::next(studies.begin());
  std::size_t other_images = 0;
  for (const auto& e : std::filesystem::directory_iterator(other)) other_images += e.path().extension() == ".dcm";
  EXPECT_EQ(images + other_images, 3u);
  EXPECT_EQ(std::max(images, other_images), 2u);
  const std::string xml = contents((images == 2 ? folder : other) + "/studyXml.xml");
  EXPECT_NE(xml.find("<Attribute Tag=\"00100020\" VR=\"LO\">000001000004</Attribute><Attribute Tag=\"00080020\" "
                     "VR=\"DA\">20260704</Attribute><Attribute Tag=\"00080030\" VR=\"TM\">"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("VR=\"LO\">Dog:Rex: &amp; &lt;Jr&gt;:Thorax</Attribute>\r\n"), std::string::npos) << xml;

  // What is no DICOM object is refused and files nothing.
  write_file(dir / "out/bad.dcm", "not dicom");
  EXPECT_EQ(run_args(dir, {"--file-store", dir / "out/bad.dcm", store}).status, 3);
  write_file(dir / "head.txt", "patname|x\r\n");
  const Outcome bad = run_args(dir, {"--in-dir", dir / "in", "--out-dir", dir / "out", "--result", "dcm", "--header",
                                     dir / "head.txt", std::string("A1") + kValues + "_24_16_H", "20260704101500",
                                     "A1"});
  EXPECT_EQ(bad.status, 3);
  EXPECT_NE(bad.err.find("not a study header"), std::string::npos) << bad.err;
}

namespace {

// Every entry below `root`, as paths relative to it (links not followed).
std::set<std::string> tree(const std::string& root) {
  std::set<std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
       ++it)
    out.insert(std::filesystem::relative(it->path(), root).string());
  return out;
}

void set_uid(const std::string& file, const DcmTagKey& key, const std::string& uid) {
  DcmFileFormat f;
  ASSERT_TRUE(f.loadFile(file.c_str()).good());
  ASSERT_TRUE(f.getDataset()->putAndInsertString(key, uid.c_str()).good());
  ASSERT_TRUE(f.saveFile(file.c_str()).good());
}

}  // namespace

// The UIDs of a file name the store's entries: one that is not well formed
// ("..", which would file into the store's parent, or a path) is refused
// before anything is written, and the message names it.
TEST(ProcessProgram, FileStoreTakesOnlyWellFormedUidsAsNames) {
  Folders dir;
  write_file(dir / "in/S1.xyz", xyz_file(random_image(8, 6, 3)));
  ASSERT_EQ(run_tool(dir, "--nopro --result dcm S1" + kValues + "_8_6_H 20240101120000 S1").status, 0);
  const std::string good = dir / "out/S1.dcm";
  const std::string parent = dir / "viewer", store = dir / "viewer/filestore";
  std::filesystem::create_directories(store);
  const struct {
    const DcmTagKey key;
    std::string uid, said;
  } cases[] = {
      {DCM_StudyInstanceUID, "..", "Study Instance UID \"..\" has an empty component; nothing is filed"},
      {DCM_StudyInstanceUID, ".", "Study Instance UID \".\" has an empty component"},
      {DCM_StudyInstanceUID, "1.2/../..", "Study Instance UID \"1.2/../..\" holds a character other than digits"},
      {DCM_SOPInstanceUID, "..", "SOP Instance UID \"..\" has an empty component"},
      {DCM_SOPInstanceUID, "1.2.03", "SOP Instance UID \"1.2.03\" has a component with a leading zero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    const std::string bad = dir / "out/bad.dcm";
    std::filesystem::copy_file(good, bad, std::filesystem::copy_options::overwrite_existing);
    set_uid(bad, c.key, c.uid);
    const Outcome r = run_args(dir, {"--file-store", bad, store});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(tree(parent), std::set<std::string>{"filestore"});
  }
  ASSERT_EQ(run_args(dir, {"--file-store", good, store}).status, 0);
  EXPECT_EQ(tree(store).size(), 3u);  // the study folder, the image, studyXml.xml
}

// The store's entries are the viewer's and anyone's: a study folder that is
// a link is not written through, and a link among a study's images is left
// out of its description.
TEST(ProcessProgram, FileStoreFollowsNoLink) {
  Folders dir;
  write_file(dir / "in/S1.xyz", xyz_file(random_image(8, 6, 3)));
  ASSERT_EQ(run_tool(dir, "--nopro --result dcm S1" + kValues + "_8_6_H 20240101120000 S1").status, 0);
  const std::string f = dir / "out/S1.dcm", store = dir / "filestore", elsewhere = dir / "elsewhere";
  const std::string study = dicom_text(f, DCM_StudyInstanceUID), sop = dicom_text(f, DCM_SOPInstanceUID);
  std::filesystem::create_directories(store);
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, store + "/" + study);
  const Outcome r = run_args(dir, {"--file-store", f, store});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find(study + ": it is a symbolic link, not a folder"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

  std::filesystem::remove(store + "/" + study);
  std::filesystem::create_directories(store + "/" + study);
  write_file(elsewhere + "/other.dcm", "someone else's");
  std::filesystem::create_symlink(elsewhere + "/other.dcm", store + "/" + study + "/other.dcm");
  const Outcome ok = run_args(dir, {"--file-store", f, store});
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.err.find("warning: " + store + "/" + study + "/other.dcm is a symbolic link"), std::string::npos)
      << ok.err;
  const std::string xml = contents(store + "/" + study + "/studyXml.xml");
  EXPECT_NE(xml.find("<Instance File=\"" + sop + ".dcm\"/>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("other.dcm"), std::string::npos) << xml;
}

// With the receptor calibrated, the result states the exposure index of the
// image as delivered, and with a target for the species and region the
// target and the deviation: on standard output, in the DICOM objects (also
// the export's, from the result TIFF) and nowhere in the pixels. Without
// the settings nothing changes.
TEST(ProcessProgram, ExposureIndexIsStatedBesideUnchangedPixels) {
  Folders dir, plain;
  // The patient (values evenly over 26000 +- 2000) inside a collimated border.
  const op::Image img = make_image(120, 90, [](int x, int y) {
    if (x < 10 || x >= 110 || y < 8 || y >= 82) return 150 + (x * 7 + y) % 100;
    return 24000 + (x * 37 + y * 101) % 4001;
  });
  for (const auto* d : {&dir, &plain}) write_file(*d / "in/E.xyz", xyz_file(img));
  write_file(dir / "calibration.txt", "# receptor|response|a|b\nXYZ|linear|1000|10000\n");
  write_file(dir / "targets.txt", "Dog|THORAX|500\n");
  const std::string job = " E" + kValues + "_120_90_H 20240101120000 E";
  const std::string settings = " --calibration " + dir / "calibration.txt" + " --targets " + dir / "targets.txt";

  const Outcome r = run_tool(dir, "--dicom " + dir / "out/E.dcm" + settings + " --species Dog --region thorax" + job +
                                      " >" + dir / "stdout.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  double ei = 0, target = 0, di = 0;
  ASSERT_EQ(std::sscanf(contents(dir / "stdout.txt").c_str(),
                        "exposure-index=%lf target-exposure-index=%lf deviation-index=%lf", &ei, &target, &di), 3)
      << contents(dir / "stdout.txt");
  EXPECT_NEAR(ei, 250, 1);
  EXPECT_EQ(target, 500);
  EXPECT_NEAR(di, -3.01, 0.02);

  const std::string dcm = dir / "out/E.dcm", exported = dir / "out/export.dcm";
  ASSERT_EQ(run_args(dir, {"--to-dicom", dir / "out/E.tif", exported}).status, 0);
  for (const auto& f : {dcm, exported}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(dciodvfy_findings(dir, f), "");
    EXPECT_NEAR(std::stod(dicom_text(f, DCM_ExposureIndex)), ei, 0.01);
    EXPECT_EQ(dicom_text(f, DCM_TargetExposureIndex), "500");
    EXPECT_NEAR(std::stod(dicom_text(f, DCM_DeviationIndex)), di, 0.01);
  }
  // As a reader of the object names them.
  ASSERT_EQ(std::system(("dcmdump " + dcm + " >" + dir / "dump.txt").c_str()), 0);
  const std::string dump = contents(dir / "dump.txt");
  for (const char* line : {"(0018,1411) DS [", "ExposureIndex", "(0018,1412) DS [500]", "TargetExposureIndex",
                           "(0018,1413) DS [-3.0", "DeviationIndex"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;

  // No target for the species: the index alone. A missing calibration file:
  // nothing stated and nothing else changed.
  ASSERT_EQ(run_tool(dir, "--dicom " + dir / "out/E2.dcm" + settings + " --species Cat --region thorax" + job +
                              " >" + dir / "stdout.txt").status, 0);
  EXPECT_EQ(contents(dir / "stdout.txt").find("target"), std::string::npos);
  EXPECT_EQ(dicom_text(dir / "out/E2.dcm", DCM_TargetExposureIndex), "<absent>");
  EXPECT_NE(dicom_text(dir / "out/E2.dcm", DCM_ExposureIndex), "<absent>");
  const Outcome none = run_tool(plain, "--dicom " + plain / "out/E.dcm" + " --calibration " + plain / "absent.txt" +
                                           job + " >" + plain / "stdout.txt");
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.err, "");
  EXPECT_EQ(contents(plain / "stdout.txt"), "");
  EXPECT_EQ(dicom_text(plain / "out/E.dcm", DCM_ExposureIndex), "<absent>");
  EXPECT_EQ(values(read_tiff(plain / "out/E.tif")), values(read_tiff(dir / "out/E.tif")));
  const auto pixels = [](const std::string& f) {
    DcmFileFormat file;
    const Uint16* p = nullptr;
    unsigned long n = 0;
    if (file.loadFile(f.c_str()).bad() || file.getDataset()->findAndGetUint16Array(DCM_PixelData, p, &n).bad())
      return std::vector<Uint16>{};
    return std::vector<Uint16>(p, p + n);
  };
  EXPECT_FALSE(pixels(dcm).empty());
  EXPECT_EQ(pixels(plain / "out/E.dcm"), pixels(dcm));
}
