#pragma once
// Runs f(begin, end) over [0, n) split into `threads` contiguous parts.
#include <thread>
#include <vector>

namespace orvexa::process {

// Plain threads for each call: a job runs a handful of passes, so a pool
// would save microseconds against passes of tens of milliseconds.
template <typename F>
void parallel_for(int n, int threads, F&& f) {
  if (threads < 1) threads = 1;
  if (threads > n) threads = n < 1 ? 1 : n;
  if (threads == 1) {
    f(0, n);
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads - 1));
  for (int t = 1; t < threads; ++t) {
    const int b = static_cast<int>(static_cast<long long>(n) * t / threads);
    const int e = static_cast<int>(static_cast<long long>(n) * (t + 1) / threads);
    pool.emplace_back([&f, b, e] { f(b, e); });
  }
  f(0, static_cast<int>(static_cast<long long>(n) / threads));
  for (auto& th : pool) th.join();
}

}  // namespace orvexa::process
