/*
 * Checks that image readers turn file bytes into the right 16-bit gray pixels and turn bad input
 * into a ReadError. Most inputs are built here, byte by byte or through libjpeg, libtiff and
 * DCMTK, from known pixels, so the expected result can be computed from the same image or formula.
 * The memory-based readers get their bytes through a MemorySource, while the DICOM, camera raw and
 * TIFF readers take a path, so those tests write into a TempDir first. The AVI tests reuse the
 * bitmap and JPEG builders for their frames.
 */
#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "fixtures.h"
#include "process/file_readers.h"
#include "process/pipeline.h"
#include "process/raw_readers.h"

namespace op = orvexa::process;
using namespace orvexa::process::testing;

namespace {

// The fixed header takes 16 bytes: the tag, then three 32-bit fields. An `offset` above 16 leaves
// a zero-filled gap before the pixels; one below 16 would make resize cut into the header itself.
std::string img_file(const op::Image& img, std::uint32_t offset = 16) {
  std::string s = "DRIM";
  put32(s, static_cast<std::uint32_t>(img.width));
  put32(s, static_cast<std::uint32_t>(img.height));
  put32(s, offset);
  s.resize(offset, '\0');
  return s + samples(img);
}

// Bottom-up (positive height) or top-down bitmap; 8-bit with a gray palette
// or 24-bit with distinct channels.
std::string bmp_file(int w, int h, int bits, bool top_down, const std::function<int(int, int, int)>& channel) {
  // Bitmap rows are padded to a multiple of 4 bytes. Five 8-bit pixels give (5 + 3) / 4 * 4 = 8
  // bytes, three 24-bit pixels give (9 + 3) / 4 * 4 = 12.
  const int stride = (w * bits / 8 + 3) / 4 * 4;
  const int palette = bits == 8 ? 1024 : 0;
  std::string s = "BM";
  // The pixels start after 54 header bytes, 14 for the file header and 40 for the info header,
  // plus the palette if there is one.
  put32(s, static_cast<std::uint32_t>(54 + palette + stride * h));
  put32(s, 0);
  put32(s, static_cast<std::uint32_t>(54 + palette));
  put32(s, 40);
  put32(s, static_cast<std::uint32_t>(w));
  // A negative height marks a top-down bitmap. The cast keeps its two's complement bits, so -3 is
  // stored as 0xFFFFFFFD.
  put32(s, static_cast<std::uint32_t>(top_down ? -h : h));
  put16(s, 1);
  put16(s, static_cast<unsigned>(bits));
  put32(s, 0);
  put32(s, static_cast<std::uint32_t>(stride * h));
  put32(s, 2835);
  put32(s, 2835);
  put32(s, 0);
  put32(s, 0);
  // Palette entry i is the gray level i, so an 8-bit index equals its brightness. Appending an
  // initializer list keeps the zero fourth byte, which a C string would drop.
  for (int i = 0; i < palette / 4; ++i) s += {static_cast<char>(i), static_cast<char>(i), static_cast<char>(i), 0};
  for (int row = 0; row < h; ++row) {
    // With h = 3, the first stored row of a bottom-up file is y = 2 and the last is y = 0.
    const int y = top_down ? row : h - 1 - row;
    std::string line;
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bits / 8; ++c) line += static_cast<char>(channel(x, y, c));
    line.resize(static_cast<std::size_t>(stride), '\0');
    s += line;
  }
  return s;
}

// A JPEG of one or three components, quality 100, baseline.
std::string jpeg_file(int w, int h, int components, const std::function<int(int, int, int)>& channel) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The standard handler ends the process on a libjpeg error, so a wrong setting here stops the
  // test program instead of returning bad bytes.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // Starting from a null buffer and size 0 makes jpeg_mem_dest allocate the output with malloc,
  // which leaves this function to free it.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so that must be set before this call. The quality comes
  // after it because the defaults would overwrite the quantization tables.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> line(static_cast<std::size_t>(w * components));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < components; ++k) line[static_cast<std::size_t>(x * components + k)] = static_cast<unsigned char>(channel(x, y, k));
    JSAMPROW row[1] = {line.data()};
    jpeg_write_scanlines(&c, row, 1);
  }
  // Finishing flushes the last data and sets `out` and `size` to their final values, so neither
  // may be used before this call.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The bytes are copied into the string before the libjpeg buffer is freed.
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

