// libFuzzer target for what orvexa-process reads from outside: the raw
// image readers (XYZ, Orex/Idexx ORX, DRTech IMG, BMP), the JPEG and AVI
// readers and the job line. The first byte picks the reader (bit 0x40: JPEG
// or AVI by bit 0x01, else the rest by its value) and whether the line
// gives a size.

#include <cstdint>
#include <string>
#include <string_view>

#include "process/args.h"
#include "process/file_readers.h"
#include "process/raw_readers.h"

namespace op = orvexa::process;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t sel = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  op::MemorySource src(bytes);
  op::SizeHint hint;
  if (sel & 0x10 && size >= 5) {
    hint.width = data[1] | (data[2] << 8);
    hint.height = data[3] | (data[4] << 8);
  }
  try {
    op::Image img;
    if (sel & 0x40) {
      img = sel & 1 ? op::read_avi(src) : op::read_jpeg(src);
    } else {
      switch (sel % 6) {
        case 0: img = op::read_xyz(src, hint); break;
        case 1: img = op::read_orex(src, hint); break;
        case 2: img = op::read_idexx(src, hint); break;
        case 3: img = op::read_img(src); break;
        case 4: img = op::read_bmp(src); break;
        case 5: {
          // The job line: one token or three, split at the first two blanks.
          const std::size_t a = bytes.find(' ');
          const std::size_t b = a == std::string_view::npos ? a : bytes.find(' ', a + 1);
          if (b != std::string_view::npos)
            (void)op::parse_cr(bytes.substr(0, a), bytes.substr(a + 1, b - a - 1), bytes.substr(b + 1));
          else
            (void)op::parse_plain(bytes, (sel & 0x20) ? op::kShortValues : op::kStationValues);
          return 0;
        }
      }
    }
    // What a reader returns must be whole.
    if (img.count() != img.pixels.size() || img.width <= 0 || img.height <= 0) __builtin_trap();
  } catch (const op::ReadError&) {
  }
  return 0;
}
