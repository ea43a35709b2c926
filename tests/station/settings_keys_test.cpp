// The settings key table: every key survives a write and a read in each
// edition, lands in its own field only, and each reading rule holds.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <type_traits>

#include "platform/text.h"
#include "core/settings.h"

namespace orvexa {
namespace {

using S = StationSettings;

constexpr Edition kEditions[] = {Edition::station, Edition::earlier, Edition::records};

std::string shown(const StationSettings& s, const SettingsField& f) {
  return std::visit(
      [&](auto member) -> std::string {
        const auto& v = s.*member;
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>) return v;
        else if constexpr (std::is_same_v<V, bool>) return v ? "on" : "off";
        else if constexpr (std::is_same_v<V, std::optional<bool>>) return v ? (*v ? "on" : "off") : "unset";
        else return std::to_string(v);
      },
      f);
}

// Every flag key with the words it has always had in the file, written out
// here rather than taken from the table, so a key that changed its words or
// its reading would show.
struct FlagKey {
  const char* name;
  const char* on;
  const char* off;
  bool any_case;   // "yes" reads as on
  bool can_unset;  // an empty value is kept as no choice at all
};
constexpr FlagKey kFlagKeys[] = {
    {"invert", "YES", "NO", true, false},         {"fliph", "YES", "NO", true, false},
    {"flipv", "YES", "NO", true, false},          {"autoclose", "YES", "NO", true, false},
    {"gxr", "YES", "NO", false, false},           {"gxrerr", "YES", "NO", false, false},
    {"gxr_expbutton", "YES", "NO", false, false}, {"dental", "YES", "NO", true, false},
    {"flouro", "YES", "NO", true, false},         {"miniv_present", "YES", "NO", true, false},
    {"dr_present", "YES", "NO", true, false},     {"cr_present", "YES", "NO", true, false},
    {"eq_present", "YES", "NO", true, false},     {"adjvolt", "YES", "NO", false, true},
    {"tc_edit", "Y", "N", false, false},          {"tc_confirm", "Y", "N", false, false},
    {"cr_new", "YES", "NO", true, false},
};

bool is_flag(const SettingsField& f) {
  return std::holds_alternative<bool S::*>(f) || std::holds_alternative<std::optional<bool> S::*>(f);
}

void set_flag(StationSettings& s, const SettingsField& f, bool on) {
  if (auto b = std::get_if<bool S::*>(&f)) s.**b = on;
  else s.*std::get<std::optional<bool> S::*>(f) = on;
}

// A value its reading rule keeps unchanged and the field's default is not;
// `n` keeps text and number values apart from every other field's.
void set_away_from_default(StationSettings& s, const SettingsKey& k, int n) {
  if (auto m = std::get_if<std::int32_t S::*>(&k.field)) {
    s.**m = -1000 - n;
    return;
  }
  if (is_flag(k.field)) {
    set_flag(s, k.field, true);  // every flag is off or unset by default
    return;
  }
  s.*std::get<std::string S::*>(k.field) = std::string(k.name) + " #" + std::to_string(n);
}

bool written_in(const SettingsKey& k, Edition e) { return k.write != WriteRule::never && knows(k.editions, e); }

StationSettings read_back(const StationSettings& src, Edition e) {
  StationSettings back;
  read_settings(join_crlf(settings_lines(src, e)), e, back);
  return back;
}

// The value line after `key`, or "(absent)".
std::string value_of(const std::vector<std::string>& lines, const std::string& key) {
  for (size_t i = 0; i + 1 < lines.size(); i += 2)
    if (lines[i] == key) return lines[i + 1];
  return "(absent)";
}

TEST(SettingsKeys, EveryWrittenKeyRoundTripsInEachEdition) {
  StationSettings src;
  int n = 0;
  for (const auto& k : settings_keys()) {
    set_away_from_default(src, k, ++n);
    ASSERT_NE(shown(src, k.field), shown(StationSettings{}, k.field)) << k.name;
  }
  // A few values chosen here rather than by the table, checked by name below.
  src.gen_unit = "Acme 300";
  src.skin_name = "Graphite";
  src.clinic_name = "Hill Vets";
  src.dr_delay = 2500;
  src.cr_delay = -40;
  src.invert = false;
  src.fliph = true;
  src.flipv = false;
  src.tc_edit = true;

  const StationSettings defaults;
  for (Edition e : kEditions) {
    SCOPED_TRACE(edition_name(e));
    const auto lines = settings_lines(src, e);
    const StationSettings back = read_back(src, e);
    for (const auto& k : settings_keys()) {
      const auto& want = written_in(k, e) ? src : defaults;
      EXPECT_EQ(shown(back, k.field), shown(want, k.field)) << k.name;
    }

    EXPECT_EQ(back.gen_unit, "Acme 300");
    EXPECT_EQ(value_of(lines, "[unit_name]"), "Acme 300");
    EXPECT_EQ(back.dr_delay, 2500);
    EXPECT_EQ(back.cr_delay, -40);
    EXPECT_EQ(value_of(lines, "[cr_delay]"), "-40");
    EXPECT_EQ(value_of(lines, "[invert]"), "NO");
    EXPECT_EQ(value_of(lines, "[fliph]"), "YES");
    EXPECT_FALSE(back.invert);
    EXPECT_TRUE(back.fliph);
    EXPECT_FALSE(back.flipv);
    EXPECT_EQ(value_of(lines, "[expand]"), "(absent)");
    EXPECT_EQ(value_of(lines, "[cr_new]"), "(absent)");
    EXPECT_EQ(back.skin_name, e == Edition::station ? "Graphite" : "Nautilus");
    EXPECT_EQ(back.tc_edit, e != Edition::records);
    EXPECT_EQ(value_of(lines, "[tc_edit]"), e == Edition::records ? "(absent)" : "Y");
    EXPECT_EQ(value_of(lines, "[gxr]"), "YES");
    if (e == Edition::records) {
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[0], "[clinic_name]");
      EXPECT_EQ(lines[1], "Hill Vets");
    } else {
      EXPECT_EQ(back.clinic_name, "");
    }
  }
}

