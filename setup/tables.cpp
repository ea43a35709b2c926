// The setup window's work on the technique chart: the generator technique
// set with its pick lists, and the rebuild of every user's files.

#include "chart/generator_file.h"
#include "core/texts.h"
#include "devices/registry.h"
#include "engine/error.h"
#include "setup/setup.h"

namespace orvexa {

// pick_lists is a reference to the chart tables' own lists, so this assignment replaces them for
// whatever else shares those tables. It happens even when err comes back filled.
void Tsetup::get_unitset() {
  const StationSettings& s = form1.settings();
  std::string err;
  pick_lists = chart::unit_pick_lists(svc.files, form1.session().inst_dir, s.gen_unit, s.dr_present, s.capdevice, form1.edition(),
                                      &err);
  if (!err.empty()) svc.dialogs.show_message(err);
}

void Tsetup::rb_setgxrClick() {
  cb_setunit.visible = false;
  form1.settings().gen_unit = devices::kGxrUnit;
}

void Tsetup::rb_setportClick() {
  cb_setunit.visible = false;
  form1.settings().gen_unit = devices::kPortableUnit;
}

// Only uncovers the unit list; gen_unit keeps its value until cb_setunitChange sees a pick.
void Tsetup::rb_setotherClick() { cb_setunit.visible = true; }

void Tsetup::cb_setunitChange() {
  // An item_index below 0 means no entry is selected, and the unit then stays as it was.
  if (cb_setunit.item_index >= 0) form1.settings().gen_unit = cb_setunit.text();
}

void Tsetup::bu_rebuildClick() {
  pa_rebuild.visible = true;
  if (repaint_now) repaint_now();
  engine::DataSet* sets[] = {&species, &regions, &tech};
  for (engine::DataSet* d : sets) d->disable_controls();
  // Keeps the first error only: the views are put back even after a failed rebuild, and an error
  // from that second step must not hide the first.
  std::string failure;
  try {
    tables.rebuild(form1.session().inst_dir, form1.users());
  } catch (const engine::Error& e) {
    failure = e.what();
  }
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
