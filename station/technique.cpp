// Technique selection on the main window and the loading of the picked row
// onto the exposure console.

#include <algorithm>

#include "chart/filter_text.h"
#include "chart/procedure_map.h"
#include "devices/registry.h"
#include "engine/error.h"
#include "platform/text.h"
#include "station/form1.h"
#include "station/macro_args.h"

namespace orvexa {

namespace {

// Takes a data-set event off for a scope and puts back what was there, so a
// walk over the table does not re-filter or re-pick on every row.
class Detached {
 public:
  // Setting the handler to null is needed because a move alone does not promise an empty source.
  explicit Detached(engine::DataSet::Event& e) : event_(e), saved_(std::move(e)) { event_ = nullptr; }
  // The destructor also runs when an exception leaves the scope. In sp_set, re_set and te_set the
  // guard sits inside the try block, so the handler is back before the catch block shows the
  // error.
  ~Detached() { event_ = std::move(saved_); }
  Detached(const Detached&) = delete;
  Detached& operator=(const Detached&) = delete;

 private:
  engine::DataSet::Event& event_;
  engine::DataSet::Event saved_;
};

}  // namespace

// Record number 0 stands for no current row, as when the filter leaves nothing. Reads of the
// picked row and te_pick both go through this test.
bool TForm1::has_technique() const { return tables.tech.active() && tables.tech.recno() != 0; }

// A missing row and a missing column both give an empty string, so callers can ask for fields that
// a table of another structure does not have.
std::string TForm1::tech_field(std::string_view name) const {
  if (!has_technique() || !tables.tech.has_field(name)) return {};
  return tables.tech.field(name);
}

void TForm1::sp_set() {
  cb_species.clear();
  chart::ChartTables& s = tables;
  if (!s.species.active()) return;
  try {
    Detached r(s.regions.after_scroll), sp(s.species.after_scroll);
    for (s.species.first(); !s.species.eof(); s.species.next()) cb_species.items.push_back(s.species.field("SPECIES"));
    if (!cb_species.items.empty()) cb_species.item_index = 0;
  } catch (const engine::Error& e) {
    show_error(e.what());
  }
}

// Refills the regions for the species now shown, so the species must be selected first. The walk
// starts at the row the seek finds and stops at the first row of another species, which relies on
// a species' rows lying together: with Cat/Chest, Cat/Spine, Dog/Chest and Cat selected, the list
// gets Chest and Spine.
void TForm1::re_set() {
  cb_region.clear();
  chart::ChartTables& s = tables;
  if (!s.regions.active()) return;
  try {
    Detached r(s.regions.after_scroll);
    s.regions.set_filtered(false);
    const std::string name = cb_species.text();
    if (s.regions.seek(name))
      for (; !s.regions.eof() && s.regions.field("SPECIES") == name; s.regions.next())
        cb_region.items.push_back(s.regions.field("REGION"));
    if (!cb_region.items.empty()) cb_region.item_index = 0;
  } catch (const engine::Error& e) {
    show_error(e.what());
  }
}

// Narrows the technique table to the selected species and region, then stands on the first size
// marked with a leading asterisk, the default. Without such a row the first one is taken. An
// engine error ends the method before any pick or sensor switch.
void TForm1::te_set() {
  engine::DataSet& t = tables.tech;
  if (!t.active()) return;
  bool picked = false;
  try {
    Detached d(t.after_scroll);
    t.set_filtered(false);
    // The species is padded before the region is joined on, because the table's species column
    // keeps its trailing blanks in the sum; unpadded, a short species name would put the region at
    // the wrong place. Both sides are upper case, so case does not matter.
    t.set_filter("upper( species + region ) = " +
                 chart::filter_quote(to_upper(chart::pad(cb_species.text())) + to_upper(cb_region.text())));
    t.set_filtered(true);
    for (t.first(); !t.eof(); t.next()) {
      if (t.field("SIZE").starts_with('*')) {
        picked = true;
        break;
      }
    }
    if (!picked) t.first();
  } catch (const engine::Error& e) {
    show_error(e.what());
    return;
  }
  // The scroll handler was detached during the walk, so the final row has to be picked here, once,
  // instead of for each row passed.
  if (picked || !t.is_empty()) te_pick();
  // The sensor follows the region whether or not the region has a default
  // size: an intra-oral region with one must reach the dental sensor too.
  const std::string region = to_upper(cb_region.text());
  const bool intraoral = region == "INTRAORAL" || region == "INTRA ORAL";
  // The source is switched only when it differs from the one in force, so moving between two
  // ordinary regions sends nothing to the dental device.
  if (intraoral && session_.scan_source != ScanSource::dental) scswitchd();
  else if (!intraoral && session_.scan_source == ScanSource::dental) scswitchn();
}

void TForm1::te_pick() {
  // An empty list has nothing to pick; the last recipe stays in force.
  if (!has_technique()) return;
  macro_set();
}

// Rebuilds both lists after the chart was edited and restores the selection by name, since an
// added or removed row shifts the indexes. The species must be selected again before re_set, which
// reads it to fill the regions.
void TForm1::chart_changed() {
  const std::string species = cb_species.text(), region = cb_region.text();
  session_.pick_on = false;
  sp_set();
  cb_species.select(species);
  re_set();
  cb_region.select(region);
  session_.pick_on = true;
  te_set();
}

void TForm1::cb_speciesSelect() {
  re_set();
  if (!cb_region.items.empty()) cb_region.item_index = 0;
  te_set();
}

void TForm1::cb_regionChange() {
  if (edition() != Edition::records) te_set();
}

void TForm1::cb_regionSelect() {
  te_set();
  // The study header follows the region.
  if (records_) tell(records_->region_selected());
}

Status TForm1::pick_technique(const chart::ProcedureTechnique& t) {
  const std::string whose = session_.user_name.empty() ? "the chart" : "the chart of " + session_.user_name;
  const auto lacks = [&](const std::string& what) {
    return Status::failure("The technique for \"" + t.procedure + "\" names " + what + ", which " + whose +
                           " does not have; the technique stays as it is.\nMend the procedure on the setup "
                           "window's Procedures page, or the chart.");
  };
  const auto sp = chart::match_species(cb_species.items, t.species);
  if (!sp) return lacks("the species \"" + t.species + "\"");
  const std::string species = cb_species.items[*sp];
  // Everything is looked up before anything is picked: a mapping the chart
  // cannot follow leaves the technique as the operator left it.
  std::string region;
  // The regions come from the chart and not from cb_region, which still holds those of the species
  // selected before.
  for (const auto& r : chart::chart_names(tables).regions_of(species))
    if (iequals(trim(r), trim(t.region))) {
      region = r;
      break;
    }
  if (region.empty()) return lacks("the region \"" + t.region + "\" of " + species);
  // An empty size in the mapping is allowed and leaves the row that te_set picks for the region.
  if (!trim(t.size).empty()) {
    const auto sizes = chart::chart_sizes(tables, species, region);
    if (std::none_of(sizes.begin(), sizes.end(), [&](const std::string& z) { return chart::same_size(z, t.size); }))
      return lacks("the size " + trim(t.size) + " of " + species + ", " + region);
  }
  cb_species.item_index = static_cast<int>(*sp);
  cb_speciesSelect();
  // The index can only be looked up now, because cb_speciesSelect has just refilled the region
  // list.
  const auto ri = std::find(cb_region.items.begin(), cb_region.items.end(), region);
  if (ri == cb_region.items.end()) return lacks("the region \"" + t.region + "\" of " + species);
  cb_region.item_index = static_cast<int>(ri - cb_region.items.begin());
  cb_regionSelect();
  if (!trim(t.size).empty()) {
    const auto g = technique_rows();
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
      if (g.rows[r].empty() || !chart::same_size(g.rows[r][0], t.size)) continue;
      select_technique_row(static_cast<int>(r));
      gr_techCellClick();
      break;
    }
  }
  return {};
}

