// The settings key table: every key survives a write and a read in each
// edition, lands in its own field only, and each reading rule holds.

#include <gtest/gtest.h>

#include <type_traits>

#include "platform/text.h"
#include "core/settings.h"

namespace orvexa {
namespace {

using S = StationState;

constexpr Edition kEditions[] = {Edition::station, Edition::earlier, Edition::records};

std::string shown(const StationState& s, const SettingsField& f) {
  return std::visit(
      [&](auto member) {
        const auto& v = s.*member;
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) return v;
        else return std::to_string(v);
      },
      f);
}

// A value its reading rule keeps unchanged and the field's default is not;
// `n` keeps text and number values apart from every other field's.
void set_away_from_default(StationState& s, const SettingsKey& k, int n) {
  if (auto m = std::get_if<std::int32_t S::*>(&k.field)) {
    s.**m = -1000 - n;
    return;
  }
  s.*std::get<std::string S::*>(k.field) = k.rule == ReadRule::flag ? "YES" : std::string(k.name) + " #" + std::to_string(n);
}

bool written_in(const SettingsKey& k, Edition e) { return k.write != WriteRule::never && knows(k.editions, e); }

StationState read_back(const StationState& src, Edition e) {
  StationState back;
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
  StationState src;
  int n = 0;
  for (const auto& k : settings_keys()) {
    set_away_from_default(src, k, ++n);
    ASSERT_NE(shown(src, k.field), shown(StationState{}, k.field)) << k.name;
  }
  // A few values chosen here rather than by the table, checked by name below.
  src.gen_unit = "Acme 300";
  src.skin_name = "Graphite";
  src.clinic_name = "Hill Vets";
  src.dr_delay = 2500;
  src.cr_delay = -40;
  src.invert = "NO";
  src.fliph = "YES";
  src.flipv = "NO";
  src.tc_edit = "Y";

  const StationState defaults;
  for (Edition e : kEditions) {
    SCOPED_TRACE(edition_name(e));
    const auto lines = settings_lines(src, e);
    const StationState back = read_back(src, e);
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
    EXPECT_EQ(back.invert, "NO");
    EXPECT_EQ(back.fliph, "YES");
    EXPECT_EQ(back.flipv, "NO");
    EXPECT_EQ(value_of(lines, "[expand]"), "(absent)");
    EXPECT_EQ(value_of(lines, "[cr_new]"), "(absent)");
    EXPECT_EQ(back.skin_name, e == Edition::station ? "Graphite" : "Nautilus");
    EXPECT_EQ(back.tc_edit, e == Edition::records ? "N" : "Y");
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
      StationState src;
      set_away_from_default(src, k, 1);
      const StationState back = read_back(src, e);
      for (const auto& other : settings_keys())
        EXPECT_EQ(shown(back, other.field), shown(src, other.field))
            << "writing " << k.name << ", field of " << other.name << " (" << edition_name(e) << ")";
    }
  }
}

TEST(SettingsKeys, OnlyTheHistogramValuesLoseTrailingBlanksOnWriting) {
  StationState s;
  s.histo_black = "12  ";
  s.histo_white = "7\t";
  s.skin_name = "Graphite ";
  s.gxr_on = "yes ";
  const auto lines = settings_lines(s, Edition::station);
  EXPECT_EQ(value_of(lines, "[histo_black]"), "12");
  EXPECT_EQ(value_of(lines, "[histo_white]"), "7");
  EXPECT_EQ(value_of(lines, "[ovx_skin]"), "Graphite ");
  EXPECT_EQ(value_of(lines, "[gxr]"), "yes ");
}

TEST(SettingsKeys, ReadingRules) {
  struct Case {
    const char* what;
    Edition edition;
    const char* ini;
    SettingsField field;
    const char* want;
    bool show_expose = false;
  } cases[] = {
      {"flag in lower case", Edition::station, "[autoclose]\r\nyes\r\n", &S::autoclose, "YES"},
      {"flag of the records edition", Edition::records, "[Flouro]\r\nyEs\r\n", &S::flouro, "YES"},
      {"flag with another word", Edition::earlier, "[dental]\r\nY\r\n", &S::dental, "NO"},
      {"flag is not trimmed", Edition::station, "[invert]\r\nYES \r\n", &S::invert, "NO"},
      {"text kept as read", Edition::station, "[GXR]\r\nyes\r\n", &S::gxr_on, "yes"},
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
      {"key after an unknown key", Edition::station, "[colour]\r\n[invert]\r\n[fliph]\r\nYES\r\n", &S::fliph, "YES"},
      {"records key in the station", Edition::station, "[clinic_name]\r\nHill Vets\r\n", &S::clinic_name, "old"},
      {"station key in the earlier build", Edition::earlier, "[histo_black]\r\n5\r\n", &S::histo_black, "old"},
      {"ignored key takes its value line", Edition::records, "[tc_edit]\r\n[adjvolt]\r\nYES\r\n", &S::adjvolt, "old"},
      {"expose button in the earlier build", Edition::earlier, "[gxr_expbutton]\r\nYES\r\n", &S::gxr_expbutton, "old"},
      {"last duplicate wins", Edition::station, "[cr_type]\r\nK\r\n[CR_TYPE]\r\nIDX\r\n", &S::cr_type, "IDX"},
      {"text key on the last line", Edition::station, "[invert]\r\nYES\r\n[capdevice]", &S::capdevice, ""},
      {"number key on the last line", Edition::records, "[dr_delay]", &S::dr_delay, "0"},
      {"value that looks like a key", Edition::station, "[capdevice]\r\n[D3]\r\n", &S::capdevice, "[D3]"},
      {"key line with trailing blanks", Edition::station, "[Unit_Name]  \r\nAcme 300\r\n", &S::gen_unit, "Acme 300"},
      {"never written, still read", Edition::station, "[expand]\r\n2 \r\n", &S::expand, "2 "},
      {"never written flag, still read", Edition::records, "[Cr_New]\r\nyes\r\n", &S::cr_new, "YES"},
      {"expose button in any case", Edition::station, "[gxr_expbutton]\r\nyes\r\n", &S::gxr_expbutton, "yes", true},
      {"expose button with a blank", Edition::station, "[gxr_expbutton]\r\nYES \r\n", &S::gxr_expbutton, "YES ",
       false},
      {"portable unit", Edition::records, "[eq_present]\r\nYes\r\n", &S::eq_present, "YES", true},
      {"portable unit off", Edition::station, "[eq_present]\r\nno\r\n", &S::eq_present, "NO", false},
  };
  // Every field starts away from its default, so an ignored key shows as "old"
  // and a read "NO" cannot pass for one that never happened.
  StationState primed;
  for (const auto& k : settings_keys()) {
    if (auto m = std::get_if<std::string S::*>(&k.field)) primed.**m = "old";
    else primed.*std::get<std::int32_t S::*>(k.field) = 4242;
  }
  for (const auto& c : cases) {
    StationState s = primed;
    const SettingsRead r = read_settings(c.ini, c.edition, s);
    EXPECT_EQ(shown(s, c.field), c.want) << c.what << " (" << edition_name(c.edition) << ")";
    EXPECT_EQ(r.show_expose, c.show_expose) << c.what << " (" << edition_name(c.edition) << ")";
  }
}

}  // namespace
}  // namespace orvexa
