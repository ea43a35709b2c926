#pragma once
// The station's main window logic: start-up, user switching, the settings
// that configure the capture pages, and the state written back on close.
// The Qt view forwards events to these handlers and renders the models.

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"
#include "platform/files.h"
#include "station/controls.h"
#include "platform/edition.h"
#include "station/services.h"
#include "station/state.h"

namespace orvexa {

class Tsetup;

// Controls whose geometry the resize rules adjust.
enum class Resized { gr_tech, bu_density, bu_kvp, im_orvex };

class TForm1 : public StationState {
 public:
  TForm1(Edition edition, Services services);
  virtual ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  Edition edition() const { return edition_; }
  Services svc;
  Tsetup* setup = nullptr;  // the setup window, created right after this one

  // Set by the view: show the setup window modally; close the main window
  // through its close path (the view then calls FormClose and FormDestroy).
  std::function<void()> show_setup_modal;
  std::function<void()> close_main;

  // Design sizes: the window is created at this size and never scaled below it.
  static constexpr int kDesignWidth = 509;
  static constexpr int kDesignHeight = 414;

  // Controls.
  WindowModel window;
  ComboModel cb_user;
  ComboModel cb_species;
  ComboModel cb_region;
  HeaderModel bu_density;
  HeaderModel bu_kvp;
  CheckModel cb_ijon;
  EditModel ed_adjvolt;
  SliderModel sl_adjvolt;
  GaugeModel gage_progress;
  LabelModel la_fname;
  LabelModel la_last;
  LabelModel la_time;
  ListModel memo_drtech;  // "DRTech Messages"
  PageControlModel nb_mode;
  PageControlModel nb_cr;
  PanelModel pa_expstatus;
  PanelModel pa_prep;
  PanelModel pa_exp;
  ImageModel im_prepoff, im_prepon, im_expoff, im_expon;
  ButtonModel bu_expose;
  ButtonModel bu_view;  // records edition ("Button1" in the earlier build)
  GroupModel gb_adjvolt;
  ButtonModel sp_kV, sp_ma, sp_time, sp_mas;
  GridModel gr_tech;
  // Technique selection and the exposure console.
  PanelModel pa_isoadj, pa_kvpadj;
  PanelModel pa_kv, pa_ma, pa_time, pa_mas;
  LabelModel la_kv, la_ma, la_mas;
  ImageModel im_orvex;
  bool hook_installed = false;
  // CR scanner controls the watcher touches.
  LabelModel cr_sclabel;
  ButtonModel bu_orscan, bu_kodak, bu_kerase;
  CheckModel cb_flproc;  // records edition: "Process Captured Video"

  // The import pipeline: a chain of timers of which exactly one runs at a
  // time after the start-up clean-up.
  std::unique_ptr<Timer> deldcmtimer, rawtimer, ijtimer, donetimer, dcmtimer, deltimer;
  struct ScriptSlot {
    std::string script;
    std::string params;
  };
  ScriptSlot rawrun, dcmrun, delrun, deldcm;
  // Local wall-clock time for stamps, backups and pruning; tests set it.
  std::function<std::int64_t()> wall_clock;

  // Events.
  void FormCreate();
  void FormShow();
  void FormActivate();
  void FormClose();
  void FormDestroy();
  void FormResize();
  void FormResizer1PostResize(Resized control, double horizontal_scale, double vertical_scale);
  void cb_userSelect();
  void im_orvexClick();
  void bu_viewClick();

  // Routines.
  void dir_set(bool with_technique);
  // Reads capdev.txt and the user's settings file and reconfigures the window.
  // Returns false when the settings file could not be read (the error is shown).
  bool global_set();
  // The steps of global_set after the file was read; also used to configure
  // the window from the defaults when no file could be read at start-up.
  void global_apply(const std::string& previous_device, bool show_expose);

  // The import watcher and the job cycle.
  void rawtimerTimer();
  // Returns true when the entry started a job (the watcher then stops looking).
  bool chkrawEnumItem(const DirEntry& item);
  void backuporig(const std::string& file_name, const std::string& folder = "\\orvd\\import\\");
  std::int64_t FileSize(const std::string& path) const { return svc.files.size(path); }
  void deldcmtimerTimer();
  void ijtimerTimer();
  void donetimerTimer();
  bool chkdcmEnumItem(const DirEntry& item);
  void dcmtimerTimer();
  void deltimerTimer();
  // Which of the five pipeline timers runs (for tests and the view).
  std::string running_timer() const;

