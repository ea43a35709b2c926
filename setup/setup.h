#pragma once
// The setup window's logic: the "Global Settings" page that shows and saves
// the user's settings file, and the window's show and close steps.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chart/chart_tables.h"
#include "core/controls.h"
#include "core/services.h"
#include "core/station_link.h"

namespace orvexa {

// The records edition's export of the chart's recipes as viewer filter files
// ("Create CC Filters"); the records part supplies it. Without one the
// button does nothing.
class CcFilterExport {
 public:
  virtual void create_cc_filters(const std::string& user_folder) = 0;

 protected:
  ~CcFilterExport() = default;
};

// One column of the technique grid: the field it shows, its title, the group
// caption above it and its design width.
struct TechColumn {
  std::string field;
  std::string title;
  std::string group;
  int design_width = 0;
  int width = 0;
  bool visible = true;
  std::vector<std::string> picks;  // fixed or filled pick list; empty: free text
};

// A row of a chart grid as the view shows it: its record and the values of
// the grid's columns.
struct GridRow {
  std::uint32_t recno = 0;
  std::vector<std::string> values;
};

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

  // "User Files" page: " Users ".
  GroupModel gb_users;
  ListModel lb_user;
  ButtonModel bu_ucopy, Button3;
  void ts_dataShow();
  void bu_ucopyClick();
  void Button3Click();
  void PageControl1Enter() {}
  // Moves a user folder (a station path) to the desktop's trash, so its
  // removal can be undone; the view sets it. Unset, no user is deleted.
  std::function<Status(const std::string& folder)> move_to_trash;

  // "Edit Technique/Image Processing" page.
  PanelModel pa_species, pa_region;
  ButtonModel bu_spadd, bu_spcopy, bu_spdel;
  ButtonModel bu_readd, bu_recopy, bu_redel;
  ButtonModel bu_teadd, bu_tecopy, bu_tedel;
  ButtonModel BitBtn1;
  ButtonModel bu_ccfilter;  // records edition
  std::vector<TechColumn> gr_tech;
  int gr_tech_width = 0;  // the grid's width in pixels, set by the view
  CcFilterExport* cc_filters = nullptr;
  void bu_spaddClick();
  void bu_spcopyClick();
  void bu_spdelClick();
  void bu_readdClick();
  void bu_recopyClick();
  void bu_redelClick();
  void bu_teaddClick();
  void bu_tecopyClick();
  void bu_tedelClick();
  void bu_ccfilterClick();
  void gr_techExit();
  void ts_editEnter();
  // Set by the view: open the chart report's preview.
  std::function<void()> show_report;
  void BitBtn1Click() {
    if (show_report) show_report();
  }
  // The rows the three grids show, read without moving the data sets' rows
  // or firing their events (empty while a data set is being edited).
  std::vector<GridRow> grid_rows(engine::DataSet& d, const std::vector<std::string>& fields);
  // The operator selected a grid row: the data set moves there, and its
  // scroll events link the grids below and the station's pick.
  void grid_select(engine::DataSet& d, std::uint32_t recno);
  // A value typed into a grid cell, stored through the technique gate for
  // technique rows. A refusal is shown and leaves the row in editing.
  bool grid_set(engine::DataSet& d, std::uint32_t recno, const std::string& field, const std::string& value);

  // "Data File Maintenance ".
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
  void FormActivate();

  // "Technique Settings ": the generator technique set, taken at once.
  void rb_setgxrClick();
  void rb_setportClick();
  void rb_setotherClick();
  void cb_setunitChange();

  // Events.
  void FormShow();
  // Before the window closes: stores the pending edits; false (told) when one
  // is refused, and the window then stays open with the row in editing.
  bool FormCloseQuery();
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
  // The generator kind the settings page was last shown or saved with: a save
  // that changes it checks the user's chart against the new generator.
  std::string saved_gen_unit_;
  void tell_generator_misfits();
  std::string crtype_code(int index) const;
  std::string user_folder(const std::string& name) const;
  // Shows an engine or file error; false when `fn` failed.
  template <class Fn>
  bool guarded(Fn&& fn);
  // The next order number after the last row's ("01" on an empty list).
  static std::string next_order(const std::string& last);
  // Asks for a chart name (upper-cased with `upper`); nothing when cancelled
  // or when the name cannot be stored in `field` of `d` (the operator told).
  std::optional<std::string> ask_chart_name(const std::string& caption, const std::string& prompt,
                                            engine::DataSet& d, const char* field, bool upper = false);
  // Copies the rows `d` shows now (filter on) to the end of its table with
  // `field` set to `value` (and TE_ORDER to `order` when given), each stored
  // through the table's events; `d` is left in record order, unfiltered.
  void copy_rows(engine::DataSet& d, const std::string& field, const std::string& value,
                 const std::string& order = {});
  void reopen_tables();
};

}  // namespace orvexa
