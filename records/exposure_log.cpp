/*
 * Turns the text of an exposure log into entries, and those into report tables, CSV and suggested
 * targets. parse_exposure_log sorts lines into entries and malformed ones; entries_between narrows
 * the entries to a period, analyse_rejects counts them, and report_tables and report_csv lay the
 * counts out. Separately, learn_targets takes medians from accepted entries and updated_targets
 * merges them into the targets text. The functions work on the text and values handed to them and
 * share no changing state. Names are grouped by their upper-case form throughout, while the first
 * spelling met is the one shown.
 */
#include "records/exposure_log.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <map>

#include "platform/text.h"

namespace orvexa::records {

namespace {

// The bar has no escape, so one typed inside a field raises the count and makes the whole line
// malformed.
constexpr std::size_t kFields = 13;

// Empty pieces are kept, so n bars give n + 1 fields and an empty line gives one. The pieces are
// views into the line and must not outlive its buffer.
std::vector<std::string_view> split_bars(std::string_view line) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0;;) {
    const std::size_t bar = line.find('|', at);
    if (bar == std::string_view::npos) {
      out.push_back(line.substr(at));
      return out;
    }
    out.push_back(line.substr(at, bar - at));
    at = bar + 1;
  }
}

std::string_view blanks_off(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A finite number in the C locale's form, nothing else: the log is written
// the same way on every station, whatever language the host speaks.
std::optional<double> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // from_chars takes a minus sign but no plus, so a leading plus is dropped first.
  if (s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Comparing the end refuses trailing text such as "12abc"; the finite test refuses "inf" and
  // "nan", which from_chars reads without error.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects text that digits() has accepted. Callers pass at most four digits, so the sum cannot
// overflow.
int value_of(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

bool is_time(std::string_view t) {
  // The length is tested first, which makes the fixed positions below valid to read. Second 60 is
  // let through for a leap second.
  if (t.size() != 19 || t[10] != ' ' || t[13] != ':' || t[16] != ':' || !is_day(t.substr(0, 10))) return false;
  const auto h = t.substr(11, 2), m = t.substr(14, 2), s = t.substr(17, 2);
  return digits(h) && digits(m) && digits(s) && value_of(h) < 24 && value_of(m) < 60 && value_of(s) < 61;
}

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing past U+10FFFF.
bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // n is the number of continuation bytes and cp starts with the payload bits of the lead byte.
    // C0 and C1 could only begin overlong forms and bytes above F4 would pass U+10FFFF, so they
    // are refused here. For C3 A9, cp starts as 3 and ends as (3 << 6) | 0x29 = 0xE9.
    if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07;
    else return false;
    // i + n is the index of the sequence's last byte; a sequence cut off by the end of the line is
    // refused before it is read.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

bool is_reason(std::string_view r) {
  // The match is exact, case included, so "Motion" is not a known reason.
  return std::find(std::begin(kRejectReasons), std::end(kRejectReasons), r) != std::end(kRejectReasons);
}

// Why a line is no entry; empty when it is one (then `e` holds it).
std::string read_entry(std::string_view line, Exposure& e) {
  // Checked before the fields because later messages quote parts of the line, which are then known
  // to be valid UTF-8.
  if (!is_utf8(line)) return "not UTF-8";
  const auto f = split_bars(line);
  if (f.size() != kFields) return std::to_string(f.size()) + " fields, not " + std::to_string(kFields);
  if (!is_time(f[0])) return "no time YYYY-MM-DD HH:MM:SS";
  // These fields are kept with their blanks, unlike EI, DI, decision and reason, which are
  // trimmed. On a later failure `e` stays partly filled, and the caller drops it.
  e.time = std::string(f[0]);
  e.user = std::string(f[1]);
  e.species = std::string(f[2]);
  e.region = std::string(f[3]);
  e.size = std::string(f[4]);
  e.receptor = std::string(f[5]);
  e.kvp = std::string(f[6]);
  e.mas = std::string(f[7]);
  const std::string_view ei = blanks_off(f[8]), di = blanks_off(f[9]);
  // An empty field leaves the value unset and is no error. EI must be above 0, while DI may be
  // zero or negative.
  if (!ei.empty()) {
    e.ei = number(ei);
    if (!e.ei || *e.ei <= 0) return "EI \"" + std::string(ei) + "\" is no number above 0";
  }
  if (!di.empty()) {
    e.di = number(di);
    if (!e.di) return "DI \"" + std::string(di) + "\" is no number";
  }
  const std::string_view decision = blanks_off(f[10]), reason = blanks_off(f[11]);
  if (decision == "accepted") e.decision = Decision::accepted;
  else if (decision == "rejected") e.decision = Decision::rejected;
  else if (decision == "pending") e.decision = Decision::pending;
  else return "decision \"" + std::string(decision) + "\" is not accepted, rejected or pending";
  // A rejected image must name a known reason, so an empty one fails there; a pending image may
  // have a known reason or none.
  if (e.decision == Decision::accepted && !reason.empty()) return "an accepted image with a reason";
  if (e.decision == Decision::rejected && !is_reason(reason)) return "reject reason \"" + std::string(reason) + "\" unknown";
  if (e.decision == Decision::pending && !reason.empty() && !is_reason(reason))
    return "reject reason \"" + std::string(reason) + "\" unknown";
  e.reason = std::string(reason);
  e.text = std::string(f[12]);
  return {};
}

// Groups by a name compared without regard to case; the first spelling met
// names the group.
struct Groups {
  std::map<std::string, Tally> by_upper;
  void add(const std::string& name, Decision d) {
    const std::string shown = name.empty() ? "(none)" : name;
    auto [it, fresh] = by_upper.try_emplace(to_upper(shown));
    if (fresh) it->second.key = shown;
    Tally& t = it->second;
    if (d == Decision::accepted) ++t.accepted;
    else if (d == Decision::rejected) ++t.rejected;
    else ++t.pending;
  }
  // The map already runs in the order of its upper-case keys, so copying it out is enough.
  std::vector<Tally> sorted() const {
    std::vector<Tally> out;
    for (const auto& [k, t] : by_upper) out.push_back(t);
    return out;
  }
};

// Takes a copy because it sorts. The list must not be empty, since n = 0 would index before its
// start; callers create a group only together with its first value. For 10, 1, 3, 2 the middle
// pair is 2 and 3, giving 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<std::string> tally_row(const Tally& t) {
  // The cells after the key follow the order of tally_columns in report_tables; change both
  // together.
  return {t.key, std::to_string(t.decided()), std::to_string(t.accepted), std::to_string(t.rejected),
          std::to_string(t.pending), percent(t.rejected, t.decided())};
}

// An entry of the targets file: SPECIES|REGION|TARGET, blanks around fields
// ignored; none for comments, blank lines and lines that are no entry.
struct TargetLine {
  std::string species, region;
  double value = 0;
};
std::optional<TargetLine> target_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string_view t = blanks_off(line);
  if (t.empty() || t.front() == '#') return std::nullopt;
  const auto f = split_bars(t);
  if (f.size() != 3 || blanks_off(f[0]).empty() || blanks_off(f[1]).empty()) return std::nullopt;
  const auto v = number(blanks_off(f[2]));
  // A target must be above 0. A line refused here is not an entry, so updated_targets leaves it in
  // place as ordinary text.
  if (!v || *v <= 0) return std::nullopt;
  return TargetLine{std::string(blanks_off(f[0])), std::string(blanks_off(f[1])), *v};
}

// A final line end adds no empty line: "a\nb\n" gives two lines. A CR stays on its line, for
// callers to strip or, as updated_targets does, to recognise the file's line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

}  // namespace

