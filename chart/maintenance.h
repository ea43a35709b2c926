#pragma once
// Chart upkeep shared by the setup window and the installation tool: finding
// (and deleting) orphan rows.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data_set.h"

namespace orvexa::chart {

struct Orphans {
  std::vector<std::uint32_t> species;  // record numbers
  std::vector<std::uint32_t> regions;
  std::vector<std::uint32_t> tech;
  bool empty() const { return species.empty() && regions.empty() && tech.empty(); }
};

// The three scans of the orphan clean-up, on open data sets whose filters are
// off: species rows without a name; region rows without a name or whose
// species is not listed; technique rows whose species and region are not a
// listed region. Names are compared ignoring case, and a row deleted by one
// scan no longer counts for the next. With `remove` the rows are deleted,
// otherwise only reported.
Orphans chk_files(engine::DataSet& species, engine::DataSet& regions, engine::DataSet& tech, bool remove);

}  // namespace orvexa::chart
