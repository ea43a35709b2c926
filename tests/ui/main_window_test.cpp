// The main window over TForm1: capture pages follow the settings, user
// switching goes through the handler, geometry and close reach the state file.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QProgressBar>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <functional>
#include <optional>
#include <tuple>

#include "engine/data_set.h"
#include "engine/database.h"

#include "station_fixture.h"
#include "core/texts.h"
#include "ui/main_window.h"
#include "ui/panel_messages.h"
#include "ui/qt_event_loop.h"
#include "ui/widgets.h"

namespace orvexa::testing {
namespace {

// Reads each tab's own visibility flag in index order. The flag does not depend on the window
// being on screen, so this also works in the tests that never call show().
std::vector<bool> tabs_shown(QTabWidget* t) {
  std::vector<bool> v;
  for (int i = 0; i < t->count(); ++i) v.push_back(t->isTabVisible(i));
  return v;
}

// Gives the model's flags in page order, in the same form as tabs_shown(), so one == compares the
// widget with the model or with a table row.
std::vector<bool> model_shown(const PageControlModel& m) {
  std::vector<bool> v;
  for (const auto& p : m.pages) v.push_back(p.tab_visible);
  return v;
}

// The widget shows exactly what the model holds: captions, hidden tabs, current page.
void expect_pages_match(QTabWidget* tabs, const PageControlModel& m) {
  // In a helper, ASSERT_ leaves only the helper and the calling test runs on. Both asserts guard
  // the lines below: the first the pointer, the second the loop, which indexes m.pages by the
  // widget's tab count.
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), static_cast<int>(m.pages.size()));
  EXPECT_EQ(tabs_shown(tabs), model_shown(m));
  for (int i = 0; i < tabs->count(); ++i) EXPECT_EQ(tabs->tabText(i).toStdString(), m.pages[i].caption);
  // A negative active_page names no page, so there is no index to compare with the widget's.
  if (m.active_page >= 0) {
    EXPECT_EQ(tabs->currentIndex(), m.active_page);
  }
}

// One row of the table: the settings given to the user and the pages expected from them. Page
// numbers count hidden tabs too, so the DRTech row expects mode page 2 although it is the only tab
// shown.
struct PagesCase {
  const char* name;
  Settings settings;
  std::vector<bool> mode_tabs;  // nb_mode
  int mode_page;
  std::vector<bool> cr_tabs;    // nb_cr
  // -1 skips the check of the current page, as in the DRTech row, where no nb_cr tab is expected
  // to be shown.
  int cr_page;
  // Compared only in rows that expect nb_cr tab 0 or 3 to be shown. In the others the group box is
  // checked against its model alone.
  bool adjvolt_shown;
  std::string orex_caption;     // caption of nb_cr page 1
};