// An AVI whose video is stream 01, after an audio stream whose chunks
// come between its frames; `codec` 0 is uncompressed.
std::string avi_file(int w, int h, int bits, const char* codec, const std::vector<std::string>& frames) {
  // The size field counts the data without the pad byte that keeps chunks on even offsets. "sound"
  // is stored with size 5 but takes 8 + 5 + 1 = 14 bytes.
  const auto chunk = [](const std::string& id, const std::string& data) {
    std::string c = id;
    put32(c, static_cast<std::uint32_t>(data.size()));
    c += data;
    if (data.size() % 2) c += '\0';
    return c;
  };
  // A list is a chunk whose data begins with its four-letter type, so the stored size includes
  // those 4 bytes.
  const auto list = [&](const std::string& type, const std::string& content) { return chunk("LIST", type + content); };
  // The bitmap header comes to the 40 bytes its first field declares: 16 up to the bit count, 4
  // for the codec and 20 zero bytes.
  std::string bih;
  put32(bih, 40);
  put32(bih, static_cast<std::uint32_t>(w));
  put32(bih, static_cast<std::uint32_t>(h));
  put16(bih, 1);
  put16(bih, static_cast<unsigned>(bits));
  // `codec` must point to at least four characters. A null pointer gives four zero bytes, the
  // compression value for plain RGB.
  bih += codec ? std::string(codec, 4) : std::string(4, '\0');
  bih += std::string(20, '\0');
  // Stream numbers follow the order of the strl lists in the header. Audio goes first and becomes
  // stream 00, which is why the video chunks below are numbered 01.
  const std::string audio = list("strl", chunk("strh", "auds" + std::string(52, '\0')) + chunk("strf", std::string(16, '\0')));
  const std::string video =
      list("strl", chunk("strh", "vids" + (codec ? std::string(codec, 4) : std::string("DIB ")) + std::string(48, '\0')) +
                       chunk("strf", bih));
  std::string movi;
  // An audio chunk precedes each frame, so a reader has to select chunks by stream number and
  // can't take whatever comes first. The suffix is dc for compressed frames and db for
  // uncompressed ones.
  for (const std::string& f : frames) movi += chunk("00wb", "sound") + chunk(codec ? "01dc" : "01db", f);
  const std::string body = "AVI " + list("hdrl", chunk("avih", std::string(56, '\0')) + audio + video) + list("movi", movi);
  return chunk("RIFF", body);
}

// Runs a reader over bytes held in memory. The source lives only for this call, and a temporary
// passed as `bytes` lasts until the full expression ends, so callers can build the file inline.
template <typename Reader>
op::Image read(Reader r, const std::string& bytes) {
  op::MemorySource src(bytes);
  return r(src);
}

}  // namespace

// The 7 x 5 size is deliberately not square, so swapped dimensions would show in the width and
// height checks. The offset of 64 puts 48 filler bytes between header and pixels. The bare samples
// of the 6 x 6 image have no header at all: 72 bytes are 36 samples, and the side follows from the
// square root.
TEST(ProcessReaders, RawFilesGiveTheirPixels) {
  const op::Image img = random_image(7, 5, 1);
  const op::SizeHint none;
  EXPECT_EQ(values(read([&](op::ByteSource& s) { return op::read_xyz(s, none); }, xyz_file(img))), values(img));
  EXPECT_EQ(values(read([&](op::ByteSource& s) { return op::read_orex(s, none); }, orex_file(img))), values(img));
  EXPECT_EQ(values(read([](op::ByteSource& s) { return op::read_img(s); }, img_file(img, 64))), values(img));
  const op::Image square = random_image(6, 6, 2);
  EXPECT_EQ(values(read([](op::ByteSource& s) { return op::read_img(s); }, samples(square))), values(square));
  const op::Image back = read([](op::ByteSource& s) { return op::read_img(s); }, img_file(img));
  EXPECT_EQ(back.width, 7);
  EXPECT_EQ(back.height, 5);
}

