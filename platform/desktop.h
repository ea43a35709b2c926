#pragma once
// Other programs' top-level windows: found by title, brought to the front,
// typed into and closed. The X11 backend comes with the devices that need it;
// without a display no window exists.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvexa {

using WindowId = std::uint64_t;

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual std::optional<WindowId> find_exact(const std::string& title) = 0;
  // First window whose title begins with `prefix`, case ignored.
  virtual std::optional<WindowId> find_prefix(const std::string& prefix) = 0;
  virtual bool activate(WindowId w) = 0;
  // Types keys into the window in front (key-sequence syntax of the original sender).
  virtual void send_keys(const std::string& keys) = 0;
  // Asks the window to close; with `wait`, returns once it has handled the request.
  virtual void close_window(WindowId w, bool wait) = 0;
};

// No display: no window exists, so nothing is ever found or closed.
class NoDesktop : public Desktop {
 public:
  std::optional<WindowId> find_exact(const std::string&) override { return std::nullopt; }
  std::optional<WindowId> find_prefix(const std::string&) override { return std::nullopt; }
  bool activate(WindowId) override { return false; }
  void send_keys(const std::string&) override {}
  void close_window(WindowId, bool) override {}
};

}  // namespace orvexa
