/*
 * Converts between the bytes of a table file and the engine's fields and values. parse_header()
 * reads a header and refuses one whose lengths, descriptors and record count do not agree;
 * encode_header() builds one, and stamp_header() renews its date and count. encode_header()
 * narrows lengths to 16 bits unchecked, so a field list has to pass check_fields() first.
 * store_value() lays a value out in its field's fixed width and value_view() strips that padding
 * again. Field offsets count from the byte after the deletion flag throughout.
 */
#include "engine/dbf_format.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <set>

#include "engine/error.h"

namespace orvexa::engine {
namespace {

// Low byte first: 0x41 0x01 gives 0x0141, or 321. Without the casts to unsigned char, a byte from
// 0x80 up could be sign-extended and spoil the higher bits.
std::uint16_t get16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}
std::uint32_t get32(const char* p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(p[3])) << 24);
}
void put16(char* p, std::uint16_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}
void put32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool known_version(std::uint8_t v) {
  switch (v) {
    case 0x03: case 0x83: case 0x8B: case 0x30: case 0x31: case 0xF5: return true;
    default: return false;
  }
}

// Writes two digits, so only the low eight bits of v show; the callers pass single bytes.
std::string hex(unsigned v) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "0x";
  s += digits[(v >> 4) & 0xF];
  s += digits[v & 0xF];
  return s;
}

// Field names are what a filter or a tag refers to, so a descriptor whose name is
// not a plain identifier is garbage rather than a field we could address.
bool valid_name(std::string_view name) {
  // A descriptor has 11 bytes for the name, so 10 characters leave room for the closing zero byte.
  if (name.empty() || name.size() > 10) return false;
  if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// Why a field's type and width are unusable, or empty when they are fine.
std::string field_problem(const Field& f) {
  switch (f.type) {
    case 'C': return f.length == 0 ? "has width 0" : "";
    case 'D': return f.length == 8 ? "" : "is a date of width " + std::to_string(f.length) + " (dates take 8)";
    case 'L': return f.length == 1 ? "" : "is a logical of width " + std::to_string(f.length) + " (logicals take 1)";
    case 'N': case 'F':
      if (f.length == 0 || f.length > 20) return "is a number of width " + std::to_string(f.length) + " (1 to 20)";
      // The point and at least one digit before it need room too: width 5 takes 3 decimals (3 + 2
      // = 5) but not 4.
      if (f.decimals > 0 && f.decimals + 2 > f.length) return "has more decimals than its width allows";
      return "";
    // Memo contents live in another file the station never uses; the pointer is
    // 10 digits in dBASE and FoxPro 2.x, 4 binary bytes in Visual FoxPro.
    case 'M': return f.length == 10 || f.length == 4 ? "" : "is a memo of width " + std::to_string(f.length) + " (memos take 10)";
    default: {
      std::string t = std::isprint(static_cast<unsigned char>(f.type)) ? std::string(1, f.type) : hex(static_cast<unsigned char>(f.type));
      return "has type '" + t + "', which the engine does not read";
    }
  }
}

void today(char* ymd) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // The year has a single byte: 2024 is stored as 124, and the remainder keeps the value within
  // the byte.
  ymd[0] = static_cast<char>(tm.tm_year % 256);  // years since 1900, as dBASE keeps them
  ymd[1] = static_cast<char>(tm.tm_mon + 1);
  ymd[2] = static_cast<char>(tm.tm_mday);
}

}  // namespace

