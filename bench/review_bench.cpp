// The review pane: from a camera-sized result file (4928 x 3264, 16-bit
// TIFF) to the pixmap on screen, and one frame of a window/level drag and
// of a zoom step at a pane of 1280 x 860. Offscreen Qt.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QPixmap>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "process/writers.h"
#include "review/review.h"
#include "ui/review_window.h"

namespace {

constexpr int kW = 4928, kH = 3264, kPaneW = 1280, kPaneH = 860;

const std::filesystem::path& result_file() {
  static const std::filesystem::path file = [] {
    auto dir = std::filesystem::temp_directory_path() / ("orvexa-review-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    orvexa::process::Image img;
    img.width = kW;
    img.height = kH;
    img.pixels.resize(img.count());
    std::mt19937 rng(7);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        img.row(y)[x] = static_cast<std::uint16_t>(8000 + (x * 7 + y * 5) % 40000 + (rng() & 1023));
    orvexa::process::DicomInfo info;
    info.row_mm = info.col_mm = 0.1;
    info.exposure = orvexa::process::ExposureIndex{412, 340, 0.8};
    const auto path = dir / "result.tif";
    orvexa::process::write_tiff(path.string(), img, {}, nullptr, info, 2);
    std::atexit([] { std::filesystem::remove_all(result_file().parent_path()); });
    return path;
  }();
  return file;
}

QImage frame(const orvexa::LoadedResult& r, const orvexa::review::View& v, orvexa::review::Lut& lut) {
  QImage img(kPaneW, kPaneH, QImage::Format_Grayscale8);
  orvexa::review::render(r.pyramid, v, lut, kPaneW, kPaneH, img.bits(), static_cast<int>(img.bytesPerLine()));
  return img;
}

// What the pane does between the file's appearance and the pixmap: read,
// pyramid, first window, thumbnail, table, first frame, pixmap.
void BM_FileToPixmap(benchmark::State& state) {
  const auto& file = result_file();
  for (auto _ : state) {
    auto r = orvexa::load_result(file, 0);
    if (!r->error.empty()) state.SkipWithError(r->error.c_str());
    orvexa::review::View v;
    v.window = r->window;
    v = orvexa::review::fit(v, r->pyramid.width(), r->pyramid.height(), kPaneW, kPaneH);
    orvexa::review::Lut lut;
    orvexa::review::make_lut(v.window, false, lut);
    QPixmap shown = QPixmap::fromImage(frame(*r, v, lut));
    benchmark::DoNotOptimize(shown);
  }
}
BENCHMARK(BM_FileToPixmap)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame of a right-drag: a new table and the frame from the fitted level.
void BM_WindowLevelFrame(benchmark::State& state) {
  const auto r = orvexa::load_result(result_file(), 0);
  orvexa::review::View v;
  v.window = r->window;
  v = orvexa::review::fit(v, r->pyramid.width(), r->pyramid.height(), kPaneW, kPaneH);
  orvexa::review::Lut lut;
  int step = 0;
  for (auto _ : state) {
    v.window = orvexa::review::dragged(r->window, step % 50, -(step % 30));
    ++step;
    orvexa::review::make_lut(v.window, false, lut);
    QPixmap shown = QPixmap::fromImage(frame(*r, v, lut));
    benchmark::DoNotOptimize(shown);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WindowLevelFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Wheel steps in and out around the fitted size: each a frame from the
// level the zoom asks for (the full size once zoomed past 50 %).
void BM_ZoomFrame(benchmark::State& state) {
  const auto r = orvexa::load_result(result_file(), 0);
  orvexa::review::View v;
  v.window = r->window;
  v = orvexa::review::fit(v, r->pyramid.width(), r->pyramid.height(), kPaneW, kPaneH);
  orvexa::review::Lut lut;
  orvexa::review::make_lut(v.window, false, lut);
  int step = 0;
  for (auto _ : state) {
    const double f = step++ % 8 < 4 ? 1.25 : 0.8;
    v = orvexa::review::zoomed(v, kPaneW, kPaneH, {640, 430}, f);
    QPixmap shown = QPixmap::fromImage(frame(*r, v, lut));
    benchmark::DoNotOptimize(shown);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZoomFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
