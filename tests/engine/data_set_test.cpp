// Data sets over the station's chart tables: orders, filters, seek, locate,
// edits, deleted rows, bulk work and events.

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "support.h"

namespace orvexa::engine::test {
namespace {

// Passes only when the action throws an Error whose text contains the fragment, so a test can pin
// the part of a message it cares about. An exception of another type is not caught here and fails
// the test through the framework.
template <class F>
void expect_error(F&& action, const std::string& fragment) {
  try {
    action();
    ADD_FAILURE() << "no error; expected one containing \"" << fragment << "\"";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
  }
}

// Walks the view with first and next, so it shows the selected order, the filter and the hiding of
// deleted rows all at once. The walk moves the data set to its end; a caller that needs a certain
// row must position again. The limit of 1000 keeps a next that fails to reach eof from looping
// without end.
std::vector<std::uint32_t> recnos(DataSet& ds) {
  std::vector<std::uint32_t> out;
  for (ds.first(); !ds.eof() && out.size() < 1000; ds.next()) out.push_back(ds.recno());
  return out;
}

// The value must not be longer than n: the unsigned subtraction would wrap to a huge count and the
// string constructor would throw.
std::string pad(const std::string& s, std::size_t n) { return s + std::string(n - s.size(), ' '); }

// The widths matter to the tests below. SPECIES and REGION take 20 characters each and TE_ORDER 2,
// so a full key of the "tech" order is 42 characters, and the literals spell out the blanks: "DOG"
// is followed by 17 of them.
const std::vector<Field> kTechFields = {C("SPECIES", 20), C("REGION", 20), C("SIZE", 10),
                                        C("KVP", 10),     C("MA", 10),     C("TE_ORDER", 2)};

// Each test gets its own directory and tables, so edits do not leak between tests. Record numbers
// are the positions of the rows below, counted from 1. The data is chosen to be awkward: species
// are in mixed case in two tables and in upper case in TECH, "CHEST" is a prefix of "CHEST X", and
// the three DOG CHEST rows are stored out of their TE_ORDER.
class Chart : public ::testing::Test {
 protected:
  void SetUp() override {
    make_table(dir / "species.dbf", {C("SPECIES", 20), C("SP_ORDER", 2)},
               {{"Dog", "02"}, {"Cat", "01"}, {"Horse", "03"}});
    make_table(dir / "regions.dbf", {C("SPECIES", 20), C("REGION", 20), C("RE_ORDER", 2)},
               {{"Dog", "Chest", "01"}, {"Dog", "Abdomen", "02"}, {"Cat", "Chest", "01"}, {"Dog", "Chest X", "03"}});
    // Tag order: 3 CAT CHEST, 4 DOG ABDOMEN, 2/1/6 DOG CHEST by TE_ORDER, 5 DOG CHEST X.
    make_table(dir / "tech.dbf", kTechFields,
               {{"DOG", "CHEST", "10", "60", "100", "02"},
                {"DOG", "CHEST", "5", "55", "100", "01"},
                {"CAT", "CHEST", "3", "50", "100", "01"},
                {"DOG", "ABDOMEN", "10", "65", "200", "01"},
                {"DOG", "CHEST X", "8", "70", "300", "01"},
                {"DOG", "CHEST", "15", "70", "300", "03"}});
  }

