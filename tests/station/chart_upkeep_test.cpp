// The bulk work on every user's chart (the rebuild and the structure
// migration) when something stands in its way: it changes nothing it cannot
// finish, and keeps what it replaces.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "chart/tables.h"
#include "chart_fixture.h"
#include "engine/data_set.h"
#include "engine/error.h"
#include "engine/table.h"

namespace orvexa {
namespace {

namespace fs = std::filesystem;
using test::add_rows;
using test::ChartStation;
using test::column;
using test::Row;

// Every file under `dir` with its bytes, by path relative to it.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[fs::relative(e.path(), dir).string()] = {std::istreambuf_iterator<char>(in), {}};
  }
  return out;
}

// The files whose bytes differ between two snapshots, or that are in only one.
std::string changed(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string out;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) out += name + " ";
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) out += name + " ";
  return out;
}

// A chart with one orphan in each table, for the rebuild to delete.
void chart_with_orphans(const fs::path& f) {
  add_rows(f, "SPECIES", {{{{"SPECIES", "Dog"}, {"SP_ORDER", "01"}}}, {{{"SPECIES", ""}, {"SP_ORDER", "02"}}}});
  add_rows(f, "REGIONS",
           {{{{"SPECIES", "Dog"}, {"REGION", "Chest"}, {"RE_ORDER", "01"}}},
            {{{"SPECIES", "Horse"}, {"REGION", "Hoof"}, {"RE_ORDER", "01"}}}});
  add_rows(f, "TECH",
           {{{{"SPECIES", "DOG"}, {"REGION", "CHEST"}, {"SIZE", "10"}}},
            {{{"SPECIES", "DOG"}, {"REGION", "PAW"}, {"SIZE", "3"}}}});
}

TEST(ChartUpkeep, RebuildChangesNothingWhileAnyTableIsHeldElsewhere) {
  struct Case {
    Edition edition;
    const char* held;   // relative to the installation folder
    const char* alias;  // the table the message must name
  } cases[] = {
      {Edition::station, "amy/species.dbf", "SPECIES"},
      {Edition::station, "bob/tech.dbf", "TECH"},  // the last table of the last user
      {Edition::records, "animal.dbf", "ANIMAL"},
  };
  for (const auto& c : cases) {
    ChartStation s(c.edition);
    const fs::path inst = s.host(s.inst());
    for (const char* name : {"amy", "bob"}) {
      s.user(name);
      chart_with_orphans(inst / name);
    }
    if (c.edition == Edition::records) {
      engine::create_table(inst / "patient.dbf", chart::patient_fields());
      engine::create_table(inst / "animal.dbf", chart::animal_fields());
      add_rows(inst, "PATIENT", {{{{"PATIENTID", "000001"}}}});
    }
    s.start();
    // Another station with the table open: a shared open, as its grid has it.
    engine::Database other(inst / fs::path(c.held).parent_path());
    engine::DataSet holder(other, fs::path(c.held).stem().string());
    holder.open();
    const auto before = snapshot(inst);

    s.setup->bu_rebuildClick();
    const std::string& shown = s.dialogs.transcript.back();
    EXPECT_NE(shown.find(c.alias), std::string::npos) << c.held << ": " << shown;
    EXPECT_NE(shown.find(fs::path(c.held).filename().string()), std::string::npos) << shown;
    EXPECT_EQ(changed(before, snapshot(inst)), "") << c.held;
    // The station is back on its tables.
    EXPECT_TRUE(s.setup->tech.active()) << c.held;

    holder.close();  // once let go, the rebuild goes through
    s.setup->bu_rebuildClick();
    EXPECT_EQ(s.dialogs.transcript.back(), "Orvexa Image Processing: All User Files Rebuilt & Reindexed.");
    engine::Database db(inst / "bob");
    engine::DataSet tech(db, "TECH");
    tech.open();
    EXPECT_EQ(tech.record_count(), 1u) << c.held;
  }
}

}  // namespace
}  // namespace orvexa
