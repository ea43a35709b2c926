#include "admin_dump.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string_view>

#include "engine/data_set.h"
#include "engine/dbf_format.h"
#include "engine/database.h"
#include "engine/error.h"

namespace orvexa::admin {

namespace {

// The bytes that make a CSV cell need quotes.
constexpr std::array<bool, 256> kQuoted = [] {
  std::array<bool, 256> t{};
  t[static_cast<unsigned char>(',')] = t[static_cast<unsigned char>('"')] = true;
  t[static_cast<unsigned char>('\r')] = t[static_cast<unsigned char>('\n')] = true;
  return t;
}();

// One CSV cell at `out`, quoted only when it holds a separator; returns its end.
// `out` has room for the worst case, every byte a doubled quote.
char* put_cell(char* out, std::string_view v) {
  bool quote = false;
  for (char c : v) quote |= kQuoted[static_cast<unsigned char>(c)];
  if (!quote) {
    std::memcpy(out, v.data(), v.size());
    return out + v.size();
  }
  *out++ = '"';
  for (char c : v) {
    if (c == '"') *out++ = '"';
    *out++ = c;
  }
  *out++ = '"';
  return out;
}

int dump(const std::filesystem::path& file) {
  engine::Database db(file.parent_path());
  engine::DataSet d(db, file.filename().string());
  d.open_first_tag = false;  // record order
  d.open();
  const auto& fields = d.fields();
  const std::size_t n = fields.size();
  // Lines are gathered into large blocks and written whole: a table of a
  // hundred thousand rows is millions of cells. The block has room past its
  // flush mark for the longest line (field names included), so a line is laid
  // out without a check per byte.
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::size_t longest = sizeof(",DELETED\n") + 3;
  for (const engine::Field& f : fields) longest += 2 * std::max<std::size_t>(f.length, f.name.size()) + 3;
  auto block = std::make_unique<char[]>(kBlock + longest);
  char* const begin = block.get();
  char* out = begin;
  bool written = true;
  auto flush = [&] {
    const auto size = static_cast<std::size_t>(out - begin);
    written = written && std::fwrite(begin, 1, size, stdout) == size;
    out = begin;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (i) *out++ = ',';
    out = put_cell(out, fields[i].name);
  }
  constexpr std::string_view kHead = ",DELETED\n";
  out = std::copy(kHead.begin(), kHead.end(), out);
  d.set_show_deleted(true);
  const std::size_t length = d.row_bytes().size();  // the record length (open is on the first row)
  constexpr std::size_t kAhead = 8;
  for (d.first(); !d.eof(); d.next()) {
    const char* row = d.row_bytes().data();
    // The rows come from the page cache, not the processor's: ask for a row
    // some way ahead while this one is laid out (rows follow in record order).
    for (std::size_t b = 0; b < length; b += 64) __builtin_prefetch(row + kAhead * length + b);
    for (std::size_t i = 0; i < n; ++i) {
      if (i) *out++ = ',';
      const engine::Field& f = fields[i];
      out = put_cell(out, engine::value_view(f, {row + 1 + f.offset, f.length}));
    }
    if (*row == engine::kDeletedFlag) {
      *out++ = ',';
      *out++ = '*';
    } else {
      *out++ = ',';
    }
    *out++ = '\n';
    if (static_cast<std::size_t>(out - begin) >= kBlock) flush();
  }
  flush();
  if (!written || std::fflush(stdout) != 0) {
    std::cerr << "orvexa-admin: writing the dump of " << file.string() << " failed: " << std::strerror(errno) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int dump_table(const std::filesystem::path& file) {
  try {
    return dump(file);
  } catch (const engine::Error& e) {
    std::cerr << "orvexa-admin: " << e.what() << '\n';
  } catch (const std::filesystem::filesystem_error& e) {
    std::cerr << "orvexa-admin: " << e.what() << '\n';
  }
  return 1;
}

}  // namespace orvexa::admin
