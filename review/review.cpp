/*
 * Reads a result file and does the arithmetic for showing it. The leading bytes decide between the
 * TIFF and the DICOM reader, which give the facts and, through load, the pixels. A Pyramid built
 * from the pixels serves both the first window and render, which looks pixels up in the table from
 * make_lut. The geometry rests on to_picture and to_screen, which undo each other and so must
 * change together; zooming, panning and drawing all go through to_picture.
 */
#include "review/review.h"

#include <dcmtk/dcmdata/dctk.h>
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "process/file_readers.h"
#include "process/raw_readers.h"
#include "process/writers.h"

namespace orvexa::review {
namespace {

enum class Kind { tiff, dicom, unknown };

Kind kind_of(const std::filesystem::path& file, std::string& err) {
  // O_NONBLOCK keeps the open from waiting on a pipe without a writer, and O_NOFOLLOW refuses a
  // path whose last part is a symbolic link.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    err = file.string() + ": " + std::strerror(errno);
    return Kind::unknown;
  }
  unsigned char head[132] = {};
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  ::close(fd);
  // The number 42 follows the byte-order letters in that same order: 42, 0 after II and 0, 42
  // after MM. A BigTIFF carries 43 there and is reported as neither kind.
  if (n >= 4 && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                 (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42)))
    return Kind::tiff;
  if (n == 132 && std::memcmp(head + 128, "DICM", 4) == 0) return Kind::dicom;
  err = file.string() + ": neither a TIFF nor a DICOM file";
  return Kind::unknown;
}

void from_description(const std::string& description, Facts& f) {
  process::DicomInfo info;
  process::read_result_description(description, info);
  f.row_mm = info.row_mm;
  f.col_mm = info.col_mm;
  if (info.exposure) {
    f.ei = info.exposure->index;
    f.target = info.exposure->target;
    f.di = info.exposure->deviation;
  }
}

void quiet_tiff() {
  // libtiff's handlers belong to the whole process, so from here on its failures show only in
  // return values.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
}

Result<Facts> tiff_facts(const std::filesystem::path& file) {
  quiet_tiff();
  // The "m" turns off libtiff's memory mapping; touching a mapped page beyond the end of a file
  // cut short would raise SIGBUS instead of a read error.
  std::unique_ptr<TIFF, void (*)(TIFF*)> t(TIFFOpen(file.c_str(), "rm"), TIFFClose);
  if (!t) return Status::failure(file.string() + ": the TIFF file cannot be read", Fault::io);
  Facts f;
  std::uint32_t w = 0, h = 0;
  TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
  f.width = static_cast<int>(w);
  f.height = static_cast<int>(h);
  // The text belongs to the open TIFF handle, so it is evaluated here before t closes the file.
  if (const char* d = nullptr; TIFFGetField(t.get(), TIFFTAG_IMAGEDESCRIPTION, &d) && d) from_description(d, f);
  return f;
}

// A missing element, text that is no number, and an infinite or NaN value all come back as empty;
// pos picks one value of a multi-valued element.
std::optional<double> decimal(DcmDataset& ds, const DcmTagKey& key, unsigned long pos = 0) {
  Float64 v = 0;
  if (ds.findAndGetFloat64(key, v, pos).good() && std::isfinite(v)) return v;
  return std::nullopt;
}

Result<Facts> dicom_facts(const std::filesystem::path& file) {
  process::set_up_dcmtk();
  DcmFileFormat ff;
  // Large elements (the pixels) stay on disk: only the header is read.
  if (ff.loadFile(file.c_str(), EXS_Unknown, EGL_noChange, 4096).bad())
    return Status::failure(file.string() + ": the DICOM file cannot be read", Fault::io);
  DcmDataset& ds = *ff.getDataset();
  Facts f;
  f.dicom = true;
  Uint16 rows = 0, cols = 0;
  ds.findAndGetUint16(DCM_Rows, rows);
  ds.findAndGetUint16(DCM_Columns, cols);
  f.width = cols;
  f.height = rows;
  // The first element whose two values both lie within the limits wins, the detector's spacing
  // before the general one. Row spacing is the first value, column spacing the second. When
  // neither qualifies both stay 0 and measure falls back to pixels.
  for (const DcmTagKey& key : {DCM_ImagerPixelSpacing, DCM_PixelSpacing}) {
    const auto r = decimal(ds, key, 0), c = decimal(ds, key, 1);
    if (r && c && *r >= process::kMinSpacingMm && *r <= process::kMaxSpacingMm && *c >= process::kMinSpacingMm &&
        *c <= process::kMaxSpacingMm) {
      f.row_mm = *r;
      f.col_mm = *c;
      break;
    }
  }
  f.ei = decimal(ds, DCM_ExposureIndex);
  if (f.ei) {
    f.target = decimal(ds, DCM_TargetExposureIndex);
    f.di = decimal(ds, DCM_DeviationIndex);
  }
  if (OFString uid; ds.findAndGetOFString(DCM_StudyInstanceUID, uid).good()) f.study_uid = uid.c_str();
  f.center = decimal(ds, DCM_WindowCenter);
  f.window = decimal(ds, DCM_WindowWidth);
  // Centre and width count only as a pair, with a width of at least 1. Otherwise both are dropped,
  // which sends initial_window to the histogram.
  if (!f.center || !f.window || *f.window < 1) f.center.reset(), f.window.reset();
  return f;
}

}  // namespace

