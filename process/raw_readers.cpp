/*
 * Turns raw 16-bit sample files and Windows bitmaps into an Image, pulling bytes through a
 * ByteSource backed by memory or by a file. A reader first settles width and height from a header,
 * a caller's hint, a marker word or the file length, then compares the bytes needed with the bytes
 * present, and allocates pixels only after that. The raw formats end in read_samples, which fills
 * the image in one read, while read_bmp converts row by row. Sources report a bad range or short
 * read as false, and the readers turn that into a ReadError.
 */
#include "process/raw_readers.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

#include "formats/cr_raw.h"
#include "process/file_io.h"

namespace orvexa::process {
namespace {

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift, because a top byte of 0x80 or more would not fit a signed
// int after << 24.
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string num(std::int64_t v) { return std::to_string(v); }

// Reads `w` x `h` little-endian 16-bit samples from `offset`.
Image read_samples(ByteSource& src, std::int64_t offset, int w, int h, const char* what) {
  Image img;
  img.width = w;
  img.height = h;
  // Width and height must be set first, since count() supplies the length here and the byte count
  // of the read.
  img.pixels.resize(img.count());
  if (!src.read(offset, img.pixels.data(), img.count() * 2))
    throw ReadError(std::string(what) + ": could not read the pixel data");
  // The bytes land in memory as stored, so a big-endian host sees 0x0FFF as 0xFF0F and has to swap
  // it back.
  if constexpr (std::endian::native == std::endian::big) {
    for (auto& p : img.pixels) p = static_cast<std::uint16_t>((p >> 8) | (p << 8));
  }
  return img;
}

std::int64_t pixel_bytes(int w, int h) { return formats::sample_bytes(w, h); }

// The header is the scanner's own word; the line's size is what the station
// read from the same header, so they only differ on a damaged file. Trust
// whichever matches the file length.
formats::Size pick_size(formats::Size header, std::int64_t body, const SizeHint& hint) {
  // The hint wins only when the header misses the body length and the hint hits it exactly: with a
  // body of 8,000,000 bytes, a hint of 2000 x 2000 replaces a header that says 2000 x 200. If
  // neither fits, the header is returned and the caller's own length check rejects it.
  if (pixel_bytes(header.width, header.height) != body && hint.width && hint.height &&
      pixel_bytes(*hint.width, *hint.height) == body)
    return {*hint.width, *hint.height};
  return header;
}

}  // namespace

bool MemorySource::read(std::int64_t offset, void* dst, std::size_t n) {
  // The order matters: once offset is known to lie within the size, the subtraction cannot wrap.
  // With 10 bytes and offset 8, n = 2 passes and n = 3 fails.
  if (offset < 0 || static_cast<std::uint64_t>(offset) > bytes_.size() || n > bytes_.size() - static_cast<std::size_t>(offset))
    return false;
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (n) std::memcpy(dst, bytes_.data() + offset, n);
  return true;
}

FileSource::FileSource(const std::string& path) {
  Fd fd = open_input(path);
  f_ = ::fdopen(fd.get(), "rb");
  if (!f_) throw ReadError("cannot open " + path + ": " + std::strerror(errno));
  // From here the stream owns the descriptor, and fclose closes it; without the release it would
  // be closed twice.
  fd.release();
  if (std::fseek(f_, 0, SEEK_END) != 0 || (size_ = ftello(f_)) < 0) {
    // The destructor does not run when a constructor throws, so the stream has to be closed here.
    std::fclose(f_);
    f_ = nullptr;
    throw ReadError("cannot read " + path + ": " + std::strerror(errno));
  }
}

FileSource::~FileSource() {
  if (f_) std::fclose(f_);
}

namespace {

// n bytes from offset of fd, whatever the number of reads it takes.
bool pread_all(int fd, std::int64_t offset, char* dst, std::size_t n) {
  // pread takes its own offset and leaves the file position alone, which lets two threads work on
  // one descriptor.
  while (n > 0) {
    const ssize_t r = ::pread(fd, dst, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    // Zero means the file ended early, for instance because it shrank after size_ was taken;
    // treating it as failure also keeps the loop from spinning.
    if (r <= 0) return false;
    dst += r;
    offset += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

bool FileSource::read(std::int64_t offset, void* dst, std::size_t n) {
  if (offset < 0 || offset > size_ || static_cast<std::int64_t>(n) > size_ - offset) return false;
  // The pixels of a large picture are read in two halves at once: most of
  // a read from the page cache is the copy and the first touch of the
  // image's pages, which two processors do in half the time.
  constexpr std::size_t kSplit = std::size_t{8} << 20;
  // hardware_concurrency may return 0 when the count is unknown, and that takes the single-read
  // path too.
  if (n >= kSplit && std::thread::hardware_concurrency() > 1) {
    // An odd n leaves its extra byte to the second half: 8,388,609 splits into 4,194,304 and
    // 4,194,305.
    const std::size_t half = n / 2;
    char* d = static_cast<char*>(dst);
    const int fd = ::fileno(f_);
    bool second = false;
    std::thread t;
    try {
      t = std::thread([&] { second = pread_all(fd, offset + static_cast<std::int64_t>(half), d + half, n - half); });
    } catch (const std::system_error&) {  // no thread to be had: one read does it
      return pread_all(fd, offset, d, n);
    }
    const bool first = pread_all(fd, offset, d, half);
    // The join must come before `second` is read and before the locals captured by reference go
    // out of scope, even when the first half failed.
    t.join();
    return first && second;
  }
  // Earlier reads moved the stream position, so each buffered read seeks first.
  if (fseeko(f_, offset, SEEK_SET) != 0) return false;
  return std::fread(dst, 1, n, f_) == n;
}

void check_size(std::int64_t width, std::int64_t height, const char* what) {
  if (width <= 0 || height <= 0)
    throw ReadError(std::string(what) + ": image size " + num(width) + " x " + num(height) + " is empty");
  // The side limits are tested first, so the product is formed only for sides already within
  // kMaxSide.
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
    throw ReadError(std::string(what) + ": image size " + num(width) + " x " + num(height) + " is beyond any receptor");
}

Image read_xyz(ByteSource& src, const SizeHint& hint) {
  constexpr std::size_t header = formats::xyz::kHeaderBytes;
  unsigned char h[header];
  if (!src.read(0, h, header)) throw ReadError("XYZ: file shorter than its " + num(header) + "-byte header");
  const std::int64_t body = src.size() - static_cast<std::int64_t>(header);
  const auto [w, ht] = pick_size(*formats::decode_xyz_header(h), body, hint);
  check_size(w, ht, "XYZ");
  // The match is exact, so surplus trailing bytes are refused as well as missing ones.
  if (pixel_bytes(w, ht) != body)
    throw ReadError("XYZ: header says " + num(w) + " x " + num(ht) + " (" + num(pixel_bytes(w, ht)) +
                    " bytes of pixels) but the file holds " + num(body));
  return read_samples(src, header, w, ht, "XYZ");
}

Image read_orex(ByteSource& src, const SizeHint& hint) {
  constexpr std::size_t header = formats::orex::kHeaderBytes;
  unsigned char h[header];
  if (!src.read(0, h, header)) throw ReadError("ORX: file shorter than its " + num(header) + "-byte header");
  const std::int64_t body = src.size() - static_cast<std::int64_t>(header);
  // Only the size is taken from the decoded header; the pixel pitch does not reach the image.
  const auto [w, ht] = pick_size(formats::decode_orex_header(h)->size, body, hint);
  check_size(w, ht, "ORX");
  if (pixel_bytes(w, ht) != body)
    throw ReadError("ORX: header says " + num(w) + " x " + num(ht) + " (" + num(pixel_bytes(w, ht)) +
                    " bytes of pixels) but the file holds " + num(body));
  return read_samples(src, header, w, ht, "ORX");
}

Image read_idexx(ByteSource& src, const SizeHint& hint) {
  const std::int64_t size = src.size();
  std::int64_t w = 0, ht = 0;
  // Both halves of the hint are needed; with just one, the width is searched for as if there were
  // no hint.
  if (hint.width && hint.height) {
    w = *hint.width;
    ht = *hint.height;
  } else {
    // Look for the row-end word no further than a row can be.
    constexpr std::int64_t word = formats::kSampleBytes;
    unsigned char buf[4096];
    std::int64_t words = 0;
    const std::int64_t limit = std::min<std::int64_t>(size / word, kMaxSide);
    while (w == 0 && words < limit) {
      // A pass covers up to 2048 words, and the last is cut so the search stops at the limit.
      const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(sizeof buf) / word, limit - words);
      const auto bytes = static_cast<std::size_t>(n * word);
      if (!src.read(words * word, buf, bytes)) break;
      // The marker belongs to its row, hence the + 1: found at index 451 of the second block, it
      // gives 2048 + 451 + 1 = 2500.
      if (const auto end = formats::find_idexx_row_end({buf, bytes})) w = words + static_cast<std::int64_t>(*end) + 1;
      words += n;
    }
    if (w == 0) throw ReadError("IDX: no size on the line and no row-end marker 0x0FFF in the file");
    ht = formats::idexx_rows(size, w);
  }
  // This runs before the values are narrowed to int for read_samples.
  check_size(w, ht, "IDX");
  // The station computes the height as whole rows of the file, so a few
  // bytes beyond the last row are normal; fewer bytes than the rows are not.
  if (formats::sample_bytes(w, ht) > size)
    throw ReadError("IDX: " + num(w) + " x " + num(ht) + " needs " + num(formats::sample_bytes(w, ht)) +
                    " bytes, the file holds " + num(size));
  return read_samples(src, 0, static_cast<int>(w), static_cast<int>(ht), "IDX");
}

Image read_img(ByteSource& src) {
  const std::int64_t size = src.size();
  unsigned char h[16];
  // A file without the magic falls through to the headerless cases, while one that has it is
  // judged by its header alone.
  if (size >= 16 && src.read(0, h, 16) && std::memcmp(h, "DRIM", 4) == 0) {
    // Held in 64 bits, a field such as 0xFFFFFFFF stays a large positive number for check_size to
    // reject instead of turning negative.
    const std::int64_t w = le32(h + 4), ht = le32(h + 8), offset = le32(h + 12);
    check_size(w, ht, "IMG");
    // The pixels may start later than byte 16, so a longer header is accepted.
    if (offset < 16 || offset > size) throw ReadError("IMG: pixel offset " + num(offset) + " outside the file");
    if (w * ht * 2 != size - offset)
      throw ReadError("IMG: header says " + num(w) + " x " + num(ht) + " but the file holds " + num(size - offset) +
                      " bytes of pixels");
    return read_samples(src, offset, static_cast<int>(w), static_cast<int>(ht), "IMG");
  }
  // Headerless: the panels write bare square frames or one of their known
  // rectangular formats.
  if (size <= 0 || size % 2) throw ReadError("IMG: " + num(size) + " bytes is not a whole number of 16-bit pixels");
  const std::int64_t n = size / 2;
  struct Panel {
    int w, h;
  };
  static constexpr Panel panels[] = {{2560, 3072}, {3072, 2560}, {2304, 2800}, {2800, 2304}, {1536, 1920}};
  // Size is recognised by pixel count alone: 5,898,240 bytes are 2,949,120 pixels, which is 1536 x
  // 1920.
  for (const Panel& p : panels)
    if (static_cast<std::int64_t>(p.w) * p.h == n) return read_samples(src, 0, p.w, p.h, "IMG");
  // The root is rounded, then squared in integers to prove it: 9,437,184 pixels give 3072, while
  // one pixel more also rounds to 3072 but fails the test.
  const auto side = static_cast<std::int64_t>(std::llround(std::sqrt(static_cast<double>(n))));
  if (side * side != n)
    throw ReadError("IMG: no DRIM header and " + num(size) + " bytes is neither a square frame nor a known panel size");
  check_size(side, side, "IMG");
  return read_samples(src, 0, static_cast<int>(side), static_cast<int>(side), "IMG");
}

Image read_bmp(ByteSource& src) {
  unsigned char h[54];
  // The 54 bytes are the 14-byte file header plus the first 40 of the info header, whose fields
  // are read at fixed offsets below.
  if (!src.read(0, h, 54) || h[0] != 'B' || h[1] != 'M') throw ReadError("BMP: not a Windows bitmap");
  const std::uint32_t data_offset = le32(h + 10);
  const std::uint32_t info_size = le32(h + 14);
  if (info_size < 40) throw ReadError("BMP: old OS/2 bitmap headers are not read");
  const auto w = static_cast<std::int32_t>(le32(h + 18));
  const auto signed_h = static_cast<std::int32_t>(le32(h + 22));
  const int bits = le16(h + 28);
  const std::uint32_t compression = le32(h + 30);
  if (compression != 0) throw ReadError("BMP: compressed bitmaps are not read");
  if (bits != 8 && bits != 24) throw ReadError("BMP: " + num(bits) + "-bit bitmaps are not read (8 and 24 are)");
  const bool top_down = signed_h < 0;
  // A negative height marks rows stored top first. Widening before negating keeps the lowest
  // 32-bit value from overflowing.
  const std::int64_t ht = top_down ? -static_cast<std::int64_t>(signed_h) : signed_h;
  check_size(w, ht, "BMP");
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and occupy 16.
  const std::int64_t stride = (static_cast<std::int64_t>(w) * bits / 8 + 3) / 4 * 4;
  if (data_offset > src.size() || stride * ht > src.size() - data_offset)
    throw ReadError("BMP: " + num(w) + " x " + num(ht) + " needs more bytes than the file holds");

  // Gray per palette entry; 8 bits go to 16 by x257 so white stays white.
  std::uint16_t gray[256];
  // This ramp stays in force for indices beyond a short palette, so every byte value in a row has
  // an entry.
  for (int i = 0; i < 256; ++i) gray[i] = static_cast<std::uint16_t>(i * 257);
  if (bits == 8) {
    std::uint32_t colors = le32(h + 46);
    // Zero stands for the full 256, and the cap keeps the read within `pal` and the loop within
    // `gray`.
    if (colors == 0 || colors > 256) colors = 256;
    const std::int64_t palette_at = 14 + static_cast<std::int64_t>(info_size);
    unsigned char pal[1024];
    // The palette sits between the info header and the pixels, so it must end by data_offset.
    if (palette_at + colors * 4 > data_offset || !src.read(palette_at, pal, colors * 4))
      throw ReadError("BMP: palette missing");
    for (std::uint32_t i = 0; i < colors; ++i) {
      // Unweighted mean of R, G, B: gray palettes stay exact, as the
      // scanners write them.
      const int v = (pal[4 * i] + pal[4 * i + 1] + pal[4 * i + 2] + 1) / 3;
      // The + 1 above rounds to nearest: a sum of 11 gives 4 and a sum of 10 gives 3.
      gray[i] = static_cast<std::uint16_t>(v * 257);
    }
  }
  Image img;
  img.width = w;
  img.height = static_cast<int>(ht);
  img.pixels.resize(img.count());
  std::vector<unsigned char> line(static_cast<std::size_t>(stride));
  for (std::int64_t y = 0; y < ht; ++y) {
    if (!src.read(data_offset + y * stride, line.data(), line.size())) throw ReadError("BMP: could not read row " + num(y));
    // Bottom-up files are flipped here: with 100 rows, the first one stored becomes row 99.
    std::uint16_t* out = img.row(static_cast<int>(top_down ? y : ht - 1 - y));
    if (bits == 8) {
      for (int x = 0; x < w; ++x) out[x] = gray[line[static_cast<std::size_t>(x)]];
    } else {
      for (int x = 0; x < w; ++x) {
        const unsigned char* p = &line[static_cast<std::size_t>(x) * 3];
        // This is the same mean as for the palette, so a gray has one value in either depth, and
        // the order of the channels makes no difference.
        out[x] = static_cast<std::uint16_t>((p[0] + p[1] + p[2] + 1) / 3 * 257);
      }
    }
  }
  return img;
}

}  // namespace orvexa::process
