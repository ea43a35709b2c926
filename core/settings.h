#pragma once
// The per-user settings file "orvex.ini": reading it into the station state
// and writing it back, key by key, in each edition's order.

#include <string>
#include <string_view>
#include <vector>

#include "platform/edition.h"
#include "core/state.h"

namespace orvexa {

struct SettingsRead {
  bool show_expose = false;  // a key asked for the expose button
};

// Applies the file's contents to `s` by the key-value syntax: keys in any
// case and order, the later of two equal keys wins, unknown keys are skipped
// with their value line, a key on the last line gets an empty value.
SettingsRead read_settings(std::string_view content, Edition e, StationState& s);

// The file as the setup window writes it: pairs of lines, keys in lower case.
std::vector<std::string> settings_lines(const StationState& s, Edition e);

}  // namespace orvexa
