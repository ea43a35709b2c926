/*
 * Builds three preset texts in memory from the chart's species, region and technique tables, then
 * writes them to disk. create_cc_filters walks the species, narrows the regions to each one and
 * the technique rows to each region, and turns those rows into recipes; size_class_rows chooses
 * which recipe goes into which text. The walk moves the shared data sets, so their positions and
 * the region and technique filters are noted first, and restoring them is tried before a file is
 * written.
 */
#include "records/cc_filters.h"

#include <cmath>

#include "chart/filter_text.h"
#include "engine/error.h"
#include "platform/text.h"

namespace orvexa::records {

std::string filter_type_name(std::string_view species) {
  const std::string s(species);
  if (s == "DOG" || s == "CANINE") return "Dog:Canine:Default";
  if (s == "CAT" || s == "FELINE") return "Cat:Feline";
  if (s == "HORSE" || s == "EQUINE") return "Horse:Equine";
  // An empty name leaves here because substr(1) on an empty string throws. Other names keep their
  // first letter as given and have the rest lowered: "RABBIT" gives "Rabbit".
  if (s.empty()) return s;
  return s.substr(0, 1) + to_lower(s.substr(1));
}

std::array<int, 3> size_class_rows(int rows) {
  // Seven rows give k = 2 and so rows 2, 4 and 6; five also give k = 2, but 6 is cut to 5. One row
  // rounds to k = 0 and the lower bound lifts all three to 1. Zero rows give 1 too, so a caller
  // must test for none before indexing.
  const int k = static_cast<int>(std::lround(rows / 3.0));
  std::array<int, 3> out{};
  for (int i = 0; i < 3; ++i) out[i] = std::max(1, std::min((i + 1) * k, rows));
  return out;
}

const std::vector<FilterKey>& filter_keys() {
  static const std::vector<FilterKey> keys = {
      {"multiply:", "MULT"},         {"divide:", "DIVIDE"},       {"usm_radius:", "USM_RAD"},
      {"usm_mask:", "USM_MASK"},     {"median_radius:", "MED_RAD"}, {"equalize:", "EQUAL"},
      {"normalize:", "NORMAL"},      {"norm_sat:", "NORM_SAT"},   {"outl_rad:", "OUTL_RAD"},
      {"outl_thr:", "OUTL_THR"},     {"outl_bord:", "OUTL_BORD"}, {"despeck:", "DESPECK"}};
  return keys;
}

namespace {

// The values of one technique row a region block needs; all empty for none.
struct Recipe {
  std::string species, region;
  std::vector<std::string> values;
};

Recipe recipe_of(const engine::DataSet& tech) {
  Recipe r;
  r.species = trim_right(tech.field("SPECIES"));
  r.region = trim_right(tech.field("REGION"));
  // Values are pushed in the order of filter_keys(), as append_block pairs them with their keys by
  // index alone.
  for (const auto& k : filter_keys()) r.values.push_back(trim_right(tech.field(k.field)));
  return r;
}

void append_block(std::string& out, const Recipe& r) {
  out += "[" + r.region + "]\r\n";
  const auto& keys = filter_keys();
  for (std::size_t i = 0; i < keys.size(); ++i)
    out += std::string(keys[i].key) + (i < r.values.size() ? r.values[i] : std::string()) + "\r\n";
}

}  // namespace

Status create_cc_filters(chart::ChartTables& tables, const Files& files, const std::string& inst_dir) {
  engine::DataSet& species = tables.species;
  engine::DataSet& regions = tables.regions;
  engine::DataSet& tech = tables.tech;
  if (!species.active() || !regions.active() || !tech.active()) return Status::failure({});
  std::array<std::string, 3> text;  // small, medium, large
  tables.suppress_scroll_events();
  const std::uint32_t species_at = species.recno(), region_at = regions.recno(), tech_at = tech.recno();
  const std::string region_filter = regions.filter(), tech_filter = tech.filter();
  const bool region_filtered = regions.filtered(), tech_filtered = tech.filtered();
  Status result;
  try {
    tables.post_pending_edits();
    // The clean-up judges every row against the whole chart: with the views
    // still filtered to one species and region it would see only their rows,
    // and the orphans elsewhere would stay.
    regions.set_filtered(false);
    tech.set_filtered(false);
    tables.chk_files();
    for (species.first(); !species.eof(); species.next()) {
      regions.set_filtered(false);
      regions.set_filter("species = " + chart::filter_quote(species.field("SPECIES")));
      regions.set_filtered(true);
      // Keeps the [TYPE] heading to one per species in each text; a species without regions writes
      // nothing.
      bool first = true;
      for (regions.first(); !regions.eof(); regions.next()) {
        tech.set_filtered(false);
        // Species and region are compared as one joined upper-case text, so both parts are padded
        // before joining.
        tech.set_filter("upper( species + region ) = " +
                        chart::filter_quote(to_upper(chart::pad(species.field("SPECIES")) +
                                                     chart::pad(regions.field("REGION")))));
        tech.set_filtered(true);
        std::vector<Recipe> rows;
        for (tech.first(); !tech.eof(); tech.next()) rows.push_back(recipe_of(tech));
        const std::array<int, 3> at = size_class_rows(static_cast<int>(rows.size()));
        for (int i = 0; i < 3; ++i) {
          // The chosen rows count from 1, hence the - 1. A region without technique rows still
          // gets its block, with nothing after the keys.
          const Recipe r = rows.empty() ? Recipe{} : rows[static_cast<std::size_t>(at[i] - 1)];
          if (first) text[i] += "[TYPE]\r\n" + filter_type_name(to_upper(r.species)) + "\r\n";
          append_block(text[i], r);
        }
        first = false;
      }
    }
  } catch (const engine::Error& e) {
    result = Status::failure(e.what());
  }
  // Back where the operator was, without a pick on the way.
  try {
    if (species_at) species.go_to(species_at);
    regions.set_filtered(false);
    regions.set_filter(region_filter);
    regions.set_filtered(region_filtered);
    // Positions follow the filters, since the row wanted is one of the restored view; 0 means
    // there was no current row.
    if (region_at) regions.go_to(region_at);
    tech.set_filtered(false);
    tech.set_filter(tech_filter);
    tech.set_filtered(tech_filtered);
    if (tech_at) tech.go_to(tech_at);
  } catch (const engine::Error&) {
    // A row another station deleted meanwhile: the views stay at the start.
  }
  tables.restore_scroll_events();
  // A failed read leaves before the first write, so the files already on disk stay untouched.
  if (!result) return result;
  // Written large first, as the files were always created.
  for (int i = 2; i >= 0; --i)
    if (auto st = files.write_atomic(inst_dir + "\\" + kFilterFiles[static_cast<std::size_t>(i)], text[i]); !st)
      return st;
  return {};
}

}  // namespace orvexa::records
