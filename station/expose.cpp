// The Expose button: the GXR generator's prep and expose sequence, or the
// portable generator's exposure followed by the camera capture.

#include "core/texts.h"
#include "devices/gxr/protocol.h"
#include "station/form1.h"

namespace orvexa {

void TForm1::bu_exposeClick() {
  // Exact comparisons: a lower-case "yes" in the settings file shows the
  // button but runs neither sequence.
  if (edition() == Edition::station && gxr_expbutton == "YES") {
    svc.sound.play(texts::kPrepSound);
    gxr_state = "PSTART";
    gxr_sendcmd(devices::gxr::kControl, devices::gxr::kPrep);
    gxrcontrol.ShowModal();
    return;
  }
  if (eq_present != "YES") return;
  // No port, or a port that cannot be had: no exposure, so no capture either.
  if (!dev.portable.eq_expose(*this)) return;
  svc.loop.sleep(eq_cdelay);
  // The station edition captures only from the camera page; the other
  // editions start the camera whatever the capture device.
  if (edition() != Edition::station || cam_tab == "Y") dev.camera.capture(*this);
  // Keeps a second press from firing the generator again at once.
  bu_expose.enabled = false;
  svc.loop.sleep(kExposeLockMs);
  bu_expose.enabled = true;
}

}  // namespace orvexa
