#pragma once
// The GXR generator's side of the main window: the status lamps and the
// handling of the generator's reports. Reports come in on the event loop's
// thread one at a time, also while the generator control dialog is up.

#include <cstdint>
#include <span>

#include "core/controls.h"
#include "station/gxr_control.h"

namespace orvexa {

class Console;

class GxrPanel {
 public:
  GxrPanel(Console& console, Tgxrcontrol& dialog);
  GxrPanel(const GxrPanel&) = delete;
  GxrPanel& operator=(const GxrPanel&) = delete;

  // Lamp colours (0x00BBGGRR).
  static constexpr unsigned kIdle = 0xFFFFFF;
  static constexpr unsigned kActive = 0x00FFFF;

  PanelModel pa_expstatus;
  PanelModel pa_prep;
  PanelModel pa_exp;
  ImageModel im_prepoff, im_prepon, im_expoff, im_expon;

  // Both lamps white and showing their "off" pictures.
  void lamps_idle();
  // One datagram from the generator, exactly the bytes that arrived.
  void gxr_serverUDPRead(std::span<const std::uint8_t> datagram);

 private:
  void status(int value);
  Console& console_;
  Tgxrcontrol& dialog_;
};

}  // namespace orvexa
