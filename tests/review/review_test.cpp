// The review pane's picture logic without a toolkit: what a result file
// says, the pixels a view draws through its window, where the view puts a
// picture point (turns, mirror, zoom, pan), lengths and the exposure band.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "process/file_readers.h"
#include "process/writers.h"
#include "review/overlay.h"
#include "review/review.h"
#include "support.h"

namespace orvexa::review {
namespace {

process::Image image(int w, int h, std::uint16_t (*f)(int, int)) {
  process::Image img;
  img.width = w;
  img.height = h;
  img.pixels.resize(img.count());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.row(y)[x] = f(x, y);
  return img;
}

Plane plane(const process::Image& img) {
  Plane p;
  p.width = img.width;
  p.height = img.height;
  p.pixels.assign(img.pixels.begin(), img.pixels.end());
  return p;
}

std::vector<std::uint8_t> draw(const Pyramid& p, const View& v, int w, int h) {
  Lut lut;
  make_lut(v.window, v.invert, lut);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w * h), 77);
  render(p, v, lut, w, h, out.data(), w);
  return out;
}

TEST(ReviewPicture, PixelsThroughTheWindowTurnsAndMirror) {
  // Four columns of known values, two rows; window 900..1100.
  const auto img = image(4, 2, [](int x, int y) -> std::uint16_t {
    static const std::uint16_t v[2][4] = {{900, 950, 1000, 1100}, {800, 1050, 1200, 975}};
    return v[y][x];
  });
  const Pyramid p(plane(img));
  View v;
  v.window = {1000, 200};
  v = fit(v, 4, 2, 4, 2);
  EXPECT_DOUBLE_EQ(v.zoom, 1);
  // (v - 900) / 200 * 255, rounded, clipped.
  EXPECT_EQ(draw(p, v, 4, 2), (std::vector<std::uint8_t>{0, 64, 128, 255, 0, 191, 255, 96}));
  v.invert = true;
  EXPECT_EQ(draw(p, v, 4, 2), (std::vector<std::uint8_t>{255, 191, 127, 0, 255, 64, 0, 159}));
  v.invert = false;
  // A clockwise quarter turn on a 2 x 4 screen: the bottom row becomes the
  // left column, read top to bottom.
  v.turns = 1;
  v = fit(v, 4, 2, 2, 4);
  EXPECT_EQ(draw(p, v, 2, 4), (std::vector<std::uint8_t>{0, 0, 191, 64, 255, 128, 96, 255}));
  // Mirrored as well: the columns swap.
  v.mirror = true;
  EXPECT_EQ(draw(p, v, 2, 4), (std::vector<std::uint8_t>{0, 0, 64, 191, 128, 255, 255, 96}));
  // Twice the size on a wider screen: each pixel is drawn 2 x 2, and the
  // room beside the picture is black.
  View big;
  big.window = {1000, 200};
  big = fit(big, 4, 2, 10, 4);
  EXPECT_DOUBLE_EQ(big.zoom, 2);
  const auto out = draw(p, big, 10, 4);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 10),
            (std::vector<std::uint8_t>{0, 0, 0, 64, 64, 128, 128, 255, 255, 0}));
  EXPECT_EQ(out[38], 96);
}

TEST(ReviewPicture, APyramidLevelIsTheMeanOfFourAndDrawsSmallViews) {
  const auto img = image(600, 300, [](int x, int y) -> std::uint16_t { return static_cast<std::uint16_t>(x * 100 + y); });
  const Pyramid p(plane(img));
  ASSERT_EQ(p.levels(), 3);  // 600, 300, 150 wide
  EXPECT_EQ(p.level(1).width, 300);
  EXPECT_EQ(p.level(1).at(10, 20), (2040 + 2140 + 2041 + 2141 + 2) / 4);
  EXPECT_EQ(p.level_for(1), 0);
  EXPECT_EQ(p.level_for(0.5), 1);
  EXPECT_EQ(p.level_for(0.3), 1);
  EXPECT_EQ(p.level_for(0.01), 2);
  // A fit into 150 x 75 draws from the smallest level, pixel for pixel.
  View v;
  v.window = {32768, 65536};
  v = fit(v, 600, 300, 150, 75);
  Lut lut;
  make_lut(v.window, false, lut);
  const auto out = draw(p, v, 150, 75);
  EXPECT_EQ(out[static_cast<std::size_t>(30 * 150 + 70)], lut[p.level(2).at(70, 30)]);
}

