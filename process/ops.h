#pragma once
// The operations of a processing recipe. Each works on the image in place
// and keeps at most one extra image-sized buffer alive (the unsharp mask),
// so a 16-megapixel job stays far below the memory of the acquisition PC.
//
// The recipe was written for the classic ImageJ commands the first
// installations ran; each function says which command it stands for and
// where it deliberately differs.

#include <cstdint>
#include <vector>

#include "process/args.h"
#include "process/image.h"
#include "process/parallel.h"

namespace orvexa::process {

using Lut = std::vector<std::uint16_t>;  // 65536 entries, one per input value

void apply_lut(Image& img, const Lut& lut, int threads);

// Invert, multiply and divide, composed into one table so the image is
// touched once. Each step rounds half up and clamps to 0..65535 before the
// next, as the commands do one after the other.
//  - invert: v -> 65535 - v (the full 16-bit range, not the image's min/max);
//  - multiply by m, divide by d: v * m, v / d.
Lut point_lut(bool invert, double multiply, double divide);

// Process > Filters > Unsharp Mask: g = the reference's Gaussian blur with
// standard deviation `sigma` pixels (its kernel length, tail and edge
// handling, and its reduction of the image for sigma > 8.5; see
// unsharp.cpp); result = (v - weight * g) / (1 - weight), rounded half up
// and clamped. Sigma is capped at kMaxUnsharpRadius. `before`, when given,
// is a table applied to the image first, within the same pass over it.
void unsharp_mask(Image& img, double sigma, double weight, int threads, const Lut* before = nullptr);

// ImageJ's circular kernels: `half[dy + radius]` is the half width of row dy.
// Row dy holds the dx with dx*dx + dy*dy <= r*r + 1, so radius 0.5 is the
// 5-pixel cross and 1 is the 3 x 3 square; radii in [1.5, 1.75) and
// [2.5, 2.85) are taken as 1.75 and 2.85, which the reference's kernel
// sizes show it does to keep small kernels round.
// Kernels are at most this many pixels from their centre (kMaxRankRadius).
inline constexpr int kMaxKernelRadius = static_cast<int>(kMaxRankRadius);
struct Kernel {
  int radius = 0;
  std::vector<int> half;
  int count = 0;
};
Kernel circular_kernel(double r);

// Median of the kernel around every pixel; outside the image the nearest
// edge pixel counts. Exact for any radius up to kMaxRankRadius.
void median_filter(Image& img, double radius, int threads);
// The widest vectors the rank filters use, in bytes (64, 32 or 16): all the
// processor has unless lowered, as the tests do to check the narrower paths
// on a machine that has the wider ones.
void limit_vector_bytes(int bytes);
// Process > Noise > Remove Outliers: a pixel more than `threshold` above
// (bright) or below (dark) its kernel median becomes that median.
// `before`, when given, is a table applied to the image first, within the
// same pass over it.
void remove_outliers(Image& img, double radius, double threshold, OutlierKind kind, int threads,
                     const Lut* before = nullptr);
// Process > Noise > Despeckle: the median with radius 1 (3 x 3); `before`
// as for remove_outliers.
void despeckle(Image& img, int threads, const Lut* before = nullptr);

using Histogram = std::vector<std::uint64_t>;  // 65536 bins
Histogram histogram(const Image& img, int threads);
// The histogram the image would have after `lut`, without touching it.
Histogram remap(const Histogram& h, const Lut& lut);
// Enhance Contrast > Equalize: cumulative histogram weighted by the square
// root of each bin (milder than plain equalization), over the full 16-bit
// range, trapezoid rule between neighbouring bins.
Lut equalize_lut(const Histogram& h);
// Enhance Contrast > Normalize: the lowest and highest values, each leaving
// `saturation` / 2 percent of the pixels outside, are stretched to 0 and
// 65535 (steps of 65535 / (hi - lo), cut down); values outside clamp.
Lut normalize_lut(const Histogram& h, double saturation);
// Histogram window, as the reference's "Apply LUT" on 16-bit images: black
// and white cut to whole levels within 0..65535, levels at or below black
// 0, at or above white 65535, between floor((v - black) * 65536 /
// (white - black)); identity for 0/0.
Lut window_lut(double black, double white);
Lut compose(const Lut& first, const Lut& then);
Lut identity_lut();

// Flips, then a clockwise rotation; applied while the result is written,
// strip by strip, so the turned image never exists twice in memory.
struct Geometry {
  bool flip_h = false;
  bool flip_v = false;
  int rotation = 0;  // 0, 90, 180, 270
};
int out_width(const Image& src, const Geometry& g);
int out_height(const Image& src, const Geometry& g);
// Output rows [y0, y0 + n) into `dst` (n rows of out_width), through `lut`
// when it is not null.
void extract_rows(const Image& src, const Geometry& g, const std::uint16_t* lut, int y0, int n, std::uint16_t* dst);
// The same, split between `threads` in runs of 64 rows.
void extract_rows(const Image& src, const Geometry& g, const std::uint16_t* lut, int y0, int n, std::uint16_t* dst,
                  int threads);
Image transformed(const Image& src, const Geometry& g, const Lut* lut = nullptr);

}  // namespace orvexa::process
