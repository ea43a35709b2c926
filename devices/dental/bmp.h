#pragma once
// Windows bitmaps as the dental sensor's image files: 8-bit gray with a gray
// palette, or 24-bit colour, bottom-up rows padded to four bytes, the form
// every reader of the import folder takes.

#include <cstdint>
#include <string>
#include <vector>

namespace orvexa::devices {

struct RasterImage {
  int width = 0;
  int height = 0;
  int channels = 1;                 // 1 gray, 3 red-green-blue
  std::vector<std::uint8_t> pixels;  // rows top-down, channels interleaved
};

// The whole file; empty for an image with no pixels or a size a bitmap
// cannot hold.
std::string encode_bmp(const RasterImage& img);

}  // namespace orvexa::devices
