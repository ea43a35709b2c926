#pragma once
// Helpers for the engine tests: a throw-away folder, small tables written
// through the engine, raw file bytes, and running the peer tools.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/data_set.h"
#include "engine/database.h"
#include "engine/error.h"
#include "engine/table.h"

namespace orvexa::engine::test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("ORVEXA_TEST_TMP");
    fs::path b = base && *base ? base : fs::temp_directory_path();
    fs::create_directories(b);
    std::string tmpl = (b / "engine-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return dir_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  fs::path dir_;
};

inline Field C(const std::string& name, int width) { return {name, 'C', static_cast<std::uint8_t>(width), 0, 0}; }
inline Field N(const std::string& name, int width, int decimals = 0) {
  return {name, 'N', static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(decimals), 0};
}
inline Field D(const std::string& name) { return {name, 'D', 8, 0, 0}; }
inline Field L(const std::string& name) { return {name, 'L', 1, 0, 0}; }

using Row = std::vector<std::string>;

// Creates `file` with `fields` and appends `rows` (values in field order) through the engine.
inline void make_table(const fs::path& file, const std::vector<Field>& fields, const std::vector<Row>& rows,
                       TableVersion version = TableVersion::foxpro) {
  create_table(file, fields, version, true);
  Database db(file.parent_path());
  DataSet ds(db, file.filename().string());
  ds.open_first_tag = false;
  ds.open();
  for (const Row& row : rows) {
    ds.append();
    for (std::size_t i = 0; i < row.size(); ++i) ds.set_field(fields[i].name, row[i]);
    ds.post();
  }
}

inline std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t header_count(const fs::path& file) {
  std::string b = read_bytes(file);
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= std::uint32_t{static_cast<unsigned char>(b.at(4 + i))} << (8 * i);
  return n;
}

// The values of one field over the data set's rows, in its current order and view.
inline std::vector<std::string> column(DataSet& ds, const std::string& field) {
  std::vector<std::string> out;
  for (ds.first(); !ds.eof(); ds.next()) {
    out.push_back(ds.field(field));
    if (out.size() > 100000) break;  // a cursor that never reaches eof must not hang the test
  }
  return out;
}

struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs a shell command line built by the test (arguments quoted there), output captured.
inline CommandResult run(const std::string& command) {
  CommandResult r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace orvexa::engine::test
