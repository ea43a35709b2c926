// The X11 desktop against a display of its own (Xvfb started by the test, no
// window manager): windows other clients own, found by title, brought to
// the front, typed into with XTEST, minimised, asked to close, destroyed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11/x11_desktop.h"

namespace orvexa {
namespace {

// Xvfb on a free display number, which it reports through -displayfd; kept
// up between the tests (no reset when the last client leaves).
class OwnDisplay {
 public:
  // Forks the server and waits for the display number it writes to the pipe. If the pipe, the fork
  // or the start of Xvfb fails, name_ stays empty, and the fixture skips its tests on that.
  OwnDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      // The write end stays open across exec under the same number, so the server can be given it
      // as text.
      const std::string fd = std::to_string(fds[1]);
      const int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      // Reached only when exec fails. _exit leaves without running the test program's exit
      // handlers or flushing its copied output buffers a second time.
      _exit(127);
    }
    // The parent must give up its write end; otherwise the read below would never see end of file
    // when the child dies without writing a number.
    close(fds[1]);
    std::string number;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    // A reply of "7" and a newline becomes ":7".
    if (!number.empty()) name_ = ":" + number;
  }
  ~OwnDisplay() {
    // pid_ is still -1 when the pipe or the fork failed, and kill(-1) would signal every process
    // the user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// A top-level window of another client, recording what reaches it.
class OtherWindow {
 public:
  // Opens its own connection, so to the desktop under test this is another client's window. With
  // mapped false the window exists but is never put on screen.
  OtherWindow(const std::string& display, const std::string& title, bool mapped = true) {
    c_ = xcb_connect(display.c_str(), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    w_ = xcb_generate_id(c_);
    // Without the key press bit the server would not report typed keys to this client.
    const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w_, screen->root, 10, 10, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    protocols_ = atom("WM_PROTOCOLS");
    delete_ = atom("WM_DELETE_WINDOW");
    // Announces that the window takes close requests as messages, which received() then
    // recognises.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w_, protocols_, XCB_ATOM_ATOM, 32, 1, &delete_);
    if (mapped) xcb_map_window(c_, w_);
    // Requests are buffered in the connection; the round trip makes sure the window and its title
    // exist before the desktop looks through its own connection.
    sync();
    syms_ = xcb_key_symbols_alloc(c_);
  }
  ~OtherWindow() {
    xcb_key_symbols_free(syms_);
    xcb_disconnect(c_);
  }
  WindowId id() const { return w_; }
  // Any request with a reply would do: the server answers in order, so once the reply is here,
  // everything sent earlier has been handled. The reply itself is only freed.
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  bool mapped() {
    auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w_), nullptr);
    const bool m = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return m;
  }
  // What arrived since the last call: typed keys as characters or names,
  // close requests as "close".
  std::string received() {
    // Brings in the events the server sent before its reply, so the polling loop below does not
    // stop too early.
    sync();
    std::string out;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      // The top bit marks events sent by another client rather than made by the server: 0xa1
      // becomes 33, a client message.
      const int type = e->response_type & 0x7f;
      if (type == XCB_KEY_PRESS) {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        // Column 1 of the keyboard map holds the shifted symbol, so a key typed with Shift reads
        // as "S" and not "s".
        const xcb_keysym_t s = xcb_key_symbols_get_keysym(syms_, k->detail, (k->state & XCB_MOD_MASK_SHIFT) ? 1 : 0);
        // Keysyms in this range equal their ASCII codes. Presses of Shift or Control themselves
        // fall outside it and add nothing.
        if (s >= 0x20 && s <= 0x7e) out += static_cast<char>(s);
        else if (s == 0xff0d) out += "<Enter>";
        else if (s == 0xff1b) out += "<Esc>";
        // The state is the one just before the event, so the press of Control itself is not
        // marked, only the key typed while it is held: "^c" reads as "c<Ctrl>".
        if (k->state & XCB_MOD_MASK_CONTROL) out += "<Ctrl>";
      } else if (type == XCB_CLIENT_MESSAGE) {
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (m->type == protocols_ && m->data.data32[0] == delete_) out += "close";
      }
      std::free(e);
    }
    return out;
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                    nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  }
  xcb_connection_t* c_;
  xcb_window_t w_;
  xcb_atom_t protocols_, delete_;
  xcb_key_symbols_t* syms_ = nullptr;
};

// The tests share one server, while each gets its own desktop connection and clock. Windows go
// when their OtherWindow disconnects, so titles do not carry over between tests.
class X11DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new OwnDisplay; }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }
  void SetUp() override {
    if (display_->name().empty()) GTEST_SKIP() << "Xvfb could not be started";
    desktop_ = X11Desktop::open(clock_, display_->name().c_str());
    ASSERT_TRUE(desktop_);
  }
  const std::string& display() const { return display_->name(); }
  static OwnDisplay* display_;
  // Declared before desktop_, which is opened with it, so that the clock is destroyed last.
  VirtualClock clock_;
  std::unique_ptr<X11Desktop> desktop_;
};
OwnDisplay* X11DesktopTest::display_ = nullptr;