// Compares byte by byte without building strings. The casts matter because toupper() is undefined
// for negative char values.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string to_upper(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// `bytes` is the start of the file and must reach at least to the end of the header, while
// `file_size` is the size of the whole file. Any disagreement throws an Error that begins with
// `file_name`, so a Header that is returned has passed every check below.
Header parse_header(std::span<const char> bytes, std::uint64_t file_size, const std::string& file_name) {
  auto fail = [&](const std::string& what) { throw Error(file_name + ": " + what); };
  if (file_size < kHeaderPrefix || bytes.size() < kHeaderPrefix)
    fail("the file is too short to hold a table header (" + std::to_string(file_size) + " bytes)");
  const char* p = bytes.data();
  Header h;
  h.version = static_cast<std::uint8_t>(p[0]);
  if (!known_version(h.version)) fail("unknown table version byte " + hex(h.version));
  h.record_count = get32(p + 4);
  h.header_length = get16(p + 8);
  h.record_length = get16(p + 10);
  if (h.header_length > file_size)
    fail("the header length " + std::to_string(h.header_length) + " is past the end of the file (" +
         std::to_string(file_size) + " bytes)");
  if (h.header_length < kHeaderPrefix + 1)
    fail("the header length " + std::to_string(h.header_length) + " is too short for any field");
  // From here on each position below header_length can be read from `bytes`; the descriptor loop
  // relies on it.
  if (h.header_length > bytes.size())
    fail("the header length " + std::to_string(h.header_length) + " is past the bytes read (" +
         std::to_string(bytes.size()) + ")");

  std::set<std::string> names;
  std::uint32_t offset = 0;
  std::size_t pos = kHeaderPrefix;
  for (;;) {
    // Tested before p[pos] is read, so a header without a terminator ends in an Error and not in a
    // read past its end.
    if (pos >= h.header_length) fail("the field descriptors do not end inside the header");
    if (p[pos] == kFieldTerminator) break;
    // A descriptor cut off by the end of the header is refused before its 32 bytes are touched.
    if (pos + 32 > h.header_length) fail("the field descriptors do not end inside the header");
    const char* d = p + pos;
    // A name filling all 11 bytes without a zero byte gets n = 11, which valid_name() then refuses
    // as too long.
    std::size_t n = 0;
    while (n < 11 && d[n] != '\0') ++n;
    Field f;
    f.name.assign(d, n);
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(d[11])));
    f.length = static_cast<std::uint8_t>(d[16]);
    f.decimals = static_cast<std::uint8_t>(d[17]);
    f.offset = offset;
    const std::string which = "field " + std::to_string(h.fields.size() + 1);
    if (!valid_name(f.name)) fail(which + " has a garbage name");
    if (auto problem = field_problem(f); !problem.empty()) fail(which + " (" + f.name + ") " + problem);
    // Compared in upper case, since same_name() could not tell "Name" from "NAME".
    if (!names.insert(to_upper(f.name)).second) fail(which + " repeats the name " + f.name);
    offset += f.length;
    h.fields.push_back(std::move(f));
    pos += 32;
  }
  if (h.fields.empty()) fail("the table has no fields");
  // The extra byte is the deletion flag: fields of widths 10 and 8 need a record length of 19. As
  // there is at least one field and none has width 0, this also rules out a zero divisor in the
  // next step.
  if (offset + 1 != h.record_length)
    fail("the record length " + std::to_string(h.record_length) + " does not match the fields (" +
         std::to_string(offset + 1) + " with the deletion flag)");
  // Whole records only: a 1000-byte file with a 97-byte header and 19-byte records has room for
  // 903 / 19 = 47, and the 10 bytes left over are ignored. A file holding more records than its
  // header counts is accepted.
  const std::uint64_t room = (file_size - h.header_length) / h.record_length;
  if (h.record_count > room)
    fail("the header counts " + std::to_string(h.record_count) + " records but the file holds only " +
         std::to_string(room));
  return h;
}

