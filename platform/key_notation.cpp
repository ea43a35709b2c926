/*
 * Turns key sequence text into a flat list of strokes, or into an error with no strokes at all.
 * One left-to-right pass collects modifiers as pending flags, and the shared add step merges them
 * with the flags of an open group when a key arrives. Brace groups go through brace_key, which
 * yields 0 for an unknown name. Failures leave through one lambda that empties the strokes
 * gathered so far.
 */
#include "platform/key_notation.h"

#include <cctype>
#include <charconv>

namespace orvexa {

namespace {

struct Named {
  const char* name;
  std::uint32_t keysym;
};

// The names of the notation, compared without regard to case.
constexpr Named kNamed[] = {
    {"ENTER", 0xff0d},     {"ESC", 0xff1b},       {"ESCAPE", 0xff1b},   {"TAB", 0xff09},
    {"BS", 0xff08},        {"BKSP", 0xff08},      {"BACKSPACE", 0xff08}, {"DEL", 0xffff},
    {"DELETE", 0xffff},    {"INS", 0xff63},       {"INSERT", 0xff63},   {"HOME", 0xff50},
    {"END", 0xff57},       {"PGUP", 0xff55},      {"PGDN", 0xff56},     {"UP", 0xff52},
    {"DOWN", 0xff54},      {"LEFT", 0xff51},      {"RIGHT", 0xff53},    {"BREAK", 0xff6b},
    {"CAPSLOCK", 0xffe5},  {"NUMLOCK", 0xff7f},   {"SCROLLLOCK", 0xff14}, {"PRTSC", 0xff61},
    {"HELP", 0xff6a},
};
constexpr std::uint32_t kF1 = 0xffbe;

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Bytes above 0x7e fail whether char is signed or not: as negative values they miss the lower
// bound, otherwise the upper one.
bool printable(char c) { return c >= 0x20 && c <= 0x7e; }

// The key a brace group names: a named key, F1..F16, or one character
// ("{+}", "{{}", "{}}"). Zero when unknown.
std::uint32_t brace_key(std::string_view name) {
  // This comes before the name lookups, so "{F}" is the letter F and not a function key without a
  // number.
  if (name.size() == 1 && printable(name[0])) return static_cast<unsigned char>(name[0]);
  for (const Named& n : kNamed)
    if (iequal(name, n.name)) return n.keysym;
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
    int f = 0;
    auto [p, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), f);
    // The whole rest must be a number: "F5" gives 0xffbe + 4 = 0xffc2, while "F5x" and "F17" fall
    // through to 0.
    if (ec == std::errc() && p == name.data() + name.size() && f >= 1 && f <= 16)
      return kF1 + static_cast<std::uint32_t>(f - 1);
  }
  return 0;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

KeySequence parse_key_sequence(std::string_view text) {
  KeySequence out;
  auto fail = [&](const std::string& why) {
    out.strokes.clear();
    out.error = "Invalid key sequence " + quoted(text.size() > 40 ? text.substr(0, 40) : text) +
                (text.size() > 40 ? "..." : "") + ": " + why;
    return out;
  };
  if (text.empty()) return fail("it is empty");
  if (text.size() > kMaxKeyText) return fail("longer than " + std::to_string(kMaxKeyText) + " characters");

  bool shift = false, ctrl = false, alt = false;  // pending for the next key or group
  bool in_group = false;
  bool g_shift = false, g_ctrl = false, g_alt = false;  // held over a "(...)" group
  // Modifiers are cleared after the repeats, not between them: "+{a 3}" gives three shifted
  // strokes, and a key that follows is plain again.
  auto add = [&](std::uint32_t keysym, int times) {
    for (int i = 0; i < times; ++i)
      out.strokes.push_back({keysym, shift || g_shift, ctrl || g_ctrl, alt || g_alt});
    shift = ctrl = alt = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '+': shift = true; continue;
      case '^': ctrl = true; continue;
      case '%': alt = true; continue;
      case '~': add(keysym::kReturn, 1); break;
      case '(':
        if (in_group) return fail("groups cannot be nested");
        in_group = true;
        // The pending flags move to the group, so "+(a^b)" gives shift+a, then shift+ctrl+b. One
        // saved set is enough because groups do not nest.
        g_shift = shift, g_ctrl = ctrl, g_alt = alt;
        shift = ctrl = alt = false;
        continue;
      case ')':
        if (!in_group) return fail("\")\" without \"(\" at position " + std::to_string(i + 1));
        if (shift || ctrl || alt) return fail("a modifier before \")\" has no key");
        in_group = false;
        g_shift = g_ctrl = g_alt = false;
        continue;
      case '{': {
        if (i + 1 < text.size() && text[i + 1] == '}') {
          // "{}}" is the brace itself; "{}" names nothing.
          if (i + 2 < text.size() && text[i + 2] == '}') {
            add('}', 1);
            i += 2;
            break;
          }
          return fail("empty braces \"{}\" at position " + std::to_string(i + 1));
        }
        const size_t close = text.find('}', i + 1);
        if (close == std::string_view::npos) return fail("\"{\" at position " + std::to_string(i + 1) + " is not closed");
        std::string_view body = text.substr(i + 1, close - i - 1);
        int times = 1;
        // The size test keeps "{ }" as the space key. For "{F5 2}" the body splits into "F5" and a
        // count of 2; "{a }" fails because its count is empty.
        if (const size_t blank = body.find(' '); blank != std::string_view::npos && body.size() > 1) {
          std::string_view count = body.substr(blank + 1);
          auto [p, ec] = std::from_chars(count.data(), count.data() + count.size(), times);
          if (ec != std::errc() || p != count.data() + count.size() || times < 0)
            return fail("bad repeat count in " + quoted(text.substr(i, close - i + 1)));
          // Checked before add runs, so a huge count never fills the vector; the check after the
          // switch catches sums such as 200 + 100.
          if (static_cast<size_t>(times) > kMaxKeyStrokes) return fail("more than " + std::to_string(kMaxKeyStrokes) + " keys");
          body = body.substr(0, blank);
        }
        // The body is empty here when it began with a blank, as in "{ 2}".
        const std::uint32_t k = body.empty() ? 0 : brace_key(body);
        if (!k) return fail("unknown key " + quoted(text.substr(i, close - i + 1)));
        add(k, times);
        // Stops on the closing brace; the loop's own increment steps past it.
        i = close;
        break;
      }
      case '}': return fail("\"}\" without \"{\" at position " + std::to_string(i + 1));
      default:
        if (!printable(c)) return fail("character " + std::to_string(static_cast<unsigned char>(c)) + " at position " +
                                       std::to_string(i + 1) + " cannot be typed");
        add(static_cast<unsigned char>(c), 1);
    }
    if (out.strokes.size() > kMaxKeyStrokes) return fail("more than " + std::to_string(kMaxKeyStrokes) + " keys");
  }
  if (in_group) return fail("\"(\" is not closed");
  // Flags still set here met no key, as in "a+".
  if (shift || ctrl || alt) return fail("it ends with a modifier");
  return out;
}

}  // namespace orvexa
