// The installation's procedure table: which mapping a worklist step finds,
// the file as written and read back (a bad line told by its number and
// skipped), and the chart species an animal's species names.

#include "chart/procedure_map.h"

#include <gtest/gtest.h>

#include "support.h"

namespace orvexa::chart {
namespace {

const std::vector<ProcedureTechnique> kTable = {
    {"RP-THX", "Canine", "Thorax", "14"},
    {"Thorax two views", "Canine", "Thorax", ""},
    {"Pelvis VD", "Canine", "Pelvis", "20"},
    {"Skull", "Feline", "Skull", ""},
};

TEST(ProcedureMap, AStepFindsItsMappingByCodeThenDescriptionThenStepDescription) {
  const struct {
    const char* what;
    ProcedureKeys keys;
    const char* found;  // the procedure of the mapping found; null for none
  } cases[] = {
      {"code", {"RP-THX", "", ""}, "RP-THX"},
      {"the code wins over the description", {"RP-THX", "Pelvis VD", ""}, "RP-THX"},
      {"an unmapped code falls back on the description", {"RP-999", "Pelvis VD", "Skull"}, "Pelvis VD"},
      {"the description wins over the step's", {"", "Pelvis VD", "Skull"}, "Pelvis VD"},
      {"the step's description last", {"RP-999", "Abdomen", "skull"}, "Skull"},
      {"case does not count", {"", "THORAX TWO VIEWS", ""}, "Thorax two views"},
      {"surrounding blanks do not count", {" rp-thx\t", "", ""}, "RP-THX"},
      {"inner blanks do", {"", "Thorax  two views", ""}, nullptr},
      {"a part is no match", {"", "Thorax", ""}, nullptr},
      {"nothing asked", {"", " ", ""}, nullptr},
  };
  for (const auto& c : cases) {
    const auto found = find_technique(kTable, c.keys);
    if (!c.found) {
      EXPECT_FALSE(found) << c.what << ": found " << found->procedure;
      continue;
    }
    ASSERT_TRUE(found) << c.what;
    EXPECT_EQ(found->procedure, c.found) << c.what;
  }
  EXPECT_EQ((ProcedureKeys{"RP1", " Thorax two views ", "Thorax"}).shown(), "Thorax two views");
  EXPECT_EQ((ProcedureKeys{"RP1", "", "Thorax"}).shown(), "Thorax");
  EXPECT_EQ((ProcedureKeys{"RP1", "", ""}).shown(), "RP1");
}

TEST(ProcedureMap, TheFileRoundTripsAndABadLineIsToldByItsNumberAndSkipped) {
  test::TempRoot root;
  const std::string inst = "c:\\orvex";
  root.files().make_folder(inst);
  // No file yet: an empty table, nothing to warn about.
  const ProcedureTable none = read_procedures(root.files(), inst);
  EXPECT_TRUE(none.rows.empty());
  EXPECT_TRUE(none.warnings.empty());

  const std::vector<ProcedureTechnique> rows = {{"Thorax two views", "Canine (example)", "Thorax", "*14"},
                                                {"Bauchhöhle", "Féline", "Abdomen", ""}};
  ASSERT_TRUE(write_procedures(root.files(), inst, rows));
  EXPECT_EQ(root.get(procedures_path(inst)),
            "Thorax two views|Canine (example)|Thorax|*14\r\nBauchhöhle|Féline|Abdomen\r\n");
  ProcedureTable back = read_procedures(root.files(), inst);
  EXPECT_EQ(back.rows, rows);
  EXPECT_TRUE(back.warnings.empty());

  // A file written by hand: a byte-order mark, blanks, a comment, and lines
  // that cannot be used, each told by its number; the good lines are kept.
  root.put(procedures_path(inst),
           "\xEF\xBB\xBF# procedure|species|region|size\n"
           " Skull | Feline | Skull \n"
           "\n"
           "Thorax|Canine\n"
           "Pelvis|Canine|Pelvis|20|extra\n"
           "|Canine|Thorax\n"
           "Stifle|Canine|\n"
           "SKULL|Canine|Skull\n"
           "Carpus|Can\xE9|Extremity\n"
           "Abdomen|Canine|Abdomen|20\r\n");
  back = read_procedures(root.files(), inst);
  EXPECT_EQ(back.rows, (std::vector<ProcedureTechnique>{{"Skull", "Feline", "Skull", ""},
                                                         {"Abdomen", "Canine", "Abdomen", "20"}}));
  ASSERT_EQ(back.warnings.size(), 6u);
  const char* told[] = {"line 4: ", "line 5: ", "line 6: no procedure", "line 7: no region",
                        "line 8: \"SKULL\" is mapped on line 2 already", "line 9: not UTF-8"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(back.warnings[i].starts_with(told[i])) << back.warnings[i];
  // Saved again (as the setup window does), the file's comment and the
  // lines not used stay in it as comments: nothing typed is lost, and
  // nothing is warned of twice.
  ASSERT_TRUE(write_procedures(root.files(), inst, back.rows, back.kept));
  EXPECT_EQ(root.get(procedures_path(inst)),
            "# procedure|species|region|size\r\n"
            "# not used: Thorax|Canine\r\n"
            "# not used: Pelvis|Canine|Pelvis|20|extra\r\n"
            "# not used: |Canine|Thorax\r\n"
            "# not used: Stifle|Canine|\r\n"
            "# not used: SKULL|Canine|Skull\r\n"
            "# not used: Carpus|Can\xE9|Extremity\r\n"
            "Skull|Feline|Skull\r\n"
            "Abdomen|Canine|Abdomen|20\r\n");
  const ProcedureTable again = read_procedures(root.files(), inst);
  EXPECT_EQ(again.rows, back.rows);
  EXPECT_TRUE(again.warnings.empty());
  EXPECT_EQ(again.kept, back.kept);

  // Rows that would not read back as they are are refused whole, and the
  // file stays as it was.
  const std::string before = root.get(procedures_path(inst));
  for (const auto& bad : std::vector<std::vector<ProcedureTechnique>>{
           {{"Thorax", "Canine", "", ""}},
           {{"Thorax|Lateral", "Canine", "Thorax", ""}},
           {{"Thorax", "Canine", "Thorax", "14\n"}},
           {{"# Thorax", "Canine", "Thorax", ""}},
           {{"Thorax", "Canine", "Thorax", ""}, {" thorax ", "Feline", "Thorax", ""}},
       }) {
    const Status st = write_procedures(root.files(), inst, bad);
    EXPECT_FALSE(st) << bad.front().procedure;
    EXPECT_FALSE(procedure_problems(bad).empty());
  }
  EXPECT_EQ(root.get(procedures_path(inst)), before);
}

TEST(ProcedureMap, SizesCompareWithoutTheDefaultMark) {
  const struct {
    const char* chart;
    const char* wanted;
    bool same;
  } cases[] = {{"*14", "14", true}, {"14", "*14", true}, {" 14 ", "14", true}, {"14", "140", false},
               {"L", "l", true},    {"14", "", false},   {"*", "", false}};
  for (const auto& c : cases) EXPECT_EQ(same_size(c.chart, c.wanted), c.same) << c.chart << " / " << c.wanted;
}

TEST(ProcedureMap, AnAnimalsSpeciesFindsTheChartsSpecies) {
  const std::vector<std::string> chart = {"Canine (example)", "Feline", "Equine", "Avian (example)", "Dog show"};
  const struct {
    const char* species;
    int index;  // -1: none
  } cases[] = {
      {"Canine (example)", 0}, {"canine", 0}, {"  CANINE  ", 0}, {"Dog", 0},     {"dog (mixed)", 0},
      {"Cat", 1},              {"FELINE", 1}, {"Horse", 2},      {"Equine", 2},  {"avian", 3},
      {"Dog show", 4},         {"Bovine", -1}, {"Do", -1},       {"", -1},       {"(example)", -1},
  };
  for (const auto& c : cases) {
    const auto got = match_species(chart, c.species);
    EXPECT_EQ(got ? static_cast<int>(*got) : -1, c.index) << c.species;
  }
  // The same name wins over the other name of the same animal.
  EXPECT_EQ(match_species({"Canine", "Dog"}, "Dog"), std::optional<std::size_t>(1));
  EXPECT_EQ(match_species({"Dog", "Canine"}, "canine"), std::optional<std::size_t>(1));
  EXPECT_FALSE(match_species({"Feline"}, "Dog"));
}

}  // namespace
}  // namespace orvexa::chart
