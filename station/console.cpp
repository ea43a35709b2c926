#include "station/console.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "chart/ladders.h"
#include "core/texts.h"
#include "devices/registry.h"
#include "platform/text.h"

namespace orvexa {

namespace {

std::string format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// mAs as the console shows it: two decimals, one from 10 on, none from 100
// on, right-aligned in five characters.
std::string console_mas(double mas) {
  if (mas < 10) return format("%5.2f", mas);
  if (mas < 100) return format("%5.1f", mas);
  return format("%5.0f", mas);
}

// The kVp steps' own limits (a loaded technique may lie outside them).
constexpr int kStepKvMin = 40;
constexpr int kStepKvMax = 120;

// A time step as the console shows it: milliseconds right-aligned in five.
std::string time_caption(int index) {
  char buf[16];
  index = ladder::clamp_index(index, ladder::time().size());
  std::snprintf(buf, sizeof buf, "%5d", ladder::time()[static_cast<size_t>(index)].ms);
  return buf;
}

// A generator file's time text as the console shows it.
std::string console_time_text(const std::string& t) {
  if (t.size() <= 5) return t;
  const double v = read_real(t);
  return format(v >= 10 ? "%5.1f" : "%5.4f", v);
}

}  // namespace

Console::Console(Edition edition, const StationSettings& settings, Session& session, Controls controls,
                 FieldReader field, devices::GxrLink& gxr, devices::PortableLink& portable, EventLoop& loop,
                 Dialogs& dialogs)
    : edition_(edition),
      settings_(settings),
      session_(session),
      c_(controls),
      field_(std::move(field)),
      gxr_(gxr),
      portable_(portable),
      loop_(loop),
      dialogs_(dialogs) {}

int Console::kvp_offset() const {
  const int i = c_.bu_kvp.item_index;
  return i >= 0 && i <= 10 ? (i - 5) * 2 : 0;
}

int Console::iso_offset() const {
  const int i = c_.bu_density.item_index;
  return i >= 0 && i <= 6 ? i - 3 : 0;
}

// The kVp adjustment applies only where something takes the kVp (a
// generator or the DR unit), and always in the records edition.
int Console::adjusted_kvp_offset() const {
  const bool any = settings_.gxr_on || settings_.eq_present || settings_.dr_present;
  return (any || edition_ == Edition::records) ? kvp_offset() : 0;
}

void Console::kvpshow() {
  const int max = settings_.eq_present ? ladder::kKvpMaxPortable : ladder::kKvpMaxGxr;
  const int adjusted = std::clamp(read_int(field_("KVP")) + adjusted_kvp_offset(), ladder::kKvpMin, max);
  pa_kvpadj.caption = std::to_string(adjusted);
  pa_kv.tag = adjusted;
}

void Console::isoshow() {
  const bool records = edition_ == Edition::records;
  const int top = static_cast<int>(ladder::iso_for(settings_.capdevice, edition_).size()) - 1;
  const int index = std::clamp(iso_offset() + read_int(field_("ISO_SET")) - ladder::kIsoCodeOffset, 0, top);
  pa_isoadj.caption = ladder::iso_ext()[static_cast<size_t>(index)].text;
  if (!records) pa_isoadj.tag = index;
  session_.cam_iso_code = std::to_string(devices::camera_code(settings_.capdevice, edition_, index));
}

void Console::gxr_updcons(int kv, int ma_index, int time_index) {
  // Indexes outside the ladders (a generator report, a row of another
  // generator) are shown at the nearest step rather than read past the table.
  ma_index = ladder::clamp_index(ma_index, ladder::ma().size());
  time_index = ladder::clamp_index(time_index, ladder::time().size());
  pa_kv.tag = kv;
  pa_kv.caption = std::to_string(kv);
  const auto& ma = ladder::ma()[static_cast<size_t>(ma_index)];
  const auto& t = ladder::time()[static_cast<size_t>(time_index)];
  pa_ma.tag = ma_index;
  pa_ma.caption = ma.text;
  pa_time.tag = time_index;
  pa_time.caption = time_caption(time_index);
  pa_mas.caption = console_mas(ma.number * t.seconds);
}

void Console::gxr_consend() { send_gxr(false); }

void Console::send_gxr(bool from_chart) {
  gxr_unanswered_.push_back({from_chart, pa_kv.tag, pa_ma.tag, pa_time.tag});
  if (gxr_unanswered_.size() > kUnansweredKept) gxr_unanswered_.pop_front();
  const auto echo = gxr_.gxr_send(pa_kv.tag, pa_ma.tag, pa_time.tag);
  if (!echo) return;
  // A zero kVp is no answer at all; anything else is what the generator holds.
  if (echo->kv == 0) {
    gxr_updcons(echo->kv, echo->ma_index, echo->time_index);
    gxr_unanswered_.clear();  // the wait is over: nothing more will answer this send
  } else if (gxr_report_usable(echo->kv, echo->ma_index, echo->time_index)) {
    gxr_updcons(echo->kv, echo->ma_index, echo->time_index);
    gxr_compare(echo->kv, echo->ma_index, echo->time_index);
  } else {
    gxr_unanswered_.clear();
  }
  if (!echo->confirmed && settings_.gxr_showerr)
    dialogs_.message_box(texts::kCommunicationsError, texts::kGxrNotSent, MsgKind::error, MsgButtons::ok);
}

// A kVp press is sent even when the value stays at its limit, so the
// operator can always push the console to the generator again.
void Console::sp_kVClick(StepButton button) {
  if (button == StepButton::Down) pa_kv.tag = pa_kv.tag <= kStepKvMin ? kStepKvMin : pa_kv.tag - 1;
  else pa_kv.tag = pa_kv.tag >= kStepKvMax ? kStepKvMax : pa_kv.tag + 1;
  pa_kv.caption = std::to_string(pa_kv.tag);
  if (settings_.eq_present) eq_set("V", pa_kv.caption);
  if (settings_.gxr_on) gxr_consend();
  c_.bu_kvp.item_index = kNoKvpOffset;
  pa_kvpadj.caption = pa_kv.caption;
}

void Console::sp_maClick(StepButton button) {
  const int top = static_cast<int>(ladder::ma().size()) - 1;
  if (button == StepButton::Down ? pa_ma.tag <= 0 : pa_ma.tag >= top) return;
  pa_ma.tag += button == StepButton::Down ? -1 : 1;
  pa_ma.caption = ladder::ma()[static_cast<size_t>(ladder::clamp_index(pa_ma.tag, ladder::ma().size()))].text;
  gxr_consend();
}

void Console::sp_timeClick(StepButton button) {
  const int top = static_cast<int>(ladder::time().size()) - 1;
  if (button == StepButton::Down ? pa_time.tag <= 0 : pa_time.tag >= top) return;
  pa_time.tag += button == StepButton::Down ? -1 : 1;
  pa_time.caption = time_caption(pa_time.tag);
  gxr_consend();
}

int Console::mas_limit(int kv) {
  if (kv <= 70) return 24;
  if (kv <= 100) return 23;
  if (kv <= 110) return 22;
  return 21;
}

// The limit holds only for stepping up: a step loaded above it (before the
// kVp was raised) stays until the operator steps down.
void Console::sp_masClick(StepButton button) {
  if (button == StepButton::Down ? pa_mas.tag <= 0 : pa_mas.tag >= mas_limit(pa_kv.tag)) return;
  pa_mas.tag += button == StepButton::Down ? -1 : 1;
  const int index = ladder::clamp_index(pa_mas.tag, ladder::mas().size());
  pa_mas.caption = ladder::mas()[static_cast<size_t>(index)].text;
  eq_set("M", std::to_string(pa_mas.tag));
}

void Console::eq_set(const std::string& kind, const std::string& value) { portable_.eq_set(settings_, kind, value); }

void Console::bu_kvpClick() {
  kvpshow();
  const std::string kv = std::to_string(pa_kv.tag);
  if (settings_.gxr_on) gxr_consend();
  if (settings_.eq_present) {
    eq_set("V", kv);
    pa_kv.caption = kv;
  }
  if (!settings_.gxr_on && !settings_.eq_present) pa_kv.caption = kv;
}

void Console::gxr_reported(int kv, int ma_index, int time_index) {
  if (!gxr_report_usable(kv, ma_index, time_index)) return;
  gxr_updcons(kv, ma_index, time_index);
  gxr_compare(kv, ma_index, time_index);
}

// A report that names no step of the ladders or a kVp outside the
// generator's range is no technique the generator can hold: shown, it would
// be stored into the chart as the nearest step (the largest exposure for a
// step past the ladder) when console changes are captured.
bool Console::gxr_report_usable(int kv, int ma_index, int time_index) {
  std::string why;
  if (kv < ladder::kKvpMin || kv > ladder::kKvpMaxGxr) why = "kVp " + std::to_string(kv);
  else if (ma_index < 0 || ma_index >= static_cast<int>(ladder::ma().size()))
    why = "mA step " + std::to_string(ma_index);
  else if (time_index < 0 || time_index >= static_cast<int>(ladder::time().size()))
    why = "time step " + std::to_string(time_index);
  if (why.empty()) return true;
  generator_notice = "Generator report ignored: " + why + " is outside its range";
  return false;
}

// The operator must see when the chart's technique was not taken: the console
// shows what the generator set, and nothing else says it differs.
void Console::gxr_compare(int kv, int ma_index, int time_index) {
  // Each report answers the oldest send not yet answered. Only the answer to
  // the latest send says what the generator holds now (an earlier one is
  // superseded already); a report with no send waiting is a change made at
  // the generator's own panel, the operator's, not a technique refused.
  if (gxr_unanswered_.empty()) return;
  const Sent sent = gxr_unanswered_.front();
  gxr_unanswered_.pop_front();
  if (!gxr_unanswered_.empty()) return;
  const auto& ma = ladder::ma();
  const auto& time = ladder::time();
  auto ma_text = [&](int i) {
    return std::string(ma[static_cast<size_t>(ladder::clamp_index(i, ma.size()))].text) + " mA";
  };
  auto time_text = [&](int i) {
    return std::to_string(time[static_cast<size_t>(ladder::clamp_index(i, time.size()))].ms) + " ms";
  };
  // Short enough for the status line of the smallest window.
  const char* asked_by = sent.from_chart ? " (chart: " : " (sent: ";
  std::vector<std::string> differ;
  auto add = [&](bool differs, const std::string& set, const std::string& asked) {
    if (differs) differ.push_back(set + asked_by + asked + ")");
  };
  add(kv != sent.kv, std::to_string(kv) + " kVp", std::to_string(sent.kv) + " kVp");
  add(ma_index != sent.ma_index, ma_text(ma_index), ma_text(sent.ma_index));
  add(time_index != sent.time_index, time_text(time_index), time_text(sent.time_index));
  if (differ.empty()) return;  // taken as sent; an earlier difference stays until the next pick
  std::string text = "Generator set ";
  for (size_t i = 0; i < differ.size(); ++i) text += (i ? ", " : "") + differ[i];
  generator_notice = text;
}

void Console::load_technique() {
  generator_notice.clear();
  int kv = read_int(field_("KVP")) + adjusted_kvp_offset();
  const int ma_code = read_int(field_("MA_SET"));
  const int time_code = read_int(field_("TIME_SET"));

  if (settings_.gen_unit == devices::kGxrUnit) {
    gxr_updcons(std::clamp(kv, ladder::kKvpMin, ladder::kKvpMaxGxr), ma_code, time_code);
    if (settings_.gxr_on) send_gxr(true);
    return;
  }
  c_.bu_expose.visible = settings_.eq_present;
  if (settings_.gen_unit == devices::kPortableUnit) {
    kv = std::min(kv, ladder::kKvpMaxPortable);
    const int mas = ladder::clamp_index(ma_code, ladder::mas().size());
    pa_kv.tag = kv;
    pa_kv.caption = std::to_string(kv);
    pa_mas.tag = mas;
    pa_mas.caption = ladder::mas()[static_cast<size_t>(mas)].text;
    if (settings_.eq_present) {
      eq_set("M", std::to_string(mas));
      loop_.sleep(200);
      eq_set("V", std::to_string(kv));
    }
    return;
  }
  // A generator file: the row's own texts.
  pa_kv.caption = field_("KVP");
  pa_ma.caption = field_("MA");
  pa_time.caption = console_time_text(field_("TIME"));
  pa_mas.caption = field_("MAS");
  if (settings_.mas_mode) pa_ma.caption = pa_time.caption = "";
}

}  // namespace orvexa
