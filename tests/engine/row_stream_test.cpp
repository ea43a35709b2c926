// A table read once through a reused block (a dump's reader): the rows as
// stored, in blocks of whole rows, the count taken at opening, the same locks
// and messages as a data set's open.

#include "support.h"

namespace orvexa::engine::test {
namespace {

const std::vector<Field> kFields = {C("SPECIES", 20), N("KVP", 5), L("GRID")};

// Every row the stream hands out, end to end, and the sizes of its blocks.
std::string read_all(RowStream& s, std::vector<std::size_t>* blocks = nullptr) {
  std::string rows;
  for (auto b = s.next(); !b.empty(); b = s.next()) {
    EXPECT_EQ(b.size() % s.record_length(), 0u) << "a block of part of a row";
    rows.append(b.data(), b.size());
    if (blocks) blocks->push_back(b.size() / s.record_length());
  }
  return rows;
}

// The rows as the file holds them: what a stream must hand out.
std::string stored_rows(const fs::path& file, std::size_t record_length, std::uint32_t count) {
  const std::string bytes = read_bytes(file);
  const std::size_t header = static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8);
  return bytes.substr(header, record_length * count);
}

TEST(RowStream, HandsOutEveryStoredRowInBlocksOfWholeRows) {
  TempDir dir;
  std::vector<Row> rows;
  for (int i = 0; i < 7; ++i) rows.push_back({"Dog " + std::to_string(i), std::to_string(50 + i), i % 2 ? "T" : "F"});
  make_table(dir / "tech.dbf", kFields, rows);
  {
    Database db(dir.path());
    DataSet ds(db, "TECH");
    ds.open();
    ds.go_to(3);
    ds.delete_record();  // deleted rows are rows too
  }
  const std::size_t length = 1 + 20 + 5 + 1;
  const std::string expected = stored_rows(dir / "tech.dbf", length, 7);
  ASSERT_EQ(expected[2 * length], kDeletedFlag);

  Database db(dir.path());
  struct Case {
    std::size_t block_bytes;
    std::vector<std::size_t> blocks;  // rows in each block
  };
  for (const Case& c : {Case{3 * length + 5, {3, 3, 1}}, Case{1, {1, 1, 1, 1, 1, 1, 1}}, Case{RowStream::kBlockBytes, {7}}}) {
    RowStream s = db.stream("tech", c.block_bytes);
    EXPECT_EQ(s.record_count(), 7u);
    ASSERT_EQ(s.fields().size(), kFields.size());
    EXPECT_EQ(s.fields()[1].name, "KVP");
    std::vector<std::size_t> blocks;
    EXPECT_EQ(read_all(s, &blocks), expected) << "block of " << c.block_bytes;
    EXPECT_EQ(blocks, c.blocks) << "block of " << c.block_bytes;
    EXPECT_TRUE(s.next().empty()) << "past the end";
  }

  make_table(dir / "empty.dbf", kFields, {});
  RowStream empty = db.stream("EMPTY.DBF");
  EXPECT_EQ(empty.record_count(), 0u);
  EXPECT_TRUE(empty.next().empty());
}

TEST(RowStream, ReadsTheRowsCountedAtOpeningAndKeepsExclusiveOpenersOut) {
  TempDir dir;
  make_table(dir / "tech.dbf", kFields, {{"Dog", "50", "T"}, {"Cat", "40", "F"}});
  Database reader(dir.path()), station(dir.path());
  RowStream s = reader.stream("TECH", 1);
  EXPECT_EQ(std::string(s.next().data(), 1 + 3), " Dog");

  // Another program appends and edits while the stream is half way.
  DataSet tech(station, "TECH"), sole(station, "TECH");
  tech.open_first_tag = false;
  tech.open();
  tech.append();
  tech.set_field("SPECIES", "Horse");
  tech.post();
  tech.go_to(2);
  tech.set_field("SPECIES", "Emu");
  tech.post();
  const auto second = s.next();
  EXPECT_EQ(std::string(second.data(), 1 + 3), " Emu") << "rows are read as they stand when reached";
  EXPECT_TRUE(s.next().empty()) << "a row appended after the opening";

  tech.close();
  sole.exclusive = true;
  try {
    sole.open();
    ADD_FAILURE() << "an exclusive open while a stream reads the table";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("in use by another program"), std::string::npos) << e.what();
  }
  { RowStream gone = std::move(s); }
  sole.open();
  try {
    reader.stream("TECH");
    ADD_FAILURE() << "a stream of a table opened exclusively";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "TECH (" + (dir / "tech.dbf").string() + "): the table is opened exclusively by another program");
  }
}

TEST(RowStream, RefusesWhatADataSetRefusesWithTheSameMessage) {
  TempDir dir;
  make_table(dir / "good.dbf", kFields, {{"Dog", "50", "T"}, {"Cat", "40", "F"}});
  const std::string good = read_bytes(dir / "good.dbf");
  struct Case {
    const char* what;
    std::string bytes;  // empty: no file at all
  };
  std::string bad_version = good;
  bad_version[0] = '\x99';
  const Case cases[] = {{"missing", ""},
                        {"cut inside the rows", good.substr(0, good.size() - 20)},
                        {"cut inside the header", good.substr(0, 20)},
                        {"unknown version", bad_version}};
  for (const Case& c : cases) {
    const fs::path file = dir / "bad.dbf";
    fs::remove(file);
    if (!c.bytes.empty()) write_bytes(file, c.bytes);
    Database db(dir.path());
    std::string by_data_set, by_stream;
    try {
      DataSet ds(db, "bad.dbf");
      ds.open();
    } catch (const Error& e) {
      by_data_set = e.what();
    }
    try {
      db.stream("bad.dbf");
    } catch (const Error& e) {
      by_stream = e.what();
    }
    EXPECT_FALSE(by_stream.empty()) << c.what;
    EXPECT_EQ(by_stream, by_data_set) << c.what;
  }
}

}  // namespace
}  // namespace orvexa::engine::test
