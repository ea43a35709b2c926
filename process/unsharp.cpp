// Unsharp mask as ImageJ's "Unsharp Mask...": result = (v - w g) / (1 - w)
// with g the Gaussian blur of the image, rounded and clamped to 16 bits.
// The blur is ImageJ's own, found out by measuring its responses to single
// bright pixels in 32-bit images (README, "The recipe"):
//
//  * sigma <= 8.5: a kernel of ImageJ's length (radius ceil(sigma *
//    sqrt(-2 ln 0.01)) + 1, the last tap zero), Gaussian samples whose tail
//    is replaced by a parabola reaching zero at the kernel's end, joined at
//    the farthest point where the parabola stays under the Gaussian;
//    normalised to sum 1. Pixels beyond the edge repeat the edge pixel.
//  * sigma > 8.5: the line is reduced R = floor(sigma / 4) times (small
//    pixel j centred on pixel jR, weights the quadratic B-spline over R
//    pixels, three small pixels beyond each end), blurred there with the
//    kernel above for sqrt(sigma^2 / R^2 - 7/12), and brought back with the
//    cubic B-spline; 1/4 and 1/3 are the two splines' variances.
//
// Both directions are the same 1-D operator. Rows are blurred eight at a
// time (one row per vector lane), then the columns are combined row by
// row, streaming from top to bottom through small rings of blurred rows,
// and each finished row is written in place. Each thread takes a band of
// rows; the rows a band reads beyond its own are copied before any band
// starts, so the extra memory is those copies and the rings, a few
// percent of the image.

#include <algorithm>
#include <cmath>

#include "process/ops.h"

namespace orvexa::process {
namespace {

typedef float F8 __attribute__((vector_size(32)));
// The same in memory, where buffers of floats hold them with no promise of
// 32-byte alignment.
typedef float F8m __attribute__((vector_size(32), aligned(4)));
// Scratch is written before it is read: no zero-filling (process/buffer.h).
using Floats = std::vector<float, PixelAllocator<float>>;
using LaneBuffer = Floats;  // 8 floats per lane-vector
inline F8m* lanes_of(LaneBuffer& b, std::size_t n) {
  b.resize(8 * n);
  return reinterpret_cast<F8m*>(b.data());
}

// The hot loops are built twice, for AVX2 and for any x86-64, and the
// processor picks at start-up. Not under the sanitizers: the picking runs
// before their run-time is up (ThreadSanitizer crashes on it), and the two
// builds are the same source anyway.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define ORVEXA_SIMD __attribute__((target_clones("avx2", "default")))
#else
#define ORVEXA_SIMD
#endif

// ImageJ's kernel: k[0] the centre, k[i] the weight at distance i.
std::vector<float> gauss_kernel(double sigma) {
  const int kr = static_cast<int>(std::ceil(sigma * std::sqrt(-2 * std::log(0.01)))) + 1;
  std::vector<double> e(static_cast<std::size_t>(kr));
  for (int i = 0; i < kr; ++i) e[static_cast<std::size_t>(i)] = std::exp(-0.5 * i * i / (sigma * sigma));
  // The longest parabolic tail C (kr - i)^2, through the Gaussian at its
  // start, that nowhere rises above the Gaussian.
  int join = kr - 1;
  for (int j = kr - 1; j > 0; --j) {
    const double c = e[static_cast<std::size_t>(j)] / ((kr - j) * static_cast<double>(kr - j));
    bool below = true;
    for (int t = j + 1; t < kr && below; ++t) below = c * (kr - t) * (kr - t) <= e[static_cast<std::size_t>(t)];
    if (!below) break;
    join = j;
  }
  if (join < kr - 1) {
    const double c = e[static_cast<std::size_t>(join)] / ((kr - join) * static_cast<double>(kr - join));
    for (int t = join + 1; t < kr; ++t) e[static_cast<std::size_t>(t)] = c * (kr - t) * (kr - t);
  }
  double sum = e[0];
  for (int i = 1; i < kr; ++i) sum += 2 * e[static_cast<std::size_t>(i)];
  std::vector<float> k(static_cast<std::size_t>(kr));
  for (int i = 0; i < kr; ++i) k[static_cast<std::size_t>(i)] = static_cast<float>(e[static_cast<std::size_t>(i)] / sum);
  // Drop the zero last tap.
  while (k.size() > 1 && k.back() == 0) k.pop_back();
  return k;
}

double spline2(double u) {  // quadratic B-spline
  u = std::fabs(u);
  if (u < 0.5) return 0.75 - u * u;
  if (u < 1.5) return 0.5 * (1.5 - u) * (1.5 - u);
  return 0;
}

double spline3(double u) {  // cubic B-spline
  u = std::fabs(u);
  if (u < 1) return 2.0 / 3.0 - u * u + 0.5 * u * u * u;
  if (u < 2) return (2 - u) * (2 - u) * (2 - u) / 6.0;
  return 0;
}

constexpr double kDirectLimit = 8.5;  // above: reduced, blurred, enlarged
constexpr int kMargin = 3;            // small pixels beyond each end

// The 1-D blur of a line of `n` pixels.
struct Line {
  int n = 0;
  int reduce = 1;           // R; 1 = the kernel on the line itself
  std::vector<float> k;     // the kernel (on the reduced line when R > 1)
  // R > 1:
  int j0 = 0, j1 = 0;       // the reduced line's pixels, j0 .. j1
  int down_r = 0;           // reduction weights for offsets -down_r .. down_r
  std::vector<float> down;
  std::vector<float> up;    // 4 weights per phase p = x mod R, for j = x / R - 1 .. x / R + 2

  Line(int length, double sigma) : n(length) {
    if (sigma <= kDirectLimit) {
      k = gauss_kernel(sigma);
      return;
    }
    reduce = static_cast<int>(std::floor(sigma / 4));
    const int R = reduce;
    k = gauss_kernel(std::sqrt(sigma * sigma / (R * static_cast<double>(R)) - 7.0 / 12.0));
    j0 = -kMargin;
    j1 = (n - 1) / R + kMargin;
    down_r = (3 * R - 1) / 2;
    double sum = 0;
    for (int t = -down_r; t <= down_r; ++t) sum += spline2(t / static_cast<double>(R));
    for (int t = -down_r; t <= down_r; ++t) down.push_back(static_cast<float>(spline2(t / static_cast<double>(R)) / sum));
    for (int p = 0; p < R; ++p) {
      double w[4], s = 0;
      for (int m = -1; m <= 2; ++m) s += w[m + 1] = spline3((p - m * R) / static_cast<double>(R));
      for (double v : w) up.push_back(static_cast<float>(v / s));
    }
  }
  int kr() const { return static_cast<int>(k.size()) - 1; }
  // How far from a pixel the pixels that reach it lie, at most.
  int reach() const {
    if (reduce == 1) return kr();
    return (2 + kr()) * reduce + down_r + 1;
  }
};

// --- Vector helpers ---------------------------------------------------------

typedef std::uint16_t U16x8 __attribute__((vector_size(16)));
typedef std::int32_t I8 __attribute__((vector_size(32)));

// Helpers of the loops only, always inlined: no call passes a vector, so
// the warning about vectors in calls on processors without AVX is moot.
#pragma GCC diagnostic ignored "-Wpsabi"

[[gnu::always_inline]] inline F8 load8(const float* p) { return *reinterpret_cast<const F8m*>(p); }
[[gnu::always_inline]] inline void store8(float* p, F8 v) { *reinterpret_cast<F8m*>(p) = v; }

// r[i] holds eight values of line i; afterwards r[k] holds the k-th value of
// each line (lane i from line i). Its own inverse.
[[gnu::always_inline]] inline void transpose8(F8 (&r)[8]) {
  const I8 lo{0, 8, 1, 9, 4, 12, 5, 13}, hi{2, 10, 3, 11, 6, 14, 7, 15};
  const I8 lo2{0, 1, 8, 9, 4, 5, 12, 13}, hi2{2, 3, 10, 11, 6, 7, 14, 15};
  const I8 lo4{0, 1, 2, 3, 8, 9, 10, 11}, hi4{4, 5, 6, 7, 12, 13, 14, 15};
  F8 t[8], u[8];
  #pragma GCC unroll 8
  for (int i = 0; i < 8; i += 2) {
    t[i] = __builtin_shuffle(r[i], r[i + 1], lo);
    t[i + 1] = __builtin_shuffle(r[i], r[i + 1], hi);
  }
  #pragma GCC unroll 8
  for (int i = 0; i < 8; i += 4) {
    u[i] = __builtin_shuffle(t[i], t[i + 2], lo2);
    u[i + 1] = __builtin_shuffle(t[i], t[i + 2], hi2);
    u[i + 2] = __builtin_shuffle(t[i + 1], t[i + 3], lo2);
    u[i + 3] = __builtin_shuffle(t[i + 1], t[i + 3], hi2);
  }
  #pragma GCC unroll 8
  for (int k = 0; k < 4; ++k) {
    r[k] = __builtin_shuffle(u[k], u[k + 4], lo4);
    r[k + 4] = __builtin_shuffle(u[k], u[k + 4], hi4);
  }
}

// v' = (v - w g) / (1 - w), rounded half up and clamped, as the reference
// turns its floating-point result back into 16 bits.
[[gnu::always_inline]] inline void sharpen8(std::uint16_t* v, F8 g, float w, float inv) {
  U16x8 in;
  __builtin_memcpy(&in, v, sizeof in);
  F8 r = (__builtin_convertvector(in, F8) - w * g) * inv + 0.5f;
  r = r < 0.0f ? 0.0f : r;
  r = r > 65535.0f ? 65535.0f : r;
  const U16x8 out = __builtin_convertvector(__builtin_convertvector(r, I8), U16x8);
  __builtin_memcpy(v, &out, sizeof out);
}
[[gnu::always_inline]] inline void sharpen1(std::uint16_t* v, float g, float w, float inv) {
  const float r = (static_cast<float>(*v) - w * g) * inv + 0.5f;
  *v = static_cast<std::uint16_t>(static_cast<int>(r < 0 ? 0 : r > 65535 ? 65535 : r));
}

// Every sum below is a chain of additions in a fixed order (the order the
// results depend on to the last bit); four independent outputs are worked
// on at once so that the chains overlap instead of waiting on each other.

// --- Rows: eight at a time, one per vector lane ---------------------------

// The eight rows `src` as lanes, p[x] for x in [lo, hi] with the edge pixels
// repeated beyond the row.
ORVEXA_SIMD void to_lanes(const std::uint16_t* const* src, int n, int lo, int hi, F8m* p) {
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    F8 r[8];
    #pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      U16x8 v;
      __builtin_memcpy(&v, src[i] + x, sizeof v);
      r[i] = __builtin_convertvector(v, F8);
    }
    transpose8(r);
    #pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) p[x + k] = r[k];
  }
  for (; x < n; ++x)
    p[x] = F8{static_cast<float>(src[0][x]), static_cast<float>(src[1][x]), static_cast<float>(src[2][x]),
              static_cast<float>(src[3][x]), static_cast<float>(src[4][x]), static_cast<float>(src[5][x]),
              static_cast<float>(src[6][x]), static_cast<float>(src[7][x])};
  for (x = lo; x < 0; ++x) p[x] = p[0];
  for (x = n; x <= hi; ++x) p[x] = p[n - 1];
}