// Stricter than parse_header(): types M and F can be read but not created here. The name and width
// rules are the same, so a table made from an accepted list can be read back.
void check_fields(const std::vector<Field>& fields, const std::string& file_name) {
  if (fields.empty()) throw Error(file_name + ": a table needs at least one field");
  std::set<std::string> names;
  // Starts at 1 for the deletion flag that leads each record.
  std::size_t total = 1;
  for (const Field& f : fields) {
    if (!valid_name(f.name)) throw Error(file_name + ": \"" + f.name + "\" is not a valid field name");
    if (auto problem = field_problem(f); !problem.empty() || f.type == 'M' || f.type == 'F')
      throw Error(file_name + ": field " + f.name + " " + (problem.empty() ? "has a type the engine does not write" : problem));
    if (!names.insert(to_upper(f.name)).second) throw Error(file_name + ": the field name " + f.name + " repeats");
    total += f.length;
  }
  // The header keeps the record length in 16 bits; a larger total would be cut short by put16().
  if (total > 0xFFFF) throw Error(file_name + ": the record is longer than a table allows");
  // The header length has 16 bits as well. The FoxPro backlink is counted whatever the version,
  // because the version is not known here.
  if (kHeaderPrefix * (fields.size() + 1) + 1 + kFoxProBacklink > 0xFFFF)
    throw Error(file_name + ": too many fields for one table");
}

// Also sets the offset of each of the caller's fields, so the list can be used with the new
// table's records straight away. Bytes not written below stay zero.
std::vector<char> encode_header(std::vector<Field>& fields, std::uint8_t version, std::uint32_t record_count) {
  const bool foxpro = version == 0x30 || version == 0x31 || version == 0xF5;
  std::size_t length = kHeaderPrefix * (fields.size() + 1) + 1 + (foxpro ? kFoxProBacklink : 0);
  std::vector<char> h(length, '\0');
  h[0] = static_cast<char>(version);
  today(h.data() + 1);
  put32(h.data() + 4, record_count);
  put16(h.data() + 8, static_cast<std::uint16_t>(length));
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    Field& f = fields[i];
    f.offset = offset;
    char* d = h.data() + kHeaderPrefix * (i + 1);
    // At most 10 bytes are copied, so the eleventh stays zero and ends the name for
    // parse_header().
    std::memcpy(d, f.name.data(), std::min<std::size_t>(f.name.size(), 10));
    d[11] = f.type;
    if (foxpro) put32(d + 12, offset + 1);  // FoxPro keeps each field's place in the record
    d[16] = static_cast<char>(f.length);
    d[17] = static_cast<char>(f.decimals);
    offset += f.length;
  }
  // Known only now, after the loop has added up the widths; the 1 is the deletion flag.
  put16(h.data() + 10, static_cast<std::uint16_t>(offset + 1));
  h[kHeaderPrefix * (fields.size() + 1)] = kFieldTerminator;
  return h;
}

// Changes only the date and record count in place, so the descriptors and lengths of an existing
// header stay as they are. The caller's buffer must hold at least its first 8 bytes.
void stamp_header(char* header_start, std::uint32_t record_count) {
  today(header_start + 1);
  put32(header_start + 4, record_count);
}

// The result points into `raw` and is valid only as long as those bytes are. Trailing blanks go
// for every type, leading ones only for numbers, since in text they belong to the value. An
// all-blank field gives an empty view.
std::string_view value_view(const Field& field, std::string_view raw) {
  // Plain loops: a dump calls this for every cell of a table.
  const char* begin = raw.data();
  const char* end = begin + raw.size();
  if (field.type == 'L' && raw == "?") return {};  // dBASE's "not yet set"
  // Fields are mostly padding: eight blanks at a time, then byte by byte.
  constexpr std::uint64_t kBlanks = 0x2020202020202020u;
  // Works from the end: a 20-byte field holding "AB" loses 8 and 8 blanks here and the last 2 in
  // the byte loop. memcpy allows any alignment, and as all eight bytes of kBlanks are equal, byte
  // order does not matter.
  for (std::uint64_t word; end - begin >= 8; end -= 8) {
    std::memcpy(&word, end - 8, 8);
    if (word != kBlanks) break;
  }
  while (end > begin && end[-1] == ' ') --end;
  if (end == begin) return {};
  if (field.type == 'N' || field.type == 'F') {
    while (*begin == ' ') ++begin;  // stops at the last non-blank at the latest
    // Asterisks are what dBASE writes for a number too wide for its field and
    // what shapelib writes for no value: either way there is no number to read.
    const char* p = begin;
    while (p < end && *p == '*') ++p;
    // Only a value made up entirely of asterisks is empty; "12*" stops the scan at once and is
    // returned as it stands.
    if (p == end) return {};
  }
  return {begin, static_cast<std::size_t>(end - begin)};
}

