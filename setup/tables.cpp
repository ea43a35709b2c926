// The technique chart's data sets on the setup window: how they stay linked,
// their clean-up and the rebuild of every user's files.

#include "chart/generator_file.h"
#include "chart/filter_text.h"
#include "chart/maintenance.h"
#include "engine/error.h"
#include "platform/text.h"
#include "setup/setup.h"
#include "station/texts.h"

namespace orvexa {

namespace {

std::string current(const engine::DataSet& d, const char* field) {
  // After last() the end flag is set but the row is still current; only an
  // empty view has no row.
  return d.active() && d.recno() != 0 ? d.field(field) : std::string();
}

}  // namespace

void Tsetup::attach_scroll_events() {
  species.after_scroll = [this](engine::DataSet&) { speciesAfterScroll(); };
  regions.after_scroll = [this](engine::DataSet&) { regionsAfterScroll(); };
  tech.after_scroll = [this](engine::DataSet&) { techAfterScroll(); };
}

void Tsetup::speciesAfterOpen() { species.select_tag(0); }

void Tsetup::regionsAfterOpen() {
  regions.after_scroll = nullptr;
  regions.select_tag(0);
  regions.set_filter("species = " + chart::filter_quote(chart::pad(current(species, "SPECIES"))));
  regions.set_filtered(true);
  regions.first();
  regions.after_scroll = [this](engine::DataSet&) { regionsAfterScroll(); };
}

void Tsetup::re_filter() {
  regions.after_scroll = nullptr;
  if (!regions.active()) return;  // reattached when the table opens again
  regions.set_filtered(false);
  regions.set_filter("species = " + chart::filter_quote(current(species, "SPECIES")));
  regions.set_filtered(true);
  regions.first();
  regions.after_scroll = [this](engine::DataSet&) { regionsAfterScroll(); };
  te_filter();
}

void Tsetup::regionsAfterScroll() {
  if (tech.active()) te_filter();
}

void Tsetup::te_filter() {
  tech.after_scroll = nullptr;
  if (tech.active()) {
    tech.set_filtered(false);
    const std::string key =
        to_upper(chart::pad(current(species, "SPECIES")) + chart::pad(current(regions, "REGION")));
    tech.set_filter("upper( species + region ) = " + chart::filter_quote(key));
    tech.set_filtered(true);
    tech.first();
  }
  tech.after_scroll = [this](engine::DataSet&) { techAfterScroll(); };
  form1.te_pick();
}

void Tsetup::techAfterScroll() {
  if (form1.pick_on == "Y") form1.te_pick();
}

void Tsetup::post_pending_edits() {
  for (engine::DataSet* d : {&tech, &regions, &species})
    if (d->active() && (d->state() == engine::DataSetState::edit || d->state() == engine::DataSetState::insert))
      d->post();
}

void Tsetup::tables_close() {
  tech.close();
  regions.close();
  species.close();
}

void Tsetup::tables_open(const std::string& folder) {
  db_orvex.set_data_path(host(folder));
  tech.open();
  regions.open();
  species.open();
}

void Tsetup::techAfterEdit() { mas_at_edit = tech.field("MAS"); }

void Tsetup::techCalcFields() { tech.set_field("fspotdisp", chart::fspotdisp(tech.field("MA"))); }

void Tsetup::techBeforePost() {
  chart::Row row;
  for (const auto& f : tech.fields()) row[f.name] = tech.field(f.name);
  const chart::Row before = row;
  chart::GateContext ctx;
  ctx.gen_unit = form1.gen_unit;
  ctx.mas_mode = form1.mas_mode;
  ctx.time_unit = form1.time_unit;
  ctx.capdevice = form1.capdevice;
  ctx.edition = form1.edition();
  ctx.lists = &pick_lists;
  ctx.mas_at_edit = mas_at_edit;
  try {
    chart::tech_before_post(row, ctx);
  } catch (const chart::GateError& e) {
    // Refused: the row stays in editing and the caller shows why.
    throw engine::Error(e.what());
  }
  for (const auto& [name, value] : row)
    if (tech.has_field(name) && before.at(name) != value) tech.set_field(name, value);
}

void Tsetup::get_unitset() {
  std::string err;
  pick_lists = chart::unit_pick_lists(svc.files, form1.inst_dir, form1.gen_unit, form1.dr_present, form1.capdevice,
                                      form1.edition(), &err);
  if (!err.empty()) svc.dialogs.show_message(err);
}

void Tsetup::rb_setgxrClick() {
  cb_setunit.visible = false;
  form1.gen_unit = "GXR";
}

void Tsetup::rb_setportClick() {
  cb_setunit.visible = false;
  form1.gen_unit = "PORT";
}

void Tsetup::rb_setotherClick() { cb_setunit.visible = true; }

void Tsetup::cb_setunitChange() {
  if (cb_setunit.item_index >= 0) form1.gen_unit = cb_setunit.text();
}

void Tsetup::records_pack() {
  db_records.set_data_path(host(form1.inst_dir));
  for (engine::DataSet* d : {&patient, &animal}) {
    if (!std::filesystem::exists(db_records.resolve(d->alias()))) continue;
    const bool was_open = d->active();
    d->disable_controls();
    d->suppress_scroll_events();
    try {
      chart::pack_exclusive(*d);
      if (was_open) d->open();
    } catch (...) {
      d->restore_scroll_events();
      d->enable_controls();
      throw;
    }
    d->restore_scroll_events();
    d->enable_controls();
  }
}

void Tsetup::chk_files() { chart::chk_files(species, regions, tech, true); }

void Tsetup::bu_rebuildClick() {
  pa_rebuild.visible = true;
  if (repaint_now) repaint_now();
  engine::DataSet* sets[] = {&species, &regions, &tech};
  for (engine::DataSet* d : sets) {
    d->disable_controls();
    d->suppress_scroll_events();
  }
  std::string failure;
  try {
    for (const std::string& user : form1.cb_user.items) {
      tables_close();
      const std::string folder = form1.inst_dir + "\\" + user;
      db_orvex.set_data_path(host(folder));
      if (!svc.files.file_exists(folder + "\\species.dbf")) continue;
      species.open();
      regions.open();
      tech.open();
      chart::clean_and_pack(species, regions, tech);
    }
    if (form1.edition() == Edition::records) records_pack();
  } catch (const engine::Error& e) {
    failure = e.what();
  }
  for (engine::DataSet* d : sets) d->restore_scroll_events();
  form1.dir_set(true);
  try {
    for (engine::DataSet* d : sets)
      if (d->active()) d->set_filtered(false);
    if (species.active()) species.first();
    re_filter();
  } catch (const engine::Error& e) {
    if (failure.empty()) failure = e.what();
  }
  for (engine::DataSet* d : sets) {
    d->enable_controls();
    if (d->active()) d->refresh();
  }
  pa_rebuild.visible = false;
  svc.dialogs.show_message(failure.empty() ? texts::kRebuilt : failure);
}

}  // namespace orvexa
