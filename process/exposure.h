#pragma once
// The exposure index of a radiograph: how much radiation reached the
// receptor, on a scale shared by every receptor, so the operator sees an
// under- or overexposure that the processing would hide. It is computed
// from the image as delivered, before the recipe, and only stated: the
// pixels are never changed by it. README.md ("Exposure index") has the
// method and the two settings files.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/image.h"

namespace orvexa::process {

// How a receptor's pixel value V follows the air kerma K (µGy) at the
// receptor, as its calibration found: V = a + b K, or V = a + b log10(K).
enum class Response { linear, log };

struct Calibration {
  std::string receptor;  // the image type the receptor delivers (NEF, XYZ, ...)
  Response response = Response::linear;
  double a = 0;
  double b = 1;  // never 0
};

struct Target {
  std::string species, region;
  double index = 0;  // > 0
};

// The settings files: one entry a line, fields separated by "|", blank
// lines and lines starting with "#" ignored. A line that is not an entry
// is skipped and described in `warnings`; a later entry for the same
// receptor (or species and region) replaces an earlier one.
//   calibration: RECEPTOR|linear|A|B   or   RECEPTOR|log|A|B
//   targets:     SPECIES|REGION|TARGET
std::vector<Calibration> parse_calibrations(std::string_view text, std::vector<std::string>& warnings);
std::vector<Target> parse_targets(std::string_view text, std::vector<std::string>& warnings);
// The entry for `receptor` (or `species` and `region`), names compared
// without regard to case.
const Calibration* find_calibration(const std::vector<Calibration>& cals, std::string_view receptor);
const Target* find_target(const std::vector<Target>& targets, std::string_view species, std::string_view region);

// The part of the image the index is taken from: the rectangle inside the
// collimator's shadow, and the pixel values between the unexposed floor and
// the direct exposure beside the patient.
struct Region {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // columns [x0, x1), rows [y0, y1)
  std::uint16_t low = 0, high = 0;      // values [low, high] count
  std::size_t pixels = 0;               // how many of the rectangle's sampled pixels count
};

// The value of interest: the median of the counted pixels; none when too
// few pixels are left to speak for the image (an empty or blank picture).
struct ValueOfInterest {
  Region region;
  double value = 0;
};
std::optional<ValueOfInterest> value_of_interest(const Image& img);

// The air kerma (µGy) a value means under `cal`, none when the value lies
// outside what the response can give (a linear value at or below its zero).
std::optional<double> air_kerma(const Calibration& cal, double value);

// EI = 100 per µGy times the kerma the calibration gives for the value of
// interest.
inline constexpr double kIndexPerMicrogray = 100;

struct ExposureIndex {
  double index = 0;
  std::optional<double> target;
  std::optional<double> deviation;  // 10 log10(index / target)
};

double deviation_index(double index, double target);

// The whole computation for one image: none when the value of interest or
// the kerma is not known.
std::optional<ExposureIndex> exposure_index(const Image& img, const Calibration& cal,
                                            std::optional<double> target = std::nullopt);

// The DICOM decimal string of a value (at most 16 characters).
std::string decimal_string(double v);

}  // namespace orvexa::process
