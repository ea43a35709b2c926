/*
 * Runs the scanner makers' programs from outside, by starting them, finding their windows by title
 * and typing keys into them. The ScanX calls share scanx_root_, which find_scanx() sets and from
 * which both the program path and the window titles are built. The other scanners are started from
 * their registry row by a free function that keeps no state. The mini-view server is handled the
 * same way, with its window telling whether it already runs.
 */
#include "devices/scanner_control.h"

#include "core/texts.h"
#include "devices/drtech.h"
#include "devices/registry.h"
#include "platform/text.h"

namespace orvexa::devices {

namespace {

constexpr const char* kProgramFiles = "C:\\Program Files\\";
constexpr const char* kProgramFilesX86 = "C:\\Program Files (x86)\\";
constexpr const char* kScanxFolder = "ScanX Utilities\\";
constexpr const char* kMiniscanUnder = "ScanX Utilities\\miniscan.exe";
// The scanner runs in a console window titled with its own path, whose
// spelling of the name depends on how it was started.
constexpr const char* kMiniscanTitles[] = {"ScanX Utilities\\MiniScan.exe", "ScanX Utilities\\miniscan.exe"};
constexpr const char* kFileServerTitle = "FileServer";
constexpr const char* kFileServer = "c:\\orvd\\miniview\\FileServer.exe";
constexpr const char* kFileServerFolder = texts::kImportDirSlash;

}  // namespace

void DesktopScannerControl::pause(int ms) {
  if (edition_ == Edition::station) loop_.sleep(ms);
}

// Looks at the disk again on each call in the station edition. The (x86) folder is the answer
// whenever the first one lacks the program, without a check that it is there.
const std::string& DesktopScannerControl::find_scanx() {
  // The other editions know only the 32-bit systems' folder.
  if (edition_ != Edition::station || files_.file_exists(std::string(kProgramFiles) + kMiniscanUnder))
    scanx_root_ = kProgramFiles;
  else
    scanx_root_ = kProgramFilesX86;
  return scanx_root_;
}

ScanxTyped DesktopScannerControl::scanx_menu(const std::string& inst_dir, const std::string& code) {
  ScanxTyped r;
  find_scanx();
  // A program that cannot be started shows up as a window that is not found.
  processes_.shell_open(scanx_root_ + kMiniscanUnder, "", inst_dir, ShowState::minimized);
  loop_.sleep(500);  // the console window needs the time to appear
  // The title is matched only as far as "Scan", where both spellings of the program's name still
  // agree.
  if (auto w = desktop_.find_prefix(scanx_root_ + "Scan")) r.found_scanner = desktop_.activate(*w);
  pause(100);
  // Menu keys go only to the scanner: typed into whatever else is in front
  // they would act on a program that did not ask for them.
  if (r.found_scanner) r.keys_sent = desktop_.send_keys(code + "{ENTER}", &r.key_error);
  // The station is brought back to the front whether or not the scanner was found, so the operator
  // does not end up in the console window.
  if (auto me = desktop_.find_prefix(drtech::kStationTitlePrefix)) r.found_station = desktop_.activate(*me);
  return r;
}

// Uses scanx_root_ as find_scanx() last left it, so a call that looks up the folder has to come
// first.
void DesktopScannerControl::scanx_minimize() {
  for (const char* title : kMiniscanTitles)
    if (auto w = desktop_.find_exact(scanx_root_ + title)) {
      desktop_.minimize(*w);
      return;
    }
}

void DesktopScannerControl::miniscan_close() {
  find_scanx();
  auto w = desktop_.find_prefix(scanx_root_ + "Scan");
  if (w && desktop_.activate(*w)) {
    pause(200);
    desktop_.send_keys("{ESC}");
    pause(100);
    desktop_.send_keys("{ESC}");
  }
  if (auto me = desktop_.find_prefix(drtech::kStationTitlePrefix)) desktop_.activate(*me);
}

void DesktopScannerControl::orex_close() {
  if (auto w = desktop_.find_exact(texts::kScannerInterface)) desktop_.close_window(*w, false);
}

bool start_scanner_program(Processes& processes, const Files& files, Edition edition, std::string_view cr_type,
                           ScanStep step) {
  const ScannerType* t = find_scanner(cr_type);
  // The ScanX rows have an empty program and end here, before their null argument texts could be
  // used.
  if (!t || !*t->launch.program) return false;
  const ScannerLaunch& l = t->launch;
  const char* args = step == ScanStep::scan ? l.scan_args : l.erase_args;
  if (!args) return false;
  std::string folder = l.folder;
  // With the Orex file absent in the station edition, both the program path and the working folder
  // become "c:\windows".
  if (l.fallback_folder && l.falls_back.has(edition) && !files.file_exists(folder + l.program))
    folder = l.fallback_folder;
  // The outcome of the start is not passed on; true means that a start was attempted.
  processes.shell_open(folder + l.program, args, folder, l.minimized ? ShowState::minimized : ShowState::normal);
  return true;
}

std::string scanx_folder(const std::string& scanx_root) { return scanx_root + kScanxFolder; }

Status write_scanx_voltage(const Files& files, const std::string& scanx_root, const std::string& voltage) {
  const std::string folder = scanx_folder(scanx_root);
  const auto templ = files.read(folder + "vistascan.bak");
  if (!templ) return templ.status();
  std::string out;
  // Trailing control characters and blanks go first, so a carriage return left on a line is not
  // doubled by the line end added below. With voltage "650", "PMT_HV = 600" becomes "PMT_HV =
  // 650"; other lines keep their text.
  for (std::string line : split_lines(*templ)) {
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= 0x20) line.pop_back();
    const std::size_t eq = line.find('=');
    if (line.compare(0, 6, "PMT_HV") == 0 && eq != std::string::npos) line = line.substr(0, eq + 1) + " " + voltage;
    out += line + "\r\n";
  }
  return files.write_atomic(folder + "vistascan.ini", out);
}

void DesktopMiniView::miniv_start() {
  // With windows visible, the server's own window decides whether it runs. Without that, the flag
  // from an earlier call has to serve, and it allows one start.
  if (desktop_.sees_windows()) {
    if (desktop_.find_exact(kFileServerTitle)) return;
  } else if (started_unseen_) {
    return;
  }
  started_unseen_ = !desktop_.sees_windows();
  if (processes_.shell_open(kFileServer, "", kFileServerFolder, ShowState::minimized))
    desktop_.show_when_found(kFileServerTitle, ShowState::minimized);
}

void DesktopMiniView::miniv_end() {
  if (auto w = desktop_.find_exact(kFileServerTitle)) {
    desktop_.destroy_window(*w);
    desktop_.close_window(*w, false);
  }
}

}  // namespace orvexa::devices
