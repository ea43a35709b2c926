/*
 * Keeps the owner and animal pages on two database tables and writes the study header the next
 * images carry. attach has to come before records_open, which returns at once without a session.
 * Opening, restoring and closing then carry the current owner and animal through the session's two
 * IDs. The animal list is a filter that filter_animals builds from the owner row at the moment it
 * is called, so the owner cursor has to be in place first. Engine faults raised inside guarded
 * become a message, and writehead turns the current rows and station facts into the header file.
 */
#include "records/records.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

#include "chart/procedure_map.h"
#include "core/texts.h"
#include "engine/error.h"
#include "platform/text.h"

namespace orvexa::records {

namespace {

// Index tags. The text given to seek has to fit the selected tag: an owner ID under kOwnerIdOrder,
// an animal ID under kAnimalIdOrder, and under kAnimalListOrder the owner ID directly followed by
// the animal ID.
constexpr const char* kOwnerIdOrder = "patient";
constexpr const char* kOwnerNameOrder = "pa_name";
constexpr const char* kAnimalIdOrder = "animal";
constexpr const char* kAnimalListOrder = "an_pat";

// False for a closed table as well as for one standing on no row, so a caller can read fields
// after it without asking active() first.
bool has_row(const engine::DataSet& d) { return d.active() && d.recno() != 0; }

}  // namespace

// mouse_up tests the same two conditions, so look has to stay unchanged between press and release
// or one bevel remains lowered.
void PanelButton::mouse_down() {
  if (look == PressedLook::inner || look == PressedLook::both) inner = Bevel::lowered;
  if (look == PressedLook::outer || look == PressedLook::both) outer = Bevel::lowered;
}

void PanelButton::mouse_up() {
  if (look == PressedLook::inner || look == PressedLook::both) inner = Bevel::raised;
  if (look == PressedLook::outer || look == PressedLook::both) outer = Bevel::raised;
}

// With the label "Owner" this gives "Delete Owner 000012 : Smith, Ann ? ", the trailing blank
// included.
std::string owner_delete_question(const RecordLabels& l, std::string_view id, std::string_view last,
                                  std::string_view first) {
  return "Delete " + l.owner + " " + std::string(id) + " : " + std::string(last) + ", " + std::string(first) + " ? ";
}

// With plain labels this gives "Delete Animal Rex : Canine from Owner Smith, Ann ? ".
std::string animal_delete_question(const RecordLabels& l, std::string_view name, std::string_view species,
                                   std::string_view owner_last, std::string_view owner_first) {
  return "Delete " + l.animal + " " + std::string(name) + " : " + std::string(species) + " from " + l.owner + " " +
         std::string(owner_last) + ", " + std::string(owner_first) + " ? ";
}

// "000041" gives "000042" and "999999" gives nothing. The sum is made in 64 bits, so adding one to
// the largest int cannot overflow.
std::optional<std::string> next_id(std::string_view last) {
  const std::int64_t n = std::int64_t{read_int(last)} + 1;
  if (n > 999999) return std::nullopt;
  // A last ID that reads as zero or less starts the count at "000001". Padding to six digits makes
  // the IDs sort as text in the same order as numbers.
  std::string id = std::to_string(std::max<std::int64_t>(n, 1));
  while (id.size() < 6) id.insert(id.begin(), '0');
  return id;
}

// A quote inside the ID is doubled so that it cannot end the literal early: O'1 becomes patientid
// = 'O''1'.
std::string owner_filter(std::string_view owner_id) {
  std::string q = "patientid = '";
  for (char c : owner_id) {
    if (c == '\'') q += '\'';
    q += c;
  }
  return q + "'";
}

// "20190321" is shown as "3/21/2019". A text that is not eight characters long is shown as it
// stands, and the digits are not checked as a date.
std::string dob_shown(std::string_view s) {
  if (s.size() != 8) return std::string(s);
  const int y = read_int(s.substr(0, 4)), m = read_int(s.substr(4, 2)), d = read_int(s.substr(6, 2));
  return std::to_string(m) + "/" + std::to_string(d) + "/" + std::to_string(y);
}

// The way back from dob_shown: "3/21/2019" becomes "20190321". A blank text gives an empty string,
// which clears the date, while nullopt means the text is no date.
std::optional<std::string> dob_stored(std::string_view shown) {
  const std::string t = trim(shown);
  if (t.empty()) return std::string();
  int parts[3] = {0, 0, 0};
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t from = at;
    while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at]))) ++at;
    // Refuses a missing part, as in "3//2019", and one longer than four digits, which also keeps
    // the number far inside an int. Leading zeros pass, so "03" is 3.
    if (at == from || at - from > 4) return std::nullopt;
    parts[i] = read_int(std::string_view(t).substr(from, at - from));
    if (i < 2) {
      if (at >= t.size() || t[at] != '/') return std::nullopt;
      ++at;
    }
  }
  // Anything after the year, as in "3/21/2019x", refuses the whole text.
  if (at != t.size()) return std::nullopt;
  const int m = parts[0], d = parts[1], y = parts[2];
  // February is given 29 days here and the leap test takes the last one away in other years:
  // 2/29/2000 passes, 2/29/1900 does not, since 1900 divides by 100 but not by 400.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month is tested before kDays is read, so the index stays between 0 and 11. A two-digit
  // year such as 19 falls below 1900 and is refused.
  if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1] || (m == 2 && d == 29 && !leap))
    return std::nullopt;
  const auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
  return std::to_string(y) + two(m) + two(d);
}

