// Chart editing on the setup window: the add, copy and delete operations with
// their order numbers, prompts, confirmations and cascades; names that cannot
// be stored; values typed into the grids through the store gate; two stations
// on one chart.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "chart_fixture.h"
#include "engine/data_set.h"
#include "engine/database.h"

namespace orvexa {
namespace {

using test::Row;
using test::add_rows;

using Record = std::map<std::string, std::string>;

// The rows of a table as stored, in record order; deleted rows left out.
std::vector<Record> stored(const std::filesystem::path& folder, const char* alias) {
  // A Database of its own reads the table files, apart from the datasets the setup window holds
  // open, so the tests compare what was really written and not what a grid shows.
  engine::Database db(folder);
  engine::DataSet d(db, alias);
  // Keeps the record order, in which an appended row comes last. Tests that take species.back() as
  // the row just added depend on it.
  d.open_first_tag = false;
  d.open();
  std::vector<Record> out;
  for (d.first(); !d.eof(); d.next()) {
    Record r;
    for (const auto& f : d.fields()) r[f.name] = d.field(f.name);
    out.push_back(r);
  }
  return out;
}

// The technique row of a species, region and size.
Record size_row(const std::filesystem::path& folder, const std::string& species, const std::string& region,
                const std::string& size) {
  std::vector<Record> found;
  // Species and region are compared ignoring case because technique rows may hold them in upper
  // case while the species and region tables hold mixed case. The size must match exactly, so "14"
  // does not find "*14".
  for (const auto& r : stored(folder, "TECH"))
    if (iequals(r.at("SPECIES"), species) && iequals(r.at("REGION"), region) && r.at("SIZE") == size) found.push_back(r);
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
  // that returns a Record. When the count is wrong the caller gets the first match or an empty
  // Record, and at() on an empty one throws, which also fails the test.
  EXPECT_EQ(found.size(), 1u) << species << "/" << region << "/" << size;
  return found.empty() ? Record{} : found[0];
}

// Unlike size_row this compares exactly, case included. Callers must ask for the spelling the
// table holds: "Pelvis" in REGIONS but "PELVIS" in TECH for the same new region.
std::vector<Record> where(const std::vector<Record>& rows, const char* field, const std::string& value) {
  std::vector<Record> out;
  for (const auto& r : rows)
    if (r.at(field) == value) out.push_back(r);
  return out;
}

const char* const kGxrUser = "[gxr]\r\nYES\r\n[unit_name]\r\nGXR\r\n";

// The fixture holds one station with its setup window. Nothing runs until start() is called, so t
// is null and folder is empty before that; a test may thus build stations of its own instead.
struct ChartEdit : ::testing::Test {
  test::Station s;
  std::filesystem::path folder;
  Tsetup* t = nullptr;
  void start(const char* ini = kGxrUser) {
    // The user has to exist before the station starts on it, and the setup window is fetched after
    // the start. FormActivate comes last, as showing the window would do.
    s.user("amy", ini);
    folder = s.host(s.inst() + "\\amy");
    s.start();
    t = s.setup.get();
    t->FormActivate();
  }
  // Moves the setup page to a species and region, as a click in the grids does.
  void select(const std::string& species, const std::string& region = {}) {
    // Walks from the first row until the name matches. A missing name ends the walk at eof and
    // fails the assertion below, which leaves select() but not the calling test. The species goes
    // first because the region list follows it: "Skull" exists under several species.
    for (t->species.first(); !t->species.eof() && t->species.field("SPECIES") != species; t->species.next()) {
    }
    ASSERT_EQ(t->species.field("SPECIES"), species);
    if (region.empty()) return;
    for (t->regions.first(); !t->regions.eof() && t->regions.field("REGION") != region; t->regions.next()) {
    }
    ASSERT_EQ(t->regions.field("REGION"), region);
  }
  // Returned by reference, so a test can clear the transcript between cases.
  std::vector<std::string>& transcript() { return s.dialogs.transcript; }
};

// The new order is one past the last existing one, and gaps are not filled: "03" and "07" give
// "08", not "04". It is padded to two digits, so "1" gives "02". After "99" the sum 100 appears as
// its first two characters, "10". An order that is no number, "xx", counts as zero and gives "01",
// as an empty table does.
TEST_F(ChartEdit, AddsGetTheNextOrderNumber) {
  struct Case {
    std::vector<const char*> orders;  // the existing species' SP_ORDER
    const char* expected;
  };
  const Case cases[] = {{{}, "01"}, {{"03", "07"}, "08"}, {{"1"}, "02"}, {{"98", "99"}, "10"}, {{"xx"}, "01"}};
  for (const Case& c : cases) {
    // A new station for each case, since an order number depends on all the species already in the
    // table.
    test::Station st;
    st.root.put(st.inst() + "\\amy\\orvex.ini", kGxrUser);
    const auto f = st.host(st.inst() + "\\amy");
    // The tables are created empty and filled before the station starts, so the species in them
    // are exactly those of the case.
    chart::create_chart_tables(f, st.edition);
    std::vector<Row> rows;
    int n = 0;
    // The names S0, S1 and so on keep the species distinct from one another and from the added
    // "Cat".
    for (const char* o : c.orders) rows.push_back({{{"SPECIES", "S" + std::to_string(n++)}, {"SP_ORDER", o}}});
    add_rows(f, "SPECIES", rows);
    st.start();
    // The reply is queued before the click, because the prompt is shown and answered within the
    // click handler.
    st.dialogs.inputs.push_back("Cat");
    st.setup->bu_spaddClick();
    const auto cat = where(stored(f, "SPECIES"), "SPECIES", "Cat");
    ASSERT_EQ(cat.size(), 1u) << c.expected;
    EXPECT_EQ(cat[0].at("SP_ORDER"), c.expected);
  }
}

TEST_F(ChartEdit, PromptsAndCancelChangeNothing) {
  start();
  select("Canine", "Chest");
  // All three tables are taken whole, so a change to any row would be noticed, not just one in the
  // selected species or region.
  const auto before_sp = stored(folder, "SPECIES"), before_re = stored(folder, "REGIONS"),
             before_te = stored(folder, "TECH");
  // Every prompt is cancelled, every confirmation answered No.
  t->bu_spaddClick();
  t->bu_spcopyClick();
  t->bu_readdClick();
  t->bu_recopyClick();
  t->bu_tecopyClick();
  // One No for each of the three delete confirmations below. The copy and add prompts above find
  // no queued input, which counts as a cancel.
  s.dialogs.answers = {MsgResult::no, MsgResult::no, MsgResult::no};
  t->bu_spdelClick();
  t->bu_redelClick();
  t->bu_tedelClick();
  // The exact list also proves that a cancelled prompt or a No is followed by no further message.
  // The names come from the current rows: Canine, Chest and its first size, 10.
  EXPECT_EQ(transcript(), (std::vector<std::string>{
                              "Add Species: Enter New Species",
                              "Copy Species: Copy Canine to New Species",
                              "Add Region: Enter New Region for Canine",
                              "Copy Region: Copy Chest to New Region",
                              "Copy Size: Copy 10 to New Size",
                              "Confirm: Delete All Information for Species Canine? ",
                              "Confirm: Delete All Information for Region Chest of Species Canine? ",
                              "Confirm: Delete Size 10 for Canine / Chest? ",
                          }));
  EXPECT_EQ(stored(folder, "SPECIES"), before_sp);
  EXPECT_EQ(stored(folder, "REGIONS"), before_re);
  EXPECT_EQ(stored(folder, "TECH"), before_te);
}

TEST_F(ChartEdit, AddRegionAndSizeTakeTheNextOrderAndTheLowestSteps) {
  start();
  select("Feline", "Skull");
  s.dialogs.inputs.push_back("Pelvis");
  t->bu_readdClick();
  const auto pelvis = where(where(stored(folder, "REGIONS"), "REGION", "Pelvis"), "SPECIES", "Feline");
  ASSERT_EQ(pelvis.size(), 1u);
  // Feline already has three regions, so the next order is 04. Regions are numbered within their
  // species, not over the whole table.
  EXPECT_EQ(pelvis[0].at("RE_ORDER"), "04");
  EXPECT_EQ(t->regions.field("REGION"), "Pelvis");  // shown in the region grid, current

  // A new size in the new (empty) region, then one after it.
  t->bu_teaddClick();
  t->bu_teaddClick();
  // The new technique rows carry the region and species in upper case, although the region itself
  // was stored as "Pelvis".
  const auto sizes = where(stored(folder, "TECH"), "REGION", "PELVIS");
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0].at("TE_ORDER"), "01");
  EXPECT_EQ(sizes[1].at("TE_ORDER"), "02");
  for (const auto& r : sizes) {
    EXPECT_EQ(r.at("SPECIES"), "FELINE");
    EXPECT_EQ(r.at("SIZE"), "");
    EXPECT_EQ(r.at("KVP"), "40");
    EXPECT_EQ(r.at("MA"), "10");
    EXPECT_EQ(r.at("TIME"), "1ms");
    EXPECT_EQ(r.at("ISO"), "200");
  }
  // The page stands on the new size, whose SIZE is typed next.
  EXPECT_EQ(t->tech.field("TE_ORDER"), "02");
  // Adding a size asks nothing and reports nothing, so the last entry can still be no later than
  // the prompt for the region.
  EXPECT_TRUE(transcript().empty() || transcript().back().find("Add Region") != std::string::npos)
      << transcript().back();
}

TEST_F(ChartEdit, CopySpeciesCopiesEveryRegionAndTechniqueField) {
  start();
  // Dog with two regions and their sizes, every technique field filled with
  // values the gate keeps (it checks every copied row again).
  const std::vector<std::pair<std::string, std::string>> values = {
      {"KVP", "72"},      {"MA", "200"},     {"MA_SET", "13"},   {"TIME", "40ms"},  {"TIME_SET", "13"},
      {"MAS", "    8.00"}, {"FOC_SPOT", "L"}, {"MULT", "1.5"},    {"DIVIDE", "2"},   {"USM_RAD", "3"},
      {"USM_MASK", "0.6"}, {"MED_RAD", "2"},  {"EQUAL", "On"},    {"NORMAL", "OFF"}, {"NORM_SAT", "0.4"},
      {"ISO", "400"},     {"ISO_SET", "7"},   {"OUTL_RAD", "2"},  {"OUTL_THR", "50"}, {"OUTL_BORD", "Bright"},
      {"DESPECK", "On"},  {"NOISE", "Off"},   {"NOISE_SET", "0"}, {"UPDATED", "03/07/12"}};
  add_rows(folder, "SPECIES", {{{{"SPECIES", "Dog"}, {"SP_ORDER", "04"}}}});
  add_rows(folder, "REGIONS",
           {{{{"SPECIES", "Dog"}, {"REGION", "Thorax"}, {"RE_ORDER", "01"}}},
            {{{"SPECIES", "Dog"}, {"REGION", "Abdomen"}, {"RE_ORDER", "02"}}}});
  std::vector<Row> tech;
  // Four technique rows: two regions with two sizes each. The names are in upper case while the
  // species and region rows are in mixed case, so the copy has to find them ignoring case.
  for (const char* region : {"THORAX", "ABDOMEN"})
    for (const char* size : {"12", "*16"}) {
      // The size with the star is the second of its region: "12" gets order 01 and "*16" gets 02.
      Row r{{{"SPECIES", "DOG"}, {"REGION", region}, {"SIZE", size}, {"TE_ORDER", size[0] == '*' ? "02" : "01"}}};
      r.values.insert(r.values.end(), values.begin(), values.end());
      tech.push_back(r);
    }
  add_rows(folder, "TECH", tech);
  // The rows were added through the files, behind the open datasets, which must read them again
  // before select() can find Dog.
  for (auto* d : {&t->species, &t->regions, &t->tech}) d->refresh();
  select("Dog", "Abdomen");

  s.dialogs.inputs.push_back("Cat");
  t->bu_spcopyClick();
  ASSERT_EQ(transcript(), std::vector<std::string>{"Copy Species: Copy Dog to New Species"});

  const auto species = stored(folder, "SPECIES");
  EXPECT_EQ(species.back().at("SPECIES"), "Cat");
  // One past Dog's 04.
  EXPECT_EQ(species.back().at("SP_ORDER"), "05");
  const auto regions = where(stored(folder, "REGIONS"), "SPECIES", "Cat");
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0].at("REGION"), "Thorax");
  EXPECT_EQ(regions[0].at("RE_ORDER"), "01");
  EXPECT_EQ(regions[1].at("REGION"), "Abdomen");
  EXPECT_EQ(regions[1].at("RE_ORDER"), "02");
  const auto all = stored(folder, "TECH");
  // The copied technique rows hold the new species in upper case, so the exact comparison asks for
  // "CAT" where the species table has "Cat".
  const auto dog = where(all, "SPECIES", "DOG"), cat = where(all, "SPECIES", "CAT");
  ASSERT_EQ(cat.size(), dog.size());
  for (const auto& original : dog) {
    std::vector<Record> copy;
    // Copies are paired with their originals by region and size, not by position, so the order in
    // which the rows were written does not matter.
    for (const auto& r : cat)
      if (r.at("REGION") == original.at("REGION") && r.at("SIZE") == original.at("SIZE")) copy.push_back(r);
    ASSERT_EQ(copy.size(), 1u) << original.at("REGION") << " " << original.at("SIZE");
    // The loop runs over the fields as stored, so TE_ORDER and UPDATED are compared too: a copy
    // keeps the date of its original. SPECIES is the one field that must differ.
    for (const auto& [field, value] : original)
      if (field != "SPECIES") {
        EXPECT_EQ(copy[0].at(field), value) << field;
      }
  }
  // The page stays on the species and region the operator was on.
  EXPECT_EQ(t->species.field("SPECIES"), "Dog");
  EXPECT_EQ(t->regions.field("REGION"), "Abdomen");
  EXPECT_EQ(test::column(t->tech, "SIZE"), (std::vector<std::string>{"12", "*16"}));
}

