/*
 * Pins the fixed ladders: their lengths, the agreement of each step's text with its number, and
 * the ISO steps and camera codes chosen by device and edition. For mA, time and mAs a step's index
 * is also the code kept in a row, so inserting or moving a step changes what stored codes mean.
 */
#include "chart/ladders.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvexa {
namespace {

TEST(Ladders, StepsAndTheirNumbersAgree) {
  EXPECT_EQ(ladder::ma().size(), 17u);
  EXPECT_EQ(ladder::time().size(), 38u);
  EXPECT_EQ(ladder::mas().size(), 25u);
  EXPECT_EQ(ladder::iso().size(), 16u);
  EXPECT_EQ(ladder::iso_ext().size(), 19u);
  EXPECT_EQ(ladder::noise().size(), 4u);
  // Every text reads as its own number, and every ladder rises.
  for (auto l : {ladder::ma(), ladder::mas(), ladder::iso_ext()}) {
    for (size_t i = 0; i < l.size(); ++i) {
      EXPECT_DOUBLE_EQ(std::stod(l[i].text), l[i].number) << l[i].text;
      if (i) {
        EXPECT_GT(l[i].number, l[i - 1].number);
      }
    }
  }
  for (size_t i = 0; i < ladder::time().size(); ++i) {
    const auto& t = ladder::time()[i];
    EXPECT_NEAR(t.seconds * 1000, t.ms, 1e-9) << t.text;
    const std::string text = t.text;
    const double in_text = std::stod(text);
    // Both units end in "s", so "ms" is what must be looked for; std::stod stops at the letters,
    // and "3.2s" gives 3.2 * 1000 = 3200 ms.
    EXPECT_NEAR(text.find("ms") != std::string::npos ? in_text : in_text * 1000, t.ms, 1e-9) << text;
    if (i) {
      EXPECT_GT(t.ms, ladder::time()[i - 1].ms);
    }
  }
  const auto& t32 = ladder::time()[32];
  EXPECT_STREQ(t32.text, "3.2s");
  // Step 10 is 100 mA, and 100 mA * 3.2 s = 320 mAs.
  EXPECT_DOUBLE_EQ(ladder::ma()[10].number * t32.seconds, 320.0);
}

TEST(Ladders, CamerasPerEdition) {
  struct Case {
    const char* device;
    Edition edition;
    size_t iso_steps;
    int code_at_200;
  } cases[] = {
      {"D3", Edition::station, 16, 4},   {"D3S", Edition::station, 19, 4}, {"D4", Edition::station, 19, 7},
      {"D7", Edition::station, 16, 4},   {"D3S", Edition::earlier, 19, 4}, {"D4", Edition::earlier, 16, 4},
      {"D3S", Edition::records, 16, 4},  {"NOTSET", Edition::station, 16, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ladder::iso_for(c.device, c.edition).size(), c.iso_steps) << c.device;
    EXPECT_EQ(ladder::camera_code(c.device, c.edition, 0), c.code_at_200) << c.device;
  }
  // The top of the 19 steps: 7 at index 0, plus 18, is 25.
  EXPECT_EQ(ladder::camera_code("D4", Edition::station, 18), 25);
}

TEST(Ladders, CodesReadWriteAndClamp) {
  EXPECT_EQ(ladder::read_code(" 7"), 7);
  EXPECT_EQ(ladder::read_code("16"), 16);
  EXPECT_EQ(ladder::read_code(""), 0);
  // Unreadable text gives 0, which is also the code of the lowest step, so callers cannot tell the
  // two apart.
  EXPECT_EQ(ladder::read_code("x"), 0);
  EXPECT_EQ(ladder::code2(5), " 5");
  EXPECT_EQ(ladder::code2(37), "37");
  EXPECT_EQ(ladder::clamp_index(24, ladder::ma().size()), 16);  // a portable code on a GXR chart
  EXPECT_EQ(ladder::clamp_index(-3, ladder::ma().size()), 0);
  // With an empty ladder the result 0 is no valid index; check the size before using it.
  EXPECT_EQ(ladder::clamp_index(5, 0), 0);
}

}  // namespace
}  // namespace orvexa
