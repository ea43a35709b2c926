// Tables exchanged with independent dBASE tools: Debian's shapelib (dbfcreate,
// dbfadd, dbfdump) and python3-dbf write what the engine reads, and read what
// the engine writes, packed tables included.

#include <unistd.h>

#include "support.h"

namespace orvexa::engine::test {
namespace {

bool have_program(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

bool have_python_dbf() {
  return have_program("/usr/bin/python3") && run("/usr/bin/python3 -c 'import dbf'").status == 0;
}

#define REQUIRE_SHAPELIB()                                                               \
  if (!have_program("/usr/bin/dbfcreate") || !have_program("/usr/bin/dbfdump"))          \
  GTEST_SKIP() << "shapelib's dbfcreate/dbfadd/dbfdump are missing (Debian package shapelib)"
#define REQUIRE_PYTHON_DBF() \
  if (!have_python_dbf()) GTEST_SKIP() << "python3-dbf is missing (Debian package python3-dbf)"

// Runs a python3-dbf script; `path` is handed to it as sys.argv[1].
CommandResult python_dbf(const std::string& script, const fs::path& path) {
  return run("/usr/bin/python3 -c " + quote("import sys, datetime, dbf\n" + script) + " " + quote(path.string()));
}

std::vector<std::vector<std::string>> all_rows(DataSet& ds) {
  std::vector<std::vector<std::string>> rows;
  for (ds.first(); !ds.eof(); ds.next()) {
    std::vector<std::string> row;
    for (std::size_t i = 0; i < ds.fields().size(); ++i) row.push_back(ds.field(i));
    if (ds.deleted()) row.push_back("<deleted>");
    rows.push_back(row);
  }
  return rows;
}

TEST(Interop, ReadsWhatShapelibWrote) {
  REQUIRE_SHAPELIB();
  TempDir dir;
  const std::string f = quote((dir / "regions.dbf").string());
  ASSERT_EQ(run("dbfcreate " + f + " -s SPECIES 20 -s REGION 20 -s RE_ORDER 2 -n KVP 5 0").status, 0);
  for (const char* row : {"'Dog' 'Chest X' '02' 70", "'' '' '' ''", "'cAt' \"o'Neil\" '01' 5"})
    ASSERT_EQ(run("dbfadd " + f + " " + row).status, 0);
  ASSERT_EQ(static_cast<unsigned char>(read_bytes(dir / "regions.dbf")[0]), 0x03);

  Database db(dir.path());
  DataSet regions(db, "REGIONS");
  regions.open_first_tag = false;
  regions.open();
  EXPECT_EQ(all_rows(regions), (std::vector<std::vector<std::string>>{
                                   {"Dog", "Chest X", "02", "70"}, {"", "", "", ""}, {"cAt", "o'Neil", "01", "5"}}));
  regions.select_tag("regions");  // SPECIES as stored: "" < "Dog" < "cAt"
  EXPECT_EQ(column(regions, "RE_ORDER"), (std::vector<std::string>{"", "02", "01"}));
}

TEST(Interop, ReadsWhatPythonDbfWroteInEachHeaderVersion) {
  REQUIRE_PYTHON_DBF();
  struct Case {
    std::string type;
    std::string specs;
    unsigned version;
  };
  const Case cases[] = {
      {"db3", "species C(20); dob D; ok L; kvp N(5,0)", 0x03},
      {"vfp", "species C(20); dob D; ok L; kvp N(5,0)", 0x30},
      {"fp", "species C(20); dob D; ok L; kvp N(5,0); notes M", 0xF5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TempDir dir;
    const fs::path file = dir / "animal.dbf";
    const std::string memo = c.type == "fp" ? ", 'memo'" : "";
    const std::string script =
        "t = dbf.Table(sys.argv[1], '" + c.specs + "', dbf_type='" + c.type + "')\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.append(('Rex', datetime.date(2020, 2, 29), True, 70" + memo + "))\n"
        "t.append(('gone', datetime.date(1999, 1, 1), False, -5" + memo + "))\n"
        "t.append(('MiXeD cAsE', None, None, None" + (c.type == "fp" ? ", ''" : std::string()) + "))\n"
        "dbf.delete(t[1])\n"
        "t.close()\n";
    CommandResult r = python_dbf(script, file);
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(static_cast<unsigned char>(read_bytes(file)[0]), c.version);

    Database db(dir.path());
    DataSet ds(db, "animal.dbf");
    ds.open_first_tag = false;
    ds.open();
    EXPECT_EQ(ds.record_count(), 3u);
    std::vector<std::vector<std::string>> rows = all_rows(ds);
    for (auto& row : rows) row.resize(4);  // leave the memo pointer out
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"Rex", "20200229", "T", "70"}, {"MiXeD cAsE", "", "", ""}}));
    ds.set_show_deleted(true);
    ds.go_to(2);
    EXPECT_TRUE(ds.deleted());
    EXPECT_EQ(ds.field("KVP"), "-5");
  }
}

