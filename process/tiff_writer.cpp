/*
 * Writes a processed image as an uncompressed 16-bit grayscale TIFF and reads 8- or 16-bit
 * grayscale TIFFs back into an Image. Both directions hand libtiff the same callbacks over a
 * descriptor that stays with its owner, while a per-thread string collects libtiff's error text
 * for the exceptions. The writer also stores facts about the image as key=value lines in the
 * description tag, and read_result_description parses that text back into a DicomInfo. A written
 * file needs commit on its OutputFile at the end: the overload taking a path does this, the one
 * taking an OutputFile leaves it to the caller.
 */
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <string_view>

#include "process/file_readers.h"
#include "process/writers.h"

namespace orvexa::process {
namespace {

// libtiff's error handler is shared by the whole process, so each thread keeps its own text and
// parallel reads or writes don't mix theirs. Text set on a writing thread is therefore invisible
// to the thread that started it unless it is copied across.
thread_local std::string last_tiff_error;

// Keeps the latest message alone, cut to 511 characters; an earlier one is overwritten.
void on_tiff_error(const char* module, const char* fmt, va_list ap) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  last_tiff_error = std::string(module ? module : "libtiff") + ": " + buf;
}

// libtiff reaches the file only through these, on a descriptor the caller
// owns: the writer's temporary (whose write keeps the system's reason for a
// failure) or an input opened with open_input.
struct TiffFile {
  int fd;
  OutputFile* out;  // null when reading
};

tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t n) {
  const ssize_t r = ::read(static_cast<TiffFile*>(h)->fd, buf, static_cast<std::size_t>(n));
  return r < 0 ? -1 : static_cast<tmsize_t>(r);
}

// Reports all n bytes or -1, never a short count. A TiffFile opened for reading has no OutputFile,
// so a write through it fails.
tmsize_t tiff_write(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<TiffFile*>(h);
  return f->out && f->out->write(buf, static_cast<std::size_t>(n)) ? n : -1;
}

toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  const off_t r = ::lseek(static_cast<TiffFile*>(h)->fd, static_cast<off_t>(off), whence);
  return r < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(r);
}

// Reports success without closing, because the descriptor still belongs to the OutputFile or Fd it
// came from.
int tiff_close(thandle_t) { return 0; }

toff_t tiff_size(thandle_t h) {
  struct stat st{};
  return ::fstat(static_cast<TiffFile*>(h)->fd, &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
}

// Returning 0 says the file can't be mapped, so libtiff falls back on tiff_read.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

using TiffPtr = std::unique_ptr<TIFF, void (*)(TIFF*)>;

// libtiff keeps the address of f until TIFFClose, so f must outlive the returned pointer. Both
// callers declare their TiffFile first, which makes it go last.
TiffPtr tiff_open(const std::string& name, const char* mode, TiffFile& f) {
  return {TIFFClientOpen(name.c_str(), mode, &f, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                         tiff_unmap),
          TIFFClose};
}

// The closing newline is part of the mark, so a description whose first line merely begins with
// these words doesn't match.
constexpr std::string_view kResultMark = "orvexa-process result\n";

}  // namespace

std::string result_description(const DicomInfo& info, const Geometry& g) {
  std::string d(kResultMark);
  d += std::string("receptor=") + (info.plate ? "CR" : "DX") + "\n";
  // Row spacing comes first, then column spacing, with one backslash between: 0.15 and 0.15 give
  // "pixel-spacing-mm=0.15\0.15". The line is left out unless both are positive.
  const auto [row_mm, col_mm] = written_spacing(info, g);
  if (row_mm > 0 && col_mm > 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "pixel-spacing-mm=%.6g\\%.6g\n", row_mm, col_mm);
    d += buf;
  }
  if (!info.stamp.empty()) d += "acquired=" + info.stamp + "\n";
  d += "orientation=" + info.orientation + "\n";
  if (const auto& e = info.exposure) {
    d += "exposure-index=" + decimal_string(e->index) + "\n";
    if (e->target) d += "target-exposure-index=" + decimal_string(*e->target) + "\n";
    if (e->deviation) d += "deviation-index=" + decimal_string(*e->deviation) + "\n";
  }
  return d;
}

