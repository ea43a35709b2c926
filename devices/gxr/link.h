#pragma once
// The GXR generator's link over loopback UDP. The station edition keeps one
// socket open with a listener, sends without waiting and takes the
// generator's reports as they come; the earlier build and the records
// edition have no listener and wait for the generator's echo of each
// technique they send.

#include <cstdint>

#include "devices/devices.h"
#include "devices/gxr/protocol.h"
#include "platform/udp.h"

namespace orvexa::devices {

inline constexpr std::uint16_t kGxrStationPort = 5001;
inline constexpr std::uint16_t kGxrInterfacePort = 5000;

class UdpGxrLink : public GxrLink {
 public:
  enum class Mode { listen, echo };
  // `udp` is bound to the station's port and sends to the interface program.
  UdpGxrLink(Udp& udp, Mode mode) : udp_(udp), mode_(mode) {}

  void set_report_handler(ReportHandler handler) override { handler_ = std::move(handler); }
  void gxr_init() override;
  // The station set the link up for its generator (gxr_init ran).
  bool ready() const { return ready_; }
  std::optional<GxrEcho> gxr_send(int kv, int ma_index, int time_index) override;
  void gxr_sendcmd(int command, int argument) override;
  void set_interface_port(std::uint16_t port) override { interface_port_ = port; }
  void set_stranger_handler(StrangerHandler handler) override { stranger_handler_ = std::move(handler); }
  // Datagrams dropped because they came from another port than the
  // interface program's.
  std::uint64_t strangers() const { return strangers_; }
  void set_flood_handler(FloodHandler handler) override { flood_handler_ = std::move(handler); }
  // Datagrams the socket dropped because they came faster than they were taken.
  std::uint64_t dropped() const { return dropped_; }

  // The echo wait: up to ten 50 ms reads to drain what is stale, then three
  // attempts of up to twenty 50 ms reads each.
  static constexpr int kReadMs = 50;
  static constexpr int kDrainReads = 10;
  static constexpr int kAttempts = 3;
  static constexpr int kAttemptReads = 20;

 private:
  bool open();
  void send(const gxr::Datagram& d);
  GxrEcho send_waiting(const gxr::Datagram& d);
  // True when the datagram is the interface program's; otherwise counts it
  // and tells the first one.
  bool from_interface(const UdpDatagram& d);
  Udp& udp_;
  Mode mode_;
  ReportHandler handler_;
  std::uint16_t interface_port_ = kGxrInterfacePort;
  StrangerHandler stranger_handler_;
  std::uint64_t strangers_ = 0;
  FloodHandler flood_handler_;
  std::uint64_t dropped_ = 0;
  bool ready_ = false;
};

}  // namespace orvexa::devices