TEST_F(ChartEdit, CopyRegionAndSizeKeepValuesUnderTheNewName) {
  start();
  select("Equine", "Chest");
  s.dialogs.inputs.push_back("Neck");
  t->bu_recopyClick();
  const auto neck = where(where(stored(folder, "REGIONS"), "SPECIES", "Equine"), "REGION", "Neck");
  ASSERT_EQ(neck.size(), 1u);
  EXPECT_EQ(neck[0].at("RE_ORDER"), "04");
  // In the copied rows the new region name is written in upper case, while the species is carried
  // over from the source rows as it stood, "Equine".
  const auto neck_tech = where(stored(folder, "TECH"), "REGION", "NECK");
  ASSERT_EQ(neck_tech.size(), 3u);
  for (const auto& r : neck_tech) EXPECT_EQ(r.at("SPECIES"), "Equine");
  EXPECT_EQ(t->regions.field("REGION"), "Chest");

  // Size "*14" of Equine/Chest copied to 16: its values, the next order.
  t->tech.first();
  t->tech.next();
  ASSERT_EQ(t->tech.field("SIZE"), "*14");
  const std::string kvp = t->tech.field("KVP");
  s.dialogs.inputs.push_back("16");
  t->bu_tecopyClick();
  // Here the region keeps the spelling "Chest" of the source row, because copying a size gives a
  // new value to SIZE and leaves the region name alone.
  const auto sixteen = where(where(stored(folder, "TECH"), "REGION", "Chest"), "SIZE", "16");
  ASSERT_EQ(sixteen.size(), 1u);
  EXPECT_EQ(sixteen[0].at("SPECIES"), "Equine");
  EXPECT_EQ(sixteen[0].at("KVP"), kvp);
  // The region has three sizes, so the copy gets 04. The grid stays on the source size and does
  // not move to the copy.
  EXPECT_EQ(sixteen[0].at("TE_ORDER"), "04");
  EXPECT_EQ(t->tech.field("SIZE"), "*14");
}