// out[i] = k[0] c[i] + sum k[d] (c[i - d] + c[i + d]) for i in [0, m); c
// holds kr lane-vectors beyond each end.
ORVEXA_SIMD void symmetric_lanes(const F8m* c, const float* k, int kr, int m, F8m* out) {
  int i = 0;
  for (; i + 4 <= m; i += 4) {
    F8 s0 = k[0] * c[i], s1 = k[0] * c[i + 1], s2 = k[0] * c[i + 2], s3 = k[0] * c[i + 3];
    for (int d = 1; d <= kr; ++d) {
      s0 += k[d] * (c[i - d] + c[i + d]);
      s1 += k[d] * (c[i + 1 - d] + c[i + 1 + d]);
      s2 += k[d] * (c[i + 2 - d] + c[i + 2 + d]);
      s3 += k[d] * (c[i + 3 - d] + c[i + 3 + d]);
    }
    out[i] = s0;
    out[i + 1] = s1;
    out[i + 2] = s2;
    out[i + 3] = s3;
  }
  for (; i < m; ++i) {
    F8 s = k[0] * c[i];
    for (int d = 1; d <= kr; ++d) s += k[d] * (c[i - d] + c[i + d]);
    out[i] = s;
  }
}

// Eight rows blurred along the reduced line: `p` the rows as lanes (see
// to_lanes), the result as rows into dst + l * stride, l = 0..7.
ORVEXA_SIMD void blur_lanes_reduced(const Line& L, const F8m* p, LaneBuffer& a_buf, LaneBuffer& b_buf, float* dst,
                                    std::size_t stride) {
  const int n = L.n, R = L.reduce, m = L.j1 - L.j0 + 1, kr = L.kr(), dr = L.down_r;
  // Reduce.
  F8m* small = lanes_of(a_buf, static_cast<std::size_t>(m + 2 * kr)) + kr;
  const float* down = L.down.data();
  int i = 0;
  for (; i + 4 <= m; i += 4) {
    const F8m* a = p + (L.j0 + i) * R;
    F8 s0 = F8{}, s1 = F8{}, s2 = F8{}, s3 = F8{};
    for (int t = -dr; t <= dr; ++t) {
      const float wt = down[t + dr];
      s0 += wt * a[t];
      s1 += wt * a[t + R];
      s2 += wt * a[t + 2 * R];
      s3 += wt * a[t + 3 * R];
    }
    small[i] = s0;
    small[i + 1] = s1;
    small[i + 2] = s2;
    small[i + 3] = s3;
  }
  for (; i < m; ++i) {
    const F8m* a = p + (L.j0 + i) * R;
    F8 s = F8{};
    for (int t = -dr; t <= dr; ++t) s += down[t + dr] * a[t];
    small[i] = s;
  }
  for (int e = 1; e <= kr; ++e) {
    small[-e] = small[0];
    small[m - 1 + e] = small[m - 1];
  }
  // Blur.
  F8m* b = lanes_of(b_buf, static_cast<std::size_t>(m));
  symmetric_lanes(small, L.k.data(), kr, m, b);
  // Enlarge, eight pixels at a time turned back into rows.
  const float* up = L.up.data();
  const auto at = [&](int x) {
    const int q = x / R, ph = x - q * R;
    const float* u = up + 4 * ph;
    const F8m* s = b + (q - 1 - L.j0);
    return u[0] * s[0] + u[1] * s[1] + u[2] * s[2] + u[3] * s[3];
  };
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    F8 r[8];
    #pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) r[k] = at(x + k);
    transpose8(r);
    #pragma GCC unroll 8
    for (int l = 0; l < 8; ++l) store8(dst + static_cast<std::size_t>(l) * stride + x, r[l]);
  }
  for (; x < n; ++x) {
    const F8 r = at(x);
    #pragma GCC unroll 8
    for (int l = 0; l < 8; ++l) dst[static_cast<std::size_t>(l) * stride + x] = r[l];
  }
}

