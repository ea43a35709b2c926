#pragma once
// The chart's image-processing recipes as preset files for an outside image
// viewer ("Create CC Filters"): one file each for small, medium and large
// patients, holding for every species and region the recipe of the row of
// that size class. The station never reads them.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "chart/chart_tables.h"
#include "platform/files.h"

namespace orvexa::records {

// In the installation folder, in the order they are created.
inline constexpr std::array<const char*, 3> kFilterFiles = {"filters_small.txt", "filters_medium.txt",
                                                            "filters_large.txt"};

// The viewer's patient type of a species as stored (upper case).
std::string filter_type_name(std::string_view species);
// The rows (from 1) a region of `rows` technique rows gives the small,
// medium and large file: k, 2k and 3k with k = rows / 3 to the nearest
// whole number, kept within 1 .. rows.
std::array<int, 3> size_class_rows(int rows);
// The recipe fields of a region block, in their order, with their keys.
struct FilterKey {
  const char* key;
  const char* field;
};
const std::vector<FilterKey>& filter_keys();

// Writes the three files of the chart open in `tables` into `inst_dir`
// (a station path). Each file is built whole and put in place atomically,
// so a viewer never reads half a file; a file that cannot be written is
// returned with the platform's text and the run stops (files already put in
// place keep their new content, the rest their old one); so is a chart the
// engine cannot read. The data sets are left where they were, their scroll
// events held meanwhile, so nothing is picked or sent to a generator on the
// way. A chart that is not open is a failure without text: nothing to write
// and nothing to tell.
Status create_cc_filters(chart::ChartTables& tables, const Files& files, const std::string& inst_dir);

}  // namespace orvexa::records
