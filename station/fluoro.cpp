// The records edition's fluoroscopy page: the video capture tool's viewing
// and capturing batch files. The captured video reaches the import folder,
// where the watcher takes it.

#include "core/texts.h"
#include "station/form1.h"

namespace orvexa {

namespace {

// The tool belongs to the practice and what it does once started is its own
// business, but a batch file that cannot be started is said, not ignored.
Status start_batch(Services& svc, const char* name) {
  return svc.processes.shell_open(std::string(texts::kInstRecords) + "\\" + name, "", "", ShowState::hidden);
}

}  // namespace

void TForm1::bu_flviewClick() {
  if (const Status st = start_batch(svc, "vdubview.bat"); !st) show_error(st.text);
}

void TForm1::bu_flcapClick() {
  if (const Status st = start_batch(svc, "vdubcap.bat"); !st) show_error(st.text);
}

}  // namespace orvexa
