/*
 * Reads, checks and writes the text table that maps requested procedures to techniques, and
 * matches names from a worklist to those in the chart. The parser and the save check enforce
 * matching rules, so rows that pass the check can be read back, and lines the parser rejects are
 * carried along as comments. Lookups compare trimmed text without regard to case. The chart
 * readers open data sets of their own and return plain lists.
 */
#include "chart/procedure_map.h"

#include <array>
#include <utility>

#include "chart/chart_tables.h"
#include "engine/data_set.h"
#include "engine/error.h"
#include "platform/text.h"

namespace orvexa::chart {

namespace {

bool same_key(std::string_view a, std::string_view b) { return iequals(trim(a), trim(b)); }

// Well-formed UTF-8: a file saved in another code page would otherwise put
// names into the header that no viewer shows.
bool utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    // The lead byte can narrow only the second byte's range; later bytes run from 0x80 to 0xBF.
    // The bytes E0 80 80, for example, fail because E0 needs at least A0 next.
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (c < 0x80) {
      ++i;
      continue;
    }
    // C0 and C1 could begin only overlong forms, so they fall through to the final rejection, as
    // do stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
      return false;
    }
    // Catches a sequence cut off at the end of the text before the loop reads past it. Since i is
    // below the size, the subtraction cannot wrap.
    if (s.size() - i - 1 < n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF)) return false;
    }
    i += n + 1;
  }
  return true;
}

// Returns one field more than there are bars, so "A|B|" gives three with the last empty, and a
// line without a bar gives one.
std::vector<std::string> fields_of(std::string_view line) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t bar = line.find('|', from);
    out.push_back(trim(line.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from)));
    if (bar == std::string_view::npos) return out;
    from = bar + 1;
  }
}

// A name without the note in parentheses at its end, trimmed, in capitals.
std::string bare(std::string_view name) {
  std::string t = trim(name);
  if (!t.empty() && t.back() == ')') {
    const std::size_t open = t.rfind('(');
    // A name that is nothing but a parenthesised note is kept whole, since removing it would leave
    // nothing to match. "Canine (example)" becomes "CANINE".
    if (open != std::string::npos && open > 0) t = trim(t.substr(0, open));
  }
  return to_upper(t);
}

// Compared exactly with the result of bare(), so entries must be in capitals and without a note.
constexpr std::array<std::pair<const char*, const char*>, 3> kAliases = {
    {{"CANINE", "DOG"}, {"FELINE", "CAT"}, {"EQUINE", "HORSE"}}};

std::string other_name(const std::string& bare_name) {
  for (const auto& [formal, common] : kAliases) {
    if (bare_name == formal) return common;
    if (bare_name == common) return formal;
  }
  return {};
}

}  // namespace

std::string ProcedureKeys::shown() const {
  for (const std::string* s : {&description, &step_description, &code})
    if (!trim(*s).empty()) return trim(*s);
  return {};
}

// Keys are the outer loop, so a code matching the last row wins over a description matching the
// first. Blank keys are skipped so that they cannot match a row with a blank procedure. Within one
// key the first row wins.
std::optional<ProcedureTechnique> find_technique(const std::vector<ProcedureTechnique>& table,
                                                 const ProcedureKeys& keys) {
  for (const std::string* key : {&keys.code, &keys.description, &keys.step_description}) {
    if (trim(*key).empty()) continue;
    for (const auto& row : table)
      if (same_key(row.procedure, *key)) return row;
  }
  return std::nullopt;
}

