#pragma once
// The byte layouts of the CR plate scanners' raw files. Every one stores its
// samples as 16-bit little-endian words, rows top to bottom, with nothing
// after the last row; they differ only in how (and whether) the size is
// written in front of them.
//
// Pure decoding: the caller reads the bytes, these say what they mean. The
// station reads only a header to build its job line, the processing tool
// reads the whole image; both go through here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvexa::formats {

struct Size {
  int width = 0;
  int height = 0;
};

inline constexpr int kSampleBytes = 2;

// Bytes of `width` x `height` samples, computed in 64 bits so no header value
// can overflow it.
constexpr std::int64_t sample_bytes(std::int64_t width, std::int64_t height) {
  return width * height * kSampleBytes;
}

// AllPro .XYZ: width and height as 16-bit words, the samples right after.
namespace xyz {
inline constexpr std::size_t kWidthAt = 0;
inline constexpr std::size_t kHeightAt = 2;
inline constexpr std::size_t kHeaderBytes = 4;
}  // namespace xyz

// Orex .ORX: width and height as 16-bit words (the words between them are not
// ours to read), the pixel pitch in millimetres as an IEEE single, and the
// samples from the end of the header.
namespace orex {
inline constexpr std::size_t kWidthAt = 8;
inline constexpr std::size_t kHeightAt = 12;
inline constexpr std::size_t kPitchAt = 16;
inline constexpr std::size_t kHeaderBytes = 20;
}  // namespace orex

// Idexx .ORX: no header at all. The scanner ends the first row with this
// word, which is how the width is found; the height is what the file holds.
namespace idexx {
inline constexpr std::uint16_t kRowEnd = 0x0FFF;
}  // namespace idexx

// Null when fewer than the header's bytes are given; bytes beyond it are ignored.
std::optional<Size> decode_xyz_header(std::span<const unsigned char> first_bytes);

struct OrexHeader {
  Size size;
  float pitch_mm = 0;
};
std::optional<OrexHeader> decode_orex_header(std::span<const unsigned char> first_bytes);

// True when an Orex header's size accounts for exactly the file's length:
// what tells an Orex file from an Idexx one, which share the extension.
bool orex_size_fits(const Size& size, std::int64_t file_size);

// The index of the first whole 16-bit word (counted from the start of
// `bytes`, which must start on a word) equal to the row-end word; null when
// there is none. A trailing odd byte is not a word.
std::optional<std::size_t> find_idexx_row_end(std::span<const unsigned char> bytes);

// Whole rows of `width` samples in a file of `file_size` bytes; a partial
// last row is not counted. 0 for a width of 0 or less.
std::int64_t idexx_rows(std::int64_t file_size, std::int64_t width);

// The same bytes seen as a string, as files read into std::string arrive.
inline std::span<const unsigned char> bytes_of(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

}  // namespace orvexa::formats
