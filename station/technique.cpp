// Technique selection on the main window and the loading of the picked row
// onto the exposure console.

#include <algorithm>
#include <cstdio>

#include "chart/filter_text.h"
#include "chart/ladders.h"
#include "engine/error.h"
#include "platform/text.h"
#include "setup/setup.h"
#include "station/drtech.h"
#include "station/form1.h"
#include "station/macro_args.h"

namespace orvexa {

namespace {

// Takes a data-set event off for a scope and puts back what was there, so a
// walk over the table does not re-filter or re-pick on every row.
class Detached {
 public:
  explicit Detached(engine::DataSet::Event& e) : event_(e), saved_(std::move(e)) { event_ = nullptr; }
  ~Detached() { event_ = std::move(saved_); }
  Detached(const Detached&) = delete;
  Detached& operator=(const Detached&) = delete;

 private:
  engine::DataSet::Event& event_;
  engine::DataSet::Event saved_;
};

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

bool extended_camera(const std::string& capdevice, Edition e) {
  return e == Edition::station ? capdevice == "D3S" || capdevice == "D4"
         : e == Edition::earlier ? capdevice == "D3S"
                                 : false;
}

}  // namespace

bool TForm1::has_technique() const {
  return setup && setup->tech.active() && setup->tech.recno() != 0;
}

std::string TForm1::tech_field(std::string_view name) const {
  if (!has_technique() || !setup->tech.has_field(name)) return {};
  return setup->tech.field(name);
}

int TForm1::kvp_offset() const {
  const int i = bu_kvp.item_index;
  return i >= 0 && i <= 10 ? (i - 5) * 2 : 0;
}

int TForm1::iso_offset() const {
  const int i = bu_density.item_index;
  return i >= 0 && i <= 6 ? i - 3 : 0;
}

void TForm1::sp_set() {
  cb_species.clear();
  if (!setup || !setup->species.active()) return;
  Tsetup& s = *setup;
  try {
    Detached r(s.regions.after_scroll), sp(s.species.after_scroll);
    for (s.species.first(); !s.species.eof(); s.species.next()) cb_species.items.push_back(s.species.field("SPECIES"));
    if (!cb_species.items.empty()) cb_species.item_index = 0;
  } catch (const engine::Error& e) {
    show_error(e.what());
  }
}

void TForm1::re_set() {
  cb_region.clear();
  if (!setup || !setup->regions.active()) return;
  Tsetup& s = *setup;
  try {
    Detached r(s.regions.after_scroll);
    s.regions.set_filtered(false);
    const std::string name = cb_species.text();
    if (s.regions.seek(name))
      for (; !s.regions.eof() && s.regions.field("SPECIES") == name; s.regions.next())
        cb_region.items.push_back(s.regions.field("REGION"));
    if (!cb_region.items.empty()) cb_region.item_index = 0;
  } catch (const engine::Error& e) {
    show_error(e.what());
  }
}

void TForm1::te_set() {
  if (!setup || !setup->tech.active()) return;
  engine::DataSet& t = setup->tech;
  bool picked = false;
  try {
    Detached d(t.after_scroll);
    t.set_filtered(false);
    t.set_filter("upper( species + region ) = " +
                 chart::filter_quote(to_upper(chart::pad(cb_species.text())) + to_upper(cb_region.text())));
    t.set_filtered(true);
    for (t.first(); !t.eof(); t.next()) {
      if (t.field("SIZE").starts_with('*')) {
        picked = true;
        break;
      }
    }
    if (!picked) t.first();
  } catch (const engine::Error& e) {
    show_error(e.what());
    return;
  }
  if (picked) {
    te_pick();
    return;
  }
  if (!t.is_empty()) te_pick();
  const std::string region = to_upper(cb_region.text());
  const bool intraoral = region == "INTRAORAL" || region == "INTRA ORAL";
  if (intraoral && scan_source != "D") dental_source(true);
  else if (!intraoral && scan_source == "D") dental_source(false);
}

void TForm1::te_pick() {
  // An empty list has nothing to pick; the last recipe stays in force.
  if (!has_technique()) return;
  macro_set();
}

void TForm1::cb_speciesSelect() {
  re_set();
  if (!cb_region.items.empty()) cb_region.item_index = 0;
  te_set();
}

void TForm1::cb_regionChange() {
  if (edition() != Edition::records) te_set();
}

void TForm1::cb_regionSelect() { te_set(); }

void TForm1::kvpshow() {
  const int max = eq_present == "YES" ? ladder::kKvpMaxPortable : ladder::kKvpMaxGxr;
  const bool any = gxr_on == "YES" || eq_present == "YES" || dr_present == "YES";
  const int offset = (any || edition() == Edition::records) ? kvp_offset() : 0;
  const int adjusted = std::clamp(read_int(tech_field("KVP")) + offset, ladder::kKvpMin, max);
  kvp_shown = static_cast<std::uint8_t>(adjusted);
  pa_kvpadj.caption = std::to_string(adjusted);
  pa_kv.tag = adjusted;
}

void TForm1::isoshow() {
  const bool records = edition() == Edition::records;
  const int top = extended_camera(capdevice, edition()) ? 18 : 15;
  const int index = std::clamp(iso_offset() + read_int(tech_field("ISO_SET")) - ladder::kIsoCodeOffset, 0, top);
  pa_isoadj.caption = ladder::iso_ext()[static_cast<size_t>(index)].text;
  if (!records) pa_isoadj.tag = index;
  cam_iso_code = std::to_string(ladder::camera_code(capdevice, edition(), index));
}

void TForm1::bu_densityClick() {
  isoshow();
  const bool camera = edition() == Edition::station ? !drtech::is_drtech(capdevice) : true;
  if (dr_present == "YES" && camera) nikon_send();
}

void TForm1::bu_kvpClick() {
  kvpshow();
  const std::string s = std::to_string(pa_kv.tag);
  if (gxr_on != "NO") gxr_consend();
  if (eq_present == "YES") {
    eq_set("V", s);
    pa_kv.caption = s;
  }
  if (gxr_on == "NO" && eq_present == "NO") pa_kv.caption = s;
}

void TForm1::gxr_updcons(int kv, int ma_index, int time_index) {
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

void TForm1::macro_set() {
  macro_args = build_macro_args([this](std::string_view f) { return tech_field(f); }, *this, edition());
  kvpshow();
  isoshow();
  const bool records_or_earlier = edition() != Edition::station;
  if (dr_present == "YES" && (records_or_earlier || (!drtech::is_drtech(capdevice) && cam_tab == "Y")))
    nikon_send();

  const bool any = gxr_on == "YES" || eq_present == "YES" || dr_present == "YES";
  const int offset = (any || edition() == Edition::records) ? kvp_offset() : 0;
  int kv = read_int(tech_field("KVP")) + offset;
  const int ma_code = read_int(tech_field("MA_SET"));
  const int time_code = read_int(tech_field("TIME_SET"));

  if (gen_unit == "GXR") {
    gxr_updcons(std::clamp(kv, ladder::kKvpMin, ladder::kKvpMaxGxr), ma_code, time_code);
    if (gxr_on == "YES") gxr_consend();
    return;
  }
  bu_expose.visible = eq_present == "YES";
  if (gen_unit == "PORT") {
    kv = std::min(kv, ladder::kKvpMaxPortable);
    const int mas = ladder::clamp_index(ma_code, ladder::mas().size());
    pa_kv.tag = kv;
    pa_kv.caption = std::to_string(kv);
    pa_mas.tag = mas;
    pa_mas.caption = ladder::mas()[static_cast<size_t>(mas)].text;
    if (eq_present == "YES") {
      eq_set("M", std::to_string(mas));
      svc.loop.sleep(200);
      eq_set("V", std::to_string(kv));
    }
    return;
  }
  // A generator file: the row's own texts.
  pa_kv.caption = tech_field("KVP");
  pa_ma.caption = tech_field("MA");
  pa_time.caption = console_time_text(tech_field("TIME"));
  pa_mas.caption = tech_field("MAS");
  if (mas_mode == "YES") pa_ma.caption = pa_time.caption = "";
}

TForm1::GridRows TForm1::technique_rows() {
  GridRows g;
  if (!setup || !setup->tech.active()) return g;
  engine::DataSet& t = setup->tech;
  // A row being edited (the setup window's grid) must not be posted by a
  // refresh of this view: show what was read last until the edit ends.
  if (t.state() == engine::DataSetState::edit || t.state() == engine::DataSetState::insert) return grid_cache_;
  const std::uint32_t here = t.recno();
  const bool edition_has_updated = t.has_field("UPDATED");
  t.suppress_scroll_events();
  try {
    for (t.first(); !t.eof(); t.next()) {
      if (t.recno() == here) g.current = static_cast<int>(g.rows.size());
      std::vector<std::string> r = {t.field("SIZE"), t.field("KVP"), t.field("MAS")};
      if (edition() != Edition::records) r.push_back(edition_has_updated ? t.field("UPDATED") : std::string());
      g.rows.push_back(std::move(r));
    }
    if (here != 0) t.go_to(here);
  } catch (const engine::Error&) {
    g.rows.clear();
    g.current = -1;
  }
  t.restore_scroll_events();
  grid_cache_ = g;
  return g;
}

void TForm1::select_technique_row(int row) {
  if (!setup || !setup->tech.active() || row < 0) return;
  try {
    setup->tech.first();
    setup->tech.move_by(row);
  } catch (const engine::Error& e) {
    show_error(e.what());
  }
}

}  // namespace orvexa