  // Must stay declared before db: members are built in this order and destroyed in reverse, so the
  // directory exists when db takes its path and outlives it.
  TempDir dir;
  Database db{dir.path()};
};

TEST_F(Chart, MovesFollowTheSelectedOrderWithBofAndEof) {
  DataSet tech(db, "TECH");
  tech.open();
  EXPECT_EQ(tech.tag_name(), "tech");
  EXPECT_EQ(recnos(tech), (std::vector<std::uint32_t>{3, 4, 2, 1, 6, 5}));

  tech.first();
  EXPECT_TRUE(tech.bof());
  EXPECT_FALSE(tech.eof());
  tech.next();
  EXPECT_FALSE(tech.bof());
  EXPECT_EQ(tech.recno(), 4u);
  tech.prior();
  tech.prior();  // before the first row: stays, bof set
  EXPECT_TRUE(tech.bof());
  EXPECT_EQ(tech.recno(), 3u);
  // The order is 3, 4, 2, 1, 6, 5. Three steps from record 3 reach record 1. Asking for ten more
  // finds only 6 and 5, so the result is the 2 rows really covered, and two back from record 5
  // return to 1.
  EXPECT_EQ(tech.move_by(3), 3);
  EXPECT_EQ(tech.recno(), 1u);
  EXPECT_EQ(tech.move_by(10), 2);  // onto the end: eof, on the last row
  EXPECT_TRUE(tech.eof());
  EXPECT_EQ(tech.recno(), 5u);
  EXPECT_EQ(tech.move_by(-2), -2);
  EXPECT_EQ(tech.recno(), 1u);
  tech.last();
  EXPECT_TRUE(tech.eof());
  EXPECT_EQ(tech.field("REGION"), "CHEST X");

  tech.go_to(4);
  EXPECT_EQ(tech.field("region"), "ABDOMEN");
  tech.next();  // go_to does not leave the order
  EXPECT_EQ(tech.recno(), 2u);
  expect_error([&] { tech.go_to(0); }, "there is no record 0 (the table has 6)");
  expect_error([&] { tech.go_to(7); }, "there is no record 7");
  expect_error([&] { tech.field("NOSUCH"); }, "TECH (" + (dir / "tech.dbf").string() + "): there is no field named NOSUCH");

  tech.select_no_tag();
  EXPECT_EQ(recnos(tech), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
  // Tag numbers count from zero, and TECH has one built-in tag, so 0 restores the order by key and
  // 1 is refused.
  tech.select_tag(0);
  EXPECT_EQ(recnos(tech).front(), 3u);
  expect_error([&] { tech.select_tag(1); }, "there is no tag number 1");
  expect_error([&] { tech.select_tag("regions"); }, "there is no tag named regions");
}

// Record numbers start at 1, which leaves 0 free to mean that there is no current row. Moves and
// reads are harmless on an empty view, while edit and delete_record throw because they need a row
// to act on.
TEST_F(Chart, EmptyViewSetsBothFlagsAndReadsBlank) {
  create_table(dir / "empty.dbf", kTechFields);
  DataSet ds(db, "empty");
  ds.open();
  EXPECT_TRUE(ds.bof() && ds.eof());
  EXPECT_TRUE(ds.is_empty());
  EXPECT_EQ(ds.recno(), 0u);
  ds.next();
  ds.prior();
  EXPECT_TRUE(ds.bof() && ds.eof());
  EXPECT_EQ(ds.field("SPECIES"), "");
  expect_error([&] { ds.edit(); }, "no current row");
  expect_error([&] { ds.delete_record(); }, "no current row");
}

// Each case opens one table and compares a column read in the order of the named tag. For "an_pat"
// the rows sort by PATIENTID and then ANIMALID: patient 000001 gives animals 000002 and 000003,
// and then patient 000002 gives 000001. In SP_ORDER the blank-led " 1" comes before "02" and "10".
TEST(DefaultTags, KnownTablesGetTheOrdersTheStationReliesOn) {
  struct Case {
    std::string alias;
    std::vector<Field> fields;
    std::vector<Row> rows;
    std::string tag;
    std::string column;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"SPECIES", {C("SPECIES", 20), C("SP_ORDER", 2)}, {{"Dog", "02"}, {"Cat", " 1"}, {"Emu", "10"}},
       "species", "SPECIES", {"Cat", "Dog", "Emu"}},
      {"REGIONS", {C("SPECIES", 20), C("REGION", 20), C("RE_ORDER", 2)},
       {{"dog", "Skull", "01"}, {"Dog", "Chest", "02"}, {"Dog", "Abdomen", "01"}}, "regions", "REGION",
       {"Abdomen", "Chest", "Skull"}},  // SPECIES as stored: "Dog" sorts before "dog"
      {"PATIENT", {C("PATIENTID", 6), C("P_LNAME", 20), C("P_FNAME", 20)},
       {{"000002", "smith", "Ann"}, {"000001", "Smith", "Adam"}, {"000003", "Jones", "Zoe"}}, "pa_name", "PATIENTID",
       {"000003", "000001", "000002"}},
      {"PATIENT", {C("PATIENTID", 6), C("P_LNAME", 20), C("P_FNAME", 20)},
       {{"000002", "smith", "Ann"}, {"000001", "Smith", "Adam"}}, "patient", "PATIENTID", {"000001", "000002"}},
      {"ANIMAL", {C("PATIENTID", 6), C("ANIMALID", 6)}, {{"000002", "000001"}, {"000001", "000003"}, {"000001", "000002"}},
       "an_pat", "ANIMALID", {"000002", "000003", "000001"}},
      {"ANIMAL", {C("PATIENTID", 6), C("ANIMALID", 6)}, {{"000002", "000001"}, {"000001", "000003"}}, "animal",
       "ANIMALID", {"000001", "000003"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alias + " tag " + c.tag);
    // A new directory for each case, because PATIENT and ANIMAL appear twice with different rows.
    TempDir dir;
    std::string file = c.alias;
    // The file name is in lower case while the data set keeps the upper case alias, so each case
    // also depends on the alias matching without regard to case.
    for (char& ch : file) ch = static_cast<char>(std::tolower(ch));
    make_table(dir / (file + ".dbf"), c.fields, c.rows);
    Database db(dir.path());
    DataSet ds(db, c.alias);
    ds.open();
    ds.select_tag(c.tag);
    EXPECT_EQ(column(ds, c.column), c.expected);
  }
}

TEST_F(Chart, TagFileBesideTheTableReplacesTheDefaults) {
  // The first entry of the file becomes the order selected on opening. That is why the KVP column
  // below comes out ascending although "tech" is listed as well.
  write_tag_file(dir / "tech.tags", {{"by_kvp", "KVP + SIZE"}, {"tech", "SPECIES + REGION + TE_ORDER"}});
  DataSet tech(db, "TECH");
  tech.open();
  EXPECT_EQ(tech.tag_names(), (std::vector<std::string>{"by_kvp", "tech"}));
  EXPECT_EQ(column(tech, "KVP"), (std::vector<std::string>{"50", "55", "60", "65", "70", "70"}));
  tech.close();

  // A built-in order whose fields the table lacks is left out, not an error.
  make_table(dir / "species.dbf", {C("SPECIES", 20)}, {{"Dog"}});
  DataSet species(db, "SPECIES");
  species.open();
  EXPECT_TRUE(species.tag_names().empty());

  write_bytes(dir / "tech.tags", "tech = SPECIES\nthis line has no equals sign\n");
  expect_error([&] { tech.open(); }, (dir / "tech.tags").string() + ": line 2 is not");
  write_bytes(dir / "tech.tags", "tech = SPECIES + NOISE\n");
  expect_error([&] { tech.open(); }, "tag tech: filter or key expression \"SPECIES + NOISE\": no field named NOISE");
  // An open that fails on its tag file leaves the data set closed, and the same object can try
  // again after the file has changed.
  EXPECT_FALSE(tech.active());
  // A FIFO in the tag file's place is refused, not waited on for a writer.
  std::filesystem::remove(dir / "tech.tags");
  // mkfifo fails if the path exists, so the ordinary file has to be removed first. Should the FIFO
  // not be created, the open below would prove nothing, hence the assertion.
  ASSERT_EQ(::mkfifo((dir / "tech.tags").c_str(), 0600), 0);
  expect_error([&] { tech.open(); }, "cannot read the tag file: Cannot read file \"" + (dir / "tech.tags").string() +
                                         "\". It is not a regular file (a FIFO).");
  EXPECT_FALSE(tech.active());
}

TEST_F(Chart, MixedCaseSpeciesFindsItsUpperCaseTechniquesThroughTheLinkedFilters) {
  DataSet species(db, "SPECIES"), regions(db, "REGIONS"), tech(db, "TECH");
  species.open();
  regions.open();
  tech.open();
  // locate ignores case but the filter on REGIONS does not. The filter is therefore built from the
  // stored value "Dog" that locate landed on, not from the "dog" that was searched for.
  ASSERT_TRUE(species.locate({{"SPECIES", "dog"}}));
  regions.set_filter("species = '" + species.field("SPECIES") + "'");
  regions.set_filtered(true);
  EXPECT_EQ(column(regions, "REGION"), (std::vector<std::string>{"Chest", "Abdomen", "Chest X"}));

  // Goes back to the region with RE_ORDER 01, "Chest", since the key below is built from the
  // current row.
  regions.first();
  // field returns values without their trailing blanks, so each part must be padded to its width
  // of 20 before joining. Without that, "DOG" and "CHEST" would run together and match no stored
  // key.
  const std::string key = to_upper(pad(species.field("SPECIES"), 20) + pad(regions.field("REGION"), 20));
  ASSERT_EQ(key, "DOG                 CHEST               ");
  tech.set_filter("upper( species + region ) = '" + key + "'");
  tech.set_filtered(true);
  // The padded key keeps "CHEST X" out; the rows come in TE_ORDER.
  EXPECT_EQ(recnos(tech), (std::vector<std::uint32_t>{2, 1, 6}));
  // Unpadded, the constant is a prefix, as in dBASE.
  tech.set_filter("upper(species + region) = \"DOG                 CHEST\"");
  EXPECT_EQ(recnos(tech), (std::vector<std::uint32_t>{2, 1, 6, 5}));
  // The REGIONS filter compares the species as stored.
  regions.set_filter("species = 'DOG'");
  EXPECT_TRUE(regions.is_empty());
}

// Turning the filter on keeps the current row if it passes, as record 1 does. Record 3 is a CAT
// and does not, so the data set goes to the first row that passes, record 2, with bof set.
TEST_F(Chart, SwitchingTheFilterKeepsTheRowWhileItQualifies) {
  DataSet tech(db, "TECH");
  tech.open();
  tech.set_filter("upper(species + region) = 'DOG                 CHEST               '");
  tech.go_to(1);
  tech.set_filtered(true);
  EXPECT_EQ(tech.recno(), 1u);
  tech.set_filtered(false);
  EXPECT_EQ(tech.recno(), 1u);
  tech.go_to(3);  // CAT: not in the filter
  tech.set_filtered(true);
  EXPECT_EQ(tech.recno(), 2u);
  EXPECT_TRUE(tech.bof());

  // A filter that does not parse leaves the working one in place.
  expect_error([&] { tech.set_filter("upper(species + region = 'X'"); }, "\"upper(species + region = 'X'\"");
  expect_error([&] { tech.set_filter("species + region"); }, "is not a comparison");
  EXPECT_EQ(recnos(tech), (std::vector<std::uint32_t>{2, 1, 6}));
  // Quotes inside a constant are doubled.
  tech.set_filtered(false);
  // The filter must be off here, as record 3 does not pass the DOG CHEST filter and is the row to
  // be edited.
  tech.go_to(3);
  tech.set_field("REGION", "O'NEIL'S");
  tech.post();
  tech.set_filter("region = 'O''NEIL''S'");
  tech.set_filtered(true);
  EXPECT_EQ(recnos(tech), (std::vector<std::uint32_t>{3}));
}

// Matching is by prefix and by case, in key order. "DOG" lands on record 4 because ABDOMEN sorts
// before CHEST, and the empty key matches the very first row, record 3. The value ending in "0399"
// runs past the 42 characters of the key with something other than blanks, so it finds nothing.
TEST_F(Chart, SeekFindsTheFirstKeyBeginningWithTheValueElseEof) {
  DataSet tech(db, "TECH");
  tech.open();
  struct Case {
    std::string key;
    bool found;
    std::uint32_t recno;
  };
  const Case cases[] = {
      {"DOG", true, 4},
      {"DOG                 CHEST", true, 2},
      {"DOG                 CHEST               03", true, 6},
      {"DOG                 CHEST X", true, 5},
      {"DOG                 CHEST               0399      ", false, 5},
      {"DOG ", true, 4},
      {"dog", false, 5},
      {"ZEBRA", false, 5},
      {"", true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.key + "\"");
    EXPECT_EQ(tech.seek(c.key), c.found);
    EXPECT_EQ(tech.eof(), !c.found);
    // After a failed seek the data set stands at eof on the last row of the order, here record 5.
    // A caller must look at the result or at eof, since recno still names a real row.
    EXPECT_EQ(tech.recno(), c.recno);
  }
  // The filter and hidden deleted rows count: seek lands on a visible row only.
  tech.set_filter("upper(species) = 'CAT'");
  tech.set_filtered(true);
  EXPECT_FALSE(tech.seek("DOG"));
  tech.set_filtered(false);
  // This lands on record 2, the DOG CHEST row with TE_ORDER 01. Once that is deleted, the same
  // seek passes over it and finds record 1, with TE_ORDER 02.
  tech.seek("DOG                 CHEST");
  tech.delete_record();
  EXPECT_TRUE(tech.seek("DOG                 CHEST"));
  EXPECT_EQ(tech.recno(), 1u);

  // Trailing blanks beyond a short key still match it.
  DataSet species(db, "SPECIES");
  species.open();
  // The key of this order is the 2 characters of SP_ORDER, so the value sought is 6 blanks longer
  // than any key.
  EXPECT_TRUE(species.seek("03      "));
  EXPECT_EQ(species.field("SPECIES"), "Horse");
  // In record order there are no keys to search, and seek throws instead of reporting that nothing
  // was found.
  species.select_no_tag();
  expect_error([&] { species.seek("01"); }, "seek needs a selected tag");
}

// Unlike seek, locate wants the whole value: "CHES" does not find "CHEST", though trailing blanks
// are ignored, as in "Chest X ". A failed locate also leaves the current row where it was instead
// of going to eof. An unknown field is an error, not a plain false.
TEST_F(Chart, LocateMatchesWholeValuesIgnoringCase) {
  DataSet tech(db, "TECH");
  tech.open();
  EXPECT_TRUE(tech.locate({{"species", "dog"}, {"REGION", "Chest X "}}));
  EXPECT_EQ(tech.recno(), 5u);
  EXPECT_TRUE(tech.locate({{"SIZE", "10"}}));
  EXPECT_EQ(tech.recno(), 4u);  // the first in tag order, not in record order
  EXPECT_FALSE(tech.locate({{"REGION", "CHES"}}));
  EXPECT_EQ(tech.recno(), 4u);
  expect_error([&] { tech.locate({{"COLOUR", "red"}}); }, "there is no field named COLOUR");
}

TEST_F(Chart, PostWritesThroughAndKeepsTheOrderCurrent) {
  DataSet tech(db, "TECH");
  tech.open();
  tech.go_to(3);
  // set_field on a browsed row starts the edit by itself. SPECIES leads the key, so after the post
  // record 3 moves from the front of the order to its end, behind the DOG rows.
  tech.set_field("SPECIES", "EMU");
  EXPECT_EQ(tech.state(), DataSetState::edit);
  tech.post();
  EXPECT_EQ(recnos(tech), (std::vector<std::uint32_t>{4, 2, 1, 6, 5, 3}));

  // Moving while editing posts first, as a grid leaving a row does.
  tech.go_to(4);
  tech.set_field("KVP", "66");
  tech.next();
  EXPECT_EQ(tech.state(), DataSetState::browse);

  tech.append();
  for (const auto& [f, v] : std::vector<std::pair<std::string, std::string>>{
           {"SPECIES", "CAT"}, {"REGION", "SKULL"}, {"TE_ORDER", "01"}})
    tech.set_field(f, v);
  tech.post();
  // The new row takes the next record number, 7, but comes first in the order: its key begins with
  // CAT and the former CAT row is now EMU. The header on disk must already count it, without a
  // close.
  EXPECT_EQ(tech.recno(), 7u);
  EXPECT_EQ(header_count(dir / "tech.dbf"), 7u);
  EXPECT_EQ(recnos(tech).front(), 7u);

  // A second Database opens the table for itself, so what it reads shows that the posts reached
  // the file and not just the memory of the first one. Record 4 proves that the post made by next
  // was written too.
  Database other(dir.path());
  DataSet fresh(other, "tech");
  fresh.open();
  fresh.select_no_tag();
  EXPECT_EQ(column(fresh, "SPECIES"), (std::vector<std::string>{"DOG", "DOG", "EMU", "DOG", "DOG", "DOG", "CAT"}));
  fresh.go_to(4);
  EXPECT_EQ(fresh.field("KVP"), "66");
}

TEST_F(Chart, CancelAndRefusedValuesLeaveTheRowAsItWas) {
  DataSet tech(db, "TECH");
  tech.open();
  // The whole file is kept so that the comparisons below catch any write at all, even one that
  // leaves the field values the same.
  const std::string before = read_bytes(dir / "tech.dbf");
  tech.go_to(2);
  tech.set_field("KVP", "99");
  EXPECT_EQ(tech.field("KVP"), "99");
  tech.cancel();
  EXPECT_EQ(tech.field("KVP"), "55");

  // The value has 11 characters for a field of 10. It is refused before an edit begins, so the
  // state stays browse and there is nothing to cancel.
  expect_error([&] { tech.set_field("KVP", "12345678901"); }, "KVP: \"12345678901\" is longer than the field's 10");
  EXPECT_EQ(tech.state(), DataSetState::browse);

  // A hook that throws stops the post. The data set stays in the edit state with the changed
  // value, so the caller can correct it or, as here, cancel.
  tech.before_post = [](DataSet& ds) {
    if (ds.field("KVP").empty()) throw Error("KVP must be set");
  };
  tech.set_field("KVP", "");
  expect_error([&] { tech.post(); }, "KVP must be set");
  EXPECT_EQ(tech.state(), DataSetState::edit);
  tech.cancel();
  EXPECT_EQ(read_bytes(dir / "tech.dbf"), before);

  // The flag covers both ways of adding rows, one at a time and in bulk from another table.
  tech.appends_allowed = false;
  expect_error([&] { tech.append(); }, "appending rows is not allowed");
  expect_error([&] { tech.append_from("species"); }, "appending rows is not allowed");
  EXPECT_EQ(read_bytes(dir / "tech.dbf"), before);
}

TEST_F(Chart, DeletedRowsHideUntilShownAndPackRemovesThem) {
  DataSet tech(db, "TECH");
  tech.open();
  tech.go_to(2);
  tech.delete_record();
  EXPECT_EQ(tech.recno(), 1u);  // on to the next row in order
  // The last row is record 5. With no row after it, the delete steps back to record 6, the one
  // before it in the order.
  tech.last();
  tech.delete_record();  // the last row: back to the one before
  EXPECT_EQ(tech.recno(), 6u);
  EXPECT_EQ(recnos(tech), (std::vector<std::uint32_t>{3, 4, 1, 6}));
  tech.set_show_deleted(true);
  EXPECT_EQ(recnos(tech), (std::vector<std::uint32_t>{3, 4, 2, 1, 6, 5}));
  tech.go_to(2);
  EXPECT_TRUE(tech.deleted());
  tech.set_show_deleted(false);
  EXPECT_EQ(tech.recno(), 3u);  // the row was hidden: back to the first

  expect_error([&] { tech.pack(); }, "pack needs the table opened exclusively");
  tech.close();
  // The flag is set while the table is closed because the kind of access is settled by open.
  tech.exclusive = true;
  tech.open();
  // Records 2 and 5 go, and 1, 3, 4 and 6 are renumbered 1 to 4. In record order their sizes read
  // 10, 3, 10, 15. The tag must follow the new numbers: it reads CAT first, then ABDOMEN, then the
  // two CHEST rows.
  tech.pack();
  EXPECT_EQ(tech.record_count(), 4u);
  EXPECT_EQ(header_count(dir / "tech.dbf"), 4u);
  tech.select_no_tag();
  EXPECT_EQ(column(tech, "SIZE"), (std::vector<std::string>{"10", "3", "10", "15"}));
  tech.select_tag("tech");
  EXPECT_EQ(column(tech, "SIZE"), (std::vector<std::string>{"3", "10", "10", "15"}));
  // The listing shows that pack leaves no working file behind. It is sorted because a directory
  // iterator promises no order.
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir.path())) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"regions.dbf", "species.dbf", "tech.dbf"}));
}