// These match gr_owner.titles position by position. The titles are set in the constructor and
// again in field_captions, so a column added or moved here needs the same change in both.
const std::vector<std::string>& Records::owner_columns() {
  static const std::vector<std::string> c = {"PATIENTID", "P_LNAME", "P_FNAME", "CITY", "STATE", "ZIP", "ADD1", "PHONE"};
  return c;
}

// Tied to gr_animal.titles in the same way.
const std::vector<std::string>& Records::animal_columns() {
  static const std::vector<std::string> c = {"ANIMALID", "A_NAME", "SPECIES", "BREED", "SEX", "NEUTERED", "DOB", "DOCTOR"};
  return c;
}

Records::Records(chart::ChartTables& tables, Services services)
    : tables_(tables),
      patient_(tables.patient),
      animal_(tables.animal),
      svc_(services),
      owner_grid_(patient_, owner_columns()),
      animal_grid_(animal_, animal_columns()) {
  try {
    // The width holds a last name of 20, the ", " and a first name of 20, as patientCalcFields
    // joins them.
    patient_.add_calc_field("p_name", 42);
  } catch (const engine::Error&) {
    // Added by an earlier records part on these tables: the same field.
  }
  // The three hooks capture this, while the tables can serve another records part later, so the
  // destructor has to take them off again.
  patient_.calc_fields = [this](engine::DataSet&) { patientCalcFields(); };
  patient_.after_open = [this](engine::DataSet&) { patientAfterOpen(); };
  animal_.after_open = [this](engine::DataSet&) { animalAfterOpen(); };
  // The animals are listed by owner (animalAfterOpen selects that order):
  // opening in the animal-ID order would sort every animal for nothing.
  animal_.open_first_tag = false;
  // FormCreate replaces the owner and animal captions with the station's labels; "Acquire Images"
  // is kept.
  pc_main.pages = {{"Owner", true}, {"Animal", true}, {"Acquire Images", true}};
  pc_main.active_page = tab_main;
  pc_owner.pages = {{"Find Owner", true}, {"Edit Owner", true}};
  pc_owner.active_page = find_page;
  pc_animal.pages = {{"Find Animal", true}, {"Edit Animal", true}};
  pc_animal.active_page = find_page;
  la_find.caption = "Find Name";
  la_acowner.caption = "not set";
  rb_sortname = {"Name", true};
  rb_sortid = {"Owner ID", false};
  bu_makecd.caption = "Make CD";
  bup_patsave.caption = "&Save Changes";
  bup_patcancel.caption = "&Cancel Changes";
  bup_an_save.caption = "&Save Changes";
  bup_an_cancel.caption = "&Cancel Changes";
  bu_aqim_an.caption = "Acquire Images";
  for (PanelButton* p : {&bup_addowner, &bup_an_save, &bup_an_cancel}) p->look = PressedLook::both;
  for (PanelButton* p : {&bu_addanimal, &bup_patsave, &bup_patcancel}) p->look = PressedLook::outer;
  bup_del_an.look = PressedLook::inner;
  gr_owner.titles = {"ID", "Last Name", "First Name", "City", "State", "ZIP", "Address", "PHONE"};
  gr_animal.titles = {"ID", "Name", "Species", "Breed", "Sex", "Neutered", "Birth Dt", "Doctor"};
}

// Undoes what the constructor changed on the shared tables: the hooks and the animal table's
// opening order. The p_name field stays, which is why the constructor accepts finding it already
// there.
Records::~Records() {
  patient_.calc_fields = nullptr;
  patient_.after_open = nullptr;
  animal_.after_open = nullptr;
  animal_.open_first_tag = true;
}

// Only the addresses of the settings and the session are kept, so both must outlive this object or
// be replaced by another attach. The view is moved in and owned here.
void Records::attach(const StationSettings& settings, Session& session, StationView view) {
  settings_ = &settings;
  session_ = &session;
  view_ = std::move(view);
}

void Records::show_error(const std::string& text) { svc_.dialogs.show_message(text); }

// Runs a step and tells an engine::Error to the user; other exceptions pass through. True means
// that fn came back without throwing, an early return inside it included. Nothing is rolled back:
// whatever fn did before the throw stays done.
template <typename Fn>
bool Records::guarded(Fn&& fn) {
  try {
    fn();
    return true;
  } catch (const engine::Error& e) {
    show_error(e.what());
    return false;
  }
}

