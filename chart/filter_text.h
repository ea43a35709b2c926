#pragma once
// Pieces of the dBASE filter expressions the chart builds.

#include <string>

namespace orvexa::chart {

// A name as a fixed-width key part: blank-filled or cut to `width`.
inline std::string pad(std::string s, std::size_t width = 20) {
  s.resize(width, ' ');
  return s;
}

// A constant for a filter expression: single quotes, inner quotes doubled.
inline std::string filter_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    q += c;
    if (c == '\'') q += '\'';
  }
  return q + "'";
}

}  // namespace orvexa::chart