ProcedureTable parse_procedures(std::string_view text) {
  // A byte order mark left in place would become part of the first line, hiding a leading '#' or
  // spoiling the first procedure name.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  ProcedureTable out;
  std::vector<std::size_t> line_of;  // the line each row came from
  const auto lines = split_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Blank and comment lines are counted too, so the number agrees with what a text editor shows.
    const std::string n = "line " + std::to_string(i + 1) + ": ";
    const std::string line = trim(lines[i]);
    if (line.empty()) continue;
    if (line.starts_with('#')) {
      out.kept.push_back(line);
      continue;
    }
    if (!utf8(line)) {
      out.warnings.push_back(n + "not UTF-8 text; the line is not used.");
      // The added '#' makes the line an ordinary comment once saved: the next read keeps it as it
      // stands, without a second prefix or another warning.
      out.kept.push_back("# not used: " + line);
      continue;
    }
    auto f = fields_of(line);
    if (f.size() < 3 || f.size() > 4) {
      out.warnings.push_back(n + "not PROCEDURE|SPECIES|REGION|SIZE (" + std::to_string(f.size()) +
                             (f.size() == 1 ? " field" : " fields") + "); the line is not used.");
      out.kept.push_back("# not used: " + line);
      continue;
    }
    // A line with three fields gets an empty size here, which makes f[3] valid below.
    f.resize(4);
    if (f[0].empty() || f[1].empty() || f[2].empty()) {
      out.warnings.push_back(n + (f[0].empty() ? "no procedure" : f[1].empty() ? "no species" : "no region") +
                             "; the line is not used.");
      out.kept.push_back("# not used: " + line);
      continue;
    }
    bool twice = false;
    for (std::size_t r = 0; r < out.rows.size() && !twice; ++r) {
      if (!same_key(out.rows[r].procedure, f[0])) continue;
      out.warnings.push_back(n + "\"" + f[0] + "\" is mapped on line " + std::to_string(line_of[r]) +
                             " already; the line is not used.");
      twice = true;
    }
    if (twice) {
      out.kept.push_back("# not used: " + line);
      continue;
    }
    out.rows.push_back({f[0], f[1], f[2], f[3]});
    line_of.push_back(i + 1);
  }
  return out;
}

// Comments are gathered at the top, wherever they stood in the file, while rows keep their order.
// An empty size is written without its bar, giving the three-field form that the parser accepts.
std::string procedures_text(const std::vector<ProcedureTechnique>& rows, const std::vector<std::string>& kept) {
  std::string out;
  for (const auto& line : kept) out += line + "\r\n";
  for (const auto& r : rows) {
    out += trim(r.procedure) + "|" + trim(r.species) + "|" + trim(r.region);
    if (!trim(r.size).empty()) out += "|" + trim(r.size);
    out += "\r\n";
  }
  return out;
}

// One row can yield several messages, but at most one for a missing field, one for bad text and
// one for a duplicate.
std::vector<std::string> procedure_problems(const std::vector<ProcedureTechnique>& rows) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    const std::string n = "row " + std::to_string(i + 1) + ": ";
    if (trim(r.procedure).empty()) out.push_back(n + "no procedure");
    else if (trim(r.species).empty()) out.push_back(n + "no species");
    else if (trim(r.region).empty()) out.push_back(n + "no region");
    for (const std::string* f : {&r.procedure, &r.species, &r.region, &r.size}) {
      // A '|' would shift the fields after it and a line break would split the mapping in two when
      // read back. The untrimmed value is tested, so one at either end is reported as well.
      if (f->find_first_of("|\r\n") != std::string::npos) {
        out.push_back(n + "\"" + trim(*f) + "\" holds a '|' or a line break");
        break;
      }
      if (!utf8(*f)) {
        out.push_back(n + "not UTF-8 text");
        break;
      }
    }
    // Such a row would come back as a comment and its mapping would be lost.
    if (trim(r.procedure).starts_with('#')) out.push_back(n + "a procedure cannot start with '#'");
    // Only earlier rows are compared, so a repeated procedure is reported at its later row and not
    // at the first. Blank procedures already have their own message.
    for (std::size_t j = 0; j < i; ++j) {
      if (trim(r.procedure).empty() || !same_key(rows[j].procedure, r.procedure)) continue;
      out.push_back(n + "\"" + trim(r.procedure) + "\" is mapped on row " + std::to_string(j + 1) + " already");
      break;
    }
  }
  return out;
}

