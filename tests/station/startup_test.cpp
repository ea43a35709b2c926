// Start-up, user switching and the two state files of the main window.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fakes.h"

namespace orvexa {
namespace {


using test::ReadOnlyFolder;
using test::Station;

const char* kBobLastUser =
    "bob\r\n[isoadj]\r\n5\r\n[KvpAdj]\r\n7  \r\n[width]\r\n800\r\n[HEIGHT]\r\n600\r\n"
    "[left]\r\n10\r\n[top]\r\n20\r\n[imagepro]\r\nno\r\n[crvolt]\r\n1400 V\r\n";

TEST(Startup, RestoresTheLastUserWhateverTheKeyCase) {
  Station s;
  s.user("alice", "[gxr]\r\nNO\r\n");
  s.user("bob", "[capdevice]\r\nD4\r\n");
  s.root.put("c:\\orvex\\lastuser.txt", kBobLastUser);
  auto& f = s.start();
  EXPECT_EQ(f.session().inst_dir, "c:\\orvex");
  EXPECT_EQ(f.cb_user.items, (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(f.session().user_name, "bob");
  EXPECT_EQ(f.settings().capdevice, "D4");
  EXPECT_EQ(f.bu_density.item_index, 5);
  EXPECT_EQ(f.bu_kvp.item_index, 7);
  EXPECT_EQ(f.window.width, 800);
  EXPECT_EQ(f.window.top, 20);
  EXPECT_TRUE(f.cb_ijon.checked);  // only exactly "NO" clears it
  EXPECT_EQ(f.ed_adjvolt.text, "1400 V");
  EXPECT_EQ(f.sl_adjvolt.position, 1250);  // clamped to the slider's range
  EXPECT_EQ(f.session().ij_dir, "c:\\program files\\imagej\\");
  EXPECT_TRUE(f.session().pick_on);
}

TEST(Startup, WritesBothStateFilesOnClose) {
  Station s;
  s.user("alice", "");
  s.user("bob", "");
  s.root.put("c:\\orvex\\lastuser.txt", kBobLastUser);
  s.root.put("c:\\orvex\\bob\\lastset.txt", "[species]\r\n1\r\n[region]\r\n2\r\n[size]\r\n*14\r\n");
  auto& f = s.start();
  EXPECT_EQ(f.cb_species.item_index, 1);
  EXPECT_EQ(f.cb_region.item_index, 2);
  EXPECT_EQ(f.tech_size(), "*14");
  f.FormClose();
  EXPECT_EQ(s.root.get("c:\\orvex\\lastuser.txt"),
            "bob\r\n[ISOADJ]\r\n5\r\n[KVPADJ]\r\n7\r\n[WIDTH]\r\n800\r\n[HEIGHT]\r\n600\r\n"
            "[LEFT]\r\n10\r\n[TOP]\r\n20\r\n[IMAGEPRO]\r\nYES\r\n[CRVOLT]\r\n1400 V\r\n");
  EXPECT_EQ(s.root.get("c:\\orvex\\bob\\lastset.txt"),
            "[SPECIES]\r\n1\r\n[REGION]\r\n2\r\n[SIZE]\r\n*14\r\n");
}

TEST(Startup, WithoutStateFilesTheDefaultsStay) {
  Station s;
  s.user("zed", "");
  s.user("amy", "");
  auto& f = s.start();
  EXPECT_EQ(f.session().user_name, "amy");
  EXPECT_EQ(f.bu_density.item_index, 3);  // "0"
  EXPECT_EQ(f.bu_kvp.item_index, 5);      // "0": the chart's own kVp goes out
  EXPECT_EQ(f.window.width, 537);
  EXPECT_EQ(f.window.height, 411);
  EXPECT_EQ(f.tech_size(), "10");  // the first technique row
  EXPECT_TRUE(s.dialogs.transcript.empty());
}

TEST(Startup, StateFilesWithGarbageReadAsTheSyntaxSays) {
  struct Case {
    const char* name;
    std::string content;
    std::string user;
    int iso;
  } cases[] = {
      {"cr-only", "bob\r[ISOADJ]\r6\r", "bob", 6},
      {"lf-only", "bob\n[isoadj]\n1\n", "bob", 1},
      {"key at end", "bob\r\n[ISOADJ]", "bob", 0},
      {"index out of range", "bob\r\n[ISOADJ]\r\n99\r\n", "bob", 3},
      {"unknown key's value is read as a line", "bob\r\n[NEW]\r\n[ISOADJ]\r\n2\r\n", "bob", 2},
      {"value taken even if it looks like a key", "bob\r\n[ISOADJ]\r\n[KVPADJ]\r\n4\r\n", "bob", 0},
      {"gone user", "carol\r\n[ISOADJ]\r\n4\r\n", "alice", 4},
      {"empty", "", "alice", 3},
      {"binary", std::string("\0\xff[\x01]\r\n\r\n", 8), "alice", 3},
      {"long line", "bob\r\n" + std::string(100000, 'x') + "\r\n[ISOADJ]\r\n1\r\n", "bob", 1},
  };
  for (const auto& c : cases) {
    Station s;
    s.user("alice", "");
    s.user("bob", "");
    s.root.put("c:\\orvex\\lastuser.txt", c.content);
    auto& f = s.start();
    EXPECT_EQ(f.session().user_name, c.user) << c.name;
    EXPECT_EQ(f.bu_density.item_index, c.iso) << c.name;
  }
}

TEST(Startup, LastSetSizeSearch) {
  struct Case {
    const char* size;
    const char* found;
  } cases[] = {{"18", "18"}, {"10", "10"}, {"22", "10"}, {"", "10"}};
  for (const auto& c : cases) {
    Station s;
    s.user("bob", "");
    s.root.put("c:\\orvex\\bob\\lastset.txt", std::string("[SIZE]\r\n") + c.size + "\r\n");
    EXPECT_EQ(s.start().tech_size(), c.found) << c.size;
  }
}

// The GXR interface program's sender port: 5000 unless the installation's
// "gxr.ini" names another; a value that is no port is told and not used.
TEST(Startup, GxrSenderPortFromTheInstallation) {
  struct Case {
    const char* file;  // nullptr: no file
    int port;
    bool told;
  } cases[] = {
      {nullptr, 5000, false},
      {"[SENDER_PORT]\r\n6000\r\n", 6000, false},
      {"[sender_port]\r\n 6001 \r\n", 6001, false},
      {"[OTHER]\r\n1\r\n", 5000, false},
      {"[SENDER_PORT]\r\n70000\r\n", 5000, true},
      {"[SENDER_PORT]\r\n0\r\n", 5000, true},
      {"[SENDER_PORT]\r\n50a\r\n", 5000, true},
  };
  for (const auto& c : cases) {
    Station s;
    s.user("bob", "");
    if (c.file) s.root.put("c:\\orvex\\gxr.ini", c.file);
    auto& f = s.start();
    s.dialogs.transcript.clear();
    EXPECT_EQ(f.gxr_sender_port(), c.port) << (c.file ? c.file : "none");
    EXPECT_EQ(!s.dialogs.transcript.empty(), c.told) << (c.file ? c.file : "none");
  }
}

TEST(Startup, InstallationFolderAndTheCameraBegun) {
  Station s(Edition::station, false);
  s.root.put("c:\\Program Files\\Orvex\\nikon_alt.txt", "");
  s.user("x", "");
  s.root.put("c:\\Program Files\\Orvex\\x\\orvex.ini", "");
  s.root.put("c:\\prgs\\imagej\\ImageJ.exe", "");
  auto& f = s.start();
  EXPECT_EQ(f.session().inst_dir, "c:\\Program Files\\Orvex");
  // The camera link chooses its route in the installation found (its own tests show the choice).
  EXPECT_TRUE(s.rec.called("camera_begin c:\\Program Files\\Orvex"));
  EXPECT_EQ(f.session().ij_dir, "c:\\prgs\\imagej\\");
}

TEST(UserSwitch, KeepsKeysTheNewFileLacksButResetsTheDerivedOnes) {
  Station s;
  s.user("alice", "[autoclose]\r\nyes\r\n[ovx_skin]\r\nGraphite\r\n[histo_black]\r\n100 \r\n[capdevice]\r\nD7\r\n");
  s.user("bob", "[invert]\r\nYES\r\n");
  auto& f = s.start();
  EXPECT_TRUE(f.settings().autoclose);
  EXPECT_EQ(f.settings().skin_name, "Graphite");
  EXPECT_EQ(f.settings().histo_black, "100");
  f.cb_user.item_index = 1;
  s.rec.calls.clear();
  std::vector<bool> tables_open_at_fset;
  s.rec.on_fset = [&] { tables_open_at_fset.push_back(s.tables.tech.active()); };
  f.cb_userSelect();
  EXPECT_EQ(f.session().user_name, "bob");
  EXPECT_TRUE(f.settings().autoclose);
  EXPECT_TRUE(f.settings().invert);
  EXPECT_EQ(f.settings().skin_name, "Nautilus");
  EXPECT_EQ(f.settings().histo_black, "0");
  EXPECT_EQ(f.settings().capdevice, "D3");
  EXPECT_EQ(s.themes.applied.back(), "Nautilus");
  EXPECT_EQ(s.rec.calls, (std::vector<std::string>{"nikon_fset D3", "miniv_end"}));
  // The new settings are read between closing the old tables and opening the new ones.
  EXPECT_EQ(tables_open_at_fset, std::vector<bool>{false});
  EXPECT_TRUE(s.tables_open_on("c:\\orvex\\bob"));
  EXPECT_EQ(f.cb_species.items, (std::vector<std::string>{"Canine", "Feline", "Equine"}));
  EXPECT_EQ(f.cb_region.items, (std::vector<std::string>{"Abdomen", "Chest", "Skull"}));
  EXPECT_EQ(f.tech_size(), "*14");  // the new selection's default size is picked
}

TEST(UserSwitch, UnreadableSettingsReturnToThePreviousUser) {
  Station s;
  s.user("alice", "[dr_present]\r\nYES\r\n");
  s.root.put("c:\\orvex\\bob\\lastset.txt", "");  // a user folder without its settings file
  auto& f = s.start();
  f.cb_user.item_index = 1;
  s.rec.calls.clear();
  f.cb_userSelect();
  ASSERT_EQ(s.dialogs.transcript.size(), 1u);
  EXPECT_NE(s.dialogs.transcript[0].find("c:\\orvex\\bob\\orvex.ini"), std::string::npos);
  EXPECT_EQ(f.session().user_name, "alice");
  EXPECT_EQ(f.cb_user.text(), "alice");
  EXPECT_TRUE(f.settings().dr_present);
  EXPECT_TRUE(s.tables_open_on("c:\\orvex\\alice"));
}

TEST(Startup, UnreadableSettingsKeepTheDefaults) {
  Station s;
  s.root.put("c:\\orvex\\bob\\lastset.txt", "[REGION]\r\n1\r\n");
  s.chart("bob");  // a chart, but no settings file
  auto& f = s.start();
  ASSERT_EQ(s.dialogs.transcript.size(), 1u);
  EXPECT_EQ(f.session().user_name, "bob");
  EXPECT_EQ(f.settings().capdevice, "D3");
  EXPECT_EQ(f.settings().skin_name, "Nautilus");
  EXPECT_TRUE(s.tables_open_on("c:\\orvex\\bob"));
  EXPECT_EQ(f.cb_region.item_index, 1);
}

// Each small file the station reads at start, as a FIFO (no writer ever
// comes) or as a 2 MiB sparse file: the start goes on with that file's
// defaults, and the refusal is told once, naming the file.
TEST(Startup, InstallationFilesThatAreNoFileOrTooLargeAreToldNotWaitedOn) {
  const struct {
    const char* file;
    const char* told_as;  // the name in the message, when not the station path
  } files[] = {
      {"c:\\orvex\\lastuser.txt", nullptr}, {"c:\\orvex\\bob\\lastset.txt", nullptr},
      {"c:\\orvex\\capdev.txt", nullptr},   {"c:\\orvex\\gxr.ini", nullptr},
      {"c:\\orvex\\network.ini", nullptr},  {"c:\\orvex\\bob\\orvex.ini", nullptr},
      {"c:\\orvex\\bob\\tech.tags", "tech.tags"},
  };
  for (const auto& f : files) {
    for (const bool fifo : {true, false}) {
      const std::string name = std::string(f.file) + (fifo ? " as a FIFO" : " of 2 MiB");
      Station s;
      s.user("bob", "[capdevice]\r\nD4\r\n");
      const auto host = s.host(f.file);
      std::filesystem::remove(host);
      if (fifo) {
        ASSERT_EQ(::mkfifo(host.c_str(), 0600), 0) << name;
      } else {
        s.root.put(f.file, "");
        std::filesystem::resize_file(host, 2 * kTextFileLimit);
      }
      auto& form = s.start();
      EXPECT_EQ(form.session().user_name, "bob") << name;
      ASSERT_EQ(s.dialogs.transcript.size(), 1u) << name;
      const std::string& told = s.dialogs.transcript[0];
      const std::string shown = f.told_as ? host.string() : f.file;
      EXPECT_NE(told.find("Cannot read file \"" + shown + "\". "), std::string::npos) << name << ": " << told;
      EXPECT_NE(told.find(fifo ? "It is not a regular file (a FIFO)." : "It is larger than 1 MiB"), std::string::npos)
          << name << ": " << told;
    }
  }
}

TEST(Startup, NoUserFolderOffersTheFirstUser) {
  {
    Station s;
    s.root.put("c:\\orvex\\capdev.txt", "D3");
    auto& f = s.start();  // the unattended answer is No
    ASSERT_EQ(s.dialogs.transcript.size(), 1u);
    EXPECT_NE(s.dialogs.transcript[0].find("Create the first user"), std::string::npos);
    EXPECT_TRUE(f.cb_user.items.empty());
    EXPECT_FALSE(s.tables.tech.active());
    f.FormClose();  // still closes cleanly
    EXPECT_EQ(s.root.get("c:\\orvex\\lastuser.txt").substr(0, 9), "default\r\n");
  }
  Station s;
  s.dialogs.answers.push_back(MsgResult::yes);
  auto& f = s.start();
  EXPECT_EQ(f.cb_user.items, std::vector<std::string>{"default"});
  EXPECT_EQ(f.session().user_name, "default");
  EXPECT_TRUE(s.tables_open_on("c:\\orvex\\default"));
  EXPECT_NE(s.root.get("c:\\orvex\\default\\orvex.ini").find("[capdevice]\r\nD3\r\n"), std::string::npos);
  EXPECT_EQ(s.dialogs.transcript.size(), 1u);
}

// A root where no installation was laid out: one message that says so and
// how to lay one out; no first user is offered (it would have no data
// folders or scripts), nothing is watched, started or written, not even at
// close.
TEST(Startup, NoInstallationIsToldWithHowToMakeOne) {
  const struct {
    Edition edition;
    const char* command;
  } cases[] = {{Edition::station, "\"orvexa-admin init\""},
               {Edition::earlier, "\"orvexa-admin --edition earlier init\""},
               {Edition::records, "\"orvexa-admin --edition records init\""}};
  for (const auto& c : cases) {
    const char* name = edition_name(c.edition);
    Station s(c.edition, false);
    s.dialogs.answers.push_back(MsgResult::yes);  // would create a user, were it asked
    auto& f = s.start();
    ASSERT_EQ(s.dialogs.transcript.size(), 1u) << name;
    const std::string& told = s.dialogs.transcript[0];
    EXPECT_EQ(told.rfind("No Installation: There is no installation in c:\\Program Files\\Orvex (" +
                             s.host("c:\\Program Files\\Orvex").string() + "). Make one with " + c.command,
                         0),
              0u)
        << told;
    EXPECT_TRUE(f.cb_user.items.empty()) << name;
    s.clock.advance(10000);
    f.FormClose();
    EXPECT_EQ(s.dialogs.transcript.size(), 1u) << name;
    EXPECT_TRUE(s.processes.log.empty()) << name;  // no clean-up script, no watching
    EXPECT_EQ(f.import.step(), ImportPipeline::Step::held) << name;
    EXPECT_TRUE(std::filesystem::is_empty(s.root.dir())) << name;
  }
}

// With an installation but no user, the first question is the first thing
// the operator sees: the start-up clean-up (here one that cannot start)
// waits until it is answered, however long that takes.
TEST(Startup, TheFirstUserQuestionComesBeforeTheCleanUp) {
  Station s;
  s.root.files().make_folder("c:\\orvd\\import");
  s.processes.failing.insert("c:\\program files\\imagej\\ij_deldcm.bat");
  s.dialogs.answers.push_back(MsgResult::yes);
  std::vector<std::string> started_while_asked;
  s.dialogs.while_open = [&] {
    s.clock.advance(5000);
    started_while_asked = s.processes.log;
  };
  s.start();
  s.dialogs.while_open = nullptr;
  EXPECT_TRUE(started_while_asked.empty());
  ASSERT_EQ(s.dialogs.transcript.size(), 1u);
  EXPECT_NE(s.dialogs.transcript[0].find("Create the first user"), std::string::npos);
  s.clock.advance(1000);
  EXPECT_EQ(s.processes.log, std::vector<std::string>{"c:\\program files\\imagej\\ij_deldcm.bat||"});
  ASSERT_EQ(s.dialogs.transcript.size(), 2u);
  EXPECT_NE(s.dialogs.transcript[1].find("ij_deldcm.bat"), std::string::npos);
}

// The state files are written only at close: a place that cannot take them
// is told at start, naming the file and why, once; a place that can is
// left as it was (the probe's file goes again).
void expect_told_unsaved(Station& s, const std::string& told, const char* name) {
  s.start();
  ASSERT_EQ(s.dialogs.transcript.size(), 1u) << name;
  const std::string& line = s.dialogs.transcript[0];
  EXPECT_EQ(line.rfind("Orvexa Image Processing: The station's state cannot be saved: " + told, 0), 0u) << line;
  EXPECT_NE(line.find("will not be remembered when the station closes."), std::string::npos) << line;
}

TEST(Startup, StateThatCannotBeSavedIsToldAtStart) {
  const struct {
    const char* name;
    const char* in_the_way;  // a folder where a state file belongs
    const char* told;
  } cases[] = {
      {"lastuser.txt is a folder", "c:\\orvex\\lastuser.txt",
       "Cannot create file \"c:\\orvex\\lastuser.txt\". Is a directory."},
      {"lastset.txt is a folder", "c:\\orvex\\bob\\lastset.txt",
       "Cannot create file \"c:\\orvex\\bob\\lastset.txt\". Is a directory."},
  };
  for (const auto& c : cases) {
    Station s;
    s.user("bob", "");
    s.root.files().make_folder(c.in_the_way);
    expect_told_unsaved(s, c.told, c.name);
  }
  Station fine;
  fine.user("bob", "");
  const auto names = [&fine](const char* folder) {
    std::vector<std::string> n;
    for (const auto& e : fine.root.files().list(folder)) n.push_back(e.name);
    return n;
  };
  const auto inst = names("c:\\orvex"), bob = names("c:\\orvex\\bob");
  fine.start();
  EXPECT_TRUE(fine.dialogs.transcript.empty());
  EXPECT_EQ(names("c:\\orvex"), inst);
  EXPECT_EQ(names("c:\\orvex\\bob"), bob);
}

TEST(Startup, AReadOnlyRootIsToldAtStart) {
  const struct {
    const char* read_only;
    const char* told;
  } cases[] = {{"c:\\orvex", "Cannot create file \"c:\\orvex\\lastuser.txt\". "},
               {"c:\\orvex\\bob", "Cannot create file \"c:\\orvex\\bob\\lastset.txt\". "}};
  for (const auto& c : cases) {
    Station s;
    s.user("bob", "");
    ReadOnlyFolder read_only(s.host(c.read_only));
    if (!read_only.made()) GTEST_SKIP() << "no folder can be made read-only for this process here";
    expect_told_unsaved(s, c.told, c.read_only);
  }
}

TEST(Close, KeepsCrFilesWithoutAFinishedJobAndStopsOnAWriteError) {
  Station s;
  s.user("bob", "[cr_present]\r\nYES\r\n");
  s.root.put("c:\\orvd\\import\\a.xyz", "x");  // too short for its header: taken, no job
  s.root.put("c:\\orvd\\import\\b.xyz", "x");
  auto& f = s.start();
  s.clock.advance(1000 + 2000 + 1500);  // the clean-up, then a seen and taken after the scanner's delay
  ASSERT_EQ(f.import.done_files(), std::vector<std::string>{"a.xyz"});
  f.FormClose();
  // Taken, but no job of this run went through for it: it is not deleted
  // (a finished job's file is, see the watcher's tests).
  EXPECT_TRUE(s.root.files().exists("c:\\orvd\\import\\a.xyz"));
  EXPECT_TRUE(s.root.files().exists("c:\\orvd\\import\\b.xyz"));
  EXPECT_TRUE(s.rec.called("miniv_end"));

  Station t;
  t.user("bob", "[cr_present]\r\nYES\r\n");
  t.root.files().make_folder("c:\\orvex\\lastuser.txt");  // cannot be replaced by a file
  t.root.put("c:\\orvd\\import\\a.xyz", std::string("\x04\x00\x04\x00", 4) + "pixels");
  auto& g = t.start();
  t.clock.advance(1000 + 2000 + 2000 + g.import.start_delay_ms());
  t.root.put("c:\\orvd\\import\\a.tif", "result");
  t.clock.advance(1000 + 3000 + 3000);
  ASSERT_TRUE(g.import.completed("a.xyz"));
  t.rec.calls.clear();
  g.FormClose();
  ASSERT_EQ(t.dialogs.transcript.size(), 2u);  // told at start (see below), and the close's failure
  EXPECT_NE(t.dialogs.transcript[1].find("lastuser.txt"), std::string::npos);
  EXPECT_FALSE(t.root.files().exists("c:\\orvex\\bob\\lastset.txt"));
  EXPECT_TRUE(t.root.files().exists("c:\\orvd\\import\\a.xyz"));
  EXPECT_TRUE(t.rec.calls.empty());
}

TEST(Activation, SpinnersCameraAndMigration) {
  Station s;
  s.user("bob", "[dr_present]\r\nYES\r\n[gxr]\r\nYES\r\n");
  auto& f = s.start();
  EXPECT_TRUE(f.sp_kV.visible && f.sp_ma.visible && f.sp_time.visible);
  EXPECT_FALSE(f.sp_mas.visible);
  EXPECT_EQ(s.rec.mode(), (devices::CamMode{.dcc = false, .waiting = false}));  // first activation with the camera page sent the settings
  EXPECT_TRUE(s.rec.called("nikon_send"));
  EXPECT_TRUE(s.rec.called("gxr_init"));
  EXPECT_TRUE(f.pa_expstatus.visible);
  s.rec.calls.clear();
  s.root.put("c:\\orvex\\technu.dbf", "");
  f.settings().eq_present = true;
  f.settings().gxr_on = false;
  f.FormActivate();
  EXPECT_TRUE(s.rec.calls.empty());  // the camera settings went once
  ASSERT_FALSE(s.dialogs.transcript.empty());  // the migration ran
  EXPECT_NE(s.dialogs.transcript.front().find("Updating Tech.dbf"), std::string::npos);
  EXPECT_TRUE(f.sp_kV.visible && f.sp_mas.visible);
  EXPECT_FALSE(f.sp_ma.visible || f.sp_time.visible);
}

TEST(Destroy, ClosesTheDrtechProgramsInOrder) {
  Station s;
  s.user("bob", "");
  s.desktop.windows = {"Orvexa Image Processing", "DRTech Interface", "DRTech Network Image Capture"};
  auto& f = s.start();
  const auto t0 = s.clock.now_ms();
  f.FormDestroy();
  EXPECT_EQ(s.desktop.log,
            (std::vector<std::string>{"activate DRTech Interface", "keys S", "keys F",
                                      "activate Orvexa Image Processing", "close-wait DRTech Interface",
                                      "activate Orvexa Image Processing",
                                      "close DRTech Network Image Capture"}));
  EXPECT_EQ(s.clock.now_ms() - t0, 200);
  EXPECT_FALSE(f.hook_installed);
}

TEST(Resize, ColumnAndSectionWidthsFollowTheScale) {
  Station s;
  s.user("bob", "");
  auto& f = s.start();
  f.window.width = 1018;  // twice the design width
  f.window.height = 414;
  f.FormResize();
  EXPECT_EQ(f.gr_tech.widths, (std::vector<int>{88, 64, 88, 100}));
  EXPECT_EQ(f.bu_density.widths, std::vector<int>(7, 68));
  EXPECT_EQ(f.bu_kvp.widths.front(), 44);
  EXPECT_EQ(f.bu_kvp.widths.back(), 48);
  EXPECT_EQ(f.im_orvex.width, 120);
  EXPECT_EQ(f.im_orvex.height, 60);
  f.window.width = 100;  // never below the design size
  f.FormResize();
  EXPECT_EQ(f.gr_tech.widths[0], 44);
}

TEST(Editions, RecordsStateFilesAndFolders) {
  Station s(Edition::records);
  s.user("bob", "[clinic_name]\r\nNorth Vets\r\n[flouro]\r\nyes\r\n[histo_black]\r\n9\r\n");
  s.root.put("c:\\vaziriz\\lastuser.txt", "bob\r\n[ISOADJ]\r\n2\r\n[owner]\r\n000123\r\n[ANIMAL]\r\n77\r\n");
  s.root.put("c:\\vaziriz\\bob\\lastset.txt", "2 1\r\n");
  auto& f = s.start();
  EXPECT_EQ(f.session().inst_dir, "c:\\vaziriz");
  EXPECT_EQ(f.settings().clinic_name, "North Vets");
  EXPECT_TRUE(f.settings().flouro);
  EXPECT_EQ(f.settings().histo_black, "0");  // not a key of this edition
  EXPECT_EQ(f.session().cur_owner_id, "000123");
  EXPECT_EQ(f.cb_species.item_index, 2);
  EXPECT_EQ(f.cb_region.item_index, 1);
  EXPECT_EQ(f.window.width, 509);
  EXPECT_TRUE(s.rec.called("records_open"));
  EXPECT_TRUE(s.rec.called("records_restore"));
  f.FormClose();
  EXPECT_EQ(s.root.get("c:\\vaziriz\\lastuser.txt"),
            "bob\r\n[ISOADJ]\r\n2\r\n[KVPADJ]\r\n5\r\n[WIDTH]\r\n509\r\n[HEIGHT]\r\n414\r\n[LEFT]\r\n0\r\n"
            "[TOP]\r\n0\r\n[IMAGEPRO]\r\nNO\r\n[CRVOLT]\r\n750\r\n[OWNER]\r\n000123\r\n[ANIMAL]\r\n77\r\n");
  EXPECT_EQ(s.root.get("c:\\vaziriz\\bob\\lastset.txt"), "2 1\r\n");
  s.rec.calls.clear();
  f.FormDestroy();  // only the hook goes; no desktop work
  EXPECT_TRUE(s.desktop.log.empty());
}

TEST(Editions, EarlierBuildDiffersAtCreateShowAndClose) {
  Station s(Edition::earlier);
  s.user("bob", "[dr_present]\r\nYES\r\n[gxr]\r\nYES\r\n[miniv_present]\r\nYES\r\n");
  s.root.put("c:\\orvex\\bob\\lastset.txt", "[REGION]\r\n1\r\n");
  auto& f = s.create();
  EXPECT_EQ(f.session().inst_dir, "");  // found at show
  EXPECT_FALSE(s.rec.mode().has_value());
  EXPECT_EQ(f.window.width, 509);
  f.FormShow();
  EXPECT_EQ(f.session().inst_dir, "c:\\orvex");
  EXPECT_TRUE(f.session().pick_on);
  EXPECT_FALSE(f.settings().miniv_present);  // no such key here
  EXPECT_FALSE(s.rec.called("gxr_init"));
  EXPECT_FALSE(f.pa_expstatus.visible);
  EXPECT_TRUE(s.themes.applied.empty());
  s.rec.calls.clear();
  f.FormClose();
  EXPECT_FALSE(s.rec.called("miniv_end"));
}

}  // namespace
}  // namespace orvexa
