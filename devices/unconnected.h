#pragma once
// Absent devices: each does nothing, so the station behaves as if that
// device were not there. The view tests use them where the devices do not
// matter.

#include "devices/devices.h"

namespace orvexa::devices {

class UnconnectedGxr : public GxrLink {
 public:
  void set_report_handler(ReportHandler) override {}
  void gxr_init() override {}
  std::optional<GxrEcho> gxr_send(int, int, int) override { return std::nullopt; }
  void gxr_sendcmd(int, int) override {}
};

class UnconnectedPortable : public PortableLink {
 public:
  void eq_set(const StationSettings&, const std::string&, const std::string&) override {}
  bool eq_expose(const StationSettings&) override { return false; }
};

class UnconnectedCamera : public CameraControl {
 public:
  void nikon_fset(const StationSettings&, const Session&) override {}
  void nikon_send(const StationSettings&, const Session&, const std::string&) override {}
};

class UnconnectedDental : public DentalSource {
 public:
  void dental_source(bool) override {}
};

class UnconnectedMiniView : public MiniView {
 public:
  void miniv_start() override {}
  void miniv_end() override {}
};

}  // namespace orvexa::devices
