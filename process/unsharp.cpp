// Unsharp mask. The blur is separable: a vertical pass over column strips
// into one 16-bit buffer, then a horizontal pass row by row that also forms
// the result in place. Peak memory is the image plus that buffer.
//
// Small sigmas use a sampled Gaussian kernel; from sigma 3 on, the
// third-order recursive Gaussian of Young and van Vliet, whose cost does not
// grow with sigma (the station's default radius is 20, a 141-tap kernel).
// Both extend the edges with the edge pixel.

#include <algorithm>
#include <cmath>

#include "process/ops.h"

namespace orvexa::process {
namespace {

constexpr double kFirLimit = 1.5;

std::uint16_t to16(float v) {
  if (!(v > 0)) return 0;
  if (v >= 65535) return 65535;
  return static_cast<std::uint16_t>(v + 0.5f);
}

struct Recursive {
  float b = 0, a1 = 0, a2 = 0, a3 = 0;
  explicit Recursive(double sigma) {
    const double q = sigma >= 2.5 ? 0.98711 * sigma - 0.96330 : 3.97156 - 4.14554 * std::sqrt(1 - 0.26891 * sigma);
    const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q * q + 0.422205 * q * q * q;
    const double b1 = 2.44413 * q + 2.85619 * q * q + 1.26661 * q * q * q;
    const double b2 = -(1.4281 * q * q + 1.26661 * q * q * q);
    const double b3 = 0.422205 * q * q * q;
    a1 = static_cast<float>(b1 / b0);
    a2 = static_cast<float>(b2 / b0);
    a3 = static_cast<float>(b3 / b0);
    b = 1.0f - (a1 + a2 + a3);
  }
};

std::vector<float> fir_kernel(double sigma) {
  const int r = std::max(1, static_cast<int>(std::ceil(sigma * 3.9)));
  std::vector<float> k(static_cast<std::size_t>(2 * r + 1));
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[static_cast<std::size_t>(i + r)] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)));
  for (auto& v : k) v = static_cast<float>(v / sum);
  return k;
}

// Eight rows at once: each lane runs one row's recursion, so the eight
// dependency chains overlap instead of waiting on each other. `v` holds
// n samples x 8 rows, sample-major.
typedef float F8 __attribute__((vector_size(32)));

void rows8_recursive(F8* v, int n, const Recursive& f) {
  const F8 b = F8{} + f.b, a1 = F8{} + f.a1, a2 = F8{} + f.a2, a3 = F8{} + f.a3;
  F8 w1 = v[0], w2 = v[0], w3 = v[0];
  for (int i = 0; i < n; ++i) {
    const F8 w = b * v[i] + a1 * w1 + a2 * w2 + a3 * w3;
    w3 = w2;
    w2 = w1;
    w1 = w;
    v[i] = w;
  }
  F8 y1 = v[n - 1], y2 = v[n - 1], y3 = v[n - 1];
  for (int i = n - 1; i >= 0; --i) {
    const F8 y = b * v[i] + a1 * y1 + a2 * y2 + a3 * y3;
    y3 = y2;
    y2 = y1;
    y1 = y;
    v[i] = y;
  }
}

// Vertical blur of columns [c0, c0 + 8 * kVecs) of `src` into `dst`: each
// row of the strip is kVecs vectors, the recursion runs down the rows.
constexpr int kVecs = 8;

void vertical_recursive(const Image& src, Image& dst, const Recursive& f, int c0, int write_from, std::vector<F8>& buf) {
  const int H = src.height;
  buf.resize(static_cast<std::size_t>(H) * kVecs);
  F8* w = buf.data();
  const F8 b = F8{} + f.b, a1 = F8{} + f.a1, a2 = F8{} + f.a2, a3 = F8{} + f.a3;
  const auto rowp = [&](int y) { return w + static_cast<std::size_t>(y) * kVecs; };
  // Causal pass, starting as if the first row went on forever upwards.
  for (int y = 0; y < H; ++y) {
    const std::uint16_t* in = src.row(y) + c0;
    F8* o = rowp(y);
    for (int v = 0; v < kVecs; ++v)
      for (int j = 0; j < 8; ++j) o[v][j] = in[v * 8 + j];
    if (y == 0) continue;
    const F8* p1 = rowp(y - 1);
    const F8* p2 = rowp(std::max(y - 2, 0));
    const F8* p3 = rowp(std::max(y - 3, 0));
    for (int v = 0; v < kVecs; ++v) o[v] = b * o[v] + a1 * p1[v] + a2 * p2[v] + a3 * p3[v];
  }
  // Anticausal pass in place, starting from the steady state of the last row.
  for (int y = H - 2; y >= 0; --y) {
    F8* o = rowp(y);
    const F8* n1 = rowp(y + 1);
    const F8* n2 = rowp(std::min(y + 2, H - 1));
    const F8* n3 = rowp(std::min(y + 3, H - 1));
    for (int v = 0; v < kVecs; ++v) o[v] = b * o[v] + a1 * n1[v] + a2 * n2[v] + a3 * n3[v];
  }
  for (int y = 0; y < H; ++y) {
    const float* o = reinterpret_cast<const float*>(rowp(y));
    std::uint16_t* d = dst.row(y) + c0;
    for (int c = write_from - c0; c < 8 * kVecs; ++c) d[c] = to16(o[c]);
  }
}

}  // namespace

