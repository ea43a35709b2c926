// Pixel-by-pixel operations (tables), histograms and the flips/rotations.

#include <algorithm>
#include <cmath>
#include <cstring>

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
      for (std::size_t i = 0; i < n; ++i) ++h[p[i]];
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
  // Rows become columns: for every output column read the n source pixels
  // of one source row in a run, so each source cache line is used whole.
  for (int X = 0; X < ow; ++X) {
    const std::uint16_t* s = src.row(static_cast<int>(ay + yX * X)) + ax + xY * y0;
    std::uint16_t* d = dst + X;
    if (xY == 1)
      for (int j = 0; j < n; ++j) d[static_cast<std::size_t>(j) * static_cast<std::size_t>(ow)] = put(s[j]);
    else
      for (int j = 0; j < n; ++j) d[static_cast<std::size_t>(j) * static_cast<std::size_t>(ow)] = put(s[-j]);
  }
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
