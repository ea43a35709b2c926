// The import watcher and the job cycle, driven by the virtual clock.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fakes.h"
#include "station/raw_formats.h"

namespace orvexa {
namespace {

using test::Station;
using Step = ImportPipeline::Step;

constexpr std::int64_t kNow = 1797310800;  // 2026-12-15 local-ish; only differences matter
const char* kMacro = "_N_1_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N_0_0_0";

std::string le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

struct Pipeline {
  explicit Pipeline(const std::string& ini = "", Edition e = Edition::station, bool follow = false) : s(e) {
    s.user("bob", ini);
    s.root.files().make_folder("c:\\orvd\\import");
    s.root.files().make_folder("c:\\orvd\\backup");
    if (follow) s.root.put("c:\\orvex\\import.ini", "[FOLLOW_SCRIPTS]\r\nYES\r\n");
    s.start();
    f().wall_clock = [] { return kNow; };
    f().session().macro_args = kMacro;
    f().close_main = [this] { closed = true; };
    s.clock.advance(1000);  // the start-up clean-up; the watcher begins
  }
  TForm1& f() { return *s.form; }
  // Puts an image into a folder and lets one poll see it: the watcher takes
  // an image only once it has stayed the same for a whole poll.
  void deliver(const std::string& path, const std::string& content) {
    s.root.put(path, content);
    s.clock.advance(1000);
  }
  // Lets the pauses of taking a file run out (a scanner's or panel's delay,
  // a video being finished); the loop runs meanwhile.
  void through_taking() {
    for (int i = 0; i < 1000 && f().import.step() == Step::taking; ++i) s.clock.advance(100);
  }
  std::string stamp() {
    std::tm t{};
    std::time_t n = kNow;
    localtime_r(&n, &t);
    return raw::stamp14(t);
  }
  std::string backup_name(const char* ext) {
    std::tm t{};
    std::time_t n = kNow;
    localtime_r(&n, &t);
    return raw::backup_name(t, ext);
  }
  Station s;
  bool closed = false;
};

TEST(Watcher, StartUpCleanupThenOneTimerAtATime) {
  Pipeline p;
  EXPECT_EQ(p.s.processes.log.front(), "c:\\program files\\imagej\\ij_deldcm.bat||");
  EXPECT_EQ(p.f().import.step(), Step::watching);
}

struct TypeCase {
  const char* name;
  std::string content;
  const char* ini;
  const char* script;
  std::string params;    // "{stamp}" stands for the 14-digit time stamp
  const char* label;
  const char* backup;    // backup file expected, or nullptr
  const char* renamed;   // the delivered file's name afterwards, or nullptr
};

TEST(Watcher, EveryFileTypeOfTheStation) {
  float pitch = 0.11f;
  char pf[4];
  std::memcpy(pf, &pitch, 4);
  const std::string orex = std::string(8, '\0') + le16(1760) + "zz" + le16(2140) + "zz" + std::string(pf, 4) + "pixels";
  std::string idexx(2400, '\x01');
  idexx[2 * 299] = '\xFF';  // the first row ends at word 299: 300 pixels wide
  idexx[2 * 299 + 1] = '\x0F';
  const TypeCase cases[] = {
      {"DSC_0001.NEF", "raw", "", "c:\\program files\\imagej\\ij_raw.bat", std::string("DSC_0001") + kMacro,
       "Processing DSC_0001.nef 1", ".NEF", nullptr},
      {"scan_a_1.bmp", "BM", "", "c:\\program files\\imagej\\ij_bmp.bat", std::string("scanxax1") + kMacro,
       "Processing scanxax1.bmp 1", ".bmp", "scanxax1.bmp"},
      {"plain.BMP", "BM", "", "c:\\program files\\imagej\\ij_bmp.bat", std::string("plain") + kMacro,
       "Processing plain.bmp 1", ".BMP", nullptr},
      {"net 01.img", "img", "[capdevice]\r\nDRTech 810 LAN\r\n", "c:\\program files\\imagej\\ij_img.bat",
       std::string("netx01") + kMacro, "Processing netx01.img 1", nullptr, "netx01.img"},
      {"cable1.IMG", "img", "[capdevice]\r\nDRTech 810\r\n", "c:\\program files\\imagej\\ij_img.bat",
       std::string("cable1") + kMacro, "Processing cable1.img 1", nullptr, nullptr},
      {"a.xyz", le16(2048) + le16(2500) + "px", "", "c:\\program files\\imagej\\ij_xyznopro.bat",
       std::string("a") + kMacro + "_2048_2500_H {stamp} a", "Processing a.xyz 1", ".xyz", nullptr},
      {"o.orx", orex, "[cr_type]\r\nORX\r\n", "c:\\program files\\imagej\\ij_orexnopro.bat",
       std::string("o") + kMacro + "_1760_2140_0.004331 {stamp} o", "Processing o.orx 1", ".orx", nullptr},
      {"o.orx", orex, "[cr_type]\r\nAP\r\n", "c:\\program files\\imagej\\ij_orexnopro.bat",  // read as Orex
       std::string("o") + kMacro + "_1760_2140_0.004331 {stamp} o", "Processing o.orx 1", ".orx", nullptr},
      {"i.ORX", idexx, "[cr_type]\r\nIDX\r\n", "c:\\program files\\imagej\\ij_idexxnopro.bat",
       std::string("i") + kMacro + "_300_4_ {stamp} i", "Processing i.ORX 1", ".orx", nullptr},
  };
  for (const auto& c : cases) {
    Pipeline p(c.ini);
    p.deliver(std::string("c:\\orvd\\import\\") + c.name, c.content);
    p.s.processes.log.clear();
    p.s.clock.advance(1000);
    p.through_taking();
    EXPECT_EQ(p.f().import.step(), Step::prepared) << c.name;
    EXPECT_EQ(p.f().la_fname.caption, c.label) << c.name;
    EXPECT_EQ(p.f().gage_progress.position, 5) << c.name;
    const auto backups = p.s.root.files().list("c:\\orvd\\backup");
    if (c.backup) {
      ASSERT_EQ(backups.size(), 1u) << c.name;
      EXPECT_EQ(backups[0].name, p.backup_name(c.backup)) << c.name;
    } else if (!(c.renamed && std::string(c.name).ends_with("img"))) {
      EXPECT_TRUE(backups.empty()) << c.name;
    }
    if (c.renamed) {
      EXPECT_TRUE(p.s.root.files().exists(std::string("c:\\orvd\\import\\") + c.renamed)) << c.name;
    }
    p.s.clock.advance(p.f().import.start_delay_ms());
    ASSERT_EQ(p.s.processes.log.size(), 1u) << c.name;
    std::string params = c.params;
    if (auto at = params.find("{stamp}"); at != std::string::npos) params.replace(at, 7, p.stamp());
    EXPECT_EQ(p.s.processes.log[0], std::string(c.script) + "|" + params + "|") << c.name;
    EXPECT_EQ(p.f().la_fname.caption, "Processing " + p.f().import.cur_file() + ".tif 2") << c.name;
  }
}

TEST(Watcher, OneImagePerTickInNameOrder) {
  Pipeline p;
  p.s.root.put("c:\\orvd\\import\\b.nef", "raw");
  p.s.root.put("c:\\orvd\\import\\a.nef", "raw");
  p.s.root.put("c:\\orvd\\import\\notes.txt", "x");
  p.s.clock.advance(2000);
  EXPECT_EQ(p.f().import.cur_file(), "a");
  EXPECT_EQ(p.s.root.files().list("c:\\orvd\\backup").size(), 1u);  // b waits, not backed up and lost
}

TEST(Watcher, CrRawFilesAreTakenOnceAndSmallOnesWait) {
  Pipeline p("[cr_minfile]\r\n100\r\n[cr_present]\r\nYES\r\n");
  p.deliver("c:\\orvd\\import\\a.xyz", le16(10) + le16(10) + "short");
  p.s.clock.advance(3000);
  EXPECT_EQ(p.f().import.step(), Step::watching);  // under the minimum size: left alone
  p.deliver("c:\\orvd\\import\\a.xyz", le16(10) + le16(10) + std::string(200, 'x'));
  p.s.clock.advance(1000);
  p.through_taking();
  EXPECT_EQ(p.f().import.done_files(), std::vector<std::string>{"a.xyz"});
  // The job runs; the clean-up script leaves the file in place; it is not taken again.
  p.s.clock.advance(p.f().import.start_delay_ms());
  p.s.root.put("c:\\orvd\\import\\a.tif", "result");
  p.s.clock.advance(1000 + 3000 + 3000);
  EXPECT_EQ(p.f().import.step(), Step::watching);
  const auto jobs = p.s.processes.log.size();
  p.s.clock.advance(5000);
  EXPECT_EQ(p.s.processes.log.size(), jobs);
  // Closing deletes the taken CR files.
  p.f().FormClose();
  EXPECT_FALSE(p.s.root.files().exists("c:\\orvd\\import\\a.xyz"));
}

TEST(Watcher, BadFilesAreToldOnceAndNotTakenAgain) {
  Pipeline p("[cr_type]\r\nIDX\r\n");
  p.s.root.put("c:\\orvd\\import\\nomark.orx", std::string(1000, '\x01'));
  // A file name holding backslashes, as only a host program can write it.
  std::ofstream(p.s.root.paths().host("c:\\orvd\\import") / "a\\..\\..\\x.nef") << "raw";
  p.s.clock.advance(5000);
  EXPECT_EQ(p.f().import.step(), Step::watching);
  ASSERT_EQ(p.s.dialogs.transcript.size(), 2u);
  EXPECT_NE(p.s.dialogs.transcript[0].find("backslash"), std::string::npos);
  EXPECT_NE(p.s.dialogs.transcript[1].find("nomark.orx"), std::string::npos);
  // A changed file is looked at again.
  std::string fixed(1002, '\x01');
  fixed[198] = '\xFF';
  fixed[199] = '\x0F';
  p.deliver("c:\\orvd\\import\\nomark.orx", fixed);
  p.s.clock.advance(1000);
  p.through_taking();
  EXPECT_EQ(p.f().import.step(), Step::prepared);
}

// An import folder that is not there (removed, or never made) is told once,
// not every tick; a second disappearance is told again, and once the folder
// is back images are taken again.
TEST(Watcher, AMissingImportFolderIsToldOnce) {
  Pipeline p;
  const auto host = p.s.root.paths().host("c:\\orvd\\import");
  const std::string told =
      "Orvexa Image Processing: The import folder c:\\orvd\\import does not exist: no image is taken until it is made.";
  std::filesystem::remove(host);
  p.s.clock.advance(5000);
  EXPECT_EQ(p.s.dialogs.transcript, std::vector<std::string>{told});
  std::filesystem::create_directory(host);
  p.s.clock.advance(2000);
  std::filesystem::remove(host);
  p.s.clock.advance(5000);
  EXPECT_EQ(p.s.dialogs.transcript, (std::vector<std::string>{told, told}));
  EXPECT_EQ(p.f().import.step(), Step::watching);
  p.deliver("c:\\orvd\\import\\plain.BMP", "BM");
  p.s.clock.advance(1000);
  EXPECT_EQ(p.f().import.step(), Step::prepared);
  EXPECT_EQ(p.f().import.cur_file(), "plain");
}

TEST(Watcher, RenameFailureIsToldAndTheJobGoesOn) {
  Pipeline p;
  p.deliver("c:\\orvd\\import\\x_1.bmp", "BM");
  p.s.root.files().make_folder("c:\\orvd\\import\\xx1.bmp");  // the new name is taken: the rename fails
  p.s.clock.advance(1000);
  p.through_taking();
  ASSERT_EQ(p.s.dialogs.transcript.size(), 1u);
  EXPECT_EQ(p.s.dialogs.transcript[0], "Orvexa Image Processing: Error renaming file.");
  EXPECT_EQ(p.f().import.cur_file(), "xx1");
  EXPECT_EQ(p.f().import.step(), Step::prepared);
}

TEST(Watcher, BackupsOlderThanFifteenDaysArePruned) {
  Pipeline p;
  p.s.root.put("c:\\orvd\\backup\\old.NEF", "x");
  p.s.root.put("c:\\orvd\\backup\\recent.NEF", "x");
  p.s.root.files().set_write_time("c:\\orvd\\backup\\old.NEF", kNow - 15 * 86400 - 60);
  p.s.root.files().set_write_time("c:\\orvd\\backup\\recent.NEF", kNow - 15 * 86400 + 60);
  p.deliver("c:\\orvd\\import\\n.nef", "raw");
  p.s.clock.advance(1000);
  EXPECT_FALSE(p.s.root.files().exists("c:\\orvd\\backup\\old.NEF"));
  EXPECT_TRUE(p.s.root.files().exists("c:\\orvd\\backup\\recent.NEF"));
}

TEST(JobCycle, FromDeliveryToCleanupAndAutoClose) {
  Pipeline p("[autoclose]\r\nYES\r\n[dr_delay]\r\n2000\r\n");
  p.deliver("c:\\orvd\\import\\Img.NEF", "raw");
  p.s.clock.advance(1000);
  EXPECT_EQ(p.f().import.start_delay_ms(), 2000);
  p.s.clock.advance(2000);
  EXPECT_EQ(p.f().import.step(), Step::processing);
  EXPECT_EQ(p.f().gage_progress.position, 10);
  p.s.root.put("c:\\orvd\\import\\img.tiff", "not it");
  p.s.root.put("c:\\orvd\\import\\other.tif", "not it");
  p.s.clock.advance(20000);
  EXPECT_EQ(p.f().gage_progress.position, 90);  // waits, and the gauge stops at 90
  EXPECT_EQ(p.f().import.step(), Step::processing);
  p.s.root.put("c:\\orvd\\import\\IMG.TIF", "result");  // the name matches whatever its case
  p.s.clock.advance(1000);
  EXPECT_EQ(p.f().import.step(), Step::result_found);
  EXPECT_EQ(p.f().la_fname.caption, "Processing Img.tif 3");
  p.s.clock.advance(3000);
  EXPECT_EQ(p.f().gage_progress.position, 95);
  EXPECT_EQ(p.s.processes.log.back(), "c:\\program files\\imagej\\ij_dcm.bat|Img|");
  EXPECT_EQ(p.f().la_fname.caption, "Processing Img.tif 4");
  EXPECT_FALSE(p.closed);
  p.s.clock.advance(3000);
  EXPECT_EQ(p.s.processes.log.back(), "c:\\program files\\imagej\\ij_del.bat|Img|");
  EXPECT_EQ(p.f().gage_progress.position, 0);
  // AutoClose lets the clean-up script get under way before the station closes.
  EXPECT_EQ(p.f().import.step(), Step::closing);
  EXPECT_FALSE(p.closed);
  p.s.clock.advance(500);
  EXPECT_TRUE(p.closed);
  EXPECT_EQ(p.f().la_fname.caption, "Waiting for Image File");
  EXPECT_EQ(p.f().la_last.caption, "Processed Img.tif");
}

TEST(JobCycle, OtherEditionsScriptsAndResults) {
  {
    Pipeline p("", Edition::records);
    p.deliver("c:\\orvd\\import\\v.avi", "avi");
    p.f().cb_flproc.checked = true;
    // The video gets ten seconds to be written; the station's loop runs on meanwhile.
    int ticks = 0;
    auto other = p.s.clock.create_timer([&] { ++ticks; });
    other->set_interval(100);
    other->set_enabled(true);
    p.s.clock.advance(1000 + 9900);
    EXPECT_EQ(p.f().import.step(), Step::taking);
    EXPECT_GE(ticks, 99);
    p.s.clock.advance(100);
    EXPECT_EQ(p.f().import.step(), Step::prepared);
    p.s.clock.advance(p.f().import.start_delay_ms());
    EXPECT_EQ(p.s.processes.log.back(), std::string("\\Program Files\\ImageJ\\cc_avi.bat|v") + kMacro + "|");
    p.s.root.put("c:\\orvd\\import\\v.tif", "not the result here");
    p.s.root.put("c:\\orvd\\import\\V.dcm", "result");
    p.s.clock.advance(1000);
    EXPECT_EQ(p.f().la_fname.caption, "Processing v.dcm 3");
    p.s.clock.advance(6000);
    EXPECT_EQ(p.f().la_last.caption, "Processed v.dcm");
    EXPECT_EQ(p.s.processes.log[p.s.processes.log.size() - 2], "C:\\Program Files\\ImageJ\\cc_dcm.bat|v|");
  }
  {
    Pipeline p("[cr_type]\r\nK\r\n", Edition::earlier);
    p.deliver("c:\\orvd\\import\\n_1.bmp", "BM"); // the earlier build does not rename bitmaps
    p.s.clock.advance(1000);
    EXPECT_EQ(p.f().import.cur_file(), "n_1");
    EXPECT_TRUE(p.s.root.files().list("c:\\orvd\\backup").empty());
    p.s.clock.advance(p.f().import.start_delay_ms());
    EXPECT_EQ(p.s.processes.log.back(), std::string("\\Program Files\\ImageJ\\ij_bmp.bat|n_1") + kMacro + "|");
    p.s.root.put("c:\\orvd\\import\\n_1.tif", "result");
    p.s.clock.advance(7000);
    EXPECT_EQ(p.s.processes.log.back(), "c:\\program files\\imagej\\ij_delkodak.bat|n_1|");
  }
}

TEST(JobCycle, KodakImagesComeFromTheImagesFolder) {
  Station s;
  s.user("bob", "[cr_present]\r\nYES\r\n[cr_type]\r\nK\r\n");
  s.root.files().make_folder("c:\\orvd\\images");
  s.root.files().make_folder("c:\\orvd\\import");
  s.root.files().make_folder("c:\\orvd\\backup");
  auto& f = s.start();
  f.session().macro_args = kMacro;
  s.clock.advance(1000);
  s.root.put("c:\\orvd\\images\\k_1.dcm", "dicom");
  s.clock.advance(2000 + 1000);  // seen, then taken once it stayed the same, after the scanner's delay
  EXPECT_TRUE(s.root.files().exists("c:\\orvd\\images\\kx1.dcm"));
  EXPECT_EQ(f.la_fname.caption, "Processing kx1.nef 1");
  EXPECT_EQ(s.root.files().list("c:\\orvd\\backup").size(), 1u);  // backed up from where it lies
  s.clock.advance(f.import.start_delay_ms());
  EXPECT_EQ(s.processes.log.back(), std::string("c:\\program files\\imagej\\ij_kodaknopro.bat|kx1") + kMacro + "|");
}

TEST(JobCycle, AScriptThatCannotStartIsToldOnceAndTheImageIsNotRetaken) {
  Pipeline p;
  p.s.processes.failing.insert("c:\\program files\\imagej\\ij_raw.bat");
  p.deliver("c:\\orvd\\import\\a.nef", "raw");
  p.s.clock.advance(1000 + 1000);
  EXPECT_EQ(p.f().import.step(), Step::watching);
  p.s.clock.advance(10000);
  ASSERT_EQ(p.s.dialogs.transcript.size(), 1u);
  EXPECT_NE(p.s.dialogs.transcript[0].find("ij_raw.bat"), std::string::npos);
  EXPECT_TRUE(p.s.root.files().exists("c:\\orvd\\failed\\a.nef"));  // kept, with the reason beside it
  EXPECT_NE(p.s.root.get("c:\\orvd\\failed\\a.nef.txt").find("cannot be started"), std::string::npos);
  // Another image still goes through.
  p.s.processes.failing.clear();
  p.deliver("c:\\orvd\\import\\b.nef", "raw");
  p.s.clock.advance(1000);
  EXPECT_EQ(p.f().import.cur_file(), "b");
}

}  // namespace
}  // namespace orvexa

