// The import watcher's cost: one poll of an import folder crowded with files
// it does not take, and the Idexx width scan of a 12 MB plate image.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void BM_PollCrowdedImportFolder(benchmark::State& state) {
  const fs::path root = bench_root();
  const fs::path import = root / "drive_c/orvd/import";
  fs::create_directories(import);
  const int files = static_cast<int>(state.range(0));
  for (int i = 0; i < files; ++i) std::ofstream(import / ("note" + std::to_string(i) + ".txt")) << "x";
  Paths paths(root);
  Files fs_(paths);
  PosixProcesses processes(paths);
  VirtualClock clock;
  ScriptedDialogs dialogs;
  NoDesktop desktop;
  RecordingThemes themes;
  StationState station;
  GaugeModel gage;
  LabelModel fname, last, scanning;
  CheckModel enhance, video;
  ButtonModel orscan, kodak, kerase;
  devices::DesktopScannerControl scanner(desktop);
  ImportPipeline pipeline(Edition::station, Services{fs_, processes, clock, dialogs, desktop, themes}, station,
                          {gage, fname, last, enhance, video, scanning, orscan, kodak, kerase}, scanner, {});
  for (auto _ : state) pipeline.rawtimerTimer();
  state.counters["files"] = files;
  fs::remove_all(root);
}
BENCHMARK(BM_PollCrowdedImportFolder)->Arg(10000)->Unit(benchmark::kMillisecond);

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
