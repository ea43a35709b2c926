// The file layer: what the engine writes byte for byte, how values are laid out,
// and how it refuses tables whose header does not add up.

#include <cstring>

#include "engine/dbf_format.h"
#include "support.h"

namespace orvexa::engine::test {
namespace {

TEST(TableFile, WritesHeaderCountAndEndMarkerOnEveryAppend) {
  for (TableVersion version : {TableVersion::dbase3, TableVersion::foxpro}) {
    TempDir dir;
    const fs::path file = dir / "species.dbf";
    create_table(file, {C("SPECIES", 20), C("SP_ORDER", 2)}, version);
    Database db(dir.path());
    DataSet ds(db, "SPECIES");
    ds.open();
    for (int i = 1; i <= 3; ++i) {
      ds.append();
      ds.set_field("SPECIES", "Dog" + std::to_string(i));
      ds.set_field("SP_ORDER", "0" + std::to_string(i));
      ds.post();
      ASSERT_EQ(header_count(file), static_cast<std::uint32_t>(i));
    }
    const std::string b = read_bytes(file);
    const bool fox = version == TableVersion::foxpro;
    EXPECT_EQ(static_cast<unsigned char>(b[0]), fox ? 0x30 : 0x03);
    const std::size_t header = static_cast<unsigned char>(b[8]) | (static_cast<unsigned char>(b[9]) << 8);
    EXPECT_EQ(header, 32u * 3 + 1 + (fox ? 263u : 0u));
    EXPECT_EQ(b[32 * 3], '\r');
    EXPECT_EQ(b[10], 23);  // 20 + 2 + the deletion flag
    EXPECT_EQ(b.size(), header + 3 * 23 + 1);
    EXPECT_EQ(b.back(), '\x1A');
    // Fixed widths, blank-filled on the right, deletion flag blank.
    EXPECT_EQ(b.substr(header + 23, 23), " Dog2                02");
  }
}

TEST(TableFile, LaysOutAndReadsBackEachFieldType) {
  struct Case {
    Field field;
    std::string value;
    std::string stored;  // the bytes in the record
    std::string read;    // what field() gives back
  };
  const Case cases[] = {
      {C("NAME", 6), "Rex", "Rex   ", "Rex"},
      {C("NAME", 6), "  Rex  ", "  Rex ", "  Rex"},  // leading blanks are data
      {N("KVP", 5), "70", "   70", "70"},
      {N("MAS", 6, 2), "2.5", "  2.50", "2.50"},
      {N("MAS", 6, 2), "-3", " -3.00", "-3.00"},
      {D("DOB"), "20240229", "20240229", "20240229"},
      {D("DOB"), "", "        ", ""},
      {L("OK"), "y", "Y", "Y"},
  };
  // Asterisks (a number too wide, or shapelib's "no value") read as blank.
  EXPECT_EQ(read_value(N("KVP", 5), "*****"), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field.name + " <- \"" + c.value + "\"");
    Field f = c.field;
    std::string out(f.length, '?');
    store_value(f, c.value, out.data(), "T");
    EXPECT_EQ(out, c.stored);
    EXPECT_EQ(read_value(f, out), c.read);
  }
}

TEST(TableFile, RefusesValuesThatDoNotFitTheirField) {
  struct Case {
    Field field;
    std::string value;
    std::string message;
  };
  const Case cases[] = {
      {C("REGION", 5), "THORAX", "longer than the field's 5"},
      {N("KVP", 3), "1200", "wider than the field's 3"},
      {N("KVP", 5), "7O", "is not a number"},
      {N("MAS", 6, 1), "2.55", "more decimals"},
      {D("DOB"), "2024-1-1", "YYYYMMDD"},
      {D("DOB"), "20241301", "YYYYMMDD"},
      {L("OK"), "maybe", "logical"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string out(c.field.length, '.');
    try {
      store_value(c.field, c.value, out.data(), "TECH");
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("TECH: " + c.field.name), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(out, std::string(c.field.length, '.'));  // nothing written
  }
}

// A sound two-row table to break in one place per case.
std::string sound_table(const TempDir& dir) {
  const fs::path file = dir / "good.dbf";
  make_table(file, {C("SPECIES", 20), C("SP_ORDER", 2)}, {{"Dog", "01"}, {"Cat", "02"}}, TableVersion::dbase3);
  return read_bytes(file);
}

void put16(std::string& b, std::size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

TEST(TableFile, CorruptHeadersAreRefusedByNameAndNeverWritten) {
  struct Case {
    const char* name;
    void (*damage)(std::string&);
    const char* message;
  };
  const Case cases[] = {
      {"cut inside the header", [](std::string& b) { b.resize(20); }, "too short to hold a table header"},
      {"header length past the end", [](std::string& b) { put16(b, 8, 60000); }, "header length 60000 is past the end"},
      {"record length off by one", [](std::string& b) { put16(b, 10, 24); }, "record length 24 does not match the fields"},
      {"garbage field name", [](std::string& b) { std::memcpy(&b[32], "\x01\xFF?", 3); }, "field 1 has a garbage name"},
      {"unknown field type", [](std::string& b) { b[32 + 11] = 'Q'; }, "has type 'Q', which the engine does not read"},
      {"field width zero", [](std::string& b) { b[64 + 16] = 0; }, "has width 0"},
      {"repeated field name", [](std::string& b) { std::memcpy(&b[64], "SPECIES\0\0\0", 11); }, "repeats the name SPECIES"},
      {"no terminator", [](std::string& b) { b[96] = 'X'; }, "field descriptors do not end"},
      {"count larger than the file", [](std::string& b) { b[4] = 3; }, "counts 3 records but the file holds only 2"},
      {"unknown version", [](std::string& b) { b[0] = 0x42; }, "unknown table version byte 0x42"},
      {"no fields at all", [](std::string& b) { b[32] = '\r'; put16(b, 8, 33); }, "no fields"},
  };
  TempDir dir;
  const std::string good = sound_table(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = good;
    c.damage(bad);
    const fs::path file = dir / "tech.dbf";
    write_bytes(file, bad);
    Database db(dir.path());
    DataSet ds(db, "TECH");
    try {
      ds.open();
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(ds.active());
    EXPECT_EQ(read_bytes(file), bad);
  }
}

TEST(TableFile, ExtraBytesPastTheCountedRowsAreIgnoredAndOverwrittenByTheNextAppend) {
  // A writer that died between writing a row and counting it leaves such bytes.
  TempDir dir;
  std::string b = sound_table(dir);
  b.pop_back();  // the end marker
  b += " Ghost               09";
  write_bytes(dir / "species.dbf", b);
  Database db(dir.path());
  DataSet ds(db, "species");
  ds.open_first_tag = false;
  ds.open();
  EXPECT_EQ(column(ds, "SPECIES"), (std::vector<std::string>{"Dog", "Cat"}));
  ds.append();
  ds.set_field("SPECIES", "Bird");
  ds.post();
  ds.close();
  DataSet again(db, "species");
  again.open_first_tag = false;
  again.open();
  EXPECT_EQ(column(again, "SPECIES"), (std::vector<std::string>{"Dog", "Cat", "Bird"}));
}

TEST(TableFile, CreateRefusesBadStructuresAndExistingFiles) {
  TempDir dir;
  EXPECT_THROW(create_table(dir / "a.dbf", {}), Error);
  EXPECT_THROW(create_table(dir / "a.dbf", {C("BAD NAME", 3)}), Error);
  EXPECT_THROW(create_table(dir / "a.dbf", {C("A", 3), C("a", 3)}), Error);
  EXPECT_THROW(create_table(dir / "a.dbf", {Field{"DOB", 'D', 6, 0, 0}}), Error);
  EXPECT_FALSE(fs::exists(dir / "a.dbf"));
  create_table(dir / "a.dbf", {C("A", 3)});
  EXPECT_THROW(create_table(dir / "a.dbf", {C("B", 3)}), Error);
  EXPECT_EQ(fs::directory_iterator(dir.path())->path().filename(), "a.dbf");  // no stray temporary
}

}  // namespace
}  // namespace orvexa::engine::test
