// PSNR of two 16-bit grayscale TIFFs of equal size, peak 65535:
//   process_psnr A.tif B.tif   -> prints "<dB> <max abs difference>"
// "inf" when identical.

#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Fills w, h and px row by row with no padding between rows, so pixel (x, y) sits at y * w + x. On
// failure it returns false with the file closed, and the outputs may be partly filled.
bool load(const char* path, std::uint32_t& w, std::uint32_t& h, std::vector<std::uint16_t>& px) {
  TIFF* t = TIFFOpen(path, "r");
  if (!t) return false;
  // TIFFGetField leaves its argument alone when the tag is absent, so a file that gives no bit
  // depth keeps 0 and is refused.
  std::uint16_t bps = 0, spp = 1;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  if (bps != 16 || spp != 1) {
    std::fprintf(stderr, "%s: not 16-bit gray\n", path);
    TIFFClose(t);
    return false;
  }
  px.resize(static_cast<std::size_t>(w) * h);
  for (std::uint32_t y = 0; y < h; ++y)
    if (TIFFReadScanline(t, &px[static_cast<std::size_t>(y) * w], y) < 0) {
      TIFFClose(t);
      return false;
    }
  TIFFClose(t);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s A.tif B.tif\n", argv[0]);
    return 2;
  }
  std::uint32_t wa = 0, ha = 0, wb = 0, hb = 0;
  std::vector<std::uint16_t> a, b;
  if (!load(argv[1], wa, ha, a) || !load(argv[2], wb, hb, b)) return 1;
  // The loop below indexes b by a's length, so unequal sizes must stop here.
  if (wa != wb || ha != hb) {
    std::printf("size %ux%u vs %ux%u\n", wa, ha, wb, hb);
    return 1;
  }
  double se = 0;
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int d = static_cast<int>(a[i]) - static_cast<int>(b[i]);
    // The square can reach 65535 * 65535, which overflows an int, so one factor is widened first.
    se += static_cast<double>(d) * d;
    worst = std::max(worst, std::abs(d));
  }
  const double mse = se / static_cast<double>(a.size());
  // Identical images would divide by zero below. If every pixel differs by 1, mse is 1 and the
  // output is "96.3 1".
  if (mse == 0) std::printf("inf 0\n");
  else std::printf("%.1f %d\n", 10 * std::log10(65535.0 * 65535.0 / mse), worst);
  return 0;
}
