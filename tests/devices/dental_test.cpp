// The dental sensor over SANE: the bitmap it leaves for the import watcher,
// and the switch against the real SANE library with its "test" backend
// (configured through a folder of our own, as SANE_CONFIG_DIR allows).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "devices/dental/bmp.h"
#include "devices/dental/sane_dental.h"
#include "support.h"

namespace orvexa {
namespace {

using devices::RasterImage;

std::uint32_t u32(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
         static_cast<std::uint8_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint16_t u16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

TEST(DentalBitmap, RowsBottomUpPaddedToFourBytes) {
  // Gray: 3 x 2, rows padded to 4 bytes, a gray palette.
  RasterImage gray{3, 2, 1, {1, 2, 3, 4, 5, 6}};
  const std::string g = devices::encode_bmp(gray);
  ASSERT_EQ(g.size(), 14u + 40 + 1024 + 2 * 4);
  EXPECT_EQ(g.substr(0, 2), "BM");
  EXPECT_EQ(u32(g, 2), g.size());
  EXPECT_EQ(u32(g, 10), 14u + 40 + 1024);
  EXPECT_EQ(u32(g, 18), 3u);
  EXPECT_EQ(u32(g, 22), 2u);
  EXPECT_EQ(u16(g, 28), 8);
  EXPECT_EQ(u32(g, 54 + 4 * 200), 200u | 200u << 8 | 200u << 16);
  EXPECT_EQ(g.substr(1078), std::string("\4\5\6\0\1\2\3\0", 8));  // the bottom row first
  // Colour: blue first in each pixel.
  RasterImage rgb{1, 1, 3, {10, 20, 30}};
  const std::string c = devices::encode_bmp(rgb);
  EXPECT_EQ(u16(c, 28), 24);
  EXPECT_EQ(u32(c, 10), 54u);
  EXPECT_EQ(c.substr(54), std::string("\x1e\x14\x0a\0", 4));
  // Nothing to write: no file rather than a broken one.
  EXPECT_TRUE(devices::encode_bmp(RasterImage{0, 1, 1, {}}).empty());
  EXPECT_TRUE(devices::encode_bmp(RasterImage{2, 2, 1, {1, 2, 3}}).empty());
  EXPECT_TRUE(devices::encode_bmp(RasterImage{1, 1, 2, {1, 2}}).empty());
}

constexpr const char* kDental = "c:\\orvd\\import\\dental.bmp";

// A station root with its import folder, and SANE configured to offer the
// test backend's devices with the given options (or no backend at all).
struct SaneStation : ::testing::Test {
  test::TempRoot root;
  ScriptedDialogs dialogs;
  VirtualClock clock;
  std::vector<std::string> statuses;

  void SetUp() override { root.files().make_folder("c:\\orvd\\import"); }

  void sane(const std::string& backends, const std::string& test_options = "") {
    const auto dir = root.dir() / "sane.d";
    std::filesystem::create_directories(dir);
    FILE* f = std::fopen((dir / "dll.conf").c_str(), "w");
    std::fputs(backends.c_str(), f);
    std::fclose(f);
    f = std::fopen((dir / "test.conf").c_str(), "w");
    std::fputs(("number_of_devices 2\nresolution 25\n" + test_options).c_str(), f);
    std::fclose(f);
    ::setenv("SANE_CONFIG_DIR", dir.c_str(), 1);
  }

  // The test backend stands in for the SANE library itself unless the
  // system's library (with its backend list) is what is tested.
  std::unique_ptr<devices::SaneDentalSource> source(const std::string& library = ORVEXA_SANE_TEST_BACKEND) {
    auto s = std::make_unique<devices::SaneDentalSource>(root.files(), clock, library);
    s->set_fault_handler(test::shown_in(dialogs));
    s->set_status([this](const std::string& t) { statuses.push_back(t); });
    return s;
  }

  // Runs the posted reports until `done` holds or ten seconds have passed.
  template <typename F>
  bool wait_for(F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      clock.run_posted();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    clock.run_posted();
    return done();
  }

  std::vector<std::string> import_folder() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root.paths().host("c:\\orvd\\import")))
      names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(SaneStation, NoLibraryAndNoSourceAreToldAndLeaveNothingRunning) {
  auto missing = source("libsane-not-installed.so.1");
  missing->dental_source(true);
  EXPECT_FALSE(missing->loaded());
  sane("");  // SANE without a single backend
  auto none = source("libsane.so.1");
  none->dental_source(true);
  EXPECT_TRUE(none->loaded());  // kept until the operator switches back
  none->dental_source(false);
  EXPECT_FALSE(none->loaded());
  EXPECT_EQ(dialogs.transcript, (std::vector<std::string>{"Orvexa Image Processing: Cannot Load TWAIN Library",
                                                          "Orvexa Image Processing: No TWAIN Source Available"}));
  EXPECT_TRUE(import_folder().empty());
}

// Every image form a sensor may send becomes a bitmap of the right kind and
// size: one gray frame of 1, 8 or 16 bits, a colour frame, or colour in
// three frames.
TEST_F(SaneStation, EachImageFormBecomesABitmapInTheImportFolder) {
  const struct {
    const char* options;
    int bits;
  } cases[] = {
      {"mode Gray\ndepth 8\n", 8},     {"mode Gray\ndepth 16\n", 8},
      {"mode Gray\ndepth 1\n", 8},     {"mode Color\ndepth 8\n", 24},
      {"mode Color\ndepth 8\nthree-pass true\n", 24},
  };
  for (const auto& c : cases) {
    sane("test\n", c.options);
    auto dental = source();
    dental->dental_source(true);
    ASSERT_TRUE(wait_for([&] { return root.files().exists(kDental); })) << c.options << dialogs.transcript.size();
    dental->dental_source(false);
    const std::string bmp = root.get(kDental);
    ASSERT_GE(bmp.size(), 54u) << c.options;
    EXPECT_EQ(bmp.substr(0, 2), "BM") << c.options;
    EXPECT_EQ(u16(bmp, 28), c.bits) << c.options;
    const std::uint32_t w = u32(bmp, 18), h = u32(bmp, 22);
    EXPECT_EQ(w, 78u) << c.options;  // 80 mm at 25 dpi
    EXPECT_EQ(h, 98u) << c.options;
    EXPECT_EQ(bmp.size(), u32(bmp, 10) + (w * c.bits / 8 + 3) / 4 * 4 * h) << c.options;
    EXPECT_EQ(import_folder(), std::vector<std::string>{"dental.bmp"}) << c.options;  // no temporary left
    EXPECT_TRUE(dialogs.transcript.empty()) << c.options;
    std::filesystem::remove(root.paths().host(kDental));
  }
  EXPECT_EQ(statuses.front(), "Dental sensor ready: waiting for an exposure");
}

// An image waiting in the import folder is never overwritten: the next one
// is acquired only once the watcher has taken it.
TEST_F(SaneStation, TheNextImageWaitsUntilTheLastIsTaken) {
  sane("test\n");
  auto dental = source();
  dental->dental_source(true);
  ASSERT_TRUE(wait_for([&] { return root.files().exists(kDental); }));
  const auto first = std::filesystem::last_write_time(root.paths().host(kDental));
  ASSERT_TRUE(wait_for([&] {
    return std::count(statuses.begin(), statuses.end(), "Dental image received; waiting for the next exposure") >= 1;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(std::filesystem::last_write_time(root.paths().host(kDental)), first);
  std::filesystem::rename(root.paths().host(kDental), root.dir() / "taken.bmp");  // the watcher takes it
  EXPECT_TRUE(wait_for([&] { return root.files().exists(kDental); }));
  dental->dental_source(false);
  clock.run_posted();
  EXPECT_EQ(statuses.back(), "");  // the status line cleared
}

// A sensor that fails in the middle of an image leaves no bitmap behind, and
// the operator is told why.
TEST_F(SaneStation, AFailedScanLeavesNoBitmap) {
  sane("test\n", "read-status-code \"SANE_STATUS_IO_ERROR\"\n");
  auto dental = source();
  dental->dental_source(true);
  ASSERT_TRUE(wait_for([&] { return !dialogs.transcript.empty(); }));
  dental->dental_source(false);
  EXPECT_EQ(dialogs.transcript, std::vector<std::string>{"Orvexa Image Processing: Dental sensor: Error during device I/O"});
  EXPECT_TRUE(import_folder().empty());
}

}  // namespace
}  // namespace orvexa