// One row with a kernel on the row itself (no reduction): the row as
// floats with the edge pixels repeated kr times at each end in `pad`, the
// kernel applied eight pixels at a time.
ORVEXA_SIMD void blur_row(const Line& L, const std::uint16_t* src, std::vector<float>& pad, float* out) {
  const int n = L.n, kr = L.kr();
  pad.resize(static_cast<std::size_t>(n + 2 * kr + 8));
  float* p = pad.data() + kr;
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    U16x8 v;
    __builtin_memcpy(&v, src + x, sizeof v);
    store8(p + x, __builtin_convertvector(v, F8));
  }
  for (; x < n; ++x) p[x] = static_cast<float>(src[x]);
  for (int i = 1; i <= kr; ++i) {
    p[-i] = p[0];
    p[n - 1 + i] = p[n - 1];
  }
  const float* k = L.k.data();
  x = 0;
  for (; x + 32 <= n; x += 32) {
    F8 s[4];
    #pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) s[j] = k[0] * load8(p + x + 8 * j);
    for (int d = 1; d <= kr; ++d)
      #pragma GCC unroll 8
      for (int j = 0; j < 4; ++j) s[j] += k[d] * (load8(p + x + 8 * j - d) + load8(p + x + 8 * j + d));
    #pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) store8(out + x + 8 * j, s[j]);
  }
  for (; x + 8 <= n; x += 8) {
    F8 s = k[0] * load8(p + x);
    for (int d = 1; d <= kr; ++d) s += k[d] * (load8(p + x - d) + load8(p + x + d));
    store8(out + x, s);
  }
  for (; x < n; ++x) {
    float s = k[0] * p[x];
    for (int d = 1; d <= kr; ++d) s += k[d] * (p[x - d] + p[x + d]);
    out[x] = s;
  }
}

