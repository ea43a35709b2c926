// The keystroke sender's notation: what each sequence types, and sequences
// refused whole.

#include <gtest/gtest.h>

#include "platform/key_notation.h"

namespace orvexa {
namespace {

// These codes lie above the character range, so a named key cannot be mistaken for a stroke built
// from a plain character such as key('1').
constexpr std::uint32_t kEnter = 0xff0d, kEsc = 0xff1b, kF5 = 0xffc2;

// Flags go by position, shift then ctrl then alt: key('b', false, true) is Ctrl with b. The return
// fills KeyStroke in the same order, so its fields must keep it.
KeyStroke key(std::uint32_t k, bool shift = false, bool ctrl = false, bool alt = false) {
  return {k, shift, ctrl, alt};
}

// A modifier holds for the next key or for a whole group: +(ab)c shifts a and b but not c. Braces
// make a special character literal, and a count repeats the key, so {F5 2} is two strokes and
// {ENTER 0} none.
TEST(KeyNotation, WellFormedSequences) {
  const struct {
    const char* text;
    std::vector<KeyStroke> strokes;
  } cases[] = {
      {"1{ENTER}", {key('1'), key(kEnter)}},
      {"{ESC}", {key(kEsc)}},
      {"{esc}", {key(kEsc)}},  // names ignore case
      {"S", {key('S')}},       // a capital: the backend adds Shift where the keyboard needs it
      {"~", {key(kEnter)}},
      {"+a^b%c", {key('a', true), key('b', false, true), key('c', false, false, true)}},
      {"+(ab)c", {key('a', true), key('b', true), key('c')}},
      {"{+}{^}{%}{~}{(}{)}{{}{}}", {key('+'), key('^'), key('%'), key('~'), key('('), key(')'), key('{'), key('}')}},
      {"{F5 2}", {key(kF5), key(kF5)}},
      {"{ENTER 0}x", {key('x')}},
      {"a b", {key('a'), key(' '), key('b')}},
  };
  for (const auto& c : cases) {
    const KeySequence s = parse_key_sequence(c.text);
    EXPECT_TRUE(s.ok()) << c.text << ": " << s.error;
    EXPECT_EQ(s.strokes, c.strokes) << c.text;
  }
}

// The limit of 256 keys applies to the expanded total: {X 200} and {Y 200} each stay below it but
// make 400 together.
TEST(KeyNotation, MalformedSequencesAreRefusedWhole) {
  const struct {
    std::string text;
    const char* says;
  } cases[] = {
      {"1{ENTE", "not closed"},
      {"1{ENTER", "not closed"},
      {"{}", "empty braces"},
      {"2{ENTR}", "unknown key \"{ENTR}\""},
      {"{F17}", "unknown key"},
      {"{ENTER x}", "bad repeat count"},
      {"{ENTER -1}", "bad repeat count"},
      {"{ENTER 100000}", "more than 256 keys"},
      {"{X 200}{Y 200}", "more than 256 keys"},
      {"a}", "\"}\" without \"{\""},
      {"(ab", "not closed"},
      {"ab)", "without \"(\""},
      {"+(a(b))", "nested"},
      {"abc+", "ends with a modifier"},
      {"", "empty"},
      {"tab\there", "cannot be typed"},
      {"caf\xc3\xa9", "cannot be typed"},
      {std::string(300, 'a'), "longer than 256"},
  };
  for (const auto& c : cases) {
    const KeySequence s = parse_key_sequence(c.text);
    EXPECT_FALSE(s.ok()) << c.text;
    EXPECT_TRUE(s.strokes.empty()) << c.text;  // nothing of it would be typed
    EXPECT_NE(s.error.find(c.says), std::string::npos) << c.text << ": " << s.error;
    // Searching backwards from position 0 can match only at the start, so this demands the prefix.
    EXPECT_EQ(s.error.rfind("Invalid key sequence", 0), 0u) << s.error;
  }
}

}  // namespace
}  // namespace orvexa
