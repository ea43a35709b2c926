/*
 * Starts a panel's capture program minimized and later closes the running ones, recognising them
 * by window title. Where windows cannot be seen, a set of program paths already requested replaces
 * the title search.
 */
#include "devices/panel_programs.h"

#include "devices/drtech.h"
#include "devices/registry.h"

namespace orvexa::devices {

void DesktopPanelPrograms::start(const std::string& capdevice, const std::string& inst_dir) {
  const PanelModel* p = find_panel(capdevice);
  if (!p) return;
  // An empty registry folder means the installation folder. The join adds no separator, so one of
  // the two parts must supply it.
  const std::string folder = *p->folder ? std::string(p->folder) : inst_dir;
  const std::string program = folder + p->program;
  if (desktop_.sees_windows()) {
    if (desktop_.find_exact(p->title)) return;
  } else if (!started_unseen_.insert(program).second) {
    return;
  }
  // A capture program that cannot be started is not reported: the panel
  // simply delivers nothing.
  if (processes_.shell_open(program, "", folder, ShowState::minimized))
    desktop_.show_when_found(p->title, ShowState::minimized);
}

void DesktopPanelPrograms::stop_all() {
  Desktop& d = desktop_;
  for (const PanelModel& p : panel_models()) {
    if (!d.find_exact(p.title)) continue;
    if (p.typed_stop) {
      // Brought to the front first, so that the stop keys are typed into this program.
      if (auto w = d.find_prefix(p.title)) d.activate(*w);
      for (const char* key : drtech::kStopKeys) {
        d.send_keys(key);
        loop_.sleep(drtech::kStopKeyPauseMs);
      }
    }
    if (auto me = d.find_prefix(drtech::kStationTitlePrefix)) d.activate(*me);
    if (auto w = d.find_exact(p.title)) d.close_window(*w, p.typed_stop);
  }
}

}  // namespace orvexa::devices
