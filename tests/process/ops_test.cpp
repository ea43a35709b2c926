#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures.h"
#include "process/ops.h"
#include "process/pipeline.h"

namespace op = orvexa::process;
using namespace orvexa::process::testing;

namespace {

// The kernel median of every pixel by brute force, edges extended.
op::Image brute_median(const op::Image& in, double radius) {
  const op::Kernel k = op::circular_kernel(radius);
  op::Image out = in;
  std::vector<std::uint16_t> v;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      v.clear();
      for (int dy = -k.radius; dy <= k.radius; ++dy) {
        const int hw = k.half[static_cast<std::size_t>(dy + k.radius)];
        for (int dx = -hw; dx <= hw; ++dx)
          v.push_back(in.at(std::clamp(x + dx, 0, in.width - 1), std::clamp(y + dy, 0, in.height - 1)));
      }
      std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
      out.row(y)[x] = v[v.size() / 2];
    }
  return out;
}

}  // namespace

TEST(ProcessOps, PointOperationsRoundHalfUpAndClamp) {
  struct Case {
    bool invert;
    double mul, div;
    int in, out;
  };
  const Case cases[] = {
      {true, 1, 1, 100, 65435},  {true, 1, 1, 0, 65535},    {false, 1.5, 1, 1001, 1502},
      {false, 1.5, 1, 1000, 1500}, {false, 2, 1, 40000, 65535}, {false, 0, 1, 500, 0},
      {false, 1, 2, 101, 51},    {false, 1, 2, 100, 50},     {false, 1, 3, 65535, 21845},
      {true, 2, 4, 65534, 1},    // (65535 - 65534) * 2 = 2, / 4 = 0.5 -> 1
      {false, 1, 0, 777, 777},   // division by zero leaves the value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.in));
    EXPECT_EQ(op::point_lut(c.invert, c.mul, c.div)[static_cast<std::size_t>(c.in)], c.out);
  }
}

TEST(ProcessOps, FlipsAndRotationsMoveEveryPixel) {
  // 1 2 3
  // 4 5 6
  const op::Image img = make_image(3, 2, [](int x, int y) { return 1 + x + 3 * y; });
  struct Case {
    op::Geometry g;
    int w, h;
    std::vector<std::uint16_t> out;
  };
  const Case cases[] = {
      {{false, false, 0}, 3, 2, {1, 2, 3, 4, 5, 6}},
      {{true, false, 0}, 3, 2, {3, 2, 1, 6, 5, 4}},
      {{false, true, 0}, 3, 2, {4, 5, 6, 1, 2, 3}},
      {{false, false, 90}, 2, 3, {4, 1, 5, 2, 6, 3}},  // clockwise
      {{false, false, 180}, 3, 2, {6, 5, 4, 3, 2, 1}},
      {{false, false, 270}, 2, 3, {3, 6, 2, 5, 1, 4}},
      {{true, false, 90}, 2, 3, {6, 3, 5, 2, 4, 1}},   // flipped first, then turned
      {{true, true, 90}, 2, 3, {3, 6, 2, 5, 1, 4}},    // both flips = 180, then 90 = 270
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.g.rotation) + (c.g.flip_h ? " h" : "") + (c.g.flip_v ? " v" : ""));
    const op::Image out = op::transformed(img, c.g);
    EXPECT_EQ(out.width, c.w);
    EXPECT_EQ(out.height, c.h);
    EXPECT_EQ(values(out), c.out);
  }
  // Larger than one output strip, against the pixel formula.
  const op::Image big = random_image(70, 45, 9);
  const op::Image r = op::transformed(big, {false, false, 90});
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) ASSERT_EQ(r.at(x, y), big.at(y, big.height - 1 - x));
}

