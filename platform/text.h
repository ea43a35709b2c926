#pragma once
// Text helpers shared by every small file the station reads and writes: the
// key-value syntax, leading-number reading and CR LF output.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvexa {

std::string trim_right(std::string_view s);  // trailing blanks (spaces, tabs) only
std::string trim(std::string_view s);
std::string to_upper(std::string_view s);    // ASCII only; names are ASCII on the stations
std::string to_lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view s, std::string_view prefix);
bool iends_with(std::string_view s, std::string_view suffix);

// A value as one field of a "|"-separated line (the study header, the
// exposure log): "|" would split the line and a line break add one, so "|"
// becomes "/" and every control character (CR and LF among them) a blank.
std::string bar_field(std::string_view v);

// Leading whole number: leading blanks skipped, optional sign, digits up to
// the first other character; 0 when there is none. Out-of-range values
// saturate to the 32-bit limits instead of wrapping.
std::int32_t read_int(std::string_view s);
// The whole text as a whole number: blanks around it allowed, an optional
// sign, at most nine characters, nothing else. A code field read this way
// refuses what a lenient reading would turn into 0 or a leading part.
std::optional<int> whole_number(std::string_view text);
// Leading real number (digits, one decimal point, optional exponent); 0 when none.
double read_real(std::string_view s);

// Splits file contents into lines. CR LF, a lone LF and a lone CR each end a
// line, so files edited on any system read alike. A final line without an
// end is kept; the empty tail after a final line end is not a line.
std::vector<std::string> split_lines(std::string_view content);

// Joins lines, each ended by CR LF, as the station writes its text files.
std::string join_crlf(const std::vector<std::string>& lines);

// Key line test of the key-value syntax: the line, trailing blanks removed,
// begins with "["; the key is the text between its first and last character,
// upper-cased, trailing blanks ignored. Returns false for any other line.
bool parse_key_line(std::string_view line, std::string& key);

}  // namespace orvexa
