#pragma once
// Readers for the images the receptors deliver as plain 16-bit samples: the
// CR scanners' raw files, the DRTech panel's .IMG files and the bitmaps some
// CR scanners write. They read from a ByteSource so the pixels go straight
// from the file into the image (no second copy of a 30 MB file), and the
// fuzzer can feed them from memory.
//
// Every reader checks sizes against the file before it allocates: a damaged
// header gives a ReadError with a message, never a huge allocation or a read
// past the end.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "process/image.h"

namespace orvexa::process {

struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::int64_t size() const = 0;
  // Exactly `n` bytes from `offset`, or false.
  virtual bool read(std::int64_t offset, void* dst, std::size_t n) = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  bool read(std::int64_t offset, void* dst, std::size_t n) override;

 private:
  std::string_view bytes_;
};

class FileSource : public ByteSource {
 public:
  explicit FileSource(const std::string& path);  // throws ReadError
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  std::int64_t size() const override { return size_; }
  bool read(std::int64_t offset, void* dst, std::size_t n) override;

 private:
  std::FILE* f_ = nullptr;
  std::int64_t size_ = 0;
};

// Sizes the station may pass on the CR raw line; a reader uses them where
// its file has no header, and to check the header where it has one.
struct SizeHint {
  std::optional<int> width;
  std::optional<int> height;
};

// AllPro .XYZ: bytes 0-1 width, 2-3 height (little-endian), then the rows.
Image read_xyz(ByteSource& src, const SizeHint& hint = {});
// Orex .ORX: width at 8, height at 12 (16-bit LE), pixel pitch (float, mm)
// at 16, rows from byte 20.
Image read_orex(ByteSource& src, const SizeHint& hint = {});
// Idexx .ORX: no header. Size from the hint; without one the width is where
// the first row ends (the word 0x0FFF) and the height what the file holds.
Image read_idexx(ByteSource& src, const SizeHint& hint = {});
// DRTech .IMG, see README: "DRIM" header or headerless by size.
Image read_img(ByteSource& src);
// Windows bitmap, 8-bit palette or 24-bit, uncompressed; gray scaled to 16 bits.
Image read_bmp(ByteSource& src);

// Checked width x height: throws ReadError for zero, negative or oversize.
void check_size(std::int64_t width, std::int64_t height, const char* what);

}  // namespace orvexa::process