Result<Facts> read_facts(const std::filesystem::path& file) {
  std::string err;
  switch (kind_of(file, err)) {
    case Kind::tiff: return tiff_facts(file);
    case Kind::dicom: return dicom_facts(file);
    case Kind::unknown: break;
  }
  return Status::failure(err, Fault::io);
}

Result<Picture> load(const std::filesystem::path& file) {
  std::string err;
  const Kind kind = kind_of(file, err);
  if (kind == Kind::unknown) return Status::failure(err, Fault::io);
  Picture p;
  try {
    process::Image img;
    if (kind == Kind::tiff) {
      std::string description;
      img = process::read_tiff(file.string(), &description);
      from_description(description, p.facts);
    } else {
      img = process::read_dicom(file.string());
      auto f = dicom_facts(file);
      if (!f) return f.status();
      p.facts = *f;
    }
    // The decoded picture has the last word on the size, so the facts and the plane agree whatever
    // the header said.
    p.facts.width = img.width;
    p.facts.height = img.height;
    p.plane.width = img.width;
    p.plane.height = img.height;
    p.plane.pixels = std::move(img.pixels);
  } catch (const std::exception& e) {
    return Status::failure(file.string() + ": " + e.what(), Fault::io);
  }
  return p;
}

// A 3000 x 2400 picture gives 1500 x 1200, 750 x 600, 375 x 300 and 188 x 150, five levels in all.
// Odd sides round up, so no row or column is lost.
Pyramid::Pyramid(Plane full) {
  levels_.push_back(std::move(full));
  while (std::max(levels_.back().width, levels_.back().height) > kSmallestSide) {
    // This reference points into levels_, so the push_back that may move the storage has to stay
    // the last step of the loop.
    const Plane& a = levels_.back();
    Plane b;
    b.width = (a.width + 1) / 2;
    b.height = (a.height + 1) / 2;
    b.pixels.resize(static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.height));
    for (int y = 0; y < b.height; ++y) {
      const std::uint16_t* r0 = a.pixels.data() + static_cast<std::size_t>(2 * y) * static_cast<std::size_t>(a.width);
      // On an odd height the last row stands in for its missing neighbour, as x1 does for the last
      // column.
      const std::uint16_t* r1 = 2 * y + 1 < a.height ? r0 + a.width : r0;
      std::uint16_t* out = b.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(b.width);
      for (int x = 0; x < b.width; ++x) {
        const int x0 = 2 * x, x1 = std::min(2 * x + 1, a.width - 1);
        // Adding 2 before dividing by 4 rounds to nearest; the sum is at most 262142 and is taken
        // in unsigned, so it cannot overflow.
        out[x] = static_cast<std::uint16_t>((unsigned{r0[x0]} + r0[x1] + r1[x0] + r1[x1] + 2) / 4);
      }
    }
    levels_.push_back(std::move(b));
  }
}

int Pyramid::level_for(double zoom) const {
  if (levels_.empty() || !(zoom > 0)) return 0;
  // Zoom 0.3 gives log2(3.33) = 1.74 and level 1, which holds half a pixel per picture pixel and
  // so still enough. The 1e-9 keeps a zoom of exactly 1/4 from slipping to level 1 through
  // rounding. Zooms above 1 come out negative and clamp to 0.
  const int l = static_cast<int>(std::floor(std::log2(1 / zoom) + 1e-9));
  return std::clamp(l, 0, levels() - 1);
}