namespace orvexa {
namespace {

TEST(Watcher, HostileNamesReachTheScriptAsOneArgumentAndNothingElse) {
  struct Case {
    const char* delivered;
    const char* taken;  // the name the job runs under
  } cases[] = {
      {"a;$(touch x) `id` ..nef", "a;$(touch x) `id` ."},
      {"q\"uo\"te.nef", "q'uo'te"},
      {"..\\..nef", nullptr},  // a backslash: never taken
  };
  for (const auto& c : cases) {
    Pipeline p;
    std::ofstream(p.s.root.paths().host("c:\\orvd\\import") / c.delivered) << "raw";
    for (int tick = 0; tick < 3 && p.f().import.step() == Step::watching; ++tick) p.s.clock.advance(1000);
    if (!c.taken) {
      EXPECT_EQ(p.f().import.step(), Step::watching) << c.delivered;
      continue;
    }
    ASSERT_EQ(p.f().import.step(), Step::prepared) << c.delivered;
    EXPECT_EQ(p.f().import.cur_file(), c.taken);
    const auto args = split_command_line(p.f().rawrun.params);
    EXPECT_EQ(args, std::vector<std::string>{std::string(c.taken) + kMacro}) << p.f().rawrun.params;
    EXPECT_EQ(p.s.root.files().list("c:\\orvd\\backup").size(), 1u);
    // The export and clean-up scripts get the name as one argument too.
    p.s.clock.advance(p.f().import.start_delay_ms());
    std::ofstream(p.s.root.paths().host("c:\\orvd\\import") / (std::string(c.taken) + ".tif")) << "result";
    p.s.clock.advance(1000 + 3000 + 3000);
    EXPECT_EQ(split_command_line(p.f().dcmrun.params), std::vector<std::string>{c.taken});
    EXPECT_EQ(split_command_line(p.f().delrun.params), std::vector<std::string>{c.taken});
  }
}

}  // namespace
}  // namespace orvexa

