#include "station/gxr_panel.h"

#include "devices/gxr/protocol.h"
#include "station/console.h"

namespace orvexa {

namespace gxr = devices::gxr;

GxrPanel::GxrPanel(Console& console, Tgxrcontrol& dialog)
    : console_(console), dialog_(dialog) {
  pa_expstatus.visible = false;
  pa_prep.caption = "Prep";
  pa_exp.caption = "Expose";
  im_prepon.visible = im_expon.visible = false;
}

void GxrPanel::lamps_idle() {
  im_prepoff.visible = true;
  im_prepon.visible = false;
  pa_prep.color = kIdle;
  im_expoff.visible = true;
  im_expon.visible = false;
  pa_exp.color = kIdle;
}

void GxrPanel::gxr_serverUDPRead(std::span<const std::uint8_t> datagram) {
  const gxr::Report r = gxr::decode_report(datagram);
  switch (r.kind) {
    case gxr::Report::Kind::console:
      console_.gxr_reported(r.kv, r.ma_index, r.time_index);
      break;
    case gxr::Report::Kind::status:
      status(r.status);
      break;
    case gxr::Report::Kind::none:
      break;
  }
}

// The lamps follow every report, whatever the prep sequence's state (the
// generator can also be operated from its own panel); only a prep that this
// station requested moves the dialog on.
void GxrPanel::status(int value) {
  switch (value) {
    case gxr::kIdle:
      lamps_idle();
      // The state is kept: the exposure is over, but nothing was cancelled.
      if (dialog_.visible) dialog_.close();
      break;
    case gxr::kPrepping:
      pa_prep.color = kActive;
      break;
    case gxr::kPrepped:
      pa_prep.color = kActive;
      im_prepoff.visible = false;
      im_prepon.visible = true;
      if (dialog_.state() == GxrState::pstart) dialog_.prepped();
      break;
    case gxr::kExposing:
      pa_exp.color = kActive;
      break;
    case gxr::kExposed:
      im_expoff.visible = false;
      im_expon.visible = true;
      break;
    default:
      break;
  }
}

}  // namespace orvexa
