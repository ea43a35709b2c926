// Console change capture: the corrections the operator made at the console
// before an exposure are written back into the technique row that was
// picked, once the image of that exposure has arrived.

#include <cstdio>
#include <optional>

#include "chart/ladders.h"
#include "core/texts.h"
#include "engine/error.h"
#include "platform/text.h"
#include "station/form1.h"

namespace orvexa {

namespace {

std::string date_mmddyy(const std::tm& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", (t.tm_mon + 1) % 100, t.tm_mday % 100, t.tm_year % 100);
  return buf;
}

}  // namespace

void TForm1::tech_ed() {
  if (edition() == Edition::records || !settings_.tc_edit || !has_technique()) return;
  engine::DataSet& t = tables.tech;
  const bool portable = settings_.eq_present, gxr_link = settings_.gxr_on, camera = settings_.dr_present;

  const std::string old_kvp = tech_field("KVP"), old_mas = tech_field("MAS"), old_ma = tech_field("MA"),
                    old_time = tech_field("TIME"), old_iso = tech_field("ISO");
  int old_time_set = 0;
  if (gxr_link) {
    const std::string text = tech_field("TIME_SET");
    const auto n = whole_number(text);
    if (!n) {
      show_error("'" + text + "'" + texts::kNotWholeNumber);
      return;
    }
    old_time_set = *n;
  }
  const int time_index = ladder::clamp_index(pa_time.tag, ladder::time().size());
  const std::string console_time = ladder::time()[static_cast<size_t>(time_index)].text;

  bool changed = false;
  std::string list;
  const bool kvp_differs = old_kvp != pa_kv.caption;
  if (kvp_differs) {
    list += " kVp:" + old_kvp + "->" + pa_kv.caption;
    changed = true;
  }
  const bool mas_differs = portable && old_mas != pa_mas.caption;
  if (mas_differs) {
    list += " mAs:" + old_mas + "->" + pa_mas.caption;
    changed = true;
  }
  const bool ma_differs = gxr_link && old_ma != pa_ma.caption;
  const bool time_differs = gxr_link && old_time_set != pa_time.tag;
  if (ma_differs) list += " mA:" + old_ma + "->" + pa_ma.caption;
  if (time_differs) list += " msec:" + old_time + "->" + console_time;
  // The GXR console always counts as changed: its mAs follows the generator.
  if (gxr_link) changed = true;
  const bool iso_differs = camera && old_iso != pa_isoadj.caption;
  if (iso_differs) {
    list += " ISO:" + old_iso + "->" + pa_isoadj.caption;
    changed = true;
  }
  if (!changed) return;

  if (settings_.tc_confirm) {
    const std::string text = texts::kCaptureAskPrefix + tech_field("SPECIES") + " / " + tech_field("REGION") + " / " +
                             tech_field("SIZE") + texts::kCaptureAskMiddle + list + " ? ";
    if (svc.dialogs.message_box(texts::kConfirmCaption, text, MsgKind::confirmation, MsgButtons::yes_no) !=
        MsgResult::yes)
      return;
  }

  try {
    t.edit();
    if (kvp_differs) t.set_field("KVP", pa_kv.caption);
    if (mas_differs) t.set_field("MAS", pa_mas.caption);
    if (gxr_link) {
      if (ma_differs) {
        t.set_field("MA", pa_ma.caption);
        t.set_field("MA_SET", std::to_string(pa_ma.tag));
      }
      if (time_differs) {
        t.set_field("TIME", console_time);
        t.set_field("TIME_SET", std::to_string(pa_time.tag));
      }
      char mas[32];
      std::snprintf(mas, sizeof mas, "%8.2f",
                    read_real(t.field("MA")) * ladder::time()[static_cast<size_t>(time_index)].seconds);
      t.set_field("MAS", mas);
    }
    if (iso_differs) {
      const int iso = ladder::clamp_index(pa_isoadj.tag, ladder::iso_ext().size());
      t.set_field("ISO_SET", std::to_string(iso));
      t.set_field("ISO", ladder::iso_ext()[static_cast<size_t>(iso)].text);
    }
    if (t.has_field("UPDATED")) t.set_field("UPDATED", date_mmddyy(import.local_now()));
    // The store gate moves every value onto its ladder again and fills the
    // codes in; a refusal leaves the row in editing with the reason shown.
    t.post();
  } catch (const engine::Error& e) {
    show_error(e.what());
  }
}

}  // namespace orvexa