TEST(ReviewPicture, ScreenAndPicturePointsFollowTheView) {
  View v = fit({}, 400, 200, 800, 600);
  EXPECT_DOUBLE_EQ(v.zoom, 2);
  // The top-left corner of the picture; after a quarter turn it lies at the
  // top right of the picture's place on the screen, mirrored at the top left.
  const Point corner{0, 0};
  auto at = to_screen(v, 800, 600, corner);
  EXPECT_DOUBLE_EQ(at.x, 0);
  EXPECT_DOUBLE_EQ(at.y, 100);
  v.turns = 1;
  v = fit(v, 400, 200, 800, 600);
  at = to_screen(v, 800, 600, corner);
  EXPECT_DOUBLE_EQ(at.x, 550);  // the right edge of the turned picture, 300 wide
  EXPECT_DOUBLE_EQ(at.y, 0);
  v.mirror = true;
  at = to_screen(v, 800, 600, corner);
  EXPECT_DOUBLE_EQ(at.x, 250);
  // A marker placed on the screen comes back where it was put, whatever the view.
  for (int turns = 0; turns < 4; ++turns) {
    View w = v;
    w.turns = turns;
    const Point q = to_picture(w, 800, 600, {123, 456});
    const Point s = to_screen(w, 800, 600, q);
    EXPECT_NEAR(s.x, 123, 1e-9);
    EXPECT_NEAR(s.y, 456, 1e-9);
  }
  // The wheel keeps the point under the pointer; a drag moves the picture with it.
  const Point under = to_picture(v, 800, 600, {700, 100});
  const View z = zoomed(v, 800, 600, {700, 100}, 1.25);
  EXPECT_DOUBLE_EQ(z.zoom, v.zoom * 1.25);
  const Point still = to_screen(z, 800, 600, under);
  EXPECT_NEAR(still.x, 700, 1e-9);
  EXPECT_NEAR(still.y, 100, 1e-9);
  const View moved = panned(z, 30, -20);
  const Point now = to_screen(moved, 800, 600, under);
  EXPECT_NEAR(now.x, 730, 1e-9);
  EXPECT_NEAR(now.y, 80, 1e-9);
}

TEST(ReviewPicture, WindowDragAndTheFirstWindow) {
  const Window w = dragged({1000, 400}, 10, -5);
  EXPECT_DOUBLE_EQ(w.width, 400 + 640);
  EXPECT_DOUBLE_EQ(w.center, 1000 - 320);
  EXPECT_DOUBLE_EQ(dragged({1000, 400}, -100, 0).width, 1);  // never closed
  // Without the file's window: the 0.5 % to 99.5 % range, so a few hot
  // pixels do not flatten the picture.
  auto img = image(100, 100, [](int x, int) -> std::uint16_t { return static_cast<std::uint16_t>(1000 + x * 10); });
  img.row(0)[0] = 65535;
  img.row(0)[1] = 0;
  const Pyramid p(plane(img));
  const Window first = initial_window({}, p);
  EXPECT_NEAR(first.center - first.width / 2, 1000, 10);
  EXPECT_NEAR(first.center + first.width / 2, 1990, 10);
  Facts with;
  with.center = 500;
  with.window = 100;
  EXPECT_DOUBLE_EQ(initial_window(with, p).width, 100);
}

TEST(ReviewPicture, TheDeviationIndexBand) {
  struct Case {
    std::optional<double> di;
    Band band;
  } cases[] = {{std::nullopt, Band::none}, {0, Band::green},    {1, Band::green},   {-1, Band::green},
               {1.01, Band::yellow},      {-2.5, Band::yellow}, {3, Band::yellow},  {-3, Band::yellow},
               {3.2, Band::red},          {-7, Band::red},      {std::nan(""), Band::none}};
  for (const auto& c : cases) EXPECT_EQ(band(c.di), c.band) << (c.di ? *c.di : -999);
  Facts f;
  EXPECT_EQ(exposure_text(f), "");
  f.ei = 412.4;
  EXPECT_EQ(exposure_text(f), "EI 412");
  f.di = 0.84;
  EXPECT_EQ(exposure_text(f), "EI 412 \xC2\xB7 DI +0.8");
  f.di = -0.02;
  EXPECT_EQ(exposure_text(f), "EI 412 \xC2\xB7 DI 0.0");
}

