#include "process/exposure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/text.h"

namespace orvexa::process {

namespace {

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (true) {
    const std::size_t bar = line.find('|', at);
    std::string_view f = line.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at);
    while (!f.empty() && (f.front() == ' ' || f.front() == '\t')) f.remove_prefix(1);
    while (!f.empty() && (f.back() == ' ' || f.back() == '\t')) f.remove_suffix(1);
    out.push_back(f);
    if (bar == std::string_view::npos) return out;
    at = bar + 1;
  }
}

// A finite number and nothing else.
std::optional<double> number(std::string_view s) {
  if (s.empty() || s.size() > 40) return std::nullopt;
  const std::string text(s);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Calls `entry` with the fields of every line that is not blank or a
// comment; a false return makes it a warning naming the line.
template <typename F>
void each_line(std::string_view text, std::vector<std::string>& warnings, const char* expected, F entry) {
  std::size_t at = 0;
  for (int number_of_line = 1; at < text.size(); ++number_of_line) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    if (!entry(fields(line)))
      warnings.push_back("line " + std::to_string(number_of_line) + " is not " + expected + ": \"" + std::string(line) +
                         "\"");
  }
}

// The border of a profile (row or column means) that lies in the
// collimator's shadow: the runs from either end below a quarter of the way
// from the profile's floor to the median of its middle half. A quarter, not
// half, so that the patient's columns beside a bright direct exposure are
// not taken for shadow. A profile whose floor is not clearly below that
// median has no such border.
std::pair<int, int> open_span(const std::vector<double>& profile) {
  const int n = static_cast<int>(profile.size());
  std::vector<double> middle(profile.begin() + n / 4, profile.begin() + std::max(n / 4 + 1, 3 * n / 4));
  std::nth_element(middle.begin(), middle.begin() + static_cast<std::ptrdiff_t>(middle.size() / 2), middle.end());
  const double centre = middle[middle.size() / 2];
  const double floor = *std::min_element(profile.begin(), profile.end());
  if (centre - floor <= 0.2 * centre) return {0, n};
  const double cut = floor + 0.25 * (centre - floor);
  int from = 0, to = n;
  while (from < n && profile[static_cast<std::size_t>(from)] < cut) ++from;
  while (to > from && profile[static_cast<std::size_t>(to - 1)] < cut) --to;
  if (to - from < 1) return {0, n};
  return {from, to};
}

constexpr std::size_t kSampledPixels = std::size_t{1} << 20;

}  // namespace

std::vector<Calibration> parse_calibrations(std::string_view text, std::vector<std::string>& warnings) {
  std::vector<Calibration> out;
  each_line(text, warnings, "RECEPTOR|linear|A|B or RECEPTOR|log|A|B with B not 0", [&](const auto& f) {
    if (f.size() != 4 || f[0].empty()) return false;
    Calibration c;
    c.receptor = std::string(f[0]);
    if (orvexa::iequals(std::string(f[1]), "linear")) c.response = Response::linear;
    else if (orvexa::iequals(std::string(f[1]), "log")) c.response = Response::log;
    else return false;
    const auto a = number(f[2]), b = number(f[3]);
    if (!a || !b || *b == 0) return false;
    c.a = *a;
    c.b = *b;
    std::erase_if(out, [&](const Calibration& o) { return orvexa::iequals(o.receptor, c.receptor); });
    out.push_back(c);
    return true;
  });
  return out;
}

std::vector<Target> parse_targets(std::string_view text, std::vector<std::string>& warnings) {
  std::vector<Target> out;
  each_line(text, warnings, "SPECIES|REGION|TARGET with a TARGET above 0", [&](const auto& f) {
    if (f.size() != 3 || f[0].empty() || f[1].empty()) return false;
    const auto t = number(f[2]);
    if (!t || *t <= 0) return false;
    Target e{std::string(f[0]), std::string(f[1]), *t};
    std::erase_if(out, [&](const Target& o) {
      return orvexa::iequals(o.species, e.species) && orvexa::iequals(o.region, e.region);
    });
    out.push_back(e);
    return true;
  });
  return out;
}

const Calibration* find_calibration(const std::vector<Calibration>& cals, std::string_view receptor) {
  for (const auto& c : cals)
    if (orvexa::iequals(c.receptor, std::string(receptor))) return &c;
  return nullptr;
}

const Target* find_target(const std::vector<Target>& targets, std::string_view species, std::string_view region) {
  for (const auto& t : targets)
    if (orvexa::iequals(t.species, std::string(species)) && orvexa::iequals(t.region, std::string(region))) return &t;
  return nullptr;
}