// Takes the last row in the ID order as the highest ID and counts on from it. The table's order
// and filter are put back but its position is not, so a caller has to append or move the cursor
// afterwards.
std::string Records::allocate_id(engine::DataSet& table, const char* id_order, const char* field,
                                 const std::string& noun) {
  const std::string order = table.tag_name();
  const bool was_filtered = table.filtered();
  // The animal table is normally filtered to one owner. The highest ID among those animals may be
  // lower than another owner's, and the next number would then already be taken.
  table.set_filtered(false);
  table.select_tag(id_order);
  table.last();
  const auto id = next_id(has_row(table) ? table.field(field) : std::string());
  table.select_tag(order);
  table.set_filtered(was_filtered);
  // Thrown only after the order and filter are back, so a full number range does not leave the
  // list unfiltered or in the wrong order.
  if (!id) throw engine::Error("No " + noun + " can be added: the IDs end at 999999.");
  return *id;
}

// The marker file is looked for at each call, so the answer can change while the program runs. The
// tables do not use this folder: records_open takes theirs from the session.
std::string Records::installation_folder() const {
  return svc_.files.file_exists(texts::kInstRecordsMarker) ? texts::kInstRecords : texts::kInstDefault;
}

// Labels and colours start again from their defaults, so a second call does not keep values from a
// file that has since gone. The grid titles are left to field_captions.
void Records::FormCreate() {
  labels = RecordLabels{};
  // Either file may be absent (the defaults apply); one that is there but
  // cannot be read (not a regular file, too large) is told, and the defaults
  // apply all the same.
  const std::string file = installation_folder() + "\\" + kLabelsFile;
  std::string err;
  if (auto content = svc_.files.read_if_present(file, &err)) labels = read_labels(*content);
  else if (!err.empty()) show_error(err);
  const RecordLabels& l = labels;
  pc_main.pages[tab_main].caption = l.owner;
  pc_owner.pages[find_page].caption = "Find " + l.owner;
  pc_owner.pages[edit_page].caption = "Edit " + l.owner;
  la_lastname.caption = l.lastname;
  la_firstname.caption = l.firstname;
  pc_main.pages[tab_sub].caption = l.animal;
  pc_animal.pages[find_page].caption = "Find " + l.animal;
  pc_animal.pages[edit_page].caption = "Edit " + l.animal;
  la_an_name.caption = l.name;
  la_an_species.caption = l.species;
  la_an_breed.caption = l.breed;
  la_an_doctor.caption = l.doctor;
  bup_goan.caption = "Go to " + l.animal;
  bup_addowner.caption = "Add " + l.owner;
  bup_owndel.caption = "Delete " + l.owner;
  bu_addanimal.caption = "Add " + l.animal;
  bup_del_an.caption = "Delete " + l.animal;

  // The colours file is looked for in the installation folder, where the
  // program is started from.
  colors = Colors{};
  colors_file = false;
  const std::string cfile = installation_folder() + "\\" + kColorsFile;
  if (auto content = svc_.files.read_if_present(cfile, &err)) {
    colors = read_colors(*content);
    colors_file = true;
  } else if (!err.empty()) {
    show_error(err);
  }
}

// Both colours are checked before anything is written, and the members change only after the write
// succeeds, so a failure leaves the colours in use as they were.
bool Records::ColorButton1Click(const std::array<std::string, 3>& back, const std::array<std::string, 3>& button) {
  const auto b = color_text(back[0], back[1], back[2]);
  const auto u = color_text(button[0], button[1], button[2]);
  if (!b || !u) {
    show_error("Each colour component is two hexadecimal digits (00 to FF).");
    return false;
  }
  const Colors next{*b, *u};
  const Status st = svc_.files.write_atomic(installation_folder() + "\\" + kColorsFile, colors_text(next));
  if (!st) {
    show_error(st.text);
    return false;
  }
  colors = next;
  colors_file = true;
  return true;
}

// Reads labels, so it has to run after FormCreate to show the station's own words.
void Records::field_captions() {
  gr_owner.titles = {"ID", labels.lastname, labels.firstname, "City", "State", "ZIP", "Address", "PHONE"};
  gr_animal.titles = {"ID", labels.name, labels.species, labels.breed, "Sex", "Neutered", "Birth Dt", labels.doctor};
}

// records_open can fail between its two opens and leave the owners open alone, so code that needs
// both tables asks here.
bool Records::ready() const { return patient_.active() && animal_.active(); }

// ---- opening and restoring ----

void Records::records_open() {
  if (!session_) return;
  // The tables live in the installation folder itself (the program's own
  // folder), shared by every user of the station.
  guarded([&] {
    tables_.db_records.set_data_path(svc_.files.paths().host(session_->inst_dir));
    // Owners first: opening the animals runs animalAfterOpen, whose filter needs the owner row
    // that patientAfterOpen has just found.
    patient_.open();
    animal_.open();
  });
}

