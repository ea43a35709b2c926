// Pixel-by-pixel operations (tables), histograms and the flips/rotations.

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "process/ops.h"

namespace orvexa::process {
namespace {

std::uint16_t clamp16(double v) {
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 65535) return 65535;
  return static_cast<std::uint16_t>(v);
}
// Half up, as the reference rounds its 16-bit results (1.5 -> 2, 2.5 -> 3).
std::uint16_t round16(double v) { return clamp16(std::floor(v + 0.5)); }

// Writes the 8 x 8 block whose source rows start at rows[0..7] turned:
// outs[t][i] = rows[i][t], or rows[i][-t] when `backwards` (the source row
// read right to left, its eight pixels ending at rows[i]).
void turn8(const std::uint16_t* const* rows, bool backwards, std::uint16_t* const* outs) {
#if defined(__SSE2__)
  __m128i r[8];
  for (int i = 0; i < 8; ++i) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(backwards ? rows[i] - 7 : rows[i]));
    if (backwards) {
      v = _mm_shuffle_epi32(v, 0x1B);     // the four pairs in reverse order
      v = _mm_shufflelo_epi16(v, 0xB1);   // and each pair swapped
      v = _mm_shufflehi_epi16(v, 0xB1);
    }
    r[i] = v;
  }
  // Three rounds of interleaving: 16-bit, 32-bit and 64-bit pairs.
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  const __m128i c[8] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4), _mm_unpacklo_epi64(b1, b5),
                        _mm_unpackhi_epi64(b1, b5), _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                        _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
  for (int t = 0; t < 8; ++t) _mm_storeu_si128(reinterpret_cast<__m128i*>(outs[t]), c[t]);
#else
  for (int t = 0; t < 8; ++t)
    for (int i = 0; i < 8; ++i) outs[t][i] = backwards ? rows[i][-t] : rows[i][t];
#endif
}

}  // namespace

Lut identity_lut() {
  Lut l(65536);
  for (int i = 0; i < 65536; ++i) l[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i);
  return l;
}

Lut compose(const Lut& first, const Lut& then) {
  Lut l(65536);
  for (std::size_t i = 0; i < 65536; ++i) l[i] = then[first[i]];
  return l;
}

void apply_lut(Image& img, const Lut& lut, int threads) {
  const std::uint16_t* t = lut.data();
  std::uint16_t* p = img.pixels.data();
  parallel_for(img.height, threads, [&](int y0, int y1) {
    const std::size_t b = static_cast<std::size_t>(y0) * static_cast<std::size_t>(img.width);
    const std::size_t e = static_cast<std::size_t>(y1) * static_cast<std::size_t>(img.width);
    for (std::size_t i = b; i < e; ++i) p[i] = t[p[i]];
  });
}

Lut point_lut(bool invert, double multiply, double divide) {
  Lut l(65536);
  for (int i = 0; i < 65536; ++i) {
    std::uint16_t v = static_cast<std::uint16_t>(i);
    if (invert) v = static_cast<std::uint16_t>(65535 - v);
    if (multiply != 1) v = round16(v * multiply);
    // Dividing by zero leaves the image as it is, as the reference does for
    // 16-bit images (the parser already refuses 0).
    if (divide != 1 && divide != 0) v = round16(v / divide);
    l[static_cast<std::size_t>(i)] = v;
  }
  return l;
}

Histogram histogram(const Image& img, int threads) {
  const int parts = std::max(1, std::min(threads, img.height));
  std::vector<Histogram> partial(static_cast<std::size_t>(parts), Histogram(65536, 0));
  parallel_for(parts, parts, [&](int p0, int p1) {
    for (int part = p0; part < p1; ++part) {
      Histogram& h = partial[static_cast<std::size_t>(part)];
      const int y0 = static_cast<int>(static_cast<long long>(img.height) * part / parts);
      const int y1 = static_cast<int>(static_cast<long long>(img.height) * (part + 1) / parts);
      const std::uint16_t* p = img.row(y0);
      const std::size_t n = static_cast<std::size_t>(y1 - y0) * static_cast<std::size_t>(img.width);
      // 32-bit counters (a part holds under 2^32 pixels): half the table of
      // 64-bit ones, so more of it stays in the cache.
      std::vector<std::uint32_t> count(65536, 0);
      for (std::size_t i = 0; i < n; ++i) ++count[p[i]];
      std::copy(count.begin(), count.end(), h.begin());
    }
  });
  for (std::size_t part = 1; part < partial.size(); ++part)
    for (std::size_t i = 0; i < 65536; ++i) partial[0][i] += partial[part][i];
  return std::move(partial[0]);
}