// Without the mark at the very start, info stays untouched. Otherwise the lines may come in any
// order, a repeated key overwrites the earlier value, and a line that is unknown or fails its
// check leaves its field as it was.
void read_result_description(const std::string& description, DicomInfo& info) {
  if (description.rfind(kResultMark, 0) != 0) return;
  std::size_t at = kResultMark.size();
  while (at < description.size()) {
    std::size_t end = description.find('\n', at);
    // A last line without a newline runs to the end of the text; at then lands one past it and the
    // loop ends.
    if (end == std::string::npos) end = description.size();
    const std::string line = description.substr(at, end - at);
    at = end + 1;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "receptor") info.plate = value == "CR";
    else if (key == "acquired" && value.size() == 14) info.stamp = value;
    else if (key == "orientation" && !value.empty()) info.orientation = value;
    else if (key == "exposure-index" || key == "target-exposure-index" || key == "deviation-index") {
      char* stop = nullptr;
      const double v = std::strtod(value.c_str(), &stop);
      // An empty value needs its own test, since strtod stops at the terminator there and would
      // look successful. "12x" fails on the leftover x, and "inf" or "nan" on isfinite.
      if (value.empty() || *stop != '\0' || !std::isfinite(v)) continue;
      if (!info.exposure) info.exposure.emplace();
      if (key == "exposure-index") info.exposure->index = v;
      else if (key == "target-exposure-index") info.exposure->target = v;
      else info.exposure->deviation = v;
    }
    else if (key == "pixel-spacing-mm") {
      double r = 0, c = 0;
      // Both numbers must be in range or neither is stored, so a row spacing is never paired with
      // an older column spacing.
      if (std::sscanf(value.c_str(), "%lf\\%lf", &r, &c) == 2 && r >= kMinSpacingMm && r <= kMaxSpacingMm &&
          c >= kMinSpacingMm && c <= kMaxSpacingMm) {
        info.row_mm = r;
        info.col_mm = c;
      }
    }
  }
  // Tested only after the last line, because the index may follow its target or deviation. An
  // index of 0 or below drops all three values.
  if (info.exposure && !(info.exposure->index > 0)) info.exposure.reset();  // a target alone says nothing
}

