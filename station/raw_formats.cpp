/*
 * Small helpers without shared state that word numbers, sizes and times as text for raw images,
 * and look up a file's entry in a table by its size. The results are strings whose exact form
 * matters, hence the care with digits, zeros and padding.
 */
#include "station/raw_formats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/text.h"

namespace orvexa::raw {

std::string general4(double v) {
  if (!std::isfinite(v)) return "0";
  if (v == 0) return "0";
  const double a = std::fabs(v);
  char buf[64];
  // Fixed notation while the integer digits fit the precision and the value
  // is not tiny; otherwise mantissa and exponent.
  const int exp10 = static_cast<int>(std::floor(std::log10(a)));
  // Four significant digits: 0.00563 has exponent -3, so 6 decimals are printed, and the trailing
  // zeros go afterwards.
  if (a >= 0.00001 && exp10 < 4) {
    const int decimals = std::max(0, 3 - exp10);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    // Zeros are stripped only behind a decimal point; 1000 is printed without one and must not
    // shrink to 1.
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    // Rounding can carry into a fifth digit (9999.5): fall through to the exponent form.
    if (std::fabs(std::stod(s)) < 10000) return s;
  }
  std::snprintf(buf, sizeof buf, "%.3E", v);
  std::string s = buf;  // d.dddE+xx
  const size_t e = s.find('E');
  std::string mant = s.substr(0, e);
  while (mant.back() == '0') mant.pop_back();
  if (mant.back() == '.') mant.pop_back();
  const int ex = std::stoi(s.substr(e + 1));
  // The exponent is written anew without padding: 12340 gives "1.234E+04", then "1.234E+4".
  return mant + "E" + (ex < 0 ? "-" : "+") + std::to_string(std::abs(ex));
}

// Millimetres to inches: a pitch of 0.143 gives "0.00563".
std::string orex_pixel_size(float pitch_mm) { return general4(static_cast<double>(pitch_mm) / 25.4); }

std::optional<SizeEntry> find_size_entry(std::string_view table, std::int64_t file_size, bool with_pixel) {
  const auto lines = split_lines(table);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string l = trim_right(lines[i]);
    if (l.empty() || l[0] == ';' || l[0] != '[') continue;
    const size_t close = l.find(']');
    if (close == std::string::npos) continue;
    const std::string key = l.substr(1, close - 1);
    // Only digits pass, so the conversion below cannot throw on other text.
    if (key.empty() || key.find_first_not_of("0123456789") != std::string::npos) continue;
    // A key of more than 18 digits could overflow the conversion; it becomes -1, which is no
    // file's size. The first matching entry wins.
    if (std::stoll(key.size() > 18 ? std::string("-1") : key) != file_size) continue;
    // An entry's values are the lines right after its header; past the table's end they read as
    // empty.
    auto next = [&](size_t k) { return i + k < lines.size() ? trim_right(lines[i + k]) : std::string(); };
    SizeEntry e{next(1), next(2), with_pixel ? next(3) : std::string()};
    return e;
  }
  return std::nullopt;
}

std::string scansize_pixel_size(std::int64_t file_size) {
  // The limit itself still belongs to the smaller size: 10200000 gives "0.004331".
  return file_size > 10200000 ? "0.006811" : "0.004331";
}

std::string stamp14(const std::tm& t) {
  char buf[32];
  // tm counts years from 1900 and months from 0: 124, 2 and 5 at 09:07:02 give "20240305090702".
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::string backup_name(const std::tm& t, std::string_view extension) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "ORIG-%04d-%02d-%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  // The extension is appended as given, so the caller supplies its dot.
  return std::string(buf) + std::string(extension);
}

}  // namespace orvexa::raw