// --- Columns: whole rows at a time, streamed top to bottom -----------------

// Rows of some float image from `first` on, made on demand in increasing
// order, `batch` at a time (rows b .. b + batch - 1, b a multiple of batch,
// side by side in the buffer); at least the last `keep` made are kept,
// which must cover every row asked for.
template <typename Make>
class RowRing {
 public:
  RowRing(int width, int keep, int first, int batch, Make make)
      : width_(width), rows_((keep + 2 * batch - 1) / batch * batch), batch_(batch),
        next_(batch == 1 ? first : first - first % batch), make_(std::move(make)),
        buf_(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows_)) {}
  const float* get(int row) {
    while (next_ <= row) {
      make_(next_, slot(next_), static_cast<std::size_t>(width_));
      next_ += batch_;
    }
    return slot(row);
  }

 private:
  float* slot(int row) {
    const int s = ((row % rows_) + rows_) % rows_;
    return buf_.data() + static_cast<std::size_t>(s) * static_cast<std::size_t>(width_);
  }
  int width_, rows_, batch_, next_;
  Make make_;
  Floats buf_;
};

// out = sum of w[i] rows[i], in one pass over the row.
ORVEXA_SIMD void weighted_sum(const float* const* rows, const float* w, int n, int width, float* out) {
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    F8 s[4] = {};
    for (int i = 0; i < n; ++i)
      #pragma GCC unroll 8
      for (int j = 0; j < 4; ++j) s[j] += w[i] * load8(rows[i] + x + 8 * j);
    #pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) store8(out + x + 8 * j, s[j]);
  }
  for (; x + 8 <= width; x += 8) {
    F8 s = F8{};
    for (int i = 0; i < n; ++i) s += w[i] * load8(rows[i] + x);
    store8(out + x, s);
  }
  for (; x < width; ++x) {
    float s = 0;
    for (int i = 0; i < n; ++i) s += w[i] * rows[i][x];
    out[x] = s;
  }
}

// A symmetric kernel down the rows: g = k[0] c[0] + sum k[d] (c[-d] + c[d])
// with c[d] = rows[kr + d]; into `out`, or, when `v` is given, straight into
// the sharpened row v.
ORVEXA_SIMD void symmetric_sum(const float* const* rows, const float* k, int kr, int width, float* out,
                               std::uint16_t* v, float w, float inv) {
  const float* const* c = rows + kr;
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    F8 s[4];
    #pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) s[j] = k[0] * load8(c[0] + x + 8 * j);
    for (int d = 1; d <= kr; ++d)
      #pragma GCC unroll 8
      for (int j = 0; j < 4; ++j) s[j] += k[d] * (load8(c[-d] + x + 8 * j) + load8(c[d] + x + 8 * j));
    #pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
      if (v) sharpen8(v + x + 8 * j, s[j], w, inv);
      else store8(out + x + 8 * j, s[j]);
    }
  }
  for (; x + 8 <= width; x += 8) {
    F8 s = k[0] * load8(c[0] + x);
    for (int d = 1; d <= kr; ++d) s += k[d] * (load8(c[-d] + x) + load8(c[d] + x));
    if (v) sharpen8(v + x, s, w, inv);
    else store8(out + x, s);
  }
  for (; x < width; ++x) {
    float s = k[0] * c[0][x];
    for (int d = 1; d <= kr; ++d) s += k[d] * (c[-d][x] + c[d][x]);
    if (v) sharpen1(v + x, s, w, inv);
    else out[x] = s;
  }
}

