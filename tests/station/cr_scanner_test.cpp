// The CR page: ScanX scans typed into the scanner's window with their pauses
// and failure messages, "Scan Completed", the plate voltage file and
// controls, the Kodak and Orex/Idexx starts, the page per scanner type.

#include <gtest/gtest.h>

#include "fakes.h"

namespace orvexa {
namespace {

using test::Station;
using Log = std::vector<std::string>;

// This path serves twice: as the file that marks the program as installed and as the title under
// which its open window is found.
constexpr const char* kScanx = "C:\\Program Files\\ScanX Utilities\\miniscan.exe";
constexpr const char* kScanx86 = "C:\\Program Files (x86)\\ScanX Utilities\\miniscan.exe";
// Title of the station's own window, which has to be brought back to the front after keys were
// sent to the scanner.
constexpr const char* kMe = "Orvexa Image Processing";

// Settings are a bracketed name on one line and its value on the next. The scanner is marked
// present here, so a test varies just the type and the voltage switch.
std::string settings(const std::string& type, const std::string& adjvolt) {
  return "[cr_present]\r\nYES\r\n[cr_type]\r\n" + type + "\r\n[adjvolt]\r\n" + adjvolt + "\r\n";
}

// A station with a ScanX scanner whose program is installed and whose
// window is open; the desktop's log carries the virtual time.
struct Scanx {
  explicit Scanx(const std::string& type = "AP", const std::string& adjvolt = "NO", Edition e = Edition::station)
      : s(e) {
    // Must be set before start(), because the device set is chosen when the form is created.
    // Otherwise the recorder would stand in for the real scanner control and no keys would reach
    // the desktop.
    s.real_scanner = true;
    s.desktop.clock = &s.clock;
    s.root.put(kScanx, "");
    s.user("bob", settings(type, adjvolt));
    // The fake desktop looks windows up in this list at the moment of the call, so a test can
    // replace it later to make a window vanish.
    s.desktop.windows = {kMe, kScanx};
    s.start();
    // Taken after start(), so the expected times count from a ready window and do not depend on
    // how long the start took.
    t0 = s.clock.now_ms();
  }
  TForm1& f() { return *s.form; }
  // Builds a log entry as the fake desktop writes it: at("keys 1{ENTER}", 600) is the text
  // followed by " @" and t0 + 600.
  std::string at(const std::string& what, std::int64_t ms) { return what + " @" + std::to_string(t0 + ms); }
  Station s;
  std::int64_t t0 = 0;
};

TEST(CrScan, HiResScanStepsPausesAndIndicator) {
  Scanx x;
  auto& f = x.f();
  f.bu_crhiClick();
  EXPECT_EQ(x.s.processes.log, Log{std::string(kScanx) + "||c:\\orvex"});
  // The program gets 500 ms to open its window, and another 100 ms pass between activating it and
  // typing. Returning to the station and minimizing the scanner follow without a pause, so the
  // last three entries share the time 600.
  EXPECT_EQ(x.s.desktop.log, (Log{x.at("activate " + std::string(kScanx), 500), x.at("keys 1{ENTER}", 600),
                                  x.at("activate " + std::string(kMe), 600), x.at("minimize " + std::string(kScanx), 600)}));
  EXPECT_TRUE(x.s.dialogs.transcript.empty());
  EXPECT_EQ(f.session().cr_res, "H");
  EXPECT_FALSE(f.bu_crhi.enabled || f.bu_crlo.enabled || f.bu_crerase.enabled);
  EXPECT_TRUE(f.bu_crdone.enabled);
  EXPECT_FALSE(f.gb_adjvolt.visible);
  EXPECT_TRUE(f.cr_sclabel.visible);
  EXPECT_EQ(f.cr_sclabel.caption, "Scanning");
  EXPECT_FALSE(x.s.root.files().exists("C:\\Program Files\\ScanX Utilities\\vistascan.ini"));  // adjvolt "NO"

  // The bar runs in steps of 2 % every 100 ms and starts over above 97 %.
  x.s.clock.advance(4900);
  // 4900 ms are 49 ticks of 2 %, which gives 98. That is above 97, so the next tick goes back to 0
  // and 100 is never shown.
  EXPECT_EQ(f.cr_meter.position, 98);
  x.s.clock.advance(100);
  EXPECT_EQ(f.cr_meter.position, 0);

  // Drops the entries of the scan, so that the next comparison covers just the way out of the
  // menu.
  x.s.desktop.log.clear();
  // The virtual clock has moved on since the click, so the pauses of the closing steps are
  // measured from here: 200 ms before the first escape, 100 ms before the second.
  const auto t1 = x.s.clock.now_ms() - x.t0;
  f.bu_crdoneClick();
  EXPECT_EQ(x.s.desktop.log, (Log{x.at("activate " + std::string(kScanx), t1), x.at("keys {ESC}", t1 + 200),
                                  x.at("keys {ESC}", t1 + 300), x.at("activate " + std::string(kMe), t1 + 300)}));
  EXPECT_TRUE(f.bu_crhi.enabled && f.bu_crlo.enabled && f.bu_crerase.enabled);
  EXPECT_FALSE(f.bu_crdone.enabled);
  EXPECT_FALSE(f.cr_sclabel.visible);
  EXPECT_EQ(f.cr_meter.position, 0);
  EXPECT_FALSE(f.ti_crscan->enabled());
}

TEST(CrScan, EachButtonsCodeAndScanMode) {
  const struct {
    const char* type;
    // A pointer to the click handler lets one loop drive the buttons of both ScanX pages.
    void (TForm1::*click)();
    const char* keys;
    const char* res;
  } cases[] = {
      {"AP", &TForm1::bu_crhiClick, "1{ENTER}", "H"},      {"AP", &TForm1::bu_crloClick, "2{ENTER}", "S"},
      {"AP", &TForm1::bu_creraseClick, "3{ENTER}", "E"},   {"AP3", &TForm1::bu_crn_vhClick, "1{ENTER}", "V"},
      {"AP3", &TForm1::bu_crn_hClick, "2{ENTER}", "H"},    {"AP3", &TForm1::bu_crn_mClick, "3{ENTER}", "S"},
      {"AP3", &TForm1::bu_crn_eraseClick, "4{ENTER}", "E"},
  };
  for (const auto& c : cases) {
    Scanx x(c.type);
    auto& f = x.f();
    (f.*c.click)();
    // Entry 0 is the activation of the scanner's window, so the typed keys are entry 1.
    EXPECT_EQ(x.s.desktop.log.at(1), x.at(std::string("keys ") + c.keys, 600)) << c.type << " " << c.keys;
    EXPECT_EQ(f.session().cr_res, c.res) << c.keys;
    EXPECT_EQ(f.cr_sclabel.caption, std::string(c.res) == "E" ? "Erasing" : "Scanning");
    // Only the configured page's buttons wait for "Scan Completed".
    const bool ap3 = std::string(c.type) == "AP3";
    EXPECT_EQ(f.bu_crhi.enabled, ap3);
    EXPECT_EQ(f.bu_crn_vh.enabled, !ap3);
    f.bu_crdoneClick();
    EXPECT_TRUE(f.bu_crhi.enabled && f.bu_crn_vh.enabled && f.bu_crn_erase.enabled);
  }
}

TEST(CrScan, FailedStepsAreEachToldAndKeysGoNowhereElse) {
  Scanx x;
  // Replaced after the start, so the station came up normally and the lookups fail at the click.
  x.s.desktop.windows = {"Notepad"};  // neither the scanner nor the station can be found
  x.f().bu_crloClick();
  const std::string me = x.s.dialogs.app_title + ": ";
  // mr1 is the activation of the scanner, mr2 the typing and mr3 the return to the station. The
  // fake desktop would have taken and logged these keys, so the empty log below shows that typing
  // is skipped once the activation has failed.
  EXPECT_EQ(x.s.dialogs.transcript, (Log{me + " mr1 = false ", me + " mr2 = false ", me + " mr3 = false "}));
  EXPECT_TRUE(x.s.desktop.log.empty());  // nothing typed into the window that happened to be in front
  EXPECT_TRUE(x.f().cr_sclabel.visible);  // the scan runs on until "Scan Completed"

  Scanx y;
  // Both windows are found here and just the typing is refused, so mr1 and mr3 stay silent and the
  // later steps still run.
  y.s.desktop.keys_fail = true;
  y.f().bu_crloClick();
  EXPECT_EQ(y.s.dialogs.transcript, Log{y.s.dialogs.app_title + ":  mr2 = false "});
}

TEST(CrScan, AMalformedMenuCodeIsToldOnceAndNeverTyped) {
  Scanx x;
  // cr_scan adds "{ENTER}" to the code it is given, so the unclosed brace yields "{ENTE{ENTER}",
  // which the key parser rejects as a whole.
  x.f().cr_scan("{ENTE");
  x.f().cr_scan("{ENTE");
  const std::string me = x.s.dialogs.app_title + ": ";
  ASSERT_EQ(x.s.dialogs.transcript.size(), 3u);
  // rfind with position 0 tests for a prefix, which leaves the parser's explanation after the
  // quoted sequence free to change.
  EXPECT_EQ(x.s.dialogs.transcript[0].rfind(me + "Invalid key sequence \"{ENTE{ENTER}\"", 0), 0u)
      << x.s.dialogs.transcript[0];
  EXPECT_EQ(x.s.dialogs.transcript[1], me + " mr2 = false ");
  EXPECT_EQ(x.s.dialogs.transcript[2], me + " mr2 = false ");  // the second time only the step failure
  // Activations may still be logged, since the windows exist. No entry may contain typed keys.
  for (const auto& line : x.s.desktop.log) EXPECT_EQ(line.find("keys"), std::string::npos) << line;
}

TEST(CrScan, ScannerOnlyUnderTheX86FolderIsStartedAndLookedForThere) {
  Station s;
  s.real_scanner = true;
  s.root.put(kScanx86, "");
  s.user("bob", settings("AP", "NO"));
  // The window's title carries the x86 path too, so the folder found for the program must also be
  // used for the window lookup. The desktop has no clock here, hence the entries without times.
  s.desktop.windows = {kMe, kScanx86};
  auto& f = s.start();
  f.bu_crhiClick();
  EXPECT_EQ(f.dev.scanner.scanx_root(), "C:\\Program Files (x86)\\");
  EXPECT_EQ(s.processes.log, Log{std::string(kScanx86) + "||c:\\orvex"});
  EXPECT_EQ(s.desktop.log.front(), "activate " + std::string(kScanx86));
  EXPECT_TRUE(s.dialogs.transcript.empty());
}

TEST(CrScan, RecordsAndEarlierEditionsKnowOneFolderAndDoNotPaceKeys) {
  for (Edition e : {Edition::records, Edition::earlier}) {
    Station s(e);
    s.real_scanner = true;
    s.desktop.clock = &s.clock;
    s.user("bob", settings("AP", "NO"));
    // The x86 window comes first in the list, yet the entries below name the other one: these
    // editions do not look for the x86 path.
    s.desktop.windows = {kMe, kScanx86, kScanx};
    auto& f = s.start();
    const auto t0 = s.clock.now_ms();
    f.bu_crhiClick();
    // The 500 ms wait for the program remains, but there is no 100 ms pause before the keys, so
    // the four entries share one time.
    const std::string at = " @" + std::to_string(t0 + 500);
    EXPECT_EQ(s.desktop.log, (Log{"activate " + std::string(kScanx) + at, "keys 1{ENTER}" + at,
                                  "activate " + std::string(kMe) + at, "minimize " + std::string(kScanx) + at}));
    s.desktop.log.clear();
    f.bu_crdoneClick();
    // Closing adds no pauses either, so its entries still carry the time at which the scan's steps
    // ended.
    for (const auto& line : s.desktop.log) EXPECT_EQ(line.substr(line.find(" @")), " @" + std::to_string(t0 + 500));
    EXPECT_EQ(f.bu_crhi.caption, e == Edition::records ? "Start Hi-Res Scan" : "Hi-Res Scan");
    EXPECT_EQ(f.bu_crlo.caption, e == Edition::records ? "Start Lo-Res Scan" : "Lo-Res Scan");
  }
}

TEST(CrScan, ImportWatcherLeavesTheMenuWithoutTouchingButtons) {
  Scanx x;
  auto& f = x.f();
  f.bu_crhiClick();
  x.s.desktop.log.clear();
  f.miniscan_close();
  // The same four steps as "Scan Completed": activate the scanner, two escapes, activate the
  // station. The buttons keep their scanning state because the operator has not ended the scan.
  EXPECT_EQ(x.s.desktop.log.size(), 4u);
  EXPECT_EQ(x.s.desktop.log[1].substr(0, 10), "keys {ESC}");
  EXPECT_EQ(x.s.desktop.log[2].substr(0, 10), "keys {ESC}");
  EXPECT_TRUE(f.bu_crdone.enabled);
  EXPECT_FALSE(f.bu_crhi.enabled);
}

TEST(PlateVoltage, TemplateCopiedWithTheVoltageRule) {
  // A matching line keeps its text through the first "=" and gets a space and the voltage, so
  // "PMT_HV = 600" keeps its inner blank. " PMT_HV=600" starts with " PMT_H" in its first six
  // characters and passes unchanged.
  const struct {
    const char* line;
    const char* written;
  } cases[] = {
      {"PMT_HV=600", "PMT_HV= 750"},
      {"PMT_HV = 600", "PMT_HV = 750"},
      {"pmt_hv=600", "pmt_hv=600"},        // case counts
      {"PMT_HVX=1", "PMT_HVX= 750"},       // only the first six characters count
      {"PMT_HV=600 =x", "PMT_HV= 750"},    // up to the first "="
      {"Speed=2   \t", "Speed=2"},         // trailing blanks go
      {" PMT_HV=600", " PMT_HV=600"},
      {"[Scanner]", "[Scanner]"},
  };
  for (const auto& c : cases) {
    Scanx x("AP", "YES");
    x.s.root.put("C:\\Program Files\\ScanX Utilities\\vistascan.bak", std::string(c.line) + "\n");
    x.f().bu_crhiClick();
    // The template line ends in a bare line feed, while the written file has carriage return and
    // line feed.
    EXPECT_EQ(x.s.root.get("C:\\Program Files\\ScanX Utilities\\vistascan.ini"), std::string(c.written) + "\r\n")
        << c.line;
  }
}

TEST(PlateVoltage, MissingTemplateStopsBeforeTheScannerStarts) {
  Scanx x("AP3", "YES");
  x.f().bu_crn_hClick();
  ASSERT_EQ(x.s.dialogs.transcript.size(), 1u);
  EXPECT_NE(x.s.dialogs.transcript[0].find("vistascan.bak"), std::string::npos) << x.s.dialogs.transcript[0];
  // The voltage file is prepared before the program is started, so a failure there leaves the
  // scanner alone and writes no partial file.
  EXPECT_TRUE(x.s.processes.log.empty());
  EXPECT_TRUE(x.s.desktop.log.empty());
  // The buttons are switched before the file is prepared, so even after this failure the operator
  // has to press "Scan Completed" to scan again.
  EXPECT_FALSE(x.f().bu_crn_h.enabled);
  EXPECT_TRUE(x.f().bu_crdone.enabled);
  EXPECT_FALSE(x.s.root.files().exists("C:\\Program Files\\ScanX Utilities\\vistascan.ini"));
}

TEST(PlateVoltage, EditAndSliderKeepInStep) {
  // Values go to the nearest 10, with halves up (754 to 750, 755 to 760), and are held between 300
  // and 1250. Text without leading digits ends at the lower limit, and "880V" is read up to the
  // letter.
  const struct {
    const char* typed;
    int position;
  } cases[] = {{"1305", 1250}, {"754", 750}, {"755", 760}, {"296", 300}, {"12", 300}, {"abc", 300}, {"880V", 880}};
  for (const auto& c : cases) {
    Station s;
    auto& f = s.create();
    f.ed_adjvolt.text = c.typed;
    // Leaving the field corrects both controls: the slider takes the rounded value and the text is
    // rewritten from it.
    f.ed_adjvoltExit();
    EXPECT_EQ(f.sl_adjvolt.position, c.position) << c.typed;
    EXPECT_EQ(f.ed_adjvolt.text, std::to_string(c.position)) << c.typed;
  }
  Station s;
  auto& f = s.create();
  f.sl_adjvolt.position = 1020;
  f.sl_adjvoltChange();
  EXPECT_EQ(f.ed_adjvolt.text, "1020");
}

TEST(Kodak, StartAndEraseWithTheirArgumentsOneAtATime) {
  Station s;
  s.user("bob", settings("K", "NO"));
  auto& f = s.start();
  f.bu_kodakClick();
  // The program is not installed on the test root, yet this folder is still used: the Kodak start
  // has no fallback to the system folder.
  const std::string folder = "c:\\program files\\kodak\\kodakqc\\poc 120 140\\genrad\\bin";
  EXPECT_EQ(s.processes.log, Log{folder + "\\kodakqc.exe|1,1,CR,Scanner,123,,,,,,,CHEST,Chest AP|" + folder});
  EXPECT_FALSE(f.bu_kodak.enabled || f.bu_kerase.enabled);  // no second scan until the image is in
  EXPECT_TRUE(f.cr_sclabel.visible);
  EXPECT_EQ(f.cr_sclabel.caption, "Scanning");
  s.processes.log.clear();
  // Calling the handler directly bypasses the disabled button, so the erase arguments can be
  // checked without ending the scan first.
  f.bu_keraseClick();
  EXPECT_EQ(s.processes.log, Log{folder + "\\kodakqc.exe|3|" + folder});
  EXPECT_EQ(f.cr_sclabel.caption, "Erasing");
}

TEST(Orex, ProgramFolderAndItsFallback) {
  for (Edition e : {Edition::station, Edition::earlier}) {
    Station s(e);
    s.user("bob", settings("ORX", "NO"));
    auto& f = s.start();
    f.bu_orscanClick();
    // Not installed: the station edition falls back to the system folder.
    const std::string folder = e == Edition::station ? "c:\\windows" : "c:\\program files\\orex\\ACL4SB\\Bin";
    EXPECT_EQ(s.processes.log, Log{folder + "\\scanner_interface.exe||" + folder});
    EXPECT_FALSE(f.bu_orscan.enabled);
    EXPECT_TRUE(f.cr_sclabel.visible);
  }
  Station s;
  s.root.put("c:\\program files\\orex\\ACL4SB\\Bin\\scanner_interface.exe", "");
  s.user("bob", settings("IDX", "NO"));
  auto& f = s.start();
  f.bu_orscanClick();
  // The 36 characters reach just into the file name, enough to tell the Orex folder from the
  // fallback.
  EXPECT_EQ(s.processes.log.at(0).substr(0, 36), "c:\\program files\\orex\\ACL4SB\\Bin\\sca");
}

// The starts the registry describes: only the scanners the station starts
// itself, only for a step their program has, in the window the row asks for.
TEST(ScannerPrograms, StartedOnlyForTheirStepsAndInTheirWindow) {
  // The base recorder ignores the show state, so this one notes it and passes the call on to keep
  // the usual log.
  struct Shows : test::RecordingProcesses {
    std::vector<ShowState> shows;
    Status shell_open(std::string_view file, std::string_view params, std::string_view folder,
                      ShowState state) override {
      shows.push_back(state);
      return RecordingProcesses::shell_open(file, params, folder, state);
    }
  };
  const std::string kodak = "c:\\program files\\kodak\\kodakqc\\poc 120 140\\genrad\\bin";
  const std::string orex = "c:\\program files\\orex\\ACL4SB\\Bin";
  using devices::ScanStep;
  struct Case {
    const char* type;
    ScanStep step;
    const char* started;  // nullptr: nothing is started
    ShowState show;
  } cases[] = {
      {"K", ScanStep::scan, "\\kodakqc.exe|1,1,CR,Scanner,123,,,,,,,CHEST,Chest AP|", ShowState::minimized},
      {"K", ScanStep::erase, "\\kodakqc.exe|3|", ShowState::minimized},
      {"ORX", ScanStep::scan, "\\scanner_interface.exe||", ShowState::normal},
      {"IDX", ScanStep::scan, "\\scanner_interface.exe||", ShowState::normal},
      {"ORX", ScanStep::erase, nullptr, {}},  // the Orex program cannot erase
      {"AP", ScanStep::scan, nullptr, {}},    // driven through the ScanX menu
      {"AP3", ScanStep::erase, nullptr, {}},
      {"k", ScanStep::scan, nullptr, {}},     // unknown
  };
  test::TempRoot root;
  root.put(orex + "\\scanner_interface.exe", "");  // installed: no fallback
  for (const auto& c : cases) {
    Shows p;
    // The return value tells whether the type and step have a program of their own. For the other
    // rows nothing may be started and their show value is not looked at.
    EXPECT_EQ(devices::start_scanner_program(p, root.files(), Edition::station, c.type, c.step), c.started != nullptr)
        << c.type;
    if (!c.started) {
      EXPECT_TRUE(p.log.empty()) << c.type;
      continue;
    }
    // Rows that start nothing have already left the loop, so "K" means Kodak and the rest are the
    // two types that share the Orex program.
    const std::string& folder = *c.type == 'K' ? kodak : orex;
    // The row's text holds the file name and arguments with their separators, so putting the
    // folder on both sides gives the full "file|params|folder" entry.
    EXPECT_EQ(p.log, Log{folder + c.started + folder}) << c.type;
    EXPECT_EQ(p.shows, std::vector<ShowState>{c.show}) << c.type;
  }
}

TEST(CrPage, PageAndVoltageGroupPerScannerType) {
  // The voltage group needs a ScanX type as well as the setting, so "K" and "ORX" with "YES" do
  // not show it. Orex and Idexx share page 1 under different captions, and neither has a page in
  // the edition paired with it at -1.
  const struct {
    Edition edition;
    const char* type;
    const char* adjvolt;
    int page;  // -1: no scanner page
    const char* caption;
    bool volt;
  } cases[] = {
      {Edition::station, "AP", "YES", 0, "AllPro", true},   {Edition::station, "AP3", "YES", 3, "AllPro 3", true},
      {Edition::station, "AP", "NO", 0, "AllPro", false},   {Edition::station, "K", "YES", 2, "Kodak", false},
      {Edition::station, "ORX", "YES", 1, "Orex", false},   {Edition::station, "IDX", "NO", 1, "Idexx", false},
      {Edition::earlier, "IDX", "NO", -1, "", false},       {Edition::records, "ORX", "NO", -1, "", false},
      {Edition::records, "AP3", "YES", 3, "AllPro 3", true},
  };
  for (const auto& c : cases) {
    Station s(c.edition);
    s.user("bob", settings(c.type, c.adjvolt));
    auto& f = s.start();
    int shown = -1;
    for (size_t i = 0; i < f.nb_cr.pages.size(); ++i)
      if (f.nb_cr.pages[i].tab_visible) shown = static_cast<int>(i);
    EXPECT_EQ(shown, c.page) << c.type;
    // Without a page there is no caption to check, and -1 cast to size_t would index far outside
    // the list.
    if (c.page >= 0) {
      EXPECT_EQ(f.nb_cr.pages[static_cast<size_t>(c.page)].caption, c.caption) << c.type;
    }
    EXPECT_EQ(f.gb_adjvolt.visible, c.volt) << c.type;
  }
}

}  // namespace
}  // namespace orvexa