TEST(MainWindowTest, CapturePagesFollowTheSettings) {
  const std::vector<PagesCase> cases = {
      {"kodak CR and camera DR",
       {{"cr_present", "YES"}, {"cr_type", "K"}, {"dr_present", "YES"}},
       {true, true, false}, 1, {false, false, true, false, false}, 2, false, "Orex"},
      {"AllPro with adjustable voltage",
       {{"cr_present", "YES"}, {"cr_type", "AP"}, {"adjvolt", "YES"}},
       {true, false, false}, 0, {true, false, false, false, false}, 0, true, "Orex"},
      {"Idexx scanner on the Orex page",
       {{"cr_present", "YES"}, {"cr_type", "IDX"}},
       {true, false, false}, 0, {false, true, false, false, false}, 1, false, "Idexx"},
      {"DRTech panel",
       {{"dr_present", "YES"}, {"capdevice", "DRTech 810"}},
       {false, false, true}, 2, {false, false, false, false, false}, -1, true, "Orex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own station, window and user, so no page state carries over from the row
    // before.
    Station st;
    st.add_user("alice", {});
    MainWindow view(st.form);
    view.show_form();

    // A later global_set (after a save, a user switch) reconfigures the pages.
    st.add_user("alice", c.settings);
    // The window was built from empty settings, so the pages have to change after they were first
    // shown. If the settings did not load, the expectations below would mean nothing, hence the
    // ASSERT_.
    ASSERT_TRUE(st.form.global_set());
    view.refresh();

    auto* nb_mode = child<QTabWidget>(view, "nb_mode");
    auto* nb_cr = child<QTabWidget>(view, "nb_cr");
    // The widgets are compared with the models first and with the row afterwards. A failure here
    // points at the view; a failure only in the later checks points at the logic that set the
    // models.
    expect_pages_match(nb_mode, st.form.nb_mode);
    expect_pages_match(nb_cr, st.form.nb_cr);
    EXPECT_EQ(tabs_shown(nb_mode), c.mode_tabs);
    EXPECT_EQ(nb_mode->currentIndex(), c.mode_page);
    EXPECT_EQ(tabs_shown(nb_cr), c.cr_tabs);
    if (c.cr_page >= 0) {
      EXPECT_EQ(nb_cr->currentIndex(), c.cr_page);
    }
    EXPECT_EQ(nb_cr->tabText(1).toStdString(), c.orex_caption);
    auto* gb = child<QGroupBox>(view, "gb_adjvolt");
    // isHidden() reports the box's own state. isVisible() would also need every parent on screen,
    // and this test never shows the window.
    EXPECT_EQ(!gb->isHidden(), st.form.gb_adjvolt.visible);
    if (c.cr_tabs[0] || c.cr_tabs[3]) {
      EXPECT_EQ(!gb->isHidden(), c.adjvolt_shown);
    }
  }
}

// Alice has only CR and bob only DR, so a switch can be seen in the pages as well as in the
// session: page 0 goes away and page 1 becomes current. Carol is tried from bob, not from the
// first user, so going back must mean the user before the attempt.
TEST(MainWindowTest, ChoosingAUserInTheListSwitchesAndABrokenOneGoesBack) {
  Station st;
  st.add_user("alice", {{"cr_present", "YES"}, {"cr_type", "AP"}});
  st.add_user("bob", {{"cr_present", "NO"}, {"dr_present", "YES"}});
  st.add_broken_user("carol");
  MainWindow view(st.form);
  view.show_form();
  auto* users = child<QComboBox>(view, "cb_user");
  auto* nb_mode = child<QTabWidget>(view, "nb_mode");
  ASSERT_EQ(users->count(), 3);
  EXPECT_EQ(users->currentText().toStdString(), st.form.session().user_name);

  // setCurrentIndex() emits currentIndexChanged but not activated, so this switch works only while
  // the window acts on the index change. The species list is driven through activated instead.
  users->setCurrentIndex(users->findText("bob"));
  EXPECT_EQ(st.form.session().user_name, "bob");
  EXPECT_FALSE(nb_mode->isTabVisible(0));
  EXPECT_EQ(nb_mode->currentIndex(), 1);

  // carol's settings cannot be read: the operator is told, and the list,
  // the logic and the pages all return to bob.
  users->setCurrentIndex(users->findText("carol"));
  // Must hold before back() is called, which is undefined on an empty transcript.
  ASSERT_FALSE(st.dialogs.transcript.empty());
  EXPECT_NE(st.dialogs.transcript.back().find("carol"), std::string::npos) << st.dialogs.transcript.back();
  EXPECT_EQ(st.form.session().user_name, "bob");
  EXPECT_EQ(users->currentText().toStdString(), "bob");
  EXPECT_EQ(nb_mode->currentIndex(), 1);
}

// Covers the direction from widget to model: each control is worked as the operator would, then
// its model is read. The last part goes the other way, through refresh().
TEST(MainWindowTest, ControlsWriteTheirModels) {
  Station st;
  st.add_user("alice", {{"cr_present", "YES"}, {"cr_type", "AP"}, {"adjvolt", "YES"}, {"dr_present", "YES"}});
  MainWindow view(st.form);
  view.show_form();

  // Adjustment headers: a click selects that section alone.
  for (const char* name : {"bu_density", "bu_kvp"}) {
    SCOPED_TRACE(name);
    // The comparison goes through std::string because == on two const char* would compare
    // addresses. The reference matters too: item_index must be read from the form's own model, not
    // from a copy.
    HeaderModel& m = std::string(name) == "bu_density" ? st.form.bu_density : st.form.bu_kvp;
    // The last section but one. Each section is a button named after its header and index, such as
    // bu_kvp_1, which is how the lookups here find it.
    const int pick = static_cast<int>(m.sections.size()) - 2;
    auto* section = child<QAbstractButton>(view, (std::string(name) + "_" + std::to_string(pick)).c_str());
    section->click();
    EXPECT_EQ(m.item_index, pick);
    // Walks every section, since a click that also left an earlier button checked would still give
    // the right item_index.
    for (int i = 0; i < static_cast<int>(m.sections.size()); ++i) {
      auto* b = child<QAbstractButton>(view, (std::string(name) + "_" + std::to_string(i)).c_str());
      EXPECT_EQ(b->isChecked(), i == pick) << i;
    }
  }

  // Plate voltage: the slider writes the edit in whole steps; the edit moves
  // the slider when the operator leaves it.
  auto* slider = child<QSlider>(view, "sl_adjvolt");
  auto* edit = child<QLineEdit>(view, "ed_adjvolt");
  // 1004 lies between steps, so the model must end at 1000, and the edit's model and widget must
  // show that same value and not the raw one.
  slider->setValue(1004);
  EXPECT_EQ(st.form.sl_adjvolt.position, 1000);
  EXPECT_EQ(st.form.ed_adjvolt.text, "1000");
  EXPECT_EQ(edit->text(), "1000");
  edit->setText("420");
  // setText() does not emit editingFinished, so the signal is sent by hand to stand for the
  // operator leaving the field. Only then are the model and the slider expected to be at 420.
  emit edit->editingFinished();
  EXPECT_EQ(st.form.ed_adjvolt.text, "420");
  EXPECT_EQ(st.form.sl_adjvolt.position, 420);
  EXPECT_EQ(slider->value(), 420);
  // Text that is no number must not leave the slider at the last good value, 420; it goes to the
  // minimum.
  edit->setText("not a voltage");
  emit edit->editingFinished();
  EXPECT_EQ(slider->value(), st.form.sl_adjvolt.min);

  // Toggled from the model's present state, because setChecked() with the value already shown
  // emits nothing and the model would not be exercised.
  child<QCheckBox>(view, "cb_ijon")->setChecked(!st.form.cb_ijon.checked);
  const bool ijon = child<QCheckBox>(view, "cb_ijon")->isChecked();
  EXPECT_EQ(st.form.cb_ijon.checked, ijon);

  // What the logic changes shows after a refresh.
  st.form.gage_progress.position = 45;
  st.form.la_fname.caption = "Processing x.tif 2";
  view.refresh();
  // text() is worked out from the bar's value and range, so 45% also shows that position 45 is 45
  // percent of the range.
  EXPECT_EQ(child<QProgressBar>(view, "gage_progress")->text(), "45%");
  EXPECT_EQ(child<QLabel>(view, "la_fname")->text(), "Processing x.tif 2");
}

// Each control is bound to its model where it is built: whatever the logic
// changes, in any control, one refresh shows it. A control left out of the
// binding keeps what it showed first.
TEST(MainWindowTest, OneRefreshShowsWhatTheLogicChangedInAnyControl) {
  Station st;
  st.add_user("alice", {{"cr_present", "YES"}, {"cr_type", "AP"}, {"adjvolt", "YES"}, {"dr_present", "YES"},
                        {"eq_present", "YES"}});
  MainWindow view(st.form);
  view.show_form();
  TForm1& f = st.form;
  // Reads the Qt property by name, so one lambda serves labels, buttons, edits and the progress
  // bar without knowing the class. A widget without that property gives an empty string, not an
  // error.
  const auto text = [&view](const char* name) {
    return child<QWidget>(view, name)->property("text").toString().toStdString();
  };
  const auto shown = [&view](const char* name) { return !child<QWidget>(view, name)->isHidden(); };
  const auto enabled = [&view](const char* name) { return child<QWidget>(view, name)->isEnabled(); };
  // Works like the text lambda, for the progress bar and the slider. A widget without a value
  // property gives 0.
  const auto value = [&view](const char* name) { return child<QWidget>(view, name)->property("value").toInt(); };
  // The opposite of what the switches show now.
  const bool done = !f.bu_crdone.enabled, ijon = !f.cb_ijon.checked, steps = !f.sp_ma.visible,
             lamps = !f.pa_expstatus.visible;
  // Taken after show_form(), since the starting width may depend on the form's setup. Adding 10
  // makes sure the new width differs from the present one.
  const int logo = f.im_orvex.width + 10;
  // One control under test. change alters the model only and showing reads the widget only, so
  // nothing but refresh() can carry the one to the other.
  struct Case {
    const char* control;
    std::function<void()> change;
    std::function<bool()> showing;  // the change is on screen
  };
  // All rows work on one form and one window, so the changes add up from row to row. A new row
  // must not ask for a state that an earlier row has already brought about. The lambdas capture
  // locals by reference, so those must stay declared above the table.
  const std::vector<Case> cases = {
      {"la_fname", [&] { f.la_fname.caption = "Processing a.tif"; },
       [&] { return text("la_fname") == "Processing a.tif"; }},
      {"la_last", [&] { f.la_last.visible = false; }, [&] { return !shown("la_last"); }},
      {"la_time", [&] { f.la_time.caption = "ticks"; }, [&] { return text("la_time") == "ticks"; }},
      {"cr_sclabel", [&] { f.cr_sclabel.caption = "Reading"; }, [&] { return text("cr_sclabel") == "Reading"; }},
      {"gage_progress", [&] { f.gage_progress.position = 45; }, [&] { return text("gage_progress") == "45%"; }},
      {"cr_meter", [&] { f.cr_meter.position = 70; }, [&] { return value("cr_meter") == 70; }},
      {"pa_mas", [&] { f.pa_mas.caption = "12.5"; }, [&] { return text("pa_mas") == "12.5"; }},
      {"pa_isoadj", [&] { f.pa_isoadj.caption = "800"; }, [&] { return text("pa_isoadj") == "800"; }},
      {"bu_expose", [&] { f.bu_expose.enabled = false; }, [&] { return !enabled("bu_expose"); }},
      {"bu_view", [&] { f.bu_view.visible = true; }, [&] { return shown("bu_view"); }},
      {"bu_crlo", [&] { f.bu_crlo.caption = "Low"; }, [&] { return text("bu_crlo") == "Low"; }},
      {"bu_crdone", [&] { f.bu_crdone.enabled = done; }, [&] { return enabled("bu_crdone") == done; }},
      {"cb_ijon", [&] { f.cb_ijon.checked = ijon; },
       [&] { return child<QCheckBox>(view, "cb_ijon")->isChecked() == ijon; }},
      {"gb_adjvolt", [&] { f.gb_adjvolt.caption = "Plate"; },
       [&] { return child<QGroupBox>(view, "gb_adjvolt")->title() == "Plate"; }},
      {"ed_adjvolt", [&] { f.ed_adjvolt.text = "777"; }, [&] { return text("ed_adjvolt") == "777"; }},
      {"sl_adjvolt", [&] { f.sl_adjvolt.set(600); }, [&] { return value("sl_adjvolt") == 600; }},
      {"sp_ma", [&] { f.sp_ma.visible = steps; }, [&] { return shown("sp_ma") == steps; }},
      {"bu_kvp", [&] { f.bu_kvp.set_index(1); }, [&] { return child<QAbstractButton>(view, "bu_kvp_1")->isChecked(); }},
      {"pa_expstatus", [&] { f.pa_expstatus.visible = lamps; }, [&] { return shown("pa_expstatus") == lamps; }},
      {"pa_exp", [&] { f.im_expon.visible = true; }, [&] { return child<ui::Lamp>(view, "pa_exp")->lit(); }},
      {"cb_species", [&] { f.cb_species.items = {"Cat", "Dog"}; },
       [&] { return child<QComboBox>(view, "cb_species")->count() == 2; }},
      {"nb_cr", [&] { f.nb_cr.show_select(2); }, [&] { return child<QTabWidget>(view, "nb_cr")->currentIndex() == 2; }},
      {"nb_mode", [&] { f.nb_mode.pages[0].caption = "Plates"; },
       [&] { return child<QTabWidget>(view, "nb_mode")->tabText(0) == "Plates"; }},
      {"memo_drtech", [&] { f.memo_drtech.add("Panel ready"); },
       [&] { return child<QPlainTextEdit>(view, "memo_drtech")->toPlainText().endsWith("Panel ready"); }},
      {"generator_notice", [&] { f.generator_notice = "Generator set 80 kVp"; },
       [&] { return shown("generator_notice"); }},
      {"im_orvex", [&] { f.im_orvex.width = logo; }, [&] { return child<QWidget>(view, "im_orvex")->width() == logo; }},
      {"window", [&] { f.window.caption = "Station 2"; }, [&] { return view.windowTitle() == "Station 2"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    // If the widget already showed the target state, the last check would pass even for a control
    // that was never bound. ASSERT_ ends the whole test here, not just the row.
    ASSERT_FALSE(c.showing()) << "the case must change what is shown";
    c.change();
    view.refresh();
    EXPECT_TRUE(c.showing());
  }
}

// A refresh writes only what changed: the operator's cursor in the voltage
// edit stays where it is, and the logo is not drawn again.
TEST(MainWindowTest, ARefreshLeavesWhatDidNotChange) {
  Station st;
  st.add_user("alice", {{"cr_present", "YES"}, {"cr_type", "AP"}, {"adjvolt", "YES"}});
  MainWindow view(st.form);
  view.show_form();
  auto* edit = child<QLineEdit>(view, "ed_adjvolt");
  // No editingFinished follows, as when the operator is still typing. The refresh must neither
  // replace this text nor set it again, because setText() moves the cursor to the end.
  edit->setText("420");
  edit->setCursorPosition(1);
  // Copies of a pixmap share its cache key, while a newly drawn one gets another. An equal key
  // after the refresh therefore shows that the logo was not made again.
  const qint64 logo = child<QLabel>(view, "im_orvex")->pixmap().cacheKey();
  view.refresh();
  EXPECT_EQ(edit->text().toStdString(), "420");
  EXPECT_EQ(edit->cursorPosition(), 1);
  EXPECT_EQ(child<QLabel>(view, "im_orvex")->pixmap().cacheKey(), logo);
}

// Follows one size and position all the way: from the window to the models and scaled widgets,
// into lastuser.txt on close, back through read_lastuser(), and finally into a second window
// opened over a copy of the files.
TEST(MainWindowTest, GeometryIsScaledAndWrittenOnClose) {
  Station st;
  st.add_user("alice", {});
  st.add_user("bob", {});
  // Larger than the design size, and on the screen: a restored window is kept there.
  const QSize big(TForm1::kDesignWidth * 5 / 4, TForm1::kDesignHeight * 5 / 4);
  const QRect screen = QGuiApplication::primaryScreen()->availableVirtualGeometry();
  // A precondition of the test machine. On a smaller screen the window would be cut to fit, and
  // the size checks below would fail for a reason that has nothing to do with the code.
  ASSERT_TRUE(screen.contains(QRect(QPoint(30, 40), big))) << "the test screen is too small";
  {
    // The inner block ends the window's life before the state file is read.
    MainWindow view(st.form);
    view.show_form();
    view.show();
    view.findChild<QComboBox*>("cb_user")->setCurrentIndex(1);  // bob
    view.setGeometry(30, 40, big.width(), big.height());
    // Lets the pending resize and layout events run. Without it the widget sizes compared below
    // could still be those from before setGeometry().
    QApplication::processEvents();

    EXPECT_EQ(st.form.window.width, view.width());
    EXPECT_EQ(st.form.window.height, view.height());
    // The scaled widths reach the widgets.
    auto* section = child<QAbstractButton>(view, "bu_density_0");
    EXPECT_GT(st.form.bu_density.widths[0], 34);
    // Ties the real button to the model's scaled width. The line above shows only that the model
    // grew, not that the width reached the widget.
    EXPECT_EQ(section->width(), st.form.bu_density.widths[0]);
    EXPECT_EQ(child<QLabel>(view, "im_orvex")->width(), st.form.im_orvex.width);
    EXPECT_EQ(child<QLabel>(view, "im_orvex")->height(), st.form.im_orvex.height);

    // Never below the design size.
    view.resize(100, 100);
    QApplication::processEvents();
    EXPECT_GE(view.width(), TForm1::kDesignWidth);
    EXPECT_GE(view.height(), TForm1::kDesignHeight);
    // Back to the larger size before closing, because the size at close is what goes into the file
    // and what the checks on the reread state expect.
    view.resize(big);
    QApplication::processEvents();

    // close() returns false when the window refuses to close. The state file is read right after
    // this block, so nothing below would hold in that case.
    ASSERT_TRUE(view.close());
  }
  const std::string written = read_host_file(st.inst() / "lastuser.txt");
  ASSERT_FALSE(written.empty());
  Station again;
  // This station was given no users, so the list is filled by hand before the text is read. Bob is
  // second in it and can't be current merely by being first.
  again.form.cb_user.items = {"alice", "bob"};
  again.form.read_lastuser(written);
  EXPECT_EQ(again.form.cb_user.text(), "bob");
  EXPECT_EQ(again.form.window.width, big.width());
  EXPECT_EQ(again.form.window.height, big.height());
  EXPECT_EQ(again.form.window.left, 30);
  EXPECT_EQ(again.form.window.top, 40);

  // And the next start places the window there.
  Station restart;
  // Carries over the users as well as lastuser.txt, so this is a full start and not only a parse
  // of the text. The recursive option is needed to reach the subfolders.
  fs::copy(st.root / "drive_c", restart.root / "drive_c", fs::copy_options::recursive);
  MainWindow placed(restart.form);
  placed.show_form();
  // show() has not been called on this window, so the size and place must already be set by
  // show_form().
  EXPECT_EQ(placed.size(), big);
  EXPECT_EQ(placed.geometry().topLeft(), QPoint(30, 40));
  EXPECT_EQ(placed.findChild<QComboBox*>("cb_user")->currentText(), "bob");
}

TEST(MainWindowTest, AWindowFromTheStateFileStaysOnTheScreen) {
  Station st;
  st.add_user("bob", {});
  // The values are the limits of a 32-bit int, so a sum such as top + height overflows if it is
  // taken before the values are cut. Binary mode keeps the \r\n as written, and the temporary
  // stream closes at the end of the statement, before the window reads the file.
  std::ofstream(st.inst() / "lastuser.txt", std::ios::binary)
      << "bob\r\n[WIDTH]\r\n2147483647\r\n[HEIGHT]\r\n2147483647\r\n[LEFT]\r\n-2147483648\r\n"
         "[TOP]\r\n2147483647\r\n";
  const QRect screen = QGuiApplication::primaryScreen()->availableVirtualGeometry();
  {
    MainWindow view(st.form);
    view.show_form();
    EXPECT_TRUE(screen.contains(view.geometry())) << view.width() << "x" << view.height();
    ASSERT_TRUE(view.close());
  }
  const std::string written = read_host_file(st.inst() / "lastuser.txt");
  // The width that was cut to the screen is what gets written back, so the huge value does not
  // survive one start and close.
  EXPECT_NE(written.find("[WIDTH]\r\n" + std::to_string(screen.width()) + "\r\n"), std::string::npos) << written;
}

// A burst of panel messages is taken whole by one call on the loop after
// the events: the list then holds the newest thousand in order, and what
// comes next is appended to it.
TEST(MainWindowTest, APanelMessageBurstIsTakenInOneCallAndAppended) {
  Station st;
  st.add_user("bob", {});
  MainWindow w(st.form);
  w.show_form();
  QtEventLoop loop;
  // Declared after the window and the loop it is given, so it is destroyed before both.
  PanelMessages messages(w, loop);
  auto* memo = child<QPlainTextEdit>(w, "memo_drtech");
  ASSERT_NE(memo, nullptr);
  // Even i sends 0xC002 and odd i 0xC001, so neighbouring lines differ and a lost or swapped
  // message shows up in the order check below.
  for (int i = 0; i < 10000; ++i) messages.take(i % 2 ? 0xC001u : 0xC002u);
  EXPECT_EQ(st.form.memo_drtech.added, 0u);  // nothing handled inside the events themselves
  QApplication::processEvents();
  // added counts every line taken, including those no longer kept: 10000 here, while the widget
  // holds 1000 blocks.
  EXPECT_EQ(st.form.memo_drtech.added, 10000u);
  EXPECT_EQ(memo->blockCount(), 1000);
  const QStringList shown = memo->toPlainText().split('\n');
  ASSERT_EQ(shown.size(), 1000);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(shown[i].toStdString(), i % 2 ? "Switch Off" : "Image Captured") << i;
  // What comes after is appended to what is shown.
  messages.take(0xC000u);
  QApplication::processEvents();
  EXPECT_EQ(memo->document()->lastBlock().text().toStdString(), "Switch On");
  // Still at the limit: the new line pushed the oldest one out.
  EXPECT_EQ(memo->blockCount(), 1000);
  const std::string dump = w.view_dump();
  EXPECT_NE(dump.find("memo_drtech Switch On\n"), std::string::npos);
  // The newest line stays in sight, unless the operator has scrolled back.
  QScrollBar* bar = memo->verticalScrollBar();
  // With nothing to scroll, value and maximum would both be 0. The check for the newest line would
  // then pass for no reason, and setting 0 would not count as scrolling back.
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  bar->setValue(0);
  messages.take(0xC001u);
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), 0);
}

// Neither a user nor show_form() is involved, so captions, the view button and the title must be
// in place once the window is constructed.
TEST(MainWindowTest, EditionsShowTheirPages) {
  struct Case {
    Edition edition;
    bool view_button;
  };
  for (const Case& c : {Case{Edition::station, false}, Case{Edition::earlier, true}, Case{Edition::records, true}}) {
    SCOPED_TRACE(edition_name(c.edition));
    Station st(c.edition);
    MainWindow view(st.form);
    auto* nb_mode = child<QTabWidget>(view, "nb_mode");
    ASSERT_EQ(nb_mode->count(), static_cast<int>(st.form.nb_mode.pages.size()));
    for (int i = 0; i < nb_mode->count(); ++i) EXPECT_EQ(nb_mode->tabText(i).toStdString(), st.form.nb_mode.pages[i].caption);
    EXPECT_EQ(!child<QWidget>(view, "bu_view")->isHidden(), c.view_button);
    EXPECT_EQ(view.windowTitle().toStdString(), texts::kAppTitle);
  }
}

}  // namespace
}  // namespace orvexa::testing

