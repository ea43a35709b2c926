/*
 * Keeps the species, regions and technique tables linked as master and detail, and rebuilds them
 * for all users. A species scroll refilters regions by the current species, and that, like a
 * region scroll, refilters the technique rows by species and region together. Each refilter takes
 * the scroll handler off the table it moves, so its own moves do not start the chain again.
 * Storing a technique row passes through the rules first, which may change or refuse it. The
 * rebuild closes the shared tables, takes exclusive opens on everything it needs, and only then
 * deletes and packs.
 */
#include "chart/chart_tables.h"

#include <exception>
#include <memory>

#include "chart/filter_text.h"
#include "chart/maintenance.h"
#include "engine/error.h"
#include "platform/text.h"

namespace orvexa::chart {

namespace {

// An empty view gives an empty string, which pad() turns into twenty blanks in a key.
std::string current(const engine::DataSet& d, const char* field) {
  // After last() the end flag is set but the row is still current; only an
  // empty view has no row.
  return d.active() && d.recno() != 0 ? d.field(field) : std::string();
}

}  // namespace

ChartTables::ChartTables(Files& files, Edition edition, std::function<void(int ms)> pause)
    : files_(files), edition_(edition) {
  // Both databases get the same pause. It is captured by value because the parameter is gone once
  // the constructor returns.
  if (pause)
    for (engine::Database* db : {&db_orvex, &db_records})
      db->locking.sleep = [pause](std::chrono::milliseconds ms) { pause(static_cast<int>(ms.count())); };
  species.after_open = [this](engine::DataSet&) { speciesAfterOpen(); };
  regions.after_open = [this](engine::DataSet&) { regionsAfterOpen(); };
  attach_scroll_events();
  // The grid must not add technique rows by itself; chart editing adds them.
  tech.appends_allowed = false;
  tech.before_post = [this](engine::DataSet&) { techBeforePost(); };
  tech.after_edit = [this](engine::DataSet&) { techAfterEdit(); };
  tech.calc_fields = [this](engine::DataSet&) { techCalcFields(); };
  tech.add_calc_field("fspotdisp", 5);
  technu.open_first_tag = false;
}

void ChartTables::attach_scroll_events() {
  species.after_scroll = [this](engine::DataSet&) { speciesAfterScroll(); };
  regions.after_scroll = [this](engine::DataSet&) { regionsAfterScroll(); };
  tech.after_scroll = [this](engine::DataSet&) { techAfterScroll(); };
}

void ChartTables::open(const std::string& folder) {
  db_orvex.set_data_path(files_.paths().host(folder));
  tech.open();
  regions.open();
  // Species goes last, so after a close() regions opens with no species row and its first filter
  // asks for twenty blanks. The real filter comes from re_filter().
  species.open();
}

void ChartTables::close() {
  tech.close();
  regions.close();
  species.close();
}

void ChartTables::speciesAfterOpen() { species.select_tag(0); }

void ChartTables::regionsAfterOpen() {
  // Detached so that selecting the tag, filtering and going to the first row do not each refilter
  // the technique table.
  regions.after_scroll = nullptr;
  regions.select_tag(0);
  regions.set_filter("species = " + filter_quote(pad(current(species, "SPECIES"))));
  regions.set_filtered(true);
  regions.first();
  regions.after_scroll = [this](engine::DataSet&) { regionsAfterScroll(); };
}

void ChartTables::re_filter() {
  regions.after_scroll = nullptr;
  if (!regions.active()) return;  // reattached when the table opens again
  regions.set_filtered(false);
  regions.set_filter("species = " + filter_quote(current(species, "SPECIES")));
  regions.set_filtered(true);
  regions.first();
  // Back on before te_filter(), which then runs once for the row regions has settled on.
  regions.after_scroll = [this](engine::DataSet&) { regionsAfterScroll(); };
  te_filter();
}

void ChartTables::regionsAfterScroll() {
  // The test also keeps te_pick from running, since te_filter() calls it even when the technique
  // table is closed.
  if (tech.active()) te_filter();
}

void ChartTables::te_filter() {
  tech.after_scroll = nullptr;
  if (tech.active()) {
    tech.set_filtered(false);
    // Both halves are padded to 20 so they line up with the fixed-width fields. "Cat" and "Skull"
    // give CAT, 17 blanks, SKULL and 15 blanks, 40 characters in all. Both sides of the comparison
    // are upper case, so case does not matter.
    const std::string key = to_upper(pad(current(species, "SPECIES")) + pad(current(regions, "REGION")));
    tech.set_filter("upper( species + region ) = " + filter_quote(key));
    tech.set_filtered(true);
    tech.first();
  }
  tech.after_scroll = [this](engine::DataSet&) { techAfterScroll(); };
  if (te_pick) te_pick();
}

void ChartTables::techAfterScroll() {
  if (pick_on && pick_on() && te_pick) te_pick();
}

void ChartTables::post_pending_edits() {
  for (engine::DataSet* d : {&tech, &regions, &species})
    if (d->active() && (d->state() == engine::DataSetState::edit || d->state() == engine::DataSetState::insert))
      d->post();
}

// Kept for the rules, which get the value from before the edit through the context.
void ChartTables::techAfterEdit() { mas_at_edit = tech.field("MAS"); }

void ChartTables::techCalcFields() { tech.set_field("fspotdisp", fspotdisp(tech.field("MA"))); }

void ChartTables::techBeforePost() {
  Row row;
  for (const auto& f : tech.fields()) row[f.name] = tech.field(f.name);
  // The rules work on the copy in row; this second copy shows afterwards which fields they
  // changed.
  const Row before = row;
  GateContext ctx = gate ? gate() : GateContext{};
  // These three are set after gate() has run, so they replace whatever it filled in.
  ctx.edition = edition_;
  ctx.lists = &pick_lists;
  ctx.mas_at_edit = mas_at_edit;
  try {
    tech_before_post(row, ctx);
  } catch (const GateError& e) {
    // Refused: the row stays in editing and the caller shows why.
    throw engine::Error(e.what());
  }
  // Only changed fields are written back. has_field() is tested first, so a name the rules added
  // that the table lacks never reaches before.at().
  for (const auto& [name, value] : row)
    if (tech.has_field(name) && before.at(name) != value) tech.set_field(name, value);
}

void ChartTables::chk_files() { chart::chk_files(species, regions, tech, true); }

void ChartTables::suppress_scroll_events() {
  for (engine::DataSet* d : {&species, &regions, &tech}) d->suppress_scroll_events();
}

void ChartTables::restore_scroll_events() {
  for (engine::DataSet* d : {&species, &regions, &tech}) d->restore_scroll_events();
}

namespace {

// The tables of one folder, opened exclusively and held until dropped: while
// held, no other station can open them, so a rebuild that has them all can
// finish what it starts.
struct Held {
  Held(std::filesystem::path folder, const engine::LockPolicy& locking) : db(std::move(folder)) {
    db.locking = locking;
  }
  engine::DataSet& take(const char* alias) {
    // Each set is held by pointer, so references returned earlier stay valid when the vector
    // grows.
    sets.push_back(std::make_unique<engine::DataSet>(db, alias));
    engine::DataSet& d = *sets.back();
    d.exclusive = true;
    d.open();
    return d;
  }
  std::string user;  // empty for the records tables
  engine::Database db;
  std::vector<std::unique_ptr<engine::DataSet>> sets;  // after db: closed before it goes
};

}  // namespace

std::vector<ChartTables::Rebuilt> ChartTables::rebuild(const std::string& inst_dir,
                                                       const std::vector<std::string>& users) {
  // Our own shared opens would keep the exclusive ones out.
  close();
  const bool records = edition_ == Edition::records;
  std::vector<engine::DataSet*> reopen;
  if (records)
    for (engine::DataSet* d : {&patient, &animal}) {
      if (!d->active()) continue;
      d->disable_controls();
      d->suppress_scroll_events();
      d->close();
      reopen.push_back(d);
    }

  std::vector<Rebuilt> done;
  std::exception_ptr failure;
  // The held tables live inside this block, so their exclusive opens are released before the loop
  // below reopens the owner and animal tables.
  try {
    // Every table is taken before any is changed: a table another station
    // holds stops the rebuild while nothing has been deleted or packed yet.
    std::vector<std::unique_ptr<Held>> held;
    try {
      for (const std::string& user : users) {
        const std::string folder = inst_dir + "\\" + user;
        if (!files_.file_exists(folder + "\\species.dbf")) continue;
        auto h = std::make_unique<Held>(files_.paths().host(folder), db_orvex.locking);
        h->user = user;
        // The order matters: the second pass reads these sets by index 0, 1 and 2.
        for (const char* alias : {"SPECIES", "REGIONS", "TECH"}) h->take(alias);
        held.push_back(std::move(h));
      }
      if (records) {
        auto h = std::make_unique<Held>(files_.paths().host(inst_dir), db_records.locking);
        for (engine::DataSet* d : {&patient, &animal})
          if (files_.file_exists(inst_dir + "\\" + to_lower(d->alias()) + ".dbf")) h->take(d->alias().c_str());
        held.push_back(std::move(h));
      }
    } catch (const engine::Error& e) {
      // The wording holds because this pass only opens tables.
      throw engine::Error(std::string("Nothing was rebuilt: ") + e.what());
    }
    for (auto& h : held) {
      if (h->user.empty()) {
        for (auto& d : h->sets) d->pack();
        continue;
      }
      engine::DataSet &sp = *h->sets[0], &re = *h->sets[1], &te = *h->sets[2];
      // Orphans are deleted before the pack, so the same pass removes their rows from the files.
      const Orphans o = chart::chk_files(sp, re, te, true);
      for (auto& d : h->sets) d->pack();
      // One orphan species, two regions and three technique rows are reported as 6.
      done.push_back({h->user, o.species.size() + o.regions.size() + o.tech.size()});
    }
  } catch (...) {
    failure = std::current_exception();
  }
  for (engine::DataSet* d : reopen) {
    try {
      d->open();
    } catch (...) {
      // The first failure is kept, and the remaining tables are still reopened.
      if (!failure) failure = std::current_exception();
    }
    // Runs even if the open failed, to balance the suppress and disable calls made above.
    d->restore_scroll_events();
    d->enable_controls();
  }
  if (failure) std::rethrow_exception(failure);
  return done;
}

}  // namespace orvexa::chart
