/*
 * Takes a job from its command tokens to finished pixels. The tokens are parsed into an image name
 * and a recipe, the named file is read by the reader its kind selects, and the recipe then changes
 * that image in place. Flips, rotation and the display window are not applied to the pixels here;
 * they are handed back for the writer. No state is kept between the calls, so the caller carries
 * the job, image and receptor from one to the next.
 */
#include "process/pipeline.h"

#include <charconv>
#include <stdexcept>
#include <utility>

#include "formats/cr_raw.h"
#include "platform/text.h"
#include "process/file_readers.h"

namespace orvexa::process {

std::optional<Kind> kind_from_name(std::string_view name) {
  const std::string u = to_upper(name);
  if (u == "NEF") return Kind::nef;
  if (u == "IMG") return Kind::img;
  if (u == "BMP") return Kind::bmp;
  if (u == "XYZ") return Kind::xyz;
  if (u == "ORX") return Kind::orx;
  if (u == "IDX") return Kind::idx;
  if (u == "DCM") return Kind::dcm;
  if (u == "JPG") return Kind::jpg;
  if (u == "AVI") return Kind::avi;
  return std::nullopt;
}

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::nef: return "NEF";
    case Kind::img: return "IMG";
    case Kind::bmp: return "BMP";
    case Kind::xyz: return "XYZ";
    case Kind::orx: return "ORX";
    case Kind::idx: return "IDX";
    case Kind::dcm: return "DCM";
    case Kind::jpg: return "JPG";
    case Kind::avi: return "AVI";
  }
  return "?";
}

// IDX images are stored under the ORX extension, so a search for an IDX job must look for that
// name.
const char* kind_extension(Kind k) { return k == Kind::idx ? "ORX" : kind_name(k); }

// Three tokens go straight to the CR parser, which uses neither `values` nor `image_exists`. For
// one token an explicit `values` wins, then a marker field, then the split whose image exists.
Job parse_job(const std::vector<std::string>& tokens, std::optional<int> values,
              const std::function<bool(const std::string&)>& image_exists) {
  if (tokens.size() == 3) return parse_cr(tokens[0], tokens[1], tokens[2]);
  if (tokens.size() != 1)
    throw std::invalid_argument("expected 1 token (plain job) or 3 tokens (CR raw job), got " +
                                std::to_string(tokens.size()));
  if (values) return parse_plain(tokens[0], *values);
  const std::vector<std::string> fields = split_fields(tokens[0]);
  if (const auto n = detect_value_count(fields)) return parse_plain(tokens[0], *n);
  // No marker field: the line is damaged or short. The delivered file is
  // there under its name, so the split that names it is the right one.
  const int most = static_cast<int>(fields.size()) - 1;
  // The two usual counts are tried first, then the others downwards. With 5 fields `most` is 4; if
  // both usual counts are larger, the order is 4, 3, 2, 1, 0.
  std::vector<int> order;
  for (int n : {kStationValues, kShortValues})
    if (n <= most) order.push_back(n);
  for (int n = std::min(most, kStationValues); n >= 0; --n)
    if (n != kStationValues && n != kShortValues) order.push_back(n);
  if (image_exists)
    for (int n : order) {
      Job j = parse_plain(tokens[0], n);
      if (image_exists(j.name)) return j;
    }
  // Without a match the likeliest split is still returned, so the caller can name the image it did
  // not find. `order` is empty only when there are no fields.
  return parse_plain(tokens[0], order.empty() ? 0 : order.front());
}

Kind resolve_orx(ByteSource& src) {
  unsigned char h[formats::orex::kHeaderBytes];
  if (src.read(0, h, sizeof h) && formats::orex_size_fits(formats::decode_orex_header(h)->size, src.size()))
    return Kind::orx;
  return Kind::idx;
}

namespace {

// Both limits are inclusive, and a NaN fails the comparisons, so it is rejected too.
bool believable(double mm) { return mm >= kMinSpacingMm && mm <= kMaxSpacingMm; }

// The whole trimmed text must be a number, or `r` stays as it was. For example 0.004 inches
// becomes 0.1016 mm, kept only if within the limits.
void spacing_from_line(std::string_view inches, Receptor& r) {
  const std::string t = trim(inches);
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return;
  if (const double mm = v * 25.4; believable(mm)) r.row_mm = r.col_mm = mm;
}

}  // namespace

