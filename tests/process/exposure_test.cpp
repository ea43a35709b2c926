// The exposure index: the value of interest found past the collimator's
// shadow and the direct exposure, the calibrations, and the settings files.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fixtures.h"
#include "process/exposure.h"

namespace op = orvexa::process;
using namespace orvexa::process::testing;

namespace {

// A radiograph in outline: a collimated border (unexposed, a little
// scatter), inside it direct exposure over the first `background` share of
// the field's columns, and the patient, whose values spread evenly over
// median +- 2000, over the rest.
struct Scene {
  int left, right, top, bottom;
  double background;
  int median;
};

constexpr int kW = 400, kH = 300;

op::Image scene(const Scene& s, int width = kW, int height = kH) {
  std::mt19937 rng(11);
  const int open_left = s.left, open_right = width - s.right;
  const int direct_end = open_left + static_cast<int>(std::lround(s.background * (open_right - open_left)));
  return make_image(width, height, [&](int x, int y) {
    if (x < open_left || x >= open_right || y < s.top || y >= height - s.bottom) return 150 + static_cast<int>(rng() % 100);
    if (x < direct_end) return 60000 + static_cast<int>(rng() % 2000);
    return s.median - 2000 + (x * 37 + y * 101) % 4001;
  });
}

}  // namespace

TEST(ExposureIndex, ValueOfInterestIsThePatientsMedianPastShadowAndDirectExposure) {
  const op::Calibration linear{"XYZ", op::Response::linear, 1000, 10000};  // 10000 per µGy above 1000
  const op::Calibration log{"XYZ", op::Response::log, 20000, 10000};       // 10000 per decade, 1 µGy at 20000
  struct Case {
    Scene s;
    double linear_ei, log_ei;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0.0, 26000}, 250, 398.107},  // the patient fills the plate
      {{40, 40, 30, 30, 0.0, 26000}, 250, 398.107},
      {{60, 20, 10, 50, 0.3, 26000}, 250, 398.107},
      {{30, 30, 30, 30, 0.5, 21000}, 200, 125.893},  // as much direct exposure as patient
      {{0, 0, 0, 0, 0.2, 11000}, 100, 12.5893},   // direct exposure, no collimation
      {{100, 0, 0, 90, 0.1, 51000}, 500, 125893},  // shadow on two sides only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "border " << c.s.left << "/" << c.s.right << "/" << c.s.top << "/"
                                      << c.s.bottom << " direct " << c.s.background << " median " << c.s.median);
    const op::Image img = scene(c.s);
    const auto voi = op::value_of_interest(img);
    ASSERT_TRUE(voi);
    EXPECT_EQ(voi->region.x0, c.s.left);
    EXPECT_EQ(voi->region.x1, kW - c.s.right);
    EXPECT_EQ(voi->region.y0, c.s.top);
    EXPECT_EQ(voi->region.y1, kH - c.s.bottom);
    EXPECT_NEAR(voi->value, c.s.median, 20);
    const auto lin = op::exposure_index(img, linear), lg = op::exposure_index(img, log);
    ASSERT_TRUE(lin && lg);
    EXPECT_NEAR(lin->index, c.linear_ei, c.linear_ei * 0.005);
    EXPECT_NEAR(lg->index, c.log_ei, c.log_ei * 0.005);
    EXPECT_FALSE(lin->target || lin->deviation);
  }
  // A large picture is measured on a grid (here every third pixel of every
  // third row): the shadow's edges to within the grid, the median as before.
  const Scene big{360, 120, 90, 300, 0.3, 26000};
  const auto voi = op::value_of_interest(scene(big, 2400, 1800));
  ASSERT_TRUE(voi);
  EXPECT_NEAR(voi->region.x0, big.left, 2);
  EXPECT_NEAR(voi->region.x1, 2400 - big.right, 2);
  EXPECT_NEAR(voi->region.y0, big.top, 2);
  EXPECT_NEAR(voi->region.y1, 1800 - big.bottom, 2);
  EXPECT_GE(voi->region.x0, big.left);
  EXPECT_LE(voi->region.y1, 1800 - big.bottom);
  EXPECT_NEAR(voi->value, big.median, 20);
}

