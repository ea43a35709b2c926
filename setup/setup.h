#pragma once
// The setup window's logic: the "Global Settings" page that shows and saves
// the user's settings file, and the window's show and close steps.

#include <string>

#include "chart/technique_rules.h"
#include "engine/data_set.h"
#include "engine/database.h"
#include "station/controls.h"
#include "station/form1.h"

namespace orvexa {

class Tsetup {
 public:
  Tsetup(TForm1& form1, Services services);

  TForm1& form1;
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

  // The technique chart: the database component and its data sets. The main
  // window and the report read the same data sets.
  engine::Database db_orvex;
  engine::DataSet species{db_orvex, "SPECIES"};
  engine::DataSet regions{db_orvex, "REGIONS"};
  engine::DataSet tech{db_orvex, "TECH"};
  engine::DataSet technu{db_orvex, "TECHNU"};
  // Records edition: the owner and animal tables, in the installation folder.
  engine::Database db_records;
  engine::DataSet patient{db_records, "PATIENT"};
  engine::DataSet animal{db_records, "ANIMAL"};

  // Data-set events and the linked view.
  void speciesAfterOpen();
  void regionsAfterOpen();
  void speciesAfterScroll() { re_filter(); }
  void regionsAfterScroll();
  void techAfterScroll();
  void te_filter();
  void chk_files();
  void bu_rebuildClick();

  // The store gate and the events around it.
  void techBeforePost();
  void techAfterEdit();
  void techCalcFields();
  std::string mas_at_edit;

  // The pick lists of the technique grid, rebuilt at every activation.
  chart::PickLists pick_lists;
  void get_unitset();
  void FormActivate() { get_unitset(); }

  // "Technique Settings ": the generator technique set, taken at once.
  void rb_setgxrClick();
  void rb_setportClick();
  void rb_setotherClick();
  void cb_setunitChange();

  // The main window's table steps: close, and open on a user's folder.
  void tables_close();
  void tables_open(const std::string& folder);
  // The host folder of a station path.
  std::filesystem::path host(const std::string& path) const { return svc.files.paths().host(path); }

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

  void re_filter();
  void post_pending_edits();
  // The records edition's owner and animal tables, packed by the rebuild.
  void records_pack();
  virtual ~Tsetup() = default;

 private:
  std::string crtype_code(int index) const;
  void attach_scroll_events();
};

}  // namespace orvexa