// The range counts from 1 and includes both ends. Refused are a start of 0, a start after the end,
// and an end past the 6 records. Removing 2 to 4 leaves the old records 1, 5 and 6, with sizes 10,
// 8 and 15, and those become 1 to 3 for the next call.
TEST_F(Chart, ZapRemovesARangeOfRecordNumbers) {
  DataSet tech(db, "TECH");
  tech.exclusive = true;
  tech.open();
  for (auto [from, to] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}, {3, 2}, {5, 7}})
    expect_error([&] { tech.zap(from, to); }, "cannot remove records");
  tech.zap(2, 4);
  tech.select_no_tag();
  EXPECT_EQ(column(tech, "SIZE"), (std::vector<std::string>{"10", "8", "15"}));
  tech.zap(1, 3);
  EXPECT_TRUE(tech.is_empty());
  EXPECT_EQ(header_count(dir / "tech.dbf"), 0u);
  // Even with no rows left, the file must still end with the dBASE end-of-file byte.
  EXPECT_EQ(read_bytes(dir / "tech.dbf").back(), '\x1A');
}

TEST_F(Chart, CopyToWritesTheFilteredRowsInOrderOverAnExistingFile) {
  // A table with another structure already holds the target name, so the field count checked below
  // shows that it is replaced and not added to.
  make_table(dir / "tempdb.dbf", {C("OTHER", 3)}, {{"x"}});
  DataSet tech(db, "TECH");
  tech.open();
  tech.set_filter("upper(species + region) = 'DOG                 CHEST               '");
  tech.set_filtered(true);
  tech.copy_to("tempdb");

  DataSet copy(db, "TEMPDB");
  copy.open();
  ASSERT_EQ(copy.fields().size(), kTechFields.size());
  EXPECT_EQ(column(copy, "SIZE"), (std::vector<std::string>{"5", "10", "15"}));
  // The first byte of a dBASE file names its format, and the copy must keep that of its source.
  EXPECT_EQ(read_bytes(dir / "tempdb.dbf").substr(0, 1), read_bytes(dir / "tech.dbf").substr(0, 1));
  // An open target is refused, since replacing the file would pull it from under the data set
  // reading it. The copy is closed before the next check so that the refusal there is about the
  // source being its own target.
  expect_error([&] { tech.copy_to("tempdb"); }, "the table is open");
  copy.close();
  expect_error([&] { tech.copy_to("TECH"); }, "cannot copy a table onto itself");
}