TEST_F(ChartEdit, CopySizeStopsBeforeWritingWhenTheLastOrderIsNoNumber) {
  // "zz" sorts after the digits and so becomes the last order, from which the next one is worked
  // out. Adding a species treats such an order as zero; copying a size reports the failed
  // conversion instead and must do so before a row is appended.
  start();
  // The last size in TE_ORDER's order has an order that is no number.
  add_rows(folder, "TECH", {{{{"SPECIES", "Canine"}, {"REGION", "Skull"}, {"SIZE", "30"}, {"TE_ORDER", "zz"}}}});
  t->tech.refresh();
  select("Canine", "Skull");
  const auto before = stored(folder, "TECH");
  s.dialogs.inputs.push_back("40");
  t->bu_tecopyClick();
  EXPECT_EQ(stored(folder, "TECH"), before);
  // The prompt for the new size, then the conversion error.
  ASSERT_EQ(transcript().size(), 2u);
  EXPECT_NE(transcript()[1].find("is not a valid integer value"), std::string::npos) << transcript()[1];
}

TEST_F(ChartEdit, DeletesCascadeIgnoringCaseAndTouchNothingElse) {
  start();
  // Technique rows stored in upper case for the mixed-case "Feline".
  add_rows(folder, "TECH", {{{{"SPECIES", "FELINE"}, {"REGION", "SKULL"}, {"SIZE", "5"}, {"TE_ORDER", "04"}}}});
  for (auto* d : {&t->species, &t->regions, &t->tech}) d->refresh();
  // With the second region current, a cascade that removed just the selected region or its sizes
  // would leave rows behind and fail the checks below.
  select("Feline", "Chest");  // the region grid on its second region
  s.dialogs.answers = {MsgResult::yes};
  t->bu_spdelClick();
  EXPECT_TRUE(where(stored(folder, "SPECIES"), "SPECIES", "Feline").empty());
  EXPECT_TRUE(where(stored(folder, "REGIONS"), "SPECIES", "Feline").empty());
  const auto tech = stored(folder, "TECH");
  // Compared in upper case, so that neither the "Feline" rows nor the added "FELINE" row can
  // remain unnoticed.
  for (const auto& r : tech) EXPECT_NE(to_upper(r.at("SPECIES")), "FELINE");
  EXPECT_EQ(tech.size(), 18u);  // Canine's and Equine's nine each
  EXPECT_EQ(t->species.field("SPECIES"), "Canine");  // back on the first species

  select("Equine", "Skull");
  s.dialogs.answers = {MsgResult::yes};
  t->bu_redelClick();
  EXPECT_TRUE(where(where(stored(folder, "REGIONS"), "SPECIES", "Equine"), "REGION", "Skull").empty());
  // Nine sizes less the three of Skull.
  EXPECT_EQ(where(stored(folder, "TECH"), "SPECIES", "Equine").size(), 6u);
  // Feline's Skull went with its species and Equine's was just deleted. Canine's must survive, so
  // the delete has to match the species as well as the region.
  EXPECT_EQ(where(stored(folder, "REGIONS"), "REGION", "Skull").size(), 1u);  // Canine's

  select("Canine", "Abdomen");
  // The delete takes the current size, here the last of three, and leaves "10" and "*14".
  t->tech.last();
  s.dialogs.answers = {MsgResult::yes};
  t->bu_tedelClick();
  EXPECT_EQ(test::column(t->tech, "SIZE"), (std::vector<std::string>{"10", "*14"}));
  // 18 rows after the species delete, less three for Equine's Skull and one for this size.
  EXPECT_EQ(stored(folder, "TECH").size(), 14u);
}

