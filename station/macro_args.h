#pragma once
// The processing parameter string handed to the processing scripts: the
// current technique's recipe and the user's orientation and histogram
// settings, each value after a "_", in a fixed order.

#include <functional>
#include <string>
#include <string_view>

#include "platform/edition.h"
#include "core/state.h"

namespace orvexa {

// Appends "_" and `value`, or `fallback` when `value` is empty.
void macroadd(std::string& args, const std::string& value, const char* fallback);

// `field(name)` gives a technique field as stored, trailing blanks removed by
// the engine. 18 values in the station edition, 16 in the others.
std::string build_macro_args(const std::function<std::string(std::string_view)>& field,
                             const StationSettings& s, Edition e);

}  // namespace orvexa
