#pragma once
// The station's main window logic: start-up, user switching, the settings
// that configure the capture pages, technique selection, and the state
// written back on close. The import pipeline and the exposure console are
// parts it owns and forwards to; the devices and the chart tables are handed
// in. The Qt view forwards events to these handlers and renders the models.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chart/chart_tables.h"
#include "chart/procedure_map.h"
#include "core/controls.h"
#include "core/records_link.h"
#include "core/services.h"
#include "core/state.h"
#include "core/station_link.h"
#include "core/texts.h"
#include "devices/devices.h"
#include "platform/edition.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "station/console.h"
#include "station/gxr_control.h"
#include "station/gxr_panel.h"
#include "station/import_pipeline.h"
#include "station/pacs_link.h"
#include "station/portable_exposure.h"
#include "station/review_desk.h"

namespace orvexa {

// Controls whose geometry the resize rules adjust.
enum class Resized { gr_tech, bu_density, bu_kvp, im_orvex };

class TForm1 : public StationLink {
 public:
  // `records` is the records edition's owner and animal part (none elsewhere).
  TForm1(Edition edition, Services services, chart::ChartTables& tables, devices::Devices devices,
         RecordsLink* records = nullptr);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  Edition edition() const override { return edition_; }
  StationSettings& settings() override { return settings_; }
  Session& session() override { return session_; }
  const StationSettings& settings() const { return settings_; }
  const Session& session() const { return session_; }
  const std::vector<std::string>& users() const override { return cb_user.items; }
  Services svc;
  chart::ChartTables& tables;
  devices::Devices dev;
  // The user's settings and the operator's session; the parts below are
  // handed them, so they come first.
  StationSettings settings_;
  Session session_;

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
  LogModel memo_drtech;  // "DRTech Messages"
  PageControlModel nb_mode;
  PageControlModel nb_cr;
  ButtonModel bu_expose;
  ButtonModel bu_view;  // records edition ("Button1" in the earlier build)
  GroupModel gb_adjvolt;
  ButtonModel sp_kV, sp_ma, sp_time, sp_mas;
  GridModel gr_tech;
  LabelModel la_kv, la_ma, la_mas;
  ImageModel im_orvex;
  bool hook_installed = false;
  // CR scanner controls the watcher touches.
  LabelModel cr_sclabel;
  ButtonModel bu_orscan, bu_kodak, bu_kerase;
  // The ScanX pages ("AllPro" and "AllPro 3"), "Scan Completed" and the
  // scanning indicator's bar and timer.
  ButtonModel bu_crhi, bu_crlo, bu_crerase;
  ButtonModel bu_crn_vh, bu_crn_h, bu_crn_m, bu_crn_erase;
  ButtonModel bu_crdone;
  GaugeModel cr_meter;
  std::unique_ptr<Timer> ti_crscan;
  CheckModel cb_flproc;  // records edition: "Process Captured Video"
  // Records edition, "Flouro" page: the video capture tool's two batch files.
  ButtonModel bu_flview, bu_flcap;
  void bu_flviewClick();
  void bu_flcapClick();

  // The parts, and the documented names of what they hold. The generator
  // control dialog is created with the window and lives as long.
  Console console;
  Tgxrcontrol gxrcontrol;
  GxrPanel gxr_panel;
  PortableExposure portable_exposure;
  PanelModel &pa_expstatus = gxr_panel.pa_expstatus, &pa_prep = gxr_panel.pa_prep, &pa_exp = gxr_panel.pa_exp;
  ImageModel &im_prepoff = gxr_panel.im_prepoff, &im_prepon = gxr_panel.im_prepon, &im_expoff = gxr_panel.im_expoff,
             &im_expon = gxr_panel.im_expon;
  ImportPipeline import;
  // The practice's PACS: the sender started at show, the queue's state.
  PacsLink pacs;
  // The operator's verdict on each result, and what follows from it.
  ReviewDesk review;
  // What the station knew when the job `name` made its result.
  void result_made(const std::string& name, const std::string& result, const std::string& delivered);
  // (Re)starts the PACS sender and shows why when it cannot send.
  void start_pacs();
  // Shows a failure a link or the host returned; a success shows nothing.
  void tell(const Status& st);
  PanelModel &pa_kv = console.pa_kv, &pa_ma = console.pa_ma, &pa_time = console.pa_time, &pa_mas = console.pa_mas;
  PanelModel &pa_isoadj = console.pa_isoadj, &pa_kvpadj = console.pa_kvpadj;
  std::string& generator_notice = console.generator_notice;
  ImportPipeline::ScriptSlot &rawrun = import.rawrun, &dcmrun = import.dcmrun, &delrun = import.delrun,
                             &deldcm = import.deldcm;
  // Local wall-clock time for stamps, backups and pruning; tests set it.
  std::function<std::int64_t()>& wall_clock = import.wall_clock;

