// The cost of the capture programs' window messages in the station edition:
// a burst of N messages taken by the main window (per message), and one
// message reaching a window whose list has already seen 300 or 10,000.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "chart/chart_tables.h"
#include "devices/drtech.h"
#include "devices/panel_programs.h"
#include "devices/scanner_control.h"
#include "devices/unconnected.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/sound.h"
#include "platform/themes.h"
#include "station/form1.h"
#include "ui/main_window.h"
#include "ui/panel_messages.h"
#include "ui/qt_event_loop.h"

namespace fs = std::filesystem;
using namespace orvexa;

namespace {

// Starts nothing: the window logic's program starts are not what is measured.
class NoProcesses : public Processes {
 public:
  Status shell_open(std::string_view, std::string_view, std::string_view, ShowState) override { return {}; }
  RunResult run_wait(std::string_view, std::string_view, std::string_view, std::chrono::milliseconds) override {
    return {{}, false, 0};
  }
  Started start(std::string_view, std::string_view, std::string_view) override {
    return {nullptr, Status::failure("not here", Fault::not_started)};
  }
};

fs::path bench_root() {
  const char* d = std::getenv("ORVEXA_BENCH_DIR");
  return fs::path(d && *d ? d : fs::temp_directory_path().string()) / "panel-bench";
}

// The station's window as the program builds it, on the real event loop, with
// the panel messages taken the way the X event filter hands them on.
struct Rig {
  Rig()
      : paths(bench_root()),
        files(paths),
        services{files, processes, loop, dialogs, desktop, themes, sound},
        scanner(desktop, processes, loop, files, Edition::station),
        tables(files, Edition::station, [this](int ms) { loop.sleep(ms); }),
        form(Edition::station, services, tables, {gxr, portable, camera, scanner, panels, dental, miniview}) {
    form.FormCreate();
    window = std::make_unique<MainWindow>(form);
    loop.set_after_dispatch([this] { window->refresh(); });
    window->show();
    messages = std::make_unique<PanelMessages>(*window, loop);
    QApplication::processEvents();
  }
  ~Rig() {
    loop.set_after_dispatch(nullptr);
    messages.reset();
    window.reset();
  }

  // Hands on `n` messages as one burst and returns once all are in the list.
  void burst(int n) {
    for (int i = 0; i < n; ++i) messages->take(i % 2 ? drtech::kPanelOff : drtech::kImageCaptured);
    const std::uint64_t want = seen + static_cast<std::uint64_t>(n);
    while (form.memo_drtech.added < want) QApplication::processEvents();
    seen = want;
  }

  Paths paths;
  Files files;
  NoProcesses processes;
  QtEventLoop loop;
  ScriptedDialogs dialogs;
  NoDesktop desktop;
  RecordingThemes themes;
  Silence sound;
  Services services;
  devices::UnconnectedGxr gxr;
  devices::UnconnectedPortable portable;
  devices::UnconnectedCamera camera;
  devices::DesktopScannerControl scanner;
  devices::DesktopPanelPrograms panels{processes, desktop, loop};
  devices::UnconnectedDental dental;
  devices::UnconnectedMiniView miniview;
  chart::ChartTables tables;
  TForm1 form;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<PanelMessages> messages;
  std::uint64_t seen = 0;
};

// A burst of N messages into a fresh window: the time per message.
void BM_PanelBurst(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<Rig>();
    state.ResumeTiming();
    rig->burst(n);
    state.PauseTiming();
    rig.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PanelBurst)->Arg(300)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);

// One message at a time into a window whose list has already taken `L`.
void BM_PanelMessageAfter(benchmark::State& state) {
  Rig rig;
  rig.burst(static_cast<int>(state.range(0)));
  for (auto _ : state) rig.burst(1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PanelMessageAfter)->Arg(300)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The offscreen platform's notes on window hints are not results.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(bench_root());
  return 0;
}
