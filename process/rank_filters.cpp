// Median-based filters: median, remove outliers, despeckle.
//
// All three need the kernel median of every pixel. The reference's kernels
// at the station's radii are the 5-pixel cross (radius < 1) and the 3 x 3
// square (radius 1 to 1.5); the cross runs as a sorting network over whole
// rows, which the compiler turns into vector min/max, and the kernels up to
// radius 3 as merge networks of sorted columns (see net:: below). Larger
// kernels use a bitwise selection with AVX2 or a sliding histogram (Huang):
// moving one pixel right drops the kernel's left edge and adds its right
// edge, and the median is found in a three-level histogram (256, 4096 and
// 65536 bins), so the result is exact for 16-bit data.
//
// Work is split into horizontal bands, one per thread, filtered in place: a
// band keeps copies of the input rows its kernel still needs in a small
// ring, and the rows just outside it are copied before any band starts.

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>
#include <vector>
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

// Where rank `k` falls among 16 counts: the first index whose running sum
// exceeds k; `before` gets the sum of the counts ahead of it. The caller
// guarantees the 16 counts together exceed k.
inline unsigned first_above(const std::uint16_t* c, std::uint32_t k, std::uint32_t& before) {
#if defined(__SSE2__)
  // Running sums of both halves in three shift-and-add steps each, the low
  // half's total added to the high half; then one compare finds the place.
  V lo = load(c), hi = load(c + 8);
  lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 2));
  lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 4));
  lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 8));
  hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 2));
  hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 4));
  hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 8));
  const V top = _mm_shufflehi_epi16(lo, 0xFF);  // the low half's total in lanes 4-7
  hi = _mm_add_epi16(hi, _mm_unpackhi_epi64(top, top));
  // Sums stay below 32768 (kernels are capped), so the signed compare holds.
  const V key = _mm_set1_epi16(static_cast<short>(k));
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi16(lo, key))) |
                        (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi16(hi, key))) << 16);
  const unsigned i = static_cast<unsigned>(__builtin_ctz(mask)) / 2;
  alignas(16) std::uint16_t sums[16];
  store(sums, lo);
  store(sums + 8, hi);
  before = i ? sums[i - 1] : 0;
  return i;
#else
  std::uint32_t sum = 0;
  unsigned i = 0;
  while (sum + c[i] <= k) sum += c[i++];
  before = sum;
  return i;
#endif
}

// The sum of 16 counts.
inline std::uint32_t sum16(const std::uint16_t* c) {
#if defined(__SSE2__)
  V v = _mm_add_epi16(load(c), load(c + 8));
  v = _mm_add_epi16(v, _mm_srli_si128(v, 8));
  v = _mm_add_epi16(v, _mm_srli_si128(v, 4));
  v = _mm_add_epi16(v, _mm_srli_si128(v, 2));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v)) & 0xFFFF;
#else
  std::uint32_t s = 0;
  for (int i = 0; i < 16; ++i) s += c[i];
  return s;
#endif
}

// Counts of the kernel's values for every level and for groups of 16
// levels. A value in or out costs two counter updates and two compares,
// whatever the radius. The block of 256 levels holding the median moves
// seldom from one pixel to the next, so it is tracked with the counts of
// values below it and in it (kept by the compares: a counter per block
// would be hit by nearly every update, each waiting for the one before);
// within it, the group and then the level are each found among 16 counts
// at once. Counters are 16 bits: kernels are capped far below 32768 pixels.
class SlidingHistogram {
 public:
  SlidingHistogram() : fine_(65536, 0), group_(4096, 0) {}
  void add(std::uint16_t v) {
    ++fine_[v];
    ++group_[v >> 4];
    below_ += (v >> 8) < block_at_;
    in_block_ += (v >> 8) == block_at_;
  }
  void remove(std::uint16_t v) {
    --fine_[v];
    --group_[v >> 4];
    below_ -= (v >> 8) < block_at_;
    in_block_ -= (v >> 8) == block_at_;
  }
  // The value of rank `k` (0-based) among the values held.
  std::uint16_t rank(std::uint32_t k) {
    while (below_ > k) {
      in_block_ = sum16(&group_[--block_at_ << 4]);
      below_ -= in_block_;
    }
    while (below_ + in_block_ <= k) {
      below_ += in_block_;
      in_block_ = sum16(&group_[++block_at_ << 4]);
    }
    std::uint32_t before_group = 0, before_level = 0;
    const unsigned g = (block_at_ << 4) + first_above(&group_[block_at_ << 4], k - below_, before_group);
    const unsigned v = (g << 4) + first_above(&fine_[g << 4], k - below_ - before_group, before_level);
    return static_cast<std::uint16_t>(v);
  }