// The session knows the owner by ID but the list is shown by name. The row is therefore sought in
// the ID order, its record number noted, and the cursor sent back to it once the name order is
// selected.
void Records::patientAfterOpen() {
  patient_.select_tag(kOwnerIdOrder);
  if (session_) patient_.seek(session_->cur_owner_id);
  const std::uint32_t noted = patient_.recno();
  patient_.select_tag(kOwnerNameOrder);
  rb_sortname.checked = true;
  rb_sortid.checked = false;
  la_find.caption = "Find Name";
  if (noted) patient_.go_to(noted);
}

void Records::animalAfterOpen() {
  animal_.select_tag(kAnimalListOrder);
  filter_animals();
  // The list order's key is both IDs run together: owner "000012" and animal "000034" are sought
  // as "000012000034".
  if (session_) animal_.seek(session_->cur_owner_id + session_->cur_animal_id);
}

// The owner's ID is written into the filter text, so moving the owner cursor later does not change
// the list until this runs again. With no owner row the ID compared is blank, which keeps the
// animals of numbered owners out of the list.
void Records::filter_animals() {
  animal_.set_filter(owner_filter(has_row(patient_) ? patient_.field("PATIENTID") : std::string()));
  animal_.set_filtered(true);
}

// Runs through the calc_fields hook. An owner with both names blank gets ", ".
void Records::patientCalcFields() {
  patient_.set_field("p_name", patient_.field("P_LNAME") + ", " + patient_.field("P_FNAME"));
}

// If the owner row is not the session's owner, the first owner is taken and the session follows
// it; a missing animal is handled the same way within that owner's list. Empty tables leave the
// session's IDs as they were. The labels and header are written even when the database step
// failed.
void Records::records_restore() {
  if (!session_ || !ready()) return;
  guarded([&] {
    if (!has_row(patient_) || patient_.field("PATIENTID") != session_->cur_owner_id) {
      patient_.first();
      if (has_row(patient_)) session_->cur_owner_id = patient_.field("PATIENTID");
    }
    filter_animals();
    const bool found = animal_.seek(session_->cur_owner_id + session_->cur_animal_id);
    if (!found) {
      animal_.first();
      if (has_row(animal_)) session_->cur_animal_id = animal_.field("ANIMALID");
    }
  });
  status_labels();
  writehead();
}

// The header names the region, so choosing another one means writing it again.
Status Records::region_selected() {
  // The records pages tell their own failures.
  if (ready()) writehead();
  return {};
}

// Only notes the current rows for the next open or restore; the tables stay open. An empty list
// keeps the ID noted before.
void Records::records_close() {
  if (!session_ || !ready()) return;
  if (has_row(patient_)) session_->cur_owner_id = patient_.field("PATIENTID");
  if (has_row(animal_)) session_->cur_animal_id = animal_.field("ANIMALID");
}

// ---- pages ----

void Records::select_main_page(int page) {
  // Choosing the page already shown does nothing, so it cannot cancel an edit in progress.
  // Otherwise the old page's exit step runs before active_page changes and the new page's entry
  // step after it. Leaving an edit page drops unsaved changes.
  if (page == pc_main.active_page) return;
  if (pc_main.active_page == tab_main && pc_owner.active_page == edit_page) tab_editmainExit();
  if (pc_main.active_page == tab_sub && pc_animal.active_page == edit_page) pg_an_editExit();
  pc_main.active_page = page;
  if (page == tab_main && pc_owner.active_page == edit_page) tab_editmainEnter();
  if (page == tab_sub) tab_subEnter();
  if (page == TabSheet3) TabSheet3Enter();
}

void Records::select_owner_page(int page) {
  // Same order as in select_main_page: the exit step cancels the edit, and entering the edit page
  // starts a new one.
  if (page == pc_owner.active_page) return;
  if (pc_owner.active_page == edit_page) tab_editmainExit();
  pc_owner.active_page = page;
  if (page == edit_page) tab_editmainEnter();
}

void Records::select_animal_page(int page) {
  if (page == pc_animal.active_page) return;
  if (pc_animal.active_page == edit_page) pg_an_editExit();
  pc_animal.active_page = page;
}

// ---- owners ----

void Records::ed_findChange(const std::string& text) {
  ed_find.text = text;
  if (!patient_.active()) return;
  guarded([&] {
    // A text that matches nothing leaves the grid where it was.
    const std::uint32_t at = patient_.recno();
    // The tag chosen with the radio buttons decides whether the text is sought as a name or as an
    // ID. A position of 0 means there was no row to go back to.
    if (!patient_.seek(to_upper(text)) && at) patient_.go_to(at);
  });
}

