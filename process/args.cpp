/*
 * Splits a "_"-separated argument token into an image name and a list of processing values, and
 * turns those into a Job. parse_plain() and parse_cr() differ only in how they find the end of the
 * name and in the extra fields of the CR line; both hand the values to parse_recipe(). There a
 * Reader takes them strictly in order and overwrites a default only with a value it understands.
 * Input that is not understood ends up as text in the job's warnings instead of stopping the
 * parse.
 */
#include "process/args.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/text.h"
#include "process/image.h"

namespace orvexa::process {
namespace {

// A whole field as a number, or none: "1.5x" is not 1.5 here, because a
// half-read value would silently change the picture.
std::optional<double> number(std::string_view s) {
  // The trimmed copy needs a name of its own, because the view below points into it.
  const std::string t = trim(s);
  std::string_view v = t;
  // std::from_chars() does not accept a leading plus sign, so "+5" is read as "5".
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  double d = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  // from_chars() also reads "inf" and "nan", which the isfinite() test turns away.
  if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

// A cursor over the positional values. It only refers to both vectors, so they must outlive it.
struct Reader {
  const std::vector<std::string>& values;
  std::vector<std::string>& warnings;
  std::size_t next = 0;

  std::optional<std::string> take() {
    // The position advances even when the field is empty or missing, which keeps later fields in
    // their places.
    const std::size_t i = next++;
    if (i >= values.size()) return std::nullopt;  // short line: default, no fuss
    std::string v = to_upper(trim(values[i]));
    // An empty field means "use the default" and gives no warning. Callers can thus rely on at
    // least one character, as flag() does with front().
    if (v.empty()) return std::nullopt;
    return v;
  }
  void warn(const char* what, const std::string& v) {
    warnings.push_back(std::string(what) + " \"" + v + "\" not understood, default used");
  }
  // For Y/N fields the first letter decides, so "YES" is true. ON/OFF fields must match in full,
  // so "ONE" gives a warning and keeps the default.
  void flag(const char* what, bool& out, const char* yes, const char* no) {
    if (auto v = take()) {
      if (*v == yes || (yes[0] == 'Y' && v->front() == 'Y')) out = true;
      else if (*v == no || (no[0] == 'N' && v->front() == 'N')) out = false;
      else warn(what, *v);
    }
  }
  // A radius: negative is a typo (default kept), beyond `most` is taken as
  // `most`, which is still a strong filter, rather than the mild default.
  void radius(const char* what, double& out, double most) {
    if (auto v = take()) {
      const auto d = number(*v);
      if (!d || *d < 0) {
        warn(what, *v);
      } else if (*d > most) {
        char buf[32];
        // "%g" writes the limit as "30", where std::to_string() would write "30.000000".
        std::snprintf(buf, sizeof buf, "%g", most);
        warnings.push_back(std::string(what) + " " + *v + " is above the largest, " + buf + ", which is used");
        out = most;
      } else {
        out = *d;
      }
    }
  }
  // `ok` says which numbers the operation can use; anything else is a typo.
  template <typename Ok>
  void real(const char* what, double& out, Ok ok) {
    if (auto v = take()) {
      const auto d = number(*v);
      if (d && ok(*d)) out = *d;
      else warn(what, *v);
    }
  }
};

bool is_kind(const std::string& s) {
  const std::string u = to_upper(trim(s));
  return u == "BRIGHT" || u == "DARK";
}

}  // namespace

// Empty fields are kept, since position carries the meaning: "a__b" gives "a", "", "b". Even an
// empty token gives one field, so callers may subtract 1 from the size.
std::vector<std::string> split_fields(std::string_view token) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t p = token.find('_', start);
    if (p == std::string_view::npos) {
      out.emplace_back(token.substr(start));
      return out;
    }
    out.emplace_back(token.substr(start, p - start));
    start = p + 1;
  }
}

// The order of these reads is the line format; moving one shifts every field after it. A 16-value
// line ends with the rotation and so leaves the histogram window at 0/0. Values past the 18th are
// ignored.
Recipe parse_recipe(const std::vector<std::string>& values, std::vector<std::string>& warnings) {
  Recipe r;
  Reader in{values, warnings};
  const auto any = [](double) { return true; };
  const auto positive = [](double d) { return d > 0; };
  const auto non_negative = [](double d) { return d >= 0; };
  in.flag("invert", r.invert, "Y", "N");
  in.real("multiply", r.multiply, non_negative);
  in.real("divide", r.divide, positive);  // dividing by zero would blank the image
  in.radius("unsharp mask radius", r.usm_radius, kMaxUnsharpRadius);
  in.real("unsharp mask weight", r.usm_weight, [](double d) { return d >= 0 && d < 1; });
  in.radius("median radius", r.median_radius, kMaxRankRadius);
  in.flag("equalize", r.equalize, "ON", "OFF");
  in.flag("normalize", r.normalize, "ON", "OFF");
  in.real("saturation", r.saturation, [](double d) { return d >= 0 && d < 100; });
  in.radius("outlier radius", r.outlier_radius, kMaxRankRadius);
  in.real("outlier threshold", r.outlier_threshold, non_negative);
  if (auto v = in.take()) {
    if (*v == "BRIGHT") r.outlier_kind = OutlierKind::bright;
    else if (*v == "DARK") r.outlier_kind = OutlierKind::dark;
    else in.warn("outlier kind", *v);
  }
  in.flag("despeckle", r.despeckle, "ON", "OFF");
  in.flag("flip horizontally", r.flip_h, "Y", "N");
  in.flag("flip vertically", r.flip_v, "Y", "N");
  double rot = 0;
  in.real("rotation", rot, [](double d) {
    return d == 0 || d == 90 || d == 180 || d == 270 || d == -90 || d == 360;
  });
  // Brings the accepted angles into 0 to 270: -90 becomes 270 and 360 becomes 0. A rejected angle
  // left `rot` at 0.
  r.rotation = (static_cast<int>(rot) + 360) % 360;
  in.real("histogram black", r.black, any);
  in.real("histogram white", r.white, any);
  // 0/0 stands for no window and passes silently. Equal or reversed limits are reset with a
  // warning, and so is a black of 100 with the white left out, which reads as 100/0.
  if (!(r.black == 0 && r.white == 0) && !(r.white > r.black)) {
    warnings.push_back("histogram window " + std::to_string(r.black) + "/" + std::to_string(r.white) +
                       " is empty, no window applied");
    r.black = r.white = 0;
  }
  return r;
}

