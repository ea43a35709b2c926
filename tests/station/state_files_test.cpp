// The state files as outside input: what they may ask of the window, and
// what the station writes back when it could not restore them.

#include <gtest/gtest.h>

#include <climits>

#include "fakes.h"

namespace orvexa {
namespace {

using test::Station;

std::string geometry_file(long long width, long long height, long long left, long long top) {
  return "bob\r\n[WIDTH]\r\n" + std::to_string(width) + "\r\n[HEIGHT]\r\n" + std::to_string(height) +
         "\r\n[LEFT]\r\n" + std::to_string(left) + "\r\n[TOP]\r\n" + std::to_string(top) + "\r\n";
}

TEST(StateFiles, WindowGeometryStaysOnTheScreens) {
  struct Case {
    const char* name;
    ScreenArea area;
    long long width, height, left, top;
    int want_width, want_height, want_left, want_top;
  } cases[] = {
      {"fits: kept", {0, 0, 1920, 1080}, 800, 600, 10, 20, 800, 600, 10, 20},
      {"huge: the screen's size", {0, 0, 1920, 1080}, INT_MAX, INT_MAX, 10, 20, 1920, 1080, 0, 0},
      {"beyond 32 bits", {0, 0, 1920, 1080}, 99999999999LL, 99999999999LL, 0, 0, 1920, 1080, 0, 0},
      {"off to the right and below", {0, 0, 1920, 1080}, 800, 600, 5000, 5000, 800, 600, 1120, 480},
      {"off to the left and above", {0, 0, 1920, 1080}, 800, 600, INT_MIN, -700, 800, 600, 0, 0},
      {"a screen left of the first one", {-1280, 0, 3200, 1024}, 800, 600, -1000, 30, 800, 600, -1000, 30},
      {"none or negative: the design size", {0, 0, 1920, 1080}, 0, -5, 10, 20, TForm1::kDesignWidth,
       TForm1::kDesignHeight, 10, 20},
      {"screen below the design size", {0, 0, 480, 320}, 800, 600, 10, 20, 480, 320, 0, 0},
      {"no screen known: a sane maximum", {}, INT_MAX, INT_MAX, INT_MAX, INT_MAX, 8192, 8192, 0, 0},
      {"no screen known: ordinary values kept", {}, 800, 600, 10, 20, 800, 600, 10, 20},
  };
  for (const auto& c : cases) {
    Station s;
    s.user("bob", "");
    auto& f = s.create();
    f.window.screen_area = c.area;
    f.read_lastuser(geometry_file(c.width, c.height, c.left, c.top));
    EXPECT_EQ(f.window.width, c.want_width) << c.name;
    EXPECT_EQ(f.window.height, c.want_height) << c.name;
    EXPECT_EQ(f.window.left, c.want_left) << c.name;
    EXPECT_EQ(f.window.top, c.want_top) << c.name;
  }
}

TEST(StateFiles, OversizedWindowIsWrittenBackAtTheScreensSize) {
  Station s;
  s.user("bob", "");
  s.root.put("c:\\orvex\\lastuser.txt", geometry_file(INT_MAX, INT_MAX, 0, 0));
  auto& f = s.create();
  f.window.screen_area = {0, 0, 1280, 1024};
  f.FormShow();
  f.FormClose();
  const std::string written = s.root.get("c:\\orvex\\lastuser.txt");
  EXPECT_NE(written.find("[WIDTH]\r\n1280\r\n[HEIGHT]\r\n1024\r\n"), std::string::npos) << written;
}

// A chart that cannot be opened gives no selection at all; what the file
// remembers must survive for when the tables are repaired.
TEST(StateFiles, ASelectionThatCouldNotBeRestoredLeavesLastsetAsItWas) {
  const std::string lastset = "[SPECIES]\r\n2\r\n[REGION]\r\n1\r\n[SIZE]\r\n*14\r\n";
  struct Case {
    const char* name;
    const char* broken;  // the file of bob's chart that is not a table
  } cases[] = {{"technique table", "tech.dbf"}, {"species table", "species.dbf"}, {"regions table", "regions.dbf"}};
  for (const auto& c : cases) {
    Station s;
    s.user("bob", "");
    s.root.put(std::string("c:\\orvex\\bob\\") + c.broken, std::string(300, 'x'));
    s.root.put("c:\\orvex\\bob\\lastset.txt", lastset);
    auto& f = s.start();
    ASSERT_FALSE(s.dialogs.transcript.empty()) << c.name;  // the engine's message was shown
    f.FormClose();
    EXPECT_EQ(s.root.get("c:\\orvex\\bob\\lastset.txt"), lastset) << c.name;
    EXPECT_EQ(s.root.get("c:\\orvex\\lastuser.txt").substr(0, 5), "bob\r\n") << c.name;
  }
}

}  // namespace
}  // namespace orvexa
