#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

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

// Quarter turns run in tiles of 8 x 8 blocks: sizes that leave partial
// blocks and tiles at every side, every flip and turn, with and without a
// table, whole images and runs of rows that start inside a block, against
// the pixel formula (flips first, then the clockwise turn).
TEST(ProcessOps, TiledTurnsMatchThePixelFormula) {
  op::Lut lut(65536);
  for (std::size_t i = 0; i < lut.size(); ++i) lut[i] = static_cast<std::uint16_t>((i * 7919) & 0xFFFF);
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {8, 8}, {9, 17}, {70, 45}, {130, 67}, {200, 129}}) {
    const op::Image src = random_image(w, h, static_cast<unsigned>(w * 1000 + h));
    for (int rotation : {0, 90, 180, 270})
      for (int flips = 0; flips < 4; ++flips)
        for (const bool with_lut : {false, true}) {
          const op::Geometry g{(flips & 1) != 0, (flips & 2) != 0, rotation};
          SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", " + std::to_string(rotation) +
                       (g.flip_h ? " h" : "") + (g.flip_v ? " v" : "") + (with_lut ? ", table" : ""));
          const auto expect = [&](int X, int Y) {
            int x = 0, y = 0;  // in the flipped image
            switch (rotation) {
              case 90: x = Y, y = h - 1 - X; break;
              case 180: x = w - 1 - X, y = h - 1 - Y; break;
              case 270: x = w - 1 - Y, y = X; break;
              default: x = X, y = Y; break;
            }
            const std::uint16_t v = src.at(g.flip_h ? w - 1 - x : x, g.flip_v ? h - 1 - y : y);
            return with_lut ? lut[v] : v;
          };
          const op::Image out = op::transformed(src, g, with_lut ? &lut : nullptr);
          ASSERT_EQ(out.width, rotation % 180 ? h : w);
          ASSERT_EQ(out.height, rotation % 180 ? w : h);
          for (int Y = 0; Y < out.height; ++Y)
            for (int X = 0; X < out.width; ++X) ASSERT_EQ(out.at(X, Y), expect(X, Y)) << X << "," << Y;
          // A run of rows starting inside a block.
          if (out.height > 5) {
            const int y0 = 3, n = std::min(out.height - y0, 70);
            std::vector<std::uint16_t> rows(static_cast<std::size_t>(n) * static_cast<std::size_t>(out.width));
            op::extract_rows(src, g, with_lut ? lut.data() : nullptr, y0, n, rows.data());
            for (int j = 0; j < n; ++j)
              for (int X = 0; X < out.width; ++X)
                ASSERT_EQ(rows[static_cast<std::size_t>(j) * static_cast<std::size_t>(out.width) + X], expect(X, y0 + j))
                    << X << "," << y0 + j;
          }
        }
  }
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