bool is_day(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  const auto y = d.substr(0, 4), m = d.substr(5, 2), dd = d.substr(8, 2);
  if (!digits(y) || !digits(m) || !digits(dd)) return false;
  const int year = value_of(y), month = value_of(m), day = value_of(dd);
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years are leap only when divisible by 400: 2000 is, 1900 is not. 2024-02-30 fails
  // because 30 exceeds 28 + 1.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

ExposureLog parse_exposure_log(std::string_view text) {
  ExposureLog log;
  int number_of_line = 0;
  for (std::string_view line : lines_of(text)) {
    // Counted before blank lines and comments are skipped, so the numbers match the file as an
    // editor shows it.
    ++number_of_line;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The "#" must be the very first character; after leading blanks the line is read as an entry.
    if (blanks_off(line).empty() || line.front() == '#') continue;
    Exposure e;
    e.line = number_of_line;
    if (std::string why = read_entry(line, e); !why.empty()) log.malformed.push_back({number_of_line, std::move(why)});
    else log.entries.push_back(std::move(e));
  }
  return log;
}

std::vector<Exposure> entries_between(const std::vector<Exposure>& entries, std::string_view from,
                                      std::string_view to) {
  std::vector<Exposure> out;
  for (const Exposure& e : entries) {
    // Days of fixed width with leading zeros sort as text just as they do by date, so no
    // conversion is needed. The bounds must have the same form, and a `from` after `to` selects
    // nothing.
    const std::string_view day = std::string_view(e.time).substr(0, 10);
    if (day >= from && day <= to) out.push_back(e);
  }
  return out;
}

RejectAnalysis analyse_rejects(const std::vector<Exposure>& in_range, std::string from, std::string to) {
  RejectAnalysis a;
  a.from = std::move(from);
  a.to = std::move(to);
  a.overall.key = "all";
  Groups regions, users, receptors;
  std::map<std::string, std::size_t> reasons;
  std::map<std::string, std::pair<std::string, std::vector<double>>> deviations;
  for (const Exposure& e : in_range) {
    if (e.decision == Decision::accepted) ++a.overall.accepted;
    else if (e.decision == Decision::rejected) ++a.overall.rejected, ++reasons[e.reason];
    else ++a.overall.pending;
    regions.add(e.region, e.decision);
    users.add(e.user, e.decision);
    receptors.add(e.receptor, e.decision);
    // Images without a DI are left out of the spread, so a region's count here can be lower than
    // its tally.
    if (e.di) {
      const std::string shown = e.region.empty() ? "(none)" : e.region;
      auto [it, fresh] = deviations.try_emplace(to_upper(shown));
      if (fresh) it->second.first = shown;
      it->second.second.push_back(*e.di);
    }
  }
  // Indexing the map adds a missing reason with 0, which is how reasons nobody used still get
  // their row.
  for (const char* r : kRejectReasons) a.by_reason.emplace_back(r, reasons[r]);
  a.by_region = regions.sorted();
  a.by_user = users.sorted();
  a.by_receptor = receptors.sorted();
  for (const auto& [k, named] : deviations) {
    DeviationSpread s;
    s.region = named.first;
    s.count = named.second.size();
    s.median = median(named.second);
    for (double d : named.second) {
      // The bands exclude each other and add up to the count. A DI of -2.5 has size 2.5 and counts
      // in within_3 only.
      const double m = std::fabs(d);
      if (m <= 1) ++s.within_1;
      else if (m <= 3) ++s.within_3;
      else ++s.beyond_3;
    }
    a.deviation.push_back(s);
  }
  return a;
}

std::string percent(std::size_t part, std::size_t whole) {
  if (whole == 0) return {};
  // Rounded half up on the exact fraction: 1/8 is 12.5, 1/16 is 6.3.
  const std::size_t tenths = (part * 2000 + whole) / (2 * whole);
  // With one part of 16, (2000 + 16) / 32 is 63 tenths, printed as "6.3".
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string figure(double v) {
  char buf[32];
  // to_chars ignores the locale, so the decimal sign is a point on every host. Past six digits
  // before the point it turns to exponent form: 1234567 gives "1.23457e+06".
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  if (ec != std::errc()) return {};
  std::string s(buf, end);
  // Negative zero would print with its sign; it is shown as plain "0".
  return s == "-0" ? "0" : s;
}

std::vector<ReportTable> report_tables(const RejectAnalysis& a) {
  std::vector<ReportTable> t;
  const std::vector<std::string> tally_columns = {"images", "accepted", "rejected", "pending", "reject rate %"};
  // Builds the tables that differ only in title, first column and groups, so their columns stay
  // alike.
  auto tallies = [&](const char* title, const char* key, const std::vector<Tally>& v) {
    ReportTable r{title, {key}, {}};
    r.columns.insert(r.columns.end(), tally_columns.begin(), tally_columns.end());
    for (const Tally& x : v) r.rows.push_back(tally_row(x));
    t.push_back(std::move(r));
  };
  {
    ReportTable r{"Overall", {"period"}, {}};
    r.columns.insert(r.columns.end(), tally_columns.begin(), tally_columns.end());
    auto row = tally_row(a.overall);
    // Replaces the tally's key "all" with the period, to match this table's first column.
    row[0] = a.from + " to " + a.to;
    r.rows.push_back(std::move(row));
    t.push_back(std::move(r));
  }
  {
    // The two shares have different bases: 2 rejects for motion among 5 rejects and 40 decided
    // images give 40.0 and 5.0.
    ReportTable r{"By reason", {"reason", "rejected", "share of rejects %", "share of images %"}, {}};
    for (const auto& [reason, n] : a.by_reason)
      r.rows.push_back({reason, std::to_string(n), percent(n, a.overall.rejected), percent(n, a.overall.decided())});
    t.push_back(std::move(r));
  }
  tallies("By region", "region", a.by_region);
  tallies("By user", "user", a.by_user);
  tallies("By receptor", "receptor", a.by_receptor);
  {
    ReportTable r{"Deviation index by region",
                  {"region", "images with DI", "median DI", "within 1 %", "1 to 3 %", "beyond 3 %"},
                  {}};
    for (const DeviationSpread& s : a.deviation)
      r.rows.push_back({s.region, std::to_string(s.count), figure(s.median), percent(s.within_1, s.count),
                        percent(s.within_3, s.count), percent(s.beyond_3, s.count)});
    t.push_back(std::move(r));
  }
  return t;
}

std::string report_csv(const std::vector<ReportTable>& tables) {
  auto cell = [](const std::string& v) {
    // Only a cell with a comma, quote or line break needs quoting; inside it a quote is doubled,
    // so a"b becomes "a""b".
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string q = "\"";
    for (char c : v) {
      if (c == '"') q += '"';
      q += c;
    }
    return q + "\"";
  };
  auto line = [&](const std::vector<std::string>& cells) {
    std::string l;
    for (std::size_t i = 0; i < cells.size(); ++i) l += (i ? "," : "") + cell(cells[i]);
    return l + "\n";
  };
  std::string out;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    if (i) out += "\n";
    out += line({tables[i].title});
    out += line(tables[i].columns);
    for (const auto& r : tables[i].rows) out += line(r);
  }
  return out;
}

std::vector<LearnedTarget> learn_targets(const std::vector<Exposure>& entries, std::size_t min_count,
                                         std::string_view targets_text) {
  struct Group {
    std::string species, region;
    std::vector<double> ei;
  };
  std::map<std::pair<std::string, std::string>, Group> groups;
  for (const Exposure& e : entries) {
    // Without both names an entry cannot stand in the targets file, whose lines need species and
    // region, so it teaches nothing.
    if (e.decision != Decision::accepted || !e.ei || e.species.empty() || e.region.empty()) continue;
    auto [it, fresh] = groups.try_emplace({to_upper(e.species), to_upper(e.region)});
    if (fresh) it->second.species = e.species, it->second.region = e.region;
    it->second.ei.push_back(*e.ei);
  }
  // A later line for the same pair overwrites an earlier one, so the last entry counts, as in
  // updated_targets.
  std::map<std::pair<std::string, std::string>, double> current;
  for (std::string_view l : lines_of(targets_text))
    if (const auto t = target_line(l)) current[{to_upper(t->species), to_upper(t->region)}] = t->value;
  std::vector<LearnedTarget> out;
  for (const auto& [key, g] : groups) {
    // A min_count of 0 acts as 1, so a median is never asked of an empty group.
    if (g.ei.size() < std::max<std::size_t>(min_count, 1)) continue;
    LearnedTarget t{g.species, g.region, median(g.ei), g.ei.size(), std::nullopt};
    // Without an entry in the targets text `current` stays unset, which tells a new target from a
    // changed one.
    if (const auto c = current.find(key); c != current.end()) t.current = c->second;
    out.push_back(std::move(t));
  }
  return out;
}

std::string updated_targets(std::string_view targets_text, const std::vector<LearnedTarget>& learned) {
  auto lines = lines_of(targets_text);
  // Where each species and region's entry that counts (the last) stands.
  std::map<std::pair<std::string, std::string>, std::size_t> at;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (const auto t = target_line(lines[i])) at[{to_upper(t->species), to_upper(t->region)}] = i;
  // The file's own line ends are kept: CR LF when its first line has them.
  const bool crlf = !lines.empty() && !lines[0].empty() && lines[0].back() == '\r';
  // Copies the lines in the same order, so the indexes in `at` hold for `out` as well; appending
  // does not shift them.
  std::vector<std::string> out(lines.begin(), lines.end());
  for (const LearnedTarget& l : learned) {
    // The entry brings its own CR where the file uses CR LF, since the loop at the end adds only
    // the LF.
    std::string entry = l.species + "|" + l.region + "|" + figure(l.suggested) + (crlf ? "\r" : "");
    if (const auto it = at.find({to_upper(l.species), to_upper(l.region)}); it != at.end()) out[it->second] = entry;
    else out.push_back(std::move(entry));
  }
  std::string text;
  // Each line ends with LF here, so a last line that had no line end gains one.
  for (const auto& l : out) text += l + "\n";
  return text;
}

}  // namespace orvexa::records