 private:
  std::vector<std::uint16_t> fine_, group_;
  unsigned block_at_ = 0;
  std::uint32_t below_ = 0;     // values in the blocks below block_at_
  std::uint32_t in_block_ = 0;  // values in block_at_
};

// One row of kernel medians by the sliding histogram: the kernel's pixels
// are added once, then each step right takes out every kernel row's left
// end and puts in the pixel past its right end.
void median_general(const RowSet& r, const Kernel& k, int w, SlidingHistogram& h, std::uint16_t* out) {
  const std::size_t rows = k.half.size();
  // Per kernel row, where the pixel leaving and the one entering at step x
  // are: at leave[j][x] and enter[j][x].
  std::array<const std::uint16_t*, 2 * kMaxKernelRadius + 1> leave{}, enter{};
  for (std::size_t j = 0; j < rows; ++j) {
    const int hw = k.half[j];
    for (int dx = -hw; dx <= hw; ++dx) h.add(r[j][dx]);
    leave[j] = r[j] - hw;
    enter[j] = r[j] + hw + 1;
  }
  const auto mid = static_cast<std::uint32_t>(k.count / 2);
  for (int x = 0;; ++x) {
    out[x] = h.rank(mid);
    if (x + 1 == w) break;
    for (std::size_t j = 0; j < rows; ++j) {
      h.remove(leave[j][x]);
      h.add(enter[j][x]);
    }
  }
  // Empty the histogram by taking the last window out again: cheaper than
  // clearing 70,000 counters for every row.
  for (std::size_t j = 0; j < rows; ++j)
    for (int x = w - 1 - k.half[j]; x <= w - 1 + k.half[j]; ++x) h.remove(r[j][x]);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Small kernels on processors with AVX2: sixteen neighbouring pixels at
// once, each lane finding its median bit by bit from the top. A level c is
// at most the median exactly when no more than k of the kernel's values
// are below it, so the median is built by setting each bit whose setting
// keeps that true. Per pixel this costs about 3 K / 16 operations for each
// bit (K the kernel's size), less than the sliding histogram's per-pixel
// updates while K stays small, and it is exact by construction. Bits on
// which every value of the sixteen kernels agrees are taken as they are.
constexpr int kMaxSelectCount = 128;
typedef std::int16_t S16x16 __attribute__((vector_size(32)));

// Every lane `v` (built lane by lane: a scalar mixed into vector arithmetic
// must provably fit, which only an optimising build can show).
__attribute__((target("avx2"), always_inline)) inline S16x16 splat(std::int16_t v) {
  S16x16 r;
  for (int i = 0; i < 16; ++i) r[i] = v;
  return r;
}

__attribute__((target("avx2"))) void median_select_avx2(const RowSet& r, const Kernel& k, int w, std::uint16_t* out) {
  S16x16 v[kMaxSelectCount];
  const S16x16 flip = splat(-32768);  // unsigned order as signed
  const std::int16_t below_max = static_cast<std::int16_t>(-(k.count / 2));
  for (int x0 = 0; x0 < w; x0 += 16) {
    const int x = std::min(x0, w - 16);  // the last sixteen overlap the ones before
    int n = 0;
    S16x16 any = splat(0), every = splat(-1);
    for (std::size_t j = 0; j < k.half.size(); ++j) {
      const int hw = k.half[j];
      for (int dx = -hw; dx <= hw; ++dx) {
        S16x16 a;
        __builtin_memcpy(&a, r[j] + x + dx, sizeof a);
        any |= a;
        every &= a;
        v[n++] = a ^ flip;
      }
    }
    std::uint16_t differ = 0, common = 0xFFFF;
    for (int i = 0; i < 16; ++i) {
      differ = static_cast<std::uint16_t>(differ | (any[i] ^ every[i]));
      common = static_cast<std::uint16_t>(common & every[i]);
    }
    int bit = 15;
    while (bit >= 0 && !(differ >> bit & 1)) --bit;  // bits above `bit` are the same in every value
    const unsigned free_bits = bit < 0 ? 0u : (2u << bit) - 1;
    const auto fixed = static_cast<std::uint16_t>(common & ~free_bits);
    S16x16 median = splat(static_cast<std::int16_t>(fixed));
    for (; bit >= 0; --bit) {
      const S16x16 b = splat(static_cast<std::int16_t>(1u << bit));
      const S16x16 c = (median | b) ^ flip;
      // Minus the count of values under c, in four sums so the additions
      // do not wait on each other.
      S16x16 s0 = S16x16{}, s1 = S16x16{}, s2 = S16x16{}, s3 = S16x16{};
      int i = 0;
      for (; i + 4 <= n; i += 4) {
        s0 += v[i] < c;
        s1 += v[i + 1] < c;
        s2 += v[i + 2] < c;
        s3 += v[i + 3] < c;
      }
      for (; i < n; ++i) s0 += v[i] < c;
      median |= b & ((s0 + s1) + (s2 + s3) >= below_max);
    }
    __builtin_memcpy(out + x, &median, sizeof median);
  }
}

#endif

std::atomic<int> vector_limit{64};

// The widest vectors the processor has, within the limit.
int vector_bytes() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const int has = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") ? 64
                         : __builtin_cpu_supports("avx2")                                        ? 32
                                                                                                 : 16;
#else
  static const int has = 16;
#endif
  return std::min(has, vector_limit.load(std::memory_order_relaxed));
}

// Small kernels (radius 1 to 3) by comparator networks over whole
// vectors of neighbouring pixels. The kernel is a set of vertical columns,
// centred on the row, of heights 1, 3, 5 or 7; each column is sorted once
// per position (and serves every pixel whose kernel holds it), then the
// sorted columns are merged pairwise, shortest first, by Batcher's odd-even
// merge, which holds for lists of any lengths. Only the comparators the
// middle output depends on are kept, most of them as a lone min or max:
// for the 37-pixel kernel about 300 vector min/max (the column sorts
// included) give 32 medians with AVX-512, where the bitwise selection needs
// over 1,100 operations for 16. The networks are built by the compiler from
// the kernel's shape, so every wire index is a constant and the wires can
// live in registers.
namespace net {

enum Kind : std::uint8_t { kBoth, kMinOnly, kMaxOnly, kLoad };
struct Op {
  std::uint8_t a, b;  // a gets the smaller value, b the larger
  Kind kind;
  int from = 0;  // kLoad: wire a is read from here (relative to the caller's base)
};
using Wires = std::vector<int>;

constexpr Wires every_other(const Wires& s, std::size_t from) {
  Wires r;
  for (std::size_t i = from; i < s.size(); i += 2) r.push_back(s[i]);
  return r;
}

// Merges the sorted wire lists a and b; returns the wires in sorted order.
constexpr Wires merge(const Wires& a, const Wires& b, std::vector<Op>& ops) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  if (a.size() == 1 && b.size() == 1) {
    ops.push_back({static_cast<std::uint8_t>(a[0]), static_cast<std::uint8_t>(b[0]), kBoth});
    return {a[0], b[0]};
  }
  const Wires v = merge(every_other(a, 0), every_other(b, 0), ops);
  const Wires w = merge(every_other(a, 1), every_other(b, 1), ops);
  Wires out{v[0]};
  std::size_t i = 0;
  for (; i < w.size() && i + 1 < v.size(); ++i) {
    ops.push_back({static_cast<std::uint8_t>(w[i]), static_cast<std::uint8_t>(v[i + 1]), kBoth});
    out.push_back(w[i]);
    out.push_back(v[i + 1]);
  }
  for (std::size_t j = i; j < w.size(); ++j) out.push_back(w[j]);
  for (std::size_t j = i + 1; j < v.size(); ++j) out.push_back(v[j]);
  return out;
}

