#pragma once
// A station on a temporary root: the window logic with test services, ready
// for a view to be put over it.

#include <gtest/gtest.h>

#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "chart/chart_tables.h"
#include "chart/tables.h"
#include "engine/data_set.h"
#include "engine/database.h"
#include "devices/panel_programs.h"
#include "devices/scanner_control.h"
#include "devices/unconnected.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/themes.h"
#include "records/records.h"
#include "setup/setup.h"
#include "station/form1.h"
#include "core/settings.h"

namespace orvexa::testing {

namespace fs = std::filesystem;

// The window's widget of that name; a failure of the test when there is none.
template <class W>
W* child(QWidget& w, std::string_view name) {
  W* c = w.findChild<W*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  if (!c) ADD_FAILURE() << "no widget named " << name;
  return c;
}

// Records what the station would start; starts nothing.
class RecordingProcesses : public Processes {
 public:
  std::vector<std::string> opened;
  Status shell_open(std::string_view file, std::string_view, std::string_view, ShowState) override {
    opened.emplace_back(file);
    return {};
  }
  RunResult run_wait(std::string_view, std::string_view, std::string_view, std::chrono::milliseconds) override {
    return {{}, false, 0};
  }
  // Started programs end at once with status 0.
  Started start(std::string_view file, std::string_view, std::string_view) override {
    struct Done : Child {
      std::optional<int> poll() override { return 0; }
      void stop() override {}
    };
    opened.emplace_back(file);
    return {std::make_unique<Done>(), {}};
  }
};

inline fs::path make_temp_root() {
  const char* base = std::getenv("ORVEXA_TEST_TMP");
  fs::path dir = base && *base ? fs::path(base) : fs::temp_directory_path();
  fs::create_directories(dir);
  std::string tmpl = (dir / "ui-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder under " + dir.string());
  return tmpl;
}

inline std::string read_host_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Settings as key -> value; written as the setup window writes them.
using Settings = std::map<std::string, std::string>;

inline std::string settings_text(const Settings& s) {
  std::vector<std::string> lines;
  for (const auto& [k, v] : s) {
    lines.push_back("[" + k + "]");
    lines.push_back(v);
  }
  return join_crlf(lines);
}

class Station {
 public:
  // With `with_records`, the records edition's owner and animal part,
  // attached to the window logic in the order the program attaches it.
  explicit Station(Edition e = Edition::station, bool with_records = false)
      : root(make_temp_root()),
        paths(root),
        files(paths),
        services{files, processes, clock, dialogs, desktop, themes, sound},
        scanner(desktop, processes, clock, files, e),
        tables(files, e, [this](int ms) { clock.sleep(ms); }),
        records(with_records ? std::make_unique<records::Records>(tables, services) : nullptr),
        form(e, services, tables, {gxr, portable, camera, scanner, panels, dental, miniview}, records.get()),
        setup(form, tables, services) {
    if (records) {
      records->attach(form.settings(), form.session(),
                      {[this] { return form.cb_region.text(); },
                       [this] { return form.pa_kv.caption; },
                       [this] { return form.pa_mas.caption; },
                       {},
                       {},
                       {},
                       {}});
      records->FormCreate();
    }
    form.FormCreate();
    if (records) records->field_captions();
  }
  ~Station() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // The installation folder of the default rule ("c:\Program Files\Orvex").
  fs::path inst() const { return root / "drive_c" / "Program Files" / "Orvex"; }

  void add_user(const std::string& name, const Settings& settings) {
    fs::create_directories(inst() / name);
    std::ofstream(inst() / name / "orvex.ini", std::ios::binary) << settings_text(settings);
    if (!fs::exists(inst() / name / "species.dbf")) chart::create_chart_tables(inst() / name, form.edition());
  }
  // A user folder without a settings file: the station cannot read it.
  void add_broken_user(const std::string& name) { fs::create_directories(inst() / name); }

  StationSettings saved_settings(const std::string& user) const {
    StationSettings s;
    read_settings(read_host_file(inst() / user / "orvex.ini"), form.edition(), s);
    return s;
  }

  fs::path root;
  Paths paths;
  Files files;
  RecordingProcesses processes;
  VirtualClock clock;
  ScriptedDialogs dialogs;
  NoDesktop desktop;
  RecordingThemes themes;
  RecordingSound sound;
  Services services;
  // The devices as the programs have them today.
  devices::UnconnectedGxr gxr;
  devices::UnconnectedPortable portable;
  devices::UnconnectedCamera camera;
  devices::DesktopScannerControl scanner;
  devices::DesktopPanelPrograms panels{processes, desktop, clock};
  devices::UnconnectedDental dental;
  devices::UnconnectedMiniView miniview;
  chart::ChartTables tables;
  std::unique_ptr<records::Records> records;  // before the form, which holds it
  TForm1 form;
  Tsetup setup;
};

// Appends one row of `values` to the table `alias` in `folder`.
inline void add_row(const fs::path& folder, const char* alias, std::vector<std::pair<const char*, const char*>> values) {
  engine::Database db(folder);
  engine::DataSet d(db, alias);
  d.open();
  d.append();
  for (auto& [f, v] : values) d.set_field(f, v);
  d.post();
}

}  // namespace orvexa::testing
