#pragma once
// Datagrams on the loopback interface: the GXR generator's interface
// program is reached this way, and its simulator answers the same way. A
// socket is bound to 127.0.0.1 on its own port and sends to one peer port.
// Received datagrams are handed over as exactly the bytes that arrived.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/event_loop.h"

namespace orvexa {

struct UdpDatagram {
  std::vector<std::uint8_t> bytes;  // what was read: at most the length asked for
  std::size_t length = 0;           // the whole datagram's length as it arrived
  std::uint16_t from_port = 0;
  // Datagrams the listener dropped just before this one because the loop's
  // thread had not taken the earlier ones yet (see DatagramQueue).
  std::uint64_t dropped_before = 0;
};

// What the listener has read and the loop's thread has not taken yet. A
// thread that is busy for seconds while a peer floods the port must not
// hold every datagram (up to 64 KB each): past `limit` the oldest waiting
// one is dropped, and the next datagram taken says how many went.
class DatagramQueue {
 public:
  static constexpr std::size_t kDefaultLimit = 256;
  explicit DatagramQueue(std::size_t limit = kDefaultLimit) : limit_(limit < 1 ? 1 : limit) {}
  // From the listener. True when the taker must be woken: it found the
  // queue empty last time and has not been woken since. Later pushes ride
  // on that wake-up.
  bool push(UdpDatagram d);
  // On the taker's side: the oldest waiting datagram; nothing when none,
  // and the next push wakes the taker again.
  std::optional<UdpDatagram> take();
  std::size_t size() const;
  std::uint64_t dropped() const;  // all dropped so far

 private:
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::deque<UdpDatagram> waiting_;
  std::uint64_t dropped_ = 0;
  std::uint64_t untold_ = 0;  // dropped since the last datagram taken
  bool awake_ = false;
};

class Udp {
 public:
  using Receiver = std::function<void(const UdpDatagram&)>;
  virtual ~Udp() = default;
  // Binds the socket. With a receiver, a listener thread hands each datagram
  // to it on the event loop's thread, one at a time, through a bounded
  // DatagramQueue; without one, datagrams wait for receive(). Returns the
  // platform's error text, empty on success.
  virtual std::string open(Receiver receiver) = 0;
  virtual bool is_open() const = 0;
  // Sends to the peer port; the platform's error text, empty on success.
  virtual std::string send(std::span<const std::uint8_t> bytes) = 0;
  // Without a receiver: waits up to `timeout_ms` for one datagram and reads
  // at most `max` bytes of it (the rest of it is dropped); nothing when no
  // datagram came in time.
  virtual std::optional<UdpDatagram> receive(int timeout_ms, std::size_t max) = 0;
  virtual void close() = 0;
};

// The POSIX socket on 127.0.0.1. Port 0 binds any free port (tests).
class LoopbackUdp : public Udp {
 public:
  LoopbackUdp(EventLoop& loop, std::uint16_t local_port, std::uint16_t peer_port,
              std::size_t queue_limit = DatagramQueue::kDefaultLimit);
  ~LoopbackUdp() override;
  LoopbackUdp(const LoopbackUdp&) = delete;
  LoopbackUdp& operator=(const LoopbackUdp&) = delete;

  std::string open(Receiver receiver) override;
  bool is_open() const override;
  std::string send(std::span<const std::uint8_t> bytes) override;
  std::optional<UdpDatagram> receive(int timeout_ms, std::size_t max) override;
  void close() override;

  // The port the socket is bound to (0 while closed).
  std::uint16_t local_port() const;
  // Datagrams the listener dropped since the socket was opened, because the
  // loop's thread had not taken them in time.
  std::uint64_t dropped() const;
  // Sends to another port than the peer's (a simulator answering its sender).
  std::string send_to(std::uint16_t port, std::span<const std::uint8_t> bytes);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvexa
