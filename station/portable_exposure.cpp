/*
 * Chains the steps of one exposure as callbacks, with exposing_ true from the sent frame until the
 * lock ends. The steps follow one another, so after needs just one timer and one slot for the
 * pending step.
 */
#include "station/portable_exposure.h"

namespace orvexa {

PortableExposure::PortableExposure(Edition edition, const StationSettings& settings, const Session& session,
                                   devices::PortableLink& portable, devices::CameraControl& camera, EventLoop& loop,
                                   ButtonModel& button)
    : edition_(edition),
      settings_(settings),
      session_(session),
      portable_(portable),
      camera_(camera),
      loop_(loop),
      button_(button) {}

void PortableExposure::expose() {
  if (exposing_) return;
  // Tested before anything is locked: without a frame no later step would free the button.
  if (!portable_.eq_expose(settings_)) return;
  exposing_ = true;
  button_.enabled = false;
  after(settings_.eq_cdelay, [this] {
    // The station edition captures only from the camera page; the other
    // editions start the camera whatever the capture device.
    if (edition_ != Edition::station || session_.cam_tab) camera_.capture(session_);
    camera_.when_idle([this] {
      after(kLockMs, [this] {
        button_.enabled = true;
        exposing_ = false;
      });
    });
  });
}

void PortableExposure::after(int ms, std::function<void()> step) {
  // Without a delay the step runs at once, inside the caller.
  if (ms <= 0) return step();
  if (!timer_)
    timer_ = loop_.create_timer([this] {
      timer_->set_enabled(false);
      // The step is moved out before it runs, since it may call after again and fill step_ anew.
      auto next = std::move(step_);
      step_ = nullptr;
      next();
    });
  step_ = std::move(step);
  timer_->set_interval(ms);
  timer_->set_enabled(true);
}

}  // namespace orvexa
