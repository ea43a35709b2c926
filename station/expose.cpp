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
  if (edition() == Edition::station) {
    if (cam_tab == "Y") {
      if (cam_mode.starts_with('N')) run_exe("camset.exe", "8 0 ", inst_dir);
      else run_exe(dcc_exe, "/preset nikon_dis /capture", dcc_dir);
    }
  } else {
    // The other editions start the camera whatever the capture device and
    // do not wait for it.
    svc.processes.shell_open(inst_dir + "\\camset.exe", "8 0 ", inst_dir, ShowState::minimized);
  }
  // Keeps a second press from firing the generator again at once.
  bu_expose.enabled = false;
  svc.loop.sleep(kExposeLockMs);
  bu_expose.enabled = true;
}

}  // namespace orvexa
