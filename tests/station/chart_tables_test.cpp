// The technique tables on the setup window: linking, clean-up, rebuild and
// the structure migration, on real table files.

#include <gtest/gtest.h>

#include "chart/tables.h"
#include "engine/data_set.h"
#include "engine/table.h"
#include "chart_fixture.h"

namespace orvexa {
namespace {

using test::ChartStation;
using test::Row;
using test::TempRoot;
using test::add_rows;
using test::column;

// The rows go in out of order and in differing case, so the expected lists come out right only if
// the tables follow their order fields and the links ignore case: "Dog" and "Skull" have to find
// the "DOG", "SKULL" rows of TECH.
TEST(ChartTables, MixedCaseNamesFindTheirUpperCaseTechniques) {
  ChartStation s;
  auto bob = s.user("bob");
  // The order field is text and sorts as text: " 1" comes before "02" because a space sorts before
  // a zero, which puts cat ahead of Dog.
  add_rows(bob, "SPECIES", {{{{"SPECIES", "Dog"}, {"SP_ORDER", "02"}}}, {{{"SPECIES", "cat"}, {"SP_ORDER", " 1"}}}});
  add_rows(bob, "REGIONS",
           {{{{"SPECIES", "Dog"}, {"REGION", "Chest"}, {"RE_ORDER", "02"}}},
            {{{"SPECIES", "Dog"}, {"REGION", "Skull"}, {"RE_ORDER", "01"}}},
            {{{"SPECIES", "cat"}, {"REGION", "Chest"}, {"RE_ORDER", "01"}}}});
  // CHEST occurs under both DOG and CAT, so a link on the region alone would mix size 22 with size
  // 7.
  add_rows(bob, "TECH",
           {{{{"SPECIES", "DOG"}, {"REGION", "SKULL"}, {"SIZE", "18"}, {"TE_ORDER", "02"}}},
            {{{"SPECIES", "DOG"}, {"REGION", "SKULL"}, {"SIZE", "*14"}, {"TE_ORDER", "01"}}},
            {{{"SPECIES", "DOG"}, {"REGION", "CHEST"}, {"SIZE", "22"}, {"TE_ORDER", "01"}}},
            {{{"SPECIES", "CAT"}, {"REGION", "CHEST"}, {"SIZE", "7"}, {"TE_ORDER", "01"}}}});
  s.start();
  Tsetup& t = *s.setup;
  // The species in SP_ORDER; the first species' regions in RE_ORDER; their sizes in TE_ORDER.
  EXPECT_EQ(column(t.species, "SPECIES"), (std::vector<std::string>{"cat", "Dog"}));
  t.species.last();  // "Dog": the regions and techniques follow
  EXPECT_EQ(column(t.regions, "REGION"), (std::vector<std::string>{"Skull", "Chest"}));
  // Puts the region cursor on Skull, wherever reading the column left it; the techniques follow
  // that cursor.
  t.regions.first();
  EXPECT_EQ(column(t.tech, "SIZE"), (std::vector<std::string>{"*14", "18"}));
  // The absolute count depends on how often the start and the moves above picked a size, so the
  // check is only that moving to Chest adds to it.
  const int picks = s.picks;
  t.regions.last();
  EXPECT_EQ(column(t.tech, "SIZE"), std::vector<std::string>{"22"});
  EXPECT_GT(s.picks, picks);
}

// One row per table survives in each chart: Dog, Dog with Chest, and DOG with CHEST at size 10. A
// blank species or region name counts as an orphan too.
TEST(ChartTables, RebuildDeletesOrphansInEveryUserAndPacks) {
  ChartStation s;
  for (const char* name : {"amy", "bob"}) {
    auto f = s.user(name);
    add_rows(f, "SPECIES", {{{{"SPECIES", "Dog"}, {"SP_ORDER", "01"}}}, {{{"SPECIES", ""}, {"SP_ORDER", "02"}}}});
    add_rows(f, "REGIONS",
             {{{{"SPECIES", "Dog"}, {"REGION", "Chest"}, {"RE_ORDER", "01"}}},
              {{{"SPECIES", "Horse"}, {"REGION", "Hoof"}, {"RE_ORDER", "01"}}},
              {{{"SPECIES", "DOG"}, {"REGION", ""}, {"RE_ORDER", "02"}}}});
    // The HORSE row has a matching region, Hoof, but that region is itself an orphan because no
    // species Horse exists. Matching against the untouched REGIONS table would therefore keep it.
    // The PAW row has a species but no region.
    add_rows(f, "TECH",
             {{{{"SPECIES", "DOG"}, {"REGION", "CHEST"}, {"SIZE", "10"}}},
              {{{"SPECIES", "HORSE"}, {"REGION", "HOOF"}, {"SIZE", "12"}}},
              {{{"SPECIES", "DOG"}, {"REGION", "PAW"}, {"SIZE", "3"}}}});
  }
  s.root.files().make_folder("c:\\orvex\\nochart");  // a user without tables is passed over
  s.root.put("c:\\orvex\\nochart\\orvex.ini", "");
  s.start();
  s.setup->bu_rebuildClick();
  EXPECT_EQ(s.dialogs.transcript.back(), "Orvexa Image Processing: All User Files Rebuilt & Reindexed.");
  EXPECT_FALSE(s.setup->pa_rebuild.visible);
  for (const char* name : {"amy", "bob"}) {
    auto f = s.root.paths().host(std::string("c:\\orvex\\") + name);
    // A separate database reads back what the rebuild left on disk, not what the setup window
    // holds in its own tables.
    engine::Database db(f);
    engine::DataSet sp(db, "SPECIES"), re(db, "REGIONS"), te(db, "TECH");
    sp.open();
    re.open();
    te.open();
    EXPECT_EQ(sp.record_count(), 1u) << name;  // packed: deleted rows are gone from the file
    EXPECT_EQ(column(re, "REGION"), std::vector<std::string>{"Chest"}) << name;
    EXPECT_EQ(re.record_count(), 1u);
    EXPECT_EQ(column(te, "SIZE"), std::vector<std::string>{"10"}) << name;
    EXPECT_EQ(te.record_count(), 1u);
  }
  // Back on the current user, linked again.
  EXPECT_TRUE(s.setup->tech.active());
  // The rebuild works through the other users' folders as well, so the setup window must be
  // pointed back at amy, the user it started on.
  EXPECT_EQ(s.setup->db_orvex.data_path(), s.root.paths().host("c:\\orvex\\amy"));
}

// A technu.dbf in the installation folder is what asks for the migration, and it supplies the new
// structure. Users a and c have old tables with rows to carry over, while b has none.
TEST(ChartTables, MigrationMovesEveryTechTableToTheNewStructure) {
  ChartStation s;
  auto old_fields = chart::tech_fields(Edition::records);  // the structure without NOISE, NOISE_SET, UPDATED
  // With no sizes the user gets a settings file but no table, which is how b is made.
  auto make_user = [&](const char* name, std::vector<const char*> sizes) {
    s.root.put(std::string("c:\\orvex\\") + name + "\\orvex.ini", "");
    auto f = s.root.paths().host(std::string("c:\\orvex\\") + name);
    if (sizes.empty()) return;
    engine::create_table(f / "tech.dbf", old_fields);
    std::vector<Row> rows;
    for (auto z : sizes) rows.push_back({{{"SPECIES", "DOG"}, {"REGION", "CHEST"}, {"SIZE", z}}});
    add_rows(f, "TECH", rows);
  };
  make_user("a", {"10", "12"});
  make_user("b", {});
  make_user("c", {"30"});
  engine::create_table(s.root.paths().host("c:\\orvex\\technu.dbf"), chart::tech_fields(Edition::station));
  s.start();
  // The migration runs on activation, not on creation or showing, so start() alone leaves the old
  // tables in place.
  s.form->FormActivate();
  EXPECT_TRUE(s.closed);
  ASSERT_GE(s.dialogs.transcript.size(), 2u);
  EXPECT_EQ(s.dialogs.transcript.back(),
            "Orvexa Image Processing: Update of All Tech Files Completed. Re-Start Program.");
  // The template is gone afterwards, and b must not have been given a table it never had.
  EXPECT_FALSE(s.root.files().exists("c:\\orvex\\technu.dbf"));
  EXPECT_FALSE(s.root.files().exists("c:\\orvex\\b\\tech.dbf"));
  // NOISE_SET exists in the new structure and not in the old one, so finding it proves the table
  // was replaced, while the sizes prove the rows came along.
  auto sizes = [&](const std::string& folder) {
    engine::Database db(s.root.paths().host(folder));
    engine::DataSet d(db, "TECH");
    d.open();
    EXPECT_TRUE(d.has_field("NOISE_SET")) << folder;
    return column(d, "SIZE");
  };
  EXPECT_EQ(sizes("c:\\orvex\\a"), (std::vector<std::string>{"10", "12"}));
  EXPECT_EQ(sizes("c:\\orvex\\c"), std::vector<std::string>{"30"});
  // The installation folder ends up with a technique table too, holding the rows of c, the last
  // user that had one.
  EXPECT_EQ(sizes("c:\\orvex"), std::vector<std::string>{"30"});
  // The next activation has nothing to migrate.
  s.closed = false;
  // With technu.dbf gone the same call must leave the station open; the flag was reset above
  // because the first activation had set it.
  s.form->FormActivate();
  EXPECT_FALSE(s.closed);
}

TEST(ChartTables, MissingTablesAreReportedNotFatal) {
  ChartStation s;
  s.root.put("c:\\orvex\\bob\\orvex.ini", "");
  auto& f = s.start();
  // Stops the test here if no message was shown, since the next line reads the first one.
  ASSERT_FALSE(s.dialogs.transcript.empty());
  EXPECT_NE(s.dialogs.transcript[0].find("TECH"), std::string::npos) << s.dialogs.transcript[0];
  EXPECT_EQ(f.tech_size(), "");
  f.FormClose();
  EXPECT_FALSE(s.root.files().exists("c:\\orvex\\bob\\lastset.txt"));  // no selection to remember
}

}  // namespace
}  // namespace orvexa

