#include "records/station_pick.h"

namespace orvexa::records {

Status StationPick::write() {
  StudyFacts base;
  add_station_facts(base, view_, settings_, wall_clock);
  Status st = write_station_header(files_, *picked_, base);
  if (!st) st.text = "The study header for the worklist pick could not be written: " + st.text;
  return st;
}

Status StationPick::pick(const net::WorklistItem& w) {
  std::optional<net::WorklistItem> before = std::move(picked_);
  picked_ = w;
  Status st = write();
  if (!st) picked_ = std::move(before);
  return st;
}

Status StationPick::clear() {
  picked_.reset();
  if (!files_.file_exists(kHeaderFile)) return {};
  Status st = files_.remove(kHeaderFile);
  if (!st) st.text = "The study header could not be removed, so the next images still carry it: " + st.text;
  return st;
}

Status StationPick::region_selected() {
  if (picked_) return write();
  return {};
}

}  // namespace orvexa::records
