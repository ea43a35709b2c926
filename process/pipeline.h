#pragma once
// One job from start to end: find the delivered image, read it, run the
// recipe, hand back what the writers need.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/args.h"
#include "process/image.h"
#include "process/ops.h"
#include "process/raw_readers.h"

namespace orvexa::process {

enum class Kind { nef, img, bmp, xyz, orx, idx, dcm, jpg, avi };

// "NEF", "IMG", "BMP", "XYZ", "ORX", "IDX", "DCM", "JPG", "AVI" in any case.
std::optional<Kind> kind_from_name(std::string_view name);
const char* kind_name(Kind k);
// The file extension a kind is delivered with (Idexx files are .ORX too).
const char* kind_extension(Kind k);

// The job line as the script received it (1 or 3 tokens). A plain token's
// name is split off where the value count says (`values`, else the marker
// fields, else the split that names an existing file, trying the longest
// value lists first). Throws std::invalid_argument on a wrong token count.
Job parse_job(const std::vector<std::string>& tokens, std::optional<int> values,
              const std::function<bool(const std::string&)>& image_exists);

// Reads the image; for .ORX without an explicit kind, a file whose header
// size matches its length is an Orex file, anything else an Idexx file.
// `receptor`, when given, learns what the file and the job line say about
// the receptor: plate scanners (BMP, XYZ, ORX, IDX, DCM) against panels and
// cameras, and the pixel spacing from the Orex header, the DICOM file or
// the CR line's pixel size in inches, in that order.
Image read_image(ByteSource* src, const std::string& path, Kind kind, const SizeHint& hint,
                 Receptor* receptor = nullptr, std::string_view line_pixel_inches = {});
Kind resolve_orx(ByteSource& src);

// What is left for the writers after the pixel work: the geometry and the
// histogram window, applied while the result is written.
struct Finish {
  Geometry geometry;
  Lut window;  // empty when there is none
};

// Runs the recipe in its order; `nopro` keeps only flips, rotation and the
// window. `trace` (optional) hears the name of each step as it ends.
Finish run_recipe(Image& img, const Recipe& r, bool nopro, int threads,
                  const std::function<void(const char*)>& trace = {});

}  // namespace orvexa::process
