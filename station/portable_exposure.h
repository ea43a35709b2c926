#pragma once
// The portable generator's exposure as the Expose button runs it: the
// expose frame, after the camera delay the capture, once the camera tools
// ended the button's lock. The delay, the capture and the lock are waited out
// on timers, so the station's events (the generator's datagrams among them)
// go on; the button is off throughout, so a second press cannot fire the
// generator again before the sequence is over.

#include <functional>
#include <memory>

#include "core/controls.h"
#include "core/state.h"
#include "devices/devices.h"
#include "platform/edition.h"
#include "platform/event_loop.h"

namespace orvexa {

class PortableExposure {
 public:
  // The Expose button's lock after an exposure.
  static constexpr int kLockMs = 2000;

  PortableExposure(Edition edition, const StationSettings& settings, const Session& session,
                   devices::PortableLink& portable, devices::CameraControl& camera, EventLoop& loop,
                   ButtonModel& button);
  PortableExposure(const PortableExposure&) = delete;
  PortableExposure& operator=(const PortableExposure&) = delete;

  // Fires the generator and starts the sequence; nothing while one is under
  // way, and nothing more when no frame could be sent (no port, or a port
  // that cannot be had: no exposure, so no capture either).
  void expose();
  // A sequence is under way.
  bool exposing() const { return exposing_; }

 private:
  void after(int ms, std::function<void()> step);

  Edition edition_;
  const StationSettings& settings_;
  const Session& session_;
  devices::PortableLink& portable_;
  devices::CameraControl& camera_;
  EventLoop& loop_;
  ButtonModel& button_;
  bool exposing_ = false;
  std::unique_ptr<Timer> timer_;
  std::function<void()> step_;
};

}  // namespace orvexa
