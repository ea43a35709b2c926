#pragma once
// The CR scanners' programs through the desktop: the ScanX program is
// started and driven by menu keys typed into its console window, its plate
// voltage set through its settings file; the Kodak and Orex/Idexx programs
// are started as the registry describes them, and the Orex/Idexx program is
// asked to close once its image is in.

#include <string>
#include <string_view>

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
  void miniscan_close() override;
  void orex_close() override;
  const std::string& find_scanx() override;
  ScanxTyped scanx_menu(const std::string& inst_dir, const std::string& code) override;
  void scanx_minimize() override;

 private:
  // Only the station edition paces its keystrokes.
  void pause(int ms);

  Desktop& desktop_;
  Processes& processes_;
  EventLoop& loop_;
  const Files& files_;
  Edition edition_;
};

// A step a scanner maker's program is started for.
enum class ScanStep { scan, erase };

// Starts the program of the scanner `cr_type` as the registry describes it,
// for one plate; false when the scanner has no such start (unknown, driven
// through the ScanX menu, or no program for the step).
bool start_scanner_program(Processes& processes, const Files& files, Edition edition, std::string_view cr_type,
                           ScanStep step);

// The folder of the ScanX utilities under the program folder `scanx_root`,
// where the scanner keeps its settings (with the separator at the end).
std::string scanx_folder(const std::string& scanx_root);

// Writes the scanner's settings for the plate voltage `voltage`: its template
// with the voltage put in, written whole so the scanner never reads half of it.
Status write_scanx_voltage(const Files& files, const std::string& scanx_root, const std::string& voltage);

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
