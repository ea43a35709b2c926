/*
 * Pins the exact underscore-separated text that build_macro_args makes from a row's fields, read
 * through a lookup function, and from the station settings.
 */
#include "station/macro_args.h"

#include <gtest/gtest.h>

#include <map>

namespace orvexa {
namespace {

// The map is captured by value, so the returned function outlives this call; a field not in it
// reads as empty.
std::function<std::string(std::string_view)> row(std::map<std::string, std::string> fields) {
  return [fields](std::string_view name) {
    auto it = fields.find(std::string(name));
    return it == fields.end() ? std::string() : it->second;
  };
}

// The station edition ends with two values more than the others: the histogram black and white, 0
// when unset.
TEST(MacroArgs, DefaultsForAnEmptyRow) {
  StationSettings s;
  EXPECT_EQ(build_macro_args(row({}), s, Edition::station), "_N_1_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N_0_0_0");
  EXPECT_EQ(build_macro_args(row({}), s, Edition::records), "_N_1_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N_0");
  EXPECT_EQ(build_macro_args(row({}), s, Edition::earlier), "_N_1_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N_0");
}

// Switches come out in capitals and " 12 " loses its blanks. fliph and flipv differ, so swapping
// them would show as N_Y.
TEST(MacroArgs, ValuesInOrderAndForm) {
  StationSettings s;
  s.invert = true;
  s.fliph = true;
  s.flipv = false;
  s.rotate = "270";
  s.histo_black = " 12 ";
  s.histo_white = "2000";
  auto r = row({{"MULT", "2"}, {"DIVIDE", "3"}, {"USM_RAD", "15"}, {"USM_MASK", ".6"}, {"MED_RAD", "1"},
                {"EQUAL", "On"}, {"NORMAL", "off"}, {"NORM_SAT", "5"}, {"OUTL_RAD", "2"}, {"OUTL_THR", "50"},
                {"OUTL_BORD", "Dark"}, {"DESPECK", "on"}});
  EXPECT_EQ(build_macro_args(r, s, Edition::station), "_Y_2_3_15_.6_1_ON_OFF_5_2_50_DARK_ON_Y_N_270_12_2000");
}

}  // namespace
}  // namespace orvexa
