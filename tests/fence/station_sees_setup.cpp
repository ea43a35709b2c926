// Must not compile: the station window reaching for the setup window.
#include "chart/chart_tables.h"  // below: allowed
#include "setup/setup.h"