TEST(ExposureIndex, NoIndexWithoutAPictureOrAKerma) {
  const op::Calibration linear{"XYZ", op::Response::linear, 1000, 10000};
  // A flat exposure (as a calibration takes) has its one value; an image at
  // or below the response's zero has no kerma.
  EXPECT_NEAR(op::exposure_index(make_image(64, 64, [](int x, int y) { return 5000 + (x + y) % 3; }), linear)->index,
              40, 0.02);
  EXPECT_FALSE(op::exposure_index(make_image(64, 64, [](int, int) { return 0; }), linear));
  EXPECT_FALSE(op::exposure_index(make_image(64, 64, [](int, int) { return 1000; }), linear));
  EXPECT_FALSE(op::exposure_index(op::Image{}, linear));
  // A falling response (a receptor that delivers dark for dose) works the same.
  EXPECT_NEAR(*op::air_kerma({"X", op::Response::linear, 60000, -10000}, 40000), 2, 1e-9);
  EXPECT_NEAR(*op::air_kerma({"X", op::Response::log, 30000, -5000}, 35000), 0.1, 1e-9);
}

TEST(ExposureIndex, DeviationFromTheTarget) {
  struct Case {
    double index, target, deviation;
  };
  const Case cases[] = {{400, 400, 0}, {800, 400, 3.0103}, {200, 400, -3.0103}, {4000, 400, 10}, {250, 1000, -6.0206}};
  for (const auto& c : cases) EXPECT_NEAR(op::deviation_index(c.index, c.target), c.deviation, 1e-4) << c.index;
  // Through the whole computation, on a flat exposure of EI 40.
  const auto e = op::exposure_index(make_image(32, 32, [](int, int) { return 5000; }),
                                    {"XYZ", op::Response::linear, 1000, 10000}, 80.0);
  ASSERT_TRUE(e && e->target && e->deviation);
  EXPECT_DOUBLE_EQ(*e->target, 80);
  EXPECT_NEAR(*e->deviation, -3.0103, 1e-4);
  EXPECT_EQ(op::decimal_string(*e->deviation), "-3.0103");
  EXPECT_LE(op::decimal_string(-1.23456789e-300).size(), 16u);
}

TEST(ExposureIndex, SettingsFilesTakeGoodLinesAndNameTheBadOnes) {
  std::vector<std::string> warnings;
  const auto cals = op::parse_calibrations(
      "# receptor|response|a|b\r\n"
      "XYZ|linear|1000|10000\r\n"
      "\r\n"
      "  NEF | LOG | 2000 | 8000.5\n"
      "ORX|gamma|1|2\n"       // no such response
      "IMG|linear|1|0\n"      // a flat response gives no kerma
      "BMP|log|1\n"           // a field short
      "DCM|log|x|2\n"         // not a number
      "xyz|log|0|4000\n",     // the later line for a receptor wins
      warnings);
  ASSERT_EQ(cals.size(), 2u);
  const op::Calibration* nef = op::find_calibration(cals, "nef");
  ASSERT_TRUE(nef);
  EXPECT_EQ(nef->response, op::Response::log);
  EXPECT_DOUBLE_EQ(nef->a, 2000);
  EXPECT_DOUBLE_EQ(nef->b, 8000.5);
  const op::Calibration* xyz = op::find_calibration(cals, "XYZ");
  ASSERT_TRUE(xyz);
  EXPECT_EQ(xyz->response, op::Response::log);
  EXPECT_DOUBLE_EQ(xyz->b, 4000);
  EXPECT_FALSE(op::find_calibration(cals, "ORX"));
  ASSERT_EQ(warnings.size(), 4u);
  EXPECT_EQ(warnings[0], "line 5 is not RECEPTOR|linear|A|B or RECEPTOR|log|A|B with B not 0: \"ORX|gamma|1|2\"");
  EXPECT_NE(warnings[3].find("line 8 "), std::string::npos);

  warnings.clear();
  const auto targets = op::parse_targets("Dog|Thorax|400\nCat|Abdomen|250\nDog|Thorax|0\nHorse|Hoof\nCat|Thorax|300\n",
                                         warnings);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_DOUBLE_EQ(op::find_target(targets, "dog", "THORAX")->index, 400);
  EXPECT_DOUBLE_EQ(op::find_target(targets, "Cat", "thorax")->index, 300);
  EXPECT_FALSE(op::find_target(targets, "Dog", "Abdomen"));
}
