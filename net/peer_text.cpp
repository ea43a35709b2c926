#include "net/peer_text.h"

#include <cstdint>

namespace orvexa::net {

namespace {

// The length of the well-formed UTF-8 sequence at `s[i]` and its code
// point; 0 when the bytes there are none (stray continuation bytes, over-long
// forms, surrogates, past U+10FFFF, cut short).
std::size_t decode(std::string_view s, std::size_t i, std::uint32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char lead = b(0);
  std::size_t n = 0;
  std::uint32_t min = 0;
  if (lead < 0x80) return cp = lead, 1;
  if (lead >= 0xC2 && lead <= 0xDF) n = 2, cp = lead & 0x1Fu, min = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) n = 3, cp = lead & 0x0Fu, min = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) n = 4, cp = lead & 0x07u, min = 0x10000;
  else return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool breaks_a_line_or_steers(std::uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string peer_text(std::string_view text, std::size_t max_chars) {
  static constexpr std::string_view kCut = "...";
  std::string out;
  out.reserve(text.size() < 4 * max_chars ? text.size() : 4 * max_chars);
  // Where the text stood when it still had room for the cut mark, so a cut
  // text keeps `max_chars` characters in all.
  std::size_t chars = 0, room_bytes = 0;
  bool blank = false, cut = false;
  auto add = [&](std::string_view piece) {
    if (chars + 1 > max_chars) return cut = true, false;
    out += piece;
    if (++chars + kCut.size() <= max_chars) room_bytes = out.size();
    return true;
  };
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t cp = 0;
    const std::size_t n = decode(text, i, cp);
    if (n != 0 && breaks_a_line_or_steers(cp)) {
      blank = !out.empty();
      i += n;
      continue;
    }
    if (blank && !add(" ")) break;
    blank = false;
    if (!add(n == 0 ? std::string_view("?") : text.substr(i, n))) break;
    i += n == 0 ? 1 : n;
  }
  if (cut) {
    out.resize(max_chars >= kCut.size() ? room_bytes : 0);
    out += kCut.substr(0, max_chars < kCut.size() ? max_chars : kCut.size());
  }
  return out;
}

}  // namespace orvexa::net
