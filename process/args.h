#pragma once
// The argument line a processing script receives from the station, turned
// into the image name and the recipe. The values are positional, each after
// a "_", and follow the image name inside one token; the name itself may
// hold "_", so the values are counted from the end of the token.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvexa::process {

enum class OutlierKind { bright, dark };

// The largest median and outlier radius: a kernel of 61 x 61 pixels,
// already far beyond any denoising a radiograph wants. The median's cost
// grows with the radius (about 4 (radius + 1) counter updates per pixel
// for large kernels), so the cap keeps a job to seconds; a larger radius is
// taken as this one, with a warning.
inline constexpr double kMaxRankRadius = 30;
// The largest unsharp mask radius (Gaussian sigma, pixels), likewise.
inline constexpr double kMaxUnsharpRadius = 100;

// The recipe in the order the station sends it. The initialisers are the
// values the station uses when a technique leaves a field empty.
struct Recipe {
  bool invert = false;
  double multiply = 1;
  double divide = 1;
  double usm_radius = 20;   // Gaussian sigma in pixels
  double usm_weight = 0.5;  // 0 <= weight < 1
  double median_radius = 0.5;
  bool equalize = false;
  bool normalize = false;
  double saturation = 10;   // percent of pixels allowed to saturate, both ends together
  double outlier_radius = 0.9;
  double outlier_threshold = 100;
  OutlierKind outlier_kind = OutlierKind::bright;
  bool despeckle = false;
  bool flip_h = false;
  bool flip_v = false;
  int rotation = 0;         // 0, 90, 180 or 270 degrees clockwise
  double black = 0;         // histogram window; 0/0 = none
  double white = 0;
};

inline constexpr int kStationValues = 18;  // station edition
inline constexpr int kShortValues = 16;    // records edition and earlier build

struct Job {
  std::string name;          // base name of the delivered image
  Recipe recipe;
  int values_found = 0;      // how many recipe fields the line carried
  // CR raw lines only.
  std::optional<int> width;
  std::optional<int> height;
  std::string fourth;        // scan mode letter or pixel size in inches
  std::string stamp;         // yyyymmddhhnnss, empty when absent or malformed
  std::vector<std::string> warnings;  // values that fell back to defaults
};

std::vector<std::string> split_fields(std::string_view token);

// Applies `values` in recipe order onto the defaults; empty, non-numeric or
// out-of-range entries keep the default and add a warning.
Recipe parse_recipe(const std::vector<std::string>& values, std::vector<std::string>& warnings);

// How many recipe values a plain token ends with, from the fields that only
// one of the layouts has at a given place: the outlier kind (BRIGHT/DARK) is
// the 7th field from the end in the station layout and the 5th in the short
// one. None when neither matches.
std::optional<int> detect_value_count(const std::vector<std::string>& fields);

// A plain job: one token, name then `value_count` values.
Job parse_plain(std::string_view token, int value_count);

// A CR raw job: token 1 = name + values + width + height + fourth value,
// token 2 = time stamp, token 3 = the name, which tells where the values start.
Job parse_cr(std::string_view token1, std::string_view stamp, std::string_view name);

}  // namespace orvexa::process
