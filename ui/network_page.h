#pragma once
// The "Network" tab of the setup window: the thin view of NetworkPage.

#include <functional>

#include "setup/network_page.h"

namespace orvexa {

class SetupWindow;

// Adds the tab to the setup window. `inst_dir` gives the installation
// folder when the page loads or saves; `saved` runs after a save (the
// station restarts its sender with the new settings).
void add_network_page(SetupWindow& window, NetworkPage& page, std::function<std::string()> inst_dir,
                      std::function<void()> saved);

}  // namespace orvexa