TEST_F(ChartEdit, NamesThatCannotBeStoredAreRefusedWithNothingChanged) {
  start();
  select("Canine", "Chest");
  struct Case {
    // A pointer to the click handler, so one loop can drive the add and copy buttons of species,
    // regions and sizes.
    void (Tsetup::*op)();
    std::string typed;
    const char* told;
  };
  // The lengths lie one past the limit: 21 characters for a field of 20, and 11 for one of 10.
  // Existing names are found ignoring case, so "FELINE" and "equine" collide with Feline and
  // Equine. Regions are checked within the current species, sizes within the current region.
  const Case cases[] = {
      {&Tsetup::bu_spaddClick, std::string(21, 'x'), "longer than the 20 characters of SPECIES"},
      {&Tsetup::bu_spcopyClick, "FELINE", "the species \"FELINE\" exists already"},
      {&Tsetup::bu_spaddClick, "equine", "exists already"},
      {&Tsetup::bu_readdClick, "chest", "the region \"chest\" of Canine exists already"},
      {&Tsetup::bu_recopyClick, "Skull", "exists already"},
      {&Tsetup::bu_recopyClick, "a\nb", "control character"},
      {&Tsetup::bu_tecopyClick, "18", "the size \"18\" exists already"},
      {&Tsetup::bu_tecopyClick, "12345678901", "longer than the 10 characters of SIZE"},
  };
  const auto before_sp = stored(folder, "SPECIES"), before_re = stored(folder, "REGIONS"),
             before_te = stored(folder, "TECH");
  for (const Case& c : cases) {
    transcript().clear();
    s.dialogs.inputs.push_back(c.typed);
    std::invoke(c.op, *t);  // not (t->*op)(): GCC 12's UBSan misreads that call in this loop
    // The prompt and one refusal. This is an ASSERT because the next line reads the second entry.
    ASSERT_EQ(transcript().size(), 2u) << c.typed;
    EXPECT_NE(transcript()[1].find(c.told), std::string::npos) << transcript()[1];
  }
  EXPECT_EQ(stored(folder, "SPECIES"), before_sp);
  EXPECT_EQ(stored(folder, "REGIONS"), before_re);
  EXPECT_EQ(stored(folder, "TECH"), before_te);
}

