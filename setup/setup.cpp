/*
 * Runs the setup window: it labels the controls, shows the station settings in them, and writes
 * them back to the settings file. The constructor sets what depends only on the edition; FormShow
 * then fills the values through global_disp, and bu_glsaveClick copies them back, writes the file
 * and has the station apply them. The settings object belongs to the station and is edited in
 * place, so a failed write has to be rolled back. Saving a changed generator also scans the user's
 * technique table for rows that do not fit it. Closing first posts pending chart edits.
 */
#include "setup/setup.h"

#include "core/settings.h"
#include "core/texts.h"
#include "chart/technique_rules.h"
#include "engine/data_set.h"
#include "engine/database.h"
#include "engine/error.h"
#include "devices/registry.h"
#include "platform/text.h"

namespace orvexa {

namespace {
// Rows named one by one when a generator switch leaves rows that do not fit.
constexpr size_t kMisfitLinesShown = 12;
}  // namespace

Tsetup::Tsetup(StationLink& f, chart::ChartTables& chart_tables, Services services)
    : form1(f), tables(chart_tables), svc(services) {
  const Edition e = form1.edition();
  window.caption = texts::kSetupCaption;
  PageControl1.pages = {{"Edit Technique/Image Processing", true}, {"Global Settings", true}, {"User Files", true}};
  if (e == Edition::records) PageControl1.pages.push_back({"User Settings", true});
  PageControl1.active_page = 0;
  pc_global.pages = {{"Hardware", true}, {"Software", true}};
  pc_global.active_page = 0;

  gb_dr.caption = " DR Unit ";
  chk_dr.caption = "DR Present";
  ed_drdelay.caption = "DR Delay(msec)";
  ed_drdelay.max_length = 11;
  cb_capdevice.caption = "Capture Device";
  // The list depends on the edition, so global_disp must ask capture_device_index with the same
  // edition for the index to fit this list.
  cb_capdevice.items = devices::capture_devices(e);

  gb_gxr.caption = " GXR Interface ";
  chk_gxr.caption = "Use GXR Interface";
  chk_gxrerr.caption = "Show Errors";
  chk_gxrexp.caption = "Use Expose Button";
  // Shown on the station edition only, the one edition where bu_glsaveClick takes this tick into
  // the settings.
  chk_gxrexp.visible = e == Edition::station;

  gb_eq.caption = " Portable X-Ray Unit ";
  chk_eq.caption = "Use Portable Unit";
  ed_comno.caption = "Serial Port Number";
  ed_comno.max_length = 2;
  ed_cdelay.caption = "Camera Delay(msec)";

  gb_cr.caption = " CR Unit ";
  chk_cr.caption = "CR Present";
  cb_crtype.caption = "Scanner Type";
  cb_crtype.items = devices::scanner_captions(e);
  ed_crdelay.caption = "CR Delay(msec)";
  cb_adjvolt.caption = "Adjustable Voltage";
  ed_minfile.caption = "Ignore Images <";
  ed_minfile.max_length = 6;
  // Hidden outside the station edition, where saving leaves cr_minfile as it was.
  ed_minfile.visible = e == Edition::station;

  gb_dental.caption = " Dental Unit ";
  chk_dental.caption = "TWAIN Unit Present";
  chk_miniv.caption = "DR Mini-View Present";
  chk_miniv.visible = e == Edition::station;
  chk_flouro.caption = "Fluoroscopy Unit Present";
  chk_flouro.visible = e == Edition::records;

  gb_techset.caption = "Technique Settings ";
  // These captions are taken by position, while global_disp ticks the buttons by kGxrUnit and
  // kPortableUnit. generator_kinds() must therefore keep the GXR kind first and the portable one
  // second, or a button would carry the wrong name.
  rb_setgxr.caption = devices::generator_kinds()[0].caption;
  rb_setport.caption = devices::generator_kinds()[1].caption;
  rb_setother.caption = "Other";
  cb_setunit.caption = "Select Technique";

  gb_improc.caption = " Image Processing ";
  chk_inv.caption = "Invert Image";
  chk_fliph.caption = "Horizontally";
  chk_flipv.caption = "Vertically";

  gb_interface.caption = " Interface ";
  chk_autoclose.caption = "Use AutoClose";
  chk_autoclose_hint = "Automatically Close Orvex after Image is Processed.";
  cb_tcedit.caption = "to Tech Chart";
  cb_tcconfirm.caption = "Require User Confirmation";
  // The same edition test guards tc_edit and tc_confirm in bu_glsaveClick; change both together,
  // or a visible box would not be saved.
  cb_tcedit.visible = cb_tcconfirm.visible = e != Edition::records;

  gb_skins.caption = " Interface Visual Theme ";
  cb_skins.caption = "Current Theme: ";
  gb_skins.visible = e == Edition::station;

  gb_rotate.caption = " Rotate Image ";
  rb_r0.caption = "No Rotation";
  rb_r90.caption = "90 degrees";
  rb_r180.caption = "180 degrees";
  rb_r270.caption = "270 degrees";

  gb_histo.caption = " Histogram Adjust ";
  ed_histoblack.caption = "Black";
  ed_histowhite.caption = "White";
  gb_histo.visible = e == Edition::station;

  bu_glsave.caption = "&Save Settings";
  bu_glrevert.caption = "&Revert to Last Saved Settings";

  gb_maintenance.caption = " Data File Maintenance ";
  bu_rebuild.caption = texts::kRebuildButton;
  pa_rebuild.caption = texts::kRebuildPanel;
  pa_rebuild.visible = false;

  gb_users.caption = " Users ";
  bu_ucopy.caption = "Copy User";
  Button3.caption = "Delete User";

  pa_species.caption = "Species";
  pa_region.caption = "Region";
  bu_spadd.caption = bu_readd.caption = "Add";
  bu_spcopy.caption = bu_recopy.caption = "Copy";
  bu_spdel.caption = bu_redel.caption = "Delete";
  bu_teadd.caption = "Add Size";
  bu_tecopy.caption = "Copy Size";
  bu_tedel.caption = "Delete Size";
  BitBtn1.caption = "Print Tech Chart";
  bu_ccfilter.caption = "Create CC Filters";
  bu_ccfilter.visible = e == Edition::records;
  ts_editEnter();
}

void Tsetup::FormShow() {
  window.caption = std::string(texts::kSetupCaptionForUser) + form1.session().user_name;
  re_filter();
  global_disp();
  if (form1.edition() == Edition::station) svc.themes.repaint();
}

// Posts the chart edits before the window may close. When the store refuses, the error is shown
// and false keeps the window open, so the operator can still correct the row.
bool Tsetup::FormCloseQuery() {
  try {
    post_pending_edits();
    return true;
  } catch (const engine::Error& e) {
    svc.dialogs.show_message(e.what());
    return false;
  }
}

void Tsetup::FormClose() {
  try {
    post_pending_edits();
  } catch (const engine::Error& e) {
    // A store refused (a lock, the gate): the operator is told; the row is
    // dropped rather than left in editing behind a closed window.
    svc.dialogs.show_message(e.what());
    // Only open tables are cancelled; a data set that was never opened has no row in editing to
    // drop.
    for (engine::DataSet* d : {&tech, &regions, &species})
      if (d->active()) d->cancel();
  }
  // The station lists what the chart holds now and picks its technique again.
  form1.chart_changed();
  form1.FormActivate();
}

// Fills the global pages from the settings in memory; it reads no file. FormShow calls it each
// time the window is shown, so whatever a control held before must be overwritten or cleared here.
void Tsetup::global_disp() {
  const StationSettings& s = form1.settings();
  const Edition e = form1.edition();
  chk_inv.checked = s.invert;
  chk_gxr.checked = s.gxr_on;
  chk_autoclose.checked = s.autoclose;
  chk_dental.checked = s.dental;
  chk_miniv.checked = s.miniv_present;
  chk_dr.checked = s.dr_present;
  chk_cr.checked = s.cr_present;
  chk_eq.checked = s.eq_present;
  // adjvolt may be unset, which shows as unticked. The next save stores a definite true or false
  // in its place.
  cb_adjvolt.checked = s.adjvolt.value_or(false);
  chk_flouro.checked = s.flouro;
  cb_tcedit.checked = s.tc_edit;
  cb_tcconfirm.checked = s.tc_confirm;
  // These four are cleared as well as ticked, so the page always shows what
  // is saved and "Revert" really reverts them.
  chk_fliph.checked = s.fliph;
  chk_flipv.checked = s.flipv;
  chk_gxrerr.checked = s.gxr_showerr;
  chk_gxrexp.checked = s.gxr_expbutton;

  ed_histoblack.text = std::to_string(read_int(s.histo_black));
  ed_histowhite.text = std::to_string(read_int(s.histo_white));

  cb_skins.clear();
  if (e == Edition::station) {
    cb_skins.items = svc.themes.names();
    cb_skins.select(s.skin_name);
  }

  // The list holds captions while the settings hold a code, so the code is turned into its caption
  // and looked up. A code without a known scanner, or one whose caption this edition does not
  // list, selects nothing here. crtype_code goes the other way.
  for (size_t i = 0; i < cb_crtype.items.size(); ++i)
    if (const auto* t = devices::find_scanner(s.cr_type); t && cb_crtype.items[i] == t->caption)
      cb_crtype.item_index = static_cast<int>(i);

  ed_comno.text = s.eq_comno;
  ed_minfile.text = std::to_string(s.cr_minfile);
  ed_cdelay.text = std::to_string(s.eq_cdelay);
  ed_drdelay.text = std::to_string(s.dr_delay);
  ed_crdelay.text = std::to_string(s.cr_delay);

  rb_r0.checked = rb_r90.checked = rb_r180.checked = rb_r270.checked = false;
  // Any value other than "270", "180" or "90" shows as no rotation, and the next save then writes
  // it as "0".
  if (s.rotate == "270") rb_r270.checked = true;
  else if (s.rotate == "180") rb_r180.checked = true;
  else if (s.rotate == "90") rb_r90.checked = true;
  else rb_r0.checked = true;

  cb_capdevice.item_index = devices::capture_device_index(s.capdevice, e);

  // Remembers the generator as displayed, so that bu_glsaveClick can tell whether it was switched
  // since.
  saved_gen_unit_ = s.gen_unit;
  cb_setunit.visible = false;
  cb_setunit.items = form1.session().gen_unit_files;
  rb_setgxr.checked = rb_setport.checked = rb_setother.checked = false;
  if (s.gen_unit == devices::kGxrUnit) rb_setgxr.checked = true;
  else if (s.gen_unit == devices::kPortableUnit) rb_setport.checked = true;
  else {
    // Any unit that is neither of the built-in choices is looked up among the session's generator
    // files, and only then is the list shown.
    rb_setother.checked = true;
    cb_setunit.visible = true;
    cb_setunit.select(s.gen_unit);
  }

  if (e == Edition::records) ed_clinic.text = s.clinic_name;
}

// Turns the selected caption back into the scanner's code. With no selection, an index past the
// list or a caption no scanner type has, it returns the code already in the settings, so saving
// does not lose a value the list could not show.
std::string Tsetup::crtype_code(int index) const {
  if (index < 0 || index >= static_cast<int>(cb_crtype.items.size())) return form1.settings().cr_type;
  for (const auto& t : devices::scanner_types())
    if (cb_crtype.items[static_cast<size_t>(index)] == t.caption) return t.code;
  return form1.settings().cr_type;
}

void Tsetup::bu_glsaveClick() {
  StationSettings& f = form1.settings();
  // Checked before anything is copied, so a refusal leaves the settings as they were.
  if (chk_eq.checked && chk_gxr.checked) {
    svc.dialogs.show_message(texts::kGxrAndPortable);
    return;
  }
  // Kept to undo the changes when the file cannot be written.
  const StationSettings before = f;

  // f refers to the station's live settings, so each assignment from here on changes them in
  // memory before the file is written.
  f.invert = chk_inv.checked;
  f.fliph = chk_fliph.checked;
  f.flipv = chk_flipv.checked;
  f.autoclose = chk_autoclose.checked;
  f.gxr_showerr = chk_gxrerr.checked;
  f.dental = chk_dental.checked;
  f.dr_present = chk_dr.checked;
  f.cr_present = chk_cr.checked;
  f.eq_present = chk_eq.checked;
  f.adjvolt = cb_adjvolt.checked;
  f.cr_type = crtype_code(cb_crtype.item_index);
  f.eq_comno = ed_comno.text;
  f.dr_delay = read_int(ed_drdelay.text);
  f.cr_delay = read_int(ed_crdelay.text);
  f.eq_cdelay = read_int(ed_cdelay.text);
  const Edition e = form1.edition();
  // Fields whose controls an edition hides are not copied for it, so their stored values pass
  // through the save unchanged.
  if (e == Edition::station) {
    f.miniv_present = chk_miniv.checked;
    f.cr_minfile = read_int(ed_minfile.text);
  }
  if (e != Edition::records) {
    f.tc_edit = cb_tcedit.checked;
    f.tc_confirm = cb_tcconfirm.checked;
  } else {
    f.flouro = chk_flouro.checked;
    f.clinic_name = ed_clinic.text;
  }
  f.rotate = rb_r270.checked ? "270" : rb_r180.checked ? "180" : rb_r90.checked ? "90" : "0";

  // An operator who clears "Use Expose Button" means it: it is saved as off.
  if (chk_gxr.checked) {
    f.gxr_on = true;
    if (e == Edition::station) f.gxr_expbutton = chk_gxrexp.checked;
  } else {
    f.gxr_on = false;
    f.gxr_expbutton = false;
  }

  // An empty text means no device is selected, and the stored one is kept. nikon_fset is called
  // only when the device really changed, and after the new name is in the settings.
  const std::string device = cb_capdevice.text();
  if (!device.empty() && device != f.capdevice) {
    f.capdevice = device;
    form1.nikon_fset();
  }
  if (e == Edition::station && cb_skins.item_index >= 0) f.skin_name = cb_skins.text();

  auto st = svc.files.write_atomic(form1.settings_path(), join_crlf(settings_lines(f, e)));
  if (!st) {
    // Puts back the values copied from the controls, so memory agrees again with the file that was
    // not replaced. Returning here also skips global_set and the generator check.
    f = before;
    svc.dialogs.show_message(st.text);
    return;
  }
  form1.global_set();
  // gen_unit is not copied from a control in this method; it is compared with the value remembered
  // at display or at the last switch saved. Updating the memory first means a second save without
  // another switch does not repeat the report.
  if (f.gen_unit != saved_gen_unit_) {
    saved_gen_unit_ = f.gen_unit;
    tell_generator_misfits();
  }
}

// The chart's codes mean steps of one generator's ladders: after a switch the
// same code selects another value, so the operator is told which rows to look
// at. The chart is left as it is; the store gate moves a row onto the new
// ladders when it is next saved.
void Tsetup::tell_generator_misfits() {
  const StationSettings& s = form1.settings();
  const std::string& user = form1.session().user_name;
  // Stays null when the unit is not among the known generator kinds. There is then no kind to name
  // in the message, and the check ends quietly, as it does when the user has no technique table.
  const devices::GeneratorKind* kind = nullptr;
  for (const auto& k : devices::generator_kinds())
    if (s.gen_unit == k.unit) kind = &k;
  const std::string folder = user_folder(user);
  if (!kind || !svc.files.file_exists(folder + "\\tech.dbf")) return;
  std::vector<std::string> lines;
  size_t rows = 0;
  try {
    // A database and data set of its own walk the table, so the position and filter of the
    // window's own tech set are not disturbed.
    engine::Database db(svc.files.paths().host(folder));
    engine::DataSet t(db, "TECH");
    t.open_first_tag = false;  // record order
    t.open();
    for (t.first(); !t.eof(); t.next()) {
      chart::Row row;
      // A column the table lacks is left out of the row rather than passed as empty. Trimming
      // removes the blanks that pad dBASE fields.
      for (const char* f : {"KVP", "MA", "MA_SET", "TIME", "TIME_SET", "MAS"})
        if (t.has_field(f)) row[f] = trim_right(t.field(f));
      const auto why = chart::generator_misfits(row, s.gen_unit);
      if (why.empty()) continue;
      ++rows;
      // rows counts each misfit while lines stops at kMisfitLinesShown. With 15 misfits the
      // message says 15, names 12 and ends with "... and 3 more".
      if (lines.size() < kMisfitLinesShown) {
        std::string line = trim_right(t.field("SPECIES")) + " / " + trim_right(t.field("REGION")) + " / " +
                           trim_right(t.field("SIZE")) + ": ";
        // The reasons for one row share its line, separated by "; ", so a row with several misfits
        // still takes one of the places.
        for (size_t i = 0; i < why.size(); ++i) line += (i ? "; " : "") + why[i];
        lines.push_back(line);
      }
    }
  } catch (const engine::Error& e) {
    // A read error part way ends the check without a summary, since the count so far would be too
    // low.
    svc.dialogs.show_message(e.what());
    return;
  }
  if (rows == 0) return;
  std::string text = std::to_string(rows) + (rows == 1 ? " technique row" : " technique rows") + " of " +
                     user + " hold values the " + kind->caption +
                     " generator cannot take as they stand; they are sent as its nearest steps until each row "
                     "is saved again. The chart was not changed.";
  for (const auto& l : lines) text += "\n" + l;
  if (rows > lines.size()) text += "\n... and " + std::to_string(rows - lines.size()) + " more";
  svc.dialogs.show_message(text);
}

// Goes into the settings as the text is edited. bu_glsaveClick does not copy the histogram fields,
// so these handlers are what brings them into the saved file.
void Tsetup::ed_histoblackChange() { form1.settings().histo_black = trim_right(ed_histoblack.text); }
void Tsetup::ed_histowhiteChange() { form1.settings().histo_white = trim_right(ed_histowhite.text); }

// Applies the theme at once so the operator sees it, but leaves skin_name alone; that changes only
// in bu_glsaveClick. A negative index means no theme is selected.
void Tsetup::cb_skinsChange() {
  if (cb_skins.item_index >= 0) svc.themes.apply(cb_skins.text());
}

}  // namespace orvexa
