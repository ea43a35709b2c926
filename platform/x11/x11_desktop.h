#pragma once
// The desktop on an X display, through XCB: windows found by their titles
// (EWMH's client list when a window manager keeps one, else the root
// window's children), brought to the front, minimised and closed with the
// window manager's requests or, without one, directly; keys typed with the
// XTEST extension into whichever window has the keyboard focus.

#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/event_loop.h"

namespace orvexa {

class X11Desktop : public Desktop {
 public:
  // Connects to `display` (nullptr: $DISPLAY); nullptr when there is none.
  static std::unique_ptr<X11Desktop> open(EventLoop& loop, const char* display = nullptr);
  ~X11Desktop() override;
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  std::optional<WindowId> find_exact(const std::string& title) override;
  std::optional<WindowId> find_prefix(const std::string& prefix) override;
  bool activate(WindowId w) override;
  bool send_keys(const std::string& keys, std::string* error = nullptr) override;
  void close_window(WindowId w, bool wait) override;
  void minimize(WindowId w) override;
  void destroy_window(WindowId w) override;
  void show_when_found(const std::string& title, ShowState state) override;

  // Whether a window manager runs (EWMH's supporting-WM check).
  bool has_window_manager();
  // Whether the window still exists.
  bool exists(WindowId w);
  // The title of a window (EWMH's UTF-8 name, else the ICCCM name).
  std::string title_of(WindowId w);
  // Top-level windows with a title: those on screen first, front to back,
  // then the others (minimised or withdrawn).
  std::vector<WindowId> top_levels();
  // How long a close with `wait` waits for the window to go.
  int close_wait_ms = 5000;

  struct Impl;

 private:
  X11Desktop(EventLoop& loop, std::unique_ptr<Impl> impl);
  void apply(WindowId w, ShowState state);
  void poll_pending();

  EventLoop& loop_;
  std::unique_ptr<Impl> impl_;
  struct Pending {
    std::string title;
    ShowState state;
    std::int64_t until_ms;
  };
  std::vector<Pending> pending_;
  std::unique_ptr<Timer> pending_timer_;
};

}  // namespace orvexa
