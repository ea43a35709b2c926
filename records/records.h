#pragma once
// The records edition's owner and animal pages: finding, adding, editing and
// deleting owners and their animals over the owner and animal tables, the
// captions built from the labels, the status labels, and the study header
// written for the processing scripts. The Qt view renders these models and
// forwards the operator's events to the handlers, as for the station window.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/chart_tables.h"
#include "core/controls.h"
#include "core/records_link.h"
#include "core/services.h"
#include "core/state.h"
#include "records/colors.h"
#include "records/grid_rows.h"
#include "records/labels.h"
#include "records/study_header.h"
#include "records/worklist_pick.h"

namespace orvexa::records {

// A panel that acts as a button: some of them look pressed while the mouse
// is held down on them (their inner bevel, outer bevel or both lowered).
enum class Bevel { raised, lowered };
enum class PressedLook { none, inner, outer, both };
struct PanelButton {
  std::string caption;
  PressedLook look = PressedLook::none;
  Bevel inner = Bevel::raised;
  Bevel outer = Bevel::raised;
  void mouse_down();
  void mouse_up();
};

// What the records part reads of the station window for the study header.
struct StationView {
  std::function<std::string()> region_text;  // the region list as shown
  std::function<std::string()> kvp_text;     // the console's kVp panel
  std::function<std::string()> mas_text;     // the console's mAs panel
  std::function<std::string()> time_text;    // the console's time panel, in the settings' time unit
  // The station's network settings: the practice's name there (the station
  // edition's Institution Name; the records edition keeps its clinic name)
  // and the station's name for the results.
  std::function<std::string()> institution;
  std::function<std::string()> station_name;
  // The chart's species as shown: the station edition's species when no
  // record (or worklist step) names one.
  std::function<std::string()> species_text;
};

// The station's part of the study header: the region and technique as
// shown (the time in milliseconds), the clinic, the station's name, whether a CR scanner is present, and today's date by
// `wall_clock` (local time; the system clock when it is empty).
void add_station_facts(StudyFacts& f, const StationView& view, const StationSettings* settings,
                       const std::function<std::int64_t()>& wall_clock);
// The console's time as whole milliseconds, from the panel's text in the
// generator's time unit ("msec" or "sec"); empty when either is not understood.
std::string exposure_ms(std::string_view shown, std::string_view unit);

// Page indexes of the three page controls.
enum MainPage { tab_main = 0, tab_sub = 1, TabSheet3 = 2 };
enum InnerPage { find_page = 0, edit_page = 1 };

// The confirmation texts (pure, so they can be checked as tables).
std::string owner_delete_question(const RecordLabels& l, std::string_view id, std::string_view last,
                                  std::string_view first);
std::string animal_delete_question(const RecordLabels& l, std::string_view name, std::string_view species,
                                   std::string_view owner_last, std::string_view owner_first);
// The next six-digit ID after `last` (its leading number; 0 when none);
// none past 999999.
std::optional<std::string> next_id(std::string_view last);
// The animal list's filter for one owner: the ID quoted, inner quotes doubled,
// so no ID can change what the filter does.
std::string owner_filter(std::string_view owner_id);
// Birth dates as the edit page shows them (the short date form) and as the
// table stores them (YYYYMMDD); none for a text that is no date. An empty
// text is no date of birth, which is allowed.
std::string dob_shown(std::string_view stored);
std::optional<std::string> dob_stored(std::string_view shown);

class Records : public RecordsLink {
 public:
  Records(chart::ChartTables& tables, Services services);
  ~Records() override;
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;

  // The settings (clinic, CR scanner), the session (installation folder,
  // owner and animal IDs) and the station window's controls the header
  // reads; set once, before the window is shown.
  void attach(const StationSettings& settings, Session& session, StationView view);

  // Main window creation: labels, captions, colours (the installation folder
  // is found by the edition's rule, as the window does not know it yet).
  void FormCreate();
  // The setup window's creation: the grids' column captions.
  void field_captions();

  // RecordsLink: the steps of the station window's show, region pick and close.
  void records_open() override;
  void records_restore() override;
  Status region_selected() override;
  void records_close() override;

  RecordLabels labels;
  Colors colors;
  bool colors_file = false;  // "colors.txt" was there: the main window takes the colours

