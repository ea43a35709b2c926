// The Expose button: the GXR generator's prep and expose sequence, or the
// portable generator's exposure followed by the camera capture.

#include "core/texts.h"
#include "devices/gxr/protocol.h"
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
  if (!settings_.eq_present || exposing_) return;
  // No port, or a port that cannot be had: no exposure, so no capture either.
  if (!dev.portable.eq_expose(settings_)) return;
  // The delay, the capture and the lock are waited out on timers, so the
  // station's events (the generator's datagrams among them) go on; the
  // button is off throughout, so a second press cannot fire the generator
  // again before the sequence is over.
  exposing_ = true;
  bu_expose.enabled = false;
  expose_after(settings_.eq_cdelay, [this] {
    // The station edition captures only from the camera page; the other
    // editions start the camera whatever the capture device.
    if (edition() != Edition::station || session_.cam_tab) dev.camera.capture(session_);
    dev.camera.when_idle([this] {
      expose_after(kExposeLockMs, [this] {
        bu_expose.enabled = true;
        exposing_ = false;
      });
    });
  });
}

void TForm1::expose_after(int ms, std::function<void()> step) {
  if (ms <= 0) return step();
  if (!expose_timer_)
    expose_timer_ = svc.loop.create_timer([this] {
      expose_timer_->set_enabled(false);
      auto next = std::move(expose_step_);
      expose_step_ = nullptr;
      next();
    });
  expose_step_ = std::move(step);
  expose_timer_->set_interval(ms);
  expose_timer_->set_enabled(true);
}

}  // namespace orvexa
