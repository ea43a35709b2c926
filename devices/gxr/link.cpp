#include "devices/gxr/link.h"

#include <algorithm>

namespace orvexa::devices {

// Any local program can send to the station's port; only the interface
// program speaks for the generator, and a stranger's "report" would end up in
// the chart when console changes are captured.
bool UdpGxrLink::from_interface(const UdpDatagram& d) {
  if (d.from_port == interface_port_) return true;
  if (strangers_++ == 0 && stranger_handler_) stranger_handler_(d.from_port);
  return false;
}

bool UdpGxrLink::open() {
  if (udp_.is_open()) return true;
  Udp::Receiver receiver;
  if (mode_ == Mode::listen)
    receiver = [this](const UdpDatagram& d) {
      const bool first_drop = dropped_ == 0 && d.dropped_before > 0;
      dropped_ += d.dropped_before;
      if (from_interface(d) && handler_) handler_(d.bytes);
      if (first_drop && flood_handler_) flood_handler_(d.dropped_before);
    };
  // A port that cannot be bound (the interface program's peer already
  // running, another station) leaves the link silent; the next send tries again.
  return udp_.open(std::move(receiver)).empty();
}

// Errors of a send are swallowed: a generator that is not there is not
// reported (its console simply does not answer).
void UdpGxrLink::send(const gxr::Datagram& d) {
  if (open()) udp_.send(d);
}

void UdpGxrLink::gxr_init() {
  ready_ = true;
  open();
}

std::optional<GxrEcho> UdpGxrLink::gxr_send(int kv, int ma_index, int time_index) {
  const gxr::Datagram d = gxr::console_datagram(kv, ma_index, time_index);
  if (mode_ == Mode::listen) {
    send(d);
    return std::nullopt;
  }
  return send_waiting(d);
}

void UdpGxrLink::gxr_sendcmd(int command, int argument) {
  // Without the listener there is no prep and expose sequence to drive.
  if (mode_ == Mode::listen) send(gxr::command_datagram(command, argument));
}

GxrEcho UdpGxrLink::send_waiting(const gxr::Datagram& d) {
  send(d);
  // Whatever is waiting answers an earlier send: read it away first.
  for (int i = 0; i < kDrainReads; ++i)
    if (auto r = udp_.receive(kReadMs, gxr::kDatagramSize)) from_interface(*r);
  send(d);
  gxr::Datagram reply{};
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    reply.fill(0);
    for (int i = 0; i < kAttemptReads && reply[0] == 0; ++i) {
      if (auto r = udp_.receive(kReadMs, gxr::kDatagramSize); r && from_interface(*r))
        std::copy_n(r->bytes.begin(), std::min(r->bytes.size(), reply.size()), reply.begin());
    }
    if (reply[0] != 0 && reply[4] == d[4] && reply[5] == d[5] && reply[6] == d[6]) return {true, reply[4], reply[5], reply[6]};
    send(d);
  }
  // Given up: the socket is opened afresh by the next send.
  udp_.close();
  return {false, reply[4], reply[5], reply[6]};
}

}  // namespace orvexa::devices