// The cubic B-spline's four blurred reduced rows into the sharpened row v.
ORVEXA_SIMD void enlarge_sharpen(const float* const* rows, const float* u, int width, std::uint16_t* v, float w,
                                 float inv) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    F8 s0 = F8{}, s1 = F8{};
    #pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
      s0 += u[i] * load8(rows[i] + x);
      s1 += u[i] * load8(rows[i] + x + 8);
    }
    sharpen8(v + x, s0, w, inv);
    sharpen8(v + x + 8, s1, w, inv);
  }
  for (; x + 8 <= width; x += 8) {
    F8 s = F8{};
    #pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) s += u[i] * load8(rows[i] + x);
    sharpen8(v + x, s, w, inv);
  }
  for (; x < width; ++x) {
    float s = 0;
    #pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) s += u[i] * rows[i][x];
    sharpen1(v + x, s, w, inv);
  }
}

// Output rows [y0, y1) of the band: `rows(y, dst, stride)` makes rows of the
// row-blurred image (one, or eight when `batch` is 8, from y on: row y + l
// into dst + l * stride); `target(y)` is the row y to sharpen in place.
template <typename MakeRows, typename Target>
void blur_columns(const Line& L, int W, int y0, int y1, int batch, MakeRows&& rows, Target&& target, float w,
                  float inv) {
  const int H = L.n;
  const auto clamp_y = [H](int y) { return std::clamp(y, 0, H - 1); };
  std::vector<const float*> at;
  if (L.reduce == 1) {
    const int kr = L.kr();
    RowRing hb(W, 2 * kr + 2, clamp_y(y0 - kr), batch, rows);
    at.resize(static_cast<std::size_t>(2 * kr + 1));
    for (int y = y0; y < y1; ++y) {
      hb.get(clamp_y(y + kr));  // made in order before the lower rows are read
      for (int d = -kr; d <= kr; ++d) at[static_cast<std::size_t>(d + kr)] = hb.get(clamp_y(y + d));
      symmetric_sum(at.data(), L.k.data(), kr, W, nullptr, target(y), w, inv);
    }
    return;
  }
  const int R = L.reduce, kr = L.kr();
  const auto clamp_j = [&L](int j) { return std::clamp(j, L.j0, L.j1); };
  // Output row y = qR + p takes reduced rows q - 1 .. q + 2 (blurred), each
  // of those the reduced rows within kr, each of those the rows within
  // down_r of its centre: where the band starts, each ring starts.
  const int q0 = y0 / R;
  const int small_first = clamp_j(q0 - 1 - kr);
  RowRing hb(W, 2 * L.down_r + R + 2, clamp_y(small_first * R - L.down_r), batch, rows);
  std::vector<const float*> down_at(static_cast<std::size_t>(2 * L.down_r + 1)), blur_at(static_cast<std::size_t>(2 * kr + 1));
  RowRing small(W, 2 * kr + 3, small_first, 1, [&](int j, float* dst, std::size_t) {
    hb.get(clamp_y(j * R + L.down_r));
    for (int t = -L.down_r; t <= L.down_r; ++t) down_at[static_cast<std::size_t>(t + L.down_r)] = hb.get(clamp_y(j * R + t));
    weighted_sum(down_at.data(), L.down.data(), 2 * L.down_r + 1, W, dst);
  });
  RowRing blurred(W, 6, q0 - 1, 1, [&](int j, float* dst, std::size_t) {
    small.get(clamp_j(j + kr));
    for (int d = -kr; d <= kr; ++d) blur_at[static_cast<std::size_t>(d + kr)] = small.get(clamp_j(j + d));
    symmetric_sum(blur_at.data(), L.k.data(), kr, W, dst, nullptr, 0, 0);
  });
  at.resize(4);
  for (int y = y0; y < y1; ++y) {
    const int q = y / R, p = y - q * R;
    blurred.get(q + 2);
    for (int m = -1; m <= 2; ++m) at[static_cast<std::size_t>(m + 1)] = blurred.get(q + m);
    enlarge_sharpen(at.data(), &L.up[static_cast<std::size_t>(4 * p)], W, target(y), w, inv);
  }
}

void lut_row(std::uint16_t* row, std::size_t n, const Lut& lut) {
  const std::uint16_t* t = lut.data();
  for (std::size_t x = 0; x < n; ++x) row[x] = t[row[x]];
}

}  // namespace