namespace orvexa {
namespace {

TEST(Watcher, EveryFileTypeOfTheOtherEditions) {
  float pitch = 0.2f;
  char pf[4];
  std::memcpy(pf, &pitch, 4);
  const std::string orex = std::string(8, '\0') + le16(100) + "zz" + le16(80) + "zz" + std::string(pf, 4);
  const std::string xyz = le16(64) + le16(32) + "px";
  struct Case {
    Edition edition;
    const char* name;
    std::string content;
    const char* ini;
    const char* script;
    std::string params;
  } cases[] = {
      {Edition::records, "r.NEF", "raw", "", "\\Program Files\\ImageJ\\cc_raw.bat", std::string("r") + kMacro},
      {Edition::records, "j.jpg", "jpg", "", "\\Program Files\\ImageJ\\cc_jpg.bat", std::string("j") + kMacro},
      {Edition::records, "v.avi", "avi", "", "\\Program Files\\ImageJ\\cc_avinopro.bat", std::string("v") + kMacro},
      {Edition::records, "b_1.bmp", "BM", "", "\\Program Files\\ImageJ\\ij_bmp.bat", std::string("b_1") + kMacro},
      {Edition::records, "x.xyz", xyz, "", "\\Program Files\\ImageJ\\cc_xyznopro.bat",
       std::string("x") + kMacro + "_64_32_H {stamp} x"},
      {Edition::records, "o.orx", orex, "", nullptr, ""},  // not a type of this edition
      {Edition::earlier, "e.nef", "raw", "", "\\Program Files\\ImageJ\\ij_raw.bat", std::string("e") + kMacro},
      {Edition::earlier, "b_1.bmp", "BM", "", "\\Program Files\\ImageJ\\ij_bmp.bat", std::string("b_1") + kMacro},
      {Edition::earlier, "x.xyz", xyz, "[cr_minfile]\r\n99999\r\n", "\\Program Files\\ImageJ\\ij_xyznopro.bat",
       std::string("x") + kMacro + "_64_32_H {stamp} x"},
      {Edition::earlier, "o.orx", orex, "[cr_type]\r\nIDX\r\n", "\\Program Files\\ImageJ\\ij_orexnopro.bat",
       std::string("o") + kMacro + "_100_80_0.007874 {stamp} o"},
      {Edition::earlier, "i.img", "img", "", nullptr, ""},
  };
  for (const auto& c : cases) {
    Pipeline p(c.ini, c.edition);
    p.f().session().macro_args = kMacro;
    p.deliver(std::string("c:\\orvd\\import\\") + c.name, c.content);
    p.s.processes.log.clear();
    p.s.clock.advance(1000);
    p.through_taking();
    if (!c.script) {
      EXPECT_EQ(p.f().import.step(), Step::watching) << c.name;
      continue;
    }
    ASSERT_EQ(p.f().import.step(), Step::prepared) << c.name;
    EXPECT_TRUE(p.s.root.files().list("c:\\orvd\\backup").empty()) << c.name;  // no backups here
    p.s.clock.advance(p.f().import.start_delay_ms());
    std::string params = c.params;
    if (auto at = params.find("{stamp}"); at != std::string::npos) params.replace(at, 7, p.stamp());
    ASSERT_EQ(p.s.processes.log.size(), 1u) << c.name;
    EXPECT_EQ(p.s.processes.log[0], std::string(c.script) + "|" + params + "|") << c.name;
  }
}

}  // namespace
}  // namespace orvexa

