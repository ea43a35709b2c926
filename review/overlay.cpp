/*
 * Draws the operator's letters into a one-bit-per-pixel plane and stores that plane in group 6000
 * of an existing DICOM file. marker_bits builds a row-major bit vector the size of the picture;
 * write_marker_overlay loads the file, removes the overlay elements it writes itself, packs the
 * bits into 16-bit words and inserts them. The result goes to a second file, which takes over the
 * name only after it has been saved and synced. Failures come back as a Status.
 */
#include "review/overlay.h"

#include <dcmtk/dcmdata/dctk.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "process/file_readers.h"

namespace orvexa::review {
namespace {

// 5 x 7 letters, a row a string, '#' set.
constexpr const char* kL[7] = {"#....", "#....", "#....", "#....", "#....", "#....", "#####"};
constexpr const char* kR[7] = {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"};

constexpr Uint16 kGroup = 0x6000;

}  // namespace

std::vector<bool> marker_bits(int width, int height, const std::vector<Marker>& markers) {
  std::vector<bool> bits(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  // Seven cells make a letter's height, so the shorter side is divided by 30 and then by 7. At
  // 3000 x 2400 this gives 2400 / 30 / 7 = 11 and a letter of 55 x 77 pixels; under 420 the
  // minimum of 2 takes over.
  const int cell = std::max(2, std::min(width, height) / 30 / 7);
  for (const Marker& m : markers) {
    const char* const* glyph = m.side == 'R' ? kR : kL;
    const int x0 = static_cast<int>(std::lround(m.at.x)) - 5 * cell / 2;
    const int y0 = static_cast<int>(std::lround(m.at.y)) - 7 * cell / 2;
    for (int gy = 0; gy < 7; ++gy)
      for (int gx = 0; gx < 5; ++gx) {
        if (glyph[gy][gx] != '#') continue;
        for (int dy = 0; dy < cell; ++dy)
          for (int dx = 0; dx < cell; ++dx) {
            const int x = x0 + gx * cell + dx, y = y0 + gy * cell + dy;
            // x is tested as well as y, since an x past the right edge would otherwise set a bit
            // in the next row.
            if (x >= 0 && y >= 0 && x < width && y < height)
              bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = true;
          }
      }
  }
  return bits;
}

Status write_marker_overlay(const std::filesystem::path& file, const std::vector<Marker>& markers) {
  process::set_up_dcmtk();
  DcmFileFormat ff;
  // DCMTK may leave large values on disk to be read later. Everything is loaded now, because the
  // file they would come from is replaced below.
  if (ff.loadFile(file.c_str()).bad() || ff.loadAllDataIntoMemory().bad())
    return Status::failure(file.string() + ": the DICOM file cannot be read", Fault::io);
  DcmDataset& ds = *ff.getDataset();
  Uint16 rows = 0, cols = 0;
  ds.findAndGetUint16(DCM_Rows, rows);
  ds.findAndGetUint16(DCM_Columns, cols);
  if (rows == 0 || cols == 0) return Status::failure(file.string() + ": no picture to mark", Fault::local);
  // The group is ours: an earlier set of markers is replaced.
  for (const Uint16 e : std::initializer_list<Uint16>{0x0010, 0x0011, 0x0022, 0x0040, 0x0050, 0x0100, 0x0102, 0x1500, 0x3000}) {
    DcmTagKey key(kGroup, e);
    ds.findAndDeleteElement(key);
  }
  if (!markers.empty()) {
    const auto bits = marker_bits(cols, rows, markers);
    std::vector<Uint16> words((bits.size() + 15) / 16);
    // Pixel i goes to bit i % 16 of word i / 16, lowest bit first, and rows are not padded: with
    // 10 columns the second row starts at bit 10 of word 0.
    for (std::size_t i = 0; i < bits.size(); ++i)
      if (bits[i]) words[i / 16] = static_cast<Uint16>(words[i / 16] | (1u << (i % 16)));
    bool ok = true;
    ok = ok && ds.putAndInsertUint16(DcmTag(kGroup, 0x0010, EVR_US), rows).good();
    ok = ok && ds.putAndInsertUint16(DcmTag(kGroup, 0x0011, EVR_US), cols).good();
    ok = ok && ds.putAndInsertString(DcmTag(kGroup, 0x0022, EVR_LO), "Side markers").good();
    ok = ok && ds.putAndInsertString(DcmTag(kGroup, 0x0040, EVR_CS), "G").good();
    ok = ok && ds.putAndInsertString(DcmTag(kGroup, 0x0050, EVR_SS), "1\\1").good();
    ok = ok && ds.putAndInsertUint16(DcmTag(kGroup, 0x0100, EVR_US), 1).good();
    ok = ok && ds.putAndInsertUint16(DcmTag(kGroup, 0x0102, EVR_US), 0).good();
    ok = ok && ds.putAndInsertString(DcmTag(kGroup, 0x1500, EVR_LO), "MARKERS").good();
    ok = ok && ds.putAndInsertUint16Array(DcmTag(kGroup, 0x3000, EVR_OW), words.data(),
                                          static_cast<unsigned long>(words.size())).good();
    if (!ok) return Status::failure(file.string() + ": the markers cannot be added", Fault::local);
  }
  // Beside the file under the station's temporary pattern, synced, renamed over it.
  const auto temp = file.parent_path() / (".orvexa-" + file.filename().string() + "." + std::to_string(::getpid()) + ".part");
  // Saving in the syntax the file was read in leaves compressed pixels as they are.
  const E_TransferSyntax xfer = ds.getOriginalXfer();
  if (ff.saveFile(temp.c_str(), xfer == EXS_Unknown ? EXS_LittleEndianExplicit : xfer).bad()) {
    ::unlink(temp.c_str());
    return Status::failure(file.string() + ": the marked file cannot be written", Fault::io);
  }
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced || ::rename(temp.c_str(), file.c_str()) != 0) {
    // Kept before unlink, which may change errno.
    const int err = errno;
    ::unlink(temp.c_str());
    return Status::failure(file.string() + ": " + std::strerror(err), Fault::io);
  }
  return {};
}

}  // namespace orvexa::review
