/*
 * Builds a whole bitmap file in memory as one string: file header, info header, a palette for gray
 * images, then the rows. Sizes are worked out first, in 64 bits, because the headers state the
 * file size and the pixel offset before the first pixel is appended. An image that fails a check
 * gives an empty string instead of a partial file.
 */
#include "devices/dental/bmp.h"

namespace orvexa::devices {

namespace {

// Low byte first whatever the machine's own order: 0x0136 goes out as 36 01.
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace

std::string encode_bmp(const RasterImage& img) {
  if (img.width <= 0 || img.height <= 0 || (img.channels != 1 && img.channels != 3)) return {};
  const std::uint64_t w = static_cast<std::uint64_t>(img.width), h = static_cast<std::uint64_t>(img.height);
  const std::uint64_t ch = static_cast<std::uint64_t>(img.channels);
  // The row pointers below rely on this exact size.
  if (img.pixels.size() != w * h * ch) return {};
  // Five gray pixels take 8 bytes, five colour pixels (15 bytes) take 16.
  const std::uint64_t stride = (w * ch + 3) / 4 * 4;
  const std::uint64_t palette = img.channels == 1 ? 256 * 4 : 0;
  // 54 for colour, 1078 for gray.
  const std::uint64_t offset = 14 + 40 + palette;
  const std::uint64_t size = offset + stride * h;
  // Also keeps the narrowing casts below lossless.
  if (size > 0x7FFFFFFFu) return {};
  std::string out;
  out.reserve(static_cast<std::size_t>(size));
  out += "BM";
  put32(out, static_cast<std::uint32_t>(size));
  put32(out, 0);
  put32(out, static_cast<std::uint32_t>(offset));
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(w));
  put32(out, static_cast<std::uint32_t>(h));  // positive: bottom-up
  put16(out, 1);
  put16(out, static_cast<std::uint32_t>(8 * ch));
  put32(out, 0);  // no compression
  put32(out, static_cast<std::uint32_t>(stride * h));
  put32(out, 2835);  // 72 dpi: the sensor tells no resolution
  put32(out, 2835);
  put32(out, img.channels == 1 ? 256 : 0);
  put32(out, 0);
  // Entry 128 is 0x00808080, so each sample is its own gray level.
  for (std::uint32_t i = 0; img.channels == 1 && i < 256; ++i) put32(out, i | i << 8 | i << 16);
  const std::string pad(static_cast<std::size_t>(stride - w * ch), '\0');
  // Testing before decrementing lets the unsigned counter reach row 0 and stop.
  for (std::uint64_t y = h; y-- > 0;) {
    const std::uint8_t* row = img.pixels.data() + y * w * ch;
    if (ch == 1) {
      out.append(reinterpret_cast<const char*>(row), static_cast<std::size_t>(w));
    } else {
      for (std::uint64_t x = 0; x < w; ++x) {  // bitmaps keep blue first
        out.push_back(static_cast<char>(row[3 * x + 2]));
        out.push_back(static_cast<char>(row[3 * x + 1]));
        out.push_back(static_cast<char>(row[3 * x]));
      }
    }
    out += pad;
  }
  return out;
}

}  // namespace orvexa::devices