void Records::rb_sortnameClick() {
  // The two buttons are kept exclusive by hand. They and the caption change even while the table
  // is closed, and patientAfterOpen sets them back to the name order.
  rb_sortname.checked = true;
  rb_sortid.checked = false;
  la_find.caption = "Find Name";
  if (patient_.active()) guarded([&] { patient_.select_tag(kOwnerNameOrder); });
}

void Records::rb_sortidClick() {
  rb_sortid.checked = true;
  rb_sortname.checked = false;
  la_find.caption = "Find Owner ID:";
  if (patient_.active()) guarded([&] { patient_.select_tag(kOwnerIdOrder); });
}

void Records::gr_ownerDblClick() { select_owner_page(edit_page); }

void Records::bup_addownerClick() {
  if (!ready()) return;
  guarded([&] {
    // The ID is drawn before the append because allocate_id switches the order and moves the
    // cursor, which a row in insert mode must not go through.
    const std::string id = allocate_id(patient_, kOwnerIdOrder, "PATIENTID", labels.owner);
    patient_.append();
    patient_.set_field("PATIENTID", id);
    if (pc_owner.active_page == edit_page) return;  // already there, in insert mode
    pc_owner.active_page = edit_page;
    tab_editmainEnter();
  });
}

void Records::bup_owndelClick() {
  // A row still being inserted is not stored yet, so there is nothing to delete; cancelling is the
  // way to drop it.
  if (!ready() || !has_row(patient_) || patient_.state() == engine::DataSetState::insert) return;
  const std::string id = patient_.field("PATIENTID");
  const std::string q = owner_delete_question(labels, id, patient_.field("P_LNAME"), patient_.field("P_FNAME"));
  if (svc_.dialogs.message_box(texts::kConfirmCaption, q, MsgKind::confirmation, MsgButtons::yes_no) != MsgResult::yes)
    return;
  guarded([&] {
    // Every animal of the owner, whatever the animal list shows now.
    animal_.cancel();
    animal_.set_filtered(false);
    // The record numbers are collected first and the rows deleted afterwards, so that no deletion
    // disturbs the walk through the table.
    std::vector<std::uint32_t> doomed;
    for (animal_.first(); !animal_.eof(); animal_.next())
      if (animal_.field("PATIENTID") == id) doomed.push_back(animal_.recno());
    for (std::uint32_t r : doomed) {
      animal_.go_to(r);
      animal_.delete_record();
    }
    // Turns the earlier filter text back on; it was only switched off for the walk.
    animal_.set_filtered(true);
    animal_.first();
    // The owner goes last: a fault among the animals leaves their owner on file instead of animals
    // that belong to nobody.
    patient_.delete_record();
    svc_.dialogs.show_message(labels.owner + " Deleted.");
  });
}

void Records::bup_goanClick() {
  pc_animal.active_page = find_page;
  select_main_page(tab_sub);
}

void Records::bu_makecdClick() {
  if (show_export) show_export();
}

void Records::tab_editmainEnter() {
  // An appended row may have no record number yet, so the insert state also counts as something to
  // edit.
  if (!has_row(patient_) && patient_.state() != engine::DataSetState::insert) return;
  guarded([&] { patient_.edit(); });
}

void Records::tab_editmainExit() {
  if (patient_.active()) patient_.cancel();
}

void Records::bup_patsaveClick() {
  if (!patient_.active()) return;
  // The post comes before the page change because leaving the edit page cancels what is pending.
  // When it fails the page stays open, so the typed values are not dropped that way.
  if (guarded([&] {
        if (patient_.state() != engine::DataSetState::browse) patient_.post();
      }))
    select_owner_page(find_page);
}

void Records::bup_patcancelClick() {
  // Cancelled here as well, because select_owner_page returns without its exit step when the find
  // page is already showing.
  if (patient_.active()) patient_.cancel();
  select_owner_page(find_page);
}

// ---- animals ----

void Records::status_labels() {
  // Without an owner row the caption reads "Current Owner: , ". la_acowner gets the whole caption
  // here but only the name in tab_subEnter.
  const std::string owner = owner_field("P_LNAME") + ", " + owner_field("P_FNAME");
  la_cowner.caption = "Current " + labels.owner + ": " + owner;
  la_cname.caption = labels.animal + " " + labels.name + ": " + animal_field("A_NAME");
  la_cspecies.caption = labels.species + ": " + animal_field("SPECIES");
  la_acowner.caption = la_cowner.caption;
}

void Records::tab_subEnter() {
  la_acowner.caption = owner_field("P_LNAME") + ", " + owner_field("P_FNAME");
  if (!ready()) return;
  guarded([&] {
    // Another owner may have been chosen on the owner page since the list was last built, so it is
    // built again and its first animal becomes current.
    filter_animals();
    animal_.first();
  });
}