Histogram remap(const Histogram& h, const Lut& lut) {
  Histogram out(65536, 0);
  for (std::size_t i = 0; i < 65536; ++i) out[lut[i]] += h[i];
  return out;
}

Lut equalize_lut(const Histogram& h) {
  // Square roots flatten the histogram less than plain equalization, which
  // on a radiograph would blow up the large empty background. Each bin
  // counts half towards its own level and fully towards all above it; the
  // lowest bin counts whole and its level stays black, the top level stays
  // white.
  std::vector<double> w(65536);
  for (std::size_t i = 0; i < 65536; ++i) w[i] = std::sqrt(static_cast<double>(h[i]));
  double total = w[0] + w[65535];
  for (std::size_t i = 1; i < 65535; ++i) total += 2 * w[i];
  if (total <= 0) return identity_lut();
  const double scale = 65535.0 / total;
  Lut l(65536);
  l[0] = 0;
  double sum = w[0];
  for (std::size_t i = 1; i < 65535; ++i) {
    sum += w[i];
    l[i] = round16(sum * scale);
    sum += w[i];
  }
  l[65535] = 65535;
  return l;
}

Lut normalize_lut(const Histogram& h, double saturation) {
  std::uint64_t n = 0;
  for (auto c : h) n += c;
  // Half the saturated share at each end; a level is kept in range as soon
  // as the pixels at or beyond it exceed that share.
  const double limit = static_cast<double>(n) * saturation / 200.0;
  int lo = 0, hi = 65535;
  std::uint64_t cum = 0;
  for (; lo < 65535; ++lo) {
    cum += h[static_cast<std::size_t>(lo)];
    if (static_cast<double>(cum) > limit) break;
  }
  cum = 0;
  for (; hi > 0; --hi) {
    cum += h[static_cast<std::size_t>(hi)];
    if (static_cast<double>(cum) > limit) break;
  }
  if (hi <= lo) return identity_lut();  // flat image: nothing to stretch
  // Unlike the histogram window, the reference's normalize steps by
  // 65535 / (hi - lo) levels (measured); cut down, whole-number arithmetic.
  Lut l(65536);
  for (long long i = 0; i < 65536; ++i) {
    const long long v = i <= lo ? 0 : i >= hi ? 65535 : (i - lo) * 65535 / (hi - lo);
    l[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(v);
  }
  return l;
}

Lut window_lut(double black, double white) {
  if ((black == 0 && white == 0) || !(white > black)) return identity_lut();
  // As the reference's "Apply LUT" on 16-bit images: the limits are whole
  // levels (cut towards zero) within the 16-bit range at the side they
  // bound, everything at or below black is black, at or above white is
  // white, and between the step is 65536 / (white - black) levels, cut
  // down. Whole-number arithmetic, so no level lands one below its place
  // where the quotient is a whole number.
  const long long lo = std::max(0LL, static_cast<long long>(black));
  const long long hi = std::min(65535LL, static_cast<long long>(white));
  Lut l(65536);
  for (long long i = 0; i < 65536; ++i) {
    long long v;
    if (i <= lo) v = 0;
    else if (i >= hi) v = 65535;
    else v = std::min(65535LL, (i - lo) * 65536 / (hi - lo));
    l[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(v);
  }
  return l;
}

int out_width(const Image& src, const Geometry& g) {
  return g.rotation == 90 || g.rotation == 270 ? src.height : src.width;
}
int out_height(const Image& src, const Geometry& g) {
  return g.rotation == 90 || g.rotation == 270 ? src.width : src.height;
}

void extract_rows(const Image& src, const Geometry& g, const std::uint16_t* lut, int y0, int n, std::uint16_t* dst) {
  const long long W = src.width, H = src.height;
  // Output (X, Y) -> source (ax + xX*X + xY*Y, ay + yX*X + yY*Y): the
  // rotation first, then the flips undone on the source side.
  long long ax = 0, xX = 0, xY = 0, ay = 0, yX = 0, yY = 0;
  switch (g.rotation) {
    case 90: xY = 1; ay = H - 1; yX = -1; break;              // clockwise
    case 180: ax = W - 1; xX = -1; ay = H - 1; yY = -1; break;
    case 270: ax = W - 1; xY = -1; yX = 1; break;
    default: xX = 1; yY = 1; break;
  }
  if (g.flip_h) { ax = W - 1 - ax; xX = -xX; xY = -xY; }
  if (g.flip_v) { ay = H - 1 - ay; yX = -yX; yY = -yY; }
  const int ow = out_width(src, g);
  const auto put = [lut](std::uint16_t v) { return lut ? lut[v] : v; };
  if (xY == 0) {
    // Rows stay rows: copy each, forwards or backwards.
    for (int j = 0; j < n; ++j) {
      const long long Y = y0 + j;
      const std::uint16_t* s = src.row(static_cast<int>(ay + yY * Y)) + ax;
      std::uint16_t* d = dst + static_cast<std::size_t>(j) * static_cast<std::size_t>(ow);
      if (xX == 1 && !lut)
        std::memcpy(d, s, static_cast<std::size_t>(ow) * sizeof *d);
      else if (xX == 1)
        for (int X = 0; X < ow; ++X) d[X] = put(s[X]);
      else
        for (int X = 0; X < ow; ++X) d[X] = put(s[-X]);
    }
    return;
  }
  // Rows become columns: a transposition, done in tiles of 64 x 64 pixels
  // so that the source rows and the output rows of a tile (8 KB each) stay
  // in the first-level cache, and within a tile in blocks of 8 x 8 turned
  // in registers. Output row j is source column ax + xY * (y0 + j); output
  // column X is source row ay + yX * X.
  const auto src_at = [&](int X, int j) {
    return src.row(static_cast<int>(ay + yX * X)) + ax + xY * (static_cast<long long>(y0) + j);
  };
  const auto out_row = [&](int j) { return dst + static_cast<std::size_t>(j) * static_cast<std::size_t>(ow); };
  constexpr int kTile = 64;
  for (int j0 = 0; j0 < n; j0 += kTile) {
    const int j1 = std::min(n, j0 + kTile);
    for (int X0 = 0; X0 < ow; X0 += kTile) {
      const int X1 = std::min(ow, X0 + kTile);
      for (int j = j0; j < j1; j += 8)
        for (int X = X0; X < X1; X += 8) {
          if (j + 8 <= j1 && X + 8 <= X1) {
            const std::uint16_t* rows[8];
            std::uint16_t* outs[8];
            for (int i = 0; i < 8; ++i) {
              rows[i] = src_at(X + i, j);
              outs[i] = out_row(j + i) + X;
            }
            turn8(rows, xY == -1, outs);
          } else {
            for (int jj = j; jj < std::min(j + 8, j1); ++jj)
              for (int XX = X; XX < std::min(X + 8, X1); ++XX) out_row(jj)[XX] = *src_at(XX, jj);
          }
        }
      // The table while the tile is in the first-level cache.
      if (lut)
        for (int j = j0; j < j1; ++j) {
          std::uint16_t* d = out_row(j);
          for (int X = X0; X < X1; ++X) d[X] = lut[d[X]];
        }
    }
  }
}

void extract_rows(const Image& src, const Geometry& g, const std::uint16_t* lut, int y0, int n, std::uint16_t* dst,
                  int threads) {
  constexpr int kRun = 64;
  const std::size_t ow = static_cast<std::size_t>(out_width(src, g));
  parallel_for((n + kRun - 1) / kRun, threads, [&](int r0, int r1) {
    const int a = r0 * kRun, b = std::min(n, r1 * kRun);
    if (a < b) extract_rows(src, g, lut, y0 + a, b - a, dst + static_cast<std::size_t>(a) * ow);
  });
}

Image transformed(const Image& src, const Geometry& g, const Lut* lut) {
  Image out;
  out.width = out_width(src, g);
  out.height = out_height(src, g);
  out.pixels.resize(out.count());
  constexpr int strip = 32;
  for (int y = 0; y < out.height; y += strip)
    extract_rows(src, g, lut ? lut->data() : nullptr, y, std::min(strip, out.height - y), out.row(y));
  return out;
}

}  // namespace orvexa::process