std::string read_value(const Field& field, std::string_view raw) { return std::string(value_view(field, raw)); }

// Writes exactly field.length bytes to `out`, without a terminator. Every check comes before the
// first write, so a value that is refused leaves `out` as it was. An empty value fills the field
// with blanks, whatever its type.
void store_value(const Field& field, std::string_view value, char* out, const std::string& table_name) {
  auto fail = [&](const std::string& what) {
    throw Error(table_name + ": " + field.name + ": " + what);
  };
  // Trailing blanks carry nothing: the field is blank-filled anyway.
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  std::string text(value);
  switch (field.type) {
    case 'D': {
      if (text.empty()) break;
      bool digits = text.size() == 8;
      for (char c : text) digits = digits && std::isdigit(static_cast<unsigned char>(c));
      // The conversions run only when all eight characters are digits, so std::stoi cannot throw
      // and both substrings exist.
      int month = digits ? std::stoi(text.substr(4, 2)) : 0;
      int day = digits ? std::stoi(text.substr(6, 2)) : 0;
      if (!digits || month < 1 || month > 12 || day < 1 || day > 31)
        fail("\"" + text + "\" is not a date written YYYYMMDD");
      break;
    }
    case 'L': {
      // "?" is stored as it is, and value_view() reads it back as empty, just like a blank.
      if (text.empty() || text == "?") break;
      char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
      if (text.size() != 1 || (c != 'T' && c != 'F' && c != 'Y' && c != 'N'))
        fail("\"" + text + "\" is not a logical value (T, F, Y or N)");
      text = std::string(1, c);
      break;
    }
    case 'N': case 'F': {
      std::size_t s = text.find_first_not_of(' ');
      text = s == std::string::npos ? std::string() : text.substr(s);
      if (text.empty()) break;
      // Accepts an optional sign, digits and one point, with digits on either side: ".5" and "5."
      // pass, while "-", "." and "1e3" do not.
      std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
      std::size_t int_digits = 0, frac_digits = 0;
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++int_digits;
      bool point = i < text.size() && text[i] == '.';
      if (point) ++i;
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++frac_digits;
      if (i != text.size() || int_digits + frac_digits == 0) fail("\"" + text + "\" is not a number");
      if (frac_digits > field.decimals)
        fail("\"" + text + "\" has more decimals than the field's " + std::to_string(field.decimals));
      // Numbers are stored with exactly the field's decimals, as dBASE writes them.
      if (field.decimals > 0) {
        // With 2 decimals, "3.5" becomes "3.50" and "7" becomes "7.00".
        if (!point) text += '.';
        text.append(field.decimals - frac_digits, '0');
      } else if (point) {
        // With no decimals allowed, the check above has refused any digit after the point, so the
        // point is the last character: "5." becomes "5".
        text.pop_back();
      }
      // Checked after the zeros are added, because they take room: "12345" in a field of width 6
      // with 2 decimals has grown to "12345.00" and is refused. It must also precede the padding,
      // whose unsigned subtraction would wrap around for a longer text.
      if (text.size() > field.length) fail("\"" + text + "\" is wider than the field's " + std::to_string(field.length) + " characters");
      text.insert(0, field.length - text.size(), ' ');  // right-aligned
      break;
    }
    default: break;
  }
  // Stops text that is too long before the copy below could run into the next field; nothing is
  // silently shortened.
  if (text.size() > field.length)
    fail("\"" + text + "\" is longer than the field's " + std::to_string(field.length) + " characters");
  // Blanks first, then the value from the left. A number already has its full width by now, so it
  // keeps its right alignment.
  std::memset(out, ' ', field.length);
  std::memcpy(out, text.data(), text.size());
}

}  // namespace orvexa::engine