TEST_F(Chart, AppendFromMatchesFieldsByNameAndType) {
  // The migration's case: the current structure has fields the old one lacks,
  // and a field whose type changed is not carried.
  std::vector<Field> technu = kTechFields;
  // Same name but now numeric, so KVP must come out blank in the new table even though each old
  // row has a value for it.
  technu[3] = N("KVP", 5);
  technu.push_back(C("NOISE", 4));
  create_table(dir / "technu.dbf", technu);
  DataSet tech(db, "TECH");
  tech.open();
  tech.go_to(2);
  tech.delete_record();
  tech.close();

  DataSet nu(db, "TECHNU");
  nu.open();
  nu.append_from("tech.dbf");
  EXPECT_EQ(nu.record_count(), 5u);  // the deleted row stays behind
  nu.go_to(1);
  EXPECT_EQ(nu.field("SPECIES"), "DOG");
  EXPECT_EQ(nu.field("TE_ORDER"), "02");
  EXPECT_EQ(nu.field("KVP"), "");
  EXPECT_EQ(nu.field("NOISE"), "");

  // One value that does not fit stops the whole append before anything is written.
  make_table(dir / "wide.dbf", {C("SPECIES", 40)}, {{"OK"}, {"A NAME LONGER THAN TWENTY CHARS"}});
  const std::string before = read_bytes(dir / "technu.dbf");
  expect_error([&] { nu.append_from("wide"); }, "(record 2 of " + (dir / "wide.dbf").string() + "); nothing was appended");
  EXPECT_EQ(read_bytes(dir / "technu.dbf"), before);
  expect_error([&] { nu.append_from("missing"); }, "missing.dbf");
}