namespace orvexa::testing {
namespace {

// The tables are written before the window opens. Choosing the species then has to fill the grid
// and pick a default, and a click on another row has to reach both the form and the labels.
TEST(MainWindowTest, TheTechniqueGridFollowsTheCascadeAndPicksOnClick) {
  Station st;
  st.add_user("bob", {{"dr_present", "YES"}, {"unit_name", "PORT"}});
  const fs::path bob = st.inst() / "bob";
  add_row(bob, "SPECIES", {{"SPECIES", "Dog"}, {"SP_ORDER", "01"}});
  add_row(bob, "REGIONS", {{"SPECIES", "Dog"}, {"REGION", "Chest"}, {"RE_ORDER", "01"}});
  // These rows say DOG and CHEST where the other two tables say Dog and Chest, so the grid fills
  // only if the keys match without regard to case. The star in *14 marks the default size, which
  // is why row 1 is picked and 70 kVp is shown.
  for (auto [size, kvp, order] : {std::tuple{"10", "60", "01"}, std::tuple{"*14", "70", "02"}, std::tuple{"18", "80", "03"}})
    add_row(bob, "TECH", {{"SPECIES", "DOG"}, {"REGION", "CHEST"}, {"SIZE", size}, {"KVP", kvp}, {"TE_ORDER", order}});
  MainWindow view(st.form);
  view.show_form();
  auto* species = child<QComboBox>(view, "cb_species");
  auto* grid = child<QTableWidget>(view, "gr_tech");
  ASSERT_EQ(species->count(), 1);
  emit species->activated(0);  // as the operator's choice
  // No region is chosen by hand: the species alone must lead through its region to the three
  // sizes. The count also guards the item() calls below, which return null for a missing cell.
  ASSERT_EQ(grid->rowCount(), 3);
  EXPECT_EQ(grid->horizontalHeaderItem(0)->text().toStdString(), "CM");
  EXPECT_EQ(grid->item(1, 0)->text().toStdString(), "*14");
  EXPECT_EQ(grid->currentRow(), 1);  // the default size is picked
  EXPECT_EQ(child<QLabel>(view, "pa_kv")->text().toStdString(), "70");  // the chart's own kVp: no adjustment yet

  // Emitting the signal does not move the grid's current row as a real click would, so row 2 can
  // become current only through the window's own handling.
  emit grid->cellClicked(2, 0);
  EXPECT_EQ(st.form.tech_size(), "18");
  EXPECT_EQ(grid->currentRow(), 2);
  EXPECT_EQ(child<QLabel>(view, "pa_kvpadj")->text().toStdString(), "80");

  // A technique the generator did not take is on the status line until the next pick.
  auto* notice = child<QLabel>(view, "generator_notice");
  EXPECT_TRUE(notice->isHidden());
  st.form.generator_notice = "Generator set 80 kVp (chart: 88 kVp)";
  view.refresh();
  EXPECT_FALSE(notice->isHidden());
  EXPECT_EQ(notice->text().toStdString(), st.form.generator_notice);
  // Row 2 is current, so this is a real change of size. The pick must empty the notice and so hide
  // the label.
  emit grid->cellClicked(1, 0);
  view.refresh();
  EXPECT_TRUE(notice->isHidden());
}

}  // namespace
}  // namespace orvexa::testing

