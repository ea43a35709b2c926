#pragma once
// The whole station program of one edition: host services, window logic,
// views and the event loop. The programs in apps/ only pick the edition.

#include "platform/edition.h"

namespace orvexa {

// Runs until the main window closes; returns the process exit status.
int run_station(Edition edition, int argc, char** argv);

}  // namespace orvexa
