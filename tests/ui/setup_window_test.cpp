// The setup window over Tsetup: the Global Settings page round trip from the
// widgets to the settings file, refusals and revert, input limits, editions.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest/QTest>
#include <functional>

#include "station_fixture.h"
#include "core/texts.h"
#include "ui/main_window.h"
#include "ui/setup_window.h"

namespace orvexa::testing {
namespace {

// Works the setup window's widgets as an operator would and checks the outcome in the settings
// file, in the window logic behind the view and in the widgets themselves. Each test builds a
// Station on its own temporary root, adds the user before the station form is shown, then puts a
// SetupWindow over st.setup and opens it. Edits travel from widget to st.setup; some reach the
// form's settings at once, while the file changes on a click of bu_glsave. Refusals are read from
// the scripted dialogs' transcript, so no test waits for a person.
void select_text(QComboBox* box, const char* text) {
  const int i = box->findText(text);
  ASSERT_GE(i, 0) << text;
  box->setCurrentIndex(i);
}

std::string ticked(bool flag) { return flag ? "ticked" : "clear"; }

// One row serves twice: act edits the widget before the save, and saved reads the matching setting
// back as text afterwards. With all the edits going into a single save, a control that overwrote
// another's setting would show up too.
struct Change {
  const char* widget;
  std::function<void(QWidget*)> act;
  std::function<std::string(const StationSettings&)> saved;
  std::string expected;
};

TEST(SetupWindowTest, ChangedControlsAreSavedToTheSettingsFile) {
  Station st;
  // These start at the opposite of what the rows set, so an edit that was lost could not pass by
  // finding the wanted value already there.
  st.add_user("alice", {{"cr_present", "NO"}, {"dr_present", "NO"}, {"rotate", "0"}});
  MainWindow main(st.form);
  main.show_form();
  SetupWindow view(st.setup, &main);
  main.attach_setup(view);
  view.open_form();
  EXPECT_EQ(view.windowTitle().toStdString(), std::string(texts::kSetupCaptionForUser) + "alice");

  // The casts are unchecked, because the loop looks widgets up as plain QWidget. Each row must
  // therefore pair its action with the right kind of widget: cb_tcedit is ticked like a button,
  // although cb_crtype and cb_capdevice are combo boxes.
  auto tick = [](QWidget* w) { static_cast<QAbstractButton*>(w)->setChecked(true); };
  auto text = [](const char* t) { return [t](QWidget* w) { static_cast<QLineEdit*>(w)->setText(t); }; };
  auto pick = [](const char* t) { return [t](QWidget* w) { select_text(static_cast<QComboBox*>(w), t); }; };
  // The expected text is what the setting holds, not always what the widget shows: picking "Kodak"
  // is stored as "K".
  const std::vector<Change> changes = {
      {"chk_cr", tick, [](const StationSettings& s) { return ticked(s.cr_present); }, "ticked"},
      {"cb_crtype", pick("Kodak"), [](const StationSettings& s) { return s.cr_type; }, "K"},
      {"chk_dr", tick, [](const StationSettings& s) { return ticked(s.dr_present); }, "ticked"},
      {"cb_capdevice", pick("D4"), [](const StationSettings& s) { return s.capdevice; }, "D4"},
      {"ed_drdelay", text("2500"), [](const StationSettings& s) { return std::to_string(s.dr_delay); }, "2500"},
      {"ed_minfile", text("4096"), [](const StationSettings& s) { return std::to_string(s.cr_minfile); }, "4096"},
      {"ed_comno", text("3"), [](const StationSettings& s) { return s.eq_comno; }, "3"},
      {"chk_inv", tick, [](const StationSettings& s) { return ticked(s.invert); }, "ticked"},
      {"chk_flipv", tick, [](const StationSettings& s) { return ticked(s.flipv); }, "ticked"},
      {"chk_autoclose", tick, [](const StationSettings& s) { return ticked(s.autoclose); }, "ticked"},
      {"cb_tcedit", tick, [](const StationSettings& s) { return ticked(s.tc_edit); }, "ticked"},
      {"rb_r90", [](QWidget* w) { static_cast<QAbstractButton*>(w)->click(); },
       [](const StationSettings& s) { return s.rotate; }, "90"},
      {"ed_histoblack", text("120"), [](const StationSettings& s) { return s.histo_black; }, "120"},
      {"cb_skins", pick("Graphite"), [](const StationSettings& s) { return s.skin_name; }, "Graphite"},
  };
  for (const auto& c : changes) {
    QWidget* w = child<QWidget>(view, c.widget);
    ASSERT_NE(w, nullptr);
    c.act(w);
  }
  // The histogram edit and the theme act at once, before any save.
  EXPECT_EQ(st.form.settings().histo_black, "120");
  // Stops the test here when no theme was applied, as back() on an empty vector is undefined.
  ASSERT_FALSE(st.themes.applied.empty());
  EXPECT_EQ(st.themes.applied.back(), "Graphite");

  child<QPushButton>(view, "bu_glsave")->click();
  // The streamed front() is evaluated only when the expectation fails, which is just when the
  // transcript has an entry.
  EXPECT_TRUE(st.dialogs.transcript.empty()) << st.dialogs.transcript.front();

  // Parsed again from the file on disk, so a value that reached only the form's memory would not
  // pass.
  const StationSettings saved = st.saved_settings("alice");
  for (const auto& c : changes) EXPECT_EQ(c.saved(saved), c.expected) << c.widget;

  // The save reconfigured the station, and both windows show it.
  auto* nb_mode = child<QTabWidget>(main, "nb_mode");
  EXPECT_TRUE(nb_mode->isTabVisible(0));
  EXPECT_TRUE(nb_mode->isTabVisible(1));
  // Compared with the logic's own page rather than a fixed number: the rule is that view and logic
  // agree.
  EXPECT_EQ(nb_mode->currentIndex(), st.form.nb_mode.active_page);
  EXPECT_TRUE(child<QCheckBox>(view, "chk_cr")->isChecked());
  EXPECT_TRUE(child<QAbstractButton>(view, "rb_r90")->isChecked());
  // The user started with rotate 0, so choosing 90 must also release the button for 0.
  EXPECT_FALSE(child<QAbstractButton>(view, "rb_r0")->isChecked());
  view.close_form();
}

TEST(SetupWindowTest, RefusedSaveAndRevertLeaveTheFileAlone) {
  Station st;
  st.add_user("alice", {{"gxr", "NO"}, {"eq_present", "NO"}});
  MainWindow main(st.form);
  main.show_form();
  SetupWindow view(st.setup, &main);
  view.open_form();
  // Taken after the window has opened, so the comparisons below cover only what the save and the
  // revert do.
  const std::string before = read_host_file(st.inst() / "alice" / "orvex.ini");

  // Both generators at once: the operator is told, nothing is written.
  child<QCheckBox>(view, "chk_gxr")->setChecked(true);
  child<QCheckBox>(view, "chk_eq")->setChecked(true);
  child<QPushButton>(view, "bu_glsave")->click();
  // Must hold before entry 0 is read, and also shows that the refusal is told once, not once per
  // ticked box.
  ASSERT_EQ(st.dialogs.transcript.size(), 1u);
  EXPECT_NE(st.dialogs.transcript[0].find(texts::kGxrAndPortable), std::string::npos);
  EXPECT_EQ(read_host_file(st.inst() / "alice" / "orvex.ini"), before);

  // Revert shows the saved values again.
  child<QPushButton>(view, "bu_glrevert")->click();
  EXPECT_FALSE(child<QCheckBox>(view, "chk_gxr")->isChecked());
  EXPECT_FALSE(child<QCheckBox>(view, "chk_eq")->isChecked());
  // The logic's own flag is checked besides the widgets; a tick left there could be written by a
  // later save.
  EXPECT_FALSE(st.setup.chk_gxr.checked);
  EXPECT_EQ(read_host_file(st.inst() / "alice" / "orvex.ini"), before);
}

TEST(SetupWindowTest, EditsAcceptOnlyWhatTheSettingHolds) {
  struct Case {
    const char* edit;
    const char* typed;
    const char* kept;
  };
  // Unwanted characters are dropped and the rest kept, then the length is capped: "12ab3" gives
  // "123", "-5x7" loses its sign as well as the letter, and thirteen digits in ed_drdelay stop at
  // the first eleven.
  const Case cases[] = {
      {"ed_drdelay", "12ab3", "123"},
      {"ed_drdelay", "1234567890123", "12345678901"},
      {"ed_minfile", "12345678", "123456"},
      {"ed_comno", "123", "12"},
      {"ed_histoblack", "-5x7", "57"},
      {"ed_histowhite", "2 000", "2000"},
  };
  Station st;
  st.add_user("alice", {});
  st.form.FormShow();
  SetupWindow view(st.setup);
  view.open_form();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edit) + " <- " + c.typed);
    auto* e = child<QLineEdit>(view, c.edit);
    ASSERT_NE(e, nullptr);
    // ed_drdelay is used by two rows, so the first row's "123" has to go before the second is
    // typed.
    e->clear();
    // Real key events, one per character, pass through the edit's input checks; setText would
    // bypass a validator.
    QTest::keyClicks(e, c.typed);
    EXPECT_EQ(e->text().toStdString(), c.kept);
  }
  // The typed text has also reached the logic without a save: the file size limit sits in the
  // setup's edit, the histogram value already in the form's settings.
  EXPECT_EQ(st.setup.ed_minfile.text, "123456");
  EXPECT_EQ(st.form.settings().histo_white, "2000");
}