namespace orvexa::testing {
namespace {

// A size no operator chose (none stored, or the station edition's old
// default) opens at the design size in the font's units, with four sizes of
// the technique grid in sight; a stored size stays, cut to the screen.
TEST(MainWindowTest, OpensAtTheScaledDesignSizeUnlessTheOperatorSizedIt) {
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  // Fits on the screen with room to spare, so this size has to come back exactly, neither scaled
  // nor cut.
  const QSize chosen = screen - QSize(20, 20);
  // What decides the size: the design size in font units, the stored size as it is, or the screen
  // where the stored size is larger.
  enum class Opens { scaled_design, as_stored, screen_size };
  struct Case {
    const char* name;
    Edition edition;
    // With no value, no lastuser.txt is written for that row.
    std::optional<QSize> stored;
    Opens opens;
  };
  const Case cases[] = {
      {"station, nothing stored", Edition::station, std::nullopt, Opens::scaled_design},
      {"station, the old default stored", Edition::station, QSize(537, 411), Opens::scaled_design},
      {"earlier build, nothing stored", Edition::earlier, std::nullopt, Opens::scaled_design},
      {"station, the operator's size", Edition::station, chosen, Opens::as_stored},
      {"station, larger than the screen", Edition::station, QSize(5000, 4000), Opens::screen_size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Station st(c.edition);
    st.add_user("alice", {{"cr_present", "YES"}, {"cr_type", "K"}});
    const fs::path alice = st.inst() / "alice";
    add_row(alice, "SPECIES", {{"SPECIES", "Dog"}, {"SP_ORDER", "01"}});
    add_row(alice, "REGIONS", {{"SPECIES", "Dog"}, {"REGION", "Chest"}, {"RE_ORDER", "01"}});
    // Five sizes, so the fourth is not the last row and the grid has more to show than the four
    // that must be in sight.
    for (auto [size, order] : {std::pair{"10", "01"}, std::pair{"14", "02"}, std::pair{"18", "03"}, std::pair{"22", "04"},
                               std::pair{"26", "05"}})
      add_row(alice, "TECH", {{"SPECIES", "DOG"}, {"REGION", "CHEST"}, {"SIZE", size}, {"KVP", "70"}, {"TE_ORDER", order}});
    if (c.stored)
      std::ofstream(st.inst() / "lastuser.txt", std::ios::binary)
          << "alice\r\n[WIDTH]\r\n" << c.stored->width() << "\r\n[HEIGHT]\r\n" << c.stored->height()
          << "\r\n[LEFT]\r\n0\r\n[TOP]\r\n0\r\n";
    MainWindow view(st.form);
    view.show_form();
    // Fills the grid before the window is shown, so the layout that is measured already contains
    // the five rows.
    emit child<QComboBox>(view, "cb_species")->activated(0);
    view.show();
    QApplication::processEvents();

    if (c.opens == Opens::scaled_design) {
      // As wide as designed in the font's units; as high, or a little more
      // where the pages settle after the first measure.
      const QSize design = ui::opening_size(&view, {TForm1::kDesignWidth, TForm1::kDesignHeight});
      // The larger of the two, because a window can't be narrower than its contents allow: with a
      // design width of 700 and a minimum of 720, 720 is expected.
      EXPECT_EQ(view.width(), std::max(design.width(), view.minimumSizeHint().width()));
      EXPECT_GE(view.height(), std::max(design.height(), view.minimumSizeHint().height()));
    } else {
      // stored is read only for as_stored rows. The 5000 x 4000 row must give the available screen
      // size in both directions.
      EXPECT_EQ(view.size(), c.opens == Opens::as_stored ? *c.stored : screen);
    }
    // The models must hold the size really in use, whichever rule set it.
    EXPECT_EQ(st.form.window.width, view.width());
    EXPECT_EQ(st.form.window.height, view.height());

    auto* grid = child<QTableWidget>(view, "gr_tech");
    // Without a fourth row the position below would be -1 and its height 0, and the check would
    // pass without saying anything.
    ASSERT_EQ(grid->rowCount(), 5);
    // Rows count from 0, so this is the lower edge of the fourth row inside the visible area. With
    // rows 24 high and no scrolling it is 72 + 24 = 96, which must not exceed the viewport's
    // height.
    EXPECT_LE(grid->rowViewportPosition(3) + grid->rowHeight(3), grid->viewport()->height())
        << "the fourth size is out of sight";
  }
}

}  // namespace
}  // namespace orvexa::testing