// Idexx files carry no size: the line's size, or the row-end marker.
TEST(ProcessReaders, IdexxSizeFromTheLineOrTheRowEndMarker) {
  op::Image img = random_image(9, 4, 3, 0, 4000);  // below 0x0FFF...
  for (int y = 0; y < 4; ++y) img.row(y)[8] = 0x0FFF;  // ...except where each row ends
  // The four rows of 9 samples take 72 bytes and the tail makes 74, so the size has to be found
  // although the length is no exact multiple of a row.
  const std::string bytes = samples(img) + "xy";  // a stray tail, as the scanners leave
  const op::Image by_marker = read([](op::ByteSource& s) { return op::read_idexx(s, {}); }, bytes);
  EXPECT_EQ(by_marker.width, 9);
  EXPECT_EQ(by_marker.height, 4);
  EXPECT_EQ(values(by_marker), values(img));
  // 12 x 3 covers the same 36 samples as 9 x 4, so the shape of the result shows that the given
  // size wins over the markers.
  const op::Image by_line = read([](op::ByteSource& s) { return op::read_idexx(s, {12, 3}); }, bytes);
  EXPECT_EQ(by_line.width, 12);
  EXPECT_EQ(by_line.height, 3);
  // An .ORX whose header does not fit its length is an Idexx file.
  const std::string orex_bytes = orex_file(img);
  op::MemorySource orex(orex_bytes), idexx(bytes);
  EXPECT_EQ(op::resolve_orx(orex), op::Kind::orx);
  EXPECT_EQ(op::resolve_orx(idexx), op::Kind::idx);
}

// A header that disagrees with the file loses to the line's size when that
// fits the file exactly.
TEST(ProcessReaders, LineSizeRescuesADamagedHeader) {
  const op::Image img = random_image(8, 3, 4);
  std::string bytes = xyz_file(img);
  // The low byte of the width comes first. The header now claims 9 x 3 samples, 54 bytes, while 48
  // follow it; the 8 x 3 hint needs exactly 48. Without a hint nothing fits, and the read must
  // throw.
  bytes[0] = 9;  // width 9 in the header
  const op::Image back = read([](op::ByteSource& s) { return op::read_xyz(s, {8, 3}); }, bytes);
  EXPECT_EQ(values(back), values(img));
  EXPECT_THROW(read([](op::ByteSource& s) { return op::read_xyz(s, {}); }, bytes), op::ReadError);
}

TEST(ProcessReaders, BitmapsBecomeSixteenBitGray) {
  // The largest value is 4 * 40 + 2 * 3 = 166, so the pattern stays within 8 bits. Both widths
  // used below leave padding at the row ends, which must not turn up as pixels.
  const auto gray = [](int x, int y, int) { return x * 40 + y * 3; };
  for (bool top_down : {false, true}) {
    SCOPED_TRACE(top_down ? "top-down" : "bottom-up");
    const op::Image g8 = read([](op::ByteSource& s) { return op::read_bmp(s); }, bmp_file(5, 3, 8, top_down, gray));
    // Multiplying by 257 spreads 8 bits over the full 16-bit range: 0 stays 0 and 255 becomes
    // 65535.
    EXPECT_EQ(values(g8), values(make_image(5, 3, [&](int x, int y) { return gray(x, y, 0) * 257; })));
    // 24-bit: the plain mean of the three channels.
    const auto rgb = [](int x, int y, int c) { return c == 0 ? x * 30 : c == 1 ? y * 60 : 90; };
    const op::Image g24 = read([](op::ByteSource& s) { return op::read_bmp(s); }, bmp_file(3, 2, 24, top_down, rgb));
    // At x = 2, y = 1 the channels are 60, 60 and 90, so the mean is 70 and the pixel 70 * 257 =
    // 17990. The added 1 makes the integer division round to the nearest value.
    EXPECT_EQ(values(g24), values(make_image(3, 2, [&](int x, int y) {
                return (x * 30 + y * 60 + 90 + 1) / 3 * 257;
              })));
  }
}

