// A worklist step's technique by the installation's procedure table: picked
// by the operator's own steps, so the console and the generator end where
// the clicks would have left them; a step the table or the chart cannot
// follow leaves the technique alone. And the records edition's species
// pick from an animal's species.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "chart/procedure_map.h"
#include "fakes.h"

namespace orvexa {
namespace {

using test::Station;
using Kind = TForm1::StepTechnique::Kind;

const char* const kPortableUser = "[eq_present]\r\nYES\r\n[eq_comno]\r\n1\r\n[unit_name]\r\nPORT\r\n";

// What the operator and the devices see of the technique.
struct Shown {
  std::string species, region, size, kv, macro;
  auto operator<=>(const Shown&) const = default;
};
Shown shown(TForm1& f) {
  return {f.cb_species.text(), f.cb_region.text(), f.tech_size(), f.pa_kv.caption, f.session().macro_args};
}

std::vector<std::string> untimed(const std::vector<std::string>& sent) {
  std::vector<std::string> out;
  for (const auto& x : sent) out.push_back(x.substr(0, x.find(" @")));
  return out;
}

void procedures(Station& s, const std::string& text) { s.root.put(chart::procedures_path(s.inst()), text); }

TEST(StepTechnique, APickTakesTheMappedTechniqueAsTheOperatorsClicksWould) {
  const std::string table =
      "RP-7|Feline|Chest|18\r\n"
      "Skull survey|equine|SKULL\r\n"
      "Abdomen|Dog|Abdomen|10\r\n";
  const struct {
    const char* what;
    chart::ProcedureKeys step;
    const char* species;
    const char* region;
    int row;     // of the region's rows: 10, *14, 18
    bool sized;  // the mapping names a size: the operator clicks its row
  } cases[] = {
      {"by code, with a size", {"RP-7", "Thorax", ""}, "Feline", "Chest", 2, true},
      {"by description, the region's default size", {"", "skull survey", ""}, "Equine", "Skull", 1, false},
      {"by the step's description, the species by its other name", {"", "", "ABDOMEN"}, "Canine", "Abdomen", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station picked, clicked;
    for (Station* s : {&picked, &clicked}) {
      s->user("bob", kPortableUser);
      procedures(*s, table);
      s->start();
      s->rec.sent.clear();
    }
    TForm1& f = *picked.form;
    const auto got = f.pick_step_technique(c.step);
    EXPECT_EQ(got.kind, Kind::selected) << got.text;
    EXPECT_NE(got.text.find(c.species), std::string::npos) << got.text;

    // The same technique by the clicks on the main window.
    TForm1& g = *clicked.form;
    ASSERT_TRUE(g.cb_species.select(c.species));
    g.cb_speciesSelect();
    ASSERT_TRUE(g.cb_region.select(c.region));
    g.cb_regionSelect();
    if (c.sized) {
      g.select_technique_row(c.row);
      g.gr_techCellClick();
    }

    EXPECT_EQ(shown(f), shown(g));
    EXPECT_EQ(f.cb_species.text(), c.species);
    EXPECT_EQ(f.cb_region.text(), c.region);
    EXPECT_EQ(f.technique_rows().current, c.row);
    EXPECT_EQ(untimed(picked.rec.sent), untimed(clicked.rec.sent));
    EXPECT_NE(untimed(picked.rec.sent).back().find("eq V " + std::to_string(60 + 10 * c.row)), std::string::npos);
  }
}

TEST(StepTechnique, AStepTheTableOrTheChartCannotFollowLeavesTheTechnique) {
  const struct {
    const char* what;
    const char* table;
    Kind kind;
    const char* told;  // a part of the text
  } cases[] = {
      {"no table", nullptr, Kind::unmapped, "No technique is mapped for \"Stifle\"."},
      {"not in the table", "Thorax|Canine|Chest\r\n", Kind::unmapped, "No technique is mapped for \"Stifle\"."},
      {"its line cannot be used", "Stifle|Canine\r\n", Kind::unmapped, "line 1: "},
      {"a species the chart lacks", "Stifle|Bovine|Chest\r\n", Kind::lacking, "the species \"Bovine\""},
      {"a region the species lacks", "stifle|Canine|Stifle\r\n", Kind::lacking, "the region \"Stifle\" of Canine"},
      {"a size the region lacks", "STIFLE|Canine|Chest|22\r\n", Kind::lacking, "the size 22 of Canine, Chest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station s;
    s.user("bob", kPortableUser);
    if (c.table) procedures(s, c.table);
    TForm1& f = s.start();
    // The operator's own technique: Feline, Skull, the largest size.
    f.cb_species.select("Feline");
    f.cb_speciesSelect();
    f.cb_region.select("Skull");
    f.cb_regionSelect();
    f.select_technique_row(2);
    f.gr_techCellClick();
    const Shown before = shown(f);
    s.rec.sent.clear();
    const auto got = f.pick_step_technique({"RP-1", "Stifle", "Stifle lateral"});
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_NE(got.text.find(c.told), std::string::npos) << got.text;
    EXPECT_EQ(shown(f), before);
    EXPECT_EQ(untimed(s.rec.sent), std::vector<std::string>{});
  }
}

TEST(StepTechnique, AnAnimalsSpeciesSelectsTheChartsSpecies) {
  Station s;
  s.user("bob", kPortableUser);
  TForm1& f = s.start();
  ASSERT_EQ(f.cb_species.text(), "Canine");
  const struct {
    const char* species;
    bool changed;
    const char* now;
  } steps[] = {
      {"Cat", true, "Feline"},        {"feline (example)", false, "Feline"}, {"Bovine", false, "Feline"},
      {"", false, "Feline"},          {"HORSE", true, "Equine"},             {"Canine", true, "Canine"},
  };
  for (const auto& st : steps) {
    // The region the operator picked stays while the species does.
    const std::string region = f.cb_region.text();
    EXPECT_EQ(f.select_species_like(st.species), st.changed) << st.species;
    EXPECT_EQ(f.cb_species.text(), st.now) << st.species;
    EXPECT_EQ(f.cb_region.text(), st.changed ? "Abdomen" : region) << st.species;
    f.cb_region.select("Skull");
    f.cb_regionSelect();
  }
}

}  // namespace
}  // namespace orvexa