// Levels measured on ImageJ 1.53t: setMinAndMax(black, white) and "Apply
// LUT" on a 16-bit ramp of every level 0..65535.
TEST(ProcessOps, HistogramWindowMapsAsTheReference) {
  struct Case {
    double black, white;
    std::vector<std::pair<int, int>> levels;  // in, out
  };
  const Case cases[] = {
      {1000, 60000, {{999, 0}, {1000, 0}, {1001, 1}, {1900, 999}, {30000, 32212}, {59999, 65534}, {60000, 65535}}},
      {100, 357, {{100, 0}, {101, 255}, {228, 32640}, {356, 65280}, {357, 65535}}},  // quotient exactly 255
      {1000.7, 60000.2, {{1000, 0}, {1001, 1}, {30000, 32212}, {59999, 65534}}},   // limits cut to whole levels
      {-100, 60000, {{0, 0}, {1, 1}, {30000, 32768}, {59999, 65534}}},             // black below 0 is 0
      {1000, 70000, {{1001, 1}, {65534, 65534}, {65535, 65535}}},                  // white above the range
      {-5000, -10, {{0, 0}, {1, 65535}, {65535, 65535}}},
      {70000, 80000, {{0, 0}, {65535, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.black) + " " + std::to_string(c.white));
    const op::Lut w = op::window_lut(c.black, c.white);
    for (const auto& [in, out] : c.levels) EXPECT_EQ(w[static_cast<std::size_t>(in)], out) << in;
  }
  EXPECT_EQ(op::window_lut(0, 0), op::identity_lut());
}

TEST(ProcessOps, CircularKernelsHaveTheReferenceShapes) {
  struct Case {
    double r;
    int count;
    std::vector<int> half;
  };
  const Case cases[] = {
      {0.5, 5, {0, 1, 0}},       {0.9, 5, {0, 1, 0}},       {1, 9, {1, 1, 1}},
      {1.5, 13, {0, 1, 2, 1, 0}}, {2, 21, {1, 2, 2, 2, 1}},  {2.5, 29, {0, 2, 2, 3, 2, 2, 0}},
      {3, 37, {1, 2, 3, 3, 3, 2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.r);
    const op::Kernel k = op::circular_kernel(c.r);
    EXPECT_EQ(k.count, c.count);
    EXPECT_EQ(k.half, c.half);
  }
}

TEST(ProcessOps, MedianRemovesSaltAndPepper) {
  op::Image img = make_image(40, 30, [](int, int) { return 1000; });
  for (int i = 0; i < 40; ++i) img.row((i * 7) % 30)[(i * 13) % 40] = i % 2 ? 65535 : 0;
  // In a corner the copies beyond the edge are the corner itself: three of
  // the cross's five values, so an impulse there survives, as in the
  // reference; one beside it on the edge does not.
  img.row(0)[0] = 65535;
  img.row(0)[20] = 65535;
  op::median_filter(img, 0.5, 2);
  EXPECT_EQ(values(img), values(make_image(40, 30, [](int x, int y) { return x == 0 && y == 0 ? 65535 : 1000; })));
}

// Every radius class (cross, square, bitwise selection of small kernels,
// sliding histogram of large ones, the capped largest) and both thread
// counts against the brute-force median, on noise where any slip shows:
// full-range values, values that share their upper bits, all equal.
TEST(ProcessOps, MedianAndOutliersMatchBruteForce) {
  struct Source {
    const char* what;
    op::Image img;
  };
  const Source sources[] = {
      {"full range", random_image(61, 47, 11)},
      {"narrow range", random_image(40, 35, 16, 1000, 1003)},
      {"flat", make_image(20, 18, [](int, int) { return 777; })},
  };
  for (const auto& [what, src] : sources)
    for (double r : {0.5, 1.0, 1.5, 2.0, 3.5, 7.0, 30.0}) {
      const op::Image expect = brute_median(src, r);
      for (int threads : {1, 2}) {
        SCOPED_TRACE(std::string(what) + ", radius " + std::to_string(r) + ", " + std::to_string(threads) + " threads");
        op::Image img = src;
        op::median_filter(img, r, threads);
        EXPECT_EQ(values(img), values(expect));
        // Outliers: every pixel more than 20 below its median becomes it.
        op::Image out = src;
        op::remove_outliers(out, r, 20, op::OutlierKind::dark, threads);
        for (std::size_t i = 0; i < src.count(); ++i)
          ASSERT_EQ(out.pixels[i], expect.pixels[i] - src.pixels[i] > 20 ? expect.pixels[i] : src.pixels[i]) << i;
      }
    }
  // A one-row image: every kernel row is the same row.
  const op::Image line = random_image(9, 1, 12);
  op::Image one = line;
  op::median_filter(one, 2, 2);
  EXPECT_EQ(values(one), values(brute_median(line, 2)));
  // Radii beyond the cap are the cap.
  const op::Image src = random_image(70, 66, 17);
  op::Image capped = src, huge = src;
  op::median_filter(capped, op::kMaxRankRadius, 2);
  op::median_filter(huge, 500, 2);
  EXPECT_EQ(values(huge), values(capped));
}

TEST(ProcessOps, OutliersReplaceOnlyTheirKind) {
  const auto base = [](int x, int y) { return 5000 + (x + y) % 3; };
  op::Image src = make_image(9, 9, base);
  src.row(2)[2] = 9000;   // bright, far above the threshold
  src.row(6)[6] = 1000;   // dark
  src.row(4)[6] = 5100;   // bright but at most 100 above its median
  struct Case {
    op::OutlierKind kind;
    std::vector<std::pair<int, int>> replaced;  // (x, y)
  };
  const Case cases[] = {{op::OutlierKind::bright, {{2, 2}}}, {op::OutlierKind::dark, {{6, 6}}}};
  for (const auto& c : cases) {
    op::Image img = src;
    op::remove_outliers(img, 0.9, 100, c.kind, 2);
    op::Image medians = src;
    op::median_filter(medians, 0.9, 1);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x) {
        const bool hit = std::find(c.replaced.begin(), c.replaced.end(), std::pair{x, y}) != c.replaced.end();
        EXPECT_EQ(img.at(x, y), hit ? medians.at(x, y) : src.at(x, y)) << x << "," << y;
      }
  }
}

TEST(ProcessOps, DespeckleIsTheThreeByThreeMedian) {
  const op::Image src = random_image(33, 20, 13);
  op::Image a = src, b = src;
  op::despeckle(a, 2);
  EXPECT_EQ(values(a), values(brute_median(b, 1)));
}

TEST(ProcessOps, UnsharpMaskSharpensEdgesAndKeepsFlatAreas) {
  for (double sigma : {1.0, 5.0}) {  // sampled kernel and recursive filter
    SCOPED_TRACE(sigma);
    op::Image flat = make_image(80, 70, [](int, int) { return 12345; });
    op::unsharp_mask(flat, sigma, 0.6, 2);
    for (auto v : flat.pixels) ASSERT_NEAR(v, 12345, 1);
    // A vertical step: overshoot on the bright side, undershoot on the dark
    // side, far from the edge nothing changes.
    const auto step = [](int x, int) { return x < 40 ? 10000 : 30000; };
    op::Image img = make_image(80, 70, step);
    op::unsharp_mask(img, sigma, 0.6, 2);
    for (int y : {0, 35, 69}) {
      EXPECT_LT(img.at(39, y), 10000 - 500);
      EXPECT_GT(img.at(40, y), 30000 + 500);
      EXPECT_NEAR(img.at(0, y), 10000, 2);
      EXPECT_NEAR(img.at(79, y), 30000, 2);
    }
    // Rows are alike: the vertical blur of a column-constant image is flat.
    for (int y = 1; y < 70; ++y) ASSERT_EQ(img.at(39, y), img.at(39, 0));
  }
  op::Image untouched = random_image(10, 10, 14);
  const op::Image before = untouched;
  op::unsharp_mask(untouched, 20, 0, 2);
  EXPECT_EQ(values(untouched), values(before));
}

TEST(ProcessOps, EqualizeSpacesEqualLevelsEvenly) {
  // Four levels, equal counts: the square-root weights are equal, each level
  // gets two halves of its neighbours' share, the lowest stays black.
  const op::Image img = make_image(40, 10, [](int x, int) { return (x % 4) * 20000; });
  const op::Lut l = op::equalize_lut(op::histogram(img, 2));
  EXPECT_EQ(l[0], 0);
  EXPECT_EQ(l[20000], 18724);  // 65535 * 2/7
  EXPECT_EQ(l[40000], 37449);  // 65535 * 4/7
  EXPECT_EQ(l[60000], 56173);  // 65535 * 6/7
  EXPECT_EQ(l[65535], 65535);
}

TEST(ProcessOps, NormalizeSaturatesHalfThePercentAtEachEnd) {
  // 1000 distinct values 300, 310, ... 10290; 10 % saturated = 50 pixels at
  // each end: the 51st from the bottom (800) becomes black, the 51st from
  // the top (9790) white.
  const op::Image img = make_image(100, 10, [](int x, int y) { return 300 + (y * 100 + x) * 10; });
  const op::Lut l = op::normalize_lut(op::histogram(img, 1), 10);
  EXPECT_EQ(l[790], 0);
  EXPECT_EQ(l[800], 0);
  EXPECT_EQ(l[810], 72);  // floor(10 * 65535 / 8990)
  EXPECT_EQ(l[9790], 65535);
  EXPECT_EQ(l[9780], 65462);
  // Nothing to stretch in a flat image.
  EXPECT_EQ(op::normalize_lut(op::histogram(make_image(4, 4, [](int, int) { return 7; }), 1), 10), op::identity_lut());
}

TEST(ProcessOps, ThreadCountDoesNotChangeTheResult) {
  op::Recipe r;
  r.invert = true;
  r.multiply = 1.3;
  r.usm_radius = 4;
  r.median_radius = 2;
  r.equalize = r.normalize = r.despeckle = true;
  r.outlier_threshold = 20;
  const op::Image src = random_image(150, 97, 15, 1000, 30000);
  op::Image one = src, two = src;
  op::run_recipe(one, r, false, 1);
  op::run_recipe(two, r, false, 2);
  EXPECT_EQ(values(one), values(two));
  EXPECT_NE(values(one), values(src));
}
