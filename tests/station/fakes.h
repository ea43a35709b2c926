#pragma once
// Test doubles for the station window: recorded process starts, a desktop
// with scripted windows, recorders for every device family and the records
// part, and a station installation on a temporary root with real chart
// tables.

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chart/chart_tables.h"
#include "chart/tables.h"
#include "devices/devices.h"
#include "devices/panel_programs.h"
#include "devices/scanner_control.h"
#include "engine/data_set.h"
#include "engine/database.h"
#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "platform/key_notation.h"
#include "platform/processes.h"
#include "platform/text.h"
#include "platform/themes.h"
#include "setup/setup.h"
#include "station/form1.h"
#include "support.h"

namespace orvexa::test {

// A started script as the tests script it: ended with a status, or running
// until the test says otherwise. Stops are logged with the processes, which
// outlive the children the station lets go of.
struct ScriptedChild : Child {
  ScriptedChild(std::string program, std::vector<std::string>& stops) : program_(std::move(program)), stops_(stops) {}
  std::optional<int> status;
  std::optional<int> poll() override { return status; }
  void stop() override {
    stops_.push_back(program_);
    if (!status) status = 137;
  }

 private:
  std::string program_;
  std::vector<std::string>& stops_;
};

struct RecordingProcesses : Processes {
  std::vector<std::string> log;  // "file|params|folder"
  std::set<std::string> failing;  // programs that cannot be started
  std::map<std::string, int> exit_status;  // started programs that end with this status (else 0)
  std::set<std::string> running;           // started programs that do not end
  std::vector<std::string> stopped;        // programs the station ended
  Started start(std::string_view file, std::string_view params, std::string_view folder) override {
    Started r;
    r.status = shell_open(file, params, folder, ShowState::hidden);
    if (!r.status) return r;
    const std::string f(file);
    auto child = std::make_unique<ScriptedChild>(f, stopped);
    if (!running.count(f)) child->status = exit_status.count(f) ? exit_status.at(f) : 0;
    r.child = std::move(child);
    return r;
  }
  Status shell_open(std::string_view file, std::string_view params, std::string_view folder,
                    ShowState) override {
    log.push_back(std::string(file) + "|" + std::string(params) + "|" + std::string(folder));
    if (failing.count(std::string(file)))
      return Status::failure("No such file or directory: " + std::string(file), Fault::not_started);
    return {};
  }
  RunResult run_wait(std::string_view program, std::string_view params, std::string_view folder,
                     std::chrono::milliseconds) override {
    log.push_back(std::string(program) + "|" + std::string(params) + "|" + std::string(folder));
    RunResult r;
    r.exit_code = 0;
    return r;
  }
};

struct FakeDesktop : Desktop {
  std::vector<std::string> windows;  // titles, in z-order
  std::vector<std::string> log;
  bool blind = false;  // like a station without a display: nothing can be seen
  bool keys_fail = false;  // the display takes no typed keys
  // When set, each entry carries the clock's time (" @ms"), so pauses show.
  const EventLoop* clock = nullptr;
  void note(std::string what) {
    if (clock) what += " @" + std::to_string(clock->now_ms());
    log.push_back(std::move(what));
  }
  bool sees_windows() const override { return !blind; }
  std::optional<WindowId> find_exact(const std::string& t) override {
    if (blind) return std::nullopt;
    for (size_t i = 0; i < windows.size(); ++i)
      if (windows[i] == t) return i;
    return std::nullopt;
  }
  std::optional<WindowId> find_prefix(const std::string& p) override {
    if (blind) return std::nullopt;
    for (size_t i = 0; i < windows.size(); ++i)
      if (istarts_with(windows[i], p)) return i;
    return std::nullopt;
  }
  bool activate(WindowId w) override {
    note("activate " + windows[w]);
    return true;
  }
  // Refuses what the real backend refuses: a malformed sequence is never typed.
  bool send_keys(const std::string& k, std::string* error = nullptr) override {
    const KeySequence seq = parse_key_sequence(k);
    if (error) *error = seq.error;
    if (!seq.ok() || keys_fail) return false;
    note("keys " + k);
    return true;
  }
  void close_window(WindowId w, bool wait) override { note(std::string(wait ? "close-wait " : "close ") + windows[w]); }
  void minimize(WindowId w) override { note("minimize " + windows[w]); }
  void destroy_window(WindowId w) override { note("destroy " + windows[w]); }
  void show_when_found(const std::string& title, ShowState state) override {
    note("show " + title + (state == ShowState::minimized ? " minimized" : " other"));
  }
};

// Every device family and the records part, recording what the station asks
// of them. `calls` names the routines in the order they ran; `sent` holds
// what went to the generators, the camera and the dental source.
struct RecordingDevices : devices::GxrLink,
                          devices::PortableLink,
                          devices::CameraControl,
                          devices::ScannerControl,
                          devices::DentalSource,
                          devices::MiniView,
                          RecordsLink {
  explicit RecordingDevices(EventLoop& loop) : loop_(loop) {}
  std::vector<std::string> calls;
  std::vector<std::string> sent;
  std::function<void()> on_fset;

  // The generator's echo a waiting GXR link would return (none: the link
  // does not wait), and whether the portable unit's port can be had.
  std::optional<devices::GxrEcho> gxr_echo;
  bool portable_port = true;
  ReportHandler report_handler;

  FloodHandler flood_handler;
  void set_report_handler(ReportHandler h) override { report_handler = std::move(h); }
  void set_flood_handler(FloodHandler h) override { flood_handler = std::move(h); }
  // A datagram from the generator, as the link hands it over.
  void report(const std::vector<std::uint8_t>& datagram) {
    if (report_handler) report_handler(datagram);
  }
  void gxr_init() override { calls.push_back("gxr_init"); }
  std::optional<devices::GxrEcho> gxr_send(int kv, int ma, int time) override {
    sent.push_back("gxr " + std::to_string(kv) + " " + std::to_string(ma) + " " + std::to_string(time));
    return gxr_echo;
  }
  void gxr_sendcmd(int command, int argument) override {
    sent.push_back("gxr cmd " + std::to_string(command) + " " + std::to_string(argument) + " @" +
                   std::to_string(loop_.now_ms()));
  }
  void eq_set(const StationSettings&, const std::string& kind, const std::string& value) override {
    sent.push_back("eq " + kind + " " + value + " @" + std::to_string(loop_.now_ms()));
  }
  bool eq_expose(const StationSettings&) override {
    if (!portable_port) return false;
    sent.push_back("eq RD @" + std::to_string(loop_.now_ms()));
    return true;
  }
  // The camera's route as the window sets it up: the recorder takes the
  // camera's own tools and waits for the first activation like the link.
  std::optional<devices::CamMode> camera_mode;
  void begin(const std::string& inst_dir) override {
    calls.push_back("camera_begin " + inst_dir);
    camera_mode = devices::CamMode{.dcc = false, .waiting = true};
  }
  bool activate() override {
    if (!camera_mode || !camera_mode->waiting) return false;
    camera_mode->waiting = false;
    return true;
  }
  std::optional<devices::CamMode> mode() const override { return camera_mode; }
  void nikon_fset(const StationSettings& s, const Session&) override {
    calls.push_back("nikon_fset " + s.capdevice);
    if (on_fset) on_fset();
  }
  bool stray_module = false;  // another device's camera module is in the installation folder
  bool stray_modules(const StationSettings&, const Session&) const override { return stray_module; }
  void nikon_send(const StationSettings&, const Session& session, const std::string&) override {
    calls.push_back("nikon_send");
    sent.push_back("camera " + session.cam_iso_code);
  }
  void capture(const Session&) override { sent.push_back("capture @" + std::to_string(loop_.now_ms())); }
  void miniscan_close() override { calls.push_back("miniscan_close"); }
  void orex_close() override { calls.push_back("orex_close"); }
  void dental_source(bool on) override { sent.push_back(on ? "dental" : "normal"); }
  void miniv_start() override { calls.push_back("miniv_start"); }
  void miniv_end() override { calls.push_back("miniv_end"); }
  void records_open() override { calls.push_back("records_open"); }
  void records_restore() override { calls.push_back("records_restore"); }

  bool called(const std::string& c) const {
    for (auto& x : calls)
      if (x == c) return true;
    return false;
  }

 private:
  EventLoop& loop_;
};

struct Row {
  std::vector<std::pair<std::string, std::string>> values;
};

inline void add_rows(const std::filesystem::path& folder, const char* alias, const std::vector<Row>& rows) {
  engine::Database db(folder);
  engine::DataSet d(db, alias);
  d.open();
  for (const auto& r : rows) {
    d.append();
    for (const auto& [f, v] : r.values) d.set_field(f, v);
    d.post();
  }
}

inline std::vector<std::string> column(engine::DataSet& d, const char* field) {
  std::vector<std::string> out;
  for (d.first(); !d.eof(); d.next()) out.push_back(d.field(field));
  return out;
}

// One station installation on a temp root, with the window logic over it:
// the real chart tables and panel programs, recorders for the other devices
// (the scanner control too, unless `real_scanner`).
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
  RecordingSound sound;
  Services services{root.files(), processes, clock, dialogs, desktop, themes, sound};
  RecordingDevices rec{clock};
  devices::DesktopPanelPrograms panels{processes, desktop, clock};
  devices::DesktopScannerControl desktop_scanner{desktop, processes, clock, root.files(), edition};
  bool real_scanner = false;
  chart::ChartTables tables{root.files(), edition, [this](int ms) { clock.sleep(ms); }};
  std::unique_ptr<TForm1> form;
  std::unique_ptr<Tsetup> setup;
  int picks = 0;  // technique picks the chart tables asked for
  bool closed = false;