Window initial_window(const Facts& facts, const Pyramid& pyramid) {
  if (facts.center && facts.window) return {*facts.center, *facts.window};
  if (pyramid.levels() == 0) return {};
  const Plane& p = pyramid.level(pyramid.levels() - 1);
  std::vector<std::uint32_t> hist(65536);
  for (std::uint16_t v : p.pixels) ++hist[v];
  const std::size_t n = p.pixels.size();
  // With 40000 pixels lo_at is 200 and hi_at 39799: the low end is the 201st smallest value and
  // the high end the 201st largest. In a flat picture both are found in the same step and the
  // width becomes 1.
  const std::size_t lo_at = n / 200, hi_at = n - 1 - n / 200;
  std::size_t seen = 0;
  int lo = -1, hi = 65535;
  for (int v = 0; v < 65536; ++v) {
    seen += hist[static_cast<std::size_t>(v)];
    if (lo < 0 && seen > lo_at) lo = v;
    if (seen > hi_at) {
      hi = v;
      break;
    }
  }
  lo = std::max(lo, 0);
  return {(lo + hi) / 2.0, std::max(1.0, double(hi - lo))};
}

Window dragged(Window start, int dx, int dy) {
  constexpr double kPerPixel = 64;  // 1024 screen pixels span the 16-bit range
  return {std::clamp(start.center + dy * kPerPixel, 0.0, 65535.0), std::max(1.0, start.width + dx * kPerPixel)};
}

void make_lut(Window w, bool invert, Lut& lut) {
  const double width = std::max(1.0, w.width);
  // For centre 1000 and width 200, low is 900: value 900 gives 0, 1000 gives 127.5 rounded to 128,
  // and 1100 gives 255.
  const double low = w.center - width / 2;
  for (int v = 0; v < 65536; ++v) {
    const double t = std::clamp((v - low) / width, 0.0, 1.0);
    const auto b = static_cast<std::uint8_t>(std::lround(t * 255));
    lut[static_cast<std::size_t>(v)] = invert ? static_cast<std::uint8_t>(255 - b) : b;
  }
}

namespace {

// One clockwise quarter turn of a vector on the screen (y down).
Point turn(Point p) { return {-p.y, p.x}; }
Point unturn(Point p) { return {p.y, -p.x}; }

}  // namespace

View fit(View v, int picture_w, int picture_h, int w, int h) {
  // An odd number of turns swaps the sides the screen sees. 3000 x 2400 turned once into 1200 x
  // 1200 gives min(1200 / 2400, 1200 / 3000) = 0.4. The centre stays in unturned picture
  // coordinates.
  const bool across = v.turns % 2 != 0;
  const double tw = across ? picture_h : picture_w, th = across ? picture_w : picture_h;
  v.zoom = tw > 0 && th > 0 && w > 0 && h > 0 ? std::min(w / tw, h / th) : 1;
  v.cx = picture_w / 2.0;
  v.cy = picture_h / 2.0;
  return v;
}

Point to_picture(const View& v, int screen_w, int screen_h, Point s) {
  // The steps of to_screen in reverse: zoom, then mirror, then turns. Mirror and turns cannot be
  // exchanged, since a mirror reverses the direction of a quarter turn. The zoom must not be 0.
  Point d{(s.x - screen_w / 2.0) / v.zoom, (s.y - screen_h / 2.0) / v.zoom};
  if (v.mirror) d.x = -d.x;
  for (int i = 0; i < (v.turns & 3); ++i) d = unturn(d);
  return {v.cx + d.x, v.cy + d.y};
}

Point to_screen(const View& v, int screen_w, int screen_h, Point q) {
  Point d{q.x - v.cx, q.y - v.cy};
  for (int i = 0; i < (v.turns & 3); ++i) d = turn(d);
  if (v.mirror) d.x = -d.x;
  return {d.x * v.zoom + screen_w / 2.0, d.y * v.zoom + screen_h / 2.0};
}

View zoomed(const View& v, int screen_w, int screen_h, Point at, double factor) {
  const Point before = to_picture(v, screen_w, screen_h, at);
  View z = v;
  z.zoom = std::clamp(v.zoom * factor, 1e-3, 64.0);
  // The centre moves by however far the point under the pointer slid. With the zoom already at a
  // limit the two points are equal and nothing moves.
  const Point after = to_picture(z, screen_w, screen_h, at);
  z.cx += before.x - after.x;
  z.cy += before.y - after.y;
  return z;
}

View panned(const View& v, double dx, double dy) {
  // Only the difference counts, so the screen size cancels out and 0 will do. At zoom 2 without
  // turns, a drag 10 pixels to the right moves the centre 5 picture pixels to the left.
  const Point a = to_picture(v, 0, 0, {0, 0}), b = to_picture(v, 0, 0, {dx, dy});
  View p = v;
  p.cx -= b.x - a.x;
  p.cy -= b.y - a.y;
  return p;
}