  // Events.
  void FormCreate();
  void FormShow();
  void FormActivate() override;
  void FormClose();
  void FormDestroy();
  void FormResize();
  void FormResizer1PostResize(Resized control, double horizontal_scale, double vertical_scale);
  void cb_userSelect();
  void im_orvexClick();
  void bu_viewClick();

  // Routines.
  void dir_set(bool with_technique) override;
  std::string selected_species() const override { return cb_species.text(); }
  std::string selected_region() const override { return cb_region.text(); }
  void chart_changed() override;
  // Reads capdev.txt and the user's settings file and reconfigures the window.
  // Returns false when the settings file could not be read (the error is shown).
  bool global_set() override;
  // The steps of global_set after the file was read; also used to configure
  // the window from the defaults when no file could be read at start-up.
  void global_apply(const std::string& previous_device, bool show_expose);

  // The import watcher and the job cycle.
  void rawtimerTimer() { import.rawtimerTimer(); }
  // Returns true when the entry started a job (the watcher then stops looking).
  bool chkrawEnumItem(const DirEntry& item) { return import.chkrawEnumItem(item); }
  void backuporig(const std::string& file_name, const std::string& folder = texts::kImportDirNoDrive) {
    import.backuporig(file_name, folder);
  }
  void deldcmtimerTimer() { import.deldcmtimerTimer(); }
  void ijtimerTimer() { import.ijtimerTimer(); }
  void donetimerTimer() { import.donetimerTimer(); }
  bool chkdcmEnumItem(const DirEntry& item) { return import.chkdcmEnumItem(item); }
  void dcmtimerTimer() { import.dcmtimerTimer(); }
  void deltimerTimer() { import.deltimerTimer(); }
  // What the window shows of the import job; the job's own view is the
  // only source of these controls.
  void show_import(const ImportPipeline::View& v);
  // A plate or Kodak scanner delivered its image: its scan buttons come back.
  void plate_delivered();
  void kodak_delivered();

  // Carries the corrections made at the console into the current technique
  // row after a camera or panel image arrived (with "to Tech Chart").
  void tech_ed();
  void miniscan_close() { dev.scanner.miniscan_close(); }

  // The CR scanner page.
  void bu_crhiClick() { scanx_button("H", "1"); }
  void bu_crloClick() { scanx_button("S", "2"); }
  void bu_creraseClick() { scanx_button("E", "3"); }
  void bu_crn_vhClick() { scanx_button("V", "1"); }
  void bu_crn_hClick() { scanx_button("H", "2"); }
  void bu_crn_mClick() { scanx_button("S", "3"); }
  void bu_crn_eraseClick() { scanx_button("E", "4"); }
  void bu_crdoneClick();
  void bu_kodakClick();
  void bu_keraseClick();
  void bu_orscanClick();
  // Starts a ScanX scan or erase with the menu code "1" to "4".
  void cr_scan(const std::string& code);
  // Writes the plate voltage into the ScanX settings file from its
  // template; false (the error shown) when that failed.
  bool scanx_volt(const std::string& voltage);
  void ti_crscanTimer();
  // The slider moved / the operator left the edit.
  void sl_adjvoltChange();
  void ed_adjvoltExit();

  // The capture programs' window messages. True when the message is one of
  // the panel's three (handled), false for any other.
  bool AppHookFunc(unsigned message);

  // State files.
  void read_lastuser(const std::string& content);
  std::string lastuser_text() const;
  void read_lastset(const std::string& content);
  std::string lastset_text();

  // Paths.
  std::string installation_folder() const;  // the rule of this edition
  std::string user_folder() const { return session_.inst_dir + "\\" + session_.user_name; }
  std::string settings_path() const override { return user_folder() + "\\orvex.ini"; }

  // The technique tables of the current user.
  void tables_close();
  void tables_open();
  void tech_first();
  bool tech_next();  // false at the end of the table
  std::string tech_size();
  // Moves every user's technique table to the structure of "technu.dbf".
  void tech_update();
  // Copies the tables of a user's folder into "before-update\<stamp>" there.
  Status keep_tables_aside(const std::string& folder, const std::string& stamp);

  // Technique selection: the species, region and size cascade over the
  // chart tables, and the pick of the current row.
  void sp_set();
  void re_set();
  void te_set();
  void te_pick();
  void cb_speciesSelect();
  void cb_regionChange();
  void cb_regionSelect();
  void gr_techCellClick() { te_pick(); }
  void gr_techDblClick() { te_pick(); }
  void gr_techExit() { te_pick(); }
  void gr_techKeyUp() { te_pick(); }
  void bu_densityClick();
  void bu_kvpClick() { console.bu_kvpClick(); }
  void kvpshow() { console.kvpshow(); }
  void isoshow() { console.isoshow(); }
  // Rebuilds the processing parameter string and applies the current row to
  // the adjustment displays, the camera and the console.
  void macro_set();
  // Shows a GXR technique: kVp, mA and time ladder indexes, mAs derived.
  void gxr_updcons(int kv, int ma_index, int time_index) { console.gxr_updcons(kv, ma_index, time_index); }
  // The offsets of the adjustment headers (0 for an index outside them).
  int kvp_offset() const { return console.kvp_offset(); }
  int iso_offset() const { return console.iso_offset(); }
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