namespace orvexa {
namespace {

// What the folders of a root hold, by station path, for "nothing lost" checks.
std::vector<std::string> names_in(test::Station& s, const char* folder) {
  std::vector<std::string> out;
  for (const DirEntry& e : s.root.files().list(folder)) out.push_back(e.name);
  return out;
}

TEST(Boundary, LinksFifosAndFoldersInTheImportFolderAreNeverTaken) {
  Pipeline p;
  const auto import = p.s.root.paths().host("c:\\orvd\\import");
  const auto outside = p.s.root.dir() / "outside.nef";
  std::ofstream(outside) << "a file elsewhere";
  std::filesystem::create_symlink(outside, import / "img.nef");
  ASSERT_EQ(::mkfifo((import / "x.nef").c_str(), 0644), 0);
  std::filesystem::create_directory(import / "dir.nef");
  p.s.clock.advance(5000);  // a FIFO opened for reading would have blocked here for good
  EXPECT_EQ(p.f().import.step(), Step::watching);
  EXPECT_TRUE(names_in(p.s, "c:\\orvd\\backup").empty());  // nothing copied from behind the link
  ASSERT_EQ(p.s.dialogs.transcript.size(), 1u);  // both told in one message, once
  EXPECT_NE(p.s.dialogs.transcript[0].find("img.nef"), std::string::npos);
  EXPECT_NE(p.s.dialogs.transcript[0].find("x.nef"), std::string::npos);
  // The reader itself refuses what is not a plain file, whatever asked it.
  std::string err;
  EXPECT_FALSE(p.s.root.files().open_reader("c:\\orvd\\import\\x.nef", &err));
  EXPECT_NE(err.find("not a plain file"), std::string::npos);
  EXPECT_FALSE(p.s.root.files().read_head("c:\\orvd\\import\\img.nef", 4));
}

TEST(Boundary, RefusedNamesOfOneTickAreToldInOneMessage) {
  Pipeline p;
  const auto import = p.s.root.paths().host("c:\\orvd\\import");
  for (int i = 0; i < 300; ++i) std::ofstream(import / ("a\\" + std::to_string(i) + ".nef")) << "raw";
  p.s.clock.advance(3000);
  ASSERT_EQ(p.s.dialogs.transcript.size(), 1u);
  EXPECT_NE(p.s.dialogs.transcript[0].find("and 290 more"), std::string::npos);
}

TEST(NoImageLost, AGrowingFileIsTakenOnlyOnceItStaysTheSame) {
  Pipeline p;
  p.s.root.put("c:\\orvd\\import\\g.nef", "par");
  p.s.clock.advance(1000);  // seen
  p.s.root.put("c:\\orvd\\import\\g.nef", "partial, then more");
  p.s.clock.advance(1000);  // changed since: seen again, not taken
  EXPECT_EQ(p.f().import.step(), Step::watching);
  EXPECT_TRUE(names_in(p.s, "c:\\orvd\\backup").empty());
  p.s.clock.advance(1000);  // the same for a whole poll: taken, backed up whole
  EXPECT_EQ(p.f().import.step(), Step::prepared);
  const auto backups = names_in(p.s, "c:\\orvd\\backup");
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(p.s.root.get("c:\\orvd\\backup\\" + backups[0]), "partial, then more");
}

TEST(NoImageLost, AFailedBackupStopsTheJobAndKeepsTheImage) {
  Pipeline p;
  // A folder stands where the backup must go: the copy cannot be put in place.
  p.s.root.files().make_folder("c:\\orvd\\backup\\" + p.backup_name(".nef"));
  p.deliver("c:\\orvd\\import\\b.nef", "raw");
  p.s.clock.advance(3000);
  EXPECT_EQ(p.f().import.step(), Step::watching);
  ASSERT_EQ(p.s.dialogs.transcript.size(), 1u);  // told once, not every second
  EXPECT_NE(p.s.dialogs.transcript[0].find("cannot be backed up"), std::string::npos);
  EXPECT_EQ(p.s.root.get("c:\\orvd\\import\\b.nef"), "raw");
  EXPECT_TRUE(p.s.processes.log.size() == 1);  // only the start-up clean-up ran
  for (const auto& n : names_in(p.s, "c:\\orvd\\backup")) EXPECT_FALSE(is_temporary_name(n)) << n;
}

TEST(FailedJob, ABadScriptStatusMovesTheImageToFailedAndTheNextGoesThrough) {
  Pipeline p;
  p.s.processes.exit_status["c:\\program files\\imagej\\ij_raw.bat"] = 3;
  p.deliver("c:\\orvd\\import\\bad.nef", "raw");
  p.s.clock.advance(1000);                          // taken
  p.s.clock.advance(p.f().import.start_delay_ms() + 1000);  // started, then found ended badly
  EXPECT_EQ(p.f().import.step(), Step::watching);
  ASSERT_EQ(p.s.dialogs.transcript.size(), 1u);
  EXPECT_NE(p.s.dialogs.transcript[0].find("bad.nef was not processed: the processing script ended with status 3"),
            std::string::npos);
  EXPECT_FALSE(p.s.root.files().exists("c:\\orvd\\import\\bad.nef"));
  EXPECT_EQ(p.s.root.get("c:\\orvd\\failed\\bad.nef"), "raw");
  EXPECT_NE(p.s.root.get("c:\\orvd\\failed\\bad.nef.txt").find("status 3"), std::string::npos);
  EXPECT_EQ(p.f().la_last.caption, "Failed bad.nef");
  // The watcher goes on: the next image is processed.
  p.s.processes.exit_status.clear();
  p.deliver("c:\\orvd\\import\\good.nef", "raw");
  p.s.clock.advance(1000 + p.f().import.start_delay_ms());
  p.s.root.put("c:\\orvd\\import\\good.tif", "result");
  p.s.clock.advance(1000 + 3000 + 3000);
  EXPECT_EQ(p.f().la_last.caption, "Processed good.tif");
  EXPECT_EQ(p.s.dialogs.transcript.size(), 1u);
}

TEST(FailedJob, NoResultWithinTheTimeLimitEndsTheScriptAndTheJob) {
  Pipeline p;
  p.s.processes.running.insert("c:\\program files\\imagej\\ij_raw.bat");
  p.deliver("c:\\orvd\\import\\slow.nef", std::string(3 << 20, 'r'));  // 3 MB: 120 s + 12 s
  EXPECT_EQ(ImportPipeline::job_limit_ms(3 << 20), 132000);
  p.s.clock.advance(1000 + p.f().import.start_delay_ms());
  p.s.clock.advance(130000);
  EXPECT_EQ(p.f().import.step(), Step::processing);  // still within its time
  p.s.clock.advance(3000);
  EXPECT_EQ(p.f().import.step(), Step::watching);
  EXPECT_EQ(p.s.processes.stopped, std::vector<std::string>{"c:\\program files\\imagej\\ij_raw.bat"});
  EXPECT_TRUE(p.s.root.files().exists("c:\\orvd\\failed\\slow.nef"));
  ASSERT_EQ(p.s.dialogs.transcript.size(), 1u);
  EXPECT_NE(p.s.dialogs.transcript[0].find("no result came within 132 seconds"), std::string::npos);
}

TEST(FailedJob, AFailedExportKeepsTheDeliveredImage) {
  Pipeline p("[cr_present]\r\nYES\r\n");
  p.s.processes.exit_status["c:\\program files\\imagej\\ij_dcm.bat"] = 1;  // e.g. the disk is full
  p.deliver("c:\\orvd\\import\\e.xyz", le16(4) + le16(4) + "pixels");
  p.s.clock.advance(1000 + p.f().import.start_delay_ms());
  p.s.root.put("c:\\orvd\\import\\e.tif", "result");
  p.s.clock.advance(1000 + 3000 + 3000 + 3000);  // the take itself waits the CR delay
  EXPECT_EQ(p.f().import.step(), Step::watching);
  // The clean-up script never ran, and closing does not delete it either.
  EXPECT_NE(p.s.processes.log.back().find("ij_dcm.bat"), std::string::npos);
  EXPECT_TRUE(p.s.root.files().exists("c:\\orvd\\failed\\e.xyz"));
  p.f().FormClose();
  EXPECT_TRUE(p.s.root.files().exists("c:\\orvd\\failed\\e.xyz"));
  EXPECT_NE(p.s.dialogs.transcript.back().find("export script ended with status 1"), std::string::npos);
}

TEST(Watcher, SmallCrFilesAreLookedAtAgainWhenTheMinimumChanges) {
  Pipeline p("[cr_minfile]\r\n100\r\n[cr_present]\r\nYES\r\n");
  p.deliver("c:\\orvd\\import\\s.xyz", le16(2) + le16(2) + "tiny");
  p.s.clock.advance(3000);
  EXPECT_EQ(p.f().import.step(), Step::watching);
  p.f().settings().cr_minfile = 0;  // the settings were saved with no minimum
  p.s.clock.advance(1000);
  p.through_taking();
  EXPECT_EQ(p.f().import.step(), Step::prepared);
}

TEST(Cleanup, StartUpRemovesTheTemporariesOfInterruptedWrites) {
  Station s;
  s.user("bob", "");
  for (const char* f : {"c:\\orvd\\import\\.orvexa-a.tif.12.34.part", "c:\\orvd\\backup\\.orvexa-ORIG.nef.1.2.part",
                        "c:\\orvd\\failed\\.orvexa-x.part", "c:\\orvex\\bob\\.orvexa-orvex.ini.5.6.part",
                        "c:\\orvd\\import\\.hidden.nef.part", "c:\\orvd\\import\\.orvexa-notes.txt"})
    s.root.put(f, "left");
  s.start();
  s.clock.advance(1000);
  EXPECT_EQ(names_in(s, "c:\\orvd\\import"), (std::vector<std::string>{".hidden.nef.part", ".orvexa-notes.txt"}));
  EXPECT_TRUE(names_in(s, "c:\\orvd\\backup").empty());
  EXPECT_TRUE(names_in(s, "c:\\orvd\\failed").empty());
  EXPECT_FALSE(s.root.files().exists("c:\\orvex\\bob\\.orvexa-orvex.ini.5.6.part"));
}

}  // namespace
}  // namespace orvexa

