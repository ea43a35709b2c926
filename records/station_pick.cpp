#include "records/station_pick.h"

namespace orvexa::records {

Status StationPick::write() {
  StudyFacts base;
  add_station_facts(base, view_, settings_, wall_clock);
  if (entry_) {
    entry_->commit();
    entry_->fill(base);
    Status st = files_.write_atomic(kHeaderFile, header_text(base));
    if (!st) st.text = "The study header for " + entry_->patient_id() + " could not be written: " + st.text;
    return st;
  }
  // Without a pick the header still carries the region and technique, so
  // every result names them; the patient is left to the export's defaults.
  Status st = picked_ ? write_station_header(files_, *picked_, base) : files_.write_atomic(kHeaderFile, header_text(base));
  if (!st)
    st.text = std::string(picked_ ? "The study header for the worklist pick" : "The study header") +
              " could not be written: " + st.text;
  return st;
}

Status StationPick::pick(const net::WorklistItem& w) {
  if (entry_) {
    // The strip shows the step's patient even when the header could not be
    // written: the next region pick writes it again.
    entry_->take_worklist(w);
    entry_->remember();
    return write();
  }
  std::optional<net::WorklistItem> before = std::move(picked_);
  picked_ = w;
  Status st = write();
  if (!st) picked_ = std::move(before);
  return st;
}

Status StationPick::clear() {
  picked_.reset();
  if (entry_) entry_->new_patient();
  Status st = write();
  if (!st) {
    // Whatever header stands would name the cleared pick: better none.
    if (files_.file_exists(kHeaderFile) && !files_.remove(kHeaderFile))
      st.text += "\nThe old header could not be removed either, so the next images still carry the pick.";
  }
  return st;
}

Status StationPick::region_selected() {
  // An image is coming: its patient is one to find again.
  if (entry_) {
    entry_->commit();
    entry_->remember();
  }
  return write();
}

Status StationPick::new_patient() {
  if (!entry_) return clear();
  entry_->commit();
  entry_->remember();
  entry_->new_patient();
  return write();
}

Status StationPick::new_study() {
  if (!entry_) return write();
  entry_->commit();
  entry_->new_study();
  return write();
}

}  // namespace orvexa::records
