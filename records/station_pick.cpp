#include "records/station_pick.h"

namespace orvexa::records {

bool StationPick::write() {
  StudyFacts base;
  add_station_facts(base, view_, state_, wall_clock);
  const IoStatus st = write_station_header(files_, *picked_, base);
  if (!st) dialogs_.show_message("The study header for the worklist pick could not be written: " + st.error);
  return static_cast<bool>(st);
}

bool StationPick::pick(const net::WorklistItem& w) {
  std::optional<net::WorklistItem> before = std::move(picked_);
  picked_ = w;
  if (write()) return true;
  picked_ = std::move(before);
  return false;
}

bool StationPick::clear() {
  picked_.reset();
  if (!files_.file_exists(kHeaderFile)) return true;
  const IoStatus st = files_.remove(kHeaderFile);
  if (!st)
    dialogs_.show_message("The study header could not be removed, so the next images still carry it: " + st.error);
  return static_cast<bool>(st);
}

void StationPick::region_selected() {
  if (picked_) write();
}

}  // namespace orvexa::records