TEST_F(Chart, EventsFireInOrderAndCanBeDetachedOrSuppressed) {
  DataSet tech(db, "TECH");
  std::vector<std::string> log;
  tech.after_open = [&](DataSet&) { log.push_back("open"); };
  tech.after_scroll = [&](DataSet& ds) { log.push_back("scroll " + std::to_string(ds.recno())); };
  tech.after_edit = [&](DataSet&) { log.push_back("edit"); };
  tech.open();
  tech.next();
  // Opening reports the open first and then a scroll for the row it lands on, record 3.
  EXPECT_EQ(log, (std::vector<std::string>{"open", "scroll 3", "scroll 4"}));

  log.clear();
  // Three moves follow from record 4. The one to record 2 is suppressed, the one to record 1 finds
  // no handler, and the one to record 6 is reported. The missed scrolls are not made up for later.
  tech.suppress_scroll_events();
  tech.next();
  tech.restore_scroll_events();
  auto scroll = std::move(tech.after_scroll);
  // A moved-from std::function is left in an unspecified state, so it has to be emptied explicitly
  // to be sure that no handler is called.
  tech.after_scroll = nullptr;
  tech.next();
  tech.after_scroll = scroll;
  tech.next();
  tech.set_field("SIZE", "11");
  tech.cancel();
  EXPECT_EQ(log, (std::vector<std::string>{"scroll 6", "edit"}));

  // A calculated field, recomputed on every row.
  tech.add_calc_field("fspotdisp", 5);
  // Record 2 has MA 100 and gives "Small"; record 4 has 200 and gives "Large". The field is
  // recomputed on set_field and on cancel as well as on a move, so it agrees with the unsaved 150
  // and then with the restored 200.
  tech.calc_fields = [](DataSet& ds) { ds.set_field("fspotdisp", std::stoi(ds.field("MA")) > 160 ? "Large" : "Small"); };
  tech.go_to(2);
  EXPECT_EQ(tech.field("FSPOTDISP"), "Small");
  tech.go_to(4);
  EXPECT_EQ(tech.field("fspotdisp"), "Large");
  tech.set_field("MA", "150");
  EXPECT_EQ(tech.field("fspotdisp"), "Small");
  tech.cancel();
  EXPECT_EQ(tech.field("fspotdisp"), "Large");
  // Calculated fields keep to their declared width too. The error appears in the move that
  // triggers the calculation.
  tech.calc_fields = [](DataSet& ds) { ds.set_field("fspotdisp", "TooLong"); };
  expect_error([&] { tech.next(); }, "longer than the field's 5");

  std::vector<bool> views;
  tech.views_enabled_changed = [&](DataSet&, bool enabled) { views.push_back(enabled); };
  // Disabling nests: two calls need two enables, and the views hear only of the first disable and
  // the last matching enable. The third enable is surplus and must neither notify again nor upset
  // the count.
  tech.disable_controls();
  tech.disable_controls();
  tech.enable_controls();
  EXPECT_TRUE(tech.controls_disabled());
  tech.enable_controls();
  tech.enable_controls();
  EXPECT_EQ(views, (std::vector<bool>{false, true}));
}