// With every other field at its default, a key wired to a neighbour's field
// (even another flag with the same "YES") shows as a second changed field.
TEST(SettingsKeys, EachKeyReachesOnlyItsOwnField) {
  for (Edition e : kEditions) {
    for (const auto& k : settings_keys()) {
      if (!written_in(k, e)) continue;
      StationSettings src;
      set_away_from_default(src, k, 1);
      const StationSettings back = read_back(src, e);
      for (const auto& other : settings_keys())
        EXPECT_EQ(shown(back, other.field), shown(src, other.field))
            << "writing " << k.name << ", field of " << other.name << " (" << edition_name(e) << ")";
    }
  }
}

TEST(SettingsKeys, OnlyTheHistogramValuesLoseTrailingBlanksOnWriting) {
  StationSettings s;
  s.histo_black = "12  ";
  s.histo_white = "7\t";
  s.skin_name = "Graphite ";
  s.eq_comno = "3 ";
  const auto lines = settings_lines(s, Edition::station);
  EXPECT_EQ(value_of(lines, "[histo_black]"), "12");
  EXPECT_EQ(value_of(lines, "[histo_white]"), "7");
  EXPECT_EQ(value_of(lines, "[ovx_skin]"), "Graphite ");
  EXPECT_EQ(value_of(lines, "[eq_comno]"), "3 ");
}

