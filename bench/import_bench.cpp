// The import watcher's cost: one poll of an import folder crowded with files
// it does not take, an idle poll while 10,000 plate images wait below the
// scanner's minimum size (reported as the share of one core the once-a-second
// poll takes), and the Idexx width scan of a 12 MB plate image.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/themes.h"
#include "devices/scanner_control.h"
#include "station/import_pipeline.h"
#include "station/raw_formats.h"

namespace fs = std::filesystem;
using namespace orvexa;

namespace {

fs::path bench_root() {
  const char* d = std::getenv("ORVEXA_BENCH_DIR");
  fs::path root = fs::path(d && *d ? d : fs::temp_directory_path().string()) / "import-bench";
  return root;
}

// A pipeline over a bench folder.
struct Rig {
  explicit Rig(const fs::path& root) : paths(root), files(paths), processes(paths), scanner(desktop, processes, clock, files, Edition::station) {}
  Paths paths;
  Files files;
  PosixProcesses processes;
  VirtualClock clock;
  ScriptedDialogs dialogs;
  NoDesktop desktop;
  RecordingThemes themes;
  Silence sound;
  StationSettings station;
  Session session;
  devices::DesktopScannerControl scanner;
  ImportPipeline pipeline{Edition::station, Services{files, processes, clock, dialogs, desktop, themes, sound}, station,
                          session, scanner, {}};
};

void BM_PollCrowdedImportFolder(benchmark::State& state) {
  const fs::path root = bench_root();
  const fs::path import = root / "drive_c/orvd/import";
  fs::create_directories(import);
  const int files = static_cast<int>(state.range(0));
  for (int i = 0; i < files; ++i) std::ofstream(import / ("note" + std::to_string(i) + ".txt")) << "x";
  {
    Rig rig(root);
    for (auto _ : state) rig.pipeline.rawtimerTimer();
  }
  state.counters["files"] = files;
  fs::remove_all(root);
}
BENCHMARK(BM_PollCrowdedImportFolder)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_IdlePollWithWaitingPlates(benchmark::State& state) {
  const fs::path root = bench_root();
  const fs::path import = root / "drive_c/orvd/import";
  fs::create_directories(import);
  const int plates = static_cast<int>(state.range(0));
  for (int i = 0; i < plates; ++i) std::ofstream(import / ("plate" + std::to_string(i) + ".xyz")) << "tiny";
  {
    Rig rig(root);
    rig.station.cr_minfile = 1000;  // every plate is still "being written"
    for (int i = 0; i < 3; ++i) rig.pipeline.rawtimerTimer();  // seen, then judged
    const auto cpu0 = std::clock();
    for (auto _ : state) rig.pipeline.rawtimerTimer();
    // One poll a second: the share of one core the idle station spends on
    // it, in percent (CPU seconds per poll x 1 poll/s x 100).
    const double cpu_s = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    state.counters["cpu_percent_at_1Hz"] =
        state.iterations() ? cpu_s / static_cast<double>(state.iterations()) * 100.0 : 0.0;
  }
  state.counters["plates"] = plates;
  fs::remove_all(root);
}
BENCHMARK(BM_IdlePollWithWaitingPlates)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_IdexxWidthScan(benchmark::State& state) {
  // 12,000,000 bytes, the first row ending after 2400 pixels.
  std::string image(12000000, '\x01');
  image[2 * 2399] = '\xFF';
  image[2 * 2399 + 1] = '\x0F';
  std::int64_t bytes = 0;
  for (auto _ : state) {
    size_t pos = 0;
    auto r = raw::idexx_width([&](unsigned char* buf, size_t n) -> std::int64_t {
      const size_t k = std::min(n, image.size() - pos);
      std::memcpy(buf, image.data() + pos, k);
      pos += k;
      return static_cast<std::int64_t>(k);
    });
    benchmark::DoNotOptimize(r.width);
    bytes = r.bytes_read;
  }
  state.counters["bytes_read"] = static_cast<double>(bytes);
}
BENCHMARK(BM_IdexxWidthScan);

}  // namespace
