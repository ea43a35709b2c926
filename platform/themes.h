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
  virtual void apply(const std::string& name) = 0;  // unknown names fall back to the default
  virtual void repaint() {}
};

// Headless stations and tests: the same names, nothing to paint; the last
// applied name is kept so tests can see what the logic asked for.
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
