#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "process/file_readers.h"

namespace orvexa::process {

namespace {

std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string fourcc_text(const unsigned char* p) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += p[i] >= 32 && p[i] < 127 ? static_cast<char>(p[i]) : '?';
  return s;
}

bool is(const unsigned char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

struct Frame {
  std::int64_t at = 0;
  std::uint32_t size = 0;
};

// What the walk through the RIFF tree found: the first video stream's format
// and its last frame with data.
struct Found {
  int streams = 0;  // stream headers seen so far
  std::optional<int> video;  // index of the first video stream
  unsigned char handler[4] = {};
  std::vector<unsigned char> format;  // its BITMAPINFOHEADER and palette
  std::optional<Frame> last;
};

// Chunks nest only a few levels (RIFF, hdrl, strl; movi, rec); a deeper
// tree is a damaged file, not a video.
constexpr int kMaxDepth = 6;
constexpr std::uint32_t kMaxFormatBytes = 64 * 1024;

void walk(ByteSource& src, std::int64_t at, std::int64_t end, int depth, bool in_strl, bool in_movi, Found& f) {
  if (depth > kMaxDepth) throw ReadError("AVI: chunks nested too deep");
  bool strh_is_video = false;
  while (at + 8 <= end) {
    unsigned char h[12];
    if (!src.read(at, h, 8)) throw ReadError("AVI: chunk header past the end of the file");
    const std::uint32_t size = le32(h + 4);
    const std::int64_t body = at + 8;
    if (is(h, "LIST") || is(h, "RIFF")) {
      if (size < 4 || !src.read(body, h + 8, 4)) throw ReadError("AVI: list without a type");
      // A list that claims more than is there is a capture cut short: the
      // frames it does hold are still good.
      const std::int64_t list_end = std::min(end, body + size);
      walk(src, body + 4, list_end, depth + 1, is(h + 8, "strl"), in_movi || is(h + 8, "movi"), f);
      if (list_end < body + size) break;
    } else if (size > end - body) {
      break;  // a chunk cut short; nothing after it can be trusted
    } else if (in_strl && is(h, "strh")) {
      unsigned char sh[8];
      if (size < 8 || !src.read(body, sh, 8)) throw ReadError("AVI: stream header too short");
      strh_is_video = is(sh, "vids") && !f.video;
      if (strh_is_video) {
        f.video = f.streams;
        std::memcpy(f.handler, sh + 4, 4);
      }
      ++f.streams;
    } else if (in_strl && is(h, "strf") && strh_is_video) {
      if (size < 40 || size > kMaxFormatBytes) throw ReadError("AVI: video format of " + std::to_string(size) + " bytes");
      f.format.resize(size);
      if (!src.read(body, f.format.data(), size)) throw ReadError("AVI: video format past the end of the file");
    } else if (in_movi && f.video && size > 0) {
      // "NNdb" (a bitmap) or "NNdc" (compressed) of the video stream.
      const int n = *f.video % 100;
      if (h[0] == '0' + n / 10 && h[1] == '0' + n % 10 && h[2] == 'd' && (h[3] == 'b' || h[3] == 'c'))
        f.last = Frame{body, size};
    }
    at = body + size + (size & 1);
  }
}

Image bitmap_frame(const std::vector<unsigned char>& format, const std::string& pixels) {
  // The frame is a bitmap's pixels under the stream's bitmap header: put the
  // file header in front and read it as the bitmap it is.
  std::string bmp = "BM";
  const auto put32 = [&bmp](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp += static_cast<char>(v >> (8 * i) & 0xFF);
  };
  const std::uint32_t offset = 14 + static_cast<std::uint32_t>(format.size());
  put32(offset + static_cast<std::uint32_t>(pixels.size()));
  put32(0);
  put32(offset);
  bmp.append(reinterpret_cast<const char*>(format.data()), format.size());
  bmp += pixels;
  MemorySource src(bmp);
  return read_bmp(src);
}

// 8-bit gray or packed 4:2:2 (Y0 U Y1 V), rows top to bottom.
Image luma_frame(const std::string& pixels, std::int64_t w, std::int64_t h, int step) {
  check_size(w, h, "AVI");
  if (static_cast<std::int64_t>(pixels.size()) < w * h * step)
    throw ReadError("AVI: the frame holds " + std::to_string(pixels.size()) + " bytes, " + std::to_string(w) + " x " +
                    std::to_string(h) + " needs " + std::to_string(w * h * step));
  Image img;
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.pixels.resize(img.count());
  for (std::size_t i = 0; i < img.count(); ++i)
    img.pixels[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(pixels[i * static_cast<std::size_t>(step)]) * 257);
  return img;
}

}  // namespace

Image read_avi(ByteSource& src) {
  unsigned char h[12];
  if (!src.read(0, h, 12) || !is(h, "RIFF") || !is(h + 8, "AVI "))
    throw ReadError("AVI: not an AVI video (no RIFF AVI header)");
  Found f;
  const std::int64_t end = std::min<std::int64_t>(src.size(), 8 + static_cast<std::int64_t>(le32(h + 4)));
  walk(src, 12, end, 0, false, false, f);
  if (!f.video || f.format.empty()) throw ReadError("AVI: the file holds no video stream");
  if (!f.last) throw ReadError("AVI: the video holds no frame");
  std::string pixels(f.last->size, '\0');
  if (!src.read(f.last->at, pixels.data(), pixels.size())) throw ReadError("AVI: the last frame cannot be read");
  const unsigned char* bih = f.format.data();
  const auto w = static_cast<std::int32_t>(le32(bih + 4));
  const auto ht = static_cast<std::int32_t>(le32(bih + 8));
  const unsigned char* compression = bih + 16;
  const std::uint32_t code = le32(compression);
  const std::int64_t rows = ht < 0 ? -static_cast<std::int64_t>(ht) : ht;
  if (is(compression, "Y800") || is(compression, "GREY") || is(compression, "Y8  ")) return luma_frame(pixels, w, rows, 1);
  if (is(compression, "YUY2") || is(compression, "YUYV")) return luma_frame(pixels, w, rows, 2);
  try {
    if (code == 0) return bitmap_frame(f.format, pixels);
    if (is(compression, "MJPG") || is(compression, "mjpg") || is(compression, "JPEG") || is(compression, "jpeg")) {
      MemorySource frame(pixels);
      return read_jpeg(frame);
    }
  } catch (const ReadError& e) {
    throw ReadError(std::string("AVI: last frame: ") + e.what());
  }
  throw ReadError("AVI: video coded as \"" + fourcc_text(compression) + "\" (stream handler \"" + fourcc_text(f.handler) +
                  "\") is not read; uncompressed, MJPG, Y800 and YUY2 are");
}

}  // namespace orvexa::process
