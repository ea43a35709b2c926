// Technique selection on the main window, the adjustment displays and the
// loading of the picked row onto the console.

#include <gtest/gtest.h>

#include <algorithm>

#include "chart_fixture.h"
#include "devices/gxr/protocol.h"
#include "engine/error.h"

namespace orvexa {
namespace {

using test::ChartStation;
using test::Row;

// Builds one technique row for Dog. The species and region are given in capitals in places while
// the lists hold "Dog" and "Chest", so the tests also depend on the link between the tables
// ignoring case.
Row tech(const char* region, const char* size, std::vector<std::pair<std::string, std::string>> more = {}) {
  Row r{{{"SPECIES", "DOG"}, {"REGION", region}, {"SIZE", size}}};
  for (auto& m : more) r.values.push_back(m);
  return r;
}

// A user "bob" whose chart has the species Dog and Cat and Dog's regions
// Chest and Intra Oral, with the given technique rows.
ChartStation& chart(ChartStation& s, const std::vector<Row>& rows, const std::string& ini = "") {
  // Prepares the files but does not start the station, so a test can still add lastset.txt or set
  // an echo before it calls start(). SP_ORDER puts Cat first, which makes Dog index 1 in the
  // species list.
  auto f = s.user("bob");
  s.root.put("c:\\orvex\\bob\\orvex.ini", ini);
  test::add_rows(f, "SPECIES", {{{{"SPECIES", "Cat"}, {"SP_ORDER", "01"}}}, {{{"SPECIES", "Dog"}, {"SP_ORDER", "02"}}}});
  test::add_rows(f, "REGIONS",
                 {{{{"SPECIES", "Dog"}, {"REGION", "Chest"}, {"RE_ORDER", "01"}}},
                  {{{"SPECIES", "Dog"}, {"REGION", "Intra Oral"}, {"RE_ORDER", "02"}}}});
  test::add_rows(f, "TECH", rows);
  return s;
}

TEST(Selection, LastSelectionPicksTheDefaultSizeAndBuildsItsRecipe) {
  ChartStation s;
  chart(s,
        {tech("CHEST", "10", {{"KVP", "60"}}),
         tech("CHEST", "*14", {{"KVP", "70"}, {"MULT", "2"}, {"EQUAL", "On"}, {"OUTL_BORD", "Dark"}, {"ISO_SET", "8"}}),
         tech("CHEST", "18", {{"KVP", "80"}})},
        "[invert]\r\nYES\r\n[rotate]\r\n90\r\n[histo_white]\r\n1800\r\n");
  // Species and region are saved as list positions counted from 0, here Dog and Chest, while the
  // size is saved as its text, asterisk included.
  s.root.put("c:\\orvex\\bob\\lastset.txt", "[SPECIES]\r\n1\r\n[REGION]\r\n0\r\n[SIZE]\r\n*14\r\n");
  auto& f = s.start();
  EXPECT_EQ(f.cb_species.text(), "Dog");
  EXPECT_EQ(f.cb_region.items, (std::vector<std::string>{"Chest", "Intra Oral"}));
  EXPECT_EQ(f.tech_size(), "*14");
  // The recipe mixes row and settings: MULT gives the 2, EQUAL and OUTL_BORD arrive in capitals as
  // ON and DARK, and the ini supplies 90 and 1800. Fields the row leaves out appear with defaults.
  EXPECT_EQ(f.session().macro_args, "_Y_2_1_20_.5_.5_ON_OFF_10_.9_100_DARK_OFF_N_N_90_0_1800");
  EXPECT_EQ(f.pa_kvpadj.caption, "70");
  // ISO step 8 is shown as 500; the steps are thirds of a stop, with 7 at 400 and 10 at 800.
  EXPECT_EQ(f.pa_isoadj.caption, "500");
  EXPECT_EQ(f.technique_rows().current, 1);
  // Closing writes the selection back, and an untouched one must come out exactly as it was read.
  f.FormClose();
  EXPECT_EQ(s.root.get("c:\\orvex\\bob\\lastset.txt"), "[SPECIES]\r\n1\r\n[REGION]\r\n0\r\n[SIZE]\r\n*14\r\n");
}

TEST(Selection, WithoutADefaultSizeTheFirstRow) {
  ChartStation s;
  chart(s, {tech("INTRA ORAL", "2"), tech("INTRA ORAL", "3"), tech("CHEST", "12")}, "[dental]\r\nYES\r\n");
  auto& f = s.start();
  f.cb_species.select("Dog");
  f.cb_speciesSelect();
  // Choosing a species also goes to its first region by RE_ORDER, here Chest, so 12 is picked
  // although the Intra Oral rows were added before it.
  EXPECT_EQ(f.tech_size(), "12");
  f.cb_region.select("Intra Oral");
  f.cb_regionSelect();
  EXPECT_EQ(f.tech_size(), "2");
  // A region with a default size switches the source all the same.
  f.cb_region.select("Chest");
  f.cb_regionSelect();
  s.rec.sent.clear();
  // The station's table is closed while the row is added through the folder, then reopened so that
  // the next pick finds it.
  s.setup->tech.close();
  test::add_rows(s.root.paths().host("c:\\orvex\\bob"), "TECH", {tech("INTRA ORAL", "*4")});
  s.setup->tech.open();
  f.cb_region.select("Intra Oral");
  f.cb_regionSelect();
  // The asterisk marks the default size and wins over 2 and 3, which were there first.
  EXPECT_EQ(f.tech_size(), "*4");
  EXPECT_EQ(s.rec.sent.back(), "dental");
}

// A station that has never saved its adjustments sends every technique as
// the chart holds it, whatever takes the kVp.
TEST(Selection, ANewStationSendsTheChartsOwnKvp) {
  // The expected sends leave out the camera. The GXR gets kVp, mA step and time step in one
  // message, the portable unit gets two, and the last setup has no generator to send to.
  struct Case {
    const char* ini;
    std::vector<std::string> sent;
  } cases[] = {
      {"[unit_name]\r\nGXR\r\n[gxr]\r\nYES\r\n", {"gxr 64 13 20"}},
      {"[unit_name]\r\nPORT\r\n[eq_present]\r\nYES\r\n", {"eq M 13", "eq V 64"}},
      {"[dr_present]\r\nYES\r\n", {}},
  };
  for (const auto& c : cases) {
    ChartStation s;
    chart(s, {tech("CHEST", "*10", {{"KVP", "64"}, {"MA_SET", "13"}, {"TIME_SET", "20"}, {"MAS", "4.0"}})}, c.ini);
    auto& f = s.start();  // no lastuser.txt
    s.rec.sent.clear();
    f.cb_species.select("Dog");
    f.cb_speciesSelect();
    EXPECT_EQ(f.pa_kvpadj.caption, "64") << c.ini;
    // The tag holds the number behind the caption, and the two must agree.
    EXPECT_EQ(f.pa_kv.tag, 64) << c.ini;
    std::vector<std::string> sent;
    // Camera messages are dropped and the " @" time suffix is cut off. Where there is no suffix,
    // find gives npos and substr keeps the whole text.
    for (const auto& x : s.rec.sent)
      if (x.rfind("camera", 0) != 0) sent.push_back(x.substr(0, x.find(" @")));
    EXPECT_EQ(sent, c.sent) << c.ini;
  }
}

// After a restart the row the grid stands on is the row whose technique the
// console shows, the generator gets and the recipe is built from, in every
// station build and whether or not the saved size was the region's default.
TEST(Selection, TheRestoredRowIsThePickedRow) {
  struct Case {
    Edition edition;
    const char* size;  // saved in lastset.txt
    const char* row;   // the row the table ends on
    const char* kvp, *mult;
  } cases[] = {
      {Edition::station, "18", "18", "80", "3"},
      {Edition::station, "*14", "*14", "70", "2"},
      {Edition::station, "99", "10", "60", "1"},  // not found: the first row
      {Edition::earlier, "18", "18", "80", "3"},
  };
  // Each case restarts with Dog and Chest saved and a different size. The checks then follow the
  // one row through the grid, the console, the recipe and the generator, since a mismatch in any
  // of them would mean an exposure with another row's values.
  for (const auto& c : cases) {
    ChartStation s(c.edition);
    chart(s,
          {tech("CHEST", "10", {{"KVP", "60"}, {"MULT", "1"}}), tech("CHEST", "*14", {{"KVP", "70"}, {"MULT", "2"}}),
           tech("CHEST", "18", {{"KVP", "80"}, {"MULT", "3"}})},
          "[unit_name]\r\nPORT\r\n[eq_present]\r\nYES\r\n");
    s.root.put("c:\\orvex\\bob\\lastset.txt",
               std::string("[SPECIES]\r\n1\r\n[REGION]\r\n0\r\n[SIZE]\r\n") + c.size + "\r\n");
    auto& f = s.start();
    EXPECT_EQ(f.tech_size(), c.row) << c.size;
    // Turns the size into its position in the grid, where the rows stand as 10, *14, 18.
    EXPECT_EQ(f.technique_rows().current, f.tech_size() == "10" ? 0 : f.tech_size() == "*14" ? 1 : 2) << c.size;
    EXPECT_EQ(f.pa_kv.caption, c.kvp) << c.size;
    EXPECT_EQ(f.pa_kvpadj.caption, c.kvp) << c.size;
    // Characters 2 to 4 are the MULT field with its underscores: "_Y_2_1..." yields "_2_".
    EXPECT_EQ(f.session().macro_args.substr(2, 3), std::string("_") + c.mult + "_") << c.size << " " << f.session().macro_args;  // MULT
    ASSERT_FALSE(s.rec.sent.empty()) << c.size;
    // Seven characters cover "eq V 80" and leave out the send time. The kVp is the last message of
    // a pick.
    EXPECT_EQ(s.rec.sent.back().substr(0, 7), std::string("eq V ") + c.kvp) << c.size;
  }
}

// A GXR generator that sets other values than it was sent (it clamps to its
// own limits) is told on the status line until the next pick.
TEST(Console, ATechniqueTheGeneratorDidNotTakeIsTold) {
  namespace gxr = devices::gxr;
  // Wraps a console report's bytes in the vector that the recorder takes, so the test can play the
  // generator's part.
  auto report = [](int kv, int ma, int time) {
    const auto d = gxr::console_report(kv, ma, time);
    return std::vector<std::uint8_t>(d.begin(), d.end());
  };
  ChartStation s;
  chart(s,
        {tech("CHEST", "*10", {{"KVP", "88"}, {"MA", "200"}, {"MA_SET", "13"}, {"TIME", "100ms"}, {"TIME_SET", "17"}}),
         tech("INTRA ORAL", "*2", {{"KVP", "60"}, {"MA_SET", "13"}, {"TIME_SET", "17"}})},
        "[unit_name]\r\nGXR\r\n[gxr]\r\nYES\r\n");
  auto& f = s.start();
  f.cb_species.select("Dog");
  f.cb_speciesSelect();
  ASSERT_EQ(s.rec.sent.back(), "gxr 88 13 17");
  s.rec.report(report(88, 13, 17));  // taken as sent
  EXPECT_EQ(f.generator_notice, "");
  // Two sends before the generator answers (a restart picks twice): the answer
  // to the first is no refusal of the second.
  f.cb_region.select("Intra Oral");
  f.cb_regionSelect();
  f.cb_region.select("Chest");
  f.cb_regionSelect();
  s.rec.report(report(60, 13, 17));
  EXPECT_EQ(f.generator_notice, "");
  s.rec.report(report(88, 13, 17));
  EXPECT_EQ(f.generator_notice, "");
  // This pick is answered before the next one, which leaves the send of 88 as the one still
  // waiting when the report of 80 arrives.
  f.cb_region.select("Intra Oral");
  f.cb_regionSelect();
  s.rec.report(report(60, 13, 17));
  f.cb_region.select("Chest");
  f.cb_regionSelect();
  // mA step 12 is 160 and step 13 is 200. The time came back as sent, so the notice does not
  // mention it.
  const std::string refused = "Generator set 80 kVp (chart: 88 kVp), 160 mA (chart: 200 mA)";
  s.rec.report(report(80, 12, 17));
  EXPECT_EQ(f.pa_kv.caption, "80");  // the console shows what the generator set
  EXPECT_EQ(f.generator_notice, refused);
  // A later change at the generator's own panel answers no send: the notice stays as it was.
  s.rec.report(report(81, 12, 17));
  EXPECT_EQ(f.generator_notice, refused);
  // The click sends time step 18, 125 ms, with the kVp and mA the console now shows. Only the time
  // differs in the answer, and the notice says "sent" instead of "chart" because the value came
  // from the console and not from the row.
  f.sp_timeClick(StepButton::Up);
  s.rec.report(report(81, 12, 17));
  EXPECT_EQ(f.generator_notice, "Generator set 100 ms (sent: 125 ms)");
  // The next pick clears it.
  f.cb_region.select("Intra Oral");
  f.cb_regionSelect();
  // The notice goes with the pick itself; no report has to arrive first.
  EXPECT_EQ(f.generator_notice, "");

  // Where the link waits for the generator's echo (the earlier build), the echo tells the same.
  ChartStation e(Edition::earlier);
  chart(e, {tech("CHEST", "*10", {{"KVP", "88"}, {"MA_SET", "13"}, {"TIME_SET", "17"}})},
        "[unit_name]\r\nGXR\r\n[gxr]\r\nYES\r\n");
  // The echo is set before start(), so it is there for every send. It differs from the row in kVp
  // alone: 80 against 88, with the same steps 13 and 17.
  e.rec.gxr_echo = devices::GxrEcho{false, 80, 13, 17};
  auto& g = e.start();
  g.cb_species.select("Dog");
  g.cb_speciesSelect();
  EXPECT_EQ(g.pa_kv.caption, "80");
  EXPECT_EQ(g.generator_notice, "Generator set 80 kVp (chart: 88 kVp)");
}

// Which region choices make the dental sensor the source, and when the
// sensor is really switched: only on a change, and only when it is present.
TEST(Selection, DentalSourceFollowsTheRegion) {
  struct Step {
    const char* region;
    ScanSource scan_source;
    // Empty means that the step must not switch the sensor at all.
    std::vector<std::string> device;  // what reached the sensor's link
  };
  const struct {
    const char* dental;
    std::vector<Step> steps;
  } cases[] = {
      {"YES",
       {{"Intra Oral", ScanSource::dental, {"dental"}},
        {"INTRAORAL", ScanSource::dental, {}},  // a second intra-oral region changes nothing
        {"Skull", ScanSource::normal, {"normal"}},
        {"Skull", ScanSource::normal, {}},
        {"INTRA-ORAL", ScanSource::normal, {}},
        {"INTRAORAL", ScanSource::dental, {"dental"}}}},
      {"NO", {{"Intra Oral", ScanSource::dental, {}}, {"Skull", ScanSource::normal, {}}}},
  };
  // The steps of a case run on one station, so each expectation depends on the source the step
  // before left behind. "Intra Oral" and "INTRAORAL" count as dental, but the hyphenated
  // "INTRA-ORAL" does not. With the sensor absent the session's source still changes, while
  // nothing is sent.
  for (const auto& c : cases) {
    ChartStation s;
    auto folder = s.user("bob");
    s.root.put("c:\\orvex\\bob\\orvex.ini", std::string("[dental]\r\n") + c.dental + "\r\n");
    test::add_rows(folder, "SPECIES", {{{{"SPECIES", "Dog"}, {"SP_ORDER", "01"}}}});
    std::vector<Row> regions, rows;
    int order = 1;
    for (const char* r : {"Skull", "Intra Oral", "INTRAORAL", "INTRA-ORAL"}) {
      // Gives the regions orders 01 to 04; the fixed leading zero keeps two digits for up to nine
      // regions.
      regions.push_back({{{"SPECIES", "Dog"}, {"REGION", r}, {"RE_ORDER", "0" + std::to_string(order++)}}});
      rows.push_back(tech(r, "10"));
    }
    test::add_rows(folder, "REGIONS", regions);
    test::add_rows(folder, "TECH", rows);
    auto& f = s.start();
    for (const auto& step : c.steps) {
      // Cleared at each step, so that a switch made earlier is not counted again.
      s.rec.sent.clear();
      f.cb_region.select(step.region);
      f.cb_regionSelect();
      const std::string what = std::string(c.dental) + " " + step.region;
      EXPECT_EQ(f.session().scan_source, step.scan_source) << what;
      std::vector<std::string> device;
      for (const auto& x : s.rec.sent)
        if (x == "dental" || x == "normal") device.push_back(x);
      EXPECT_EQ(device, step.device) << what;
    }
  }
}

TEST(Selection, AnEmptyChartShowsEmptyListsAndPicksNothing) {
  ChartStation s;
  s.user("bob");
  auto& f = s.start();
  EXPECT_TRUE(f.cb_species.items.empty());
  EXPECT_TRUE(f.cb_region.items.empty());
  EXPECT_EQ(f.session().macro_args, "");
  EXPECT_TRUE(f.technique_rows().rows.empty());
  // With no species to choose and no row to stand on, both handlers must return quietly, without a
  // recipe or an error message.
  f.cb_speciesSelect();
  f.te_pick();
  EXPECT_EQ(f.session().macro_args, "");
  EXPECT_TRUE(s.dialogs.transcript.empty());
}

TEST(Adjustments, KvpAndIsoShown) {
  struct Case {
    const char* ini;
    const char* kvp;
    // Index 5 is no offset and each index is 2 kVp, so 0 is -10 and 10 is +10. The result is held
    // in a range: 5 - 10 is shown as 40, and 118 + 10 becomes 120 on the portable unit but stays
    // 128 with dr_present.
    int kvp_index;
    const char* iso_set;
    // Index 3 is no offset and each index is one ISO step. Step 4 with -3 stays at 200, the lower
    // limit. Step 19 with +3 would be 22, which the D3S shows as 12800, while the setup without a
    // named camera stops at 6400.
    int density;
    const char* shown_kvp;
    const char* shown_iso;
    // Mostly the ISO step itself, but the D4 has its own numbering: 500 is step 8 and goes out as
    // 11.
    const char* camera_code;
  } cases[] = {
      {"", "38", 5, "4", 3, "40", "200", "4"},
      {"[eq_present]\r\nYES\r\n", "118", 10, "4", 0, "120", "200", "4"},
      {"[dr_present]\r\nYES\r\n", "118", 10, "19", 6, "128", "6400", "19"},
      {"[dr_present]\r\nYES\r\n", "5", 0, "", 3, "40", "200", "4"},
      {"", "70", 10, "7", 3, "70", "400", "7"},  // no equipment: the kVp offset does nothing
      {"[capdevice]\r\nD3S\r\n", "70", 5, "19", 6, "70", "12800", "22"},
      {"[capdevice]\r\nD4\r\n", "70", 5, "7", 4, "70", "500", "11"},
  };
  for (const auto& c : cases) {
    ChartStation s;
    chart(s, {tech("CHEST", "*10", {{"KVP", c.kvp}, {"ISO_SET", c.iso_set}})}, c.ini);
    auto& f = s.start();
    // The indexes are set without their click handlers, so it is the pick below that has to apply
    // the offsets.
    f.bu_kvp.item_index = c.kvp_index;
    f.bu_density.item_index = c.density;
    f.cb_species.select("Dog");
    f.cb_speciesSelect();
    EXPECT_EQ(f.pa_kvpadj.caption, c.shown_kvp) << c.ini << c.kvp;
    EXPECT_EQ(f.pa_isoadj.caption, c.shown_iso) << c.ini << c.iso_set;
    EXPECT_EQ(f.session().cam_iso_code, c.camera_code) << c.ini << c.iso_set;
  }
}

TEST(Console, LoadingByGeneratorKind) {
  struct Case {
    const char* ini;
    // The offset is applied before the limits: 253 + 4 is held at 255 and 45 - 10 is raised to 40
    // on the GXR, and 115 + 10 is held at 120 on the portable unit. For Acme index 10 changes
    // nothing, as no equipment takes the kVp.
    int kvp_index;
    std::vector<std::pair<std::string, std::string>> row;
    // For the GXR the last three come from the steps: 10 and 27 are 100 mA and 1000 ms, hence 100
    // mAs. Steps beyond the scale, 24 and 99, fall back to its top, 400 mA and 10000 ms. For Acme
    // the row's own text is shown, with "125.00" shortened to "125.0".
    std::vector<std::string> captions;  // kV, mA, time, mAs
    // Without [gxr] YES the console still computes the GXR values but sends nothing. The portable
    // unit gets its kVp 200 ms after the mAs step.
    std::vector<std::string> sent;
  } cases[] = {
      {"[unit_name]\r\nGXR\r\n[gxr]\r\nYES\r\n", 7, {{"KVP", "253"}, {"MA_SET", "10"}, {"TIME_SET", "27"}},
       {"255", "100", " 1000", "  100"}, {"gxr 255 10 27"}},
      {"[unit_name]\r\nGXR\r\n[gxr]\r\nYES\r\n", 0, {{"KVP", "45"}, {"MA_SET", "0"}, {"TIME_SET", "0"}},
       {"40", "10", "    1", " 0.01"}, {"gxr 40 0 0"}},
      {"[unit_name]\r\nGXR\r\n", 5, {{"KVP", "70"}, {"MA_SET", "24"}, {"TIME_SET", "99"}},  // codes of another generator
       {"70", "400", "10000", " 4000"}, {}},
      {"[unit_name]\r\nPORT\r\n[eq_present]\r\nYES\r\n", 10, {{"KVP", "115"}, {"MA_SET", "16"}},
       {"120", "", "", "16"}, {"eq M 16 @0", "eq V 120 @200"}},
      {"[unit_name]\r\nAcme\r\n", 10, {{"KVP", "72"}, {"MA", "200"}, {"TIME", "0.0125"}, {"MAS", "2.5"}},
       {"72", "200", "0.0125", "2.5"}, {}},
      {"[unit_name]\r\nAcme\r\n", 5, {{"KVP", "72"}, {"TIME", "125.00"}}, {"72", "", "125.0", ""}, {}},
      {"[unit_name]\r\nAcme\r\n", 5, {{"KVP", "72"}, {"TIME", "12.50"}}, {"72", "", "12.50", ""}, {}},
      {"[unit_name]\r\nMasGen\r\n", 5, {{"KVP", "72"}, {"MA", "200"}, {"TIME", "20"}, {"MAS", "4"}},
       {"72", "", "", "4"}, {}},
  };
  for (const auto& c : cases) {
    ChartStation s;
    // This generator's list has mAs alone, so the MasGen case expects blank mA and time although
    // the row holds both.
    s.root.put("c:\\orvex\\MasGen.dis", "[MAS]\r\n4\r\n");
    auto row = tech("CHEST", "*10");
    for (auto& v : c.row) row.values.push_back(v);
    chart(s, {row}, c.ini);
    auto& f = s.start();
    f.bu_kvp.item_index = c.kvp_index;
    s.rec.sent.clear();
    s.clock.advance(0);
    // Read just before the pick, so the send times can be compared as distances from it.
    const auto t0 = s.clock.now_ms();
    f.cb_species.select("Dog");
    f.cb_speciesSelect();
    std::vector<std::string> captions = {f.pa_kv.caption, f.pa_ma.caption, f.pa_time.caption, f.pa_mas.caption};
    EXPECT_EQ(captions, c.captions) << c.ini;
    std::vector<std::string> sent;
    // The loop variable is a reference, because the absolute time after "@" is rewritten in place:
    // a send at t0 + 200 becomes "@200".
    for (auto& x : s.rec.sent) {
      if (x.rfind("eq ", 0) == 0) {
        const auto at = x.rfind('@');
        x = x.substr(0, at + 1) + std::to_string(std::stoll(x.substr(at + 1)) - t0);
      }
      if (x.rfind("camera", 0) != 0) sent.push_back(x);
    }
    EXPECT_EQ(sent, c.sent) << c.ini;
  }
}

TEST(Console, KvpOffsetClickSendsToTheGenerators) {
  ChartStation s;
  chart(s, {tech("CHEST", "*10", {{"KVP", "70"}})}, "[eq_present]\r\nYES\r\n[unit_name]\r\nPORT\r\n");
  auto& f = s.start();
  f.cb_species.select("Dog");
  f.cb_speciesSelect();
  s.rec.sent.clear();
  // Three places past index 5 at 2 kVp each give +6, and 70 becomes 76. Here the click handler is
  // called, and it sends the kVp alone without repeating the mAs step.
  f.bu_kvp.item_index = 8;  // +6
  f.bu_kvpClick();
  EXPECT_EQ(f.pa_kv.caption, "76");
  ASSERT_EQ(s.rec.sent.size(), 1u);
  EXPECT_EQ(s.rec.sent[0].substr(0, 7), "eq V 76");
}

}  // namespace
}  // namespace orvexa

