#pragma once
// The four visual themes painted with Qt styles and palettes.

#include <string>
#include <vector>

#include "platform/themes.h"

namespace orvexa {

class QtThemes : public Themes {
 public:
  std::vector<std::string> names() const override { return theme_names(); }
  // Unknown names paint the default theme.
  void apply(const std::string& name) override;
  void repaint() override;
  const std::string& current() const { return current_; }

 private:
  std::string current_;
};

}  // namespace orvexa
