#include "devices/portable/serial_link.h"

#include "devices/portable/protocol.h"
#include "platform/text.h"

namespace orvexa::devices {

namespace {
constexpr const char* kCaption = "Communications Error";
constexpr const char* kNotAvailable = "com port not available.";
}  // namespace

void SerialPortableLink::tell(const std::string& text) {
  dialogs_.message_box(kCaption, text, MsgKind::error, MsgButtons::ok);
}

bool SerialPortableLink::send(const StationSettings& s, std::string_view command, std::string_view value) {
  if (!s.eq_present) return false;
  const std::string f = portable::frame(command, value);
  const int port = read_int(s.eq_comno) & 0xFFFF;
  if (port == 0) return false;  // no port configured: silently nothing
  switch (serial_.probe(port)) {
    case PortState::absent:
      if (s.gxr_showerr) tell(kNotAvailable);
      return false;
    case PortState::held_elsewhere:
      // Another program has the port: said plainly, whatever the error setting,
      // as the operator cannot expose through it until that program lets go.
      tell("COM" + std::to_string(port) + " is held by another program.");
      return false;
    case PortState::free:
      break;
  }
  if (std::string err = serial_.open(port); !err.empty()) {
    tell(err);
    return false;
  }
  serial_.discard_input();
  if (std::string err = serial_.write(f); !err.empty()) {
    tell(err);
    return false;
  }
  return true;
}

void SerialPortableLink::eq_set(const StationSettings& s, const std::string& kind, const std::string& value) {
  send(s, portable::command_for(kind), value);
}

bool SerialPortableLink::eq_expose(const StationSettings& s) { return send(s, portable::kExpose, "000"); }

}  // namespace orvexa::devices
