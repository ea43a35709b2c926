#pragma once
// Other programs' top-level windows: found by title, brought to the front,
// typed into and closed. The X11 backend comes with the devices that need it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  // Types keys into the window in front (key-sequence syntax of the original sender).
  virtual void send_keys(const std::string& keys) = 0;
  // Asks the window to close; with `wait`, returns once it has handled the request.
  virtual void close_window(WindowId w, bool wait) = 0;
};

// No display: no window can be seen, so nothing is ever found or closed and
// whether a window exists is unknown.
class NoDesktop : public Desktop {
 public:
  bool sees_windows() const override { return false; }
  std::optional<WindowId> find_exact(const std::string&) override { return std::nullopt; }
  std::optional<WindowId> find_prefix(const std::string&) override { return std::nullopt; }
  bool activate(WindowId) override { return false; }
  void send_keys(const std::string&) override {}
  void close_window(WindowId, bool) override {}
};

}  // namespace orvexa