void write_tiff(OutputFile& out, const Image& src, const Geometry& g, const Lut* lut, const DicomInfo& info,
                int threads) {
  TIFFSetErrorHandler(on_tiff_error);
  TIFFSetWarningHandler(nullptr);
  last_tiff_error.clear();
  const int w = out_width(src, g), h = out_height(src, g);
  constexpr int kStripRows = 32;
  TiffFile file{out.fd(), &out};
  TiffPtr tif = tiff_open(out.target(), "w", file);
  if (!tif) out.fail(last_tiff_error);
  // Each step runs only while ok holds, so the first tag refused skips the remaining tags and the
  // pixel loop.
  bool ok = true;
  ok = ok && TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
  ok = ok && TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
  ok = ok && TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 16);
  ok = ok && TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
  ok = ok && TIFFSetField(tif.get(), TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  ok = ok && TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  ok = ok && TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  ok = ok && TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  ok = ok && TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(kStripRows));
  ok = ok && TIFFSetField(tif.get(), TIFFTAG_SOFTWARE, "orvexa-process");
  const std::string description = result_description(info, g);
  ok = ok && TIFFSetField(tif.get(), TIFFTAG_IMAGEDESCRIPTION, description.c_str());
  if (const auto [row_mm, col_mm] = written_spacing(info, g); row_mm > 0 && col_mm > 0) {
    // For viewers that measure: pixels per centimetre across and down.
    ok = ok && TIFFSetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    // Pixels across are counted by the distance between columns, pixels down by the distance
    // between rows: 0.1 mm gives 10 / 0.1 = 100 per centimetre.
    ok = ok && TIFFSetField(tif.get(), TIFFTAG_XRESOLUTION, static_cast<float>(10.0 / col_mm));
    ok = ok && TIFFSetField(tif.get(), TIFFTAG_YRESOLUTION, static_cast<float>(10.0 / row_mm));
  }
  // Strips are made eight at a time, shared between the threads (256 rows,
  // 1.6 to 2.5 MB for the camera's frames), and written by one more thread
  // while the next eight are made, so the processors are not left waiting
  // on the copies into the file.
  constexpr int kBatchRows = 8 * kStripRows;
  // An image lower than 256 rows needs buffers of its own height only.
  const std::size_t batch_pixels = static_cast<std::size_t>(std::min(kBatchRows, h)) * static_cast<std::size_t>(w);
  PixelVector batches[2] = {PixelVector(batch_pixels), PixelVector(batch_pixels)};
  std::string write_error;  // libtiff's last word, from the thread that wrote
  const auto write_batch = [&](std::uint16_t* rows_at, int y0, int rows) {
    for (int y = 0; y < rows; y += kStripRows) {
      // y0 is a multiple of 256, so the strip number divides evenly, and only the image's last
      // strip may be short. With 300 rows the second batch has y0 = 256 and 44 rows: strip 8 gets
      // 32 rows, strip 9 gets 12.
      const int n = std::min(kStripRows, rows - y);
      const auto bytes = static_cast<tmsize_t>(n) * w * 2;
      // Uncompressed and in the machine's byte order, the strip as made is
      // the strip as stored: written raw, libtiff copies nothing.
      if (TIFFWriteRawStrip(tif.get(), static_cast<std::uint32_t>((y0 + y) / kStripRows),
                            rows_at + static_cast<std::size_t>(y) * static_cast<std::size_t>(w),
                            bytes) != bytes) {
        // Copied here because last_tiff_error belongs to this thread; the starting thread looks at
        // write_error after get() has returned.
        write_error = last_tiff_error;
        return false;
      }
    }
    return true;
  };
  // Declared after tif, the buffers and write_error on purpose: if extract_rows throws, the
  // future's destructor waits for the writing thread while everything it uses still exists.
  std::future<bool> writing;
  for (int y0 = 0, k = 0; ok && y0 < h; y0 += kBatchRows, k ^= 1) {
    const int rows = std::min(kBatchRows, h - y0);
    std::uint16_t* batch = batches[k].data();
    extract_rows(src, g, lut ? lut->data() : nullptr, y0, rows, batch, threads);
    // Waiting before the next start keeps tif in one thread's hands at a time and the strips in
    // order. It also frees the other buffer: while batch 1 is made batch 0 is written, and batch 0
    // is refilled only after this get().
    if (writing.valid()) ok = writing.get();
    if (ok) writing = std::async(std::launch::async, write_batch, batch, y0, rows);
  }
  if (writing.valid()) ok = writing.get() && ok;
  if (!ok) last_tiff_error = write_error;
  // The directory is written by the flush; TIFFClose would only report a
  // failure there as a short file.
  ok = ok && TIFFFlush(tif.get()) == 1;
  // Closing may still write through the callbacks, so it happens before out is told of a failure.
  tif.reset();
  if (!ok) out.fail(last_tiff_error);
}

void write_tiff(const std::string& path, const Image& src, const Geometry& g, const Lut* lut, const DicomInfo& info,
                int threads) {
  OutputFile out(path);
  write_tiff(out, src, g, lut, info, threads);
  out.commit();
}