void Records::bu_addanimalClick() {
  if (!ready() || !has_row(patient_)) return;
  guarded([&] {
    // A pending edit is dropped first, since allocate_id is about to move the cursor.
    animal_.cancel();
    const std::string id = allocate_id(animal_, kAnimalIdOrder, "ANIMALID", labels.animal);
    animal_.select_tag(kAnimalListOrder);
    filter_animals();
    // Appended into the owner's list and left in insert mode, so that
    // "Cancel Changes" (or leaving the page) leaves no blank animal behind.
    animal_.append();
    animal_.set_field("ANIMALID", id);
    // Ties the animal to the current owner; without it the new row would not match the list's
    // filter once saved.
    animal_.set_field("PATIENTID", patient_.field("PATIENTID"));
    pc_animal.active_page = edit_page;
  });
}

void Records::bup_del_anClick() {
  if (!ready() || !has_row(animal_) || animal_.state() == engine::DataSetState::insert) return;
  const std::string q = animal_delete_question(labels, animal_.field("A_NAME"), animal_.field("SPECIES"),
                                               owner_field("P_LNAME"), owner_field("P_FNAME"));
  if (svc_.dialogs.message_box(texts::kConfirmCaption, q, MsgKind::confirmation, MsgButtons::yes_no) != MsgResult::yes)
    return;
  if (guarded([&] { animal_.delete_record(); })) svc_.dialogs.show_message(labels.animal + " Deleted.");
}

std::vector<std::string> Records::chart_species() { return chart::chart_names(tables_).species; }

void Records::bu_aqim_anClick() {
  // Before the page is entered: the header written there names the region
  // the species change leaves.
  if (acquire_species && ready() && has_row(animal_)) acquire_species(animal_field("SPECIES"));
  select_main_page(TabSheet3);
}

void Records::pg_an_editExit() {
  if (animal_.active()) animal_.cancel();
}

void Records::bup_an_saveClick() {
  // Nothing is pending in browse state, so there is nothing to check or save.
  if (!animal_.active() || animal_.state() == engine::DataSetState::browse) return;
  const std::string id = animal_.field("ANIMALID");
  // The animal ID names the animal in every DICOM result: another animal's
  // ID, or one that is not six digits, would mix two animals' images.
  bool digits = id.size() == 6 && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) {
    show_error("The " + labels.animal + " ID must be six digits: " + id);
    return;
  }
  bool taken = false;
  if (!guarded([&] {
        // A cursor of its own over the same rows: the animal being edited stays as it is.
        engine::DataSet all(tables_.db_records, animal_.alias());
        all.open_first_tag = false;
        all.open();
        // The scan has no filter and so covers every owner's animals. The edited animal's stored
        // row is passed over by record number, or saving it with its ID unchanged would be
        // refused.
        for (all.first(); !all.eof() && !taken; all.next())
          taken = all.recno() != animal_.recno() && all.field("ANIMALID") == id;
      }))
    return;
  if (taken) {
    show_error("The " + labels.animal + " ID " + id + " belongs to another " + labels.animal + ".");
    return;
  }
  // Unlike saving an owner, this stays on the edit page.
  guarded([&] { animal_.post(); });
}

void Records::bup_an_cancelClick() {
  if (animal_.active()) animal_.cancel();
}

void Records::TabSheet3Enter() {
  status_labels();
  writehead();
}

// ---- the study header ----

StudyFacts Records::study_facts() const {
  StudyFacts f;
  f.last_name = owner_field("P_LNAME");
  f.first_name = owner_field("P_FNAME");
  f.owner_id = owner_field("PATIENTID");
  f.animal_id = animal_field("ANIMALID");
  f.dob = animal_field("DOB");
  f.species = animal_field("SPECIES");
  f.breed = animal_field("BREED");
  f.animal_name = animal_field("A_NAME");
  f.doctor = animal_field("DOCTOR");
  f.sex = animal_field("SEX");
  f.neutered = animal_field("NEUTERED");
  // Comes after the animal's fields because the station's species is used only where the animal
  // has none.
  add_station_facts(f, view_, settings_, wall_clock);
  // The step's lines are added only while its own owner and animal are current, so its study never
  // lands on another animal. picked_ is not cleared, so going back to that animal brings them
  // back.
  if (picked_ && picked_->owner_id == f.owner_id && picked_->animal_id == f.animal_id)
    add_worklist_lines(f, picked_->item);
  return f;
}

// "0.2" with "sec" gives "200", and "12.4" with "ms" gives "12". An unknown unit, a sign, an
// exponent or a second point gives an empty text, as does a time of zero or one above 1000
// seconds.
std::string exposure_ms(std::string_view shown, std::string_view unit) {
  const std::string t = trim(shown), u = to_lower(trim(unit));
  const double scale = u == "msec" || u == "ms" ? 1 : u == "sec" || u == "s" ? 1000 : 0;
  if (t.empty() || scale == 0 || t.find_first_not_of("0123456789.") != std::string::npos ||
      t.find_first_of("0123456789") == std::string::npos || std::count(t.begin(), t.end(), '.') > 1)
    return {};
  const double ms = read_real(t) * scale;
  if (!(ms > 0) || ms > 1e6) return {};
  return std::to_string(std::llround(ms));
}