// The procedure table is read again on each call, so an edited mapping counts from the next step
// on. The result tells a step without a mapping (unmapped) from a mapping the chart cannot follow
// (lacking).
TForm1::StepTechnique TForm1::pick_step_technique(const chart::ProcedureKeys& step) {
  const chart::ProcedureTable table = chart::read_procedures(svc.files, session_.inst_dir);
  const std::string shown = step.shown();
  const auto mapped = chart::find_technique(table.rows, step);
  if (!mapped) {
    std::string text = shown.empty() ? "The step names no procedure, so no technique is mapped for it."
                                     : "No technique is mapped for \"" + shown + "\".";
    // A line the table could not use may be the one meant for this step.
    if (!table.warnings.empty())
      text += " (" + std::string(chart::kProceduresFile) + " has " + std::to_string(table.warnings.size()) +
              (table.warnings.size() == 1 ? " line" : " lines") + " that cannot be used: " + table.warnings.front() +
              ")";
    return {StepTechnique::Kind::unmapped, text};
  }
  const Status st = pick_technique(*mapped);
  if (!st) return {StepTechnique::Kind::lacking, st.text};
  std::string text = "Technique for \"" + shown + "\": " + cb_species.text() + ", " + cb_region.text();
  if (const std::string size = trim(tech_field("SIZE")); !size.empty()) text += ", size " + size;
  return {StepTechnique::Kind::selected, text + "."};
}