constexpr Wires sort(const Wires& s, std::vector<Op>& ops) {
  if (s.size() <= 1) return s;
  const auto half = static_cast<std::ptrdiff_t>(s.size() / 2);
  return merge(sort(Wires(s.begin(), s.begin() + half), ops), sort(Wires(s.begin() + half, s.end()), ops), ops);
}

// Drops what `out` does not depend on; a comparator with one output
// needed becomes a min or a max.
constexpr std::vector<Op> prune(const std::vector<Op>& ops, int out, int wires) {
  std::vector<bool> live(static_cast<std::size_t>(wires), false);
  live[static_cast<std::size_t>(out)] = true;
  std::vector<Op> kept;
  for (std::size_t i = ops.size(); i-- > 0;) {
    Op o = ops[i];
    const bool lo = live[o.a], hi = live[o.b];
    if (!lo && !hi) continue;
    o.kind = lo && hi ? kBoth : lo ? kMinOnly : kMaxOnly;
    live[o.a] = live[o.b] = true;
    kept.insert(kept.begin(), o);
  }
  return kept;
}

template <std::size_t N>
constexpr std::array<Op, N> to_array(const std::vector<Op>& v) {
  std::array<Op, N> a{};
  for (std::size_t i = 0; i < N; ++i) a[i] = v[i];
  return a;
}

// A sorting network for N wires. The merges relabel wires instead of moving
// values, so rank_wire says which wire ends up holding each rank.
template <int N>
struct Sorter {
  struct Built {
    std::vector<Op> ops;
    Wires order;
  };
  static constexpr Built build() {
    Built b;
    Wires s;
    for (int i = 0; i < N; ++i) s.push_back(i);
    b.order = sort(s, b.ops);
    return b;
  }
  static constexpr std::size_t size = build().ops.size();
  static constexpr std::array<Op, size> ops = to_array<size>(build().ops);
  static constexpr std::array<int, N> rank_wire = [] {
    std::array<int, N> a{};
    const Wires o = build().order;
    for (std::size_t i = 0; i < N; ++i) a[i] = o[i];
    return a;
  }();
};

// Positions per chunk: the sorted columns of one chunk stay in the
// first-level cache (16 rows of about 1 KB).
constexpr int kChunk = 512;
// Scratch rows for sorted columns of reach 0..3, reach c starting at row
// c * c; one row holds a chunk plus its margins.
constexpr int kScratchStride = kChunk + 2 * 64 + 2 * 3;
constexpr std::size_t kScratchSize = 16 * kScratchStride;

// A kernel: half[dy + radius] is the half width of row dy (ops.h).
template <auto Half>
struct Shape {
  static constexpr int radius = static_cast<int>(Half.size() / 2);
  static constexpr int columns = 2 * radius + 1;
  // How far column dx reaches up and down: circular kernels narrow away
  // from the centre row, so every column is one centred run.
  static constexpr std::array<int, Half.size()> reach = [] {
    std::array<int, Half.size()> c{};
    for (int dx = -radius; dx <= radius; ++dx) {
      int r = 0;
      for (int dy = -radius; dy <= radius; ++dy)
        if (Half[static_cast<std::size_t>(dy + radius)] >= (dx < 0 ? -dx : dx)) r = std::max(r, dy < 0 ? -dy : dy);
      c[static_cast<std::size_t>(dx + radius)] = r;
    }
    return c;
  }();
  static constexpr int first_wire(int col) {
    int n = 0;
    for (int j = 0; j < col; ++j) n += 2 * reach[static_cast<std::size_t>(j)] + 1;
    return n;
  }
  static constexpr int count = first_wire(columns);

