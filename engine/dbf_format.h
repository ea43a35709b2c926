#pragma once
// The on-disk layout of dBASE III / FoxPro 2.x tables, as pure functions over
// bytes: the header is checked here once, so everything above can trust it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvexa::engine {

// Version bytes we write; reading also accepts the memo variants (0x83, 0x8B, 0x31).
enum class TableVersion : std::uint8_t { dbase3 = 0x03, foxpro = 0x30, foxpro_memo = 0xF5 };

struct Field {
  std::string name;          // as stored, upper case by convention
  char type = 'C';           // C, D, N, L (F and M are read as text)
  std::uint8_t length = 1;
  std::uint8_t decimals = 0;
  std::uint32_t offset = 0;  // from the start of the record, past the deletion flag
};

struct Header {
  std::uint8_t version = 0x03;
  std::uint32_t record_count = 0;
  std::uint16_t header_length = 0;
  std::uint16_t record_length = 0;
  std::vector<Field> fields;
};

inline constexpr std::size_t kHeaderPrefix = 32;
inline constexpr std::size_t kFoxProBacklink = 263;  // FoxPro keeps a database container path here
inline constexpr char kFieldTerminator = 0x0D;
inline constexpr char kEndOfFile = 0x1A;
inline constexpr char kDeletedFlag = '*';

// Checks the header bytes against the file's size and returns the structure.
// `file_bytes` must hold at least the header (the whole file is fine). Throws
// Error naming `file_name` and what is wrong; a table that fails here is never written.
Header parse_header(std::span<const char> file_bytes, std::uint64_t file_size, const std::string& file_name);

// The header for `fields` (offsets are recomputed), with today's date.
std::vector<char> encode_header(std::vector<Field>& fields, std::uint8_t version, std::uint32_t record_count);

// Writes today's date and the record count into an existing header's first bytes.
void stamp_header(char* header_start, std::uint32_t record_count);

// Checks a field list for creating a table; throws Error naming `file_name`.
void check_fields(const std::vector<Field>& fields, const std::string& file_name);

// A stored value as the station reads it: trailing blanks removed (numbers lose
// their leading blanks too, they are right-aligned).
std::string read_value(const Field& field, std::string_view raw);
// The same value as a view into `raw`, for readers of many rows (a dump).
std::string_view value_view(const Field& field, std::string_view raw);

// Checks `value` for `field` and lays it out in `out` (field.length bytes, blank-filled).
// Throws Error naming the field when the value does not fit or is not of the field's type.
void store_value(const Field& field, std::string_view value, char* out, const std::string& table_name);

// Case-insensitive ASCII equality, the way dBASE matches names.
bool same_name(std::string_view a, std::string_view b);
std::string to_upper(std::string_view text);

}  // namespace orvexa::engine
