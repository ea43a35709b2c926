#pragma once
// The generator control dialog that leads the operator through a GXR
// exposure: it waits for the generator to report that it is prepped, gives
// the operator one minute to expose, starts the camera with the exposure and
// cancels the prep on request or when the minute is up. The view shows it
// modally over the main window; the main window's report handler calls
// `prepped` and `close` while it is up.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/controls.h"
#include "core/state.h"
#include "devices/devices.h"
#include "platform/event_loop.h"
#include "platform/processes.h"

namespace orvexa {

// An elapsed-time clock: hands at the time since it was started, plus the
// offsets it was set to; a minute-change event while it runs.
struct ClockModel {
  bool running = false;
  std::int64_t started_ms = 0;  // on the event loop's clock
  int hour_offset = 0, minute_offset = 0, second_offset = 0;
  std::int64_t held_ms = 0;  // what it showed when it was stopped
};

// Where a GXR exposure stands: the expose button pressed and prep asked for,
// the generator prepped, the exposure on.
enum class GxrState { off, pstart, prepped, expon };

class Tgxrcontrol {
 public:
  Tgxrcontrol(const StationSettings& settings, const Session& session, devices::GxrLink& gxr,
              Processes& processes, EventLoop& loop);
  Tgxrcontrol(const Tgxrcontrol&) = delete;
  Tgxrcontrol& operator=(const Tgxrcontrol&) = delete;

  static constexpr const char* kCaption = "X-Ray Generator Control";
  static constexpr const char* kPrepping = "Please Wait - The Generator is Prepping.";
  static constexpr const char* kPrepped = "The Generator is Prepped. You have 1 Minute to Expose.";
  static constexpr int kExposeWindowMs = 60000;

  std::string caption = kCaption;
  bool visible = false;
  ButtonModel bu_expose{"E&xpose"};
  ButtonModel bu_cancel{"&Cancel"};
  PanelModel pa_message{kPrepping};
  PanelModel pa_expclock;
  ClockModel exp_clock;

  // Set by the view: run the dialog modally until `close` ends it (the
  // station's events, datagrams among them, are handled meanwhile), and end it.
  std::function<void()> show_modal;
  std::function<void()> close_modal;

  // Shows the dialog and returns when it has closed (at once without a view).
  void ShowModal();
  void FormShow();
  void bu_exposeClick();
  void bu_cancelClick();
  void exp_clockMinuteChange();
  // The main window's Expose: asks the generator to prep (the dialog is
  // shown next).
  void request_prep();
  // The generator reported that it is prepped while a prep was requested.
  void prepped();
  GxrState state() const { return state_; }
  // The settings were read again: no exposure is under way.
  void reset() { state_ = GxrState::off; }
  // Puts the sequence at a given point without its steps, so a test can
  // show what a report does there.
  void set_state_for_test(GxrState state) { state_ = state; }
  // Closes the dialog (the generator went idle, or Cancel); stops the clock.
  void close();
  // Time on the clock's face, in milliseconds.
  std::int64_t clock_ms() const;
  // An Expose waits out the camera delay before the generator is told; the
  // station's events go on meanwhile, and a Cancel or close in that time
  // calls the exposure off.
  bool exposing() const { return expose_delay_->enabled(); }

 private:
  void stop_clock();
  void expose();
  const StationSettings& settings_;
  const Session& session_;
  GxrState state_ = GxrState::off;
  devices::GxrLink& gxr_;
  Processes& processes_;
  EventLoop& loop_;
  std::unique_ptr<Timer> minute_;
  std::unique_ptr<Timer> expose_delay_;
};

}  // namespace orvexa
