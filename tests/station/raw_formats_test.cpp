/*
 * Checks the helpers that find an image's size and pixel size from header bytes, a marker scan or
 * a table keyed by file size, and the ones that format numbers and time stamps. Inputs are built
 * in memory, so no image files are needed.
 */
#include "station/raw_formats.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orvexa {
namespace {

// Low byte first: 2048 is 0x0800 and gives 00 08. The braces make a two-character string, so a
// zero byte is kept.
std::string le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

TEST(RawHeaders, XyzAndOrex) {
  auto x = raw::xyz_header(le16(2048) + le16(2500) + "pixels");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->width, 2048);
  EXPECT_EQ(x->height, 2500);
  EXPECT_FALSE(raw::xyz_header("abc"));

  float pitch = 0.11f;
  char f[4];
  std::memcpy(f, &pitch, 4);
  // Width sits at byte 8, height at 12 and the float pitch at 16, 20 bytes in all, so the 19-byte
  // cut below is refused. The pitch is in mm and the text in inches: 0.11 / 25.4 = 0.004331.
  std::string orx = std::string(8, '\0') + le16(1760) + "zz" + le16(2140) + "zz" + std::string(f, 4);
  auto o = raw::orex_header(orx);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->size.width, 1760);
  EXPECT_EQ(o->size.height, 2140);
  EXPECT_EQ(raw::orex_pixel_size(o->pitch_mm), "0.004331");
  EXPECT_FALSE(raw::orex_header(orx.substr(0, 19)));
}

TEST(RawHeaders, FourSignificantDigits) {
  // The form is chosen after rounding to four digits: 9999.7 becomes 10000, which needs five,
  // hence 1E+4.
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0.0043307, "0.004331"}, {0.5, "0.5"},         {0.00001, "0.00001"}, {0.000001234, "1.234E-6"},
               {1234.4, "1234"},        {12346, "1.235E+4"},  {0, "0"},             {-0.25, "-0.25"},
               {0.0068110, "0.006811"}, {9999.7, "1E+4"}};
  for (const auto& c : cases) EXPECT_EQ(raw::general4(c.v), c.text) << c.v;
}

// The width is the marker's word index plus one: byte 98 is word 49, so 50. Reading goes in blocks
// of 100 bytes and ends with the block holding the marker, so byte 100 costs 200.
TEST(RawHeaders, IdexxWidthScanStopsAtTheMarker) {
  struct Case {
    size_t marker_at;  // byte offset of 0xFF 0x0F, or npos
    size_t file_size;
    std::optional<int> width;
    std::int64_t bytes_read;
  } cases[] = {
      {0, 1000, 1, 100},
      {98, 1000, 50, 100},
      {100, 1000, 51, 200},
      {2 * 1500, 12000000, 1501, 3100},
      {std::string::npos, 450, std::nullopt, 450},
      {99, 1000, std::nullopt, 1000},  // an odd offset is not a word
  };
  for (const auto& c : cases) {
    std::string file(c.file_size, '\x01');
    if (c.marker_at != std::string::npos) {
      file[c.marker_at] = '\xFF';
      file[c.marker_at + 1] = '\x0F';
    }
    size_t pos = 0;
    auto r = raw::idexx_width([&](unsigned char* buf, size_t n) -> std::int64_t {
      size_t k = std::min(n, file.size() - pos);
      std::memcpy(buf, file.data() + pos, k);
      // The position carries over between calls; at the end of the file the reader returns 0,
      // which ends a scan without a marker.
      pos += k;
      return static_cast<std::int64_t>(k);
    });
    EXPECT_EQ(r.width, c.width) << c.marker_at;
    EXPECT_EQ(r.bytes_read, c.bytes_read) << c.marker_at;
  }
}

TEST(SizeTables, FirstMatchingEntry) {
  const char* idex =
      "; Idexx plates\r\n[9000000]\r\n2000\r\n2250\r\n0.005  \r\n[12000000]\r\n2400\r\n2500\r\n0.0068\r\n"
      "[9000000]\r\n1\r\n1\r\n1\r\n[x]\r\n[12]";
  // The size occurs twice in the table and the first entry wins. The last argument says whether a
  // pixel size line follows the height.
  auto e = raw::find_size_entry(idex, 9000000, true);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->width, "2000");
  EXPECT_EQ(e->height, "2250");
  EXPECT_EQ(e->pixel_size, "0.005");
  auto s = raw::find_size_entry(idex, 12000000, false);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->pixel_size, "");
  EXPECT_FALSE(raw::find_size_entry(idex, 1, true));
  auto tail = raw::find_size_entry(idex, 12, true);  // an entry cut short by the end of the file
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->width, "");
  // A number too large for 64 bits is no match rather than an error.
  EXPECT_FALSE(raw::find_size_entry("[99999999999999999999999]\r\n1\r\n", 1, false));
  EXPECT_EQ(raw::scansize_pixel_size(12000000), "0.006811");
  EXPECT_EQ(raw::scansize_pixel_size(9000000), "0.004331");
  EXPECT_EQ(raw::scansize_pixel_size(10200000), "0.004331");
}

TEST(Stamps, JobAndBackupNames) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so month 0 must print as 01.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  EXPECT_EQ(raw::stamp14(t), "20260105070809");
  EXPECT_EQ(raw::backup_name(t, ".NEF"), "ORIG-2026-01-05-070809.NEF");
}

}  // namespace
}  // namespace orvexa
