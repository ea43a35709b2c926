#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include <string>
#include <vector>

#include "process/file_readers.h"

namespace orvexa::process {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not
// return; it jumps back to the decoder, which cleans up and throws. Its
// warnings (a truncated or damaged stream it can still finish) are kept, so
// the decoder can refuse a picture that is partly gray filler.
struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool warned;
};

extern "C" void jpeg_fail(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegErrors*>(c->err);
  (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}

extern "C" void jpeg_note(j_common_ptr c, int level) {
  auto* e = reinterpret_cast<JpegErrors*>(c->err);
  if (level < 0 && !e->warned) {
    e->warned = true;
    (*c->err->format_message)(c, e->message);
  }
}

// The decoding itself. Only objects owned by the caller are touched between
// setjmp and the end, so the jump skips no destructor. Empty on success,
// else why the stream was refused.
std::string decode(const std::vector<unsigned char>& bytes, Image& img, std::vector<unsigned char>& line) {
  jpeg_decompress_struct cinfo{};
  JpegErrors err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_note;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return err.message;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&cinfo);
    return "CMYK pictures are not taken";
  }
  cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const std::int64_t w = cinfo.output_width, h = cinfo.output_height;
  const int channels = cinfo.output_components;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || w * h > kMaxPixels || (channels != 1 && channels != 3)) {
    jpeg_destroy_decompress(&cinfo);
    return "image size " + std::to_string(w) + " x " + std::to_string(h) + " is beyond any receptor";
  }
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.pixels.assign(img.count(), 0);
  line.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(channels), 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {line.data()};
    const int y = static_cast<int>(cinfo.output_scanline);
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
    std::uint16_t* out = img.row(y);
    const unsigned char* p = line.data();
    // 8 bits go to 16 by x257 so white stays white; colour is the unweighted
    // mean of R, G and B, as for bitmaps.
    if (channels == 1)
      for (int x = 0; x < img.width; ++x) out[x] = static_cast<std::uint16_t>(p[x] * 257);
    else
      for (int x = 0; x < img.width; ++x, p += 3)
        out[x] = static_cast<std::uint16_t>((p[0] + p[1] + p[2] + 1) / 3 * 257);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (err.warned) return std::string("damaged: ") + err.message;
  return {};
}

}  // namespace

Image read_jpeg(ByteSource& src) {
  // A picture file of a few megabytes; far more is no camera's JPEG.
  constexpr std::int64_t kMaxBytes = 256 << 20;
  const std::int64_t size = src.size();
  if (size < 4) throw ReadError("JPEG: the file is too short");
  if (size > kMaxBytes) throw ReadError("JPEG: the file is larger than any picture (" + std::to_string(size) + " bytes)");
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  if (!src.read(0, bytes.data(), bytes.size())) throw ReadError("JPEG: the file cannot be read");
  if (bytes[0] != 0xFF || bytes[1] != 0xD8) throw ReadError("JPEG: not a JPEG file (no start-of-image marker)");
  Image img;
  std::vector<unsigned char> line;
  if (const std::string why = decode(bytes, img, line); !why.empty()) throw ReadError("JPEG: " + why);
  return img;
}

}  // namespace orvexa::process
