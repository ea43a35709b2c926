// The rule for a UID that names an entry of a folder, over the forms a
// hostile file or peer would try.

#include <gtest/gtest.h>

#include "formats/uid.h"

namespace orvexa::formats {
namespace {

// Where a value breaks several rules, its row also pins which fault is named: "../../x" has empty
// components too, yet the character fault is expected.
TEST(Uid, OnlyWellFormedUidsPass) {
  // Sits exactly on the limit, 4 + 60; the row that adds one more 9 makes 65 and must fail.
  const std::string longest = "1.2." + std::string(60, '9');  // 64 characters
  const struct {
    // A std::string, so that the row built with an explicit length keeps its trailing NUL as a
    // fourth character.
    std::string uid;
    const char* fault;  // empty: well formed
  } cases[] = {
      {"1.2.840.10008.1.2.1", ""},
      {"0", ""},
      {"2.25.0", ""},
      {"1.0.3", ""},
      {longest, ""},
      {"..", "has an empty component"},
      {".", "has an empty component"},
      {"1..2", "has an empty component"},
      {".1", "has an empty component"},
      {"1.", "has an empty component"},
      {longest + "9", "is longer than 64 characters"},
      {"", "is empty"},
      {"1.2.a", "holds a character other than digits and dots"},
      {"1.2/3", "holds a character other than digits and dots"},
      {"../../x", "holds a character other than digits and dots"},
      {"1.2 ", "holds a character other than digits and dots"},
      {std::string("1.2\0", 4), "holds a character other than digits and dots"},
      {"1.02", "has a component with a leading zero"},
      {"00", "has a component with a leading zero"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uid_fault(c.uid), c.fault) << '"' << c.uid << '"';
    // Holds the yes/no answer to the fault text: true exactly where no fault is expected.
    EXPECT_EQ(is_well_formed_uid(c.uid), std::string(c.fault).empty()) << '"' << c.uid << '"';
  }
}

TEST(Uid, AMessageShowsAHostileValueOnOneShortLine) {
  EXPECT_EQ(uid_shown("1.2.3"), "1.2.3");
  // Each control character becomes one question mark, the digits around it stay.
  EXPECT_EQ(uid_shown("1\n2\x1b"), "1?2?");
  // The mark comes on top of the 64 characters kept, so 70 digits show as 67 characters.
  EXPECT_EQ(uid_shown(std::string(70, '7')), std::string(64, '7') + "...");
}

}  // namespace
}  // namespace orvexa::formats
