#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "process/file_readers.h"
#include "process/writers.h"

namespace orvexa::process {
namespace {

thread_local std::string last_tiff_error;

void on_tiff_error(const char* module, const char* fmt, va_list ap) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  last_tiff_error = std::string(module ? module : "libtiff") + ": " + buf;
}

}  // namespace

std::string temporary_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  // A leading dot and a ".part" ending: the station watches for image
  // extensions and for the result's exact name, and matches neither.
  return dir + "." + file + "." + std::to_string(::getpid()) + ".part";
}

void write_tiff(const std::string& path, const Image& src, const Geometry& g, const Lut* lut) {
  TIFFSetErrorHandler(on_tiff_error);
  TIFFSetWarningHandler(nullptr);
  const std::string tmp = temporary_name(path);
  const int w = out_width(src, g), h = out_height(src, g);
  constexpr int kStripRows = 32;
  TIFF* tif = TIFFOpen(tmp.c_str(), "w");
  if (!tif) throw WriteError("cannot create " + tmp + ": " + last_tiff_error);
  bool ok = true;
  ok = ok && TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
  ok = ok && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
  ok = ok && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  ok = ok && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  ok = ok && TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  ok = ok && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  ok = ok && TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  ok = ok && TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  ok = ok && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(kStripRows));
  ok = ok && TIFFSetField(tif, TIFFTAG_SOFTWARE, "orvexa-process");
  std::vector<std::uint16_t> strip(static_cast<std::size_t>(kStripRows) * static_cast<std::size_t>(w));
  for (int y = 0, s = 0; ok && y < h; y += kStripRows, ++s) {
    const int n = std::min(kStripRows, h - y);
    extract_rows(src, g, lut ? lut->data() : nullptr, y, n, strip.data());
    const auto bytes = static_cast<tmsize_t>(n) * w * 2;
    ok = TIFFWriteEncodedStrip(tif, static_cast<std::uint32_t>(s), strip.data(), bytes) == bytes;
  }
  // TIFFClose flushes the directory; its failure (a full disk) only shows
  // as a short file, so flush explicitly first.
  ok = ok && TIFFFlush(tif) == 1;
  TIFFClose(tif);
  if (!ok) {
    std::remove(tmp.c_str());
    throw WriteError("cannot write " + tmp + (last_tiff_error.empty() ? "" : ": " + last_tiff_error));
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    std::remove(tmp.c_str());
    throw WriteError("cannot rename " + tmp + " to " + path + ": " + std::strerror(e));
  }
}

Image read_tiff(const std::string& path) {
  TIFFSetErrorHandler(on_tiff_error);
  TIFFSetWarningHandler(nullptr);
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "r"), TIFFClose);
  if (!tif) throw ReadError(last_tiff_error.empty() ? "cannot open the TIFF file" : last_tiff_error);
  std::uint32_t w = 0, h = 0;
  std::uint16_t bits = 0, spp = 1;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide ||
      static_cast<std::int64_t>(w) * static_cast<std::int64_t>(h) > kMaxPixels)
    throw ReadError("the TIFF size " + std::to_string(w) + " x " + std::to_string(h) + " is not an image size");
  if (spp != 1 || (bits != 16 && bits != 8))
    throw ReadError("only single-channel 8- or 16-bit TIFF images are read, not " + std::to_string(spp) +
                    " channel(s) of " + std::to_string(bits) + " bits");
  Image img;
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.pixels.resize(img.count());
  std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize(tif.get())));
  for (std::uint32_t y = 0; y < h; ++y) {
    if (TIFFReadScanline(tif.get(), line.data(), y, 0) < 0)
      throw ReadError("the TIFF file ends early" + (last_tiff_error.empty() ? std::string() : ": " + last_tiff_error));
    std::uint16_t* out = img.row(static_cast<int>(y));
    if (bits == 16) std::memcpy(out, line.data(), std::size_t{w} * 2);
    else
      for (std::uint32_t x = 0; x < w; ++x) out[x] = static_cast<std::uint16_t>(line[x] * 257);
  }
  return img;
}

}  // namespace orvexa::process