TEST(ReviewFiles, DicomAndTiffResultsSayTheirSpacingAndExposure) {
  test::TempRoot root;
  const auto img = image(300, 200, [](int x, int y) -> std::uint16_t { return static_cast<std::uint16_t>(x * 200 + y); });
  process::DicomInfo info;
  info.row_mm = 0.2;
  info.col_mm = 0.1;
  info.exposure = process::ExposureIndex{412, 340, 0.83};
  const auto dcm = root.dir() / "r.dcm", tif = root.dir() / "r.tif";
  process::write_dicom(dcm.string(), img, {}, nullptr, info);
  process::write_tiff(tif.string(), img, {}, nullptr, info);
  for (const auto& file : {dcm, tif}) {
    SCOPED_TRACE(file.string());
    auto pic = load(file);
    ASSERT_TRUE(pic) << pic.text();
    EXPECT_EQ(pic->plane.width, 300);
    EXPECT_EQ(pic->plane.at(7, 9), 7 * 200 + 9);
    EXPECT_DOUBLE_EQ(pic->facts.row_mm, 0.2);
    EXPECT_DOUBLE_EQ(pic->facts.col_mm, 0.1);
    ASSERT_TRUE(pic->facts.di);
    EXPECT_NEAR(*pic->facts.di, 0.83, 1e-6);
    EXPECT_EQ(band(pic->facts.di), Band::green);
    // 100 columns and 50 rows: 10 mm across, 10 mm down.
    EXPECT_EQ(measure(pic->facts, {10, 10}, {110, 10}).text(), "10.0 mm");
    EXPECT_EQ(measure(pic->facts, {10, 10}, {10, 60}).text(), "10.0 mm");
    EXPECT_EQ(measure(pic->facts, {0, 0}, {30, 40}).text(), "8.5 mm");  // 3 mm across, 8 mm down
    const auto facts = read_facts(file);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->width, 300);
    EXPECT_EQ(facts->height, 200);
    EXPECT_EQ(facts->ei, 412);
  }
  // Without a spacing the ruler counts pixels.
  EXPECT_EQ(measure({}, {0, 0}, {30, 40}).text(), "50 px");
  // A file that is neither: the reason, no picture.
  root.put("c:\\junk.dcm", "not an image");
  const auto junk = load(root.paths().host("c:\\junk.dcm"));
  ASSERT_FALSE(junk);
  EXPECT_NE(junk.text().find("neither a TIFF nor a DICOM"), std::string::npos) << junk.text();
}

TEST(ReviewMarkers, AnOverlayPlaneCarriesTheLettersAndThePixelsStay) {
  // The letters' cells: an "L" is its left column and its bottom row.
  const auto bits = marker_bits(420, 420, {{'L', {100, 100}}});
  const int cell = 2, x0 = 100 - 5 * cell / 2, y0 = 100 - 7 * cell / 2;
  const auto at = [&](int x, int y) { return bool(bits[static_cast<std::size_t>(y * 420 + x)]); };
  EXPECT_TRUE(at(x0, y0));
  EXPECT_TRUE(at(x0 + 9, y0 + 13));
  EXPECT_FALSE(at(x0 + 9, y0));
  EXPECT_FALSE(at(x0 - 1, y0));
  const auto edge = marker_bits(40, 40, {{'R', {0, 0}}});  // cut at the picture's edge, no fault
  EXPECT_TRUE(edge[0]);

  test::TempRoot root;
  const auto img = image(300, 200, [](int x, int y) -> std::uint16_t { return static_cast<std::uint16_t>(x * 200 + y); });
  const auto dcm = root.dir() / "m.dcm";
  process::write_dicom(dcm.string(), img, {}, nullptr, {});
  ASSERT_TRUE(write_marker_overlay(dcm, {{'L', {40, 50}}, {'R', {260, 50}}}));
  auto after = load(dcm);
  ASSERT_TRUE(after) << after.text();
  EXPECT_TRUE(std::equal(after->plane.pixels.begin(), after->plane.pixels.end(), img.pixels.begin()));
  for (const auto& e : std::filesystem::directory_iterator(root.dir()))
    EXPECT_EQ(e.path().filename().string().rfind(".orvexa-", 0), std::string::npos) << "a temporary was left";
  if (std::system("command -v dciodvfy > /dev/null && command -v dcmdump > /dev/null") == 0) {
    const std::string out = (root.dir() / "dciodvfy.txt").string();
    std::system(("dcmdump -q +P 6000,0010 +P 6000,0011 +P 6000,3000 '" + dcm.string() + "' > '" + out + "'; dciodvfy '" +
                 dcm.string() + "' >> '" + out + "' 2>&1")
                    .c_str());
    std::ifstream in(out);
    const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(report.find("(6000,0010) US 200"), std::string::npos) << report;
    EXPECT_NE(report.find("(6000,0011) US 300"), std::string::npos) << report;
    EXPECT_EQ(report.find("Error"), std::string::npos) << report;
  }
}

}  // namespace
}  // namespace orvexa::review
