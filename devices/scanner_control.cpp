#include "devices/scanner_control.h"

#include "core/texts.h"

namespace orvexa::devices {

void DesktopScannerControl::orex_close() {
  if (auto w = desktop_.find_exact(texts::kScannerInterface)) desktop_.close_window(*w, false);
}

}  // namespace orvexa::devices
