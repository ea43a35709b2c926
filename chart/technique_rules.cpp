#include "chart/technique_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "chart/ladders.h"
#include "devices/registry.h"
#include "platform/text.h"

namespace orvexa::chart {

namespace {

std::string get(const Row& row, const char* field) {
  auto it = row.find(field);
  return it == row.end() ? std::string() : it->second;
}

// Two decimals right-aligned in `width` characters, blank-filled; wider
// values are written in full.
std::string fixed2(double v, int width) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.2f", width, v);
  return buf;
}

// A number that must be a number as a whole: blanks around it are allowed,
// anything else makes the text unusable for arithmetic.
std::optional<double> strict_number(std::string_view s) {
  const std::string t = trim(s);
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  return read_real(t);
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// First entry of a generator file's list whose value is at least `value`,
// else its last entry. An empty list leaves nothing to store.
const std::string& snap_to_list(const std::vector<std::string>& list, const std::string& value,
                                const char* what, const std::string& gen_unit) {
  if (list.empty())
    throw GateError("The generator technique file " + quoted(gen_unit) + " has no " + what +
                    " values: the technique cannot be stored.");
  const double v = read_real(value);
  for (const auto& entry : list)
    if (read_real(entry) >= v) return entry;
  return list.back();
}

double number_for_arithmetic(const std::string& entry, const char* what, const std::string& gen_unit) {
  if (auto n = strict_number(entry)) return *n;
  throw GateError("The generator technique file " + quoted(gen_unit) + " lists " + quoted(entry) + " as an " +
                  what + " value, which is not a number: the technique cannot be stored.");
}

void generator_file_values(Row& row, const GateContext& ctx) {
  static const PickLists kNone;
  const PickLists& lists = ctx.lists ? *ctx.lists : kNone;
  row["KVP"] = snap_to_list(lists.kvp, get(row, "KVP"), "kVp", ctx.gen_unit);
  if (ctx.mas_mode == false) {
    row["MA"] = snap_to_list(lists.ma, get(row, "MA"), "mA", ctx.gen_unit);
    row["TIME"] = snap_to_list(lists.time, get(row, "TIME"), "exposure time", ctx.gen_unit);
    const double ma = number_for_arithmetic(row["MA"], "mA", ctx.gen_unit);
    double time = number_for_arithmetic(row["TIME"], "exposure time", ctx.gen_unit);
    if (ctx.time_unit == "msec") time /= 1000;
    row["MAS"] = fixed2(ma * time, 6);
  } else if (ctx.mas_mode == true) {
    row["MAS"] = snap_to_list(lists.mas, get(row, "MAS"), "mAs", ctx.gen_unit);
  }
}

void clamp_kvp(Row& row, int top) {
  const int kv = read_int(get(row, "KVP"));
  if (kv < ladder::kKvpMin) row["KVP"] = std::to_string(ladder::kKvpMin);
  else if (kv > top) row["KVP"] = std::to_string(top);
}

void gxr_values(Row& row, const GateContext& ctx) {
  if (get(row, "MAS") != ctx.mas_at_edit) mas_calc(row);
  clamp_kvp(row, ladder::kKvpMaxGxr);

  const auto ma = ladder::ma();
  const double want_ma = read_real(get(row, "MA"));
  size_t m = ma.size() - 1;
  for (size_t i = 0; i < ma.size(); ++i) {
    if (ma[i].number >= want_ma) {
      m = i;
      break;
    }
  }
  row["MA"] = ma[m].text;
  row["MA_SET"] = std::to_string(m);

  // Only the exact ladder text names a step ("100 ms" is not "100ms"); a
  // time that is not recognised falls to the shortest step, never a longer one.
  const auto time = ladder::time();
  const std::string typed_time = get(row, "TIME");
  size_t t = 0;
  bool found = false;
  for (size_t i = 0; i < time.size() && !found; ++i) {
    if (typed_time == time[i].text) {
      t = i;
      found = true;
    }
  }
  if (!found) row["TIME"] = time[0].text;
  row["TIME_SET"] = std::to_string(t);

  row["MAS"] = fixed2(ma[m].number * time[t].seconds, 8);
}

void portable_values(Row& row) {
  clamp_kvp(row, ladder::kKvpMaxPortable);
  const auto mas = ladder::mas();
  const double want = read_real(get(row, "MAS"));
  size_t s = mas.size() - 1;
  for (size_t i = 0; i < mas.size(); ++i) {
    if (mas[i].number >= want) {
      s = i;
      break;
    }
  }
  row["MAS"] = mas[s].text;
  row["MA_SET"] = std::to_string(s);
}

void camera_values(Row& row, const GateContext& ctx) {
  const auto iso = ladder::iso_for(ctx.capdevice, ctx.edition);
  const double want = read_real(get(row, "ISO"));
  bool found = false;
  for (size_t i = 0; i < iso.size() && !found; ++i) {
    if (iso[i].number >= want) {
      row["ISO"] = iso[i].text;
      row["ISO_SET"] = std::to_string(static_cast<int>(i) + ladder::kIsoCodeOffset);
      found = true;
    }
  }
  // Above the top step the row falls back to the lowest sensitivity with a
  // code no camera accepts, so the camera is left as it is rather than set
  // to its most sensitive step.
  if (!found) {
    row["ISO"] = iso[0].text;
    row["ISO_SET"] = "1";
  }

  if (!ladder::uses_extended_iso(ctx.capdevice, ctx.edition)) return;
  const auto noise = ladder::noise();
  const std::string typed = get(row, "NOISE");
  for (size_t i = 0; i < noise.size(); ++i) {
    if (typed == noise[i]) {
      row["NOISE_SET"] = std::to_string(i);
      return;
    }
  }
  row["NOISE"] = noise[0];
  row["NOISE_SET"] = "0";
}

void on_off(Row& row, const char* field, const char* fallback) {
  const std::string up = to_upper(get(row, field));
  if (up != "ON" && up != "OFF") row[field] = fallback;
}

}  // namespace

void tech_before_post(Row& row, const GateContext& ctx) {
  // Work on a copy so a refused store leaves the row the operator is editing
  // untouched.
  Row r = row;
  if (ctx.gen_unit == devices::kGxrUnit) gxr_values(r, ctx);
  else if (ctx.gen_unit == devices::kPortableUnit) portable_values(r);
  else generator_file_values(r, ctx);

  camera_values(r, ctx);

  on_off(r, "EQUAL", "Off");
  on_off(r, "NORMAL", "OFF");
  on_off(r, "DESPECK", "OFF");
  row = std::move(r);
}

namespace {

// A code field that is a code as a whole and names a step of a ladder of
// `count` steps.
std::optional<size_t> strict_code(std::string_view field, size_t count) {
  const auto v = whole_number(field);
  if (!v || *v < 0 || static_cast<size_t>(*v) >= count) return std::nullopt;
  return static_cast<size_t>(*v);
}

bool same_number(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b)); }

}  // namespace

