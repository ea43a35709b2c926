#include "core/settings.h"

#include <cstddef>

#include "platform/text.h"

namespace orvexa {

namespace {

using S = StationSettings;
using enum KeyEditions;
using enum ReadRule;
constexpr bool kShowsExpose = true;

// One line per key: the reader and the writer both walk this table, so a key
// cannot be read under one edition rule and written under another. The order
// is the file's order; the setup window has no control for the keys at the
// end, so they are only ever read. The exact flags were read as text by the
// station this replaces and compared with "YES" (or "Y"): a hand-written
// "yes" there has always left the feature off, and still does.
constexpr SettingsKey kKeys[] = {
    {"clinic_name", records_only, text, &S::clinic_name},
    {"invert", all, flag, &S::invert},
    {"fliph", all, flag, &S::fliph},
    {"flipv", all, flag, &S::flipv},
    {"rotate", all, text, &S::rotate},
    {"autoclose", all, flag, &S::autoclose},
    {"histo_black", station_only, trimmed, &S::histo_black, WriteRule::trimmed},
    {"histo_white", station_only, trimmed, &S::histo_white, WriteRule::trimmed},
    {"ovx_skin", station_only, trimmed, &S::skin_name},
    {"gxr", all, exact_flag, &S::gxr_on},
    {"gxrerr", all, exact_flag, &S::gxr_showerr},
    {"gxr_expbutton", station_only, exact_flag, &S::gxr_expbutton, WriteRule::as_is, kShowsExpose},
    {"dental", all, flag, &S::dental},
    {"flouro", records_only, flag, &S::flouro},
    {"miniv_present", station_only, flag, &S::miniv_present},
    {"dr_present", all, flag, &S::dr_present},
    {"dr_delay", all, number, &S::dr_delay},
    {"cr_present", all, flag, &S::cr_present},
    {"cr_type", all, text, &S::cr_type},
    {"eq_present", all, flag, &S::eq_present, WriteRule::as_is, kShowsExpose},
    {"eq_comno", all, text, &S::eq_comno},
    {"eq_cdelay", all, number, &S::eq_cdelay},
    {"cr_delay", all, number, &S::cr_delay},
    {"cr_minfile", station_only, number, &S::cr_minfile},
    {"unit_name", all, text, &S::gen_unit},
    {"capdevice", all, text, &S::capdevice},
    {"adjvolt", all, exact_flag, &S::adjvolt},
    {"tc_edit", not_records, exact_flag, &S::tc_edit, WriteRule::as_is, false, kYN},
    {"tc_confirm", not_records, exact_flag, &S::tc_confirm, WriteRule::as_is, false, kYN},
    {"expand", all, text, &S::expand, WriteRule::never},
    {"cr_new", all, flag, &S::cr_new, WriteRule::never},
};

constexpr bool is_number_field(const SettingsKey& k) {
  return std::holds_alternative<std::int32_t S::*>(k.field);
}

constexpr bool is_flag_field(const SettingsKey& k) {
  return std::holds_alternative<bool S::*>(k.field) || std::holds_alternative<std::optional<bool> S::*>(k.field);
}

constexpr bool is_flag_rule(ReadRule r) { return r == flag || r == exact_flag; }

constexpr bool names_are_lower_case_and_unique() {
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    for (const char* c = kKeys[i].name; *c; ++c)
      if (*c >= 'A' && *c <= 'Z') return false;
    for (std::size_t j = 0; j < i; ++j)
      if (std::string_view(kKeys[i].name) == kKeys[j].name) return false;
  }
  return true;
}

constexpr bool fields_are_unique() {
  for (std::size_t i = 0; i < std::size(kKeys); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (kKeys[i].field == kKeys[j].field) return false;
  return true;
}

constexpr bool rules_fit_fields() {
  for (const auto& k : kKeys) {
    if (is_number_field(k) != (k.rule == number)) return false;
    if (is_flag_field(k) != is_flag_rule(k.rule)) return false;
    if ((is_number_field(k) || is_flag_field(k)) && k.write == WriteRule::trimmed) return false;
  }
  return true;
}

// Mistakes in the table that would otherwise only show in a user's file: the
// reader takes the first case-blind match and the file is written in lower
// case, so a key twice or in capitals would misbehave quietly, and two keys on
// one field would overwrite each other.
static_assert(names_are_lower_case_and_unique(), "settings keys must be lower case and unique");
static_assert(fields_are_unique(), "two settings keys must not share a field");
static_assert(rules_fit_fields(), "number and flag rules need int and flag fields, and only those fields take them");

bool reads_on(const SettingsKey& k, const std::string& v) {
  return k.rule == flag ? iequals(v, k.words.on) : v == k.words.on;
}

void apply(const SettingsKey& k, const std::string& v, StationSettings& s, SettingsRead& r) {
  // Only ever switched on: a "YES" asks for the button even when a later line
  // in the file sets the same key back to "NO".
  if (k.shows_expose && iequals(v, kYesNo.on)) r.show_expose = true;
  if (auto m = std::get_if<std::int32_t S::*>(&k.field)) {
    s.**m = read_int(v);
  } else if (auto b = std::get_if<bool S::*>(&k.field)) {
    s.**b = reads_on(k, v);
  } else if (auto o = std::get_if<std::optional<bool> S::*>(&k.field)) {
    s.**o = v.empty() ? std::nullopt : std::optional<bool>(reads_on(k, v));
  } else {
    std::string& field = s.*std::get<std::string S::*>(k.field);
    field = k.rule == trimmed ? trim_right(v) : v;
  }
}

std::string written_value(const SettingsKey& k, const StationSettings& s) {
  if (auto m = std::get_if<std::int32_t S::*>(&k.field)) return std::to_string(s.**m);
  if (auto b = std::get_if<bool S::*>(&k.field)) return flag_text(s.**b, k.words);
  if (auto o = std::get_if<std::optional<bool> S::*>(&k.field)) {
    const std::optional<bool>& v = s.**o;
    return v ? flag_text(*v, k.words) : std::string();
  }
  const std::string& v = s.*std::get<std::string S::*>(k.field);
  return k.write == WriteRule::trimmed ? trim_right(v) : v;
}

const SettingsKey* find_key(const std::string& key, Edition e) {
  for (const auto& k : kKeys)
    if (knows(k.editions, e) && iequals(k.name, key)) return &k;
  return nullptr;
}

}  // namespace

std::span<const SettingsKey> settings_keys() { return kKeys; }

SettingsRead read_settings(std::string_view content, Edition e, StationSettings& s) {
  SettingsRead r;
  const auto lines = split_lines(content);
  for (size_t i = 0; i < lines.size();) {
    std::string key;
    if (!parse_key_line(lines[i], key)) {
      ++i;
      continue;
    }
    const std::string value = i + 1 < lines.size() ? lines[i + 1] : std::string();
    if (const SettingsKey* k = find_key(key, e)) apply(*k, value, s, r);
    i += 2;
  }
  return r;
}

std::vector<std::string> settings_lines(const StationSettings& s, Edition e) {
  std::vector<std::string> out;
  for (const auto& k : kKeys) {
    if (k.write == WriteRule::never || !knows(k.editions, e)) continue;
    out.push_back(std::string("[") + k.name + "]");
    out.push_back(written_value(k, s));
  }
  return out;
}

}  // namespace orvexa
