// The settings file: how it is read into the station state, how it
// reconfigures the main window, and how the setup window saves it.

#include <gtest/gtest.h>

#include "fakes.h"
#include "core/settings.h"

namespace orvexa {
namespace {


using test::Station;

// Follows the settings file from text to StationSettings, from there into the main window through
// global_set, and back to the file through the setup window's save. The first tests call
// read_settings and settings_lines directly; the later ones write a user's orvex.ini into a
// Station, start it and look at tabs, captions and started programs. Calling global_set again
// makes the window take up a changed file, so several tests edit the ini and call it a second
// time. The setup tests need FormShow first, as it fills the controls that bu_glsaveClick later
// reads.
TEST(SettingsFile, ReadsFlagsTextsAndNumbersAsTheKeysSay) {
  StationSettings s;
  // The file is a run of key lines, each followed by its value line. "junk line" is no key and is
  // skipped alone, so [AutoClose] is still seen, while the unknown key takes the line after it as
  // its value.
  read_settings(
      "junk line\r\n[AutoClose]\r\nyes\r\n[GXR]\r\nyes\r\n[gxrerr]\r\nYes\r\n[invert]\r\nYES \r\n"
      "[dr_delay]\r\n  250ms\r\n[cr_minfile]\r\nlots\r\n[rotate]\r\n90 \r\n[histo_white]\r\n2000  \r\n"
      "[unknown]\r\n[dental]\r\n[dental]\r\nyes\r\n[cr_type]\r\nIDX\r\n[eq_cdelay]\r\n-5\r\n[capdevice]",
      Edition::station, s);
  EXPECT_TRUE(s.autoclose);        // a flag: any case
  EXPECT_FALSE(s.gxr_on);          // an exact flag: "yes" is not "YES", so the interface stays off
  EXPECT_FALSE(s.gxr_showerr);
  EXPECT_FALSE(s.invert);          // flags are not trimmed
  // Leading blanks are passed over and reading stops at the first character that is not part of
  // the number; a value with no digits, such as "lots", gives 0.
  EXPECT_EQ(s.dr_delay, 250);
  EXPECT_EQ(s.cr_minfile, 0);
  // Trimming depends on the key: rotate keeps its trailing blank, histo_white loses its two.
  EXPECT_EQ(s.rotate, "90 ");
  EXPECT_EQ(s.histo_white, "2000");
  EXPECT_TRUE(s.dental);           // the unknown key swallowed one line; the later key wins
  EXPECT_EQ(s.cr_type, "IDX");
  EXPECT_EQ(s.eq_cdelay, -5);
  EXPECT_EQ(s.capdevice, "");      // a key on the last line has an empty value
}

TEST(SettingsFile, WrittenOrderPerEdition) {
  StationSettings s;
  s.histo_black = "12  ";
  s.clinic_name = "Vets";
  // Joins every second line, the keys. A key written without its value line would shift all that
  // follow, so the pairing is checked along with the order.
  auto keys = [](const std::vector<std::string>& lines) {
    std::string k;
    for (size_t i = 0; i < lines.size(); i += 2) k += lines[i];
    return k;
  };
  EXPECT_EQ(keys(settings_lines(s, Edition::station)),
            "[invert][fliph][flipv][rotate][autoclose][histo_black][histo_white][ovx_skin][gxr][gxrerr]"
            "[gxr_expbutton][dental][miniv_present][dr_present][dr_delay][cr_present][cr_type][eq_present]"
            "[eq_comno][eq_cdelay][cr_delay][cr_minfile][unit_name][capdevice][adjvolt][tc_edit][tc_confirm]");
  // Compared with the station edition, this one leaves out the histogram pair, ovx_skin,
  // gxr_expbutton, miniv_present and cr_minfile.
  EXPECT_EQ(keys(settings_lines(s, Edition::earlier)),
            "[invert][fliph][flipv][rotate][autoclose][gxr][gxrerr][dental][dr_present][dr_delay][cr_present]"
            "[cr_type][eq_present][eq_comno][eq_cdelay][cr_delay][unit_name][capdevice][adjvolt][tc_edit]"
            "[tc_confirm]");
  // The clinic name comes first here; flouro is added to the earlier edition's keys, and tc_edit
  // and tc_confirm are dropped.
  EXPECT_EQ(keys(settings_lines(s, Edition::records)),
            "[clinic_name][invert][fliph][flipv][rotate][autoclose][gxr][gxrerr][dental][flouro][dr_present]"
            "[dr_delay][cr_present][cr_type][eq_present][eq_comno][eq_cdelay][cr_delay][unit_name]"
            "[capdevice][adjvolt]");
  auto st = settings_lines(s, Edition::station);
  EXPECT_EQ(st[11], "12");
  // Whatever is written reads back to the same state.
  for (Edition e : {Edition::station, Edition::earlier, Edition::records}) {
    StationSettings t;
    t.clinic_name = "Vets";
    t.autoclose = true;
    t.dr_delay = 77;
    t.gen_unit = "Gen A";
    StationSettings back;
    // Starts with a wrong device, so the "D3" expected below can only have come from the text that
    // was read.
    back.capdevice = "x";
    read_settings(join_crlf(settings_lines(t, e)), e, back);
    EXPECT_TRUE(back.autoclose);
    EXPECT_EQ(back.dr_delay, 77);
    EXPECT_EQ(back.gen_unit, "Gen A");
    EXPECT_EQ(back.capdevice, "D3");
  }
}

TEST(GlobalSet, CapturePagesFollowTheDevices) {
  struct Case {
    const char* ini;
    std::vector<bool> mode_tabs;
    // -1 means no page is active. When both a CR and a DR device are present, the DR page wins, as
    // the fifth case shows with page 1.
    int mode_page;
    // At most one CR page shows, chosen by cr_type: none gives page 0, IDX 1, K 2 and AP3 3.
    std::vector<bool> cr_tabs;
    int cr_page;
    // Hidden only when a CR unit is present and adjvolt is not "YES"; without a CR unit the group
    // stays visible.
    bool adjvolt_group;
    // True for a DR device that uses the camera page, false when the capture device is the DRTech,
    // which has page 2.
    bool cam_tab;
  } cases[] = {
      {"", {false, false, false}, -1, {false, false, false, false, false}, -1, true, false},
      {"[cr_present]\r\nYES\r\n", {true, false, false}, 0, {true, false, false, false, false}, 0, false, false},
      {"[cr_present]\r\nYES\r\n[cr_type]\r\nAP3\r\n[adjvolt]\r\nYES\r\n",
       {true, false, false}, 0, {false, false, false, true, false}, 3, true, false},
      {"[cr_present]\r\nYES\r\n[cr_type]\r\nK\r\n", {true, false, false}, 0, {false, false, true, false, false}, 2, false, false},
      {"[cr_present]\r\nYES\r\n[cr_type]\r\nIDX\r\n[adjvolt]\r\nYES\r\n[dr_present]\r\nYES\r\n",
       {true, true, false}, 1, {false, true, false, false, false}, 1, false, true},
      {"[dr_present]\r\nYES\r\n[capdevice]\r\nDRTech 810\r\n", {false, false, true}, 2, {false, false, false, false, false}, -1, true, false},
  };
  for (const auto& c : cases) {
    Station s;
    s.user("bob", c.ini);
    auto& f = s.start();
    std::vector<bool> mode, cr;
    for (auto& p : f.nb_mode.pages) mode.push_back(p.tab_visible);
    for (auto& p : f.nb_cr.pages) cr.push_back(p.tab_visible);
    EXPECT_EQ(mode, c.mode_tabs) << c.ini;
    EXPECT_EQ(f.nb_mode.active_page, c.mode_page) << c.ini;
    EXPECT_EQ(cr, c.cr_tabs) << c.ini;
    EXPECT_EQ(f.nb_cr.active_page, c.cr_page) << c.ini;
    EXPECT_EQ(f.gb_adjvolt.visible, c.adjvolt_group) << c.ini;
    EXPECT_EQ(f.session().cam_tab, c.cam_tab) << c.ini;
  }
}

TEST(GlobalSet, KodakImagesFolderAndIdexxCaption) {
  Station s;
  s.user("bob", "[cr_present]\r\nYES\r\n[cr_type]\r\nK\r\n");
  auto& f = s.start();
  EXPECT_EQ(f.session().chkraw_folder, "c:\\orvd\\import");
  // Creating this folder is the only real change before the next global_set, as the ini is written
  // again with the same text. The Kodak type uses the images folder only if it exists.
  s.root.files().make_folder("c:\\orvd\\images");
  s.root.put("c:\\orvex\\bob\\orvex.ini", "[cr_present]\r\nYES\r\n[cr_type]\r\nK\r\n");
  f.global_set();
  EXPECT_EQ(f.session().chkraw_folder, "c:\\orvd\\images");
  s.root.put("c:\\orvex\\bob\\orvex.ini", "[cr_present]\r\nYES\r\n[cr_type]\r\nIDX\r\n");
  f.global_set();
  // The images folder is still there, but another CR type goes back to the import folder.
  EXPECT_EQ(f.session().chkraw_folder, "c:\\orvd\\import");
  EXPECT_EQ(f.nb_cr.pages[1].caption, "Idexx");
}

TEST(GlobalSet, DrtechCaptureProgramStartsOnceAndOnlyInTheStationEdition) {
  Station s;
  s.user("bob", "[dr_present]\r\nYES\r\n[capdevice]\r\ndrtech 810 lan\r\n");
  s.start();
  // The lower-case "lan" name selects the network program, started in its own folder.
  EXPECT_EQ(s.processes.log,
            std::vector<std::string>{"\\orvd\\drtechlan\\drcap_net.exe||\\orvd\\drtechlan"});

  Station t;
  t.user("bob", "[dr_present]\r\nYES\r\n[capdevice]\r\nDRTech 810\r\n");
  // An open window with this title counts as the program already running, so start() launches
  // nothing. Once the window is gone, the next global_set launches it.
  t.desktop.windows = {"DRTech Interface"};
  auto& f = t.start();
  EXPECT_TRUE(t.processes.log.empty());
  t.desktop.windows.clear();
  f.global_set();
  EXPECT_EQ(t.processes.log, std::vector<std::string>{"c:\\orvex\\drtechcap.exe||c:\\orvex"});

  Station r(Edition::records);
  r.user("bob", "[dr_present]\r\nYES\r\n[capdevice]\r\nDRTech 810\r\n");
  auto& g = r.start();
  EXPECT_TRUE(r.processes.log.empty());
  // The records edition treats the same device as a camera: it shows page 1 rather than the DRTech
  // page and starts no program.
  EXPECT_EQ(g.nb_mode.active_page, 1);
}

TEST(GlobalSet, ExposeButtonTimeUnitAndCameraFiles) {
  struct Case {
    Edition edition;
    const char* ini;
    // Text of the unit's ".dis" file, or null to write none.
    const char* dis;
    // The station edition takes "yes" in any case, and a portable unit shows the button too. The
    // earlier edition does not know gxr_expbutton, so even "YES" leaves it hidden.
    bool expose;
    // The later unit line wins: "[SEC]" followed by "[MSEC]" gives "msec", which is also the
    // result without a file.
    const char* time_unit;
    // True for the portable unit without any file, or when the file has a "[mas]" line; a trailing
    // blank after the key does no harm.
    bool mas_mode;
  } cases[] = {
      // With the GXR technique set the first technique pick leaves the button alone.
      {Edition::station, "[gxr_expbutton]\r\nyes\r\n[unit_name]\r\nGXR\r\n", nullptr, true, "msec", false},
      {Edition::earlier, "[gxr_expbutton]\r\nYES\r\n[unit_name]\r\nGXR\r\n", nullptr, false, "msec", false},
      {Edition::station, "[eq_present]\r\nYes\r\n[unit_name]\r\nPORT\r\n", nullptr, true, "msec", true},
      {Edition::station, "[unit_name]\r\nAcme 300\r\n", "[kvp]\n40\n [sec]\n[SEC]\r\n[mas] \r\n", false, "sec", true},
      {Edition::station, "[unit_name]\r\nAcme 300\r\n", "[SEC]\r\n[MSEC]\r\n", false, "msec", false},
      {Edition::station, "[unit_name]\r\nMissing\r\n", nullptr, false, "msec", false},
  };
  for (const auto& c : cases) {
    Station s(c.edition);
    s.user("bob", c.ini);
    if (c.dis) s.root.put("c:\\orvex\\Acme 300.dis", c.dis);
    auto& f = s.start();
    EXPECT_EQ(f.bu_expose.visible, c.expose) << c.ini;
    EXPECT_EQ(f.settings().time_unit, c.time_unit) << c.ini;
    EXPECT_EQ(f.la_time.caption, c.time_unit) << c.ini;
    EXPECT_EQ(f.settings().mas_mode, c.mas_mode) << c.ini;
  }
  Station s;
  s.user("bob", "[capdevice]\r\nD4\r\n");
  s.root.put("c:\\orvex\\capdev.txt", "D4\r\n");
  auto& f = s.start();
  EXPECT_FALSE(s.rec.called("nikon_fset D4"));  // the files are in place for this device
  // Now the file names another device than the setting, so the D4 files have to be installed.
  s.root.put("c:\\orvex\\capdev.txt", "D3\r\n");
  f.global_set();
  EXPECT_TRUE(s.rec.called("nikon_fset D4"));
  // The device is the one "capdev.txt" names, but another device's module
  // was left beside its own: the files are put in place again.
  s.rec.calls.clear();
  s.root.put("c:\\orvex\\capdev.txt", "D4\r\n");
  s.rec.stray_module = true;
  f.global_set();
  EXPECT_TRUE(s.rec.called("nikon_fset D4"));
}

// Starts a station with values that differ from the defaults and opens the setup window on them,
// so each test begins with filled controls.
struct SetupTest : ::testing::Test {
  Station s;
  SetupTest() {
    s.user("bob", "[fliph]\r\nYES\r\n[capdevice]\r\nD3S\r\n[cr_type]\r\nORX\r\n[rotate]\r\n180\r\n"
                  "[histo_black]\r\n12x\r\n[unit_name]\r\nAcme\r\n[eq_comno]\r\n3\r\n");
    s.start();
    s.setup->FormShow();
  }
  Tsetup& setup() { return *s.setup; }
  TForm1& form() { return *s.form; }
};

TEST_F(SetupTest, ShowsTheSettings) {
  auto& u = setup();
  EXPECT_EQ(u.window.caption, "Orvexa Setup for User - bob");
  EXPECT_TRUE(u.chk_fliph.checked);
  EXPECT_FALSE(u.chk_flipv.checked);
  EXPECT_EQ(u.cb_capdevice.text(), "D3S");
  // The list shows a readable name for the stored code "ORX"; saving turns the choice back into a
  // code.
  EXPECT_EQ(u.cb_crtype.text(), "Orex");
  EXPECT_TRUE(u.rb_r180.checked);
  EXPECT_FALSE(u.rb_r0.checked);
  // The box shows only the number, while the setting itself stays "12x", as the save test finds in
  // the file.
  EXPECT_EQ(u.ed_histoblack.text, "12");
  EXPECT_EQ(u.ed_comno.text, "3");
  EXPECT_TRUE(u.rb_setother.checked);
  EXPECT_TRUE(u.cb_setunit.visible);
  EXPECT_EQ(u.cb_skins.text(), "Nautilus");
  EXPECT_EQ(u.cb_skins.items, theme_names());
}

TEST_F(SetupTest, SaveWritesTheFileAndAppliesIt) {
  auto& u = setup();
  u.chk_cr.checked = true;
  // In this edition's list index 4 is Idexx, saved as "IDX".
  u.cb_crtype.item_index = 4;
  u.chk_gxr.checked = true;
  u.chk_gxrexp.checked = true;
  u.rb_r180.checked = false;
  u.rb_r90.checked = true;
  u.ed_drdelay.text = "2500";
  u.cb_skins.select("Graphite");
  u.cb_skinsChange();
  EXPECT_EQ(s.themes.applied.back(), "Graphite");
  EXPECT_EQ(form().settings().skin_name, "Nautilus");  // only a save keeps the theme
  u.ed_histowhite.text = "1800 ";
  u.ed_histowhiteChange();
  EXPECT_EQ(form().settings().histo_white, "1800");    // at once, before any save
  u.bu_glsaveClick();
  // The whole file is compared, so untouched values are covered too. histo_black is still "12x"
  // because its box was never changed, and adjvolt, missing from the ini that was loaded, is saved
  // as "NO" rather than left empty.
  EXPECT_EQ(s.root.get("c:\\orvex\\bob\\orvex.ini"),
            "[invert]\r\nNO\r\n[fliph]\r\nYES\r\n[flipv]\r\nNO\r\n[rotate]\r\n90\r\n[autoclose]\r\nNO\r\n"
            "[histo_black]\r\n12x\r\n[histo_white]\r\n1800\r\n[ovx_skin]\r\nGraphite\r\n[gxr]\r\nYES\r\n"
            "[gxrerr]\r\nNO\r\n[gxr_expbutton]\r\nYES\r\n[dental]\r\nNO\r\n[miniv_present]\r\nNO\r\n"
            "[dr_present]\r\nNO\r\n[dr_delay]\r\n2500\r\n[cr_present]\r\nYES\r\n[cr_type]\r\nIDX\r\n"
            "[eq_present]\r\nNO\r\n[eq_comno]\r\n3\r\n[eq_cdelay]\r\n1500\r\n[cr_delay]\r\n1000\r\n"
            "[cr_minfile]\r\n0\r\n[unit_name]\r\nAcme\r\n[capdevice]\r\nD3S\r\n[adjvolt]\r\nNO\r\n"
            "[tc_edit]\r\nN\r\n[tc_confirm]\r\nN\r\n");
  EXPECT_EQ(form().nb_cr.pages[1].caption, "Idexx");  // global_set ran on the saved file
  EXPECT_TRUE(form().bu_expose.visible);
  EXPECT_EQ(form().settings().skin_name, "Graphite");
}

TEST_F(SetupTest, GxrAndPortableTogetherAreRefused) {
  const std::string before = s.root.get("c:\\orvex\\bob\\orvex.ini");
  setup().chk_gxr.checked = true;
  setup().chk_eq.checked = true;
  // An unrelated change, made only to show that the refusal comes before any control is copied
  // into the settings.
  setup().chk_inv.checked = true;
  setup().bu_glsaveClick();
  EXPECT_EQ(s.dialogs.transcript.back(),
            "Orvexa Image Processing: Error: Cannot have GXR and Portable Unit Active at the Same Time.");
  EXPECT_FALSE(form().settings().invert);
  EXPECT_EQ(s.root.get("c:\\orvex\\bob\\orvex.ini"), before);
}

TEST_F(SetupTest, NewCaptureDeviceInstallsItsFilesBeforeTheWrite) {
  std::vector<bool> file_had_device;
  // Runs at the moment of installation and records whether the ini already names the device in the
  // settings. False means the settings hold D7 while the file still has D3S, so the installation
  // comes before the write.
  s.rec.on_fset = [&] {
    // As the real installer does: note the device the files are now for.
    s.root.put("c:\\orvex\\capdev.txt", form().settings().capdevice + "\r\n");
    file_had_device.push_back(s.root.get("c:\\orvex\\bob\\orvex.ini").find(form().settings().capdevice) !=
                              std::string::npos);
  };
  setup().cb_capdevice.select("D7");
  setup().bu_glsaveClick();
  EXPECT_EQ(file_had_device, std::vector<bool>{false});
  EXPECT_EQ(form().settings().capdevice, "D7");
  // Fills the controls again from the saved settings, so the second save starts from D7 and finds
  // no change of device.
  setup().global_disp();
  setup().bu_glsaveClick();  // the same device again: nothing to install
  EXPECT_EQ(file_had_device.size(), 1u);
}

TEST_F(SetupTest, RevertAndFailedWriteChangeNothing) {
  setup().chk_inv.checked = true;
  setup().bu_glrevertClick();
  EXPECT_FALSE(setup().chk_inv.checked);

  s.root.files().remove("c:\\orvex\\bob\\orvex.ini");
  // A folder under the ini's own name makes opening it for writing fail.
  s.root.files().make_folder("c:\\orvex\\bob\\orvex.ini");  // cannot be written
  setup().chk_inv.checked = true;
  setup().bu_glsaveClick();
  // The new value must not stay in memory when the file could not be written, or the two would
  // disagree.
  EXPECT_FALSE(form().settings().invert);
  EXPECT_NE(s.dialogs.transcript.back().find("orvex.ini"), std::string::npos);
}

TEST(SetupEditions, ListsAndClinicName) {
  Station s(Edition::records);
  s.user("bob", "[clinic_name]\r\nOld\r\n[capdevice]\r\nDRTech 810\r\n");
  auto& f = s.start();
  s.setup->FormShow();
  auto& u = *s.setup;
  EXPECT_EQ(u.cb_crtype.items.size(), 3u);
  EXPECT_EQ(u.cb_capdevice.text(), "D3");  // shown as D3 in this edition
  EXPECT_TRUE(u.cb_skins.items.empty());
  EXPECT_EQ(u.PageControl1.pages.back().caption, "User Settings");
  u.ed_clinic.text = "New Clinic";
  u.bu_glsaveClick();
  // The first 32 characters reach just into the next key, which shows that the clinic name comes
  // first and is directly followed by [invert].
  EXPECT_EQ(s.root.get("c:\\vaziriz\\bob\\orvex.ini").substr(0, 32), "[clinic_name]\r\nNew Clinic\r\n[inve");
  EXPECT_EQ(f.settings().clinic_name, "New Clinic");

  Station e(Edition::earlier);
  e.user("bob", "");
  e.start();
  // FormShow is not called here: the lists are already filled when the station has started.
  Tsetup& w = *e.setup;
  EXPECT_EQ(w.cb_crtype.items.back(), "Orex");
  EXPECT_EQ(w.cb_capdevice.items.size(), 4u);
}

}  // namespace
}  // namespace orvexa
