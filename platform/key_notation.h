#pragma once
// The keystroke sender's notation for key sequences ("1{ENTER}", "{ESC}",
// "+a", "{F5 2}"), parsed whole before anything is typed: a sequence that is
// malformed anywhere is refused as a whole, so a window never receives half
// of it.
//
// Keys are named by X keysym values, which name every key the notation can
// express; the desktop backend turns them into the keyboard's key codes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvexa {

struct KeyStroke {
  std::uint32_t keysym = 0;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool operator==(const KeyStroke&) const = default;
};

struct KeySequence {
  std::vector<KeyStroke> strokes;
  std::string error;  // empty when the sequence is well formed
  bool ok() const { return error.empty(); }
};

// Longest sequence text and most strokes one sequence may type: the station's
// sequences are a few keys, and a runaway repeat count must not flood a window.
inline constexpr std::size_t kMaxKeyText = 256;
inline constexpr std::size_t kMaxKeyStrokes = 256;

KeySequence parse_key_sequence(std::string_view text);

// Keysyms the notation's named keys use.
namespace keysym {
inline constexpr std::uint32_t kReturn = 0xff0d;
inline constexpr std::uint32_t kEscape = 0xff1b;
inline constexpr std::uint32_t kTab = 0xff09;
inline constexpr std::uint32_t kBackSpace = 0xff08;
}  // namespace keysym

}  // namespace orvexa