TEST(SetupWindowTest, EachEditionShowsItsControls) {
  for (Edition e : {Edition::station, Edition::earlier, Edition::records}) {
    SCOPED_TRACE(edition_name(e));
    // A fresh station per edition, with its own root that is removed at the end of each pass, so
    // nothing saved by one edition is seen by the next.
    Station st(e);
    st.add_user("alice", {});
    st.form.FormShow();
    SetupWindow view(st.setup);
    view.open_form();
    Tsetup& s = st.setup;
    // The expected flags come from the logic, so this checks that the view follows them, not which
    // edition ought to show what.
    const std::vector<std::pair<const char*, bool>> shown = {
        {"chk_gxrexp", s.chk_gxrexp.visible}, {"ed_minfile", s.ed_minfile.visible},
        {"chk_miniv", s.chk_miniv.visible},   {"chk_flouro", s.chk_flouro.visible},
        {"cb_tcedit", s.cb_tcedit.visible},   {"cb_tcconfirm", s.cb_tcconfirm.visible},
        {"gb_skins", s.gb_skins.visible},     {"gb_histo", s.gb_histo.visible},
        {"cb_setunit", s.cb_setunit.visible},
    };
    // isHidden tells the widget's own flag. isVisible would also be false for a shown control
    // whose page or window is not on screen.
    for (const auto& [name, visible] : shown) EXPECT_EQ(!child<QWidget>(view, name)->isHidden(), visible) << name;

    auto* pages = child<QTabWidget>(view, "PageControl1");
    // The counts must match before the loop, which uses the tab index to reach into the logic's
    // pages.
    ASSERT_EQ(pages->count(), static_cast<int>(s.PageControl1.pages.size()));
    for (int i = 0; i < pages->count(); ++i) EXPECT_EQ(pages->tabText(i).toStdString(), s.PageControl1.pages[i].caption);
    auto* capdevice = child<QComboBox>(view, "cb_capdevice");
    EXPECT_EQ(capdevice->count(), static_cast<int>(s.cb_capdevice.items.size()));
    for (const char* g : {"gb_dr", "gb_gxr", "gb_eq", "gb_cr", "gb_dental", "gb_techset", "gb_improc", "gb_interface",
                          "gb_rotate"})
      EXPECT_FALSE(child<QGroupBox>(view, g)->title().isEmpty()) << g;
    EXPECT_EQ(child<QCheckBox>(view, "chk_autoclose")->toolTip().toStdString(), s.chk_autoclose_hint);
    if (e == Edition::records) {
      // The clinic name is edited on its own page and saved with the settings.
      child<QLineEdit>(view, "ed_clinic")->setText("Hillside Vets");
      child<QPushButton>(view, "bu_glsave")->click();
      EXPECT_EQ(st.saved_settings("alice").clinic_name, "Hillside Vets");
    }
  }
}

}  // namespace
}  // namespace orvexa::testing