TEST_F(ChartEdit, GridValuesPassTheGateAndTheStationFollows) {
  start();
  select("Canine", "Chest");
  // The record number names the row for grid_set and stays the same while its values change.
  const std::uint32_t rec = t->tech.recno();
  ASSERT_TRUE(t->grid_set(t->tech, rec, "KVP", "300"));
  ASSERT_TRUE(t->grid_set(t->tech, rec, "MA", "30"));
  const auto row = size_row(folder, "Canine", "Chest", "10");
  // What is stored is what the gate allows, not what was typed: 300 becomes 255, and 30 becomes 32
  // with MA_SET set to the matching 5.
  EXPECT_EQ(row.at("KVP"), "255");
  EXPECT_EQ(row.at("MA"), "32");
  EXPECT_EQ(row.at("MA_SET"), "5");
  // A value too wide for its field is told, and the row stays in editing.
  EXPECT_FALSE(t->grid_set(t->tech, rec, "SIZE", "12345678901"));
  EXPECT_NE(transcript().back().find("SIZE"), std::string::npos) << transcript().back();

  // Closing the setup window lists the chart again on the station, keeping its selection.
  t->tech.cancel();
  s.dialogs.inputs.push_back("Lapine");
  t->bu_spaddClick();
  // Closing rebuilds the station's species list, now with one entry more, so the selected text is
  // noted first to show that the rebuild does not move it.
  const std::string before = s.form->cb_species.text();
  t->FormClose();
  EXPECT_EQ(s.form->cb_species.items.back(), "Lapine");
  EXPECT_EQ(s.form->cb_species.text(), before);
}

TEST_F(ChartEdit, TheCcFilterButtonReachesTheRecordsPart) {
  // Stands in for the real export and notes each folder it is asked to write.
  struct Recording : CcFilterExport {
    std::vector<std::string> folders;
    void create_cc_filters(const std::string& f) override { folders.push_back(f); }
  } rec;
  start();
  // The button stays hidden for this user, so the test calls its handler directly. The handler
  // passes the user's folder in the station's own path form, not the host path.
  EXPECT_FALSE(t->bu_ccfilter.visible);
  t->cc_filters = &rec;
  t->bu_ccfilterClick();
  EXPECT_EQ(rec.folders, std::vector<std::string>{s.inst() + "\\amy"});
}

// Two stations on one chart folder: each has its own tables, as two programs do.
struct TwoStations : ChartEdit {
  std::unique_ptr<chart::ChartTables> other;
  void SetUp() override {
    // The first station has to be running before the second one is made, because the second
    // borrows its files, edition and gate.
    start();
    other = std::make_unique<chart::ChartTables>(s.root.files(), s.edition, [](int) {});
    other->gate = s.tables.gate;  // the same equipment at both stations
    other->open(s.inst() + "\\amy");
  }
  // The record's byte range in the technique file, as an engine locks it.
  std::pair<off_t, off_t> record_bytes(std::uint32_t recno) {
    std::FILE* f = std::fopen((folder / "tech.dbf").c_str(), "rb");
    unsigned char h[12];
    EXPECT_EQ(std::fread(h, 1, sizeof h, f), sizeof h);
    std::fclose(f);
    // A dBASE header keeps its own length in bytes 8 and 9 and the record length in bytes 10 and
    // 11, low byte first: 0x61 0x02 is 97 + 2 * 256 = 609. Records are numbered from 1, so with
    // records of 120 bytes, for instance, record 3 starts at 609 + 2 * 120 = 849.
    const off_t header = h[8] | (h[9] << 8), length = h[10] | (h[11] << 8);
    return {header + static_cast<off_t>(recno - 1) * length, length};
  }
};

TEST_F(TwoStations, EditsOfDifferentFieldsAreBothKept) {
  select("Canine", "Chest");
  const std::uint32_t rec = t->tech.recno();
  // The other station read the row before this one changed it.
  other->tech.go_to(rec);
  ASSERT_TRUE(t->grid_set(t->tech, rec, "MULT", "1.5"));
  // The other station still holds the row as it was before MULT changed. Its post may therefore
  // write just the field it changed; writing the whole row as read would put the old MULT back.
  other->tech.set_field("DIVIDE", "3");
  other->tech.post();
  const auto row = size_row(folder, "Canine", "Chest", "10");
  EXPECT_EQ(row.at("MULT"), "1.5");
  EXPECT_EQ(row.at("DIVIDE"), "3");
}

