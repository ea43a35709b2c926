#pragma once
// What the review pane shows of a result, without any toolkit: the picture
// and what the file says about it, a pyramid of halved copies so a frame is
// drawn from the level nearest the screen's resolution, the window and level
// as a 16-bit to 8-bit table, the view (zoom, pan, quarter turns, mirror,
// invert), lengths in millimetres, the operator's side markers and the
// exposure index's colour band. The view in ui/ only paints what this gives.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"
#include "process/buffer.h"

namespace orvexa::review {

// What a result file says besides its pixels.
struct Facts {
  int width = 0, height = 0;
  // Millimetres between rows and between columns; 0 when the file does not say.
  double row_mm = 0, col_mm = 0;
  std::optional<double> ei, target, di;  // exposure index, its target, the deviation index
  std::string study_uid;                 // DICOM results only
  std::optional<double> center, window;  // the file's own window, when it has one
  bool dicom = false;
};

// A 16-bit gray picture, rows top to bottom.
struct Plane {
  int width = 0, height = 0;
  process::PixelVector pixels;
  std::uint16_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

struct Picture {
  Facts facts;
  Plane plane;
};

// A result of orvexa-process (16-bit TIFF with its description, or DICOM,
// compressed syntaxes DCMTK decodes included), told apart by its content.
// An unreadable file comes back as the reason, never a crash.
Result<Picture> load(const std::filesystem::path& file);
// The facts alone: the header of a TIFF, a DICOM file up to its pixels.
Result<Facts> read_facts(const std::filesystem::path& file);

// Level 0 is the picture; each next one halves both sides (2 x 2 means)
// until the longer side is at most kSmallestSide.
class Pyramid {
 public:
  static constexpr int kSmallestSide = 256;
  Pyramid() = default;
  explicit Pyramid(Plane full);
  const Plane& level(int i) const { return levels_[static_cast<std::size_t>(i)]; }
  int levels() const { return static_cast<int>(levels_.size()); }
  int width() const { return levels_.empty() ? 0 : levels_[0].width; }
  int height() const { return levels_.empty() ? 0 : levels_[0].height; }
  // The level to draw from at `zoom` screen pixels per picture pixel: the
  // smallest one that still has at least one pixel per screen pixel.
  int level_for(double zoom) const;

 private:
  std::vector<Plane> levels_;
};

struct Window {
  double center = 32768, width = 65536;  // width >= 1
};
// The window of the file when it has one, else the picture's 0.5 % to
// 99.5 % range (from the smallest level).
Window initial_window(const Facts& facts, const Pyramid& pyramid);
// A right-drag of (dx, dy) screen pixels from `start`: right widens, down
// raises the level; a full screen's drag spans the 16-bit range.
Window dragged(Window start, int dx, int dy);

using Lut = std::array<std::uint8_t, 65536>;
// Value v shows as 0 below center - width/2, 255 from center + width/2,
// linearly between (rounded); inverted, 255 minus that.
void make_lut(Window w, bool invert, Lut& lut);

// How the picture lies on the screen. A screen point p maps to the picture
// point q by: undo the pan and zoom around the screen's centre, then undo
// the mirror (left-right on the screen) and the quarter turns (clockwise).
struct View {
  double zoom = 1;                     // screen pixels per picture pixel
  double cx = 0, cy = 0;               // the picture point at the screen's centre
  int turns = 0;                       // clockwise quarter turns, 0..3
  bool mirror = false;                 // left and right swapped on the screen
  bool invert = false;
  Window window;
};

struct Point {
  double x = 0, y = 0;
};

// The whole picture in a screen of w x h, centred, turned as `v` is.
View fit(View v, int picture_w, int picture_h, int w, int h);
Point to_picture(const View& v, int screen_w, int screen_h, Point screen);
Point to_screen(const View& v, int screen_w, int screen_h, Point picture);
// A wheel step at the screen point `at`: the picture point under it stays.
View zoomed(const View& v, int screen_w, int screen_h, Point at, double factor);
// A drag of (dx, dy) screen pixels moves the picture with the pointer.
View panned(const View& v, double dx, double dy);

// Draws the view into `out` (w x h bytes, `stride` bytes a row): each screen
// pixel takes the nearest pixel of the level `level_for` picks, through
// `lut`; outside the picture it is 0.
void render(const Pyramid& pyramid, const View& v, const Lut& lut, int w, int h, std::uint8_t* out, int stride);

// The length between two picture points: millimetres from the spacing, or
// picture pixels when the file gives none.
struct Length {
  double value = 0;
  bool mm = false;
  std::string text() const;  // "123.4 mm", "1234 px"
};
Length measure(const Facts& facts, Point a, Point b);

// The operator's side markers, kept in picture coordinates so they stay on
// the anatomy whatever the view.
struct Marker {
  char side = 'L';  // 'L' or 'R'
  Point at;
};

// The exposure's colour band: |DI| <= 1 green, <= 3 yellow, beyond red.
enum class Band { none, green, yellow, red };
Band band(std::optional<double> di);
// "EI 412 · DI +0.8" (or "EI 412" without a target); empty without an index.
std::string exposure_text(const Facts& facts);

}  // namespace orvexa::review