void add_station_facts(StudyFacts& f, const StationView& view, const StationSettings* settings,
                       const std::function<std::int64_t()>& wall_clock) {
  if (view.region_text) f.region = view.region_text();
  if (view.kvp_text) f.kvp = view.kvp_text();
  if (view.mas_text) f.mas = view.mas_text();
  if (settings) {
    f.clinic = settings->clinic_name;
    f.cr_present = settings->cr_present;
  }
  if (view.time_text && settings) f.exposure_ms = exposure_ms(view.time_text(), settings->time_unit);
  // Runs after the settings, so an institution supplied by the view replaces the clinic name.
  if (view.institution) f.clinic = view.institution();
  if (view.station_name) f.station_name = view.station_name();
  if (view.species_text && f.species.empty()) f.species = view.species_text();
  const std::time_t t = static_cast<std::time_t>(wall_clock ? wall_clock() : std::time(nullptr));
  std::tm tm{};
  localtime_r(&t, &tm);
  f.study_date = short_date(tm);
}

namespace {

// A worklist value cut to what a table field holds, never inside a UTF-8
// character.
std::string fit(const std::string& v, std::size_t n) {
  // n counts bytes, not characters. Cutting "Zoë" (four bytes in UTF-8) to 3 would split the ë;
  // the loop steps back to its first byte and the result is "Zo".
  if (v.size() <= n) return v;
  while (n > 0 && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80) --n;
  return v.substr(0, n);
}

}  // namespace

// Finds or adds the step's owner, then its animal, makes both current and writes the header. False
// can also mean that only the header failed, with owner and animal already filed.
bool Records::pick_worklist(const net::WorklistItem& w) {
  if (!ready()) return false;
  // The search below moves both cursors, which would disturb a row being edited.
  if (owner_editing() || animal_editing()) {
    show_error("Save or cancel the " + labels.owner + " or " + labels.animal +
               " being edited before picking from the worklist.");
    return false;
  }
  const WorklistPatient p = worklist_patient(w);
  // Cut before the lookup, because a long name was stored cut and the full one would not match it.
  const std::string last = fit(p.owner_last, 20), first = fit(p.owner_first, 20), name = fit(p.animal_name, 20);
  if (p.owner_id.empty() && last.empty()) {
    show_error("The worklist step names no " + labels.owner +
               " (no Responsible Person or Patient's Name), so it cannot be filed.");
    return false;
  }
  std::string owner_id, animal_id;
  const bool done = guarded([&] {
    // The owner. Lookups compare values as values (no filter expression is
    // built from them), so no quote in a name can change what is found.
    const std::string order = patient_.tag_name();
    patient_.select_tag(kOwnerIdOrder);
    bool found = false;
    // The field is compared in full after the seek, so a mere partial match does not pass as the
    // owner.
    if (!p.owner_id.empty()) found = patient_.seek(p.owner_id) && patient_.field("PATIENTID") == p.owner_id;
    // An ID that is not on file falls back to the name. The owner found that way keeps the ID on
    // file, which is why owner_id is read from the row and not from the step.
    if (!found && !last.empty()) found = patient_.locate({{"P_LNAME", last}, {"P_FNAME", first}});
    if (!found) {
      std::string id = p.owner_id;
      if (id.empty()) id = allocate_id(patient_, kOwnerIdOrder, "PATIENTID", labels.owner);
      patient_.append();
      patient_.set_field("PATIENTID", id);
      patient_.set_field("P_LNAME", last);
      patient_.set_field("P_FNAME", first);
      patient_.post();
    }
    owner_id = patient_.field("PATIENTID");
    // The row is noted and returned to after the order changes, because filter_animals below lists
    // the animals of whichever owner is current.
    const std::uint32_t owner_row = patient_.recno();
    patient_.select_tag(order);
    patient_.go_to(owner_row);

    // The animal: its ID is unique over all owners.
    animal_.set_filtered(false);
    animal_.select_tag(kAnimalIdOrder);
    // Set when the step's animal ID is on file, whoever owns it. If "000034" belongs to owner
    // "000012" and the step is for "000020", the ID cannot be used again, and unless the name
    // matches one of that owner's animals a new ID is allocated.
    bool id_taken = false;
    found = false;
    if (!p.animal_id.empty() && animal_.seek(p.animal_id) && animal_.field("ANIMALID") == p.animal_id) {
      id_taken = true;
      found = animal_.field("PATIENTID") == owner_id;
    }
    if (!found && !name.empty()) {
      animal_.select_tag(kAnimalListOrder);
      filter_animals();
      found = animal_.locate({{"A_NAME", name}});
      animal_.set_filtered(false);
      animal_.select_tag(kAnimalIdOrder);
    }
    // An animal already on file is used as it stands; the step's species, breed, sex and birth
    // date go only into a new row.
    if (found) {
      animal_id = animal_.field("ANIMALID");
    } else {
      animal_id = p.animal_id.empty() || id_taken ? allocate_id(animal_, kAnimalIdOrder, "ANIMALID", labels.animal)
                                                  : p.animal_id;
      animal_.append();
      animal_.set_field("PATIENTID", owner_id);
      animal_.set_field("ANIMALID", animal_id);
      animal_.set_field("A_NAME", name);
      animal_.set_field("SPECIES", fit(p.species, 20));
      animal_.set_field("BREED", fit(p.breed, 20));
      animal_.set_field("SEX", p.sex);
      animal_.set_field("DOB", p.dob);
      animal_.post();
    }
    animal_.select_tag(kAnimalListOrder);
    filter_animals();
    animal_.seek(owner_id + animal_id);
  });
  if (!done) {
    // Nothing half-added stays behind in insert mode.
    guarded([&] {
      // The owner's insert is cancelled before filter_animals reads the owner row. An owner that
      // was already posted stays on file.
      patient_.cancel();
      animal_.cancel();
      animal_.select_tag(kAnimalListOrder);
      filter_animals();
    });
    return false;
  }
  if (session_) {
    session_->cur_owner_id = owner_id;
    session_->cur_animal_id = animal_id;
  }
  // Set before writehead, since study_facts compares it with the current rows to decide on the
  // worklist lines.
  picked_ = Picked{owner_id, animal_id, w};
  status_labels();
  return writehead();
}