// A tag's order is built on its first use: what changed before then, here and
// by another program, must be in it all the same.
TEST_F(Chart, ATagFirstUsedAfterChangesOrdersTheRowsAsTheyThenStand) {
  DataSet tech(db, "TECH");
  // Has to be set before open. Otherwise opening would select the first tag and its order would
  // exist before the changes are made.
  tech.open_first_tag = false;
  tech.open();
  tech.go_to(3);
  tech.set_field("SPECIES", "EMU");
  tech.post();

  // A separate Database plays the other program, so its append reaches tech through the file and
  // not through shared state.
  Database other(dir.path());
  DataSet elsewhere(other, "TECH");
  elsewhere.open_first_tag = false;
  elsewhere.open();
  elsewhere.append();
  elsewhere.set_field("SPECIES", "ANT");
  elsewhere.set_field("REGION", "CHEST");
  elsewhere.post();

  // Our append takes in the other program's row first: it becomes record 7.
  tech.append();
  tech.set_field("SPECIES", "BAT");
  tech.post();
  EXPECT_EQ(tech.recno(), 8u);

  tech.select_tag("tech");
  // By species this reads ANT (7), BAT (8), the five DOG rows and then EMU (3). Record 3 was
  // stored as CAT, so finding it last shows that the order was built from the edited value.
  EXPECT_EQ(recnos(tech), (std::vector<std::uint32_t>{7, 8, 4, 2, 1, 6, 5, 3}));
  EXPECT_TRUE(tech.seek("EMU"));
  EXPECT_EQ(tech.recno(), 3u);

  // Once built, the order follows each change at once, and a data set opened on
  // the same file later shares it.
  tech.go_to(8);
  tech.set_field("SPECIES", "ZEBRA");
  tech.post();
  DataSet second(db, "tech");
  second.open();
  EXPECT_EQ(recnos(second), (std::vector<std::uint32_t>{7, 4, 2, 1, 6, 5, 3, 8}));
}

