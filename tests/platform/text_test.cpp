/*
 * Checks how loosely written text is read: numbers at the start of a string, lines with whichever
 * line end, and bracketed key lines. The number readers answer 0 where no number leads, so their
 * result alone does not tell that from a written 0.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace orvexa {
namespace {

// A sign counts only directly before a digit, so "- 3" gives 0, and a value beyond the range of
// int stops at its nearest limit.
TEST(LeadingNumbers, WholeNumbers) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"42", 42},       {"  7 kg", 7},   {"12abc", 12},        {"", 0},
      {"abc", 0},       {"-15", -15},    {"+3", 3},            {"- 3", 0},
      {"1.9", 1},       {"\t9", 9},      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(read_int(c.text), c.expected) << '"' << c.text << '"';
}

TEST(LeadingNumbers, RealNumbers) {
  EXPECT_DOUBLE_EQ(read_real("750"), 750.0);
  EXPECT_DOUBLE_EQ(read_real(" 12.5 V"), 12.5);
  EXPECT_DOUBLE_EQ(read_real("1e3x"), 1000.0);
  EXPECT_DOUBLE_EQ(read_real("1e"), 1.0);  // an exponent without digits is not part of the number
  EXPECT_DOUBLE_EQ(read_real("."), 0.0);
  EXPECT_DOUBLE_EQ(read_real("volts"), 0.0);
  EXPECT_DOUBLE_EQ(read_real("1e999"), 0.0);  // overflow is no number rather than infinity
}

TEST(Lines, EveryLineEndReadsAlike) {
  using V = std::vector<std::string>;
  // A final line end closes the last line and adds no empty one after it.
  EXPECT_EQ(split_lines("a\r\nb\r\n"), (V{"a", "b"}));
  EXPECT_EQ(split_lines("a\nb"), (V{"a", "b"}));
  EXPECT_EQ(split_lines("a\rb\r"), (V{"a", "b"}));
  EXPECT_EQ(split_lines("a\r\n\r\nb"), (V{"a", "", "b"}));
  EXPECT_EQ(split_lines(""), V{});
  EXPECT_EQ(join_crlf({"x", ""}), "x\r\n\r\n");
}

TEST(Lines, KeyLines) {
  std::string key;
  EXPECT_TRUE(parse_key_line("[isoadj]  ", key));
  EXPECT_EQ(key, "ISOADJ");
  EXPECT_TRUE(parse_key_line("[Ovx_Skin ]", key));
  EXPECT_EQ(key, "OVX_SKIN");
  // The closing bracket is optional: a lone "[" is a key line with an empty name.
  EXPECT_TRUE(parse_key_line("[", key));
  EXPECT_EQ(key, "");
  EXPECT_FALSE(parse_key_line(" [gxr]", key));  // the bracket must come first
  EXPECT_FALSE(parse_key_line("YES", key));
  EXPECT_FALSE(parse_key_line("", key));
}

}  // namespace
}  // namespace orvexa
