#pragma once
// The "Procedures" tab of the setup window: the installation's table from a
// worklist step's requested procedure to the chart's species, region and
// size (chart/procedure_map.h), edited as a table with Add and Remove. The
// species, region and size cells offer the current user's chart; any text
// may still be typed.

#include <functional>
#include <string>

#include "chart/chart_tables.h"
#include "platform/files.h"

namespace orvexa {

class SetupWindow;

// Adds the tab to the setup window. `inst_dir` gives the installation
// folder when the page loads (each time it is shown) or saves.
void add_procedures_page(SetupWindow& window, const Files& files, chart::ChartTables& tables,
                         std::function<std::string()> inst_dir);

}  // namespace orvexa
