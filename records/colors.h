#pragma once
// The records edition's two display colours and their file. A colour is
// kept as the text the file holds: "$00" and blue, green, red as two
// hexadecimal digits each.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace orvexa::records {

inline constexpr const char* kColorsFile = "colors.txt";
inline constexpr const char* kDefaultBackColor = "$00996633";
inline constexpr const char* kDefaultButtonColor = "$00D1D175";

struct Colors {
  std::string back = kDefaultBackColor;
  std::string button = kDefaultButtonColor;
};

// 0xRRGGBB of a colour text; none when it is not "$" and eight hexadecimal
// digits.
std::optional<unsigned> color_rgb(std::string_view text);

// The file's two lines over the defaults (trailing blanks removed); a line
// that is missing or is no colour keeps its default.
Colors read_colors(std::string_view content);
std::string colors_text(const Colors& c);

// The three components of a colour text as the setup page shows them:
// red, green, blue, two hexadecimal digits each (of a malformed text, the
// default's).
std::array<std::string, 3> color_components(std::string_view text, std::string_view fallback);
// The colour text of three components typed on the setup page; none when a
// field is not two hexadecimal digits.
std::optional<std::string> color_text(std::string_view red, std::string_view green, std::string_view blue);

}  // namespace orvexa::records