  std::string inst() const { return edition == Edition::records ? "c:\\vaziriz" : "c:\\orvex"; }
  std::filesystem::path host(const std::string& station_path) { return root.paths().host(station_path); }

  // A user with a settings file and a chart.
  void user(const std::string& name, const std::string& ini) {
    root.put(inst() + "\\" + name + "\\orvex.ini", ini);
    chart(name);
  }
  // A user's chart of three species with three regions each, every region
  // with the sizes "10", "*14" and "18".
  void chart(const std::string& name) {
    const auto folder = host(inst() + "\\" + name);
    chart::create_chart_tables(folder, edition);
    std::vector<Row> species, regions, tech;
    const char* sp[] = {"Canine", "Feline", "Equine"};
    const char* re[] = {"Abdomen", "Chest", "Skull"};
    const char* sizes[] = {"10", "*14", "18"};
    for (int i = 0; i < 3; ++i) {
      const std::string order = "0" + std::to_string(i + 1);
      species.push_back({{{"SPECIES", sp[i]}, {"SP_ORDER", order}}});
      for (int j = 0; j < 3; ++j) {
        regions.push_back({{{"SPECIES", sp[i]}, {"REGION", re[j]}, {"RE_ORDER", "0" + std::to_string(j + 1)}}});
        for (int k = 0; k < 3; ++k)
          tech.push_back({{{"SPECIES", sp[i]},
                           {"REGION", re[j]},
                           {"SIZE", sizes[k]},
                           {"KVP", std::to_string(60 + 10 * k)},
                           {"TE_ORDER", "0" + std::to_string(k + 1)}}});
      }
    }
    add_rows(folder, "SPECIES", species);
    add_rows(folder, "REGIONS", regions);
    add_rows(folder, "TECH", tech);
  }

  // Whether the chart tables are open on a user's folder (a station path).
  bool tables_open_on(const std::string& folder) {
    return tables.tech.active() && tables.db_orvex.data_path() == host(folder);
  }

  devices::Devices devices() {
    return {rec, rec, rec, real_scanner ? static_cast<devices::ScannerControl&>(desktop_scanner) : rec, panels, rec,
            rec};
  }
  // Creates the windows as the programs do; `show` runs the show and the
  // first activation.
  TForm1& create() {
    form = std::make_unique<TForm1>(edition, services, tables, devices(),
                                    edition == Edition::records ? &rec : nullptr);
    auto pick = tables.te_pick;
    tables.te_pick = [this, pick] {
      ++picks;
      pick();
    };
    form->close_main = [this] { closed = true; };
    form->FormCreate();
    setup = std::make_unique<Tsetup>(*form, tables, services);
    return *form;
  }
  TForm1& start() {
    create();
    form->FormShow();
    form->FormActivate();
    return *form;
  }
};

}  // namespace orvexa::test