// The small kernels run as vector networks whose lanes are neighbouring
// pixels: widths around the vector sizes (8, 16 and 32 lanes) and past one
// chunk of columns put the overlapping last vector, the padded edges and
// the chunk seams under test, for every vector width the code has.
TEST(ProcessOps, SmallKernelMediansMatchBruteForceAtEveryVectorWidth) {
  struct Source {
    int w, h;
    unsigned seed;
    int lo, hi;
  };
  const Source sources[] = {
      {1, 1, 1, 0, 65535},     {5, 3, 2, 0, 65535},      {7, 9, 3, 0, 65535},   {8, 2, 4, 0, 65535},
      {15, 7, 5, 0, 65535},    {16, 16, 6, 0, 65535},    {17, 5, 7, 0, 65535},  {31, 4, 8, 0, 65535},
      {32, 11, 9, 0, 65535},   {33, 6, 10, 0, 65535},    {47, 13, 11, 0, 65535}, {65, 3, 12, 0, 65535},
      {1100, 4, 13, 0, 65535}, {1051, 3, 14, 0, 65535},  {41, 9, 15, 500, 503},  // many equal values
      {37, 5, 16, 9, 9},                                                          // constant
  };
  struct Restore {
    ~Restore() { op::limit_vector_bytes(64); }
  } restore;
  for (const int bytes : {64, 32, 16}) {
    op::limit_vector_bytes(bytes);
    for (const auto& s : sources) {
      const op::Image src = random_image(s.w, s.h, s.seed, s.lo, s.hi);
      for (const double r : {0.5, 1.0, 1.5, 2.0, 2.5, 3.0}) {
        SCOPED_TRACE(std::to_string(bytes) + "-byte vectors, " + std::to_string(s.w) + " x " + std::to_string(s.h) +
                     ", radius " + std::to_string(r));
        const op::Image expect = brute_median(src, r);
        for (const int threads : {1, 2}) {
          op::Image img = src;
          op::median_filter(img, r, threads);
          ASSERT_EQ(values(img), values(expect)) << threads << " threads";
        }
      }
    }
  }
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

// The equalize/normalize table is handed to the next filter, which applies
// it while it reads the rows (halo rows at band edges included); that must
// be the table first, then the filter, also where the filter does nothing.
TEST(ProcessOps, FiltersApplyAPendingTableAsTheTableFirst) {
  const op::Image src = random_image(83, 71, 21, 1000, 9000);
  const op::Lut lut = op::equalize_lut(op::histogram(src, 1));
  struct Case {
    const char* what;
    std::function<void(op::Image&, int, const op::Lut*)> filter;
  };
  const Case cases[] = {
      {"outliers 2 dark", [](op::Image& i, int t, const op::Lut* l) { op::remove_outliers(i, 2, 50, op::OutlierKind::dark, t, l); }},
      {"outliers .9 bright", [](op::Image& i, int t, const op::Lut* l) { op::remove_outliers(i, 0.9, 100, op::OutlierKind::bright, t, l); }},
      {"outliers, threshold above every level", [](op::Image& i, int t, const op::Lut* l) { op::remove_outliers(i, 2, 70000, op::OutlierKind::dark, t, l); }},
      {"despeckle", [](op::Image& i, int t, const op::Lut* l) { op::despeckle(i, t, l); }},
  };
  for (const auto& c : cases)
    for (const int threads : {1, 2}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
      op::Image fused = src, apart = src;
      c.filter(fused, threads, &lut);
      op::apply_lut(apart, lut, threads);
      c.filter(apart, threads, nullptr);
      EXPECT_EQ(values(fused), values(apart));
      EXPECT_NE(values(fused), values(src));
    }
}

TEST(ProcessOps, DespeckleIsTheThreeByThreeMedian) {
  const op::Image src = random_image(33, 20, 13);
  op::Image a = src, b = src;
  op::despeckle(a, 2);
  EXPECT_EQ(values(a), values(brute_median(b, 1)));
}

namespace {

// A small radiograph with everything that trips an unsharp mask: collimator
// edges, a step wedge, bone with a bright rim, a wire pair, a saturated
// marker, noise and salt and pepper. The reference outputs in
// data/unsharp_imagej.bin were measured on exactly this image (see
// data/README.md).
op::Image edge_image() {
  const auto hash = [](std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = (x * 73856093u) ^ (y * 19349663u);
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
  };
  return make_image(64, 48, [&](int x, int y) {
    int v;
    if (x < 4 || y < 3) {
      v = 1500;
    } else if (y >= 10 && y < 20) {
      v = 9000 + 6000 * ((x - 4) / 10);
    } else {
      v = 9000;
      const int e = (x - 32) * (x - 32) * 64 + (y - 34) * (y - 34) * 196;
      if (e < 196 * 64) v = 4 * e >= 3 * 196 * 64 ? 52000 : 30000;
      if (x == 50 || x == 51) v = 64000;
      if (x >= 56 && x < 62 && y >= 40 && y < 46) v = 65535;
    }
    const std::uint32_t h = hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    v += static_cast<int>(h % 801) - 400;
    if (h % 97 == 0) v = 65535;
    else if (h % 97 == 1) v = 0;
    return std::clamp(v, 0, 65535);
  });
}

}  // namespace

// Against ImageJ's own output on an edge-rich image: every pixel within
// one gray level (the two sum in floating point in different orders), for
// a short kernel, the longest unreduced one, and reduced lines of several
// factors (8.6 the first reduced radius, 50 wider than the image).
TEST(ProcessOps, UnsharpMaskIsTheReferences) {
  std::ifstream f(std::string(ORVEXA_PROCESS_TEST_DATA) + "/unsharp_imagej.bin", std::ios::binary);
  const std::string ref((std::istreambuf_iterator<char>(f)), {});
  const op::Image src = edge_image();
  const std::size_t n = src.count();
  ASSERT_EQ(ref.size(), 6 * n * 2);
  const std::pair<double, double> cases[] = {{0.5, 0.3}, {2, 0.6}, {8.5, 0.7}, {8.6, 0.4}, {20, 0.5}, {50, 0.9}};
  for (std::size_t c = 0; c < 6; ++c) {
    const auto [radius, weight] = cases[c];
    SCOPED_TRACE(std::to_string(radius) + " / " + std::to_string(weight));
    op::Image img = src;
    op::unsharp_mask(img, radius, weight, 2);
    int worst = 0;
    std::size_t equal = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t at = 2 * (c * n + i);
      const int expect = static_cast<unsigned char>(ref[at]) | (static_cast<unsigned char>(ref[at + 1]) << 8);
      worst = std::max(worst, std::abs(img.pixels[i] - expect));
      equal += img.pixels[i] == expect;
    }
    EXPECT_LE(worst, 1);
    EXPECT_GE(equal, n * 99 / 100);
  }
}

