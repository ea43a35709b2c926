#pragma once
// The CR scanners' programs through the desktop. Closing the Orex/Idexx
// program's window is all the import watcher needs today; leaving the ScanX
// menu (keys typed into its console window) comes with the scanner pages.

#include "devices/devices.h"
#include "platform/desktop.h"

namespace orvexa::devices {

class DesktopScannerControl : public ScannerControl {
 public:
  explicit DesktopScannerControl(Desktop& desktop) : desktop_(desktop) {}
  void miniscan_close(StationState&) override {}
  void orex_close() override;

 private:
  Desktop& desktop_;
};

}  // namespace orvexa::devices