// NEF and DCM are read from `path` even when `src` is given; the other kinds use `src`, or open
// `path` when it is null.
Image read_image(ByteSource* src, const std::string& path, Kind kind, const SizeHint& hint, Receptor* receptor,
                 std::string_view line_pixel_inches) {
  Receptor scratch;
  Receptor& r = receptor ? *receptor : scratch;
  r.plate = kind != Kind::nef && kind != Kind::img && kind != Kind::jpg && kind != Kind::avi;
  // Set before the file is opened, so that a believable pitch in an ORX header replaces it below.
  if (kind == Kind::orx || kind == Kind::idx) spacing_from_line(line_pixel_inches, r);
  switch (kind) {
    case Kind::nef: return read_camera_raw(path);
    case Kind::dcm: return read_dicom(path, &r);
    default: break;
  }
  // Declared at function level because `src` points into it until the reader returns.
  std::optional<FileSource> own;
  if (!src) src = &own.emplace(path);
  switch (kind) {
    case Kind::xyz: return read_xyz(*src, hint);
    case Kind::orx:
      if (resolve_orx(*src) == Kind::idx) return read_idexx(*src, hint);
      {
        unsigned char h[formats::orex::kHeaderBytes];
        if (src->read(0, h, sizeof h))
          if (const auto head = formats::decode_orex_header(h); head && believable(head->pitch_mm))
            r.row_mm = r.col_mm = head->pitch_mm;
      }
      return read_orex(*src, hint);
    case Kind::idx: return read_idexx(*src, hint);
    case Kind::img: return read_img(*src);
    case Kind::bmp: return read_bmp(*src);
    case Kind::jpg: return read_jpeg(*src);
    case Kind::avi: return read_avi(*src);
    default: break;
  }
  throw ReadError("unknown image type");
}

Finish run_recipe(Image& img, const Recipe& r, bool nopro, int threads, const std::function<void(const char*)>& trace) {
  const auto step = [&](const char* name) {
    if (trace) trace(name);
  };
  if (!nopro) {
    // The unsharp mask, when on, applies the point table as it reads the
    // rows: a pass fewer.
    const bool sharpen = r.usm_weight > 0 && r.usm_radius > 0;
    Lut point;
    // An empty `point` means there is nothing to apply.
    if (r.invert || r.multiply != 1 || r.divide != 1) {
      point = point_lut(r.invert, r.multiply, r.divide);
      if (!sharpen) apply_lut(img, point, threads);
      step("invert/multiply/divide");
    }
    if (sharpen) {
      unsharp_mask(img, r.usm_radius, r.usm_weight, threads, point.empty() ? nullptr : &point);
      step("unsharp mask");
    }
    if (r.median_radius > 0) {
      median_filter(img, r.median_radius, threads);
      step("median");
    }
    // The equalize/normalize table is applied by the next filter as it
    // reads the image, when there is one: a pass fewer.
    Lut pending;
    if (r.equalize || r.normalize) {
      // Both are tables from the histogram; the normalize histogram is the
      // equalized one, derived from the first without another pass.
      const Histogram h = histogram(img, threads);
      Lut lut = r.equalize ? equalize_lut(h) : identity_lut();
      if (r.normalize) lut = compose(lut, normalize_lut(r.equalize ? remap(h, lut) : h, r.saturation));
      if (r.outlier_radius > 0 || r.despeckle) pending = std::move(lut);
      else apply_lut(img, lut, threads);
      step("equalize/normalize");
    }
    const auto take = [&pending]() -> const Lut* { return pending.empty() ? nullptr : &pending; };
    if (r.outlier_radius > 0) {
      remove_outliers(img, r.outlier_radius, r.outlier_threshold, r.outlier_kind, threads, take());
      // `take` does not empty the table, so without this despeckle would apply it a second time.
      pending.clear();
      step("remove outliers");
    }
    if (r.despeckle) {
      despeckle(img, threads, take());
      pending.clear();
      step("despeckle");
    }
  }
  // Also reached with `nopro`, which skips only the pixel steps.
  Finish f;
  f.geometry = {r.flip_h, r.flip_v, r.rotation};
  if (!(r.black == 0 && r.white == 0)) f.window = window_lut(r.black, r.white);
  return f;
}

}  // namespace orvexa::process