namespace orvexa {
namespace {

// The chart written by an independent dBASE tool (shapelib): the mixed-case
// species of SPECIES still finds its upper-case rows in TECH, in order.
TEST(ChartTables, TablesWrittenByShapelibLinkAndOrder) {
  // Both tools have to be on the path; a non-zero status from the shell skips the test instead of
  // failing it.
  if (std::system("command -v dbfcreate >/dev/null && command -v dbfadd >/dev/null") != 0)
    GTEST_SKIP() << "shapelib's dbfcreate/dbfadd are missing (Debian package shapelib)";
  ChartStation s;
  s.root.put("c:\\orvex\\bob\\orvex.ini", "");
  const std::string dir = s.root.paths().host("c:\\orvex\\bob").string();
  // The commands run inside the user's folder. A failed ASSERT leaves only this lambda, so the
  // failure is recorded with its command and the test body continues.
  auto sh = [&](const std::string& cmd) { ASSERT_EQ(std::system(("cd '" + dir + "' && " + cmd).c_str()), 0) << cmd; };
  sh("dbfcreate species -s SPECIES 20 -s SP_ORDER 2 && dbfadd species.dbf Dog 01 && dbfadd species.dbf Cat 02");
  sh("dbfcreate regions -s SPECIES 20 -s REGION 20 -s RE_ORDER 2 && dbfadd regions.dbf Dog Chest 01 &&"
     " dbfadd regions.dbf Cat Chest 01");
  std::string tech = "dbfcreate tech";
  // The columns come from the station's own field list, so the file has the expected layout
  // although another program writes it; each is created as a string column.
  for (const auto& f : chart::tech_fields(Edition::station))
    tech += " -s " + f.name + " " + std::to_string(f.length);
  sh(tech);
  // dbfadd takes values by position. The first three are given directly, then the loop puts the
  // order under TE_ORDER and an empty quoted argument in each other column to hold its place.
  auto row = [&](const char* species, const char* size, const char* order) {
    std::string cmd = "dbfadd tech.dbf " + std::string(species) + " CHEST " + size;
    for (size_t i = 3; i < chart::tech_fields(Edition::station).size(); ++i)
      cmd += chart::tech_fields(Edition::station)[i].name == "TE_ORDER" ? std::string(" ") + order : " ''";
    sh(cmd);
  };
  // Written in the order 03, 01, 01, 02 across two species, so the list *14, 18, 22 for Dog cannot
  // come from file order.
  row("DOG", "22", "03");
  row("CAT", "8", "01");
  // The inner quotes keep the shell from expanding the asterisk as a file pattern.
  row("DOG", "'*14'", "01");
  row("DOG", "18", "02");
  auto& f = s.start();
  Tsetup& t = *s.setup;
  ASSERT_TRUE(s.dialogs.transcript.empty()) << s.dialogs.transcript[0];
  EXPECT_EQ(f.cb_species.items, (std::vector<std::string>{"Dog", "Cat"}));
  // Setting the index does not run the handler by itself here, so the selection is made in two
  // steps.
  f.cb_species.item_index = 0;
  f.cb_speciesSelect();
  EXPECT_EQ(f.cb_region.items, std::vector<std::string>{"Chest"});
  EXPECT_EQ(f.tech_size(), "*14");  // the region's default size is picked
  EXPECT_EQ(column(t.tech, "SIZE"), (std::vector<std::string>{"*14", "18", "22"}));
}

}  // namespace
}  // namespace orvexa

