/*
 * Trims, compares, splits and converts text by plain scans over the bytes. The case and digit
 * tests are written out for ASCII, so the locale does not affect them and bytes above 0x7f keep
 * their value when case is changed. The number readers share a pattern: they skip blanks, take the
 * longest leading part that fits, and fall back to 0, while whole_number checks the entire text
 * first and only then calls read_int.
 */
#include "platform/text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace orvexa {

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t'; }
char up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char low(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::string trim_right(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && is_blank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string bar_field(std::string_view v) {
  std::string out(v);
  for (char& c : out) {
    // Where char is signed, bytes above 0x7f are negative and would pass for control characters;
    // the cast keeps UTF-8 text intact.
    const auto u = static_cast<unsigned char>(c);
    if (c == '|') c = '/';
    else if (u < 0x20 || u == 0x7f) c = ' ';
  }
  return out;
}

std::string trim(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && is_blank(s[b])) ++b;
  return trim_right(s.substr(b));
}

std::string to_upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = up(c);
  return r;
}

std::string to_lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = low(c);
  return r;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (up(a[i]) != up(b[i])) return false;
  return true;
}

bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

bool iends_with(std::string_view s, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap around for a suffix longer than
  // the text.
  return s.size() >= suffix.size() && iequals(s.substr(s.size() - suffix.size()), suffix);
}

std::optional<int> whole_number(std::string_view text) {
  const std::string t = trim(text);
  // The limit counts a sign but not the outer blanks. Nine digits reach 999999999 at most, so
  // read_int never saturates here.
  if (t.empty() || t.size() > 9) return std::nullopt;
  std::size_t i = t[0] == '-' || t[0] == '+' ? 1 : 0;
  if (i == t.size()) return std::nullopt;
  for (std::size_t j = i; j < t.size(); ++j)
    if (t[j] < '0' || t[j] > '9') return std::nullopt;
  return read_int(t);
}

std::int32_t read_int(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    neg = s[i] == '-';
    ++i;
  }
  std::int64_t v = 0;
  // One above the largest positive value, so that -2147483648 can be reached. Holding v here after
  // each digit also keeps v * 10 far inside 64 bits, however long the number: "9999999999" ends as
  // 2147483647, with a minus as -2147483648.
  constexpr std::int64_t cap = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; i < s.size() && is_digit(s[i]); ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > cap) v = cap;
  }
  if (neg) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max()) v = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

double read_real(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  size_t start = i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  // An exponent counts only when a digit follows it: "2e3x" reads as 2000, but "1.5e" and "1.5e+"
  // as 1.5.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
    if (j < s.size() && is_digit(s[j])) {
      while (j < s.size() && is_digit(s[j])) ++j;
      i = j;
    }
  }
  // strtod sees only the part scanned above, so "0x10" reads as 0 and not as hexadecimal. A value
  // too large for a double, such as "1e999", comes back infinite and is returned as 0.
  std::string num(s.substr(start, i - start));
  double v = std::strtod(num.c_str(), nullptr);
  return std::isfinite(v) ? v : 0.0;
}

std::vector<std::string> split_lines(std::string_view content) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r' || content[i] == '\n') {
      lines.emplace_back(content.substr(start, i - start));
      // Steps over the LF of a CR LF pair, which would otherwise add an empty line.
      if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < content.size()) lines.emplace_back(content.substr(start));
  return lines;
}

std::string join_crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

bool parse_key_line(std::string_view line, std::string& key) {
  std::string t = trim_right(line);
  if (t.empty() || t[0] != '[') return false;
  // The last character is dropped whatever it is: "[Name ]" gives "NAME" and "[ab" gives "A". A
  // lone "[" is a key line with an empty key.
  key = t.size() >= 2 ? trim_right(to_upper(std::string_view(t).substr(1, t.size() - 2))) : std::string();
  return true;
}

}  // namespace orvexa