// A TECH-like table written by the engine, with one row deleted.
void write_engine_table(const fs::path& file, TableVersion version) {
  make_table(file, {C("SPECIES", 20), C("REGION", 20), N("KVP", 5), D("UPDATED"), L("OK")},
             {{"DOG", "Chest", "70", "20240131", "T"}, {"CAT", "", "", "", ""}, {"Emu", "o'Neil", "55", "", "F"}},
             version);
  Database db(file.parent_path());
  DataSet ds(db, file.filename().string());
  ds.open_first_tag = false;
  ds.open();
  ds.go_to(2);
  ds.delete_record();
}

TEST(Interop, ShapelibReadsWhatTheEngineWrote) {
  REQUIRE_SHAPELIB();
  for (TableVersion version : {TableVersion::dbase3, TableVersion::foxpro}) {
    TempDir dir;
    write_engine_table(dir / "tech.dbf", version);
    // -r: without it dbfdump leaves dates and logicals out.
    CommandResult r = run("dbfdump -r -m " + quote((dir / "tech.dbf").string()));
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* expected : {"SPECIES: DOG", "REGION: Chest", "KVP: 70", "UPDATED: 20240131", "OK: T",
                                 "SPECIES: CAT", "SPECIES: Emu", "REGION: o'Neil", "KVP: 55"})
      EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;
    const auto deleted_at = r.output.find("(DELETED)");
    EXPECT_GT(deleted_at, r.output.find("SPECIES: CAT"));
    EXPECT_LT(deleted_at, r.output.find("SPECIES: Emu"));
    EXPECT_EQ(r.output.find("(DELETED)", deleted_at + 1), std::string::npos);
  }
}

TEST(Interop, PythonDbfReadsWhatTheEngineWroteBeforeAndAfterPack) {
  REQUIRE_PYTHON_DBF();
  const std::string dump =
      "t = dbf.Table(sys.argv[1]); t.open()\n"
      "for r in t: print('|'.join([str(r[0]).rstrip(), str(r[1]).rstrip(), str(r[2]), str(r[3]), str(r[4]), "
      "str(dbf.is_deleted(r))]))\n";
  for (TableVersion version : {TableVersion::dbase3, TableVersion::foxpro}) {
    SCOPED_TRACE(static_cast<int>(version));
    TempDir dir;
    const fs::path file = dir / "tech.dbf";
    write_engine_table(file, version);
    CommandResult before = python_dbf(dump, file);
    ASSERT_EQ(before.status, 0) << before.output;
    EXPECT_EQ(before.output,
              "DOG|Chest|70|2024-01-31|True|False\n"
              "CAT||None|None|None|True\n"
              "Emu|o'Neil|55|None|False|False\n");

    Database db(dir.path());
    DataSet ds(db, "TECH");
    ds.exclusive = true;
    ds.open();
    ds.pack();
    ds.close();
    CommandResult after = python_dbf(dump, file);
    ASSERT_EQ(after.status, 0) << after.output;
    EXPECT_EQ(after.output,
              "DOG|Chest|70|2024-01-31|True|False\n"
              "Emu|o'Neil|55|None|False|False\n");
  }
}

}  // namespace
}  // namespace orvexa::engine::test