namespace orvexa {
namespace {

// The records edition keeps patients in the installation folder, outside the users' charts, and
// the rebuild has to pack that table as well.
TEST(ChartTables, RecordsRebuildAlsoPacksOwnersAndAnimals) {
  ChartStation s(Edition::records);
  s.root.put("C:\\vaziriz\\orvex.exe", "");
  s.root.put("c:\\vaziriz\\bob\\orvex.ini", "");
  chart::create_chart_tables(s.root.paths().host("c:\\vaziriz\\bob"), Edition::records);
  const auto inst = s.root.paths().host("c:\\vaziriz");
  engine::create_table(inst / "patient.dbf", chart::patient_fields());
  test::add_rows(inst, "PATIENT", {{{{"PATIENTID", "000001"}}}, {{{"PATIENTID", "000002"}}}});
  {
    // The block ends the use of PATIENT before the rebuild, which refuses to change anything while
    // a table is held open elsewhere.
    engine::Database db(inst);
    engine::DataSet d(db, "PATIENT");
    d.open();
    d.first();
    // Deleting only marks the record; it stays in the file until a pack, so the count falls from 2
    // to 1 only if the rebuild packed the table.
    d.delete_record();
  }
  s.start();
  s.setup->bu_rebuildClick();
  EXPECT_EQ(s.dialogs.transcript.back(), "Orvexa Image Processing: All User Files Rebuilt & Reindexed.");
  engine::Database db(inst);
  engine::DataSet d(db, "PATIENT");
  d.open();
  EXPECT_EQ(d.record_count(), 1u);  // packed; the animal table is missing and passed over
}

}  // namespace
}  // namespace orvexa
