// Text from a peer, made fit to be written into a file or shown: one line,
// no control or steering characters, well-formed UTF-8, a sane length.

#include <gtest/gtest.h>

#include <string>

#include "net/peer_text.h"

namespace orvexa::net {
namespace {

TEST(PeerText, OneCleanLineOfASaneLength) {
  struct Case {
    const char* what;
    std::string text, want;
  } cases[] = {
      {"plain", "Out of storage", "Out of storage"},
      {"line breaks forge no line", "bad\r\nWhy: forged\nStatus: 0000", "bad Why: forged Status: 0000"},
      {"a run is one blank, none at the ends", "\r\n\t bad\x01\x02\x03word\r\n", " bad word"},
      {"terminal escapes lose their ESC", "a\x1b[2J\x1b]0;title\x07z", "a [2J ]0;title z"},
      {"DEL", "a\x7f" "b", "a b"},
      {"C1 controls (UTF-8)", "a\xc2\x9b" "31mb\xc2\x85" "c", "a 31mb c"},
      {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "a b c"},
      {"bidirectional overrides", "abc\xe2\x80\xae" "fdp.exe\xe2\x81\xa6", "abc fdp.exe"},
      {"UTF-8 stays", "M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x90\x95", "M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x90\x95"},
      {"stray bytes", "Gr\xfc\xdf" "e", "Gr??e"},
      {"over-long NUL", "a\xc0\x80" "b", "a??b"},
      {"surrogate", "a\xed\xa0\x80" "b", "a???b"},
      {"cut short at the end", "ab\xe2\x82", "ab??"},
      {"NUL inside", std::string("a\0b", 3), "a b"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(peer_text(c.text), c.want) << c.what;
}

TEST(PeerText, LongTextIsCutToTheLimitWithAMark) {
  EXPECT_EQ(peer_text(std::string(kPeerTextMax, 'x')), std::string(kPeerTextMax, 'x'));
  const std::string cut = peer_text(std::string(100000, 'x'));
  EXPECT_EQ(cut, std::string(kPeerTextMax - 3, 'x') + "...");
  // Counted in characters, and never cut inside one.
  std::string umlauts;
  for (int i = 0; i < 2000; ++i) umlauts += "\xc3\xbc";
  const std::string u = peer_text(umlauts, 10);
  EXPECT_EQ(u, "\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc...");
  // 2,070 forged lines become one line within the limit.
  std::string forged;
  for (int i = 0; i < 2070; ++i) forged += "x\r\nWhy: forged " + std::to_string(i);
  const std::string one = peer_text(forged);
  EXPECT_EQ(one.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(one.size(), kPeerTextMax);
  EXPECT_EQ(peer_text("abcdef", 2), "..");
}

}  // namespace
}  // namespace orvexa::net
