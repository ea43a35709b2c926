#pragma once
// The setup window's logic: the "Global Settings" page that shows and saves
// the user's settings file, and the window's show and close steps.

#include <string>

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

  // Seams of the chart pages, filled with the technique tables.
  virtual void re_filter() {}
  virtual void post_pending_edits() {}
  virtual ~Tsetup() = default;

 private:
  std::string crtype_code(int index) const;
};

}  // namespace orvexa