// The kind is the 12th value in both layouts. With a one-field name, a station line has 19 fields
// and the kind at index 12 = 19 - 7; a short line has 17 and 12 = 17 - 5. The size tests leave
// room for a name and keep the index from going below zero.
std::optional<int> detect_value_count(const std::vector<std::string>& fields) {
  const std::size_t n = fields.size();
  if (n >= 1 + kStationValues && is_kind(fields[n - 7])) return kStationValues;
  if (n >= 1 + kShortValues && is_kind(fields[n - 5])) return kShortValues;
  return std::nullopt;
}

Job parse_plain(std::string_view token, int value_count) {
  Job job;
  const std::vector<std::string> fields = split_fields(token);
  // At least the first field is the name, however few values there are.
  const std::size_t values = std::min(fields.size() - 1, static_cast<std::size_t>(std::max(value_count, 0)));
  const std::size_t name_fields = fields.size() - values;
  for (std::size_t i = 0; i < name_fields; ++i) {
    if (i) job.name += '_';
    job.name += fields[i];
  }
  const std::vector<std::string> vals(fields.begin() + static_cast<std::ptrdiff_t>(name_fields), fields.end());
  // Counts fields present, including empty ones that left their default in place.
  job.values_found = static_cast<int>(vals.size());
  job.recipe = parse_recipe(vals, job.warnings);
  return job;
}

Job parse_cr(std::string_view token1, std::string_view stamp, std::string_view name) {
  std::vector<std::string> rest;
  std::string job_name;
  // The "_" belongs to the prefix so that the name "ab" does not match a token starting with
  // "abc_".
  const std::string prefix = std::string(name) + "_";
  if (!name.empty() && token1.substr(0, prefix.size()) == prefix) {
    job_name = std::string(name);
    rest = split_fields(token1.substr(prefix.size()));
  } else {
    // Token 3 does not lead token 1: count from the end as for a plain job,
    // the last three fields being the size and the fourth value.
    std::vector<std::string> fields = split_fields(token1);
    // The three trailing fields must come off first, because detect_value_count() counts from the
    // end. At least one field stays for the name: of two fields only one is removed.
    std::vector<std::string> head(fields.begin(), fields.end() - std::min<std::ptrdiff_t>(3, static_cast<std::ptrdiff_t>(fields.size()) - 1));
    const int count = detect_value_count(head).value_or(kStationValues);
    const std::size_t values = std::min(head.size() - 1, static_cast<std::size_t>(count));
    const std::size_t name_fields = head.size() - values;
    for (std::size_t i = 0; i < name_fields; ++i) {
      if (i) job_name += '_';
      job_name += fields[i];
    }
    // Taken from `fields`, not `head`, so the last three are included again and both branches
    // leave `rest` in the same shape.
    rest.assign(fields.begin() + static_cast<std::ptrdiff_t>(name_fields), fields.end());
  }
  Job job;
  job.name = job_name;
  // For a `rest` of "Y", "2", "2048", "2500", "D" the recipe gets "Y" and "2", and the last three
  // become width, height and fourth value. Those are read only when all three are there.
  const std::size_t tail = std::min<std::size_t>(3, rest.size());
  std::vector<std::string> vals(rest.begin(), rest.end() - static_cast<std::ptrdiff_t>(tail));
  job.values_found = static_cast<int>(vals.size());
  job.recipe = parse_recipe(vals, job.warnings);
  if (tail == 3) {
    const auto side = [&](const std::string& s, const char* what) -> std::optional<int> {
      const auto d = number(s);
      // The range is checked before the cast, since converting a double that does not fit an int
      // is undefined. A fraction such as 2048.5 is refused, not rounded.
      if (d && *d >= 1 && *d <= kMaxSide && *d == std::floor(*d)) return static_cast<int>(*d);
      if (!trim(s).empty()) job.warnings.push_back(std::string(what) + " \"" + s + "\" not understood");
      return std::nullopt;
    };
    job.width = side(rest[rest.size() - 3], "width");
    job.height = side(rest[rest.size() - 2], "height");
    job.fourth = trim(rest.back());
  }
  const std::string st = trim(stamp);
  // Starts false for a wrong length, and the loop can only clear it. Just the length and the
  // digits are tested, not whether they form a real date.
  bool digits = st.size() == 14;
  for (char c : st) digits = digits && c >= '0' && c <= '9';
  if (digits) job.stamp = st;
  else job.warnings.push_back("time stamp \"" + st + "\" is not yyyymmddhhnnss, ignored");
  return job;
}

}  // namespace orvexa::process
