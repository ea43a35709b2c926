#pragma once
// The exposure console: the four value fields, the kVp and ISO adjustment
// displays, and the loading of a technique onto them and on to the
// generator. It is a part of the station window, which forwards its
// documented handlers here.

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "core/controls.h"
#include "core/state.h"
#include "devices/devices.h"
#include "platform/dialogs.h"
#include "platform/edition.h"
#include "platform/event_loop.h"

namespace orvexa {

class Console {
 public:
  // A field of the current technique row, trailing blanks removed; empty
  // without a row.
  using FieldReader = std::function<std::string(std::string_view)>;
  // The station window's controls the console reads or shows.
  struct Controls {
    const HeaderModel& bu_density;
    HeaderModel& bu_kvp;
    ButtonModel& bu_expose;
  };

  Console(Edition edition, const StationSettings& settings, Session& session, Controls controls, FieldReader field, devices::GxrLink& gxr,
          devices::PortableLink& portable, EventLoop& loop, Dialogs& dialogs);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  PanelModel pa_kv, pa_ma, pa_time, pa_mas;
  PanelModel pa_isoadj, pa_kvpadj;
  // The kVp adjustment's "0", where a new station starts and a kV press
  // puts it.
  static constexpr int kNoKvpOffset = 5;
  // Shown on the status line while the GXR generator holds other values than
  // the station sent it (it clamps to its own limits): what was asked and
  // what was set. Empty when the generator took what it was sent; cleared by
  // the next pick.
  std::string generator_notice;

  // The offsets of the adjustment headers (0 for an index outside them).
  int kvp_offset() const;
  int iso_offset() const;
  void kvpshow();
  void isoshow();
  // Shows a GXR technique: kVp, mA and time ladder indexes, mAs derived.
  void gxr_updcons(int kv, int ma_index, int time_index);
  // Sends the console's kVp, mA and time tags to the GXR generator. Where
  // the link waits for the generator's echo, the console shows what came
  // back, and a send that was never confirmed is told (with "Show Errors").
  void gxr_consend();

  // The step buttons: one step of kVp, mA, time or (portable) mAs, sent on.
  void sp_kVClick(StepButton button);
  void sp_maClick(StepButton button);
  void sp_timeClick(StepButton button);
  void sp_masClick(StepButton button);
  // The highest mAs step the portable unit takes at a kVp.
  static int mas_limit(int kv);
  void eq_set(const std::string& kind, const std::string& value);
  // The kVp adjustment header was clicked: show and send the new kVp.
  void bu_kvpClick();
  // Loads the current technique row for the generator in use.
  void load_technique();
  // The GXR generator reported the technique it holds: shown on the console,
  // and told on the status line when it is not what was sent.
  void gxr_reported(int kv, int ma_index, int time_index);

 private:
  int adjusted_kvp_offset() const;
  void send_gxr(bool from_chart);
  // A report's values are steps of the ladders and a kVp the generator has;
  // false (and told on the status line) otherwise.
  bool gxr_report_usable(int kv, int ma_index, int time_index);
  void gxr_compare(int kv, int ma_index, int time_index);
  // The techniques sent to the GXR generator that it has not answered yet,
  // oldest first, each with whether it was a pick's technique as the chart
  // holds it (not a step the operator made since). Bounded: a generator that
  // answers nothing must not make it grow.
  struct Sent {
    bool from_chart = false;
    int kv = 0, ma_index = 0, time_index = 0;
  };
  std::deque<Sent> gxr_unanswered_;
  static constexpr std::size_t kUnansweredKept = 8;
  Edition edition_;
  const StationSettings& settings_;
  Session& session_;  // the picked row's camera code is set here
  Controls c_;
  FieldReader field_;
  devices::GxrLink& gxr_;
  devices::PortableLink& portable_;
  EventLoop& loop_;
  Dialogs& dialogs_;
};

}  // namespace orvexa