void unsharp_mask(Image& img, double sigma, double weight, int threads) {
  if (weight <= 0 || sigma <= 0 || img.count() == 0) return;
  const int W = img.width, H = img.height;
  Image blur;
  blur.width = W;
  blur.height = H;
  blur.pixels.resize(img.count());

  const bool fir = sigma < kFirLimit;
  const std::vector<float> k = fir ? fir_kernel(sigma) : std::vector<float>{};
  const int r = static_cast<int>(k.size() / 2);
  const Recursive rec(fir ? kFirLimit : sigma);

  // Vertical pass.
  if (fir) {
    parallel_for(H, threads, [&](int y0, int y1) {
      std::vector<float> acc(static_cast<std::size_t>(W));
      for (int y = y0; y < y1; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int i = -r; i <= r; ++i) {
          const std::uint16_t* s = img.row(std::clamp(y + i, 0, H - 1));
          const float kv = k[static_cast<std::size_t>(i + r)];
          for (int x = 0; x < W; ++x) acc[static_cast<std::size_t>(x)] += kv * s[x];
        }
        std::uint16_t* d = blur.row(y);
        for (int x = 0; x < W; ++x) d[x] = to16(acc[static_cast<std::size_t>(x)]);
      }
    });
  } else {
    // Whole strips of 64 columns; the last few columns (at most 63) are
    // filtered as a strip that overlaps its neighbour and only written
    // where the neighbour did not.
    constexpr int strip = 8 * kVecs;
    if (W >= strip) {
      const int strips = (W + strip - 1) / strip;
      parallel_for(strips, threads, [&](int s0, int s1) {
        std::vector<F8> buf;
        for (int s = s0; s < s1; ++s) vertical_recursive(img, blur, rec, std::min(s * strip, W - strip), s * strip, buf);
      });
    } else {
      // Narrower than one strip: through a padded copy.
      Image wide;
      wide.width = strip;
      wide.height = H;
      wide.pixels.resize(wide.count());
      Image wide_blur = wide;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < strip; ++x) wide.row(y)[x] = img.row(y)[std::min(x, W - 1)];
      std::vector<F8> buf;
      vertical_recursive(wide, wide_blur, rec, 0, 0, buf);
      for (int y = 0; y < H; ++y) std::copy_n(wide_blur.row(y), W, blur.row(y));
    }
  }

  // Horizontal pass and the mask itself: v' = (v - weight * g) / (1 - weight).
  const float wgt = static_cast<float>(weight);
  const float inv = static_cast<float>(1.0 / (1.0 - weight));
  const auto finish_row = [&](std::uint16_t* o, const float* g, std::size_t step) {
    for (int x = 0; x < W; ++x) o[x] = to16((static_cast<float>(o[x]) - wgt * g[static_cast<std::size_t>(x) * step]) * inv);
  };
  if (fir) {
    parallel_for(H, threads, [&](int y0, int y1) {
      std::vector<float> v(static_cast<std::size_t>(W + 2 * r));
      std::vector<float> g(static_cast<std::size_t>(W));
      for (int y = y0; y < y1; ++y) {
        const std::uint16_t* b = blur.row(y);
        for (int x = -r; x < W + r; ++x) v[static_cast<std::size_t>(x + r)] = b[std::clamp(x, 0, W - 1)];
        for (int x = 0; x < W; ++x) {
          float s = 0;
          const float* p = &v[static_cast<std::size_t>(x)];
          for (int i = 0; i <= 2 * r; ++i) s += k[static_cast<std::size_t>(i)] * p[i];
          g[static_cast<std::size_t>(x)] = s;
        }
        finish_row(img.row(y), g.data(), 1);
      }
    });
    return;
  }
  const int groups = (H + 7) / 8;
  parallel_for(groups, threads, [&](int g0, int g1) {
    std::vector<F8> v(static_cast<std::size_t>(W));
    for (int gi = g0; gi < g1; ++gi) {
      const int y0 = gi * 8, rows = std::min(8, H - y0);
      for (int j = 0; j < 8; ++j) {
        // A short last group repeats its last row in the unused lanes.
        const std::uint16_t* b = blur.row(y0 + std::min(j, rows - 1));
        for (int x = 0; x < W; ++x) v[static_cast<std::size_t>(x)][j] = b[x];
      }
      rows8_recursive(v.data(), W, rec);
      const float* flat = reinterpret_cast<const float*>(v.data());
      for (int j = 0; j < rows; ++j) finish_row(img.row(y0 + j), flat + j, 8);
    }
  });
}

}  // namespace orvexa::process
