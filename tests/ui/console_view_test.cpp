// The exposure console's view: step buttons that step and repeat when held,
// the Expose button, the status lamps, and the generator control dialog,
// which runs modally while the station keeps handling the generator's reports.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "devices/gxr/protocol.h"
#include "station_fixture.h"
#include "ui/gxr_dialog.h"
#include "ui/main_window.h"
#include "ui/widgets.h"

namespace orvexa::testing {
namespace {

std::vector<std::uint8_t> status(int value) {
  const auto d = devices::gxr::status_report(value);
  return {d.begin(), d.end()};
}

TEST(ConsoleView, StepButtonsStepAndRepeatWhileHeld) {
  Station st;
  st.add_user("alice", {{"gxr", "YES"}, {"unit_name", "GXR"}});
  MainWindow view(st.form);
  view.show_form();
  view.activate_form();
  view.show();
  st.form.gxr_updcons(70, 10, 20);
  view.refresh();
  auto* kv = child<QLabel>(view, "pa_kv");
  EXPECT_EQ(kv->text(), "70");
  EXPECT_FALSE(child<QWidget>(view, "sp_mas")->isVisible());

  child<QToolButton>(view, "sp_kV_up")->click();
  EXPECT_EQ(st.form.pa_kv.tag, 71);
  EXPECT_EQ(kv->text(), "71");
  child<QToolButton>(view, "sp_ma_down")->click();
  EXPECT_EQ(child<QLabel>(view, "pa_ma")->text(), "80");

  // Held down, the button goes on stepping until it is let go.
  auto* up = child<QToolButton>(view, "sp_time_up");
  QTest::mousePress(up, Qt::LeftButton);
  QTest::qWait(1500);
  QTest::mouseRelease(up, Qt::LeftButton);
  EXPECT_GE(st.form.pa_time.tag, 22);
  const int held = st.form.pa_time.tag;
  QTest::qWait(700);
  EXPECT_EQ(st.form.pa_time.tag, held);
}

TEST(ConsoleView, TheDialogRunsWhileReportsComeIn) {
  Station st;
  st.add_user("alice",
              {{"gxr", "YES"}, {"unit_name", "GXR"}, {"dr_present", "YES"}, {"gxr_expbutton", "YES"}});
  MainWindow view(st.form);
  view.show_form();
  view.activate_form();
  view.show();
  auto* prep = child<ui::Lamp>(view, "pa_prep");
  ASSERT_TRUE(child<QWidget>(view, "pa_expstatus")->isVisible());
  EXPECT_FALSE(prep->lit());

  GxrDialog* dialog = view.gxr_dialog();
  ASSERT_NE(dialog, nullptr);
  bool seen_waiting = false, seen_prepped = false;
  // Runs inside the dialog's modal loop: a report arrives (as the socket's
  // listener hands it to the loop), then the operator cancels.
  QTimer::singleShot(0, &view, [&] {
    seen_waiting = dialog->isVisible() && !child<QPushButton>(*dialog, "bu_expose")->isEnabled() &&
                   child<QLabel>(*dialog, "pa_message")->text() == Tgxrcontrol::kPrepping;
    st.form.gxr_serverUDPRead(status(3));
    view.refresh();
    seen_prepped = child<QPushButton>(*dialog, "bu_expose")->isEnabled() &&
                   child<QLabel>(*dialog, "pa_message")->text() == Tgxrcontrol::kPrepped &&
                   child<QWidget>(*dialog, "pa_expclock")->isVisible() && prep->lit();
    child<QPushButton>(*dialog, "bu_cancel")->click();
  });
  child<QPushButton>(view, "bu_expose")->click();
  EXPECT_TRUE(seen_waiting);
  EXPECT_TRUE(seen_prepped);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(st.form.gxrcontrol.state(), GxrState::off);

  // Closing the window is a Cancel too.
  QTimer::singleShot(0, &view, [&] { dialog->close(); });
  child<QPushButton>(view, "bu_expose")->click();
  EXPECT_FALSE(st.form.gxrcontrol.visible);
  EXPECT_EQ(st.form.gxrcontrol.state(), GxrState::off);

  // The generator going idle closes it by itself.
  QTimer::singleShot(0, &view, [&] { st.form.gxr_serverUDPRead(status(0)); });
  child<QPushButton>(view, "bu_expose")->click();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(st.form.gxrcontrol.state(), GxrState::pstart);
}

}  // namespace
}  // namespace orvexa::testing
