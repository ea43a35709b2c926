#include "admin_dump.h"

#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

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

// How a field's cells are laid out: the fast way (blank trimming found with
// whole-word compares, the value copied in one piece) covers fields up to 64
// bytes whose cell needs no quotes; anything else (a long field, a cell that
// needs quotes, a number of asterisks, a "?" logical) goes through
// engine::value_view, which decides what a value is.
enum class Kind : std::uint8_t { text, number, logical, long_field };

struct Column {
  const engine::Field* field;
  std::uint32_t at;  // from the start of the row, past the deletion flag
  std::uint32_t length;
  Kind kind;
};

#if defined(__SSE2__)
constexpr std::size_t kFastWidth = 64;

// Bit i set: byte i of [p, p + n) is not a blank (`solid`) or needs quotes
// (`quoted`). Reads whole 16-byte words, up to 15 bytes past the field.
struct Bytes {
  std::uint64_t solid, quoted;
};
inline Bytes classify(const char* p, std::uint32_t n) {
  const __m128i blank = _mm_set1_epi8(' '), comma = _mm_set1_epi8(','), quote = _mm_set1_epi8('"');
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  std::uint64_t blanks = 0, quoted = 0;
  for (std::uint32_t at = 0; at < n; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i q = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, quote)),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    blanks |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank)))} << at;
    quoted |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(q))} << at;
  }
  const std::uint64_t inside = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  return {~blanks & inside, quoted & inside};
}
#else
constexpr std::size_t kFastWidth = 0;  // every cell through engine::value_view
#endif

// One cell of `row` (past its deletion flag) at `out`; returns its end. `out`
// has room for twice the field plus quotes, and 64 bytes more.
inline char* put_field(char* out, const Column& c, const char* row) {
  const char* p = row + c.at;
#if defined(__SSE2__)
  if (c.kind != Kind::long_field) {
    const Bytes b = classify(p, c.length);
    if (b.quoted == 0) {
      if (b.solid == 0) return out;  // all blanks: an empty cell
      const auto end = static_cast<std::uint32_t>(64 - __builtin_clzll(b.solid));
      std::uint32_t begin = 0;
      bool plain = true;
      if (c.kind == Kind::number) {
        begin = static_cast<std::uint32_t>(__builtin_ctzll(b.solid));
        plain = p[begin] != '*';
      } else if (c.kind == Kind::logical) {
        plain = *p != '?';
      }
      if (plain) {
        std::memcpy(out, p + begin, 64);  // the value and what follows; only the value counts
        return out + (end - begin);
      }
    }
  }
#endif
  return put_cell(out, engine::value_view(*c.field, {p, c.length}));
}

int dump(const std::filesystem::path& file) {
  engine::Database db(file.parent_path());
  // The rows pass through once; the tool keeps none of them.
  engine::RowStream rows = db.stream(file.filename().string());
  const auto& fields = rows.fields();
  const std::size_t n = fields.size();
  std::vector<Column> columns;
  columns.reserve(n);
  for (const engine::Field& f : fields) {
    Kind kind = f.type == 'N' || f.type == 'F' ? Kind::number : f.type == 'L' ? Kind::logical : Kind::text;
    if (f.length > kFastWidth) kind = Kind::long_field;
    columns.push_back({&f, 1 + f.offset, f.length, kind});
  }
  // Lines are gathered into large blocks and written whole: a table of a
  // hundred thousand rows is millions of cells. The block has room past its
  // flush mark for the longest line (field names included) and the 64 bytes a
  // fast cell copies past its end, so a line is laid out without a check per byte.
  constexpr std::size_t kBlock = std::size_t{256} << 10;
  std::size_t longest = sizeof(",DELETED\n") + 3 + 64;
  for (const engine::Field& f : fields) longest += 2 * std::max<std::size_t>(f.length, f.name.size()) + 3;
  auto block = std::make_unique_for_overwrite<char[]>(kBlock + longest);
  char* const begin = block.get();
  char* out = begin;
  bool written = true;
  auto flush = [&] {
    for (const char* from = begin; written && from < out;) {
      const ssize_t w = ::write(STDOUT_FILENO, from, static_cast<std::size_t>(out - from));
      if (w < 0 && errno == EINTR) continue;
      written = w > 0;
      if (written) from += w;
    }
    out = begin;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (i) *out++ = ',';
    out = put_cell(out, fields[i].name);
  }
  constexpr std::string_view kHead = ",DELETED\n";
  out = std::copy(kHead.begin(), kHead.end(), out);
  const std::size_t length = rows.record_length();
  for (std::span<const char> chunk = rows.next(); !chunk.empty(); chunk = rows.next()) {
    for (const char* row = chunk.data(); row < chunk.data() + chunk.size(); row += length) {
      for (std::size_t i = 0; i < n; ++i) {
        out = put_field(out, columns[i], row);
        *out++ = ',';
      }
      if (*row == engine::kDeletedFlag) *out++ = '*';
      *out++ = '\n';
      if (static_cast<std::size_t>(out - begin) >= kBlock) flush();
    }
  }
  flush();
  if (!written) {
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
