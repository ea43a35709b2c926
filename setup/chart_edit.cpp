// The "Edit Technique/Image Processing" page: the three linked grids and the
// add, copy and delete operations on species, regions and sizes.
//
// While an operation walks a table its scroll events are held back, so the
// station does not pick every row met; the grids are linked again at the end.
// Copies put the new name into the scratch copy before its rows join the
// table, and find their rows as the last ones appended (another station's
// rows appended meanwhile come before them), so a copy that stops part way
// never leaves duplicates under the old name or renames another station's rows.

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "chart/filter_text.h"
#include "engine/data_set.h"
#include "engine/database.h"
#include "engine/error.h"
#include "platform/text.h"
#include "setup/setup.h"
#include "setup/setup_texts.h"

namespace orvexa {

namespace {

// Holds the scroll events of the chart's data sets for a scope.
struct Quiet {
  // The destructor gives the events back, so early returns and engine errors need no care of their
  // own.
  explicit Quiet(chart::ChartTables& t) : tables(t) { tables.suppress_scroll_events(); }
  ~Quiet() { tables.restore_scroll_events(); }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
  chart::ChartTables& tables;
};

// Lets the technique table take appended rows for a scope (the grid never may).
struct AllowAppends {
  // The earlier setting is remembered and put back, not simply set to false.
  explicit AllowAppends(engine::DataSet& d) : set(d), was(d.appends_allowed) { set.appends_allowed = true; }
  ~AllowAppends() { set.appends_allowed = was; }
  AllowAppends(const AllowAppends&) = delete;
  AllowAppends& operator=(const AllowAppends&) = delete;
  engine::DataSet& set;
  bool was;
};

// Record number 0 means there is no current row; that and a closed table both read as empty text.
std::string row_field(const engine::DataSet& d, const char* field) {
  return d.active() && d.recno() != 0 ? d.field(field) : std::string();
}

bool editing(const engine::DataSet& d) {
  return d.state() == engine::DataSetState::edit || d.state() == engine::DataSetState::insert;
}

// An unknown field gives 0, which ask_chart_name takes as no limit.
std::size_t width_of(const engine::DataSet& d, const char* field) {
  for (const auto& f : d.fields())
    if (iequals(f.name, field)) return f.length;
  return 0;
}

// Blanks around the number and one leading sign are allowed: " 07 " and "-3" pass, while an empty
// text, "+" and "7a" do not.
bool is_whole_number(const std::string& s) {
  const std::string t = trim(s);
  std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  if (i >= t.size()) return false;
  for (; i < t.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  return true;
}

}  // namespace

// Runs fn and turns an engine error into a message and false; exceptions of other types pass
// through. A return inside fn only leaves fn, so the result is still true.
template <class Fn>
bool Tsetup::guarded(Fn&& fn) {
  try {
    fn();
    return true;
  } catch (const engine::Error& e) {
    // An operation that stopped leaves no half-made row in editing.
    for (engine::DataSet* d : {&species, &regions, &tech})
      if (d->active() && d->state() == engine::DataSetState::insert) d->cancel();
    svc.dialogs.show_message(e.what());
    return false;
  }
}

std::string Tsetup::next_order(const std::string& last) {
  char b[16];
  // A last order read as 7 gives "08". The leading zero makes text order and number order agree up
  // to 99.
  std::snprintf(b, sizeof b, "%02d", read_int(last) + 1);
  // From 100 on the two-character field keeps the first two digits.
  return std::string(b).substr(0, 2);
}

namespace {

// Whether a species of that name (case ignored) exists; the current row is
// kept.
bool species_taken(engine::DataSet& species, const std::string& name) {
  // The search moves the table's cursor over every row, so callers hold the scroll events back
  // before calling.
  const std::uint32_t was = species.recno();
  bool taken = false;
  for (species.first(); !species.eof(); species.next()) taken = taken || iequals(species.field("SPECIES"), name);
  if (was) species.go_to(was);
  return taken;
}

}  // namespace

std::optional<std::string> Tsetup::ask_chart_name(const std::string& caption, const std::string& prompt,
                                                   engine::DataSet& d, const char* field, bool upper) {
  // Empty comes back both for a cancelled box and for a refused name. The refusal has been shown
  // by then, so callers simply return. Capitals are applied before the length is checked.
  const auto typed = svc.dialogs.input_box(caption, prompt, "");
  if (!typed) return std::nullopt;
  const std::string name = upper ? to_upper(*typed) : *typed;
  std::string why;
  const std::size_t width = width_of(d, field);
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would count as
  // control characters.
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    why = "\"" + name + "\" holds a control character.";
  else if (width && name.size() > width)
    why = "\"" + name + "\" is longer than the " + std::to_string(width) + " characters of " + field + ".";
  else
    return name;
  svc.dialogs.show_message(texts::kNotStored + why);
  return std::nullopt;
}

// ---- species ----

void Tsetup::bu_spaddClick() {
  if (!species.active()) return;
  const auto asked = ask_chart_name("Add Species", "Enter New Species", species, "SPECIES");
  if (!asked) return;
  const std::string name = *asked;
  {
    // This scope closes before re_filter below, so the regions are linked with the scroll events
    // back on.
    Quiet q(tables);
    if (species_taken(species, name)) return svc.dialogs.show_message(texts::kNotStored + std::string("the species \"") + name + "\" exists already.");
    if (!guarded([&] {
          species.last();
          // Read before the append, after which the current row is the new one.
          const std::string order = next_order(row_field(species, "SP_ORDER"));
          species.append();
          species.set_field("SPECIES", name);
          species.set_field("SP_ORDER", order);
          species.post();
        }))
      return;
  }
  // The new species is the current one; its (empty) regions follow.
  guarded([&] { re_filter(); });
}

void Tsetup::bu_spcopyClick() {
  if (!species.active() || species.recno() == 0) return;
  const std::string from = species.field("SPECIES");
  const auto asked = ask_chart_name("Copy Species", "Copy " + from + " to New Species", species, "SPECIES");
  if (!asked) return;
  const std::string name = *asked;
  Quiet q(tables);
  // copy_rows moves the cursors and drops filter and tag, so the places and the technique filter
  // are noted before the first copy.
  const std::uint32_t species_at = species.recno();
  if (species_taken(species, name)) return svc.dialogs.show_message(texts::kNotStored + std::string("the species \"") + name + "\" exists already.");

  const std::uint32_t region_at = regions.recno();
  const std::uint32_t tech_at = tech.recno();
  const std::string tech_filter = tech.filter();
  guarded([&] {
    copy_rows(regions, "SPECIES", name);
    regions.select_tag("regions");
    regions.set_filtered(true);
    if (region_at) regions.go_to(region_at);

    tech.set_filtered(false);
    // The saved filter gives way to one on the species alone, so the copy takes in the sizes of
    // all its regions. Both sides of the comparison are in capitals.
    tech.set_filter("upper( species ) = " + chart::filter_quote(to_upper(chart::pad(from))));
    tech.set_filtered(true);
    // Technique rows carry species and region names in capitals, while the other two tables keep
    // them as typed. That is why comparisons against technique rows ignore case.
    copy_rows(tech, "SPECIES", to_upper(name));
    tech.select_tag("tech");
    tech.set_filter(tech_filter);
    tech.set_filtered(true);
    if (tech_at) tech.go_to(tech_at);

    // The species row comes after its regions and sizes, so a copy that stops earlier adds no
    // species of the new name to the list.
    species.last();
    const std::string order = next_order(row_field(species, "SP_ORDER"));
    species.append();
    species.set_field("SPECIES", name);
    species.set_field("SP_ORDER", order);
    species.post();
    species.go_to(species_at);
  });
  // Whatever happened part way, the tables show the species the operator was on.
  try {
    // When the copy ran through, both tests find nothing to do. After a stop in between, the
    // species-wide filter or a filter switched off gives it away and the old state is set again.
    if (!tech.filtered() || tech.filter() != tech_filter) {
      tech.select_tag("tech");
      tech.set_filter(tech_filter);
      tech.set_filtered(true);
    }
    if (!regions.filtered()) {
      regions.select_tag("regions");
      regions.set_filtered(true);
    }
  } catch (const engine::Error& e) {
    svc.dialogs.show_message(e.what());
  }
}

void Tsetup::bu_spdelClick() {
  if (!species.active() || species.recno() == 0) return;
  const std::string name = species.field("SPECIES");
  if (svc.dialogs.message_box(texts::kConfirmCaption, "Delete All Information for Species " + name + "? ",
                              MsgKind::confirmation, MsgButtons::yes_no) != MsgResult::yes)
    return;
  {
    Quiet q(tables);
    guarded([&] {
      // The filter is lifted so that the walk meets every region's sizes, not just those in view.
      tech.set_filtered(false);
      // Rows deleted on the way stay in view, so the walk keeps its place; the deleted() test then
      // passes over rows that were deleted before.
      tech.set_show_deleted(true);
      for (tech.first(); !tech.eof(); tech.next())
        if (!tech.deleted() && iequals(tech.field("SPECIES"), name)) tech.delete_record();
      tech.set_show_deleted(false);
      regions.set_filtered(false);
      regions.set_show_deleted(true);
      // The exact comparison fits here, because region rows hold the species name as the species
      // table spells it.
      for (regions.first(); !regions.eof(); regions.next())
        if (!regions.deleted() && regions.field("SPECIES") == name) regions.delete_record();
      regions.set_show_deleted(false);
      // Last of the three, so if an error stops the walks the species is still listed and can be
      // deleted again.
      species.delete_record();
      species.first();
    });
    // An error inside a walk skips the line that hides deleted rows again; this makes up for it.
    for (engine::DataSet* d : {&tech, &regions})
      if (d->show_deleted()) d->set_show_deleted(false);
  }
  guarded([&] { re_filter(); });
}

// ---- regions ----

void Tsetup::bu_readdClick() {
  if (!species.active() || species.recno() == 0) return;
  const std::string sp = species.field("SPECIES");
  const auto asked = ask_chart_name("Add Region", "Enter New Region for " + sp, regions, "REGION");
  if (!asked) return;
  const std::string name = *asked;
  {
    Quiet q(tables);
    bool taken = false;
    std::string last_order;
    guarded([&] {
      for (regions.first(); !regions.eof(); regions.next()) {
        // The species must match exactly and the region apart from case, so two species can each
        // have a region of the same name.
        taken = taken || (regions.field("SPECIES") == sp && iequals(regions.field("REGION"), name));
        last_order = regions.field("RE_ORDER");
      }
    });
    if (taken)
      return svc.dialogs.show_message(texts::kNotStored + std::string("the region \"") + name + "\" of " + sp +
                                      " exists already.");
    guarded([&] {
      // The last order is read while the filter is still on; only then is the filter lifted for
      // the new row.
      regions.last();
      const std::string order = next_order(row_field(regions, "RE_ORDER"));
      regions.set_filtered(false);
      regions.append();
      regions.set_field("SPECIES", sp);
      regions.set_field("REGION", name);
      regions.set_field("RE_ORDER", order);
      regions.post();
    });
    // In a call of its own so that the filter comes back even when the append failed.
    guarded([&] { regions.set_filtered(true); });
  }
  guarded([&] { te_filter(); });
}

void Tsetup::bu_recopyClick() {
  if (!regions.active() || regions.recno() == 0) return;
  const std::string from = regions.field("REGION");
  const std::string sp = regions.field("SPECIES");
  const auto asked = ask_chart_name("Copy Region", "Copy " + from + " to New Region", regions, "REGION");
  if (!asked) return;
  const std::string name = *asked;
  Quiet q(tables);
  // Both places and the technique filter are noted first, since the search for the name already
  // moves the region cursor.
  const std::uint32_t region_at = regions.recno();
  const std::uint32_t tech_at = tech.recno();
  const std::string tech_filter = tech.filter();
  bool taken = false;
  std::string order;
  guarded([&] {
    for (regions.first(); !regions.eof(); regions.next())
      taken = taken || (regions.field("SPECIES") == sp && iequals(regions.field("REGION"), name));
    regions.last();
    // Worked out before anything is copied, so no technique row is left
    // without its region when the order cannot be had.
    order = next_order(row_field(regions, "RE_ORDER"));
    // Back to the region being copied, before anything is stored.
    regions.go_to(region_at);
  });
  if (taken)
    return svc.dialogs.show_message(texts::kNotStored + std::string("the region \"") + name + "\" of " + sp +
                                    " exists already.");
  guarded([&] {
    // No filter is set here, unlike in the species copy: the rows copied are those of the filter
    // already on the technique table, which must therefore still belong to this region.
    copy_rows(tech, "REGION", to_upper(name));
    tech.select_tag("tech");
    tech.set_filter(tech_filter);
    tech.set_filtered(true);
    if (tech_at) tech.go_to(tech_at);

    // Filter and tag are off while the row is appended and filled, and return once it is posted;
    // only then can the cursor go back to the old region.
    regions.set_filtered(false);
    regions.select_no_tag();
    regions.append();
    regions.set_field("REGION", name);
    regions.set_field("SPECIES", sp);
    regions.set_field("RE_ORDER", order);
    regions.post();
    regions.select_tag("regions");
    regions.set_filtered(true);
    regions.go_to(region_at);
  });
  try {
    // copy_rows leaves a table without tag and filter, so an empty tag name or a filter that is
    // off shows that the block above stopped before its restoring lines.
    if (regions.tag_name().empty()) regions.select_tag("regions");
    if (!regions.filtered()) regions.set_filtered(true);
    if (tech.tag_name().empty() || !tech.filtered()) {
      tech.select_tag("tech");
      tech.set_filter(tech_filter);
      tech.set_filtered(true);
    }
  } catch (const engine::Error& e) {
    svc.dialogs.show_message(e.what());
  }
}

void Tsetup::bu_redelClick() {
  if (!regions.active() || regions.recno() == 0 || species.recno() == 0) return;
  const std::string sp = species.field("SPECIES");
  const std::string re = regions.field("REGION");
  if (svc.dialogs.message_box(texts::kConfirmCaption,
                              "Delete All Information for Region " + re + " of Species " + sp + "? ",
                              MsgKind::confirmation, MsgButtons::yes_no) != MsgResult::yes)
    return;
  // With both sides in capitals one comparison serves both tables, though only the technique rows
  // are stored that way.
  const std::string usp = to_upper(sp), ure = to_upper(re);
  {
    Quiet q(tables);
    guarded([&] {
      // Sizes go before the region row, so after a stop among the sizes the region is still there
      // to be deleted again.
      for (engine::DataSet* d : {&tech, &regions}) {
        d->set_filtered(false);
        d->set_show_deleted(true);
        for (d->first(); !d->eof(); d->next())
          if (!d->deleted() && to_upper(d->field("SPECIES")) == usp && to_upper(d->field("REGION")) == ure)
            d->delete_record();
        d->set_show_deleted(false);
      }
    });
    for (engine::DataSet* d : {&tech, &regions})
      if (d->show_deleted()) d->set_show_deleted(false);
  }
  guarded([&] { re_filter(); });
}

// ---- sizes ----

void Tsetup::bu_teaddClick() {
  if (!tech.active() || species.recno() == 0 || regions.recno() == 0) return;
  const std::string sp = species.field("SPECIES");
  const std::string re = regions.field("REGION");
  bool added = false;
  {
    Quiet q(tables);
    // The result is kept because the move to the last row below makes sense only when a row was
    // added.
    added = guarded([&] {
      std::string last;
      // The walk ends with the order of the last size in view; in a region without sizes the text
      // stays empty.
      for (tech.first(); !tech.eof(); tech.next()) last = tech.field("TE_ORDER");
      const std::string order = next_order(last);
      // Lives until the end of this lambda, so appends are closed again before the cursor moves to
      // the new row.
      AllowAppends allow(tech);
      tech.append();
      tech.set_field("SPECIES", to_upper(sp));
      tech.set_field("REGION", to_upper(re));
      tech.set_field("TE_ORDER", order);
      // The gate fills the exposure values with their lowest steps.
      tech.post();
    });
  }
  // The new size is the last of the region; its SIZE is typed next.
  if (added) guarded([&] { tech.last(); });
}

void Tsetup::bu_tecopyClick() {
  if (!tech.active() || tech.recno() == 0) return;
  const std::string size = tech.field("SIZE");
  // The final true asks for capitals, so the size is checked and stored in that form.
  const auto asked = ask_chart_name("Copy Size", "Copy " + size + " to New Size", tech, "SIZE", true);
  if (!asked) return;
  const std::string name = *asked;
  Quiet q(tables);
  const std::uint32_t tech_at = tech.recno();
  const std::string tech_filter = tech.filter();
  const std::string sp = tech.field("SPECIES"), re = tech.field("REGION");
  std::string last;
  bool taken = false;
  guarded([&] {
    // One walk gives both answers: whether the size exists already, and the order of the last row.
    for (tech.first(); !tech.eof(); tech.next()) {
      last = tech.field("TE_ORDER");
      taken = taken || iequals(tech.field("SIZE"), name);
    }
    tech.go_to(tech_at);
  });
  if (taken)
    return svc.dialogs.show_message(texts::kNotStored + std::string("the size \"") + name + "\" exists already.");
  // Checked before anything is changed. An empty or non-numeric order ends the copy here, while
  // "07" goes on to become "08".
  if (!is_whole_number(last))
    return svc.dialogs.show_message("'" + last + "' is not a valid integer value (TE_ORDER of the last size)");
  const std::string order = next_order(last);
  guarded([&] {
    tech.set_filtered(false);
    // Each part is padded before joining so that it lines up with its field; unpadded, "AB" and
    // "C" would read the same as "A" and "BC".
    tech.set_filter("upper( species + region + size ) = " +
                    chart::filter_quote(to_upper(chart::pad(sp) + chart::pad(re) + chart::pad(size))));
    tech.set_filtered(true);
    copy_rows(tech, "SIZE", name, order);
  });
  // Runs whether or not the copy succeeded, so the region's own filter and the old row come back
  // either way.
  guarded([&] {
    tech.select_tag("tech");
    tech.set_filter(tech_filter);
    tech.set_filtered(true);
    tech.go_to(tech_at);
  });
}

void Tsetup::bu_tedelClick() {
  if (!tech.active() || tech.recno() == 0) return;
  const std::string what = "Delete Size " + tech.field("SIZE") + " for " + row_field(species, "SPECIES") + " / " +
                           row_field(regions, "REGION") + "? ";
  if (svc.dialogs.message_box(texts::kConfirmCaption, what, MsgKind::confirmation, MsgButtons::yes_no) !=
      MsgResult::yes)
    return;
  guarded([&] { tech.delete_record(); });
}

void Tsetup::bu_ccfilterClick() {
  if (cc_filters) cc_filters->create_cc_filters(user_folder(form1.session().user_name));
}

// ---- copies ----

void Tsetup::copy_rows(engine::DataSet& d, const std::string& field, const std::string& value,
                       const std::string& order) {
  const char* scratch_name = "tempdb";
  // Must come before the filter is lifted below, because the callers choose the rows to copy
  // through that filter.
  d.copy_to(scratch_name);
  std::uint32_t count = 0;
  {
    // The inner scope closes the scratch table before append_from reads it by name.
    engine::Database scratch_db(db_orvex.data_path());
    engine::DataSet scratch(scratch_db, scratch_name);
    // Without a tag the rows come in record order, so writing to a key field cannot move a row
    // within the walk.
    scratch.open_first_tag = false;
    scratch.open();
    for (scratch.first(); !scratch.eof(); scratch.next()) {
      scratch.set_field(field, value);
      // An empty order means the rows keep the one they were copied with; only the size copy
      // passes one.
      if (!order.empty()) scratch.set_field("TE_ORDER", order);
      scratch.post();
      ++count;
    }
  }
  // The table is left without filter and tag, and callers must set both again. The steps below
  // need it so, since they find the new rows by record number.
  d.set_filtered(false);
  d.select_no_tag();
  const bool is_tech = &d == &tech;
  {
    AllowAppends allow(d);
    d.append_from(scratch_name);
  }
  if (!is_tech) return;
  // Each copied technique row is stored again through the gate, which moves
  // its values onto the steps of the equipment in use.
  const std::uint32_t end = d.record_count();
  // With 120 records after an append of 3, rows 118, 119 and 120 are stored again. A count of 0
  // runs no step.
  for (std::uint32_t r = end - count + 1; r <= end && count > 0; ++r) {
    d.go_to(r);
    d.edit();
    d.post();
  }
}

// ---- grids and page ----

std::vector<GridRow> Tsetup::grid_rows(engine::DataSet& d, const std::vector<std::string>& fields) {
  std::vector<GridRow> out;
  // A row still being edited is left alone, since the walk would move off it; the caller gets an
  // empty list meanwhile.
  if (!d.active() || editing(d)) return out;
  Quiet q(tables);
  const std::uint32_t at = d.recno();
  try {
    for (d.first(); !d.eof(); d.next()) {
      GridRow r;
      r.recno = d.recno();
      for (const auto& f : fields) r.values.push_back(d.field(f));
      out.push_back(std::move(r));
    }
    // The cursor returns to its row before the events do. If the walk fails, the rows read up to
    // then are returned.
    if (at) d.go_to(at);
  } catch (const engine::Error& e) {
    svc.dialogs.show_message(e.what());
  }
  return out;
}

void Tsetup::grid_select(engine::DataSet& d, std::uint32_t recno) {
  // Selecting the current row again does nothing, so it causes no scroll event.
  if (!d.active() || d.recno() == recno) return;
  guarded([&] { d.go_to(recno); });
}

bool Tsetup::grid_set(engine::DataSet& d, std::uint32_t recno, const std::string& field, const std::string& value) {
  if (!d.active()) return false;
  return guarded([&] {
    if (d.recno() != recno) d.go_to(recno);
    // An unchanged value, trailing blanks aside, is not written and still counts as success. When
    // the row is already in editing it goes on to the post, so earlier changes are stored too.
    if (d.field(field) == trim_right(value) && !editing(d)) return;
    d.set_field(field, value);
    d.post();
  });
}

void Tsetup::gr_techExit() {
  if (tech.active() && editing(tech)) guarded([&] { tech.post(); });
}

void Tsetup::ts_editEnter() {
  const bool records = form1.edition() == Edition::records;
  const bool mas_only = form1.settings().mas_mode;
  const std::vector<std::string> on_off = {"On", "Off"};
  // The columns are built once; later calls only adjust visibility, widths and pick lists.
  if (gr_tech.empty()) {
    auto col = [&](const char* f, const char* title, const char* group, int w, std::vector<std::string> picks = {}) {
      gr_tech.push_back({f, title, group, w, w, true, std::move(picks)});
    };
    col("SIZE", "cm", "Size", 42);
    col("KVP", "kVp", "Technique", 33);
    col("MA", "mA", "Technique", 47);
    col("TIME", "Time", "Technique", 54);
    col("MAS", "mAs", "Technique", 41);
    if (records) col("fspotdisp", "FocalSpot", "Technique", 52);
    else col("UPDATED", "Updated", "Technique", 52);
    col("ISO", "ISO", "Camera", 40);
    if (!records) col("NOISE", "NR", "Camera", 30);
    col("MULT", "Mult", "Math", 34);
    col("DIVIDE", "Divide", "Math", 35);
    col("USM_RAD", "Radius", "Unsharpen Mask", 40);
    col("USM_MASK", "Mask", "Unsharpen Mask", 44);
    col("MED_RAD", "Radius", "Median", 40);
    col("EQUAL", "On/Off", "Equalize", 45, on_off);
    col("NORMAL", "On/Off", "Normalize", 37, on_off);
    col("NORM_SAT", "Sat", "Normalize", 35);
    col("OUTL_RAD", "Radius", "Remove Outliers", 40);
    col("OUTL_THR", "Thresh.", "Remove Outliers", 39);
    col("OUTL_BORD", "Which", "Remove Outliers", 38, {"Bright", "Dark"});
    col("DESPECK", "On/Off", "Despeckle", 37, on_off);
  }
  for (TechColumn& c : gr_tech) {
    // Hiding mA, Time and Updated frees 47 + 54 + 52 = 153, and kVp and mAs take up about as much
    // with 78 and 77 more.
    if (c.field == "MA" || c.field == "TIME" || c.field == "UPDATED") c.visible = !mas_only;
    if (c.field == "KVP") c.design_width = mas_only ? 111 : 33;
    if (c.field == "MAS") c.design_width = mas_only ? 118 : 41;
    // Starting from the design width on each call keeps the scaling below from building up.
    c.width = c.design_width;
  }
  const int base = records ? 825 : 857;
  // A grid width of 0 leaves the design widths. At 1714 on a base of 857 a column of 42 becomes
  // 84; the 0.5 rounds to nearest.
  if (gr_tech_width > 0 && gr_tech_width != base)
    for (TechColumn& c : gr_tech)
      c.width = static_cast<int>(static_cast<double>(c.design_width) * gr_tech_width / base + 0.5);
  // The lists are copied, so a later change to pick_lists shows only after another call. Columns
  // not named here keep the picks they were built with.
  for (TechColumn& c : gr_tech) {
    if (c.field == "KVP") c.picks = pick_lists.kvp;
    else if (c.field == "MA") c.picks = pick_lists.ma;
    else if (c.field == "TIME") c.picks = pick_lists.time;
    else if (c.field == "MAS") c.picks = pick_lists.mas;
    else if (c.field == "ISO") c.picks = pick_lists.iso;
    else if (c.field == "NOISE") c.picks = pick_lists.noise;
  }
}

void Tsetup::FormActivate() {
  ts_editEnter();
  pick_lists.kvp.clear();
  if (species.active() && regions.active()) {
    const std::string sp = form1.selected_species(), re = form1.selected_region();
    // The moves are quiet; the grids are linked once, at the station's row.
    const auto move_to = [&](engine::DataSet& set, const char* field, const std::string& value) {
      Quiet q(tables);
      guarded([&] {
        // Leaves the cursor on the first exact match; when there is none, the line after the loop
        // settles on the first row.
        for (set.first(); !set.eof(); set.next())
          if (set.field(field) == value) return;
        set.first();
      });
    };
    // The order matters: the species is placed and its regions linked before the region is looked
    // for, and the sizes are linked last, to the region found.
    move_to(species, "SPECIES", sp);
    guarded([&] { re_filter(); });
    move_to(regions, "REGION", re);
    guarded([&] { te_filter(); });
  }
  get_unitset();
  ts_editEnter();  // the pick lists just filled
}

}  // namespace orvexa