// Returns unsigned 16-bit levels with bright as high, whatever accepted form the file had, and
// throws ReadError for the rest. The description may be null, and is left alone when the file has
// no such tag.
Image read_tiff(const std::string& path, std::string* description) {
  TIFFSetErrorHandler(on_tiff_error);
  TIFFSetWarningHandler(nullptr);
  last_tiff_error.clear();
  const Fd fd = open_input(path);
  TiffFile file{fd.get(), nullptr};
  const TiffPtr tif = tiff_open(path, "rm", file);
  if (!tif) throw ReadError(last_tiff_error.empty() ? "cannot open the TIFF file" : last_tiff_error);
  TIFF* t = tif.get();
  std::uint32_t w = 0, h = 0;
  // These values stand when a tag is missing and has no default: a missing photometric tag reads
  // as black-is-zero, and a missing width or height stays 0 and is refused below.
  std::uint16_t bits = 0, spp = 1, format = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  if (const char* d = nullptr; description && TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &d) && d) *description = d;
  // Checked before the pixels are allocated, with the product taken in 64 bits so that it can't
  // wrap.
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide ||
      static_cast<std::int64_t>(w) * static_cast<std::int64_t>(h) > kMaxPixels)
    throw ReadError("the TIFF size " + std::to_string(w) + " x " + std::to_string(h) + " is not an image size");
  if (spp != 1 || (bits != 16 && bits != 8))
    throw ReadError("only single-channel 8- or 16-bit TIFF images are read, not " + std::to_string(spp) +
                    " channel(s) of " + std::to_string(bits) + " bits");
  // A signed or floating-point image has no one right way onto unsigned
  // levels (shifting, clipping and scaling all change what the picture
  // says), and results of this tool are never such images.
  if (format == SAMPLEFORMAT_INT)
    throw ReadError("the TIFF holds signed samples; only unsigned 8- or 16-bit images are read");
  if (format != SAMPLEFORMAT_UINT)
    throw ReadError("the TIFF holds floating-point or other non-integer samples; only unsigned 8- or 16-bit images are read");
  if (photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_MINISWHITE)
    throw ReadError("the TIFF is not a grayscale image (photometric interpretation " + std::to_string(photometric) + ")");
  Image img;
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.pixels.resize(img.count());
  // Copies n samples into row y from column x0 without checking bounds, so callers clip n to the
  // image. libtiff has already put 16-bit samples in machine byte order; 8-bit ones are multiplied
  // by 257, which spreads them over the full range: 0 stays 0, 128 becomes 32896, 255 becomes
  // 65535.
  const auto put = [&](const unsigned char* src, std::uint32_t x0, std::uint32_t y, std::uint32_t n) {
    std::uint16_t* out = img.row(static_cast<int>(y)) + x0;
    if (bits == 16) std::memcpy(out, src, std::size_t{n} * 2);
    else
      for (std::uint32_t x = 0; x < n; ++x) out[x] = static_cast<std::uint16_t>(src[x] * 257);
  };
  const auto damaged = [&](const char* what) {
    return ReadError(std::string(what) + (last_tiff_error.empty() ? std::string() : ": " + last_tiff_error));
  };
  if (TIFFIsTiled(t)) {
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
    const tmsize_t tile_bytes = TIFFTileSize(t);
    // The copying below relies on tw and th, so the buffer must hold that many samples; a zero
    // side would also keep the loops from advancing.
    if (tw == 0 || th == 0 || tile_bytes < static_cast<tmsize_t>(tw) * th * (bits / 8))
      throw damaged("the TIFF's tile size is damaged");
    std::vector<unsigned char> tile(static_cast<std::size_t>(tile_bytes));
    const std::size_t row_bytes = std::size_t{tw} * (bits / 8);
    for (std::uint32_t ty = 0; ty < h; ty += th)
      for (std::uint32_t tx = 0; tx < w; tx += tw) {
        if (TIFFReadTile(t, tile.data(), tx, ty, 0, 0) < 0) throw damaged("a tile of the TIFF file cannot be read");
        // Tiles at the right and bottom edges are stored full size with padding, which is cut off
        // here: at width 300 with 256-wide tiles, the second column copies 44 samples per row.
        for (std::uint32_t y = ty; y < std::min(h, ty + th); ++y)
          put(tile.data() + (y - ty) * row_bytes, tx, y, std::min(tw, w - tx));
      }
  } else {
    std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize(t)));
    if (line.size() < std::size_t{w} * (bits / 8)) throw damaged("the TIFF's row size is damaged");
    // Rows are read from the top down, since a compressed strip can only be decoded forward.
    for (std::uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(t, line.data(), y, 0) < 0) throw damaged("the TIFF file ends early");
      put(line.data(), 0, y, w);
    }
  }
  // Done after widening, so one formula serves both depths: an 8-bit 255 has become 65535 and
  // turns into 0.
  if (photometric == PHOTOMETRIC_MINISWHITE) {
    // White is 0: turned so bone is bright, as every result is.
    for (auto& v : img.pixels) v = static_cast<std::uint16_t>(65535 - v);
  }
  return img;
}

}  // namespace orvexa::process