ProcedureTable read_procedures(const Files& files, const std::string& inst_dir) {
  std::string err;
  const auto text = files.read_if_present(procedures_path(inst_dir), &err);
  if (!text) {
    ProcedureTable none;
    if (!err.empty()) none.warnings.push_back(err);
    return none;
  }
  return parse_procedures(*text);
}

Status write_procedures(const Files& files, const std::string& inst_dir, const std::vector<ProcedureTechnique>& rows,
                        const std::vector<std::string>& kept) {
  // The check comes before the write, so a refused save leaves the existing file untouched, and
  // the failure text lists every problem at once.
  const auto problems = procedure_problems(rows);
  if (!problems.empty()) {
    std::string text = "The procedures are not saved:";
    for (const auto& p : problems) text += "\n" + p;
    return Status::failure(text);
  }
  return files.write_atomic(procedures_path(inst_dir), procedures_text(rows, kept));
}

// "*14" and "14" are equal here. An empty wanted size matches nothing, not even an empty chart
// size, so callers must handle the default row themselves.
bool same_size(std::string_view chart_size, std::string_view wanted) {
  std::string a = trim(chart_size), b = trim(wanted);
  if (a.starts_with('*')) a = trim(a.substr(1));
  if (b.starts_with('*')) b = trim(b.substr(1));
  return !b.empty() && iequals(a, b);
}

// The whole chart is searched for the name itself before its alias is tried. With "Dog" and
// "Canine (example)" in the chart, "Canine" gives index 1, although "Dog" comes first. The
// returned index refers to the list passed in.
std::optional<std::size_t> match_species(const std::vector<std::string>& chart_species, std::string_view species) {
  const std::string want = bare(species);
  if (want.empty()) return std::nullopt;
  for (std::size_t i = 0; i < chart_species.size(); ++i)
    if (bare(chart_species[i]) == want) return i;
  const std::string other = other_name(want);
  if (other.empty()) return std::nullopt;
  for (std::size_t i = 0; i < chart_species.size(); ++i)
    if (bare(chart_species[i]) == other) return i;
  return std::nullopt;
}

std::vector<std::string> ChartNames::regions_of(std::string_view sp) const {
  std::vector<std::string> out;
  // This comparison is exact, unlike the others here, so pass a species spelled as in the region
  // rows.
  for (const auto& [s, r] : regions)
    if (s == sp) out.push_back(r);
  return out;
}

ChartNames chart_names(ChartTables& tables) {
  ChartNames out;
  if (!tables.species.active() || !tables.regions.active()) return out;
  try {
    engine::DataSet species(tables.db_orvex, tables.species.alias());
    species.open();
    for (species.first(); !species.eof(); species.next()) out.species.push_back(species.field("SPECIES"));
    engine::DataSet regions(tables.db_orvex, tables.regions.alias());
    regions.open();
    for (regions.first(); !regions.eof(); regions.next())
      out.regions.emplace_back(regions.field("SPECIES"), regions.field("REGION"));
  } catch (const engine::Error&) {
    // An error part way through discards what was read, so callers get a complete set of names or
    // an empty one.
    return {};
  }
  return out;
}

std::vector<std::string> chart_sizes(ChartTables& tables, std::string_view species, std::string_view region) {
  std::vector<std::string> out;
  if (!tables.tech.active()) return out;
  // The wanted names are folded once before the loop; each row's names are folded the same way, so
  // capitals in the technique table do not prevent a match.
  const std::string sp = to_upper(trim(species)), re = to_upper(trim(region));
  try {
    engine::DataSet tech(tables.db_orvex, tables.tech.alias());
    tech.open();
    for (tech.first(); !tech.eof(); tech.next())
      if (to_upper(trim(tech.field("SPECIES"))) == sp && to_upper(trim(tech.field("REGION"))) == re)
        out.push_back(tech.field("SIZE"));
  } catch (const engine::Error&) {
    return {};
  }
  return out;
}

}  // namespace orvexa::chart