// Each tag's order against a plain stable sort of the keys the test computes
// itself: many equal keys (record order must break the tie), deleted rows,
// mixed case and leading blanks, keys of one length and of varying length
// (trim), and keys deciding only past their first two dozen bytes.
TEST(TagOrders, EqualAStableSortOfTheKeys) {
  TempDir dir;
  const std::vector<std::string> names = {"dog", "Dog", "DOG", " dog", "", "cat", "Cat ", "horse",
                                          "a name long enough to differ x1", "a name long enough to differ x2",
                                          "A NAME LONG ENOUGH TO DIFFER X1", "a name long enough to differ"};
  const std::vector<std::string> codes = {"1", "01", "2", "", " 1"};
  std::vector<Row> rows;
  // A fixed seed gives the same rows on each run, so a failure can be repeated. The generator uses
  // the upper bits because the low bits of such a sequence repeat after short cycles.
  std::uint32_t seed = 12345;
  auto next = [&](std::size_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  // With 12 names and 5 codes there are at most 60 different pairs for 400 rows, so equal keys are
  // certain. The "code" tag alone has no more than 5 distinct keys.
  for (int i = 0; i < 400; ++i) rows.push_back({names[next(names.size())], codes[next(codes.size())]});
  make_table(dir / "mix.dbf", {C("NAME", 32), C("CODE", 2)}, rows);
  write_tag_file(dir / "mix.tags", {{"plain", "NAME + CODE"},
                                    {"code", "CODE"},
                                    {"by_code", "CODE + NAME"},
                                    {"up", "upper(NAME) + CODE"},
                                    {"trimmed", "trim(NAME) + CODE"}});
  Database db(dir.path());
  DataSet ds(db, "MIX");
  ds.open_first_tag = false;
  ds.open();
  // Indexed by record number, which starts at 1, hence the extra element.
  std::vector<bool> deleted(rows.size() + 1, false);
  for (std::uint32_t r = 3; r <= rows.size(); r += 7) {
    ds.go_to(r);
    ds.delete_record();
    deleted[r] = true;
  }

  auto upper = [](std::string s) {
    // The cast is needed because toupper is undefined for negative values, which a plain char may
    // hold.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  auto trim = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  using KeyOf = std::function<std::string(const Row&)>;
  const std::vector<std::pair<std::string, KeyOf>> tags = {
      {"plain", [](const Row& r) { return pad(r[0], 32) + pad(r[1], 2); }},
      {"code", [](const Row& r) { return pad(r[1], 2); }},
      {"by_code", [](const Row& r) { return pad(r[1], 2) + pad(r[0], 32); }},
      {"up", [&](const Row& r) { return upper(pad(r[0], 32)) + pad(r[1], 2); }},
      {"trimmed", [&](const Row& r) { return trim(r[0]) + pad(r[1], 2); }}};
  for (const auto& [tag, key_of] : tags) {
    std::vector<std::uint32_t> expected(rows.size());
    for (std::uint32_t r = 0; r < rows.size(); ++r) expected[r] = r + 1;
    // The list starts in ascending record order and the sort is stable, so rows with equal keys
    // stay in that order. This is the tie rule the tags are held to.
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return key_of(rows[a - 1]) < key_of(rows[b - 1]); });
    ds.select_tag(tag);
    ds.set_show_deleted(true);
    EXPECT_EQ(recnos(ds), expected) << tag;
    // Taking the deleted rows out of the expected list must not disturb the rest, so hiding them
    // can only leave gaps in the order.
    std::erase_if(expected, [&](std::uint32_t r) { return deleted[r]; });
    ds.set_show_deleted(false);
    EXPECT_EQ(recnos(ds), expected) << tag;
  }
}

TEST_F(Chart, TwoDataSetsOnOneFileShareRowsAndOrders) {
  DataSet a(db, "TECH"), b(db, "tech");
  // Exclusive access keeps out other Databases, not data sets of the same one: b opens although a
  // already has the file, and b may then pack it.
  b.exclusive = true;
  a.open();
  b.open();
  a.go_to(3);
  a.set_field("SPECIES", "ANT");
  a.post();
  b.go_to(3);
  EXPECT_EQ(b.field("SPECIES"), "ANT");
  b.delete_record();
  // Record 3 is removed and the later ones move down by one, so the position a held no longer
  // means the same row.
  b.pack();
  // a stood on a row that pack renumbered: it is back on its first row.
  EXPECT_EQ(a.record_count(), 5u);
  EXPECT_EQ(a.field("SPECIES"), "DOG");
  EXPECT_EQ(column(a, "REGION").size(), 5u);
}

TEST_F(Chart, AliasesMatchFilesIgnoringCaseInTheDataPath) {
  fs::rename(dir / "tech.dbf", dir / "Tech.DBF");
  DataSet tech(db, "TECH");
  tech.open();
  EXPECT_EQ(tech.file(), dir / "Tech.DBF");
  DataSet missing(db, "NOSUCH");
  expect_error([&] { missing.open(); }, "NOSUCH: there is no table file NOSUCH.dbf in " + dir.path().string());

  TempDir other;
  // Changing the data path closes the data sets that were open on the old one, and the next open
  // looks in the new directory.
  db.set_data_path(other.path());
  EXPECT_FALSE(tech.active());
  expect_error([&] { tech.open(); }, "there is no table file");

  // The database is held by pointer so that it can be destroyed while a data set still refers to
  // it. The data set must then be closed, and a later open must throw instead of reaching for the
  // destroyed object.
  auto gone = std::make_unique<Database>(dir.path());
  DataSet orphan(*gone, "TECH");
  orphan.open();
  gone.reset();
  EXPECT_FALSE(orphan.active());
  expect_error([&] { orphan.open(); }, "TECH: the database of this data set is gone");
}

