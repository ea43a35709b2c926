#pragma once

namespace orvexa {

// The three station programs built from this source. Behaviour that differs
// branches on this next to the behaviour itself.
enum class Edition { station, earlier, records };

inline const char* edition_name(Edition e) {
  switch (e) {
    case Edition::station: return "station";
    case Edition::earlier: return "earlier";
    case Edition::records: return "records";
  }
  return "station";
}

}  // namespace orvexa
