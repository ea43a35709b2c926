#pragma once
// The setup window's logic: the "Global Settings" page that shows and saves
// the user's settings file, and the window's show and close steps.

#include <functional>
#include <string>

#include "chart/chart_tables.h"
#include "core/controls.h"
#include "core/services.h"
#include "core/station_link.h"

namespace orvexa {

class Tsetup {
 public:
  Tsetup(StationLink& form1, chart::ChartTables& tables, Services services);
  Tsetup(const Tsetup&) = delete;
  Tsetup& operator=(const Tsetup&) = delete;

  StationLink& form1;
  chart::ChartTables& tables;
  Services svc;

  WindowModel window;
  PageControlModel PageControl1;  // ts_edit, ts_global, ts_data
  PageControlModel pc_global;     // inner pages "Hardware", "Software"

  // " DR Unit "
  GroupModel gb_dr;
  CheckModel chk_dr;
  EditModel ed_drdelay;
  ComboModel cb_capdevice;
  // " GXR Interface "
  GroupModel gb_gxr;
  CheckModel chk_gxr, chk_gxrerr, chk_gxrexp;
  // " Portable X-Ray Unit "
  GroupModel gb_eq;
  CheckModel chk_eq;
  EditModel ed_comno, ed_cdelay;
  // " CR Unit "
  GroupModel gb_cr;
  CheckModel chk_cr;
  ComboModel cb_crtype;
  EditModel ed_crdelay;
  CheckModel cb_adjvolt;
  EditModel ed_minfile;
  // " Dental Unit "
  GroupModel gb_dental;
  CheckModel chk_dental, chk_miniv;
  CheckModel chk_flouro;  // records edition
  // "Technique Settings "
  GroupModel gb_techset;
  RadioModel rb_setgxr, rb_setport, rb_setother;
  ComboModel cb_setunit;
  // " Image Processing "
  GroupModel gb_improc;
  CheckModel chk_inv, chk_fliph, chk_flipv;
  // " Interface "
  GroupModel gb_interface;
  CheckModel chk_autoclose;
  std::string chk_autoclose_hint;
  CheckModel cb_tcedit, cb_tcconfirm;
  // " Interface Visual Theme "
  GroupModel gb_skins;
  ComboModel cb_skins;
  // " Rotate Image "
  GroupModel gb_rotate;
  RadioModel rb_r0, rb_r90, rb_r180, rb_r270;
  // " Histogram Adjust "
  GroupModel gb_histo;
  EditModel ed_histoblack, ed_histowhite;
  // Records edition: the clinic name of the "User Settings" page.
  EditModel ed_clinic;

  ButtonModel bu_glsave, bu_glrevert;

  // "User Files" page: " Data File Maintenance ".
  GroupModel gb_maintenance;
  ButtonModel bu_rebuild;
  PanelModel pa_rebuild;
  // Set by the view: paint now, while a long operation holds the thread.
  std::function<void()> repaint_now;

  // The technique chart's data sets and their events, shared with the main
  // window and the report; the names are this window's.
  engine::Database& db_orvex = tables.db_orvex;
  engine::DataSet& species = tables.species;
  engine::DataSet& regions = tables.regions;
  engine::DataSet& tech = tables.tech;
  engine::DataSet& technu = tables.technu;
  engine::DataSet& patient = tables.patient;
  engine::DataSet& animal = tables.animal;
  void speciesAfterOpen() { tables.speciesAfterOpen(); }
  void regionsAfterOpen() { tables.regionsAfterOpen(); }
  void speciesAfterScroll() { tables.speciesAfterScroll(); }
  void regionsAfterScroll() { tables.regionsAfterScroll(); }
  void techAfterScroll() { tables.techAfterScroll(); }
  void te_filter() { tables.te_filter(); }
  void re_filter() { tables.re_filter(); }
  void chk_files() { tables.chk_files(); }
  void bu_rebuildClick();

  // The store gate and the events around it.
  void techBeforePost() { tables.techBeforePost(); }
  void techAfterEdit() { tables.techAfterEdit(); }
  void techCalcFields() { tables.techCalcFields(); }

  // The pick lists of the technique grid, rebuilt at every activation.
  chart::PickLists& pick_lists = tables.pick_lists;
  std::string& mas_at_edit = tables.mas_at_edit;
  void get_unitset();
  void FormActivate() { get_unitset(); }

  // "Technique Settings ": the generator technique set, taken at once.
  void rb_setgxrClick();
  void rb_setportClick();
  void rb_setotherClick();
  void cb_setunitChange();

  // Events.
  void FormShow();
  void FormClose();
  void ts_globalShow() { global_disp(); }
  void global_disp();
  void bu_glsaveClick();
  void bu_glrevertClick() { global_disp(); }
  void ed_histoblackChange();
  void ed_histowhiteChange();
  void cb_skinsChange();

  void post_pending_edits() { tables.post_pending_edits(); }

 private:
  std::string crtype_code(int index) const;
};

}  // namespace orvexa
