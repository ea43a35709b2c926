#pragma once
// Chart upkeep shared by the setup window and the installation tool: finding
// (and deleting) orphan rows, and packing a table in place.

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

// Close, open exclusively, pack, close, and back to shared opening.
void pack_exclusive(engine::DataSet& d);

// The rebuild of one user's chart on its three open data sets: filters off,
// orphans deleted, each table packed (the data sets are closed afterwards).
Orphans clean_and_pack(engine::DataSet& species, engine::DataSet& regions, engine::DataSet& tech);

}  // namespace orvexa::chart
