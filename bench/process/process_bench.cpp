// Per-operation timings on a 4928 x 3264 image (the camera's full frame),
// with 1 and 2 threads. The end-to-end comparison with ImageJ is in `run`.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "process/exposure.h"
#include "process/ops.h"
#include "process/pipeline.h"

namespace op = orvexa::process;

namespace {

const op::Image& frame() {
  static const op::Image img = [] {
    op::Image i;
    i.width = 4928;
    i.height = 3264;
    i.pixels.resize(i.count());
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 500.0f);
    for (int y = 0; y < i.height; ++y)
      for (int x = 0; x < i.width; ++x)
        i.row(y)[x] = static_cast<std::uint16_t>(
            std::fmin(65535.0f, std::fmax(0.0f, 20000.0f + 8000.0f * std::sin(static_cast<float>(x) / 40.0f) * std::cos(static_cast<float>(y) / 60.0f) + noise(rng))));
    return i;
  }();
  return img;
}

template <typename F>
void run(benchmark::State& state, F f) {
  const int threads = static_cast<int>(state.range(0));
  op::Image img = frame();
  for (auto _ : state) {
    state.PauseTiming();
    img.pixels = frame().pixels;
    state.ResumeTiming();
    f(img, threads);
    benchmark::DoNotOptimize(img.pixels.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(img.count()) * 2);
}

void BM_point(benchmark::State& s) {
  const op::Lut lut = op::point_lut(true, 1.2, 1.1);
  run(s, [&](op::Image& i, int t) { op::apply_lut(i, lut, t); });
}
void BM_unsharp20(benchmark::State& s) { run(s, [](op::Image& i, int t) { op::unsharp_mask(i, 20, 0.5, t); }); }
void BM_unsharp2(benchmark::State& s) { run(s, [](op::Image& i, int t) { op::unsharp_mask(i, 2, 0.5, t); }); }
void BM_median05(benchmark::State& s) { run(s, [](op::Image& i, int t) { op::median_filter(i, 0.5, t); }); }
void BM_median2(benchmark::State& s) { run(s, [](op::Image& i, int t) { op::median_filter(i, 2, t); }); }
void BM_median3(benchmark::State& s) { run(s, [](op::Image& i, int t) { op::median_filter(i, 3, t); }); }
// One thread with the vectors a processor without AVX-512 (32 bytes) or
// without AVX2 (16 bytes) would use.
void BM_median3_narrow(benchmark::State& s) {
  op::limit_vector_bytes(static_cast<int>(s.range(1)));
  run(s, [](op::Image& i, int t) { op::median_filter(i, 3, t); });
  op::limit_vector_bytes(64);
}
// A radius ten times larger costs about ten times more, not a hundred.
void BM_median30(benchmark::State& s) { run(s, [](op::Image& i, int t) { op::median_filter(i, 30, t); }); }
void BM_outliers2(benchmark::State& s) {
  run(s, [](op::Image& i, int t) { op::remove_outliers(i, 2, 50, op::OutlierKind::dark, t); });
}
void BM_outliers(benchmark::State& s) {
  run(s, [](op::Image& i, int t) { op::remove_outliers(i, 0.9, 100, op::OutlierKind::bright, t); });
}
void BM_despeckle(benchmark::State& s) { run(s, [](op::Image& i, int t) { op::despeckle(i, t); }); }
// The histogram alone (it reads the image and changes nothing), on the
// noisy frame and on the same frame after a median, whose neighbours are
// mostly equal.
void BM_histogram(benchmark::State& s) {
  static const op::Image smoothed = [] {
    op::Image i = frame();
    op::median_filter(i, 3, 2);
    return i;
  }();
  const op::Image& img = s.range(1) ? smoothed : frame();
  for (auto _ : s) benchmark::DoNotOptimize(op::histogram(img, static_cast<int>(s.range(0))));
}
void BM_equalize_normalize(benchmark::State& s) {
  run(s, [](op::Image& i, int t) {
    const op::Histogram h = op::histogram(i, t);
    const op::Lut e = op::equalize_lut(h);
    op::apply_lut(i, op::compose(e, op::normalize_lut(op::remap(h, e), 10)), t);
  });
}
// The turn as the TIFF writer does it: batches of 256 output rows shared
// between the threads, with and without the histogram window's table.
template <bool Window>
void BM_rotate90(benchmark::State& s) {
  const op::Lut lut = op::window_lut(1000, 60000);
  run(s, [&lut](op::Image& i, int t) {
    std::vector<std::uint16_t> batch(static_cast<std::size_t>(256) * static_cast<std::size_t>(i.height));
    const op::Geometry g{true, false, 90};
    for (int y = 0; y < i.width; y += 256)
      op::extract_rows(i, g, Window ? lut.data() : nullptr, y, std::min(256, i.width - y), batch.data(), t);
    benchmark::DoNotOptimize(batch.data());
  });
}

// The exposure index beside what it must stay small against: the station's
// default recipe, run as the tool runs it. The index reads the image as
// delivered and changes nothing, so it needs no fresh copy.
void BM_exposure_index(benchmark::State& s) {
  const op::Calibration cal{"NEF", op::Response::log, 20000, 10000};
  for (auto _ : s) benchmark::DoNotOptimize(op::exposure_index(frame(), cal, 400.0));
}
void BM_default_recipe(benchmark::State& s) {
  run(s, [](op::Image& i, int t) { benchmark::DoNotOptimize(op::run_recipe(i, op::Recipe{}, false, t)); });
}

}  // namespace

BENCHMARK(BM_exposure_index)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_default_recipe)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_point)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unsharp20)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unsharp2)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_median05)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_median2)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_median3)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_median3_narrow)->Args({1, 32})->Args({1, 16})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_median30)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_outliers2)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_outliers)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_despeckle)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_histogram)->Args({1, 0})->Args({1, 1})->Args({2, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_equalize_normalize)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_rotate90, false)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_rotate90, true)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
