/*
 * Keeps one list of theme names, built on first use, which RecordingThemes hands out as a copy.
 */
#include "platform/themes.h"

namespace orvexa {

const std::vector<std::string>& theme_names() {
  static const std::vector<std::string> names = {"Nautilus", "Daylight", "Graphite", "Classic"};
  return names;
}

std::vector<std::string> RecordingThemes::names() const { return theme_names(); }

}  // namespace orvexa
