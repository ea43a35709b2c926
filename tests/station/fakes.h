#pragma once
// Test doubles for the main window: recorded process starts, a desktop with
// scripted windows, and a form whose seams log their calls over a small
// in-memory technique table.

#include <functional>
#include <set>
#include <set>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "platform/processes.h"
#include "platform/text.h"
#include "platform/themes.h"
#include "setup/setup.h"
#include "station/form1.h"
#include "support.h"

namespace orvexa::test {

struct RecordingProcesses : Processes {
  std::vector<std::string> log;  // "file|params|folder"
  std::set<std::string> failing;  // programs that cannot be started
  std::string shell_open(std::string_view file, std::string_view params, std::string_view folder,
                         ShowState) override {
    log.push_back(std::string(file) + "|" + std::string(params) + "|" + std::string(folder));
    if (failing.count(std::string(file))) return "No such file or directory: " + std::string(file);
    return {};
  }
  RunResult run_wait(std::string_view program, std::string_view params, std::string_view folder,
                     std::chrono::milliseconds) override {
    log.push_back(std::string(program) + "|" + std::string(params) + "|" + std::string(folder));
    RunResult r;
    r.started = true;
    r.exit_code = 0;
    return r;
  }
};

struct FakeDesktop : Desktop {
  std::vector<std::string> windows;  // titles, in z-order
  std::vector<std::string> log;
  std::optional<WindowId> find_exact(const std::string& t) override {
    for (size_t i = 0; i < windows.size(); ++i)
      if (windows[i] == t) return i;
    return std::nullopt;
  }
  std::optional<WindowId> find_prefix(const std::string& p) override {
    for (size_t i = 0; i < windows.size(); ++i)
      if (istarts_with(windows[i], p)) return i;
    return std::nullopt;
  }
  bool activate(WindowId w) override {
    log.push_back("activate " + windows[w]);
    return true;
  }
  void send_keys(const std::string& k) override { log.push_back("keys " + k); }
  void close_window(WindowId w, bool wait) override {
    log.push_back(std::string(wait ? "close-wait " : "close ") + windows[w]);
  }
};

class LoggingForm : public TForm1 {
 public:
  using TForm1::TForm1;
  std::vector<std::string> calls;
  std::vector<std::string> sizes = {"10", "*14", "18"};  // the technique rows of the selection
  int row = 0;
  std::function<void()> on_fset;

  void tables_close() override { calls.push_back("tables_close"); }
  void tables_open() override { calls.push_back("tables_open " + user_folder()); }
  void sp_set() override {
    calls.push_back("sp_set");
    cb_species.items = {"Canine", "Feline", "Equine"};
    if (cb_species.item_index < 0) cb_species.item_index = 0;
  }
  void re_set() override {
    calls.push_back("re_set");
    cb_region.items = {"Abdomen", "Chest", "Skull"};
    cb_region.item_index = 0;
  }
  void te_set() override { calls.push_back("te_set"); }
  void tech_update() override { calls.push_back("tech_update"); }
  void gen_files_enum() override { calls.push_back("gen_files_enum"); }
  void gxr_init() override { calls.push_back("gxr_init"); }
  void nikon_fset() override {
    calls.push_back("nikon_fset " + capdevice);
    if (on_fset) on_fset();
  }
  void nikon_send() override { calls.push_back("nikon_send"); }
  void miniv_start() override { calls.push_back("miniv_start"); }
  void miniv_end() override { calls.push_back("miniv_end"); }
  void records_open() override { calls.push_back("records_open"); }
  void records_restore() override { calls.push_back("records_restore"); }
  void tech_first() override { row = 0; }
  bool tech_next() override {
    if (row + 1 >= static_cast<int>(sizes.size())) return false;
    ++row;
    return true;
  }
  std::string tech_size() override { return sizes.empty() ? std::string() : sizes[row]; }

  bool called(const std::string& c) const {
    for (auto& x : calls)
      if (x == c) return true;
    return false;
  }
};

// One station installation on a temp root, with the window logic over it.
struct Station {
  explicit Station(Edition e = Edition::station, bool orvex_marker = true) : edition(e) {
    if (orvex_marker) {
      if (e == Edition::records) root.put("C:\\vaziriz\\orvex.exe", "");
      else root.put("C:\\orvex\\acqdesk.exe", "");
    }
  }
  Edition edition;
  TempRoot root;
  RecordingProcesses processes;
  VirtualClock clock;
  ScriptedDialogs dialogs;
  FakeDesktop desktop;
  RecordingThemes themes;
  Services services{root.files(), processes, clock, dialogs, desktop, themes};
  std::unique_ptr<LoggingForm> form;
  std::unique_ptr<Tsetup> setup;

  std::string inst() const {
    return edition == Edition::records ? "c:\\vaziriz" : "c:\\orvex";
  }
  void user(const std::string& name, const std::string& ini) {
    root.put(inst() + "\\" + name + "\\orvex.ini", ini);
  }
  LoggingForm& start() {
    form = std::make_unique<LoggingForm>(edition, services);
    form->FormCreate();
    setup = std::make_unique<Tsetup>(*form, services);
    form->setup = setup.get();
    form->FormShow();
    form->FormActivate();
    return *form;
  }
};

}  // namespace orvexa::test
