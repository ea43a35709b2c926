#pragma once
// The visual themes the operator can choose. The logic names a theme; the
// view layer knows how to paint it.

#include <string>
#include <vector>

namespace orvexa {

class Themes {
 public:
  virtual ~Themes() = default;
  virtual std::vector<std::string> names() const = 0;
  // A painting implementation shows the default theme for an unknown name.
  virtual void apply(const std::string& name) = 0;
  virtual void repaint() {}
};

// For tests and benchmarks (the station programs use the Qt themes): the same
// names, nothing to paint; every applied name is kept, in order, so tests can
// see what the logic asked for.
class RecordingThemes : public Themes {
 public:
  std::vector<std::string> names() const override;
  void apply(const std::string& name) override { applied.push_back(name); }
  std::vector<std::string> applied;
};

// Theme names offered by every front end, the default first.
const std::vector<std::string>& theme_names();
inline constexpr const char* kDefaultTheme = "Nautilus";

}  // namespace orvexa