namespace orvexa {
namespace {

using test::ChartStation;

TEST(StoreGate, PostsGoThroughTheRulesOfTheGeneratorInUse) {
  ChartStation s;
  chart(s, {tech("CHEST", "*10", {{"KVP", "70"}, {"MA", "100"}, {"TIME", "100ms"}, {"MAS", "    8.00"}})},
        "[unit_name]\r\nGXR\r\n");
  auto& f = s.start();
  f.cb_species.select("Dog");
  f.cb_speciesSelect();
  Tsetup& t = *s.setup;
  // Activating the window fills the pick lists for the unit in use. The 17 mA values match steps 0
  // to 16, from 10 to 400 mA.
  t.FormActivate();
  EXPECT_EQ(t.pick_lists.ma.size(), 17u);
  t.tech.first();
  t.tech.edit();
  // 30 is not on the GXR scale, so the post moves it to 32, step 5, and updates the focal spot and
  // the mAs to match.
  t.tech.set_field("MA", "30");
  t.tech.post();
  EXPECT_EQ(t.tech.field("MA"), "32");
  EXPECT_EQ(t.tech.field("MA_SET"), "5");
  EXPECT_EQ(t.tech.field("fspotdisp"), "Small");
  t.tech.edit();
  // Noted when the edit begins, so that the post can tell a changed mAs from an old one. It shows
  // the earlier post's result: 32 mA for 100 ms is 3.20.
  EXPECT_EQ(t.mas_at_edit, "    3.20");
  // With the mAs changed, the gate works the other way round and finds mA and time for it: 400 mA
  // for 25 ms is 10.00. The larger current also brings the large focal spot.
  t.tech.set_field("MAS", "10");
  t.tech.post();
  EXPECT_EQ(t.tech.field("MA"), "400");
  EXPECT_EQ(t.tech.field("TIME"), "25ms");
  EXPECT_EQ(t.tech.field("MAS"), "   10.00");
  EXPECT_EQ(t.tech.field("fspotdisp"), "Large");
}

TEST(StoreGate, AnEmptyGeneratorListRefusesTheStore) {
  ChartStation s;
  // The unit file has mA and time but no kVp list, so the gate has nothing to check the new kVp
  // against.
  s.root.put("c:\\orvex\\Acme.dis", "[MA]\r\n100\r\n[MSEC]\r\n20\r\n");
  chart(s, {tech("CHEST", "*10", {{"KVP", "70"}})}, "[unit_name]\r\nAcme\r\n");
  auto& f = s.start();
  EXPECT_EQ(f.session().gen_unit_files, std::vector<std::string>{"Acme"});
  f.cb_species.select("Dog");
  f.cb_speciesSelect();
  Tsetup& t = *s.setup;
  t.FormActivate();
  t.tech.first();
  // Setting a field on a browsing table opens the edit by itself, so no edit() call is needed
  // first.
  t.tech.set_field("KVP", "75");
  try {
    t.tech.post();
    ADD_FAILURE() << "the store went through";
  } catch (const engine::Error& e) {
    EXPECT_NE(std::string(e.what()).find("Acme"), std::string::npos) << e.what();
  }
  // The refused row stays in edit with the operator's input. It takes the cancel below to bring
  // back the stored 70.
  EXPECT_EQ(t.tech.state(), engine::DataSetState::edit);
  t.tech.cancel();
  EXPECT_EQ(t.tech.field("KVP"), "70");
}

TEST(TechniqueSettings, TheSetIsChosenAtOnce) {
  ChartStation s;
  // The extension is matched whatever its case, and notes.txt must stay out of the list of units.
  s.root.put("c:\\orvex\\Alpha.DIS", "[KVP]\r\n60\r\n");
  s.root.put("c:\\orvex\\beta.dis", "[SEC]\r\n1\r\n");
  s.root.put("c:\\orvex\\notes.txt", "");
  chart(s, {}, "[unit_name]\r\nbeta\r\n");
  auto& f = s.start();
  // The time unit follows the section found in the chosen unit's file, here [SEC].
  EXPECT_EQ(f.settings().time_unit, "sec");
  Tsetup& t = *s.setup;
  t.FormShow();
  EXPECT_EQ(t.cb_setunit.items, (std::vector<std::string>{"Alpha", "beta"}));
  EXPECT_TRUE(t.rb_setother.checked);
  EXPECT_EQ(t.cb_setunit.text(), "beta");
  // This button takes effect immediately and hides the name list. The other button just brings the
  // list back, since it cannot know which unit is meant until a name is picked.
  t.rb_setgxrClick();
  EXPECT_EQ(f.settings().gen_unit, "GXR");
  EXPECT_FALSE(t.cb_setunit.visible);
  t.rb_setotherClick();
  EXPECT_TRUE(t.cb_setunit.visible);
  EXPECT_EQ(f.settings().gen_unit, "GXR");  // unchanged until a name is chosen
  t.cb_setunit.select("Alpha");
  t.cb_setunitChange();
  EXPECT_EQ(f.settings().gen_unit, "Alpha");
  // The pick lists are filled on activation, so the window is activated again to see the lists of
  // the newly chosen unit.
  t.FormActivate();
  EXPECT_EQ(t.pick_lists.kvp, std::vector<std::string>{"60"});
}

}  // namespace
}  // namespace orvexa

namespace orvexa {
namespace {

TEST(Selection, TheGridViewNeverPostsARowBeingEdited) {
  ChartStation s;
  chart(s, {tech("CHEST", "*10", {{"KVP", "70"}}), tech("CHEST", "12", {{"KVP", "72"}})});
  auto& f = s.start();
  f.cb_species.select("Dog");
  f.cb_speciesSelect();
  const auto before = f.technique_rows();
  ASSERT_EQ(before.rows.size(), 2u);
  // The grid view reads the same table, and moving its cursor during an edit would post the
  // unfinished row. The view must therefore return the stored values, without the 99, and leave
  // the edit open.
  s.setup->tech.set_field("KVP", "99");  // an edit in progress
  const auto during = f.technique_rows();
  EXPECT_EQ(during.rows, before.rows);
  EXPECT_EQ(s.setup->tech.state(), engine::DataSetState::edit);
  // Drops the unfinished edit so that nothing is pending when the station is torn down.
  s.setup->tech.cancel();
}

}  // namespace
}  // namespace orvexa