// Returns true only when the selection really changed. No match, or a species already selected,
// leaves the region and size as they are.
bool TForm1::select_species_like(const std::string& species) {
  const auto sp = chart::match_species(cb_species.items, species);
  if (!sp || static_cast<int>(*sp) == cb_species.item_index) return false;
  cb_species.item_index = static_cast<int>(*sp);
  cb_speciesSelect();
  return true;
}

void TForm1::bu_densityClick() {
  isoshow();
  // Only the station edition can have a panel as its capture device; the other editions count as
  // having a camera here.
  const bool camera = edition() == Edition::station ? !devices::is_panel(settings_.capdevice) : true;
  if (settings_.dr_present && camera) nikon_send();
}

// Brings everything that depends on the picked row up to date: the script arguments first, then
// the console displays, the camera and the generator. The generator's callback holds this form, so
// the form must outlive a call that waits for the camera.
void TForm1::macro_set() {
  session_.macro_args = build_macro_args([this](std::string_view f) { return tech_field(f); }, settings_, edition());
  kvpshow();
  isoshow();
  const bool records_or_earlier = edition() != Edition::station;
  if (settings_.dr_present && (records_or_earlier || (!devices::is_panel(settings_.capdevice) && session_.cam_tab)))
    nikon_send();
  // The generator hears of the technique after the camera tools took it.
  dev.camera.when_idle([this] { console.load_technique(); });
}

// Reads the filtered rows for the grid by moving the table's own cursor, so scroll events are held
// back and the cursor is returned to its record afterwards.
TForm1::GridRows TForm1::technique_rows() {
  GridRows g;
  engine::DataSet& t = tables.tech;
  if (!t.active()) return g;
  // A row being edited (the setup window's grid) must not be posted by a
  // refresh of this view: show what was read last until the edit ends.
  if (t.state() == engine::DataSetState::edit || t.state() == engine::DataSetState::insert) return grid_cache_;
  const std::uint32_t here = t.recno();
  const bool edition_has_updated = t.has_field("UPDATED");
  t.suppress_scroll_events();
  try {
    for (t.first(); !t.eof(); t.next()) {
      // The count of rows gathered so far is this row's zero-based grid index: with records 12, 15
      // and 19 and the cursor on 15, current becomes 1.
      if (t.recno() == here) g.current = static_cast<int>(g.rows.size());
      std::vector<std::string> r = {t.field("SIZE"), t.field("KVP"), t.field("MAS")};
      // The column is added even when the table has no such field, so rows keep four cells outside
      // the records edition.
      if (edition() != Edition::records) r.push_back(edition_has_updated ? t.field("UPDATED") : std::string());
      g.rows.push_back(std::move(r));
    }
    if (here != 0) t.go_to(here);
  } catch (const engine::Error&) {
    g.rows.clear();
    g.current = -1;
  }
  // Placed after the catch block so that events come back on after a failed walk too.
  t.restore_scroll_events();
  grid_cache_ = g;
  return g;
}

// The row is a zero-based offset within the filtered rows, the same numbering technique_rows
// gives: row 2 is the first row moved on by two.
void TForm1::select_technique_row(int row) {
  if (!tables.tech.active() || row < 0) return;
  try {
    tables.tech.first();
    tables.tech.move_by(row);
  } catch (const engine::Error& e) {
    show_error(e.what());
  }
}

// The source is recorded even without a dental device, so te_set sees the switch as done and does
// not repeat it.
void TForm1::scswitchd() {
  session_.scan_source = ScanSource::dental;
  if (!settings_.dental) return;
  dev.dental.dental_source(true);
}

void TForm1::scswitchn() {
  session_.scan_source = ScanSource::normal;
  if (settings_.dental) dev.dental.dental_source(false);
}

}  // namespace orvexa
