#pragma once
// The records edition's "User Settings" page of the setup window: the two
// display colours with their preview and "Save New Color Settings", and
// "Save Clinic Name" beside the clinic name field the page already has.

#include <functional>

#include "records/records.h"
#include "setup/setup.h"

namespace orvexa {

class SetupWindow;

// Adds the colours group and the clinic name's save button to the setup
// window's user settings page. `apply` puts saved colours on both windows.
void add_records_settings(SetupWindow& window, Tsetup& setup, records::Records& records, std::function<void()> apply);

}  // namespace orvexa