  // A worklist step's technique by the installation's procedure table,
  // picked by the operator's own steps (species, region, then the size's
  // row), so the header and the generator follow as after the clicks.
  // `selected` and `unmapped` are for the status line; `lacking` (the chart
  // has no such species, region or size, and nothing was changed) is for
  // the operator to mend the table or the chart.
  struct StepTechnique {
    enum class Kind { selected, unmapped, lacking } kind = Kind::unmapped;
    std::string text;
  };
  StepTechnique pick_step_technique(const chart::ProcedureKeys& step);
  // One mapping's technique; a failure (nothing changed) names what the
  // chart lacks.
  Status pick_technique(const chart::ProcedureTechnique& t);
  // The chart species an animal's species names (chart::match_species)
  // becomes the selected one, by the species list's own step; false when
  // none matches or it is selected already (the selection stays).
  bool select_species_like(const std::string& species);

  // The exposure console's step buttons and the Expose button.
  void sp_kVClick(StepButton b) { console.sp_kVClick(b); }
  void sp_maClick(StepButton b) { console.sp_maClick(b); }
  void sp_timeClick(StepButton b) { console.sp_timeClick(b); }
  void sp_masClick(StepButton b) { console.sp_masClick(b); }
  void bu_exposeClick();
  // The Expose button's lock after a portable exposure.
  static constexpr int kExposeLockMs = PortableExposure::kLockMs;
  // A portable exposure's sequence (camera delay, capture, lock) is under
  // way; the station's events go on meanwhile.
  bool exposing() const { return portable_exposure.exposing(); }

  // The devices, under the names the station's routines call them by.
  void gxr_consend() { console.gxr_consend(); }
  void gxr_sendcmd(int command, int argument) { dev.gxr.gxr_sendcmd(command, argument); }
  void gxr_serverUDPRead(std::span<const std::uint8_t> datagram) { gxr_panel.gxr_serverUDPRead(datagram); }
  void eq_set(const std::string& kind, const std::string& value) { console.eq_set(kind, value); }
  // The dental sensor becomes the source (an intra-oral region was picked) or
  // stops being it; with the sensor switched off in the settings only the
  // choice is kept.
  void scswitchd();
  void scswitchn();
  void gxr_init() { dev.gxr.gxr_init(); }
  // The port the GXR interface program sends its reports from: 5000, or the
  // "[SENDER_PORT]" of "gxr.ini" in the installation folder.
  std::uint16_t gxr_sender_port();
  // "[FOLLOW_SCRIPTS]" of "import.ini": whether the image jobs follow their scripts.
  bool follow_scripts_setting();
  // The value under `key` in the installation's settings file `file`; a
  // file that cannot be read is told.
  std::optional<std::string> installation_setting(const char* file, const char* key);
  void nikon_fset() override { dev.camera.nikon_fset(settings_, session_); }
  void nikon_send() { dev.camera.nikon_send(settings_, session_, tech_field("NOISE_SET")); }
  void miniv_start() { dev.miniview.miniv_start(); }
  void miniv_end() { dev.miniview.miniv_end(); }
  // Lists the generator technique files of the installation folder.
  void gen_files_enum();
  // The records edition's owner and animal records.
  void records_open() {
    if (records_) records_->records_open();
  }
  void records_restore() {
    if (records_) records_->records_restore();
  }

 private:
  void reset_defaults();
  void scanx_button(const char* res, const char* code);
  void cr_scan_setup();  // captions and the indicator's timer, at construction
  void set_scanx_buttons(bool enabled);
  void show_error(const std::string& text);
  bool offer_first_user();
  void tell_no_installation();
  void tell_unsaved_state();
  std::string read_first_line(const std::string& path);

  Edition edition_;
  RecordsLink* records_;
  bool resize_ok_ = false;  // set once the window is created: the resizer may act
  bool showing_ = false;  // inside FormShow: a failed settings read keeps the defaults
  std::string previous_device_ = "NOTSET";  // capdev.txt's device at the last global_set
  GridRows grid_cache_;
  std::vector<std::string> key_errors_shown_;  // each refused key sequence is told once
  // The records edition's box for each panel message, while it is open, and
  // how many of that message it stands for.
  struct PanelNotice {
    std::unique_ptr<Notice> box;
    unsigned long count = 0;
  };
  PanelNotice panel_notices_[3];
  std::optional<std::int64_t> last_beep_ms_;
};

}  // namespace orvexa