  struct Built {
    std::vector<Op> ops;
    int median = 0;
  };
  static constexpr Built build() {
    std::vector<Op> ops;
    std::vector<Wires> lists;
    for (int j = 0; j < columns; ++j) {
      Wires l;
      for (int i = 0; i < 2 * reach[static_cast<std::size_t>(j)] + 1; ++i) l.push_back(first_wire(j) + i);
      lists.push_back(l);
    }
    while (lists.size() > 1) {
      // The two shortest lists (the first found among equals).
      std::size_t a = 0;
      for (std::size_t i = 1; i < lists.size(); ++i)
        if (lists[i].size() < lists[a].size()) a = i;
      const Wires la = lists[a];
      lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(a));
      std::size_t b = 0;
      for (std::size_t i = 1; i < lists.size(); ++i)
        if (lists[i].size() < lists[b].size()) b = i;
      const Wires lb = lists[b];
      lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(b));
      lists.push_back(merge(la, lb, ops));
    }
    const int median = lists[0][static_cast<std::size_t>(count / 2)];
    // Each wire is loaded from its sorted column just before its first
    // use, and not at all if the median does not depend on it: fewer
    // values held at once, fewer spilled.
    std::vector<bool> loaded(static_cast<std::size_t>(count), false);
    std::vector<Op> out;
    const auto need = [&](int wire) {
      if (loaded[static_cast<std::size_t>(wire)]) return;
      loaded[static_cast<std::size_t>(wire)] = true;
      int col = 0;
      while (first_wire(col + 1) <= wire) ++col;
      const int c = reach[static_cast<std::size_t>(col)], k = wire - first_wire(col);
      out.push_back({static_cast<std::uint8_t>(wire), 0, kLoad, (c * c + k) * kScratchStride + col});
    };
    for (const Op& o : prune(ops, median, count)) {
      need(o.a);
      need(o.b);
      out.push_back(o);
    }
    need(median);
    return {out, median};
  }
  static constexpr std::size_t size = build().ops.size();
  static constexpr std::array<Op, size> ops = to_array<size>(build().ops);
  static constexpr int median = build().median;
};

// The GCC vector types of 16, 32 and 64 bytes.
template <int Bytes>
using U16 [[gnu::vector_size(Bytes)]] = std::uint16_t;

template <typename V>
[[gnu::always_inline]] inline void vload(V& v, const std::uint16_t* p) { __builtin_memcpy(&v, p, sizeof v); }
template <typename V>
[[gnu::always_inline]] inline void vstore(std::uint16_t* p, const V& v) { __builtin_memcpy(p, &v, sizeof v); }

template <typename V, const auto& Ops, std::size_t... I>
[[gnu::always_inline]] inline void run(V* w, const std::uint16_t* base, std::index_sequence<I...>) {
  // One fold over the comparators: every index is a constant, so the
  // wires live in registers.
  (void)w;  // a one-wire network has no comparators
  (void)base;
  (
      [&] [[gnu::always_inline]] {
        constexpr Op o = Ops[I];
        V& a = w[o.a];
        V& b = w[o.b];
        if constexpr (o.kind == kLoad) {
          vload(a, base + o.from);
        } else if constexpr (o.kind == kBoth) {
          const V lo = a < b ? a : b;
          b = a < b ? b : a;
          a = lo;
        } else if constexpr (o.kind == kMinOnly) {
          a = a < b ? a : b;
        } else {
          b = a < b ? b : a;
        }
      }(),
      ...);
}

