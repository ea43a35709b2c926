#pragma once
// What the watcher reads from delivered images: the raw headers of the CR
// scanners, the Idexx row-end scan and the size tables, and the time-stamped
// names it gives backups and job parameters.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "formats/cr_raw.h"

namespace orvexa::raw {

// The layouts themselves are in formats/cr_raw.h, shared with orvexa-process.
using Size = formats::Size;
using OrexHeader = formats::OrexHeader;

// AllPro .XYZ. Needs formats::xyz::kHeaderBytes (4) bytes.
inline std::optional<Size> xyz_header(std::string_view first_bytes) {
  return formats::decode_xyz_header(formats::bytes_of(first_bytes));
}

// Orex .ORX. Needs formats::orex::kHeaderBytes (20) bytes.
inline std::optional<OrexHeader> orex_header(std::string_view first_bytes) {
  return formats::decode_orex_header(formats::bytes_of(first_bytes));
}

// A number as the scanners' pixel sizes are written: 4 significant digits,
// plain decimal from 0.00001 on, scientific below ("0.004331", "1.234E-6").
std::string general4(double value);
// The Orex pixel size in inches from its pitch in millimetres.
std::string orex_pixel_size(float pitch_mm);

// Idexx .ORX files have no header: the first row ends with the row-end word
// (0x0FFF). Reads 100-byte blocks only until the marker is found.
struct IdexxWidth {
  std::optional<int> width;       // none when the file holds no marker
  std::int64_t bytes_read = 0;
};
// `read_block(buf, 100)` returns the bytes it placed in buf (0 at the end).
template <typename ReadBlock>
IdexxWidth idexx_width(ReadBlock&& read_block) {
  IdexxWidth r;
  unsigned char buf[100];
  std::int64_t blocks = 0;
  for (;;) {
    const std::int64_t n = read_block(buf, sizeof buf);
    if (n <= 0) return r;
    r.bytes_read += n;
    const auto in_buf = static_cast<std::size_t>(std::min<std::int64_t>(n, sizeof buf));
    if (const auto word = formats::find_idexx_row_end({buf, in_buf})) {
      const std::int64_t w = blocks * static_cast<std::int64_t>(sizeof buf / formats::kSampleBytes) +
                             static_cast<std::int64_t>(*word) + 1;
      if (w <= INT32_MAX) r.width = static_cast<int>(w);
      return r;
    }
    ++blocks;
  }
}

// One entry of "scansize.txt" / "idexsize.txt", values passed on unchanged.
struct SizeEntry {
  std::string width;
  std::string height;
  std::string pixel_size;  // "idexsize.txt" only
};
// The first entry "[" + size + "]" whose size equals `file_size`.
std::optional<SizeEntry> find_size_entry(std::string_view table, std::int64_t file_size, bool with_pixel_size);
// The pixel size that goes with "scansize.txt": it follows the file size.
std::string scansize_pixel_size(std::int64_t file_size);

// "yyyymmddhhnnss" and "yyyy-mm-dd-hhnnss" of a local time.
std::string stamp14(const std::tm& t);
std::string backup_name(const std::tm& t, std::string_view extension);

}  // namespace orvexa::raw
