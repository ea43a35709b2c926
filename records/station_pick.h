#pragma once
// The station edition's worklist pick: that edition keeps no owner or
// animal records, so a picked step becomes the study header its exports
// already pass on, written at the pick and again whenever a region is
// picked (the header names the region), until the pick is cleared.
// With a patient entry attached (the station window's patient strip), the
// entry is the header's patient and a pick fills the entry: every image then
// carries a patient, its visit's study and its region's series.

#include <cstdint>
#include <functional>
#include <optional>

#include "core/records_link.h"
#include "core/state.h"
#include "platform/files.h"
#include "records/patient_entry.h"
#include "records/records.h"

namespace orvexa::records {

class StationPick : public RecordsLink {
 public:
  explicit StationPick(const Files& files) : files_(files) {}
  // The settings (clinic, CR scanner) and the window's controls the header
  // reads; set once, before the first pick.
  void attach(const StationSettings& settings, StationView view) {
    settings_ = &settings;
    view_ = std::move(view);
  }

  // Writes the header for the next exports; a failure for the window to
  // show when it could not be, and the pick is then not held. With a
  // patient entry the pick fills the entry all the same (the strip shows
  // it) and the next region pick writes it again.
  Status pick(const net::WorklistItem& w);
  // Removes the header: the next exports carry no study.
  Status clear();
  bool picked() const { return entry_ ? entry_->step().has_value() : picked_.has_value(); }

  // The patient entry the header names from now on.
  void attach_entry(PatientEntry& entry) { entry_ = &entry; }
  PatientEntry* entry() const { return entry_; }
  // The entry changed (a field left, the form closed, a recent patient
  // picked): the header follows it.
  Status entry_changed() { return write(); }
  // "New Patient": the patient so far is remembered, the entry emptied and
  // a visit begun; "New Study": the same patient in a new study.
  Status new_patient();
  Status new_study();

  void records_open() override {}
  void records_restore() override {}
  Status region_selected() override;

  // Local wall-clock time for the study date; tests set it.
  std::function<std::int64_t()> wall_clock;

 private:
  Status write();
  const Files& files_;
  const StationSettings* settings_ = nullptr;
  StationView view_;
  std::optional<net::WorklistItem> picked_;
  PatientEntry* entry_ = nullptr;
};

}  // namespace orvexa::records
