// Median-based filters: median, remove outliers, despeckle.
//
// All three need the kernel median of every pixel. The reference's kernels
// at the station's radii are the 5-pixel cross (radius < 1) and the 3 x 3
// square (radius 1 to 1.5); those run as sorting networks over whole rows,
// which the compiler turns into vector min/max. Larger kernels use a sliding
// histogram (Huang): moving one pixel right drops the kernel's left edge and
// adds its right edge, and the median is found in a three-level histogram
// (256, 4096 and 65536 bins), so the result is exact for 16-bit data.
//
// Work is split into horizontal bands, one per thread, filtered in place: a
// band keeps copies of the input rows its kernel still needs in a small
// ring, and the rows just outside it are copied before any band starts.

#include <algorithm>
#include <array>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "process/ops.h"

namespace orvexa::process {
namespace {

inline void sort2(std::uint16_t& a, std::uint16_t& b) {
  const std::uint16_t lo = std::min(a, b);
  b = std::max(a, b);
  a = lo;
}

#if defined(__SSE2__)
// Eight pixels at a time. SSE2 has no unsigned 16-bit min/max, but the
// saturating difference d = max(a - b, 0) gives both: min = a - d,
// max = b + d, three instructions per comparator.
using V = __m128i;
inline V load(const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline void store(std::uint16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
inline void sort2(V& a, V& b) {
  const V d = _mm_subs_epu16(a, b);
  a = _mm_sub_epi16(a, d);
  b = _mm_add_epi16(b, d);
}
constexpr int kLanes = 8;
#else
using V = std::uint16_t;
inline V load(const std::uint16_t* p) { return *p; }
inline void store(std::uint16_t* p, V v) { *p = v; }
constexpr int kLanes = 1;
#endif

// Rows y - radius .. y + radius around the row being filtered, each padded
// by `radius` edge pixels on both sides; rows[dy] points at source column 0.
using RowSet = std::vector<const std::uint16_t*>;

// The networks below are the classic minimal ones (7 comparators for 5
// values, 19 for 9), written once for vectors and once for the tail.
template <typename T, typename Load>
T med5(Load at, int x) {
  T a = at(0, x), b = at(1, x - 1), c = at(1, x), d = at(1, x + 1), e = at(2, x);
  sort2(a, b); sort2(d, e); sort2(a, d);
  sort2(b, e); sort2(b, c); sort2(c, d);
  sort2(b, c);
  return c;
}

template <typename T, typename Load>
T med9(Load at, int x) {
  T p0 = at(0, x - 1), p1 = at(0, x), p2 = at(0, x + 1), p3 = at(1, x - 1), p4 = at(1, x), p5 = at(1, x + 1),
    p6 = at(2, x - 1), p7 = at(2, x), p8 = at(2, x + 1);
  sort2(p1, p2); sort2(p4, p5); sort2(p7, p8);
  sort2(p0, p1); sort2(p3, p4); sort2(p6, p7);
  sort2(p1, p2); sort2(p4, p5); sort2(p7, p8);
  sort2(p0, p3); sort2(p5, p8); sort2(p4, p7);
  sort2(p3, p6); sort2(p1, p4); sort2(p2, p5);
  sort2(p4, p7); sort2(p4, p2); sort2(p6, p4);
  sort2(p4, p2);
  return p4;
}

template <bool Square>
void median_small(const RowSet& r, int w, std::uint16_t* out) {
  const auto vec = [&r](int dy, int x) { return load(r[static_cast<std::size_t>(dy)] + x); };
  const auto one = [&r](int dy, int x) { return r[static_cast<std::size_t>(dy)][x]; };
  int x = 0;
  for (; x + kLanes <= w; x += kLanes) store(out + x, Square ? med9<V>(vec, x) : med5<V>(vec, x));
  for (; x < w; ++x) out[x] = Square ? med9<std::uint16_t>(one, x) : med5<std::uint16_t>(one, x);
}

class SlidingHistogram {
 public:
  SlidingHistogram() : l0_(256, 0), l1_(4096, 0), l2_(65536, 0) {}
  void add(std::uint16_t v) {
    ++l2_[v];
    ++l1_[v >> 4];
    ++l0_[v >> 8];
    if ((v >> 8) < block_) ++below_;
  }
  void remove(std::uint16_t v) {
    --l2_[v];
    --l1_[v >> 4];
    --l0_[v >> 8];
    if ((v >> 8) < block_) --below_;
  }
  // The value of rank `k` (0-based) among the values held.
  std::uint16_t rank(std::uint32_t k) {
    // The block of 256 levels holding rank k moves little from one pixel to
    // the next, so it is tracked rather than searched.
    while (below_ > k) below_ -= l0_[--block_];
    while (below_ + l0_[block_] <= k) below_ += l0_[block_++];
    std::uint32_t c = below_;
    unsigned g = block_ << 4;
    while (c + l1_[g] <= k) c += l1_[g++];
    unsigned v = g << 4;
    while (c + l2_[v] <= k) c += l2_[v++];
    return static_cast<std::uint16_t>(v);
  }

 private:
  std::vector<std::uint32_t> l0_, l1_, l2_;
  unsigned block_ = 0;
  std::uint32_t below_ = 0;
};

void median_general(const RowSet& r, const Kernel& k, int w, SlidingHistogram& h, std::uint16_t* out) {
  const int kr = k.radius;
  for (int dy = 0; dy <= 2 * kr; ++dy) {
    const int hw = k.half[static_cast<std::size_t>(dy)];
    for (int dx = -hw; dx <= hw; ++dx) h.add(r[static_cast<std::size_t>(dy)][dx]);
  }
  const auto mid = static_cast<std::uint32_t>(k.count / 2);
  for (int x = 0;; ++x) {
    out[x] = h.rank(mid);
    if (x + 1 == w) break;
    for (int dy = 0; dy <= 2 * kr; ++dy) {
      const int hw = k.half[static_cast<std::size_t>(dy)];
      const std::uint16_t* row = r[static_cast<std::size_t>(dy)];
      h.remove(row[x - hw]);
      h.add(row[x + 1 + hw]);
    }
  }
  // Empty the histogram by taking the last window out again: cheaper than
  // clearing 70,000 counters for every row.
  const int x = w - 1;
  for (int dy = 0; dy <= 2 * kr; ++dy) {
    const int hw = k.half[static_cast<std::size_t>(dy)];
    for (int dx = -hw; dx <= hw; ++dx) h.remove(r[static_cast<std::size_t>(dy)][x + dx]);
  }
}

bool is_cross(const Kernel& k) { return k.radius == 1 && k.half[0] == 0 && k.half[1] == 1 && k.half[2] == 0; }
bool is_square(const Kernel& k) { return k.radius == 1 && k.half[0] == 1 && k.half[1] == 1 && k.half[2] == 1; }

// Runs the kernel median over the image; `finish(in, med, out, w)` makes
// each output row from its input row and its medians.
template <typename Finish>
void rank_filter(Image& img, const Kernel& k, int threads, Finish finish) {
  const int W = img.width, H = img.height, kr = k.radius;
  if (W == 0 || H == 0) return;
  const int padded = W + 2 * kr;
  const int bands = std::max(1, std::min(threads, H / std::max(4 * kr, 16)));

  const auto copy_padded = [&](int y, std::uint16_t* dst) {
    const std::uint16_t* s = img.row(std::clamp(y, 0, H - 1));
    std::fill(dst, dst + kr, s[0]);
    std::copy(s, s + W, dst + kr);
    std::fill(dst + kr + W, dst + padded, s[W - 1]);
  };
  const auto band_start = [&](int b) { return static_cast<int>(static_cast<long long>(H) * b / bands); };

  // Rows within `kr` above and below each band, copied before any band
  // overwrites them.
  std::vector<std::vector<std::uint16_t>> halo(static_cast<std::size_t>(bands));
  for (int b = 0; b < bands; ++b) {
    auto& hb = halo[static_cast<std::size_t>(b)];
    hb.resize(static_cast<std::size_t>(2 * kr) * static_cast<std::size_t>(padded));
    const int y0 = band_start(b), y1 = band_start(b + 1);
    for (int i = 0; i < kr; ++i) {
      copy_padded(y0 - kr + i, &hb[static_cast<std::size_t>(i) * static_cast<std::size_t>(padded)]);
      copy_padded(y1 + i, &hb[static_cast<std::size_t>(kr + i) * static_cast<std::size_t>(padded)]);
    }
  }

  parallel_for(bands, bands, [&](int b0, int b1) {
    for (int b = b0; b < b1; ++b) {
      const int y0 = band_start(b), y1 = band_start(b + 1);
      const auto& hb = halo[static_cast<std::size_t>(b)];
      const int ring_rows = 2 * kr + 1;
      std::vector<std::uint16_t> ring(static_cast<std::size_t>(ring_rows) * static_cast<std::size_t>(padded));
      std::vector<std::uint16_t> med(static_cast<std::size_t>(W));
      std::vector<std::uint16_t> in_copy(static_cast<std::size_t>(W));
      const auto slot = [&](int y) {
        return &ring[static_cast<std::size_t>(((y % ring_rows) + ring_rows) % ring_rows) * static_cast<std::size_t>(padded)];
      };
      const auto load = [&](int y) {
        std::uint16_t* dst = slot(y);
        if (y < y0) std::copy_n(&hb[static_cast<std::size_t>(y - (y0 - kr)) * static_cast<std::size_t>(padded)], padded, dst);
        else if (y >= y1) std::copy_n(&hb[static_cast<std::size_t>(kr + y - y1) * static_cast<std::size_t>(padded)], padded, dst);
        else copy_padded(y, dst);
      };
      SlidingHistogram hist;
      RowSet rows(static_cast<std::size_t>(ring_rows));
      for (int y = y0 - kr; y < y0 + kr; ++y) load(y);
      for (int y = y0; y < y1; ++y) {
        load(y + kr);  // rows of this band below y are still untouched
        for (int dy = -kr; dy <= kr; ++dy) rows[static_cast<std::size_t>(dy + kr)] = slot(y + dy) + kr;
        if (is_cross(k)) median_small<false>(rows, W, med.data());
        else if (is_square(k)) median_small<true>(rows, W, med.data());
        else median_general(rows, k, W, hist, med.data());
        const std::uint16_t* in = rows[static_cast<std::size_t>(kr)];
        finish(in, med.data(), img.row(y), W);
      }
    }
  });
}

}  // namespace

Kernel circular_kernel(double r) {
  if (r >= 1.5 && r < 1.75) r = 1.75;
  else if (r >= 2.5 && r < 2.85) r = 2.85;
  const double r2 = r * r + 1;
  Kernel k;
  k.radius = static_cast<int>(std::sqrt(r2 + 1e-10));
  for (int dy = -k.radius; dy <= k.radius; ++dy) {
    const int hw = static_cast<int>(std::sqrt(r2 - dy * dy + 1e-10));
    k.half.push_back(hw);
    k.count += 2 * hw + 1;
  }
  return k;
}

void median_filter(Image& img, double radius, int threads) {
  if (radius <= 0) return;
  rank_filter(img, circular_kernel(radius), threads,
              [](const std::uint16_t*, const std::uint16_t* med, std::uint16_t* out, int w) { std::copy_n(med, w, out); });
}

void remove_outliers(Image& img, double radius, double threshold, OutlierKind kind, int threads) {
  if (radius <= 0) return;
  // Integer pixels: "more than threshold away" is "at least floor + 1 away".
  const long long t = static_cast<long long>(std::floor(threshold)) + 1;
  if (t > 65535) return;
  const int step = static_cast<int>(t);
  rank_filter(img, circular_kernel(radius), threads,
              [kind, step](const std::uint16_t* in, const std::uint16_t* med, std::uint16_t* out, int w) {
                if (kind == OutlierKind::bright)
                  for (int x = 0; x < w; ++x) out[x] = in[x] - med[x] >= step ? med[x] : in[x];
                else
                  for (int x = 0; x < w; ++x) out[x] = med[x] - in[x] >= step ? med[x] : in[x];
              });
}

void despeckle(Image& img, int threads) { median_filter(img, 1, threads); }

}  // namespace orvexa::process
