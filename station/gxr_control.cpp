#include "station/gxr_control.h"

#include "devices/gxr/protocol.h"

namespace orvexa {

Tgxrcontrol::Tgxrcontrol(const StationSettings& settings, const Session& session, devices::GxrLink& gxr,
                         Processes& processes, EventLoop& loop)
    : settings_(settings), session_(session), gxr_(gxr), processes_(processes), loop_(loop) {
  pa_expclock.visible = false;
  minute_ = loop_.create_timer([this] { exp_clockMinuteChange(); });
  minute_->set_interval(kExposeWindowMs);
  expose_delay_ = loop_.create_timer([this] {
    expose_delay_->set_enabled(false);
    expose();
  });
}

void Tgxrcontrol::ShowModal() {
  visible = true;
  FormShow();
  if (show_modal) show_modal();
}

void Tgxrcontrol::FormShow() {
  bu_expose.enabled = false;
  pa_expclock.visible = false;
  pa_message.caption = kPrepping;
}

void Tgxrcontrol::request_prep() {
  state_ = GxrState::pstart;
  gxr_.gxr_sendcmd(devices::gxr::kControl, devices::gxr::kPrep);
}

void Tgxrcontrol::prepped() {
  state_ = GxrState::prepped;
  pa_message.caption = kPrepped;
  pa_expclock.visible = true;
  exp_clock.hour_offset = exp_clock.minute_offset = exp_clock.second_offset = 0;
  bu_expose.enabled = true;
  // The minute is counted from this report, also when an earlier prep
  // already started the clock.
  exp_clock.running = true;
  exp_clock.held_ms = 0;
  exp_clock.started_ms = loop_.now_ms();
  minute_->set_enabled(false);
  minute_->set_enabled(true);
}

void Tgxrcontrol::bu_exposeClick() {
  if (exposing()) return;
  bu_expose.enabled = false;
  // The camera is started whatever the capture device, and not waited for:
  // it must be ready when the generator fires after the camera delay. A
  // camera tool that cannot be started does not hold the exposure back.
  const std::string camset = session_.inst_dir + "\\camset.exe";
  processes_.shell_open(camset, "8 0 ", session_.inst_dir, ShowState::minimized);
  if (settings_.eq_cdelay <= 0) return expose();
  expose_delay_->set_interval(settings_.eq_cdelay);
  expose_delay_->set_enabled(true);
}

void Tgxrcontrol::expose() {
  state_ = GxrState::expon;
  gxr_.gxr_sendcmd(devices::gxr::kControl, devices::gxr::kExpose);
}

void Tgxrcontrol::bu_cancelClick() {
  expose_delay_->set_enabled(false);
  stop_clock();
  state_ = GxrState::off;
  gxr_.gxr_sendcmd(devices::gxr::kControl, devices::gxr::kCancel);
  gxr_.gxr_sendcmd(devices::gxr::kControl, devices::gxr::kCancelSecond);
  close();
}

void Tgxrcontrol::exp_clockMinuteChange() {
  // The clock only runs between a prepped report and the dialog's close.
  if (!visible || !exp_clock.running) {
    stop_clock();
    return;
  }
  bu_expose.enabled = false;
  bu_cancelClick();
}

void Tgxrcontrol::close() {
  expose_delay_->set_enabled(false);
  stop_clock();
  if (!visible) return;
  visible = false;
  if (close_modal) close_modal();
}

void Tgxrcontrol::stop_clock() {
  if (exp_clock.running) exp_clock.held_ms = loop_.now_ms() - exp_clock.started_ms;
  exp_clock.running = false;
  minute_->set_enabled(false);
}

std::int64_t Tgxrcontrol::clock_ms() const {
  const std::int64_t offsets =
      ((exp_clock.hour_offset * 60LL + exp_clock.minute_offset) * 60LL + exp_clock.second_offset) * 1000LL;
  return offsets + (exp_clock.running ? loop_.now_ms() - exp_clock.started_ms : exp_clock.held_ms);
}

}  // namespace orvexa
