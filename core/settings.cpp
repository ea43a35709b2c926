#include "core/settings.h"

#include "platform/text.h"

namespace orvexa {

namespace {

std::string flag(const std::string& v) { return to_upper(v) == "YES" ? "YES" : "NO"; }

// Applies one key; keys that the edition does not know are ignored.
void apply(const std::string& key, const std::string& v, Edition e, StationState& s, SettingsRead& r) {
  const bool records = e == Edition::records;
  const bool full = e == Edition::station;
  if (key == "AUTOCLOSE") s.autoclose = flag(v);
  else if (key == "INVERT") s.invert = flag(v);
  else if (key == "FLIPH") s.fliph = flag(v);
  else if (key == "FLIPV") s.flipv = flag(v);
  else if (key == "ROTATE") s.rotate = v;
  else if (key == "EXPAND") s.expand = v;
  else if (key == "GXR") s.gxr_on = v;
  else if (key == "GXRERR") s.gxr_showerr = v;
  else if (key == "GXR_EXPBUTTON" && full) {
    s.gxr_expbutton = v;
    if (to_upper(v) == "YES") r.show_expose = true;
  } else if (key == "DENTAL") s.dental = flag(v);
  else if (key == "MINIV_PRESENT" && full) s.miniv_present = flag(v);
  else if (key == "DR_PRESENT") s.dr_present = flag(v);
  else if (key == "CR_PRESENT") s.cr_present = flag(v);
  else if (key == "CR_NEW") s.cr_new = flag(v);
  else if (key == "CR_TYPE") s.cr_type = v;
  else if (key == "EQ_PRESENT") {
    s.eq_present = flag(v);
    if (s.eq_present == "YES") r.show_expose = true;
  } else if (key == "CR_MINFILE" && full) s.cr_minfile = read_int(v);
  else if (key == "EQ_COMNO") s.eq_comno = v;
  else if (key == "EQ_CDELAY") s.eq_cdelay = read_int(v);
  else if (key == "DR_DELAY") s.dr_delay = read_int(v);
  else if (key == "CR_DELAY") s.cr_delay = read_int(v);
  else if (key == "CAPDEVICE") s.capdevice = v;
  else if (key == "UNIT_NAME") s.gen_unit = v;
  else if (key == "ADJVOLT") s.adjvolt = v;
  else if (key == "TC_EDIT" && !records) s.tc_edit = v;
  else if (key == "TC_CONFIRM" && !records) s.tc_confirm = v;
  else if (key == "HISTO_BLACK" && full) s.histo_black = trim_right(v);
  else if (key == "HISTO_WHITE" && full) s.histo_white = trim_right(v);
  else if (key == "OVX_SKIN" && full) s.skin_name = trim_right(v);
  else if (key == "CLINIC_NAME" && records) s.clinic_name = v;
  else if (key == "FLOURO" && records) s.flouro = flag(v);
}

}  // namespace

SettingsRead read_settings(std::string_view content, Edition e, StationState& s) {
  SettingsRead r;
  const auto lines = split_lines(content);
  for (size_t i = 0; i < lines.size();) {
    std::string key;
    if (!parse_key_line(lines[i], key)) {
      ++i;
      continue;
    }
    const std::string value = i + 1 < lines.size() ? lines[i + 1] : std::string();
    apply(key, value, e, s, r);
    i += 2;
  }
  return r;
}

std::vector<std::string> settings_lines(const StationState& s, Edition e) {
  const bool full = e == Edition::station;
  const bool records = e == Edition::records;
  std::vector<std::string> out;
  auto put = [&](const char* key, const std::string& value) {
    out.push_back(std::string("[") + key + "]");
    out.push_back(value);
  };
  if (records) put("clinic_name", s.clinic_name);
  put("invert", s.invert);
  put("fliph", s.fliph);
  put("flipv", s.flipv);
  put("rotate", s.rotate);
  put("autoclose", s.autoclose);
  if (full) {
    put("histo_black", trim_right(s.histo_black));
    put("histo_white", trim_right(s.histo_white));
    put("ovx_skin", s.skin_name);
  }
  put("gxr", s.gxr_on);
  put("gxrerr", s.gxr_showerr);
  if (full) put("gxr_expbutton", s.gxr_expbutton);
  put("dental", s.dental);
  if (records) put("flouro", s.flouro);
  if (full) put("miniv_present", s.miniv_present);
  put("dr_present", s.dr_present);
  put("dr_delay", std::to_string(s.dr_delay));
  put("cr_present", s.cr_present);
  put("cr_type", s.cr_type);
  put("eq_present", s.eq_present);
  put("eq_comno", s.eq_comno);
  put("eq_cdelay", std::to_string(s.eq_cdelay));
  put("cr_delay", std::to_string(s.cr_delay));
  if (full) put("cr_minfile", std::to_string(s.cr_minfile));
  put("unit_name", s.gen_unit);
  put("capdevice", s.capdevice);
  put("adjvolt", s.adjvolt);
  if (!records) {
    put("tc_edit", s.tc_edit);
    put("tc_confirm", s.tc_confirm);
  }
  return out;
}

}  // namespace orvexa