std::optional<ValueOfInterest> value_of_interest(const Image& img) {
  if (img.width < 1 || img.height < 1) return std::nullopt;
  // Everything is measured on a grid of about a million pixels (every
  // fourth pixel of every fourth row of a camera's 16 megapixels): the
  // median of a million pixels spread over the field is the field's to far
  // under a gray level's worth of index, the shadow's edge is found to a
  // few pixels, and the index stays a small part of a job's time.
  int stride = 1;
  while (img.count() / (static_cast<std::size_t>(stride) * static_cast<std::size_t>(stride)) > kSampledPixels) ++stride;
  const auto sw = static_cast<std::size_t>((img.width + stride - 1) / stride);
  const auto sh = static_cast<std::size_t>((img.height + stride - 1) / stride);
  // One pass for both profiles. A side is at most 65535 pixels, so neither
  // sum can pass 32 bits.
  static_assert(static_cast<std::uint64_t>(kMaxSide) * 65535 <= UINT32_MAX);
  std::vector<std::uint32_t> col(sw, 0);
  std::vector<double> rows(sh), cols(sw);
  for (std::size_t j = 0; j < sh; ++j) {
    const std::uint16_t* p = img.row(static_cast<int>(j) * stride);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < sw; ++i) {
      const std::uint16_t v = p[i * static_cast<std::size_t>(stride)];
      col[i] += v;
      sum += v;
    }
    rows[j] = static_cast<double>(sum) / static_cast<double>(sw);
  }
  for (std::size_t i = 0; i < sw; ++i) cols[i] = static_cast<double>(col[i]) / static_cast<double>(sh);
  ValueOfInterest v;
  Region& r = v.region;
  // From the first grid line inside to the last one: what lies between
  // grid lines at an edge is not known to be open, so it is left out.
  const auto [row_from, row_to] = open_span(rows);
  const auto [col_from, col_to] = open_span(cols);
  r.y0 = row_from * stride;
  r.y1 = (row_to - 1) * stride + 1;
  r.x0 = col_from * stride;
  r.x1 = (col_to - 1) * stride + 1;

  std::vector<std::uint32_t> hist(65536, 0);
  std::size_t inside = 0;
  for (int y = r.y0; y < r.y1; y += stride) {
    const std::uint16_t* p = img.row(y);
    for (int x = r.x0; x < r.x1; x += stride) ++hist[p[x]];
    inside += static_cast<std::size_t>((r.x1 - r.x0 + stride - 1) / stride);
  }
  // The value below which a share of the rectangle's pixels lies.
  const auto quantile = [&](double share) {
    const auto want = static_cast<std::size_t>(share * static_cast<double>(inside));
    std::size_t cum = 0;
    for (std::size_t i = 0; i < hist.size(); ++i) {
      cum += hist[i];
      if (cum > want) return static_cast<int>(i);
    }
    return 65535;
  };
  // Dead and hot pixels aside, the values split into clusters with empty
  // stretches between them: the patient, and possibly the unexposed plate
  // the profiles left (a tilted or round collimator's corners) below it and
  // the direct exposure beside the patient above it. A stretch is empty when
  // each of at least two of 256 steps across the range holds under 1/50 of
  // an average step's pixels.
  const int lo = quantile(0.001), hi = quantile(0.999);
  constexpr int kSteps = 256;
  const double step = std::max(1.0, static_cast<double>(hi - lo + 1) / kSteps);
  std::array<std::size_t, kSteps> coarse{};
  for (int i = lo; i <= hi; ++i)
    coarse[std::min(kSteps - 1, static_cast<int>((i - lo) / step))] += hist[static_cast<std::size_t>(i)];
  const std::size_t empty = inside / (kSteps * 50);
  struct Cluster {
    int first, last;  // steps
  };
  std::vector<Cluster> clusters;
  for (int i = 0, gap = 2; i < kSteps; ++i) {
    if (coarse[static_cast<std::size_t>(i)] <= empty) {
      ++gap;
      continue;
    }
    if (gap >= 2 || clusters.empty()) clusters.push_back({i, i});
    else clusters.back().last = i;
    gap = 0;
  }
  if (clusters.empty()) return std::nullopt;
  // Three or more: the lowest is unexposed, the highest direct exposure.
  // Two: the profiles have taken the collimator's shadow, so the upper one
  // is the direct exposure. One: the patient fills the field (or the
  // picture is a flat exposure, as a calibration takes).
  std::size_t keep_first = 0, keep_last = clusters.size() - 1;
  if (clusters.size() >= 3) keep_first = 1, keep_last = clusters.size() - 2;
  else if (clusters.size() == 2) keep_last = 0;
  const auto value_at = [&](double s) { return static_cast<int>(std::ceil(lo + s * step)); };
  r.low = static_cast<std::uint16_t>(std::max(lo, value_at(clusters[keep_first].first)));
  r.high = static_cast<std::uint16_t>(
      clusters[keep_last].last == kSteps - 1 ? hi : std::min(hi, value_at(clusters[keep_last].last + 1) - 1));
  for (int i = r.low; i <= r.high; ++i) r.pixels += hist[static_cast<std::size_t>(i)];
  // Less than a hundredth of the picture does not speak for it.
  if (r.pixels == 0 || r.pixels * 100 < sw * sh) return std::nullopt;
  const std::size_t half = (r.pixels + 1) / 2;
  std::size_t cum = 0;
  for (int i = r.low; i <= r.high; ++i) {
    cum += hist[static_cast<std::size_t>(i)];
    if (cum >= half) {
      v.value = i;
      break;
    }
  }
  return v;
}

std::optional<double> air_kerma(const Calibration& cal, double value) {
  const double k = cal.response == Response::linear ? (value - cal.a) / cal.b : std::pow(10.0, (value - cal.a) / cal.b);
  if (!(k > 0) || !std::isfinite(k)) return std::nullopt;
  return k;
}

double deviation_index(double index, double target) { return 10 * std::log10(index / target); }

std::optional<ExposureIndex> exposure_index(const Image& img, const Calibration& cal, std::optional<double> target) {
  const auto voi = value_of_interest(img);
  if (!voi) return std::nullopt;
  const auto k = air_kerma(cal, voi->value);
  if (!k) return std::nullopt;
  ExposureIndex e;
  e.index = kIndexPerMicrogray * *k;
  if (target && *target > 0) {
    e.target = *target;
    e.deviation = deviation_index(e.index, *target);
  }
  return e;
}

std::string decimal_string(double v) {
  char buf[32];
  // Six significant digits fit the 16 characters of a decimal string at any
  // magnitude an index takes; a value beyond that is written in exponent form.
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace orvexa::process
