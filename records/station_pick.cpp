#include "records/station_pick.h"

#include <ctime>

namespace orvexa::records {

bool StationPick::write() {
  StudyFacts base;
  if (view_.region_text) base.region = view_.region_text();
  if (view_.kvp_text) base.kvp = view_.kvp_text();
  if (view_.mas_text) base.mas = view_.mas_text();
  if (state_) {
    base.clinic = state_->clinic_name;
    base.cr_present = state_->cr_present == "YES";
  }
  const std::time_t t = static_cast<std::time_t>(wall_clock ? wall_clock() : std::time(nullptr));
  std::tm tm{};
  localtime_r(&t, &tm);
  base.study_date = short_date(tm);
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