void unsharp_mask(Image& img, double sigma, double weight, int threads, const Lut* before) {
  if (weight <= 0 || sigma <= 0 || img.count() == 0) {
    if (before) apply_lut(img, *before, threads);
    return;
  }
  sigma = std::min(sigma, kMaxUnsharpRadius);
  const int W = img.width, H = img.height;
  const Line across(W, sigma), down(H, sigma);
  const float w = static_cast<float>(weight);
  const float inv = static_cast<float>(1.0 / (1.0 - weight));

  // The result is written in place: within a band, a row is written only
  // after every row it reaches has been blurred, and the rows a band reads
  // beyond its own (which its neighbour overwrites) are copied first.
  // `before` is applied to each row just before its first use (to the
  // copies as they are taken), so the image is read once for both.
  const int reach = down.reach();
  const int bands = std::max(1, std::min(threads, H / std::max(64, 2 * reach)));
  const auto band_start = [&](int b) { return static_cast<int>(static_cast<long long>(H) * b / bands); };
  struct Halo {
    int first = 0;
    std::vector<std::uint16_t> rows;  // rows first .. first + rows / W - 1
  };
  std::vector<Halo> above(static_cast<std::size_t>(bands)), below(static_cast<std::size_t>(bands));
  const auto copy_rows = [&](Halo& h, int from, int to) {
    from = std::max(from, 0);
    to = std::min(to, H);
    h.first = from;
    if (to > from) h.rows.assign(img.row(from), img.row(from) + static_cast<std::size_t>(to - from) * static_cast<std::size_t>(W));
    if (before) lut_row(h.rows.data(), h.rows.size(), *before);
  };
  for (int b = 0; b < bands; ++b) {
    if (b > 0) copy_rows(above[static_cast<std::size_t>(b)], band_start(b) - reach, band_start(b));
    if (b + 1 < bands) copy_rows(below[static_cast<std::size_t>(b)], band_start(b + 1), band_start(b + 1) + reach);
  }

  parallel_for(bands, bands, [&](int b0, int b1) {
    for (int b = b0; b < b1; ++b) {
      const int y0 = band_start(b), y1 = band_start(b + 1);
      const Halo& up = above[static_cast<std::size_t>(b)];
      const Halo& dn = below[static_cast<std::size_t>(b)];
      int lut_next = y0;  // the band's rows before this one have been through `before`
      const auto own_row = [&](int y) {
        if (before)
          for (; lut_next <= y; ++lut_next) lut_row(img.row(lut_next), static_cast<std::size_t>(W), *before);
        return img.row(y);
      };
      // A group of eight may stick out of the rows kept beyond the band;
      // those rows are never asked for, so any kept row stands in for them.
      const int dn_last = dn.first + static_cast<int>(dn.rows.size() / static_cast<std::size_t>(W)) - 1;
      const auto source = [&](int y) -> const std::uint16_t* {
        y = std::min(y, H - 1);
        if (y < y0) return up.rows.data() + static_cast<std::size_t>(std::max(y, up.first) - up.first) * static_cast<std::size_t>(W);
        if (y >= y1) return dn.rows.data() + static_cast<std::size_t>(std::min(y, dn_last) - dn.first) * static_cast<std::size_t>(W);
        return own_row(y);
      };
      // A reduced line is blurred eight rows at a time (the group of row y
      // starts at y rounded down to 8), one row per lane; a kernel on the
      // row itself runs along the row.
      LaneBuffer lane_buf, s1, s2;
      std::vector<float> pad;
      const int lo = across.reduce == 1 ? 0 : across.j0 * across.reduce - across.down_r;
      const int hi = across.reduce == 1 ? 0 : across.j1 * across.reduce + across.down_r;
      F8m* const lanes = lanes_of(lane_buf, static_cast<std::size_t>(hi - lo + 1)) - lo;
      const auto row_blur = [&](int y, float* dst, std::size_t stride) {
        if (across.reduce == 1) {
          blur_row(across, source(y), pad, dst);
          return;
        }
        const std::uint16_t* src[8];
        #pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) src[j] = source(y + j);
        to_lanes(src, W, lo, hi, lanes);
        blur_lanes_reduced(across, lanes, s1, s2, dst, stride);
      };
      blur_columns(down, W, y0, y1, across.reduce == 1 ? 1 : 8, row_blur, own_row, w, inv);
    }
  });
}

}  // namespace orvexa::process
