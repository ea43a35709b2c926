// The records edition's fluoroscopy page: the video capture tool's viewing
// and capturing batch files. The captured video reaches the import folder,
// where the watcher takes it.

#include "core/texts.h"
#include "station/form1.h"

namespace orvexa {

namespace {

// The tool belongs to the practice and what it does once started is its own
// business, but a batch file that cannot be started is said, not ignored.
std::string start_batch(Services& svc, const char* name) {
  return svc.processes.shell_open(std::string(texts::kInstRecords) + "\\" + name, "", "", ShowState::hidden);
}

}  // namespace

void TForm1::bu_flviewClick() {
  if (const std::string e = start_batch(svc, "vdubview.bat"); !e.empty()) show_error(e);
}

void TForm1::bu_flcapClick() {
  if (const std::string e = start_batch(svc, "vdubcap.bat"); !e.empty()) show_error(e);
}

}  // namespace orvexa
