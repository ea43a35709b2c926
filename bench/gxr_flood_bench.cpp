// The GXR listener under a datagram flood while the station's thread is busy
// (a virtual clock whose posted calls nobody runs stands in for a thread
// that waits): how much memory the datagrams waiting for that thread hold.
// The bounded queue keeps at most its limit; "limit 0" runs the same flood
// with no practical limit, as the listener had before, for comparison.
//
// Counters: rss_growth_MB (resident memory added by the flood, waiting
// datagrams included), arrived (what the listener read; the system may drop
// some before that), dropped (by the queue), reports (handed to the station
// once its thread got round to them).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "devices/gxr/link.h"
#include "platform/event_loop.h"
#include "platform/udp.h"

using namespace orvexa;

namespace {

// Resident set size in KiB.
long rss_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Waits until the listener has read what was sent: the memory stops growing.
void settle() {
  long last = -1;
  int same = 0;
  while (same < 5) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long now = rss_kib();
    same = now == last ? same + 1 : 0;
    last = now;
  }
}

void BM_GxrFloodWhileTheStationIsBusy(benchmark::State& state) {
  const auto limit = static_cast<std::size_t>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  const std::vector<std::uint8_t> datagram(65507, 0xC9);  // the largest a datagram can be
  double growth_mb = 0;
  std::uint64_t dropped = 0, reports = 0;
  for (auto _ : state) {
    VirtualClock busy;  // nothing runs its posted calls until the flood is over
    LoopbackUdp station(busy, 0, 0, limit == 0 ? std::numeric_limits<std::size_t>::max() : limit);
    devices::UdpGxrLink link(station, devices::UdpGxrLink::Mode::listen);
    LoopbackUdp flooder(busy, 0, 0);
    if (!flooder.open(nullptr).empty()) {
      state.SkipWithError("no socket");
      return;
    }
    link.gxr_init();
    link.set_interface_port(flooder.local_port());
    std::uint64_t taken = 0;
    link.set_report_handler([&](std::span<const std::uint8_t>) { ++taken; });
    settle();
    const long before = rss_kib();
    for (int i = 0; i < count; ++i) {
      flooder.send_to(station.local_port(), datagram);
      // A pause now and then, so the system's own buffer seldom overflows
      // and what arrives is close to what was sent.
      if (i % 4 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    settle();
    growth_mb = static_cast<double>(rss_kib() - before) / 1024.0;
    busy.run_posted();  // the station's thread is free again
    dropped = station.dropped();
    reports = taken;
    benchmark::DoNotOptimize(taken);
  }
  state.counters["rss_growth_MB"] = growth_mb;
  state.counters["arrived"] = static_cast<double>(dropped + reports);
  state.counters["dropped"] = static_cast<double>(dropped);
  state.counters["reports"] = static_cast<double>(reports);
}

}  // namespace

BENCHMARK(BM_GxrFloodWhileTheStationIsBusy)
    ->ArgNames({"limit", "datagrams"})
    ->Args({static_cast<long>(DatagramQueue::kDefaultLimit), 8000})
    ->Args({0, 8000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