TEST(ProcessReaders, JpegPicturesBecomeSixteenBitGray) {
  const auto jpeg = [](op::ByteSource& s) { return op::read_jpeg(s); };
  // Flat 8 x 8 blocks come back exactly from a gray picture at quality 100.
  const op::Image g = read(jpeg, jpeg_file(16, 8, 1, [](int x, int, int) { return x < 8 ? 40 : 200; }));
  EXPECT_EQ(values(g), values(make_image(16, 8, [](int x, int) { return (x < 8 ? 40 : 200) * 257; })));
  // Colour: the plain mean of the three channels, within the rounding of
  // the colour transform.
  const op::Image c = read(jpeg, jpeg_file(8, 8, 3, [](int, int, int k) { return k == 0 ? 30 : k == 1 ? 60 : 150; }));
  ASSERT_EQ(c.width, 8);
  ASSERT_EQ(c.height, 8);
  // (30 + 60 + 150) / 3 is 80, and the tolerance is two 8-bit steps. A weighted luma would give
  // about 61 and fail, so this tells the plain mean apart from the usual gray conversion.
  for (std::uint16_t v : values(c)) EXPECT_NEAR(v, 80 * 257, 2 * 257);
}

TEST(ProcessReaders, VideosGiveTheirLastFrame) {
  const auto avi = [](op::ByteSource& s) { return op::read_avi(s); };
  const auto flat = [](int v) { return [v](int, int, int) { return v; }; };
  // Dropping the 54 header bytes leaves the padded, bottom-up rows that an uncompressed AVI frame
  // holds. This works only for 24-bit bitmaps, since an 8-bit one has its palette after the
  // headers.
  const auto pixels = [](const std::string& bmp) { return bmp.substr(54); };
  struct Case {
    const char* what;
    std::string bytes;
    int gray;  // every pixel of the frame expected, 8-bit
  };
  std::string yuy2;  // Y 0x60 in every pixel, the chroma between
  // YUY2 stores two bytes per pixel, so 64 pairs fill an 8 x 8 frame with 128 bytes. A chroma of
  // 0x80 is neutral.
  for (int i = 0; i < 64; ++i) yuy2 += "\x60\x80";
  const std::string rgb = avi_file(8, 8, 24, nullptr, {pixels(bmp_file(8, 8, 24, false, flat(10))),
                                                       pixels(bmp_file(8, 8, 24, false, flat(120)))});
  // The two frames of each video differ in gray, so returning the wrong one fails. An 8 x 8 frame
  // at 24 bits takes 192 bytes and ends the file; cutting 20 bytes leaves it incomplete, and the
  // first frame, gray 10, is expected.
  const Case cases[] = {
      {"uncompressed", rgb, 120},
      {"Motion JPEG", avi_file(8, 8, 24, "MJPG", {jpeg_file(8, 8, 1, flat(30)), jpeg_file(8, 8, 1, flat(200))}), 200},
      {"YUY2", avi_file(8, 8, 16, "YUY2", {std::string(128, '\x50'), yuy2}), 0x60},
      // Cut inside the last frame: the frame before it.
      {"cut short", rgb.substr(0, rgb.size() - 20), 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const op::Image img = read(avi, c.bytes);
    EXPECT_EQ(values(img), values(make_image(8, 8, [&](int, int) { return c.gray * 257; })));
  }
}

// Each case damages a small valid file in one place or supplies bytes of the wrong kind, then
// expects a ReadError whose text contains a given fragment. The fragment matters: it shows that
// the intended check refused the file and not some other one.
TEST(ProcessReaders, BadFilesGiveAMessageNotACrash) {
  const op::Image img = random_image(4, 4, 5);
  std::string xyz = xyz_file(img);
  // Only the 4-byte header is present, yet the expected message is about the size limit and not
  // the missing pixels, so the limit has to be tested first.
  std::string huge;
  put16(huge, 65535);
  put16(huge, 65535);
  std::string zero;
  put16(zero, 0);
  put16(zero, 7);
  std::string bmp = bmp_file(4, 4, 24, false, [](int, int, int) { return 1; });
  std::string bmp_rle = bmp;
  // Byte 30 is the low byte of the compression field, 16 bytes into the info header, and 1 means
  // run-length coding. Byte 28, changed below, is the bit count.
  bmp_rle[30] = 1;
  std::string bmp_32 = bmp;
  bmp_32[28] = 32;
  std::string bmp_huge = bmp;
  // The width field starts at byte 18, low byte first. Its fourth byte stays 0, so the width
  // becomes 0x007FFFFF = 8388607 and remains positive as a signed number.
  bmp_huge[18] = static_cast<char>(0xFF), bmp_huge[19] = static_cast<char>(0xFF), bmp_huge[20] = 0x7F;
  const std::string jpg = jpeg_file(16, 16, 1, [](int x, int y, int) { return (x * 13 + y * 7) % 256; });
  std::string img_far = img_file(img);
  // The pixel offset at byte 12 becomes 65535, while the whole file is 16 + 32 = 48 bytes.
  img_far[12] = static_cast<char>(0xFF), img_far[13] = static_cast<char>(0xFF);
  std::string img_big = img_file(img);
  img_big[4] = 0, img_big[5] = 0, img_big[6] = 0, img_big[7] = 1;  // 16M wide

  using R = std::function<op::Image(op::ByteSource&)>;
  // Wrapping the readers in one function type lets the table hold them side by side. The empty
  // size hint leaves each reader with the file alone.
  const R xyzr = [](op::ByteSource& s) { return op::read_xyz(s, {}); };
  const R orexr = [](op::ByteSource& s) { return op::read_orex(s, {}); };
  const R idxr = [](op::ByteSource& s) { return op::read_idexx(s, {}); };
  const R imgr = [](op::ByteSource& s) { return op::read_img(s); };
  const R bmpr = [](op::ByteSource& s) { return op::read_bmp(s); };
  const R jpgr = [](op::ByteSource& s) { return op::read_jpeg(s); };
  const R avir = [](op::ByteSource& s) { return op::read_avi(s); };
  const std::string frame = bmp.substr(54);
  std::string no_video = avi_file(4, 4, 24, nullptr, {frame});
  // The replacement has the same length, so the chunk sizes around it stay correct and only the
  // stream type changes.
  no_video.replace(no_video.find("vids"), 4, "txts");
  struct Case {
    const char* what;
    R reader;
    std::string bytes;
    const char* message;
  };
  // Some of the lengths are chosen to reach one exact check. Nine bytes can't be whole 16-bit
  // samples; ten bytes are five samples, which form no square. A 4 x 4 YUY2 frame needs 32 bytes
  // and gets 2, and a 4 x 4 frame at 24 bits needs 48 and gets 10.
  const Case cases[] = {
      {"empty xyz", xyzr, "", "shorter than its 4-byte header"},
      {"truncated xyz header", xyzr, xyz.substr(0, 3), "shorter than its 4-byte header"},
      {"truncated xyz pixels", xyzr, xyz.substr(0, xyz.size() - 1), "but the file holds"},
      {"xyz too long", xyzr, xyz + "??", "but the file holds"},
      {"zero width", xyzr, zero, "is empty"},
      {"enormous size", xyzr, huge, "beyond any receptor"},
      {"truncated orex header", orexr, orex_file(img).substr(0, 19), "20-byte header"},
      {"orex without pixels", orexr, orex_file(img).substr(0, 20), "but the file holds"},
      {"idexx without marker", idxr, std::string(100, '\0'), "no row-end marker"},
      {"idexx empty", idxr, "", "no row-end marker"},
      {"img odd length", imgr, std::string(9, 'a'), "whole number"},
      {"img no size rule", imgr, std::string(10, 'a'), "neither a square"},
      {"img offset outside", imgr, img_far, "outside the file"},
      {"img enormous", imgr, img_big, "beyond any receptor"},
      {"not a bitmap", bmpr, "PK" + std::string(60, '\0'), "not a Windows bitmap"},
      {"compressed bitmap", bmpr, bmp_rle, "compressed"},
      {"32-bit bitmap", bmpr, bmp_32, "32-bit"},
      {"truncated bitmap", bmpr, bmp.substr(0, bmp.size() - 5), "more bytes than the file"},
      {"bitmap enormous", bmpr, bmp_huge, "beyond any receptor"},
      {"not a JPEG", jpgr, bmp, "no start-of-image marker"},
      {"empty JPEG", jpgr, "", "too short"},
      {"JPEG header only", jpgr, jpg.substr(0, 20), "JPEG: "},
      {"truncated JPEG", jpgr, jpg.substr(0, jpg.size() - 40), "damaged"},
      {"not an AVI", avir, bmp, "not an AVI video"},
      {"AVI without video", avir, no_video, "no video stream"},
      {"AVI without frames", avir, avi_file(4, 4, 24, nullptr, {}), "no frame"},
      {"AVI of another codec", avir, avi_file(4, 4, 24, "H264", {"x"}), "\"H264\" (stream handler \"H264\") is not read"},
      {"AVI frame too small", avir, avi_file(4, 4, 16, "YUY2", {"xx"}), "the frame holds 2 bytes"},
      {"AVI bitmap frame too small", avir, avi_file(4, 4, 24, nullptr, {frame.substr(0, 10)}), "last frame: BMP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    op::MemorySource src(c.bytes);
    try {
      c.reader(src);
      // This records a failure without leaving the loop, so the remaining cases still run. An
      // exception of another type isn't caught here and fails the whole test.
      ADD_FAILURE() << "accepted";
    } catch (const op::ReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Covers both ways a path can fail: the file doesn't exist, or it exists but its 5000 bytes aren't
// in the format its extension claims. The libraries' own errors must reach the caller as ReadError
// too.
TEST(ProcessReaders, UnreadableFileIsAReadError) {
  TempDir dir;
  EXPECT_THROW(op::FileSource(dir / "missing.xyz"), op::ReadError);
  EXPECT_THROW(op::read_dicom(dir / "missing.dcm"), op::ReadError);
  EXPECT_THROW(op::read_camera_raw(dir / "missing.nef"), op::ReadError);
  write_file(dir / "junk.nef", std::string(5000, 'j'));
  EXPECT_THROW(op::read_camera_raw(dir / "junk.nef"), op::ReadError);
  write_file(dir / "junk.dcm", std::string(5000, 'j'));
  EXPECT_THROW(op::read_dicom(dir / "junk.dcm"), op::ReadError);
}

// Large reads go in two halves at once: every byte lands where it belongs
// whatever the offset and length (odd ones, halves that split a sample),
// and a read reaching past the end is refused.
TEST(ProcessReaders, FileSourceLargeReadsAreWhole) {
  TempDir dir;
  std::string bytes(9'000'003, '\0');
  // The multiplication scrambles the index, so neighbouring regions differ and a block copied to
  // the wrong place shows up as a mismatch.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  write_file(dir / "big.xyz", bytes);
  op::FileSource src(dir / "big.xyz");
  ASSERT_EQ(src.size(), static_cast<std::int64_t>(bytes.size()));
  // The first two reads run exactly to the end of the file: 4 + 8'999'999 = 9'000'003. The third
  // has an odd offset and an odd length of 8 MiB plus one byte, and the last is a small read for
  // comparison.
  const std::pair<std::int64_t, std::size_t> reads[] = {{0, 9'000'003}, {4, 8'999'999}, {1, 8'388'609}, {7, 12}};
  for (const auto& [offset, n] : reads) {
    SCOPED_TRACE(std::to_string(offset) + " + " + std::to_string(n));
    std::string got(n, 'x');
    ASSERT_TRUE(src.read(offset, got.data(), n));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing millions of bytes.
    EXPECT_TRUE(got == bytes.substr(static_cast<std::size_t>(offset), n));
  }
  std::string past(8'999'000, 'x');
  // 1'004 + 8'999'000 = 9'000'004, a single byte past the end, so even the smallest overrun has to
  // return false.
  EXPECT_FALSE(src.read(1'004, past.data(), past.size()));
}

TEST(ProcessReaders, DicomMonochromeEightAndSixteenBit) {
  TempDir dir;
  struct Case {
    int bits;
    const char* photometric;
    std::function<int(int)> expect;  // from the stored sample
  };
  // MONOCHROME1 means that low values are bright, so the sample is inverted within its 12 stored
  // bits: 0 becomes 4095. Samples with 12 bits are not stretched to 16, whereas 8-bit ones are
  // scaled by 257.
  const Case cases[] = {
      {16, "MONOCHROME2", [](int v) { return v; }},
      {16, "MONOCHROME1", [](int v) { return 4095 - v; }},  // 12 bits stored
      {8, "MONOCHROME2", [](int v) { return v * 257; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + c.photometric);
    // The random range matches the bits stored, so no sample exceeds what the header below
    // declares.
    const op::Image src = random_image(5, 3, 6, 0, c.bits == 8 ? 255 : 4095);
    DcmFileFormat f;
    DcmDataset* ds = f.getDataset();
    // DCMTK takes the class and instance UIDs from the dataset to fill in the file's meta header
    // when it saves.
    ds->putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4");
    ds->putAndInsertString(DCM_PhotometricInterpretation, c.photometric);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_Rows, 3);
    ds->putAndInsertUint16(DCM_Columns, 5);
    ds->putAndInsertUint16(DCM_BitsAllocated, static_cast<Uint16>(c.bits));
    ds->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(c.bits == 8 ? 8 : 12));
    // The high bit is counted from zero, so it is one less than the bits stored: 11 for 12 bits, 7
    // for 8.
    ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(c.bits == 8 ? 7 : 11));
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    if (c.bits == 16) {
      ds->putAndInsertUint16Array(DCM_PixelData, src.pixels.data(), static_cast<unsigned long>(src.count()));
    } else {
      // Copying narrows each sample to a byte without loss, because the 8-bit case draws its
      // values from 0 to 255.
      std::vector<Uint8> b(src.pixels.begin(), src.pixels.end());
      ds->putAndInsertUint8Array(DCM_PixelData, b.data(), static_cast<unsigned long>(b.size()));
    }
    const std::string path = dir / "k.dcm";
    ASSERT_TRUE(f.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    const op::Image back = op::read_dicom(path);
    EXPECT_EQ(values(back), values(make_image(5, 3, [&](int x, int y) { return c.expect(src.at(x, y)); })));
  }
}

// No camera raw can be generated here, so the LibRaw path is tested with a
// tiny DNG (a Bayer mosaic in a TIFF), which LibRaw develops the same way:
// the result must be linear, the bright half five times the dark half.
TEST(ProcessReaders, CameraRawIsDevelopedLinear) {
  TempDir dir;
  const std::string path = dir / "DSC_0001.nef";
  const int w = 64, h = 48;
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  static const unsigned char version[4] = {1, 4, 0, 0};
  const std::uint16_t dim[2] = {2, 2};
  const unsigned char pattern[4] = {0, 1, 1, 2};  // RGGB
  // An identity matrix and equal neutral values keep colour conversion and white balance from
  // favouring a channel, so the gray halves stay comparable.
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, neutral[3] = {1, 1, 1};
  const std::uint32_t white = 65535;
  // TIFFSetField takes variable arguments that the compiler can't check, so each type and count
  // must match what libtiff expects for the tag. Some array tags below take a count before the
  // pointer, others have a fixed length and take the pointer alone.
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, 32803);  // colour filter array
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
  TIFFSetField(t, TIFFTAG_MAKE, "Orvexa");
  TIFFSetField(t, TIFFTAG_MODEL, "Test");
  TIFFSetField(t, TIFFTAG_DNGVERSION, version);
  TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Orvexa Test");
  TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, dim);
  TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, pattern);
  TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, identity);
  TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  TIFFSetField(t, TIFFTAG_WHITELEVEL, 1, &white);
  // 40000 / 8000 is the ratio of 5 tested at the end. A display gamma of 2.2 would shrink it to
  // about 2.1, so a curve left in the development would be caught.
  const op::Image mosaic = make_image(w, h, [](int x, int) { return x < w / 2 ? 8000 : 40000; });
  // One strip holds all 48 rows, so a single call writes the image and returns its 64 * 48 * 2 =
  // 6144 bytes.
  ASSERT_EQ(TIFFWriteEncodedStrip(t, 0, const_cast<std::uint16_t*>(mosaic.pixels.data()), w * h * 2), w * h * 2);
  // Closing writes the TIFF directory, so it has to come before the file is read back.
  TIFFClose(t);

  const op::Image img = op::read_camera_raw(path);
  ASSERT_EQ(img.width, w);
  ASSERT_EQ(img.height, h);
  double dark = 0, bright = 0;
  // Columns 10 and 53 and rows 8 to 39 keep clear of the outer borders and of the step at x = 32,
  // where demosaicing mixes neighbouring pixels.
  for (int y = 8; y < 40; ++y) {
    dark += img.at(10, y);
    bright += img.at(53, y);
  }
  EXPECT_GT(dark, 0);
  EXPECT_NEAR(bright / dark, 5.0, 0.5);
}

namespace {

// A 16-bit one-channel TIFF of `img` with the given sample format and
// photometric interpretation, in 16 x 16 tiles or in strips of 3 rows.
void write_tiff_as(const std::string& path, const op::Image& img, bool tiled, std::uint16_t format,
                   std::uint16_t photometric = PHOTOMETRIC_MINISBLACK) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  // A fatal assertion needs a function that returns void, and it leaves only this helper, not the
  // test that called it.
  ASSERT_TRUE(t);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(img.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(img.height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, format);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (tiled) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    std::vector<std::uint16_t> tile(256);
    for (int ty = 0; ty < img.height; ty += 16)
      for (int tx = 0; tx < img.width; tx += 16) {
        // Tiles are always written whole. For a 37 x 21 image the corner tile starts at (32, 16)
        // and holds 5 x 5 real pixels; the rest is filled with 0xBEEF, so padding that leaks into
        // the result is visible.
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x)
            tile[static_cast<std::size_t>(y * 16 + x)] =
                tx + x < img.width && ty + y < img.height ? img.at(tx + x, ty + y) : 0xBEEF;
        TIFFWriteTile(t, tile.data(), static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty), 0, 0);
      }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 3);
    // Scanlines go out from top to bottom, and libtiff groups them by the strip height: 21 rows
    // make 7 strips.
    for (int y = 0; y < img.height; ++y)
      TIFFWriteScanline(t, const_cast<std::uint16_t*>(img.row(y)), static_cast<std::uint32_t>(y), 0);
  }
  TIFFClose(t);
}

}  // namespace