std::vector<std::string> generator_misfits(const Row& row, const std::string& gen_unit) {
  std::vector<std::string> why;
  const bool gxr = gen_unit == devices::kGxrUnit;
  if (!gxr && gen_unit != devices::kPortableUnit) return why;
  const int top = gxr ? ladder::kKvpMaxGxr : ladder::kKvpMaxPortable;
  const std::string kv = trim(get(row, "KVP"));
  if (const int v = read_int(kv); kv.empty() || v < ladder::kKvpMin || v > top)
    why.push_back("kVp " + quoted(kv) + " is outside " + std::to_string(ladder::kKvpMin) + "-" + std::to_string(top));
  const std::string code = trim(get(row, "MA_SET"));
  if (gxr) {
    const auto ma = ladder::ma();
    const std::string ma_text = trim(get(row, "MA"));
    const auto m = strict_code(code, ma.size());
    if (!m || ma_text.empty() || !same_number(read_real(ma_text), ma[*m].number))
      why.push_back("mA " + quoted(ma_text) + " with code " + quoted(code) + " is not one of its mA steps");
    const auto time = ladder::time();
    const std::string time_text = trim(get(row, "TIME"));
    const std::string time_code = trim(get(row, "TIME_SET"));
    const auto t = strict_code(time_code, time.size());
    if (!t || time_text != time[*t].text)
      why.push_back("time " + quoted(time_text) + " with code " + quoted(time_code) + " is not one of its time steps");
  } else {
    const auto mas = ladder::mas();
    const std::string mas_text = trim(get(row, "MAS"));
    const auto s = strict_code(code, mas.size());
    if (!s || mas_text.empty() || !same_number(read_real(mas_text), mas[*s].number))
      why.push_back("mAs " + quoted(mas_text) + " with code " + quoted(code) + " is not one of its mAs steps");
  }
  return why;
}

void mas_calc(Row& row) {
  const auto ma = ladder::ma();
  const auto time = ladder::time();
  const double target = read_real(get(row, "MAS"));

  auto product_of = [&](size_t t, size_t m) { return ma[m].number * time[t].ms * 0.001; };

  double smallest = std::fabs(product_of(0, 0) - target);
  size_t best_t = 0, best_m = 0;
  double accepted_error = smallest;
  double accepted_product = product_of(0, 0);

  // Time is the outer loop and current the inner one, so among pairs whose
  // errors lie within 1 percent of each other the shorter time and then the
  // lower current win: they are met first and a later pair must beat them
  // by more than 1 percent to be taken.
  for (size_t t = 0; t < time.size(); ++t) {
    for (size_t m = 0; m < ma.size(); ++m) {
      const double product = product_of(t, m);
      const double error = std::fabs(product - target);
      if (error < smallest) {
        smallest = error;
        if (error == 0) {
          row["MA"] = ma[m].text;
          row["MA_SET"] = ladder::code2(static_cast<int>(m));
          row["TIME"] = time[t].text;
          row["TIME_SET"] = ladder::code2(static_cast<int>(t));
          return;
        }
      }
      if (smallest < accepted_error && std::fabs((1 - smallest / accepted_error) * 100) > 1) {
        accepted_error = error;
        accepted_product = product;
        best_t = t;
        best_m = m;
      }
    }
  }
  row["MA"] = ma[best_m].text;
  row["MA_SET"] = ladder::code2(static_cast<int>(best_m));
  row["TIME"] = time[best_t].text;
  row["TIME_SET"] = ladder::code2(static_cast<int>(best_t));
  row["MAS"] = fixed2(accepted_product, 7);
}

std::string fspotdisp(std::string_view ma) { return read_int(ma) > 160 ? "Large" : "Small"; }

}  // namespace orvexa::chart