namespace orvexa {
namespace {

using Step = ImportPipeline::Step;

// An installation whose scripts end when their work is done: the job goes on
// as each ends, and the fixed waits are only upper limits.
struct Followed : Pipeline {
  explicit Followed(const std::string& ini = "[cr_present]\r\nYES\r\n") : Pipeline(ini, Edition::station, true) {
    s.clock.advance(ImportPipeline::kFollowWatchMs);  // the first poll: the folder is watched from here on
  }
  // When the log first held a line starting with `script`, in virtual ms.
  std::int64_t until_called(const std::string& script, std::int64_t limit_ms) {
    for (std::int64_t t = 0; t <= limit_ms; t += 10) {
      for (const auto& line : s.processes.log)
        if (line.rfind(script, 0) == 0) return t;
      s.clock.advance(10);
    }
    return -1;
  }
};

const std::string kIj = "c:\\program files\\imagej\\";

TEST(FollowedJob, TheSettingOfTheInstallation) {
  struct Case {
    const char* file;  // nullptr: none
    bool follows;
    bool told;
  } cases[] = {{nullptr, false, false},
               {"[FOLLOW_SCRIPTS]\r\nYES\r\n", true, false},
               {"[follow_scripts]\r\n yes \r\n", true, false},
               {"[FOLLOW_SCRIPTS]\r\nNO\r\n", false, false},
               {"[FOLLOW_SCRIPTS]\r\nsoon\r\n", false, true}};
  for (const auto& c : cases) {
    Station s;
    s.user("bob", "");
    if (c.file) s.root.put("c:\\orvex\\import.ini", c.file);
    auto& f = s.start();
    EXPECT_EQ(f.import.follows_scripts(), c.follows) << (c.file ? c.file : "none");
    const bool told = std::any_of(s.dialogs.transcript.begin(), s.dialogs.transcript.end(),
                                  [](const std::string& t) { return t.find("import.ini") != std::string::npos; });
    EXPECT_EQ(told, c.told) << (c.file ? c.file : "none");
  }
}

TEST(FollowedJob, EachStepGoesOnAsItsScriptEndsInTheSameOrder) {
  Followed p;
  p.s.processes.log.clear();
  p.s.root.put("c:\\orvd\\import\\a.xyz", le16(4) + le16(4) + "pixels");  // written and closed
  // Closed, the same 250 ms later, then the scanner's delay (1000 ms): the
  // processing script starts without a further start delay.
  const auto started = p.until_called(kIj + "ij_xyznopro.bat", 3000);
  EXPECT_GE(started, 250 + 1000);
  EXPECT_LE(started, 500 + 1000 + 60);
  // The script ends at once having written its result: export and clean-up follow within moments.
  p.s.root.put("c:\\orvd\\import\\a.tif", "result");
  const auto cleaned = p.until_called(kIj + "ij_del.bat", 3000);
  EXPECT_GE(cleaned, 0);
  EXPECT_LE(cleaned, 4 * ImportPipeline::kFollowMs + 10);
  const std::vector<std::string> order = {kIj + "ij_xyznopro.bat", kIj + "ij_dcm.bat", kIj + "ij_del.bat"};
  ASSERT_EQ(p.s.processes.log.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(p.s.processes.log[i].rfind(order[i], 0), 0u) << i;
  EXPECT_EQ(p.f().la_last.caption, "Processed a.tif");
  EXPECT_EQ(p.f().import.step(), Step::watching);
}

TEST(FollowedJob, AFileStillOpenIsTakenOnlyByThePollRule) {
  Followed p;
  std::ofstream open_file(p.s.root.paths().host("c:\\orvd\\import") / "o.nef");
  open_file << "raw" << std::flush;  // written, not closed
  p.s.clock.advance(600);
  EXPECT_EQ(p.f().import.step(), Step::watching);  // a closed file would have been taken by now
  p.s.clock.advance(1000);
  EXPECT_EQ(p.f().import.step(), Step::prepared);  // the same for a whole second
  EXPECT_EQ(p.f().import.cur_file(), "o");
}

TEST(FollowedJob, TheFixedWaitsStayUpperLimits) {
  Followed p;
  p.s.processes.running.insert(kIj + "ij_xyznopro.bat");  // writes its result and goes on running
  p.s.root.put("c:\\orvd\\import\\b.xyz", le16(4) + le16(4) + "pixels");
  ASSERT_GE(p.until_called(kIj + "ij_xyznopro.bat", 3000), 0);
  p.s.root.put("c:\\orvd\\import\\b.tif", "result");
  // Found within the second; the export then waits the three seconds for the script that does not end.
  const auto exported = p.until_called(kIj + "ij_dcm.bat", 6000);
  EXPECT_GE(exported, 3000);
  EXPECT_LE(exported, 1000 + 3000 + 60);
}

}  // namespace
}  // namespace orvexa
