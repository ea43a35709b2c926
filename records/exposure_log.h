#pragma once
// The installation's exposure log ("exposures.log"): one line per image the
// operator decided on, as the station writes it, and the figures a practice
// reads from it: the reject analysis and the exposure index targets its own
// accepted images suggest. Reading only; nothing here draws or needs Qt, so
// the admin tool's CSV output and the tests use it as it is.
//
// A line, UTF-8, fields separated by "|":
//   time (local, YYYY-MM-DD HH:MM:SS) | user | species | region | size |
//   receptor | kVp | mAs | EI | DI | decision | reason | text
// decision is "accepted", "rejected" or "pending"; reason is one of
// kRejectReasons for a rejected image and empty for an accepted one. EI and
// DI may be empty (a receptor without calibration, a region without target).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/texts.h"

namespace orvexa::records {

// In the installation folder.
inline constexpr const char* kExposureLogFile = texts::kExposureLogFile;

inline constexpr const char* kRejectReasons[] = {"positioning", "motion",    "underexposed", "overexposed",
                                                 "artefact",    "equipment", "other"};

enum class Decision { accepted, rejected, pending };

struct Exposure {
  std::string time;  // YYYY-MM-DD HH:MM:SS
  std::string user, species, region, size, receptor, kvp, mas;
  std::optional<double> ei, di;
  Decision decision = Decision::pending;
  std::string reason, text;
  int line = 0;  // in the file, from 1
};

struct MalformedLine {
  int line = 0;
  std::string why;
};

struct ExposureLog {
  std::vector<Exposure> entries;
  std::vector<MalformedLine> malformed;  // in line order
};

// Every line that is not blank and does not start with "#"; a line that is
// not an entry (a field count other than 13, a time, number, decision or
// reason that is not one, bytes that are not UTF-8) goes to `malformed`.
ExposureLog parse_exposure_log(std::string_view text);

// The entries whose day lies in [from, to] (both YYYY-MM-DD, inclusive).
std::vector<Exposure> entries_between(const std::vector<Exposure>& entries, std::string_view from,
                                      std::string_view to);
// Whether `day` is a YYYY-MM-DD day of the calendar.
bool is_day(std::string_view day);

// How many images a group holds: decided ones (accepted or rejected) make
// the reject rate; pending ones are told beside it and count in neither.
struct Tally {
  std::string key;  // the group's name as first met ("(none)" when empty)
  std::size_t accepted = 0, rejected = 0, pending = 0;
  std::size_t decided() const { return accepted + rejected; }
};

// The deviation index of the images of one region that have one (whatever
// their decision: a rejected image was an exposure too), in the bands a
// practice aims for: |DI| <= 1 on target, 1 < |DI| <= 3 to look at, beyond 3
// to act on.
struct DeviationSpread {
  std::string region;
  std::size_t count = 0;
  double median = 0;
  std::size_t within_1 = 0, within_3 = 0, beyond_3 = 0;
};

struct RejectAnalysis {
  std::string from, to;
  Tally overall;
  std::vector<std::pair<std::string, std::size_t>> by_reason;  // every reason of kRejectReasons, in its order
  std::vector<Tally> by_region, by_user, by_receptor;            // names compared without regard to case, sorted so
  std::vector<DeviationSpread> deviation;                        // regions with at least one DI, sorted
};

RejectAnalysis analyse_rejects(const std::vector<Exposure>& in_range, std::string from, std::string to);

// "12.5": a share in per cent to one decimal; empty when there is nothing to
// share (no decided image).
std::string percent(std::size_t part, std::size_t whole);
// A figure as the report and the targets file print it: up to six
// significant digits, no trailing zeros ("400", "412.5", "-0.25").
std::string figure(double v);

// A table of the report: a title, a line of column names, rows of cells.
struct ReportTable {
  std::string title;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};
std::vector<ReportTable> report_tables(const RejectAnalysis& a);
// The tables as CSV: per table its title on a line, the column names, the
// rows, and a blank line between tables.
std::string report_csv(const std::vector<ReportTable>& tables);

// The target exposure index an installation's own accepted images suggest:
// per species and region (without regard to case), the median EI of the
// accepted images that have one, when at least `min_count` do.
struct LearnedTarget {
  std::string species, region;
  double suggested = 0;
  std::size_t count = 0;
  std::optional<double> current;  // the entry of the targets file now
};
std::vector<LearnedTarget> learn_targets(const std::vector<Exposure>& entries, std::size_t min_count,
                                         std::string_view targets_text);
// The targets file with the suggestions in it: an entry for the same species
// and region is replaced where it stands (the last, when the file has it more
// than once, as that is the one that counts), others are appended; comments,
// blank lines and every other line stay as they are.
std::string updated_targets(std::string_view targets_text, const std::vector<LearnedTarget>& learned);

}  // namespace orvexa::records
