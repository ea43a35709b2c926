/*
 * Builds test images in memory, turns them into raw file bytes and reads results back for
 * comparison. make_image fills an Image from a per-pixel formula, and random_image feeds it a
 * seeded generator; samples supplies the pixel bytes that xyz_file and orex_file append to their
 * headers. values drops width and height, so a test that cares about the shape has to check it
 * separately.
 */
#pragma once
// Small generated inputs for the processing tests: raw files as bytes,
// images from a formula, scratch folders, and a TIFF reader for results.

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "process/image.h"

namespace orvexa::process::testing {

// Low byte first whatever the host's byte order; bits above the sixteenth are dropped, so 0x1234
// appends 34 12 and 70000 is stored as 4464.
inline void put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

inline Image make_image(int w, int h, const std::function<int(int, int)>& f) {
  Image img;
  img.width = w;
  img.height = h;
  img.pixels.resize(img.count());
  // The fixed row-by-row order matters to random_image, whose formula ignores x and y and draws
  // the next number on each call.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.row(y)[x] = static_cast<std::uint16_t>(f(x, y));
  return img;
}

inline Image random_image(int w, int h, unsigned seed, int lo = 0, int hi = 65535) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(lo, hi);
  return make_image(w, h, [&](int, int) { return d(rng); });
}

inline std::string samples(const Image& img) {
  std::string s;
  for (auto v : img.pixels) put16(s, v);
  return s;
}

inline std::string xyz_file(const Image& img) {
  std::string s;
  put16(s, static_cast<unsigned>(img.width));
  put16(s, static_cast<unsigned>(img.height));
  return s + samples(img);
}

inline std::string orex_file(const Image& img, float pitch_mm = 0.11f) {
  // The pixels start at byte 20: 8 zero bytes, width and height in 4 bytes each with the upper
  // half zero, then 4 bytes of pitch.
  std::string s(8, '\0');
  put16(s, static_cast<unsigned>(img.width));
  put16(s, 0);
  put16(s, static_cast<unsigned>(img.height));
  put16(s, 0);
  std::uint32_t bits;
  static_assert(sizeof bits == sizeof pitch_mm);
  // Copies the bit pattern; a numeric conversion would turn 0.11 into 0.
  std::memcpy(&bits, &pitch_mm, 4);
  put32(s, bits);
  return s + samples(img);
}

// A scratch folder removed with the test.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    const char* base = std::getenv("ORVEXA_TEST_TMP");
    std::filesystem::path root = base ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root);
    // Seeded once per process and shared by its TempDirs, so successive folders, and those of test
    // programs running side by side, get different names.
    static std::mt19937_64 rng(std::random_device{}());
    path = root / ("process-" + std::to_string(rng()));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    // With an error code a failed removal is ignored; an exception leaving a destructor would end
    // the test program.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path)) out.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }
};

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A 16-bit grayscale TIFF as an Image; width 0 when it cannot be read.
inline Image read_tiff(const std::string& path) {
  Image img;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return img;
  std::uint32_t w = 0, h = 0;
  std::uint16_t bps = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bps);
  if (bps == 16) {
    img.width = static_cast<int>(w);
    img.height = static_cast<int>(h);
    img.pixels.resize(img.count());
    for (std::uint32_t y = 0; y < h; ++y)
      if (TIFFReadScanline(t, img.row(static_cast<int>(y)), y) < 0) img.width = 0;
  }
  TIFFClose(t);
  return img;
}

inline std::vector<std::uint16_t> values(const Image& img) { return {img.pixels.begin(), img.pixels.end()}; }

}  // namespace orvexa::process::testing