TEST_F(TwoStations, TheSameFieldChangedTwiceIsRefusedNotOverwritten) {
  select("Canine", "Chest");
  const std::uint32_t rec = t->tech.recno();
  // Editing must begin before the other station posts, so that this station's copy of MULT is out
  // of date when it tries to store.
  t->tech.edit();  // this station begins editing with the row as read
  other->tech.go_to(rec);
  other->tech.set_field("MULT", "2");
  other->tech.post();
  EXPECT_FALSE(t->grid_set(t->tech, rec, "MULT", "4"));
  EXPECT_NE(transcript().back().find("changed by another user"), std::string::npos) << transcript().back();
  EXPECT_NE(transcript().back().find("TECH"), std::string::npos);
  EXPECT_EQ(size_row(folder, "Canine", "Chest", "10").at("MULT"), "2");
  // The typed 4 is given up here, unlike after a refused lock, where the typed value stays in the
  // row.
  EXPECT_EQ(t->tech.field("MULT"), "2");  // the stored value is shown again
}

TEST_F(TwoStations, ARefusedLockNamesTheTableAndKeepsTheRowInEditing) {
  select("Canine", "Chest");
  const std::uint32_t rec = t->tech.recno();
  // The other station holds the record's lock (mid-write).
  const int fd = ::open((folder / "tech.dbf").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const auto [start_at, length] = record_bytes(rec);
  // Zeroed because an open file description lock requires l_pid to be 0.
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start_at;
  fl.l_len = length;
  // This kind of lock belongs to the open file description, so it conflicts with the station's own
  // descriptor even inside one process. An ordinary fcntl lock belongs to the process and would
  // not hold the station back.
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
  EXPECT_FALSE(t->grid_set(t->tech, rec, "MULT", "1.5"));
  EXPECT_NE(transcript().back().find("TECH"), std::string::npos) << transcript().back();
  EXPECT_NE(transcript().back().find("locked by another user"), std::string::npos);
  // The typed value is not lost: the row stays in editing with 1.5 in it, ready to be posted
  // again.
  EXPECT_EQ(t->tech.state(), engine::DataSetState::edit);
  EXPECT_EQ(t->tech.field("MULT"), "1.5");
  // The window cannot close over it; once the lock is gone, leaving the grid stores it.
  EXPECT_FALSE(t->FormCloseQuery());
  ::close(fd);
  t->gr_techExit();
  EXPECT_EQ(t->tech.state(), engine::DataSetState::browse);
  EXPECT_EQ(size_row(folder, "Canine", "Chest", "10").at("MULT"), "1.5");
}

// ---- users ----

struct Users : ::testing::Test {
  test::Station s;
  std::vector<std::string> trashed;
  void SetUp() override {
    s.user("amy", kGxrUser);
    s.user("bob", kGxrUser);
    // Bob gets a file that amy lacks and a subfolder, so the tests can tell whose files were
    // copied, that a copy leaves subfolders out and that a delete takes them along.
    s.root.put(s.inst() + "\\bob\\notes.txt", "bob's notes");
    s.root.put(s.inst() + "\\bob\\before-update\\old.dbf", "old");
    s.start();
    // Replaces the system's trash with a move to a folder under the test root, and notes the path
    // as the window passed it.
    s.setup->move_to_trash = [this](const std::string& f) {
      trashed.push_back(f);
      std::filesystem::rename(s.host(f), s.root.dir() / "trash-bin");
      return Status{};
    };
    s.setup->ts_dataShow();
  }
  bool pick(const std::string& name) { return s.setup->lb_user.select(name); }
  std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(s.host(s.inst())))
      out.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted to make two listings
    // comparable.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(Users, CopyMakesAWholeUserOfTheSourceFilesOnly) {
  EXPECT_EQ(s.setup->lb_user.items, (std::vector<std::string>{"amy", "bob"}));
  ASSERT_TRUE(pick("bob"));
  s.dialogs.inputs.push_back("carol");
  s.setup->bu_ucopyClick();
  EXPECT_EQ(s.dialogs.transcript, std::vector<std::string>{"Copy User Settings: Copy bob to New User"});
  const auto carol = s.host(s.inst() + "\\carol");
  // The contents are compared byte for byte, the chart tables as well as the plain files.
  for (const char* f : {"orvex.ini", "species.dbf", "regions.dbf", "tech.dbf", "notes.txt"})
    EXPECT_EQ(*s.root.files().read(s.inst() + "\\carol\\" + f), *s.root.files().read(s.inst() + "\\bob\\" + f)) << f;
  EXPECT_FALSE(std::filesystem::exists(carol / "before-update"));  // files only
  EXPECT_EQ(s.setup->lb_user.items.back(), "carol");
  // The current user's tables are open again, on the station's selection.
  EXPECT_TRUE(s.tables_open_on(s.inst() + "\\" + s.form->session().user_name));
  EXPECT_FALSE(s.form->cb_species.items.empty());

  // A second copy copies only its own source.
  ASSERT_TRUE(pick("amy"));
  s.dialogs.inputs.push_back("dave");
  s.setup->bu_ucopyClick();
  // notes.txt belongs to bob alone. It would turn up here if the list of files from the first copy
  // were still in use.
  EXPECT_FALSE(std::filesystem::exists(s.host(s.inst() + "\\dave\\notes.txt")));
  EXPECT_TRUE(std::filesystem::exists(s.host(s.inst() + "\\dave\\tech.dbf")));
}

