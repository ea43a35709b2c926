/*
 * Converts colours between the stored text, a 0xRRGGBB number and three typed components, with
 * color_rgb as the one test of a well-formed text.
 */
#include "records/colors.h"

#include <cctype>
#include <vector>

#include "platform/text.h"

namespace orvexa::records {

namespace {

bool hex_digits(std::string_view s) {
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return !s.empty();
}

}  // namespace

std::optional<unsigned> color_rgb(std::string_view t) {
  if (t.size() != 9 || t[0] != '$' || !hex_digits(t.substr(1))) return std::nullopt;
  // Eight digits fit 32 bits, so stoul cannot overflow. Red sits in the lowest byte: "$00996633"
  // becomes 0x336699, and the top byte is dropped.
  const unsigned v = static_cast<unsigned>(std::stoul(std::string(t.substr(1)), nullptr, 16));
  const unsigned red = v & 0xFF, green = (v >> 8) & 0xFF, blue = (v >> 16) & 0xFF;
  return (red << 16) | (green << 8) | blue;
}

Colors read_colors(std::string_view content) {
  Colors c;
  const std::vector<std::string> lines = split_lines(content);
  if (!lines.empty() && color_rgb(trim_right(lines[0]))) c.back = trim_right(lines[0]);
  if (lines.size() > 1 && color_rgb(trim_right(lines[1]))) c.button = trim_right(lines[1]);
  return c;
}

std::string colors_text(const Colors& c) { return join_crlf({c.back, c.button}); }

std::array<std::string, 3> color_components(std::string_view text, std::string_view fallback) {
  // The fallback is not checked and must be well formed, as substr throws on a text too short.
  const std::string_view t = color_rgb(text) ? text : fallback;
  return {std::string(t.substr(7, 2)), std::string(t.substr(5, 2)), std::string(t.substr(3, 2))};
}

std::optional<std::string> color_text(std::string_view red, std::string_view green, std::string_view blue) {
  for (std::string_view f : {red, green, blue})
    if (f.size() != 2 || !hex_digits(f)) return std::nullopt;
  // Reverses color_components: "33", "66", "99" give "$00996633".
  return to_upper("$00" + std::string(blue) + std::string(green) + std::string(red));
}

}  // namespace orvexa::records
