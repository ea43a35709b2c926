#pragma once
// The CR scanners' programs through the desktop: the ScanX program is
// started and driven by menu keys typed into its console window; the
// Orex/Idexx program is asked to close once its image is in.

#include "devices/devices.h"
#include "platform/desktop.h"
#include "platform/edition.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/processes.h"

namespace orvexa::devices {

class DesktopScannerControl : public ScannerControl {
 public:
  DesktopScannerControl(Desktop& desktop, Processes& processes, EventLoop& loop, const Files& files, Edition edition)
      : desktop_(desktop), processes_(processes), loop_(loop), files_(files), edition_(edition) {}
  void miniscan_close(StationState& s) override;
  void orex_close() override;
  void find_scanx(StationState& s) override;
  ScanxTyped scanx_menu(StationState& s, const std::string& code) override;
  void scanx_minimize(StationState& s) override;

 private:
  // Only the station edition paces its keystrokes.
  void pause(int ms);

  Desktop& desktop_;
  Processes& processes_;
  EventLoop& loop_;
  const Files& files_;
  Edition edition_;
};

// The DR mini-view file server, known by its window "FileServer".
class DesktopMiniView : public MiniView {
 public:
  DesktopMiniView(Processes& processes, Desktop& desktop) : processes_(processes), desktop_(desktop) {}
  void miniv_start() override;
  void miniv_end() override;

 private:
  Processes& processes_;
  Desktop& desktop_;
  bool started_unseen_ = false;  // started while no window could be seen
};

}  // namespace orvexa::devices
