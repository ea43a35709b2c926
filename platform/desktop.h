#pragma once
// Other programs' top-level windows: found by title, brought to the front,
// minimised, typed into, asked to close or destroyed. The X11 backend
// (platform/x11) drives a real display; NoDesktop stands in without one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/processes.h"

namespace orvexa {

using WindowId = std::uint64_t;

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Whether the searches below can see other programs' windows at all. When
  // they cannot, "not found" means "unknown", and a caller that would start
  // a program because its window is missing must not do so again and again.
  virtual bool sees_windows() const { return true; }
  virtual std::optional<WindowId> find_exact(const std::string& title) = 0;
  // First window whose title begins with `prefix`, case ignored.
  virtual std::optional<WindowId> find_prefix(const std::string& prefix) = 0;
  virtual bool activate(WindowId w) = 0;
  // Types keys into the window in front (the keystroke sender's notation,
  // platform/key_notation.h) and returns once the display has taken them.
  // False when nothing was typed; `error` then says why when the sequence
  // itself is at fault (it is refused whole, never typed in part).
  virtual bool send_keys(const std::string& keys, std::string* error = nullptr) = 0;
  // Asks the window to close; with `wait`, returns once it has handled the
  // request (or a few seconds have passed).
  virtual void close_window(WindowId w, bool wait) = 0;
  // Minimises (iconifies) the window; without a window manager it is
  // unmapped, and `activate` maps it again.
  virtual void minimize(WindowId) {}
  // Destroys the window outright, whatever its program thinks of it.
  virtual void destroy_window(WindowId) {}
  // The show state a program was started with, applied to its window
  // (exact title) once that appears, for a few seconds after the start.
  virtual void show_when_found(const std::string& /*title*/, ShowState /*state*/) {}
};

// No display: no window can be seen, so nothing is ever found or closed and
// whether a window exists is unknown.
class NoDesktop : public Desktop {
 public:
  bool sees_windows() const override { return false; }
  std::optional<WindowId> find_exact(const std::string&) override { return std::nullopt; }
  std::optional<WindowId> find_prefix(const std::string&) override { return std::nullopt; }
  bool activate(WindowId) override { return false; }
  bool send_keys(const std::string&, std::string* error = nullptr) override {
    if (error) error->clear();
    return false;
  }
  void close_window(WindowId, bool) override {}
};

}  // namespace orvexa