TEST_F(Users, NamesThatCouldLeaveTheInstallationAreRefused) {
  ASSERT_TRUE(pick("bob"));
  const auto before = entries();
  // The root is counted as well as the installation folder, because a name with ".." in it could
  // create something outside that folder. The empty braces stand for the end iterator.
  const auto root_before = std::distance(std::filesystem::directory_iterator(s.root.dir()), {});
  // Path parts and separators, a drive prefix, a leading dot, an empty name, a leading space, a
  // trailing dot, names already taken and one of 201 characters. "BOB" is refused because user
  // names are compared ignoring case.
  const std::vector<std::string> names = {"..", "../evil", "a/b", "a\\b", "c:x",  ".hidden",
                                         "",   " x",       "x.",  "BOB", "amy", std::string(201, 'n')};
  for (const std::string& name : names) {
    s.dialogs.transcript.clear();
    s.dialogs.inputs.push_back(name);
    s.setup->bu_ucopyClick();
    // The prompt, then one message that gives the reason after the colon.
    ASSERT_EQ(s.dialogs.transcript.size(), 2u) << name;
    EXPECT_NE(s.dialogs.transcript[1].find("The user was not copied: "), std::string::npos) << s.dialogs.transcript[1];
  }
  EXPECT_EQ(entries(), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(s.root.dir()), {}), root_before);
  EXPECT_EQ(s.setup->lb_user.items, (std::vector<std::string>{"amy", "bob"}));
}

TEST_F(Users, DeleteGoesToTheTrashOnlyForAnotherConfirmedUser) {
  ASSERT_EQ(s.form->session().user_name, "amy");
  ASSERT_TRUE(pick("amy"));
  s.setup->Button3Click();
  // The exact list shows that the active user is turned down at once, without a confirmation
  // first.
  EXPECT_EQ(s.dialogs.transcript,
            std::vector<std::string>{"Orvexa Image Processing: The Currently Active User cannot be Deleted."});

  ASSERT_TRUE(pick("bob"));
  s.dialogs.answers = {MsgResult::no};
  s.setup->Button3Click();
  EXPECT_EQ(s.dialogs.transcript.back(), "Confirm: Delete All Information for User bob? ");
  EXPECT_TRUE(trashed.empty());

  // The trash refuses: the user stays, listed, and the operator is told.
  auto trash = s.setup->move_to_trash;
  s.setup->move_to_trash = [](const std::string&) { return Status::failure("no trash here"); };
  s.dialogs.answers = {MsgResult::yes};
  s.setup->Button3Click();
  // The text of the failed status is passed on to the operator after the fixed words.
  EXPECT_EQ(s.dialogs.transcript.back(), "Orvexa Image Processing: The user was not deleted: no trash here");
  EXPECT_TRUE(std::filesystem::exists(s.host(s.inst() + "\\bob\\tech.dbf")));
  EXPECT_EQ(s.setup->lb_user.items.size(), 2u);

  s.setup->move_to_trash = trash;
  s.dialogs.answers = {MsgResult::yes};
  s.setup->Button3Click();
  EXPECT_EQ(trashed, std::vector<std::string>{s.inst() + "\\bob"});
  // The whole folder was moved, subfolder included, where a copy takes the files alone.
  EXPECT_TRUE(std::filesystem::exists(s.root.dir() / "trash-bin" / "before-update" / "old.dbf"));
  EXPECT_EQ(s.setup->lb_user.items, std::vector<std::string>{"amy"});
  // The selection falls to the user that remains, so the list is not left without a current entry.
  EXPECT_EQ(s.setup->lb_user.item_index, 0);
  // The station's list keeps it until the next start, as before.
  EXPECT_EQ(s.form->cb_user.items.size(), 2u);
}

}  // namespace
}  // namespace orvexa
