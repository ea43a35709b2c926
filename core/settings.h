#pragma once
// The per-user settings file "orvex.ini": reading it into the station state
// and writing it back, key by key, in each edition's order.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/edition.h"
#include "core/flag_words.h"
#include "core/state.h"

namespace orvexa {

// The editions that know a key. An edition neither reads nor writes a key it
// does not know: the line is skipped with its value, as an unknown key is.
enum class KeyEditions { all, station_only, not_records, records_only };

constexpr bool knows(KeyEditions k, Edition e) {
  switch (k) {
    case KeyEditions::all: return true;
    case KeyEditions::station_only: return e == Edition::station;
    case KeyEditions::not_records: return e != Edition::records;
    case KeyEditions::records_only: return e == Edition::records;
  }
  return false;
}

// How a value line becomes the field.
enum class ReadRule {
  text,        // kept exactly as read, blanks and case included
  flag,        // the key's "on" word in any case is true, anything else false
  exact_flag,  // only the "on" word exactly as written is true ("yes" is not);
               // an optional flag reads an empty value as unset
  number,      // the leading whole number (read_int)
  trimmed,     // text with its trailing blanks removed
};

// How the field goes back into the file. Numbers are written in decimal,
// flags as the key's words, an unset optional flag as an empty value.
enum class WriteRule {
  as_is,
  trimmed,  // trailing blanks removed, as they are on reading
  never,    // read when present, never written
};

using SettingsField = std::variant<std::string StationSettings::*, std::int32_t StationSettings::*,
                                   bool StationSettings::*, std::optional<bool> StationSettings::*>;

struct SettingsKey {
  const char* name;  // as written: lower case; read in any case
  KeyEditions editions;
  ReadRule rule;
  SettingsField field;  // an int32 field exactly when the rule is `number`, a flag for a flag rule
  WriteRule write = WriteRule::as_is;
  bool shows_expose = false;  // the value "YES", in any case, asks for the expose button
  FlagWords words = kYesNo;   // a flag's text in the file
};

// Every key the file may hold, in the order the writer puts them.
std::span<const SettingsKey> settings_keys();

struct SettingsRead {
  bool show_expose = false;  // a key asked for the expose button
};

// Applies the file's contents to `s` by the key-value syntax: keys in any
// case and order, the later of two equal keys wins, unknown keys are skipped
// with their value line, a key on the last line gets an empty value.
SettingsRead read_settings(std::string_view content, Edition e, StationSettings& s);

// The file as the setup window writes it: pairs of lines, keys in lower case.
std::vector<std::string> settings_lines(const StationSettings& s, Edition e);

}  // namespace orvexa
