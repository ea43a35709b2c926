// The bulk work on every user's chart (the rebuild and the structure
// migration) when something stands in its way: it changes nothing it cannot
// finish, and keeps what it replaces.

#include <gtest/gtest.h>

#include <ctime>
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

// The migration's stamp for the clock the tests set.
constexpr std::int64_t kNow = 1709647629;
std::string stamp() {
  const std::time_t t = kNow;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// An old user: tables without NOISE, NOISE_SET and UPDATED, one row a size.
fs::path old_user(ChartStation& s, const std::string& name, const std::vector<std::string>& kvps) {
  s.root.put(s.inst() + "\\" + name + "\\orvex.ini", "");
  const fs::path f = s.host(s.inst() + "\\" + name);
  chart::create_chart_tables(f, Edition::records);  // the structure before the update
  std::vector<Row> rows;
  for (size_t i = 0; i < kvps.size(); ++i)
    rows.push_back({{{"SPECIES", "DOG"}, {"REGION", "CHEST"}, {"SIZE", std::to_string(10 + i)}, {"KVP", kvps[i]}}});
  add_rows(f, "TECH", rows);
  add_rows(f, "SPECIES", {{{{"SPECIES", "Dog"}, {"SP_ORDER", "01"}}}});
  return f;
}

std::vector<std::string> values(const fs::path& folder, const char* field) {
  engine::Database db(folder);
  engine::DataSet d(db, "TECH");
  d.open();
  return column(d, field);
}

TEST(ChartUpkeep, MigrationCopiesEachUsersTablesAsideBeforeChangingThem) {
  ChartStation s;
  const fs::path a = old_user(s, "a", {"60", "70"});
  s.root.put(s.inst() + "\\b\\orvex.ini", "");  // no tables: nothing to keep
  const fs::path c = old_user(s, "c", {"80"});
  // Where d's tables would be kept stands a file: d cannot be updated safely.
  const fs::path d = old_user(s, "d", {"90"});
  s.root.put(s.inst() + "\\d\\before-update", "");
  engine::create_table(s.host(s.inst() + "\\technu.dbf"), chart::tech_fields(Edition::station));
  const auto a_before = snapshot(a), c_before = snapshot(c), d_before = snapshot(d);
  s.start();
  s.form->wall_clock = [] { return kNow; };
  s.form->FormActivate();
  ASSERT_TRUE(s.closed);
  EXPECT_NE(s.dialogs.transcript.back().find("not for: d ("), std::string::npos) << s.dialogs.transcript.back();
  EXPECT_EQ(changed(d_before, snapshot(d)), "");

  for (const auto& [folder, before] : {std::pair{a, a_before}, std::pair{c, c_before}}) {
    // Every table file as it was, in a folder named after the time of the update.
    const fs::path kept = folder / "before-update" / stamp();
    ASSERT_TRUE(fs::is_directory(kept)) << folder;
    for (const char* table : {"tech.dbf", "species.dbf", "regions.dbf"})
      EXPECT_EQ(snapshot(kept).at(table), before.at(table)) << folder << " " << table;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "before-update"), fs::directory_iterator()), 1)
        << folder << ": only the kept copy";
  }
  EXPECT_FALSE(fs::exists(s.host(s.inst() + "\\b\\before-update")));
  // The update itself still happened: the new structure, the values carried.
  EXPECT_EQ(values(a, "KVP"), (std::vector<std::string>{"60", "70"}));
  EXPECT_EQ(values(c, "NOISE_SET"), std::vector<std::string>{""});
}

// A new structure that cannot hold what a user has (a field renamed, of
// another type, too narrow) would empty that field: that user is left as he
// was and the operator is told which field; the others are updated.
TEST(ChartUpkeep, MigrationRefusesAUserWhoseValuesWouldBeLost) {
  auto with = [](engine::Field kvp) {
    auto fields = chart::tech_fields(Edition::station);
    for (auto& f : fields)
      if (f.name == "KVP") f = kvp;
    return fields;
  };
  struct Case {
    const char* name;
    std::vector<engine::Field> technu;
    std::vector<std::string> kvps;
    bool refused;
    const char* field_in_new;  // the field the new structure has in KVP's place
  } cases[] = {
      {"renamed", with({"KV", 'C', 10, 0, 0}), {"60", "70"}, true, "KV"},
      {"another type", with({"KVP", 'N', 10, 0, 0}), {"60", "70"}, true, "KVP"},
      {"too narrow", with({"KVP", 'C', 2, 0, 0}), {"60", "120"}, true, "KVP"},
      {"renamed, but empty in every row", with({"KV", 'C', 10, 0, 0}), {"", ""}, false, "KV"},
  };
  for (const auto& c : cases) {
    ChartStation s;
    const fs::path a = old_user(s, "a", c.kvps);
    const fs::path z = old_user(s, "z", {""});
    engine::create_table(s.host(s.inst() + "\\technu.dbf"), c.technu);
    const auto a_before = snapshot(a);
    s.start();
    s.form->wall_clock = [] { return kNow; };
    s.form->FormActivate();
    EXPECT_TRUE(s.closed) << c.name;
    // The other user is updated either way.
    EXPECT_TRUE(fs::exists(z / "before-update")) << c.name;
    EXPECT_EQ(values(z, "SIZE"), std::vector<std::string>{"10"}) << c.name;
    if (!c.refused) {
      EXPECT_EQ(values(a, "SIZE"), (std::vector<std::string>{"10", "11"})) << c.name;
      EXPECT_EQ(s.dialogs.transcript.back(),
                "Orvexa Image Processing: Update of All Tech Files Completed. Re-Start Program.");
      continue;
    }
    EXPECT_EQ(changed(a_before, snapshot(a)), "") << c.name;  // nothing of a's changed, nothing added
    bool told = false;
    for (const std::string& m : s.dialogs.transcript)
      told = told || (m.find("\"a\"") != std::string::npos && m.find("KVP") != std::string::npos);
    EXPECT_TRUE(told) << c.name << ": no message names user a and its field";
    const std::string& last = s.dialogs.transcript.back();
    EXPECT_NE(last.find("not for: a ("), std::string::npos) << last;
    // The new structure is kept where the message says, to be put back.
    EXPECT_FALSE(s.root.files().exists(s.inst() + "\\technu.dbf")) << c.name;
    EXPECT_NE(last.find("technu-"), std::string::npos) << last;
  }
}

}  // namespace
}  // namespace orvexa
