#pragma once
// The portable generator on its serial port: each setting and the expose
// request go out as one frame on the port the settings name. What the
// generator sends back is read and dropped; nothing waits for it.

#include <string>
#include <string_view>

#include "devices/devices.h"
#include "platform/dialogs.h"
#include "platform/serial.h"

namespace orvexa::devices {

class SerialPortableLink : public PortableLink {
 public:
  SerialPortableLink(Serial& serial, Dialogs& dialogs) : serial_(serial), dialogs_(dialogs) {}
  void eq_set(const StationSettings& s, const std::string& kind, const std::string& value) override;
  bool eq_expose(const StationSettings& s) override;

 private:
  bool send(const StationSettings& s, std::string_view command, std::string_view value);
  void tell(const std::string& text);
  Serial& serial_;
  Dialogs& dialogs_;
};

}  // namespace orvexa::devices
