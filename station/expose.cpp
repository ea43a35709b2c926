// The Expose button: the GXR generator's prep and expose sequence, or the
// portable generator's exposure followed by the camera capture.

#include "core/texts.h"
#include "station/form1.h"

namespace orvexa {

void TForm1::bu_exposeClick() {
  // Exact comparisons: a lower-case "yes" in the settings file shows the
  // button but runs neither sequence.
  if (edition() == Edition::station && settings_.gxr_expbutton) {
    svc.sound.play(texts::kPrepSound);
    gxrcontrol.request_prep();
    gxrcontrol.ShowModal();
    return;
  }
  if (settings_.eq_present) portable_exposure.expose();
}

}  // namespace orvexa