// One row of medians; `r[dy + radius]` points at column 0 of row y + dy,
// padded by `radius` pixels on each side. Needs w >= the lanes of V.
template <typename S, typename V>
[[gnu::always_inline]] inline void median_row(const std::uint16_t* const* r, int w, std::uint16_t* out,
                                              std::uint16_t* scratch) {
  constexpr int L = static_cast<int>(sizeof(V) / 2), R = S::radius;
  const auto sorted = [scratch](int c, int k) {
    return scratch + static_cast<std::size_t>(c * c + k) * kScratchStride;
  };
  for (int x0 = 0; x0 < w;) {
    int x1 = std::min(w, x0 + kChunk);
    if (w - x1 < L) x1 = w;  // no chunk shorter than a vector
    // Sorted columns at x0 - R .. x1 + R, the last vector overlapping the
    // one before it.
    const int n = x1 - x0 + 2 * R;
    [&]<std::size_t... C>(std::index_sequence<C...>) {
      (
          [&] {
            constexpr int c = static_cast<int>(C);
            bool present = false;
            for (int j = 0; j < S::columns; ++j) present = present || S::reach[static_cast<std::size_t>(j)] == c;
            if (!present) return;
            using Sort = Sorter<2 * c + 1>;
            for (int i = 0;; i += L) {
              const int at = std::min(i, n - L);
              V v[2 * c + 1];
              for (int k = 0; k < 2 * c + 1; ++k) vload(v[k], r[R - c + k] + x0 - R + at);
              run<V, Sort::ops>(v, nullptr, std::make_index_sequence<Sort::size>());
              for (int k = 0; k < 2 * c + 1; ++k) vstore(sorted(c, k) + at, v[Sort::rank_wire[static_cast<std::size_t>(k)]]);
              if (at == n - L) break;
            }
          }(),
          ...);
    }(std::make_index_sequence<R + 1>());
    for (int i = 0;; i += L) {
      const int at = std::min(i, x1 - x0 - L);
      V v[S::count];
      run<V, S::ops>(v, scratch + at, std::make_index_sequence<S::size>());
      vstore(out + x0 + at, v[S::median]);
      if (at == x1 - x0 - L) break;
    }
    x0 = x1;
  }
}

inline constexpr std::array<int, 3> kHalf9{1, 1, 1};
inline constexpr std::array<int, 5> kHalf13{0, 1, 2, 1, 0};
inline constexpr std::array<int, 5> kHalf21{1, 2, 2, 2, 1};
inline constexpr std::array<int, 7> kHalf29{0, 2, 2, 3, 2, 2, 0};
inline constexpr std::array<int, 7> kHalf37{1, 2, 3, 3, 3, 2, 1};

using RowFn = void (*)(const std::uint16_t* const*, int, std::uint16_t*, std::uint16_t*);

template <typename S, typename V>
void row_plain(const std::uint16_t* const* r, int w, std::uint16_t* out, std::uint16_t* scratch) {
  median_row<S, V>(r, w, out, scratch);
}
#if defined(__x86_64__) && defined(__GNUC__)
// Unsigned 16-bit min and max are single instructions from SSE4.1 on;
// plain SSE2 needs four or five for each.
template <typename S>
__attribute__((target("sse4.1"))) void row_sse41(const std::uint16_t* const* r, int w, std::uint16_t* out,
                                                 std::uint16_t* scratch) {
  median_row<S, U16<16>>(r, w, out, scratch);
}
template <typename S>
__attribute__((target("avx2"))) void row_avx2(const std::uint16_t* const* r, int w, std::uint16_t* out,
                                              std::uint16_t* scratch) {
  median_row<S, U16<32>>(r, w, out, scratch);
}
template <typename S>
__attribute__((target("avx512f,avx512bw,avx512vl,avx2"))) void row_avx512(const std::uint16_t* const* r, int w,
                                                                        std::uint16_t* out, std::uint16_t* scratch) {
  median_row<S, U16<64>>(r, w, out, scratch);
}
#endif

struct Choice {
  RowFn fn = nullptr;
  int lanes = 0;
};

template <typename S>
Choice for_width(int bytes) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (bytes >= 64) return {row_avx512<S>, 32};
  if (bytes >= 32) return {row_avx2<S>, 16};
  static const bool sse41 = __builtin_cpu_supports("sse4.1");
  if (sse41) return {row_sse41<S>, 8};
#endif
  (void)bytes;
  return {row_plain<S, U16<16>>, 8};
}

// The network for kernel `k` with vectors of at most `bytes`, if there is one.
Choice pick(const Kernel& k, int bytes) {
  const auto is = [&k](const auto& half) {
    return k.half.size() == half.size() && std::equal(half.begin(), half.end(), k.half.begin());
  };
  if (is(kHalf9)) return for_width<Shape<kHalf9>>(bytes);
  if (is(kHalf13)) return for_width<Shape<kHalf13>>(bytes);
  if (is(kHalf21)) return for_width<Shape<kHalf21>>(bytes);
  if (is(kHalf29)) return for_width<Shape<kHalf29>>(bytes);
  if (is(kHalf37)) return for_width<Shape<kHalf37>>(bytes);
  return {};
}

}  // namespace net

