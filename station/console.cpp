#include "station/console.h"

#include <algorithm>
#include <cstdio>

#include "chart/ladders.h"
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

// A generator file's time text as the console shows it.
std::string console_time_text(const std::string& t) {
  if (t.size() <= 5) return t;
  const double v = read_real(t);
  return format(v >= 10 ? "%5.1f" : "%5.4f", v);
}

}  // namespace

Console::Console(Edition edition, StationState& state, Controls controls, FieldReader field, devices::GxrLink& gxr,
                 devices::PortableLink& portable, EventLoop& loop)
    : edition_(edition),
      s_(state),
      c_(controls),
      field_(std::move(field)),
      gxr_(gxr),
      portable_(portable),
      loop_(loop) {}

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
  const bool any = s_.gxr_on == "YES" || s_.eq_present == "YES" || s_.dr_present == "YES";
  return (any || edition_ == Edition::records) ? kvp_offset() : 0;
}

void Console::kvpshow() {
  const int max = s_.eq_present == "YES" ? ladder::kKvpMaxPortable : ladder::kKvpMaxGxr;
  const int adjusted = std::clamp(read_int(field_("KVP")) + adjusted_kvp_offset(), ladder::kKvpMin, max);
  s_.kvp_shown = static_cast<std::uint8_t>(adjusted);
  pa_kvpadj.caption = std::to_string(adjusted);
  pa_kv.tag = adjusted;
}

void Console::isoshow() {
  const bool records = edition_ == Edition::records;
  const int top = static_cast<int>(ladder::iso_for(s_.capdevice, edition_).size()) - 1;
  const int index = std::clamp(iso_offset() + read_int(field_("ISO_SET")) - ladder::kIsoCodeOffset, 0, top);
  pa_isoadj.caption = ladder::iso_ext()[static_cast<size_t>(index)].text;
  if (!records) pa_isoadj.tag = index;
  s_.cam_iso_code = std::to_string(devices::camera_code(s_.capdevice, edition_, index));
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
  char buf[16];
  std::snprintf(buf, sizeof buf, "%5d", t.ms);
  pa_time.caption = buf;
  pa_mas.caption = console_mas(ma.number * t.seconds);
}

void Console::gxr_consend() { gxr_.gxr_consend(s_, pa_kv.tag, pa_ma.tag, pa_time.tag); }

void Console::eq_set(const std::string& kind, const std::string& value) { portable_.eq_set(s_, kind, value); }

void Console::bu_kvpClick() {
  kvpshow();
  const std::string kv = std::to_string(pa_kv.tag);
  if (s_.gxr_on != "NO") gxr_consend();
  if (s_.eq_present == "YES") {
    eq_set("V", kv);
    pa_kv.caption = kv;
  }
  if (s_.gxr_on == "NO" && s_.eq_present == "NO") pa_kv.caption = kv;
}

void Console::load_technique() {
  int kv = read_int(field_("KVP")) + adjusted_kvp_offset();
  const int ma_code = read_int(field_("MA_SET"));
  const int time_code = read_int(field_("TIME_SET"));

  if (s_.gen_unit == devices::kGxrUnit) {
    gxr_updcons(std::clamp(kv, ladder::kKvpMin, ladder::kKvpMaxGxr), ma_code, time_code);
    if (s_.gxr_on == "YES") gxr_consend();
    return;
  }
  c_.bu_expose.visible = s_.eq_present == "YES";
  if (s_.gen_unit == devices::kPortableUnit) {
    kv = std::min(kv, ladder::kKvpMaxPortable);
    const int mas = ladder::clamp_index(ma_code, ladder::mas().size());
    pa_kv.tag = kv;
    pa_kv.caption = std::to_string(kv);
    pa_mas.tag = mas;
    pa_mas.caption = ladder::mas()[static_cast<size_t>(mas)].text;
    if (s_.eq_present == "YES") {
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
  if (s_.mas_mode == "YES") pa_ma.caption = pa_time.caption = "";
}

}  // namespace orvexa
