// The CR raw layouts as both the watcher and the processing tool decode them.

#include "formats/cr_raw.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace orvexa::formats {
namespace {

std::vector<unsigned char> bytes(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

TEST(CrRawHeaders, SizesAreUnsignedLittleEndianWords) {
  // High bytes of 0x80 and above are where a signed char would go wrong.
  struct Case {
    int lo, hi, value;
  } cases[] = {{0x00, 0x00, 0}, {0x34, 0x12, 0x1234}, {0xC4, 0x09, 2500}, {0x00, 0x80, 0x8000}, {0xFF, 0xFF, 65535}};
  for (const auto& c : cases) {
    std::vector<unsigned char> xyz = bytes({c.lo, c.hi, c.hi, c.lo});
    const auto x = decode_xyz_header(xyz);
    ASSERT_TRUE(x);
    EXPECT_EQ(x->width, c.value) << c.value;
    EXPECT_EQ(x->height, c.hi | (c.lo << 8)) << c.value;

    std::vector<unsigned char> orx(orex::kHeaderBytes, 0xEE);  // the unread words hold noise
    orx[orex::kWidthAt] = static_cast<unsigned char>(c.lo);
    orx[orex::kWidthAt + 1] = static_cast<unsigned char>(c.hi);
    orx[orex::kHeightAt] = static_cast<unsigned char>(c.hi);
    orx[orex::kHeightAt + 1] = static_cast<unsigned char>(c.lo);
    const auto o = decode_orex_header(orx);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->size.width, c.value) << c.value;
    EXPECT_EQ(o->size.height, c.hi | (c.lo << 8)) << c.value;
  }
}

TEST(CrRawHeaders, PitchIsALittleEndianFloatAndShortHeadersAreRefused) {
  std::vector<unsigned char> orx(orex::kHeaderBytes, 0);
  const auto bits = std::bit_cast<std::uint32_t>(0.139f);
  for (int i = 0; i < 4; ++i) orx[orex::kPitchAt + i] = static_cast<unsigned char>(bits >> (8 * i));
  EXPECT_EQ(decode_orex_header(orx)->pitch_mm, 0.139f);

  EXPECT_FALSE(decode_orex_header(std::span(orx).first(orex::kHeaderBytes - 1)));
  EXPECT_FALSE(decode_xyz_header(std::span(orx).first(xyz::kHeaderBytes - 1)));
  EXPECT_TRUE(decode_xyz_header(bytes_of(std::string("\x01\x00\x02\x00", 4))));
}

TEST(CrRawHeaders, OrexSizeMustAccountForTheWholeFile) {
  struct Case {
    Size size;
    std::int64_t file_size;
    bool fits;
  } cases[] = {
      {{3, 2}, 20 + 12, true},   {{3, 2}, 20 + 13, false}, {{3, 2}, 20 + 11, false},
      {{0, 2}, 20, false},       {{3, 0}, 20, false},      {{65535, 65535}, 20 + 2 * 65535LL * 65535, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(orex_size_fits(c.size, c.file_size), c.fits) << c.size.width << "x" << c.size.height << " " << c.file_size;
}

TEST(CrRawIdexx, RowEndIsAWholeWordAndRowsAreWhole) {
  struct Case {
    std::vector<unsigned char> data;
    std::optional<std::size_t> word;
  } cases[] = {
      {bytes({0xFF, 0x0F}), 0},
      {bytes({1, 1, 1, 1, 0xFF, 0x0F, 0xFF, 0x0F}), 2},
      {bytes({1, 0xFF, 0x0F, 1}), std::nullopt},              // straddles two words
      {bytes({1, 0xFF, 0x0F, 1, 0xFF, 0x0F}), 2},             // the aligned one after it
      {bytes({0x0F, 0xFF}), std::nullopt},                    // big-endian order is not the marker
      {bytes({1, 1, 0xFF}), std::nullopt},                    // half a word at the end
      {{}, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(find_idexx_row_end(cases[i].data), cases[i].word) << i;

  EXPECT_EQ(idexx_rows(2 * 50 * 7, 50), 7);
  EXPECT_EQ(idexx_rows(2 * 50 * 7 + 99, 50), 7);  // a partial last row does not count
  EXPECT_EQ(idexx_rows(2 * 50 - 1, 50), 0);
  EXPECT_EQ(idexx_rows(1000, 0), 0);
}

}  // namespace
}  // namespace orvexa::formats
