// The loopback socket with real datagrams: the listener hands each datagram
// whole to the event loop's thread, and a polled socket reads no more than
// asked for. Ports are chosen by the system so tests can run side by side.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/event_loop.h"
#include "platform/udp.h"

namespace orvexa {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct CountingLoop : VirtualClock {
  std::atomic<int> posts{0};
  void post(std::function<void()> fn) override {
    VirtualClock::post(std::move(fn));
    ++posts;
  }
};

// Runs the clock's posted calls until `done` or a generous deadline.
template <typename Done>
bool run_until(VirtualClock& clock, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    clock.run_posted();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(LoopbackUdp, TheListenerHandsEveryDatagramWholeToTheLoop) {
  VirtualClock clock;
  LoopbackUdp peer(clock, 0, 0);
  ASSERT_EQ(peer.open(nullptr), "");
  LoopbackUdp station(clock, 0, peer.local_port());
  std::vector<UdpDatagram> got;
  const auto self = std::this_thread::get_id();
  bool on_loop_thread = true;
  ASSERT_EQ(station.open([&](const UdpDatagram& d) {
              on_loop_thread = on_loop_thread && std::this_thread::get_id() == self;
              got.push_back(d);
            }),
            "");
  ASSERT_NE(station.local_port(), 0);

  const std::vector<Bytes> sizes = {{}, Bytes(1, 7), Bytes(13, 1), Bytes(14, 2), Bytes(15, 3), Bytes(65507, 4)};
  for (const auto& b : sizes) ASSERT_EQ(peer.send_to(station.local_port(), b), "");
  ASSERT_TRUE(run_until(clock, [&] { return got.size() == sizes.size(); })) << got.size();
  EXPECT_TRUE(on_loop_thread);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(got[i].bytes, sizes[i]) << i;
    EXPECT_EQ(got[i].length, sizes[i].size()) << i;
    EXPECT_EQ(got[i].from_port, peer.local_port()) << i;
  }

  // The other way: the station's sends reach its peer port.
  ASSERT_EQ(station.send(Bytes{1, 2, 3}), "");
  auto d = peer.receive(5000, 14);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(d->from_port, station.local_port());
}

TEST(LoopbackUdp, APolledReadTakesAtMostWhatIsAskedFor) {
  VirtualClock clock;
  LoopbackUdp a(clock, 0, 0), b(clock, 0, 0);
  ASSERT_EQ(a.open(nullptr), "");
  ASSERT_EQ(b.open(nullptr), "");
  EXPECT_FALSE(a.receive(10, 14).has_value());
  ASSERT_EQ(b.send_to(a.local_port(), Bytes(100, 9)), "");
  ASSERT_EQ(b.send_to(a.local_port(), Bytes{5}), "");
  auto first = a.receive(5000, 14);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->bytes, Bytes(14, 9));
  EXPECT_EQ(first->length, 100u);
  // The rest of the long datagram is gone; the next read is the next datagram.
  auto second = a.receive(5000, 14);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->bytes, Bytes{5});
}

TEST(LoopbackUdp, ATakenPortIsAnErrorAndCloseDropsQueuedDatagrams) {
  VirtualClock clock;
  LoopbackUdp first(clock, 0, 0);
  ASSERT_EQ(first.open(nullptr), "");
  LoopbackUdp second(clock, first.local_port(), 0);
  const std::string err = second.open(nullptr);
  EXPECT_NE(err.find("bind"), std::string::npos) << err;
  EXPECT_FALSE(second.is_open());
  EXPECT_NE(second.send(Bytes{1}), "");

  // A datagram already handed to the loop when the socket closes is dropped:
  // its owner may be gone by the time the loop gets to it.
  CountingLoop loop;
  LoopbackUdp listener(loop, 0, 0);
  int handled = 0;
  ASSERT_EQ(listener.open([&](const UdpDatagram&) { ++handled; }), "");
  ASSERT_EQ(first.send_to(listener.local_port(), Bytes{1}), "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (loop.posts == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(loop.posts, 1);
  listener.close();
  loop.run_posted();
  EXPECT_EQ(handled, 0);
  EXPECT_FALSE(listener.is_open());
}

// A loop's thread that is busy while a peer floods the port holds no more
// than the bound: the oldest waiting datagrams make room for the newest, and
// the first one taken after a loss says how many went.
TEST(DatagramQueue, AFloodKeepsTheNewestAndCountsTheRest) {
  DatagramQueue q(4);
  int wakes = 0;
  for (int i = 0; i < 10; ++i) wakes += q.push(UdpDatagram{Bytes{static_cast<std::uint8_t>(i)}, 1, 5000});
  EXPECT_EQ(wakes, 1);  // one wake-up carries the whole burst
  EXPECT_EQ(q.size(), 4u);
  EXPECT_EQ(q.dropped(), 6u);
  std::vector<int> taken, told;
  while (auto d = q.take()) {
    taken.push_back(d->bytes.at(0));
    told.push_back(static_cast<int>(d->dropped_before));
  }
  EXPECT_EQ(taken, (std::vector<int>{6, 7, 8, 9}));
  EXPECT_EQ(told, (std::vector<int>{6, 0, 0, 0}));
  // Emptied, the queue wakes its taker again; a later loss is told afresh.
  for (int i = 10; i < 15; ++i) wakes += q.push(UdpDatagram{Bytes{static_cast<std::uint8_t>(i)}, 1, 5000});
  EXPECT_EQ(wakes, 2);
  auto d = q.take();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->bytes, Bytes{11});
  EXPECT_EQ(d->dropped_before, 1u);
  EXPECT_EQ(q.dropped(), 7u);
}

// The same through a real socket whose loop does not get round to it.
TEST(LoopbackUdp, ABusyLoopHoldsNoMoreThanTheBound) {
  CountingLoop loop;
  LoopbackUdp peer(loop, 0, 0);
  ASSERT_EQ(peer.open(nullptr), "");
  LoopbackUdp station(loop, 0, 0, 8);
  std::vector<UdpDatagram> got;
  ASSERT_EQ(station.open([&](const UdpDatagram& d) { got.push_back(d); }), "");
  // Few and small enough that the system's own buffer keeps every one.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(peer.send_to(station.local_port(), Bytes(100, static_cast<std::uint8_t>(i))), "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (station.dropped() < 32 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(station.dropped(), 32u);
  EXPECT_EQ(loop.posts, 1);  // the busy loop was woken once, not forty times
  loop.run_posted();
  ASSERT_EQ(got.size(), 8u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].bytes, Bytes(100, static_cast<std::uint8_t>(32 + i))) << i;
    EXPECT_EQ(got[i].dropped_before, i == 0 ? 32u : 0u) << i;
  }
}

}  // namespace
}  // namespace orvexa
