#pragma once
// Datagrams on the loopback interface: the GXR generator's interface
// program is reached this way, and its simulator answers the same way. A
// socket is bound to 127.0.0.1 on its own port and sends to one peer port.
// Received datagrams are handed over as exactly the bytes that arrived.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
};

class Udp {
 public:
  using Receiver = std::function<void(const UdpDatagram&)>;
  virtual ~Udp() = default;
  // Binds the socket. With a receiver, a listener thread hands each datagram
  // to it on the event loop's thread, one at a time; without one, datagrams
  // wait for receive(). Returns the platform's error text, empty on success.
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
  LoopbackUdp(EventLoop& loop, std::uint16_t local_port, std::uint16_t peer_port);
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
  // Sends to another port than the peer's (a simulator answering its sender).
  std::string send_to(std::uint16_t port, std::span<const std::uint8_t> bytes);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvexa
