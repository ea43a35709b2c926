#include "chart/technique_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvexa::chart {
namespace {

// Checks the listed fields of `row`; a value of nullptr means the field must
// not have been written at all.
void expect_fields(const Row& row, const std::vector<std::pair<const char*, const char*>>& want,
                   const std::string& label) {
  for (const auto& [field, value] : want) {
    auto it = row.find(field);
    if (value == nullptr) {
      EXPECT_EQ(it, row.end()) << label << ": " << field << " was written";
    } else {
      ASSERT_NE(it, row.end()) << label << ": " << field << " missing";
      EXPECT_EQ(it->second, value) << label << ": " << field;
    }
  }
}

GateContext gxr(std::string capdevice = "D3", Edition e = Edition::station) {
  GateContext c;
  c.gen_unit = "GXR";
  c.mas_mode = false;
  c.time_unit = "msec";
  c.capdevice = std::move(capdevice);
  c.edition = e;
  return c;
}

// Runs the gate with the row's MAS taken as the one editing began with, so
// the mAs search stays out of the way.
Row gate_unchanged_mas(Row row, GateContext ctx) {
  ctx.mas_at_edit = row["MAS"];
  tech_before_post(row, ctx);
  return row;
}

struct GateCase {
  const char* label;
  Row in;
  std::vector<std::pair<const char*, const char*>> want;
};

TEST(TechniqueGate, GxrSnapsCurrentTimeAndKvpAndRecomputesMas) {
  const GateCase cases[] = {
      {"mA between steps rises to the next", {{"MA", "30"}, {"TIME", "100ms"}},
       {{"MA", "32"}, {"MA_SET", "5"}, {"TIME", "100ms"}, {"TIME_SET", "17"}, {"MAS", "    3.20"}}},
      {"mA above the ladder", {{"MA", "500"}, {"TIME", "1s"}},
       {{"MA", "400"}, {"MA_SET", "16"}, {"TIME_SET", "27"}, {"MAS", "  400.00"}}},
      {"mA on a fractional step", {{"MA", "12.5"}, {"TIME", "80ms"}},
       {{"MA", "12.5"}, {"MA_SET", "1"}, {"MAS", "    1.00"}}},
      {"empty mA takes the lowest step", {{"MA", ""}, {"TIME", "10.0s"}},
       {{"MA", "10"}, {"MA_SET", "0"}, {"TIME_SET", "37"}, {"MAS", "  100.00"}}},
      {"a time with a blank is no ladder text", {{"MA", "100"}, {"TIME", "100 ms"}},
       {{"TIME", "1ms"}, {"TIME_SET", "0"}, {"MAS", "    0.10"}}},
      {"time texts are compared exactly", {{"MA", "100"}, {"TIME", "100MS"}}, {{"TIME", "1ms"}, {"TIME_SET", "0"}}},
      {"seconds steps", {{"MA", "100"}, {"TIME", "3.2s"}},
       {{"MA_SET", "10"}, {"TIME_SET", "32"}, {"MAS", "  320.00"}}},
      {"top of both ladders", {{"MA", "400"}, {"TIME", "10.0s"}}, {{"MAS", " 4000.00"}}},
      {"kVp by its whole number", {{"KVP", "70.5"}}, {{"KVP", "70.5"}}},
      {"kVp below the range", {{"KVP", "39"}}, {{"KVP", "40"}}},
      {"kVp empty", {{"KVP", ""}}, {{"KVP", "40"}}},
      {"kVp at the top", {{"KVP", "255"}}, {{"KVP", "255"}}},
      {"kVp above the range", {{"KVP", "256"}}, {{"KVP", "255"}}},
  };
  for (const auto& c : cases) expect_fields(gate_unchanged_mas(c.in, gxr()), c.want, c.label);
}

TEST(TechniqueGate, GxrTypedMasSelectsStepsOnlyWhenItChanged) {
  // 10 mAs is first met exactly at 25 ms (400 mA); shorter times cannot
  // reach it with any ladder current.
  Row row{{"MA", "100"}, {"TIME", "80ms"}, {"MAS", "10"}};
  GateContext ctx = gxr();
  ctx.mas_at_edit = "    8.00";
  tech_before_post(row, ctx);
  expect_fields(row, {{"MA", "400"}, {"MA_SET", "16"}, {"TIME", "25ms"}, {"TIME_SET", "11"}, {"MAS", "   10.00"}},
                "typed 10");

  // Untouched MAS: the typed mA and time stand and MAS follows them.
  Row kept{{"MA", "100"}, {"TIME", "80ms"}, {"MAS", "    8.00"}};
  tech_before_post(kept, ctx);
  expect_fields(kept, {{"MA", "100"}, {"TIME", "80ms"}, {"MAS", "    8.00"}}, "unchanged");

  // A search without an exact pair leaves codes the gate then rewrites as
  // plain numbers, and MAS becomes the product of the chosen steps.
  Row near{{"MAS", "0.9801"}};
  tech_before_post(near, ctx);
  expect_fields(near, {{"MA", "320"}, {"MA_SET", "15"}, {"TIME", "3ms"}, {"TIME_SET", "2"}, {"MAS", "    0.96"}},
                "near 0.98");
}

TEST(TechniqueGate, PortableSnapsMasAndLeavesCurrentAndTime) {
  GateContext ctx = gxr();
  ctx.gen_unit = "PORT";
  ctx.mas_mode = true;
  const GateCase cases[] = {
      {"between steps", {{"MAS", "0.45"}}, {{"MAS", "0.5"}, {"MA_SET", "1"}}},
      {"above the ladder", {{"MAS", "150"}}, {{"MAS", "100"}, {"MA_SET", "24"}}},
      {"on a step, written as the ladder writes it", {{"MAS", "8"}}, {{"MAS", "8.0"}, {"MA_SET", "13"}}},
      {"empty", {{"MAS", ""}}, {{"MAS", "0.4"}, {"MA_SET", "0"}}},
      {"kVp above the portable range", {{"KVP", "121"}, {"MAS", "1"}}, {{"KVP", "120"}}},
      {"kVp inside", {{"KVP", "120"}, {"MAS", "1"}}, {{"KVP", "120"}}},
      {"kVp below", {{"KVP", "12"}, {"MAS", "1"}}, {{"KVP", "40"}}},
      // The typed mA and time are the portable unit's business, not ours;
      // no time code is written for it.
      {"current and time untouched", {{"MA", "999"}, {"TIME", "abc"}, {"MAS", "3"}},
       {{"MA", "999"}, {"TIME", "abc"}, {"TIME_SET", nullptr}, {"MAS", "3.2"}, {"MA_SET", "9"}}},
  };
  for (const auto& c : cases) {
    Row row = c.in;
    GateContext with_other_edit = ctx;
    with_other_edit.mas_at_edit = "something else";  // no mAs search for the portable unit
    tech_before_post(row, with_other_edit);
    expect_fields(row, c.want, c.label);
  }
}

TEST(TechniqueGate, SensitivityAndNoiseByCameraAndEdition) {
  struct Case {
    const char* capdevice;
    Edition edition;
    const char* iso_in;
    const char* iso;
    const char* iso_set;
  } cases[] = {
      {"D3", Edition::station, "300", "320", "6"},
      {"D3", Edition::station, "6400", "6400", "19"},
      {"D3", Edition::station, "7000", "200", "1"},
      {"D3S", Edition::station, "7000", "8000", "20"},
      {"D4", Edition::station, "12800", "12800", "22"},
      {"D4", Edition::station, "13000", "200", "1"},
      {"D4", Edition::earlier, "7000", "200", "1"},
      {"D3S", Edition::earlier, "7000", "8000", "20"},
      {"D3S", Edition::records, "7000", "200", "1"},
      {"D7", Edition::station, "", "200", "4"},
  };
  for (const auto& c : cases) {
    // Every generator goes through the camera step; the portable unit here.
    GateContext ctx = gxr(c.capdevice, c.edition);
    ctx.gen_unit = "PORT";
    Row row{{"ISO", c.iso_in}};
    tech_before_post(row, ctx);
    expect_fields(row, {{"ISO", c.iso}, {"ISO_SET", c.iso_set}},
                  std::string(c.capdevice) + " " + edition_name(c.edition) + " ISO " + c.iso_in);
  }

  struct NoiseCase {
    const char* capdevice;
    Edition edition;
    const char* noise_in;
    const char* noise;
    const char* noise_set;  // nullptr: the noise step does not run
  } noise_cases[] = {
      {"D4", Edition::station, "norm", "Off", "0"},
      {"D4", Edition::station, "High", "High", "2"},
      {"D3S", Edition::station, "Low", "Low", "3"},
      {"D3S", Edition::earlier, "Norm", "Norm", "1"},
      {"D3S", Edition::earlier, "", "Off", "0"},
      {"D4", Edition::earlier, "junk", "junk", nullptr},
      {"D3S", Edition::records, "junk", "junk", nullptr},
      {"D3", Edition::station, "junk", "junk", nullptr},
  };
  for (const auto& c : noise_cases) {
    Row row{{"NOISE", c.noise_in}};
    tech_before_post(row, gxr(c.capdevice, c.edition));
    expect_fields(row, {{"NOISE", c.noise}, {"NOISE_SET", c.noise_set}},
                  std::string(c.capdevice) + " " + edition_name(c.edition) + " NOISE " + c.noise_in);
  }
}

TEST(TechniqueGate, OnOffFieldsKeepTheirCaseOrFallBack) {
  struct Case {
    const char* in;
    const char* equal;
    const char* normal_despeck;
  } cases[] = {
      {"on", "on", "on"},      {"OFF", "OFF", "OFF"}, {"oFf", "oFf", "oFf"},
      {"yes", "Off", "OFF"},   {"", "Off", "OFF"},    {" on", "Off", "OFF"},
  };
  for (const auto& c : cases) {
    Row row{{"EQUAL", c.in}, {"NORMAL", c.in}, {"DESPECK", c.in}};
    tech_before_post(row, gxr());
    expect_fields(row, {{"EQUAL", c.equal}, {"NORMAL", c.normal_despeck}, {"DESPECK", c.normal_despeck}},
                  std::string("typed '") + c.in + "'");
  }
}

PickLists generator_lists() {
  PickLists p;
  p.kvp = {"50", "60", "70", "80"};
  p.ma = {"100", "200", "300"};
  p.time = {"20", "50", "100"};
  p.mas = {"1", "2.5", "5"};
  return p;
}

GateContext generator(const PickLists& lists, bool mas_mode, std::string time_unit) {
  GateContext c = gxr();
  c.gen_unit = "Acme";
  c.mas_mode = mas_mode;
  c.time_unit = std::move(time_unit);
  c.lists = &lists;
  return c;
}

TEST(TechniqueGate, GeneratorFileListsReplaceTheLadders) {
  const PickLists ms = generator_lists();
  PickLists sec = ms;
  sec.time = {"0.5", "1", "2"};

  struct Case {
    const char* label;
    GateContext ctx;
    Row in;
    std::vector<std::pair<const char*, const char*>> want;
  } cases[] = {
      {"milliseconds", generator(ms, false, "msec"),
       {{"KVP", "55"}, {"MA", "150"}, {"TIME", "60"}, {"MAS", "1"}},
       {{"KVP", "60"}, {"MA", "200"}, {"TIME", "100"}, {"MAS", " 20.00"}, {"MA_SET", nullptr}, {"TIME_SET", nullptr}}},
      {"on an entry, and above every entry", generator(ms, false, "msec"),
       {{"KVP", "90"}, {"MA", "100"}, {"TIME", "500"}},
       {{"KVP", "80"}, {"MA", "100"}, {"TIME", "100"}, {"MAS", " 10.00"}}},
      {"empty texts take the first entries", generator(ms, false, "msec"), {},
       {{"KVP", "50"}, {"MA", "100"}, {"TIME", "20"}, {"MAS", "  2.00"}}},
      {"seconds", generator(sec, false, "sec"), {{"KVP", "70"}, {"MA", "250"}, {"TIME", "0.7"}},
       {{"KVP", "70"}, {"MA", "300"}, {"TIME", "1"}, {"MAS", "300.00"}}},
      {"mAs mode leaves current and time", generator(ms, true, "msec"),
       {{"KVP", "61"}, {"MA", "777"}, {"TIME", "xyz"}, {"MAS", "2"}},
       {{"KVP", "70"}, {"MA", "777"}, {"TIME", "xyz"}, {"MAS", "2.5"}}},
  };
  for (const auto& c : cases) {
    Row row = c.in;
    tech_before_post(row, c.ctx);
    expect_fields(row, c.want, c.label);
  }
}

TEST(TechniqueGate, GeneratorFileGapsRefuseTheStoreAndKeepTheRow) {
  const PickLists full = generator_lists();
  PickLists no_kvp = full, no_ma = full, no_time = full, no_mas = full, wordy_ma = full, blank_time = full;
  no_kvp.kvp.clear();
  no_ma.ma.clear();
  no_time.time.clear();
  no_mas.mas.clear();
  wordy_ma.ma = {"100mA", "200mA"};
  blank_time.time = {"5", ""};  // a TIME above every entry takes the empty last one

  struct Case {
    const char* label;
    GateContext ctx;
    const char* must_mention;
  } cases[] = {
      {"no kVp list", generator(no_kvp, false, "msec"), "no kVp values"},
      {"no kVp list in mAs mode", generator(no_kvp, true, "msec"), "no kVp values"},
      {"no mA list", generator(no_ma, false, "msec"), "no mA values"},
      {"no time list", generator(no_time, false, "msec"), "no exposure time values"},
      {"no mAs list in mAs mode", generator(no_mas, true, "msec"), "no mAs values"},
      {"mA entry with a unit", generator(wordy_ma, false, "msec"), "\"100mA\""},
      {"empty time entry", generator(blank_time, false, "msec"), "\"\" as an exposure time value"},
  };
  for (const auto& c : cases) {
    const Row before{{"KVP", "55"}, {"MA", "50"}, {"TIME", "10"}, {"MAS", "1"}, {"ISO", "300"}, {"EQUAL", "yes"}};
    Row row = before;
    try {
      tech_before_post(row, c.ctx);
      ADD_FAILURE() << c.label << ": stored";
    } catch (const GateError& e) {
      const std::string msg = e.what();
      EXPECT_NE(msg.find("\"Acme\""), std::string::npos) << c.label << ": " << msg;
      EXPECT_NE(msg.find(c.must_mention), std::string::npos) << c.label << ": " << msg;
    }
    EXPECT_EQ(row, before) << c.label;
  }

  // Lists that are not needed by the rule that runs may be empty.
  Row row{{"KVP", "55"}, {"MAS", "3"}};
  EXPECT_NO_THROW(tech_before_post(row, generator(no_ma, true, "msec")));
  EXPECT_NO_THROW(tech_before_post(row, generator(no_mas, false, "msec")));

  // No lists at all count as empty ones.
  GateContext none = generator(full, false, "msec");
  none.lists = nullptr;
  EXPECT_THROW(tech_before_post(row, none), GateError);
}

// Which stored rows a generator's ladders cannot take as they stand: the
// check a generator switch runs over the user's chart.
TEST(GeneratorMisfits, CodesMustNameTheValuesTheRowShows) {
  struct Case {
    const char* label;
    const char* gen_unit;
    Row row;
    std::vector<std::string> why;
  } cases[] = {
      {"GXR row on GXR",
       "GXR",
       {{"KVP", "88"}, {"MA", "200"}, {"MA_SET", "13"}, {"TIME", "32ms"}, {"TIME_SET", "12"}},
       {}},
      {"codes as the mAs search writes them",
       "GXR",
       {{"KVP", "88"}, {"MA", "20"}, {"MA_SET", " 3"}, {"TIME", "5ms"}, {"TIME_SET", " 4"}},
       {}},
      {"GXR row on the portable unit",
       "PORT",
       {{"KVP", "88"}, {"MA", "200"}, {"MA_SET", "13"}, {"MAS", "6.40"}, {"TIME", "32ms"}, {"TIME_SET", "12"}},
       {"mAs \"6.40\" with code \"13\" is not one of its mAs steps"}},
      {"portable row on the portable unit", "PORT", {{"KVP", "64"}, {"MA_SET", "7"}, {"MAS", "2.0"}}, {}},
      {"mAs that is not its code's step",
       "PORT",
       {{"KVP", "64"}, {"MA_SET", "8"}, {"MAS", "2.0"}},
       {"mAs \"2.0\" with code \"8\" is not one of its mAs steps"}},
      {"portable row on GXR",
       "GXR",
       {{"KVP", "64"}, {"MA_SET", "7"}, {"MAS", "2.0"}},
       {"mA \"\" with code \"7\" is not one of its mA steps", "time \"\" with code \"\" is not one of its time steps"}},
      {"kVp beyond the portable unit",
       "PORT",
       {{"KVP", "121"}, {"MA_SET", "24"}, {"MAS", "100"}},
       {"kVp \"121\" is outside 40-120"}},
      {"kVp the GXR takes",
       "GXR",
       {{"KVP", "121"}, {"MA", "10"}, {"MA_SET", "0"}, {"TIME", "1ms"}, {"TIME_SET", "0"}},
       {}},
      {"no kVp",
       "GXR",
       {{"MA", "10"}, {"MA_SET", "0"}, {"TIME", "1ms"}, {"TIME_SET", "0"}},
       {"kVp \"\" is outside 40-255"}},
      {"code past the ladder",
       "GXR",
       {{"KVP", "70"}, {"MA", "400"}, {"MA_SET", "17"}, {"TIME", "1ms"}, {"TIME_SET", "0"}},
       {"mA \"400\" with code \"17\" is not one of its mA steps"}},
      {"code that is no number",
       "PORT",
       {{"KVP", "70"}, {"MA_SET", "7x"}, {"MAS", "2.0"}},
       {"mAs \"2.0\" with code \"7x\" is not one of its mAs steps"}},
      {"a generator file has no ladders", "Acme", {{"KVP", "999"}}, {}},
      {"no generator", "", {{"KVP", "999"}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(generator_misfits(c.row, c.gen_unit), c.why) << c.label;
}

TEST(MasCalc, FindsTheSteps) {
  struct Case {
    const char* target;
    const char* ma;
    const char* ma_set;
    const char* time;
    const char* time_set;
    const char* mas;
  } cases[] = {
      // Exact pairs end the search at the first one in time order and leave
      // MAS as typed: 1 mAs is 250 mA x 4 ms before 200 x 5 or 100 x 10.
      {"1", "250", "14", "4ms", " 3", "1"},
      {"10", "400", "16", "25ms", "11", "10"},
      // 3.2 mAs needs 10 ms: no current reaches it in 7 ms or less.
      {"3.2", "320", "15", "10ms", " 7", "3.2"},
      // 0.96 (320 x 3 ms) is 0.0201 away, 1.00 (250 x 4 ms, met later) 0.0199:
      // better by less than 1 percent, so the earlier pair is kept.
      {"0.9801", "320", "15", "3ms", " 2", "   0.96"},
      // 0.0195 against 0.0205 is about 5 percent better: the later pair wins.
      {"0.9805", "250", "14", "4ms", " 3", "   1.00"},
      // Between 16 (400 x 40 ms) and 20 (400 x 50 ms) no product lies; 1.99
      // against 2.01 is within 1 percent.
      {"18.01", "400", "16", "40ms", "13", "  16.00"},
      {"18.05", "400", "16", "50ms", "14", "  20.00"},
      // Beyond the top product the top pair is the closest.
      {"5000", "400", "16", "10.0s", "37", "4000.00"},
      // Nothing typed: the first pair is as close as any.
      {"", "10", " 0", "1ms", " 0", "   0.01"},
  };
  for (const auto& c : cases) {
    Row row{{"MAS", c.target}, {"MA", "64"}, {"TIME", "1s"}};
    mas_calc(row);
    expect_fields(row,
                  {{"MA", c.ma}, {"MA_SET", c.ma_set}, {"TIME", c.time}, {"TIME_SET", c.time_set}, {"MAS", c.mas}},
                  std::string("target ") + c.target);
  }
}

TEST(FocalSpot, LargeAboveOneHundredSixtyMilliamps) {
  struct Case {
    const char* ma;
    const char* spot;
  } cases[] = {{"200", "Large"}, {"160", "Small"}, {"160.9", "Small"}, {"161", "Large"},
               {"12.5", "Small"}, {" 320", "Large"}, {"", "Small"}, {"abc", "Small"}};
  for (const auto& c : cases) EXPECT_EQ(fspotdisp(c.ma), c.spot) << c.ma;
}

}  // namespace
}  // namespace orvexa::chart