TEST_F(Chart, ExclusiveOpenIsRefusedWhileAnotherOpenerHoldsTheTable) {
  // Each Database holds its own file locks, so two of them stand for two programs.
  Database station(dir.path()), admin(dir.path());
  DataSet shared(station, "TECH"), sole(admin, "TECH");
  sole.exclusive = true;
  shared.open();
  expect_error([&] { sole.open(); }, "in use by another program, so it cannot be opened exclusively");
  shared.close();
  sole.open();
  expect_error([&] { shared.open(); }, "TECH (" + (dir / "tech.dbf").string() + "): the table is opened exclusively by another program");
  sole.close();
  shared.open();

  // Upgrading within one database: refused while the other holds it shared.
  DataSet upgrade(station, "TECH");
  upgrade.exclusive = true;
  DataSet reader(admin, "TECH");
  reader.open();
  // The reader in the other Database blocks this, not the data set named shared, which is still
  // open in the same Database as upgrade. Once the reader closes, the upgrade succeeds with shared
  // still open.
  expect_error([&] { upgrade.open(); }, "cannot be opened exclusively");
  reader.close();
  upgrade.open();
  upgrade.close();  // back to shared: another reader may come in again
  reader.open();
  EXPECT_TRUE(reader.active());
}

// Reading the view whole must give the rows the moves give, whether the
// filter is read as a stretch of the order (a value of the order's leading
// field) or tested row by row; tested here against the filter applied to
// every row in record order.
TEST_F(Chart, VisibleRowsAreTheRowsTheMovesVisitForEveryFilter) {
  // Both get the same filter below. The second one has no tag, so it gives the rows that pass in
  // record order, independent of any shortcut through the order.
  DataSet tech(db, "TECH"), plain(db, "TECH");
  tech.open();  // tag "tech": SPECIES + REGION + TE_ORDER
  plain.open_first_tag = false;
  plain.open();
  tech.go_to(1);
  tech.delete_record();  // a deleted DOG CHEST row inside the stretch
  // The full order with deleted rows included, from a third data set. It is taken once, as the
  // filters and the showing of deleted rows change only which rows are visible and not their
  // sequence.
  const std::vector<std::uint32_t> all_in_order = [&] {
    DataSet all(db, "TECH");
    all.open();
    all.set_show_deleted(true);
    return recnos(all);
  }();
  const std::string filters[] = {
      "species = 'DOG'", "species = 'D'", "species = ''", "species = 'CAT'", "species = 'EMU'",
      "species = 'DOG" + std::string(21, ' ') + "'",       // blank-filled past the field's width
      "species = 'DOG" + std::string(20, ' ') + "X'",      // past the width, not blank: nothing
      "region = 'CHEST'", "species <> 'DOG'",
  };
  for (bool show_deleted : {false, true}) {
    for (const std::string& filter : filters) {
      SCOPED_TRACE(filter + (show_deleted ? ", deleted shown" : ""));
      for (DataSet* d : {&tech, &plain}) {
        d->set_show_deleted(show_deleted);
        d->set_filter(filter);
        d->set_filtered(true);
      }
      // The rows the filter passes, in the tag's order.
      const std::vector<std::uint32_t> passing = recnos(plain);
      std::vector<std::uint32_t> want;
      // Puts the passing rows into tag order by walking the full order and keeping those that
      // passed, without using the filter handling of the tagged view under test.
      for (std::uint32_t r : all_in_order)
        if (std::find(passing.begin(), passing.end(), r) != passing.end()) want.push_back(r);
      EXPECT_EQ(tech.visible_rows(), want);
      EXPECT_EQ(recnos(tech), want);
      std::vector<std::uint32_t> back;
      // bof is set by the prior that cannot move any further, so the first row is still collected
      // before the loop ends. Read in reverse, the list must equal the forward walk.
      for (tech.last(); !tech.bof() && back.size() < 100; tech.prior()) back.push_back(tech.recno());
      if (!want.empty()) {
        EXPECT_EQ(std::vector<std::uint32_t>(back.rbegin(), back.rend()), want);
      }
      EXPECT_EQ(tech.is_empty(), want.empty());
      // Checking neighbours is enough to tie comes_before to the same order as the moves.
      for (std::size_t i = 1; i < want.size(); ++i) EXPECT_TRUE(tech.comes_before(want[i - 1], want[i]));
    }
  }
}

// The stamp a grid compares moves with every change to what the view shows,
// made through this data set or another on the same file, and not with moves.
TEST_F(Chart, TheChangeStampFollowsChangesToTheViewNotMoves) {
  DataSet tech(db, "TECH"), other(db, "TECH");
  tech.open();
  other.open();
  // The cases run in sequence on the same two data sets, each starting from what the one before it
  // left, so their order matters. Setting the filter text counts as a change even while filtering
  // is off, and switching it on counts again.
  const struct {
    const char* what;
    std::function<void()> act;
    bool changes;
  } cases[] = {
      {"moves", [&] {
         tech.first();
         tech.next();
         tech.last();
         tech.go_to(2);
       }, false},
      {"a seek", [&] { tech.seek("DOG"); }, false},
      {"an edit cancelled", [&] {
         tech.set_field("KVP", "61");
         tech.cancel();
       }, false},
      {"the tag selected again", [&] { tech.select_tag("tech"); }, false},
      {"a post by another data set", [&] {
         other.go_to(2);
         other.set_field("KVP", "56");
         other.post();
       }, true},
      {"an append", [&] {
         tech.append();
         tech.set_field("SPECIES", "ANT");
         tech.post();
       }, true},
      {"a delete", [&] {
         tech.go_to(3);
         tech.delete_record();
       }, true},
      {"record order", [&] { tech.select_no_tag(); }, true},
      {"a filter", [&] { tech.set_filter("species = 'DOG'"); }, true},
      {"the filter on", [&] { tech.set_filtered(true); }, true},
      {"deleted rows shown", [&] { tech.set_show_deleted(true); }, true},
  };
  for (const auto& c : cases) {
    // Only a difference is tested. Nothing here depends on how far the stamp moves or in which
    // direction.
    const std::uint64_t before = tech.changed_at();
    c.act();
    EXPECT_EQ(tech.changed_at() != before, c.changes) << c.what;
  }
}

}  // namespace
}  // namespace orvexa::engine::test
