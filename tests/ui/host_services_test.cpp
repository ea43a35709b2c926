// The Qt-backed host services: the event loop's thread and ordering rules,
// the dialogs' answers when the operator declines, and the theme names.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QInputDialog>
#include <QLineEdit>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPalette>
#include <QStyle>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <thread>

#include "ui/qt_dialogs.h"
#include "ui/qt_event_loop.h"
#include "ui/qt_themes.h"

namespace orvexa {
namespace {

TEST(QtEventLoopTest, PostedCallsRunOnTheLoopThreadThenTheHook) {
  QtEventLoop loop;
  std::vector<std::string> order;
  std::thread::id ran_on;
  QEventLoop wait;
  loop.set_after_dispatch([&] {
    order.push_back("hook");
    wait.quit();
  });
  std::thread worker([&] {
    loop.post([&] {
      ran_on = std::this_thread::get_id();
      order.push_back("call");
    });
  });
  worker.join();
  wait.exec();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(order, (std::vector<std::string>{"call", "hook"}));
}

TEST(QtEventLoopTest, TimersFireOnlyFromTheLoopAndNeverInASleep) {
  QtEventLoop loop;
  int fired = 0, hooked = 0;
  loop.set_after_dispatch([&] { hooked = fired; });
  auto timer = loop.create_timer([&] { ++fired; });
  EXPECT_FALSE(timer->enabled());
  timer->set_interval(0);
  EXPECT_EQ(timer->interval(), 0);
  timer->set_enabled(true);
  const auto before = loop.now_ms();
  loop.sleep(20);
  EXPECT_GE(loop.now_ms() - before, 20);
  EXPECT_EQ(fired, 0);  // a pause of the thread, not a message loop
  QCoreApplication::processEvents();
  EXPECT_GE(fired, 1);
  EXPECT_EQ(hooked, fired);  // the views refresh after each timer event

  timer->set_enabled(false);
  const int count = fired;
  QCoreApplication::processEvents();
  EXPECT_EQ(fired, count);
  EXPECT_FALSE(timer->enabled());
}

TEST(QtEventLoopTest, ATimerMayEndItselfInItsOwnEvent) {
  QtEventLoop loop;
  std::unique_ptr<Timer> timer;
  int fired = 0;
  timer = loop.create_timer([&] {
    ++fired;
    timer.reset();
  });
  timer->set_interval(0);
  timer->set_enabled(true);
  QCoreApplication::processEvents();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(timer, nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(fired, 1);
}

// Presses a key in whatever modal window opens next.
void press_in_next_modal(Qt::Key key, QString typed = {}) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, key, typed] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return;
    poll->stop();
    poll->deleteLater();
    if (!typed.isEmpty()) {
      if (auto* edit = w->findChild<QLineEdit*>()) {
        edit->clear();
        QTest::keyClicks(edit, typed);
      }
    }
    QTest::keyClick(w, key);
  });
  poll->start(0);
}

TEST(QtDialogsTest, EscapeGivesTheDecliningAnswer) {
  QtDialogs dialogs("Orvexa Image Processing");
  for (MsgButtons b : {MsgButtons::ok, MsgButtons::ok_cancel, MsgButtons::yes_no, MsgButtons::yes_no_cancel}) {
    SCOPED_TRACE(static_cast<int>(b));
    press_in_next_modal(Qt::Key_Escape);
    EXPECT_EQ(dialogs.message_box("Question", "Go on?", MsgKind::confirmation, b), declining_answer(b));
  }
}

TEST(QtDialogsTest, InputBoxGivesTheTextOrNothingWhenCancelled) {
  QtDialogs dialogs("Orvexa Image Processing");
  press_in_next_modal(Qt::Key_Return, "bob");
  EXPECT_EQ(dialogs.input_box("New User", "Name:", "x"), std::optional<std::string>("bob"));
  press_in_next_modal(Qt::Key_Escape, "carol");
  EXPECT_EQ(dialogs.input_box("New User", "Name:", "x"), std::nullopt);
}

// The records edition's panel boxes: a notice returns at once (no loop of
// its own runs), is not modal, takes a burst of text changes as one, and
// closes with its handle.
TEST(QtDialogsTest, NoticesRunNoLoopAndCloseWithTheirHandle) {
  QtDialogs dialogs("Orvexa Image Processing");
  const auto boxes = [] {
    std::vector<QMessageBox*> v;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) v.push_back(b);
    return v;
  };
  auto on = dialogs.open_notice("Switch On");
  auto off = dialogs.open_notice("Switch Off");
  ASSERT_EQ(boxes().size(), 2u);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(on->is_open());
  for (int i = 2; i <= 5000; ++i) on->set_text("Switch On (received " + std::to_string(i) + " times)");
  QApplication::processEvents();
  std::vector<std::string> texts;
  for (QMessageBox* b : boxes()) texts.push_back(b->text().toStdString());
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"Switch Off", "Switch On (received 5000 times)"}));

  // The operator's OK closes the box; its handle then says so.
  for (QMessageBox* b : boxes())
    if (b->text() == "Switch Off") b->button(QMessageBox::Ok)->click();
  EXPECT_FALSE(off->is_open());
  off->set_text("late");  // nothing to change any more
  on.reset();
  QApplication::processEvents();
  EXPECT_TRUE(boxes().empty());
}

TEST(QtThemesTest, EveryNamePaintsAndUnknownNamesFallBack) {
  QtThemes themes;
  EXPECT_EQ(themes.names(), theme_names());
  QColor seen_window[4];
  for (size_t i = 0; i < themes.names().size() && i < 4; ++i) {
    themes.apply(themes.names()[i]);
    EXPECT_EQ(themes.current(), themes.names()[i]);
    seen_window[i] = QApplication::palette().color(QPalette::Window);
  }
  // Graphite is the dark one; the others are light.
  const auto dark = [](QColor c) { return c.lightness() < 128; };
  for (size_t i = 0; i < themes.names().size() && i < 4; ++i)
    EXPECT_EQ(dark(seen_window[i]), themes.names()[i] == "Graphite") << themes.names()[i];

  themes.apply("no such theme");
  EXPECT_EQ(themes.current(), kDefaultTheme);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), seen_window[0]);
  EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
}

}  // namespace
}  // namespace orvexa
