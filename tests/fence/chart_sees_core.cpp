// Must not compile: the chart rules reaching up for a window.
#include "engine/data_set.h"  // below: allowed
#include "core/state.h"
