#pragma once
// The words a flag is written as where it leaves the station as text:
// "YES"/"NO" in the settings file and "lastuser.txt", "Y"/"N" for the
// settings file's technique-capture keys and on the processing scripts'
// argument line. The station holds its flags as bool; text becomes a flag and
// back only through these words.

#include <string_view>

namespace orvexa {

struct FlagWords {
  const char* on;
  const char* off;
};

inline constexpr FlagWords kYesNo{"YES", "NO"};
inline constexpr FlagWords kYN{"Y", "N"};

constexpr const char* flag_text(bool on, FlagWords w = kYesNo) { return on ? w.on : w.off; }

}  // namespace orvexa