  // Seams of the console capture and the CR scanner control.
  virtual void tech_ed() {}
  virtual void miniscan_close() {}

  // Starts folder\program with the arguments and waits for it to end, but at
  // most `run_limit_ms`: a camera tool stuck at a prompt is ended and the
  // operator told, so it cannot freeze the station.
  void run_exe(const std::string& program, const std::string& arguments, const std::string& folder);
  int run_limit_ms = 30000;

  // State files.
  void read_lastuser(const std::string& content);
  std::string lastuser_text() const;
  void read_lastset(const std::string& content);
  std::string lastset_text();

  // Paths.
  std::string installation_folder() const;  // the rule of this edition
  std::string user_folder() const { return inst_dir + "\\" + user_name; }
  std::string settings_path() const { return user_folder() + "\\orvex.ini"; }

  // The technique tables, through the setup window's data sets. Virtual so
  // tests can watch the order of the steps.
  virtual void tables_close();
  virtual void tables_open();
  virtual void tech_first();
  virtual bool tech_next();  // false at the end of the table
  virtual std::string tech_size();
  // Moves every user's technique table to the structure of "technu.dbf".
  virtual void tech_update();

  // Technique selection: the species, region and size cascade over the
  // setup window's data sets, and the pick of the current row.
  virtual void sp_set();
  virtual void re_set();
  virtual void te_set();
  virtual void te_pick();
  void cb_speciesSelect();
  void cb_regionChange();
  void cb_regionSelect();
  void gr_techCellClick() { te_pick(); }
  void gr_techDblClick() { te_pick(); }
  void gr_techExit() { te_pick(); }
  void gr_techKeyUp() { te_pick(); }
  void bu_densityClick();
  void bu_kvpClick();
  void kvpshow();
  void isoshow();
  // Rebuilds the processing parameter string and applies the current row to
  // the adjustment displays, the camera and the console.
  void macro_set();
  // Shows a GXR technique: kVp, mA and time ladder indexes, mAs derived.
  void gxr_updcons(int kv, int ma_index, int time_index);
  // The offsets of the adjustment headers (0 for an index outside them).
  int kvp_offset() const;
  int iso_offset() const;
  // A value of the current technique row, trailing blanks removed; empty
  // without a row.
  std::string tech_field(std::string_view name) const;
  bool has_technique() const;

  // The rows of the technique grid (its columns) and the current one, read
  // without moving the current row for good.
  struct GridRows {
    std::vector<std::vector<std::string>> rows;
    int current = -1;
  };
  GridRows technique_rows();
  // The grid's row `row` becomes the current technique row (the table's
  // scroll event then picks it, as a click on the grid does).
  void select_technique_row(int row);

  // Seams filled by the generator links, devices and records work; until
  // then they do nothing.
  virtual void gxr_consend() {}
  virtual void eq_set(const std::string& kind, const std::string& value) { (void)kind, (void)value; }
  virtual void dental_source(bool on) { (void)on; }
  // Lists the generator technique files of the installation folder.
  virtual void gen_files_enum();
  virtual void gxr_init() {}
  virtual void nikon_fset() {}
  virtual void nikon_send() {}
  virtual void miniv_start() {}
  virtual void miniv_end() {}
  virtual void records_open() {}
  virtual void records_restore() {}

 private:
  void reset_defaults();
  void show_error(const std::string& text);
  bool offer_first_user();
  std::string read_first_line(const std::string& path) const;

  Edition edition_;
  bool showing_ = false;
  std::string previous_device_ = "NOTSET";  // capdev.txt's device at the last global_set

  // Pipeline helpers.
  std::string script_path(const char* name) const;
  bool start_script(const ScriptSlot& slot);
  void start_job(const std::string& script, const std::string& params, int delay_ms, bool set_delay = true);
  std::string cr_raw_params(int width, int height, const std::string& fourth) const;
  bool take_rename(const std::string& folder, const std::string& from, const std::string& to);
  void prune_backups();
  std::tm local_now() const;
  // Images that must not be taken again until they change: a job that could
  // not start, an Idexx file without its row marker.
  struct Seen {
    std::int64_t size;
    std::int64_t time;
  };
  std::map<std::string, Seen> refused_;
  GridRows grid_cache_;
  bool refused(const DirEntry& e) const;
  void refuse(const DirEntry& e);  // inside FormShow: a failed settings read keeps the defaults
};

}  // namespace orvexa