// The export reads a result back: tiles as well as strips, white-is-zero
// turned so bone stays bright; signed or floating-point samples, which have
// no one right unsigned reading, are refused by name.
TEST(ProcessReaders, ResultTiffsInTilesOrStripsSignedRefused) {
  TempDir dir;
  const op::Image img = random_image(37, 21, 45);  // partial tiles at the right and bottom
  // White-is-zero files are expected to come back inverted over the full 16 bits: a stored 0 reads
  // as 65535.
  const op::Image inverted = make_image(37, 21, [&](int x, int y) { return 65535 - img.at(x, y); });
  struct Case {
    const char* what;
    bool tiled;
    std::uint16_t format, photometric;
    const op::Image* expect;  // null: refused
    std::string message;
  };
  const Case cases[] = {
      {"strips", false, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, &img, ""},
      {"tiles", true, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, &img, ""},
      {"white is zero", true, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISWHITE, &inverted, ""},
      {"signed", false, SAMPLEFORMAT_INT, PHOTOMETRIC_MINISBLACK, nullptr, "signed samples"},
      {"signed tiles", true, SAMPLEFORMAT_INT, PHOTOMETRIC_MINISBLACK, nullptr, "signed samples"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "r.tif";
    // The path is reused, and opening it for writing replaces the previous case's file. The stored
    // bits are the same for signed and unsigned cases; only the sample format tag differs, so the
    // refusal has to come from that tag.
    write_tiff_as(path, img, c.tiled, c.format, c.photometric);
    if (c.expect) {
      EXPECT_EQ(values(op::read_tiff(path)), values(*c.expect));
    } else {
      try {
        op::read_tiff(path);
        ADD_FAILURE() << "read";
      } catch (const op::ReadError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
    }
  }
}