  // Controls.
  PageControlModel pc_main, pc_owner, pc_animal;
  LabelModel la_find, la_acowner, la_cowner, la_cname, la_cspecies;
  LabelModel la_lastname, la_firstname, la_an_name, la_an_species, la_an_breed, la_an_doctor;
  EditModel ed_find;
  RadioModel rb_sortname, rb_sortid;
  PanelButton bup_goan, bup_addowner, bup_owndel, bup_patsave, bup_patcancel;
  PanelButton bu_aqim_an, bu_addanimal, bup_del_an, bup_an_save, bup_an_cancel;
  ButtonModel bu_makecd;
  GridModel gr_owner, gr_animal;
  // The grids' fields, in column order.
  static const std::vector<std::string>& owner_columns();
  static const std::vector<std::string>& animal_columns();
  // Set by the view: show the export window modally.
  std::function<void()> show_export;
  // Set by the program: "Acquire Images" hands the animal's species to the
  // station window, whose species list follows it where its chart has it.
  std::function<void(const std::string& species)> acquire_species;
  // The species of the station's chart, offered for an animal's species
  // (which still takes any text).
  std::vector<std::string> chart_species();
  // Local wall-clock time for the study date; tests set it.
  std::function<std::int64_t()> wall_clock;

  // "Save New Color Settings": the six fields of the setup page (red, green,
  // blue of the background, then of the buttons) into "colors.txt"; a field
  // that is not two hexadecimal digits is told and nothing is written.
  bool ColorButton1Click(const std::array<std::string, 3>& back, const std::array<std::string, 3>& button);

  // Page changes run the pages' enter and exit steps.
  void select_main_page(int page);
  void select_owner_page(int page);
  void select_animal_page(int page);

  // Handlers.
  void ed_findChange(const std::string& text);
  void rb_sortnameClick();
  void rb_sortidClick();
  void gr_ownerDblClick();
  void bup_addownerClick();
  void bup_owndelClick();
  void bup_goanClick();
  void bu_makecdClick();
  void tab_editmainEnter();
  void tab_editmainExit();
  void bup_patsaveClick();
  void bup_patcancelClick();
  void tab_subEnter();
  void bu_addanimalClick();
  void bup_del_anClick();
  void bu_aqim_anClick();
  void pg_an_editExit();
  void bup_an_saveClick();
  void bup_an_cancelClick();
  void TabSheet3Enter();
  // Data-set events.
  void patientAfterOpen();
  void animalAfterOpen();
  void patientCalcFields();

  // A step picked from the worklist: finds the owner (by the owner ID of a
  // twelve-digit Patient ID, else by last and first name) and the animal
  // (by its ID, else by name among the owner's animals), adds those missing
  // with the next IDs, selects them and writes the study header, which
  // carries the step's lines while that animal stays selected. False (told)
  // while an owner or animal is being edited or when the tables refuse.
  bool pick_worklist(const net::WorklistItem& w);

  // Writes the study header; false when it could not be (the error shown).
  bool writehead();
  StudyFacts study_facts() const;

  // The grids: rows of the current order and filter, read without moving
  // the current record; while a record is being edited the rows of the last
  // read are kept. The views read the cells they show from these; the
  // copies below hold every value and serve checks on small tables.
  GridRows& owner_grid() { return owner_grid_; }
  GridRows& animal_grid() { return animal_grid_; }
  struct Rows {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::uint32_t> recnos;
    int current = -1;
  };
  Rows owner_rows();
  Rows animal_rows();
  void select_owner_row(int row);
  void select_animal_row(int row);

  // The current records' fields; setting one starts an edit. A value the
  // field cannot hold is told and changes nothing (returns false).
  bool ready() const;  // both tables open
  std::string owner_field(std::string_view name) const;
  std::string animal_field(std::string_view name) const;
  bool set_owner_field(std::string_view name, const std::string& value);
  bool set_animal_field(std::string_view name, const std::string& value);
  // The birth date as typed on the edit page (the short date form, or empty).
  bool set_animal_dob(const std::string& shown);
  bool owner_editing() const;
  bool animal_editing() const;

 private:
  void show_error(const std::string& text);
  // Runs `fn`, showing an engine error as the engine words it.
  template <typename Fn>
  bool guarded(Fn&& fn);
  // The next ID of an owner or animal, unique over the whole table: one past
  // the highest in its ID order. The table's order and filter are left as
  // they were; engine::Error once the IDs have run out.
  std::string allocate_id(engine::DataSet& table, const char* id_order, const char* field, const std::string& noun);
  void filter_animals();
  void status_labels();
  static Rows rows_of(GridRows& grid);
  std::string installation_folder() const;

  chart::ChartTables& tables_;
  engine::DataSet& patient_;
  engine::DataSet& animal_;
  Services svc_;
  const StationSettings* settings_ = nullptr;
  Session* session_ = nullptr;
  StationView view_;
  GridRows owner_grid_, animal_grid_;
  // The picked step and the owner and animal it was filed under.
  struct Picked {
    std::string owner_id, animal_id;
    net::WorklistItem item;
  };
  std::optional<Picked> picked_;
};

}  // namespace orvexa::records