void render(const Pyramid& pyramid, const View& v, const Lut& lut, int w, int h, std::uint8_t* out, int stride) {
  if (w <= 0 || h <= 0) return;
  if (pyramid.levels() == 0) {
    for (int y = 0; y < h; ++y) std::memset(out + static_cast<std::ptrdiff_t>(y) * stride, 0, static_cast<std::size_t>(w));
    return;
  }
  const Plane& lv = pyramid.level(pyramid.level_for(v.zoom));
  // Taken from the real sizes instead of a power of two, because halving rounds up: 375 becomes
  // 188, a ratio of 0.5013.
  const double sx = double(lv.width) / pyramid.width(), sy = double(lv.height) / pyramid.height();
  // The view is axis-aligned: a level column follows either the screen's
  // column or its row, and so does a level row. Each screen column and row
  // therefore contributes one offset, and a pixel is one table look-up.
  const Point q00 = to_picture(v, w, h, {0.5, 0.5});
  // Samples lie at pixel centres, hence the halves; q10 and q01 give the step for one screen
  // column and one screen row.
  const Point q10 = to_picture(v, w, h, {1.5, 0.5});
  const Point q01 = to_picture(v, w, h, {0.5, 1.5});
  const bool x_follows_column = std::abs(q10.x - q00.x) > std::abs(q01.x - q00.x);
  constexpr std::ptrdiff_t kOut = -1;
  std::vector<std::ptrdiff_t> by_col(static_cast<std::size_t>(w)), by_row(static_cast<std::size_t>(h));
  const auto level_x = [&](double qx) {
    // floor, not a plain cast, which would turn -0.3 into 0 and draw the edge pixel outside the
    // picture.
    const auto x = static_cast<std::ptrdiff_t>(std::floor(qx * sx));
    return x >= 0 && x < lv.width ? x : kOut;
  };
  const auto level_y = [&](double qy) {
    const auto y = static_cast<std::ptrdiff_t>(std::floor(qy * sy));
    // The row is already multiplied by the level's width, so r + c below is the pixel's index
    // whichever of the two holds the row.
    return y >= 0 && y < lv.height ? y * lv.width : kOut;
  };
  for (int i = 0; i < w; ++i)
    by_col[static_cast<std::size_t>(i)] = x_follows_column ? level_x(q00.x + i * (q10.x - q00.x))
                                                           : level_y(q00.y + i * (q10.y - q00.y));
  for (int j = 0; j < h; ++j)
    by_row[static_cast<std::size_t>(j)] = x_follows_column ? level_y(q00.y + j * (q01.y - q00.y))
                                                           : level_x(q00.x + j * (q01.x - q00.x));
  const std::uint16_t* px = lv.pixels.data();
  for (int j = 0; j < h; ++j) {
    std::uint8_t* row = out + static_cast<std::ptrdiff_t>(j) * stride;
    const std::ptrdiff_t r = by_row[static_cast<std::size_t>(j)];
    if (r == kOut) {
      std::memset(row, 0, static_cast<std::size_t>(w));
      continue;
    }
    for (int i = 0; i < w; ++i) {
      const std::ptrdiff_t c = by_col[static_cast<std::size_t>(i)];
      row[i] = c == kOut ? 0 : lut[px[r + c]];
    }
  }
}

std::string Length::text() const {
  char buf[48];
  std::snprintf(buf, sizeof buf, mm ? "%.1f mm" : "%.0f px", value);
  return buf;
}

Length measure(const Facts& facts, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  // The x distance goes with the spacing between columns and the y distance with that between
  // rows: 30 across and 40 down at 0.1 mm each make 5.0 mm.
  if (facts.row_mm > 0 && facts.col_mm > 0) return {std::hypot(dx * facts.col_mm, dy * facts.row_mm), true};
  return {std::hypot(dx, dy), false};
}

Band band(std::optional<double> di) {
  if (!di || !std::isfinite(*di)) return Band::none;
  const double m = std::abs(*di);
  return m <= 1 ? Band::green : m <= 3 ? Band::yellow : Band::red;
}

std::string exposure_text(const Facts& facts) {
  if (!facts.ei) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "EI %.0f", *facts.ei);
  std::string s = buf;
  if (facts.di) {
    const double di = std::abs(*facts.di) < 0.05 ? 0.0 : *facts.di;  // no "-0.0"
    // A zero goes without a sign, other values with one; the two escaped bytes are the UTF-8
    // middle dot.
    std::snprintf(buf, sizeof buf, di == 0 ? " \xC2\xB7 DI %.1f" : " \xC2\xB7 DI %+.1f", di);
    s += buf;
  }
  return s;
}

}  // namespace orvexa::review