TEST(SettingsKeys, ReadingRules) {
  struct Case {
    const char* what;
    Edition edition;
    const char* ini;
    SettingsField field;
    const char* want;  // "old": the field keeps what it had
    bool show_expose = false;
  } cases[] = {
      {"flag in lower case", Edition::station, "[autoclose]\r\nyes\r\n", &S::autoclose, "on"},
      {"flag of the records edition", Edition::records, "[Flouro]\r\nyEs\r\n", &S::flouro, "on"},
      {"flag with another word", Edition::earlier, "[dental]\r\nY\r\n", &S::dental, "off"},
      {"flag is not trimmed", Edition::station, "[invert]\r\nYES \r\n", &S::invert, "off"},
      {"exact flag in lower case stays off", Edition::station, "[GXR]\r\nyes\r\n", &S::gxr_on, "off"},
      {"exact flag as written", Edition::station, "[GXR]\r\nYES\r\n", &S::gxr_on, "on"},
      {"one-letter flag", Edition::earlier, "[tc_confirm]\r\nY\r\n", &S::tc_confirm, "on"},
      {"one-letter flag takes no word", Edition::station, "[tc_edit]\r\nYES\r\n", &S::tc_edit, "off"},
      {"one-letter flag in lower case", Edition::station, "[tc_edit]\r\ny\r\n", &S::tc_edit, "off"},
      {"voltage never chosen", Edition::station, "[adjvolt]\r\n\r\n", &S::adjvolt, "unset"},
      {"voltage in lower case", Edition::records, "[adjvolt]\r\nyes\r\n", &S::adjvolt, "off"},
      {"voltage chosen", Edition::earlier, "[adjvolt]\r\nYES\r\n", &S::adjvolt, "on"},
      {"text keeps its blanks", Edition::earlier, "[rotate]\r\n 90 \r\n", &S::rotate, " 90 "},
      {"generator name keeps its blanks", Edition::station, "[unit_name]\r\nAcme 300 \r\n", &S::gen_unit, "Acme 300 "},
      {"clinic name keeps its blanks", Edition::records, "[clinic_name]\r\nHill Vets \r\n", &S::clinic_name,
       "Hill Vets "},
      {"number with trailing text", Edition::station, "[dr_delay]\r\n  250ms\r\n", &S::dr_delay, "250"},
      {"negative number", Edition::records, "[eq_cdelay]\r\n-15 msec\r\n", &S::eq_cdelay, "-15"},
      {"number without digits", Edition::station, "[cr_minfile]\r\nlots\r\n", &S::cr_minfile, "0"},
      {"trailing blanks removed", Edition::station, "[ovx_skin]\r\nGraphite \t\r\n", &S::skin_name, "Graphite"},
      {"only trailing blanks removed", Edition::station, "[histo_white]\r\n 2000  \r\n", &S::histo_white, " 2000"},
      {"unknown key skipped with its value line", Edition::station, "[colour]\r\n[invert]\r\n[fliph]\r\nYES\r\n",
       &S::invert, "old"},
      {"key after an unknown key", Edition::station, "[colour]\r\n[invert]\r\n[fliph]\r\nYES\r\n", &S::fliph, "on"},
      {"records key in the station", Edition::station, "[clinic_name]\r\nHill Vets\r\n", &S::clinic_name, "old"},
      {"station key in the earlier build", Edition::earlier, "[histo_black]\r\n5\r\n", &S::histo_black, "old"},
      {"ignored key takes its value line", Edition::records, "[tc_edit]\r\n[adjvolt]\r\nYES\r\n", &S::adjvolt, "old"},
      {"ignored flag", Edition::records, "[tc_edit]\r\nN\r\n", &S::tc_edit, "old"},
      {"expose button in the earlier build", Edition::earlier, "[gxr_expbutton]\r\nYES\r\n", &S::gxr_expbutton, "old"},
      {"last duplicate wins", Edition::station, "[cr_type]\r\nK\r\n[CR_TYPE]\r\nIDX\r\n", &S::cr_type, "IDX"},
      {"last duplicate flag wins", Edition::station, "[dr_present]\r\nYES\r\n[dr_present]\r\nno\r\n", &S::dr_present,
       "off"},
      {"text key on the last line", Edition::station, "[invert]\r\nYES\r\n[capdevice]", &S::capdevice, ""},
      {"flag key on the last line", Edition::station, "[invert]", &S::invert, "off"},
      {"number key on the last line", Edition::records, "[dr_delay]", &S::dr_delay, "0"},
      {"value that looks like a key", Edition::station, "[capdevice]\r\n[D3]\r\n", &S::capdevice, "[D3]"},
      {"key line with trailing blanks", Edition::station, "[Unit_Name]  \r\nAcme 300\r\n", &S::gen_unit, "Acme 300"},
      {"never written, still read", Edition::station, "[expand]\r\n2 \r\n", &S::expand, "2 "},
      {"never written flag, still read", Edition::records, "[Cr_New]\r\nyes\r\n", &S::cr_new, "on"},
      // The button follows "YES" in any case; the exact flag still reads the
      // lower-case word as off, as the station it replaces did.
      {"expose button in any case", Edition::station, "[gxr_expbutton]\r\nyes\r\n", &S::gxr_expbutton, "off", true},
      {"expose button with a blank", Edition::station, "[gxr_expbutton]\r\nYES \r\n", &S::gxr_expbutton, "off",
       false},
      {"expose button", Edition::station, "[gxr_expbutton]\r\nYES\r\n", &S::gxr_expbutton, "on", true},
      {"portable unit", Edition::records, "[eq_present]\r\nYes\r\n", &S::eq_present, "on", true},
      {"portable unit off", Edition::station, "[eq_present]\r\nno\r\n", &S::eq_present, "off", false},
  };
  // Every field starts away from its default, so an ignored key shows as "old"
  // and a value read cannot pass for one that never happened: the flags are
  // tried both ways.
  for (bool flags_on : {false, true}) {
    StationSettings primed;
    for (const auto& k : settings_keys()) {
      if (auto m = std::get_if<std::string S::*>(&k.field)) primed.**m = "old";
      else if (auto n = std::get_if<std::int32_t S::*>(&k.field)) primed.**n = 4242;
      else set_flag(primed, k.field, flags_on);
    }
    for (const auto& c : cases) {
      StationSettings s = primed;
      const SettingsRead r = read_settings(c.ini, c.edition, s);
      const std::string want = std::string(c.want) == "old" ? shown(primed, c.field) : c.want;
      const std::string where = std::string(" (") + edition_name(c.edition) + (flags_on ? ", flags on before)" : ", flags off before)");
      EXPECT_EQ(shown(s, c.field), want) << c.what << where;
      EXPECT_EQ(r.show_expose, c.show_expose) << c.what << where;
    }
  }
}

