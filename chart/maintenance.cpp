/*
 * Finds chart rows whose parent is gone by walking the tables from the top down: species, then
 * regions, then techniques. After each of the first two scans the surviving names are collected
 * into a set, and the next scan checks its rows against that set, so the order of the scans cannot
 * be changed.
 */
#include "chart/maintenance.h"

#include <algorithm>
#include <set>

#include "platform/text.h"

namespace orvexa::chart {

namespace {

// Visits every row once, deleted ones included, as the clean-up scans do.
template <typename Fn>
void scan(engine::DataSet& d, Fn&& fn) {
  d.set_show_deleted(true);
  for (d.first(); !d.eof(); d.next()) fn();
  d.set_show_deleted(false);
}

}  // namespace

Orphans chk_files(engine::DataSet& species, engine::DataSet& regions, engine::DataSet& tech, bool remove) {
  Orphans o;
  // The record number is noted only for rows not already deleted, so the lists name just the newly
  // found orphans.
  auto drop = [&](engine::DataSet& d, std::vector<std::uint32_t>& list) {
    if (!d.deleted()) list.push_back(d.recno());
    if (remove) d.delete_record();
  };

  scan(species, [&] {
    if (species.field("SPECIES").empty()) drop(species, o.species);
  });
  std::set<std::string> species_names;
  for (species.first(); !species.eof(); species.next())
    if (!species.deleted() && !species.field("SPECIES").empty() &&
        (remove || std::find(o.species.begin(), o.species.end(), species.recno()) == o.species.end()))
      species_names.insert(to_upper(species.field("SPECIES")));

  scan(regions, [&] {
    if (regions.field("REGION").empty() || !species_names.count(to_upper(regions.field("SPECIES"))))
      drop(regions, o.regions);
  });
  std::set<std::string> region_keys;
  // When only reporting, orphan regions are still undeleted, so they are skipped by record number.
  // Both modes therefore find the same technique orphans.
  for (regions.first(); !regions.eof(); regions.next()) {
    if (regions.deleted() ||
        (!remove && std::find(o.regions.begin(), o.regions.end(), regions.recno()) != o.regions.end()))
      continue;
    // The line break between the names keeps pairs such as "AB" with "C" and "A" with "BC" from
    // sharing a key.
    region_keys.insert(to_upper(regions.field("SPECIES")) + '\n' + to_upper(regions.field("REGION")));
  }

  scan(tech, [&] {
    if (!region_keys.count(to_upper(tech.field("SPECIES")) + '\n' + to_upper(tech.field("REGION"))))
      drop(tech, o.tech);
  });
  return o;
}

}  // namespace orvexa::chart