// A step from 3000 to 33000 in a 512 x 512 image, radius 2, weight 0.6:
// ImageJ's row across the step, measured; the undershoot reaches 0 and the
// overshoot 51011.
TEST(ProcessOps, UnsharpMaskStepAsTheReference) {
  op::Image img = make_image(512, 512, [](int x, int) { return x < 256 ? 3000 : 33000; });
  op::unsharp_mask(img, 2, 0.6, 2);
  const int expect[] = {3000, 3000, 3000, 2980, 2881, 2486, 1271, 0, 0, 0,
                        51011, 43089, 37643, 34729, 33514, 33119, 33020, 33000, 33000, 33000};
  for (int y : {0, 256, 511})
    for (int x = 246; x < 266; ++x) EXPECT_NEAR(img.at(x, y), expect[x - 246], 1) << x << "," << y;
}

// Tall enough for several bands: the rows a band reads beyond its own are
// the original ones, whatever the other bands have written meanwhile.
TEST(ProcessOps, UnsharpMaskBandsDoNotChangeTheResult) {
  const op::Image src = random_image(37, 700, 18, 1000, 60000);
  for (double radius : {2.0, 20.0, 100.0}) {
    SCOPED_TRACE(radius);
    op::Image one = src, four = src;
    op::unsharp_mask(one, radius, 0.5, 1);
    op::unsharp_mask(four, radius, 0.5, 4);
    EXPECT_EQ(values(one), values(four));
    EXPECT_NE(values(one), values(src));
  }
  op::Image untouched = random_image(10, 10, 14);
  const op::Image before = untouched;
  op::unsharp_mask(untouched, 20, 0, 2);
  EXPECT_EQ(values(untouched), values(before));
}

// The point table the unsharp mask applies as it reads each row gives what
// the table applied first gives: along the row and on reduced lines, in one
// band and in several (the rows a band reads beyond its own go through the
// table too), on sizes that leave partial vectors and groups of eight. With
// the mask switched off the table is still applied.
TEST(ProcessOps, UnsharpMaskAppliesItsTableFirst) {
  const op::Lut lut = op::point_lut(true, 1.3, 1.1);
  for (const auto& [w, h] : {std::pair{37, 700}, std::pair{203, 150}})
    for (double radius : {2.0, 20.0})
      for (int threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", radius " + std::to_string(radius) + ", " +
                     std::to_string(threads) + " threads");
        const op::Image src = random_image(w, h, 5, 1000, 60000);
        op::Image fused = src, apart = src;
        op::unsharp_mask(fused, radius, 0.6, threads, &lut);
        op::apply_lut(apart, lut, 1);
        op::unsharp_mask(apart, radius, 0.6, threads);
        EXPECT_EQ(values(fused), values(apart));
      }
  op::Image off = random_image(10, 10, 14), expect = off;
  op::unsharp_mask(off, 20, 0, 2, &lut);
  op::apply_lut(expect, lut, 1);
  EXPECT_EQ(values(off), values(expect));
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