// Each flag key read from every kind of value, then written back: only its
// own "on" word (in any case where the key allows it) is on, and the file
// gets the key's own words, whatever the line said.
TEST(SettingsKeys, FlagsReadAnyValueAndWriteTheirOwnWords) {
  std::set<std::string> table_flags, listed;
  for (const auto& k : settings_keys())
    if (is_flag(k.field)) table_flags.insert(k.name);
  for (const auto& f : kFlagKeys) listed.insert(f.name);
  ASSERT_EQ(table_flags, listed);

  for (const auto& f : kFlagKeys) {
    const SettingsKey* key = nullptr;
    for (const auto& k : settings_keys())
      if (std::string_view(k.name) == f.name) key = &k;
    ASSERT_NE(key, nullptr) << f.name;
    const std::string lower = to_lower(f.on);
    const struct {
      std::string value;
      const char* want;
    } values[] = {
        {f.on, "on"},
        {lower, f.any_case ? "on" : "off"},
        {f.off, "off"},
        {to_lower(f.off), "off"},
        {"garbage", "off"},
        {std::string(f.on) + " ", "off"},
        {" " + std::string(f.on), "off"},
        {"", f.can_unset ? "unset" : "off"},
        {std::string(f.on) == "YES" ? "Y" : "YES", "off"},
    };
    for (Edition e : kEditions) {
      if (!knows(key->editions, e)) continue;
      for (const auto& v : values) {
        for (bool before : {false, true}) {
          StationSettings s;
          set_flag(s, key->field, before);
          read_settings("[" + std::string(f.name) + "]\r\n" + v.value + "\r\n", e, s);
          const std::string what = std::string(f.name) + " = \"" + v.value + "\" (" + edition_name(e) + ")";
          EXPECT_EQ(shown(s, key->field), v.want) << what;
          if (key->write == WriteRule::never) continue;
          const std::string want_text = std::string(v.want) == "on" ? f.on : std::string(v.want) == "off" ? f.off : "";
          EXPECT_EQ(value_of(settings_lines(s, e), "[" + std::string(f.name) + "]"), want_text) << what;
        }
      }
    }
  }
}

// A new user's file is written from the defaults: every flag in its "off"
// word, and the plate voltage with no choice made yet.
TEST(SettingsKeys, DefaultsWriteTheirWords) {
  const StationSettings defaults;
  const auto station = settings_lines(defaults, Edition::station);
  for (const char* key : {"[invert]", "[fliph]", "[flipv]", "[autoclose]", "[gxr]", "[gxrerr]", "[gxr_expbutton]",
                          "[dental]", "[miniv_present]", "[dr_present]", "[cr_present]", "[eq_present]"})
    EXPECT_EQ(value_of(station, key), "NO") << key;
  EXPECT_EQ(value_of(station, "[adjvolt]"), "");
  EXPECT_EQ(value_of(station, "[tc_edit]"), "N");
  EXPECT_EQ(value_of(station, "[tc_confirm]"), "N");
  EXPECT_EQ(value_of(settings_lines(defaults, Edition::records), "[flouro]"), "NO");
}

}  // namespace
}  // namespace orvexa
