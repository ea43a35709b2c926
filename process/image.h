#pragma once
// One grayscale image in memory: 16-bit samples, rows top to bottom, no
// padding. Every reader produces this and every operation works on it in
// place, so a whole job holds the picture once plus what a filter needs.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "process/buffer.h"

namespace orvexa::process {

struct Image {
  int width = 0;
  int height = 0;
  PixelVector pixels;

  std::size_t count() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
  std::uint16_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); }
  const std::uint16_t* row(int y) const {
    return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
  }
  std::uint16_t at(int x, int y) const { return row(y)[x]; }
};

// What the receptor tells about its image besides the pixels.
struct Receptor {
  bool plate = false;  // a CR plate scanner, not a DR panel or camera
  // Pixel spacing in mm between rows and between columns as delivered; 0
  // when the receptor does not say.
  double row_mm = 0;
  double col_mm = 0;
};

// A receptor's spacing is believed between these; anything else is a
// damaged header or a value in the wrong unit.
inline constexpr double kMinSpacingMm = 0.005;
inline constexpr double kMaxSpacingMm = 5;

// The largest picture any receptor delivers is well under 100 megapixels; a
// header claiming more is damaged, and refusing it keeps a bad file from
// making the tool ask for gigabytes.
inline constexpr std::int64_t kMaxPixels = 200'000'000;
inline constexpr int kMaxSide = 65535;

}  // namespace orvexa::process