bool is_cross(const Kernel& k) { return k.radius == 1 && k.half[0] == 0 && k.half[1] == 1 && k.half[2] == 0; }
bool is_square(const Kernel& k) { return k.radius == 1 && k.half[0] == 1 && k.half[1] == 1 && k.half[2] == 1; }

// Runs the kernel median over the image; `finish(in, med, out, w)` makes
// each output row from its input row and its medians.
// `lut`, when not null, is applied to the image first, as its rows are
// read: one pass over the image fewer.
template <typename Finish>
void rank_filter(Image& img, const Kernel& k, int threads, Finish finish, const std::uint16_t* lut = nullptr) {
  const int W = img.width, H = img.height, kr = k.radius;
  if (W == 0 || H == 0) return;
  const int padded = W + 2 * kr;
  const int bands = std::max(1, std::min(threads, H / std::max(4 * kr, 16)));
#if defined(__x86_64__) && defined(__GNUC__)
  const bool select = k.count <= kMaxSelectCount && vector_bytes() >= 32;
#endif
  const net::Choice network = net::pick(k, vector_bytes());

  const auto copy_padded = [&](int y, std::uint16_t* dst) {
    const std::uint16_t* s = img.row(std::clamp(y, 0, H - 1));
    if (lut)
      for (int x = 0; x < W; ++x) dst[kr + x] = lut[s[x]];
    else
      std::copy(s, s + W, dst + kr);
    std::fill(dst, dst + kr, dst[kr]);
    std::fill(dst + kr + W, dst + padded, dst[kr + W - 1]);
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
      std::vector<std::uint16_t> scratch(network.fn ? net::kScratchSize : 0);
      SlidingHistogram hist;
      RowSet rows(static_cast<std::size_t>(ring_rows));
      for (int y = y0 - kr; y < y0 + kr; ++y) load(y);
      for (int y = y0; y < y1; ++y) {
        load(y + kr);  // rows of this band below y are still untouched
        for (int dy = -kr; dy <= kr; ++dy) rows[static_cast<std::size_t>(dy + kr)] = slot(y + dy) + kr;
        if (network.fn && W >= network.lanes) network.fn(rows.data(), W, med.data(), scratch.data());
        else if (is_cross(k)) median_small<false>(rows, W, med.data());
        else if (is_square(k)) median_small<true>(rows, W, med.data());
#if defined(__x86_64__) && defined(__GNUC__)
        else if (select && W >= 16) median_select_avx2(rows, k, W, med.data());
#endif
        else median_general(rows, k, W, hist, med.data());
        const std::uint16_t* in = rows[static_cast<std::size_t>(kr)];
        finish(in, med.data(), img.row(y), W);
      }
    }
  });
}

}  // namespace

void limit_vector_bytes(int bytes) { vector_limit.store(bytes, std::memory_order_relaxed); }

Kernel circular_kernel(double r) {
  r = std::min(r, kMaxRankRadius);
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

void remove_outliers(Image& img, double radius, double threshold, OutlierKind kind, int threads, const Lut* before) {
  // Integer pixels: "more than threshold away" is "at least floor + 1 away".
  const long long t = static_cast<long long>(std::floor(threshold)) + 1;
  if (radius <= 0 || t > 65535) {
    if (before) apply_lut(img, *before, threads);
    return;
  }
  const int step = static_cast<int>(t);
  rank_filter(img, circular_kernel(radius), threads,
              [kind, step](const std::uint16_t* in, const std::uint16_t* med, std::uint16_t* out, int w) {
                if (kind == OutlierKind::bright)
                  for (int x = 0; x < w; ++x) out[x] = in[x] - med[x] >= step ? med[x] : in[x];
                else
                  for (int x = 0; x < w; ++x) out[x] = med[x] - in[x] >= step ? med[x] : in[x];
              },
              before ? before->data() : nullptr);
}

void despeckle(Image& img, int threads, const Lut* before) {
  rank_filter(img, circular_kernel(1), threads,
              [](const std::uint16_t*, const std::uint16_t* med, std::uint16_t* out, int w) { std::copy_n(med, w, out); },
              before ? before->data() : nullptr);
}

}  // namespace orvexa::process
