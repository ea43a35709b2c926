// Must not compile: the setup window reaching for the station window.
#include "chart/chart_tables.h"  // below: allowed
#include "station/form1.h"
