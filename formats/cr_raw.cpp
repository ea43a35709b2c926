/*
 * Turns the leading bytes of a raw plate image into its dimensions, doing no file access. The two
 * header decoders check the length once, then read fixed offsets through le16 and le32, which
 * check nothing themselves. Headerless Idexx data goes through a marker search and a division by
 * the width instead.
 */
#include "formats/cr_raw.h"

#include <bit>

namespace orvexa::formats {
namespace {

int le16(std::span<const unsigned char> b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

std::uint32_t le32(std::span<const unsigned char> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

std::optional<Size> decode_xyz_header(std::span<const unsigned char> b) {
  if (b.size() < xyz::kHeaderBytes) return std::nullopt;
  return Size{le16(b, xyz::kWidthAt), le16(b, xyz::kHeightAt)};
}

std::optional<OrexHeader> decode_orex_header(std::span<const unsigned char> b) {
  if (b.size() < orex::kHeaderBytes) return std::nullopt;
  OrexHeader h;
  h.size = {le16(b, orex::kWidthAt), le16(b, orex::kHeightAt)};
  // The scanner writes the float's bits little-endian whatever the host is.
  h.pitch_mm = std::bit_cast<float>(le32(b, orex::kPitchAt));
  return h;
}

bool orex_size_fits(const Size& size, std::int64_t file_size) {
  // Without the positive checks a 0 x 0 header would fit a 20-byte file; 2 x 3 needs 20 + 12 = 32.
  return size.width > 0 && size.height > 0 &&
         static_cast<std::int64_t>(orex::kHeaderBytes) + sample_bytes(size.width, size.height) == file_size;
}

std::optional<std::size_t> find_idexx_row_end(std::span<const unsigned char> b) {
  constexpr unsigned char lo = idexx::kRowEnd & 0xFF, hi = idexx::kRowEnd >> 8;
  // Stepping by two keeps a match from straddling two words: 00 FF 0F 00 holds none.
  for (std::size_t j = 0; j + 1 < b.size(); j += 2)
    if (b[j] == lo && b[j + 1] == hi) return j / 2;
  return std::nullopt;
}

std::int64_t idexx_rows(std::int64_t file_size, std::int64_t width) {
  if (width <= 0 || file_size <= 0) return 0;
  return file_size / kSampleBytes / width;
}

}  // namespace orvexa::formats