// Builds the whole header anew from the current rows on each call, so it has to be called after
// the rows, region or step have changed.
bool Records::writehead() {
  const Status st = svc_.files.write_atomic(kHeaderFile, header_text(study_facts()));
  if (!st) show_error(st.text);
  return static_cast<bool>(st);
}

// ---- grids and fields ----

Records::Rows Records::rows_of(GridRows& grid) {
  // Refreshes the grid before copying it. rows and recnos run in parallel, and a row number handed
  // to select_owner_row or select_animal_row counts in the grid as last refreshed.
  grid.update();
  Rows r;
  for (int i = 0; i < grid.size(); ++i) {
    std::vector<std::string> row;
    for (int c = 0; c < grid.columns(); ++c) row.push_back(grid.cell(i, c));
    r.rows.push_back(std::move(row));
    r.recnos.push_back(grid.recno(i));
  }
  r.current = grid.current();
  return r;
}

Records::Rows Records::owner_rows() { return rows_of(owner_grid_); }
Records::Rows Records::animal_rows() { return rows_of(animal_grid_); }

void Records::select_owner_row(int row) {
  if (row < 0 || row >= owner_grid_.size() || !patient_.active()) return;
  guarded([&] { patient_.go_to(owner_grid_.recno(row)); });
}

void Records::select_animal_row(int row) {
  if (row < 0 || row >= animal_grid_.size() || !animal_.active()) return;
  guarded([&] { animal_.go_to(animal_grid_.recno(row)); });
}

std::string Records::owner_field(std::string_view name) const {
  // Wider than has_row: a row being inserted can be read before it has a record number. Without a
  // row the answer is an empty text.
  return patient_.active() && (patient_.recno() != 0 || patient_.state() == engine::DataSetState::insert)
             ? patient_.field(name)
             : std::string();
}

std::string Records::animal_field(std::string_view name) const {
  return animal_.active() && (animal_.recno() != 0 || animal_.state() == engine::DataSetState::insert)
             ? animal_.field(name)
             : std::string();
}

bool Records::set_owner_field(std::string_view name, const std::string& value) {
  if (!patient_.active() || (patient_.recno() == 0 && patient_.state() != engine::DataSetState::insert)) return false;
  return guarded([&] { patient_.set_field(name, value); });
}

bool Records::set_animal_field(std::string_view name, const std::string& value) {
  if (!animal_.active() || (animal_.recno() == 0 && animal_.state() == engine::DataSetState::browse)) return false;
  return guarded([&] { animal_.set_field(name, value); });
}

bool Records::set_animal_dob(const std::string& shown) {
  const auto stored = dob_stored(shown);
  if (!stored) {
    show_error("\"" + shown + "\" is not a date: the birth date is month/day/year, for example 3/21/2019.");
    return false;
  }
  // "03/21/2019" and "3/21/2019" store the same value, so retyping a date in another form writes
  // nothing.
  if (*stored == animal_field("DOB")) return true;
  return set_animal_field("DOB", *stored);
}

// A row being inserted counts as being edited; a closed table does not.
bool Records::owner_editing() const { return patient_.active() && patient_.state() != engine::DataSetState::browse; }
bool Records::animal_editing() const { return animal_.active() && animal_.state() != engine::DataSetState::browse; }

}  // namespace orvexa::records