TEST_F(X11DesktopTest, WindowsFoundByExactTitleOrPrefixCaseIgnored) {
  OtherWindow scanner(display(), "C:\\Program Files\\ScanX Utilities\\miniscan.exe");
  OtherWindow hidden(display(), "Orvexa Setup", false);
  OtherWindow station(display(), "Orvexa Image Processing");
  EXPECT_FALSE(desktop_->has_window_manager());
  EXPECT_EQ(desktop_->find_exact("C:\\Program Files\\ScanX Utilities\\miniscan.exe"), scanner.id());
  // Differs from the real title only in letter case: the exact search minds case, the prefix
  // search below does not.
  EXPECT_FALSE(desktop_->find_exact("C:\\Program Files\\ScanX Utilities\\MiniScan.exe"));
  EXPECT_FALSE(desktop_->find_exact("C:\\Program Files\\ScanX"));
  EXPECT_EQ(desktop_->find_prefix("c:\\program files\\scan"), scanner.id());
  // A window on screen is preferred to one that is not; both can be found.
  EXPECT_EQ(desktop_->find_prefix("orvexa"), station.id());
  EXPECT_EQ(desktop_->find_exact("Orvexa Setup"), hidden.id());
  EXPECT_FALSE(desktop_->find_prefix("Notepad"));
  EXPECT_FALSE(X11Desktop::open(clock_, ":4711"));  // no such display
}

TEST_F(X11DesktopTest, KeysGoToTheWindowBroughtToTheFront) {
  OtherWindow scanner(display(), "scanner");
  OtherWindow panel(display(), "panel");
  ASSERT_TRUE(desktop_->activate(scanner.id()));
  EXPECT_TRUE(desktop_->send_keys("1{ENTER}"));
  ASSERT_TRUE(desktop_->activate(panel.id()));
  EXPECT_TRUE(desktop_->send_keys("S"));
  EXPECT_TRUE(desktop_->send_keys("F{ESC}^c"));
  std::string error;
  EXPECT_FALSE(desktop_->send_keys("F{ENTE", &error));  // refused whole: not even the "F"
  EXPECT_NE(error.find("not closed"), std::string::npos) << error;
  // Each window holds only what was typed while it was in front; the two sends to the panel add up
  // to one string.
  EXPECT_EQ(scanner.received(), "1<Enter>");
  EXPECT_EQ(panel.received(), "SF<Esc>c<Ctrl>");
  EXPECT_FALSE(desktop_->activate(0x7fffff));  // no such window
}

TEST_F(X11DesktopTest, MinimiseCloseAndDestroyWithoutAWindowManager) {
  OtherWindow w(display(), "FileServer");
  desktop_->minimize(w.id());
  // With no window manager to turn it into an icon, a minimised window is simply unmapped, and
  // activate maps it again.
  EXPECT_FALSE(w.mapped());
  EXPECT_EQ(desktop_->find_exact("FileServer"), w.id());  // still there
  desktop_->activate(w.id());
  EXPECT_TRUE(w.mapped());

  desktop_->close_window(w.id(), false);
  EXPECT_EQ(w.received(), "close");
  desktop_->close_wait_ms = 200;
  const auto before = clock_.now_ms();
  desktop_->close_window(w.id(), true);  // the window stays: the wait ends
  // OtherWindow records the request but never closes itself, so the wait runs its full 200 ms,
  // measured on the test's clock.
  EXPECT_GE(clock_.now_ms() - before, 200);

  desktop_->destroy_window(w.id());
  EXPECT_FALSE(desktop_->exists(w.id()));
  EXPECT_FALSE(desktop_->find_exact("FileServer"));
  desktop_->close_window(w.id(), true);  // a window that is gone: nothing, at once
  desktop_->minimize(w.id());
}

TEST_F(X11DesktopTest, ShowStateAppliedOnceTheStartedProgramsWindowAppears) {
  desktop_->show_when_found("DRTech Interface", ShowState::minimized);
  clock_.advance(300);  // not there yet
  OtherWindow w(display(), "DRTech Interface");
  // Still mapped, because the clock has not moved since the window appeared; the next advance lets
  // the pending check find and minimise it.
  EXPECT_TRUE(w.mapped());
  clock_.advance(100);
  EXPECT_FALSE(w.mapped());
  EXPECT_EQ(clock_.active_timers(), 0);  // done with it
}

}  // namespace
}  // namespace orvexa
