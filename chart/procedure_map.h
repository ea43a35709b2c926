#pragma once
// The installation's table from a worklist step's requested procedure to
// the chart's technique (species, region and, when given, the size row),
// kept in "procedures.txt" of the installation folder, one mapping a line:
//
//   PROCEDURE|SPECIES|REGION|SIZE
//
// UTF-8, the size optional, blank lines and lines starting with '#' skipped.
// And the match of an animal's species (as a record or a step names it) to
// the species of the chart.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace orvexa::chart {

class ChartTables;

inline constexpr const char* kProceduresFile = "procedures.txt";
inline std::string procedures_path(const std::string& inst_dir) { return inst_dir + "\\" + kProceduresFile; }

struct ProcedureTechnique {
  std::string procedure, species, region, size;  // size empty: the region's default row
  bool operator==(const ProcedureTechnique&) const = default;
};

// What a step says it asks for: the Requested Procedure's code and
// description, and the step's own description.
struct ProcedureKeys {
  std::string code, description, step_description;
  // The name the operator knows the procedure by: the description, else the
  // step's, else the code.
  std::string shown() const;
};

// The mapping for the code, else for the description, else for the step's
// description; case and surrounding blanks do not count.
std::optional<ProcedureTechnique> find_technique(const std::vector<ProcedureTechnique>& table,
                                                 const ProcedureKeys& keys);

// A file as read: the mappings of its good lines, and one warning for each
// line that is not used ("line N: why").
struct ProcedureTable {
  std::vector<ProcedureTechnique> rows;
  std::vector<std::string> warnings;
  // What the rows do not hold, as comments: the file's own, and each line
  // not used as "# not used: <the line>".
  std::vector<std::string> kept;
};
ProcedureTable parse_procedures(std::string_view text);
// The kept comments, then the rows: a save from the setup window loses
// nothing typed into the file by hand.
std::string procedures_text(const std::vector<ProcedureTechnique>& rows, const std::vector<std::string>& kept = {});
// Why rows cannot be saved as they are (a field missing, a '|' or a line
// break inside one, a procedure twice), one line each; empty when they can.
std::vector<std::string> procedure_problems(const std::vector<ProcedureTechnique>& rows);

// The installation's table; no file is an empty table, an unreadable one a
// warning.
ProcedureTable read_procedures(const Files& files, const std::string& inst_dir);
// Whole or not at all; nothing is written while procedure_problems finds any.
Status write_procedures(const Files& files, const std::string& inst_dir, const std::vector<ProcedureTechnique>& rows,
                        const std::vector<std::string>& kept = {});

// Whether a chart row's size is the size asked for: the mark of the default
// row ('*'), case and blanks do not count.
bool same_size(std::string_view chart_size, std::string_view wanted);

// The chart species an animal's species names: the same name, case and a
// parenthesised note at the end ("Canine (example)") not counting, else by
// the common and the formal name of the same animal (Dog and Canine, Cat and
// Feline, Horse and Equine). None when no species of the chart fits.
std::optional<std::size_t> match_species(const std::vector<std::string>& chart_species, std::string_view species);

// The chart's names as the lists offer them, read with cursors of their own
// so that the main window's selection does not move; empty when the chart
// is not open.
struct ChartNames {
  std::vector<std::string> species;
  std::vector<std::pair<std::string, std::string>> regions;  // species, region
  std::vector<std::string> regions_of(std::string_view species) const;
};
ChartNames chart_names(ChartTables& tables);
// The sizes of a species' region in the technique table, as its grid shows
// them (the default marked '*'), read the same way.
std::vector<std::string> chart_sizes(ChartTables& tables, std::string_view species, std::string_view region);

}  // namespace orvexa::chart
