#pragma once
// The station edition's patient: typed on the main window's patient strip or
// its full form, or filled from a worklist step. The station keeps no
// records, so the entry lives only as the study header of the next images,
// the visit it belongs to and the short list of recent patients.
//
// A visit is one patient's images under one Study Instance UID: it begins
// when the station starts, when the entry names another patient, and at
// "New Patient" or "New Study". Images taken while no patient ID is typed go
// under the visit's generated ID ("ANON-" and the visit's local date and
// time), so they are never left without one and never mixed with another
// visit's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/dicom.h"
#include "platform/files.h"
#include "records/study_header.h"

namespace orvexa::records {

struct Patient {
  std::string owner_last, owner_first, animal_name, patient_id;
  std::string species, breed;
  std::string sex;  // "M", "F" or empty
  bool neutered = false;
  std::string dob;        // YYYYMMDD or empty
  std::string doctor;     // the referring veterinarian
  std::string accession;  // of this study: not kept in the recent list
  bool operator==(const Patient&) const = default;
};

// Who an entry names: its patient ID, else its owner's last name and the
// animal's name (case and outer blanks ignored); empty when it names nobody.
std::string patient_key(const Patient& p);

// How the recent list and the pick show a patient: "Smith, Rex (1234)".
std::string patient_shown(const Patient& p);

// The recent patients, newest first, in the installation folder: one line
// each, ten fields separated by "|" (ID, owner's last and first name,
// animal, species, breed, sex, neutered Y or N, birth date, referring
// veterinarian), each cleaned as a header value.
inline constexpr const char* kRecentPatientsFile = "recent_patients.txt";
inline constexpr std::size_t kRecentPatientsMax = 50;
std::string recent_text(const std::vector<Patient>& list);
// The list a file holds; none (and `why`) when the file is damaged: a line
// with another number of fields, a value that is no UTF-8, a sex or
// neutered field of another form, a birth date that is no YYYYMMDD.
std::optional<std::vector<Patient>> parse_recent(std::string_view text, std::string* why);
// `p` first, an older line of the same patient (patient_key) dropped, no
// more than kRecentPatientsMax kept. A patient naming nobody is not added.
void add_recent(std::vector<Patient>& list, Patient p);

class PatientEntry {
 public:
  explicit PatientEntry(const Files& files) : files_(files) {}

  // The installation folder, where the recent list lives.
  std::function<std::string()> inst_dir;
  // Local wall-clock seconds for the generated ID; tests set it.
  std::function<std::int64_t()> wall_clock;
  // A new Study Instance UID for each visit; tests may set it.
  std::function<std::string()> new_uid;

  const Patient& patient() const { return patient_; }
  // The operator's typing: the entry changes, the visit is settled at the
  // next commit (so a name typed letter by letter is one change).
  void edit(const Patient& p) { patient_ = p; }
  // The entry as it stands is the one the next images carry: a patient other
  // than the visit's begins a new visit, and one picked from the worklist
  // keeps its step only while it is still that step's patient.
  void commit();
  // Typed on the full form: the birth date as month/day/year (or empty).
  // The patient is remembered among the recent ones. False, with `why`,
  // when the date is no date; nothing changes then.
  bool apply_form(Patient p, std::string_view dob_typed, std::string* why);
  // Empties the entry and begins a visit.
  void new_patient();
  // Keeps the patient and begins a visit (a new study).
  void new_study();
  // A worklist step: its patient fills the entry and its study, accession
  // and procedure are the visit's.
  void take_worklist(const net::WorklistItem& w);
  const std::optional<net::WorklistItem>& step() const { return step_; }

  // The patient lines, the visit's study and the series of `f.region` into
  // `f` (the station's facts already in it).
  void fill(StudyFacts& f);
  // The patient ID the images carry: the typed one, else the visit's.
  std::string patient_id();
  std::string study_uid();
  // What the status line says while images go under the generated ID
  // (empty otherwise).
  std::string status();

  // The recent patients, read at first use.
  const std::vector<Patient>& recent();
  // Puts the entry at the head of the recent list (written when it changed).
  void remember();
  // Picks a recent patient into the entry (a new visit when it is another).
  void pick_recent(std::size_t index);
  // The last fault with the recent list, for the status line; empty when none.
  const std::string& notice() const { return notice_; }

 private:
  void begin_visit();
  void ensure_visit();
  std::string recent_path() const;

  const Files& files_;
  Patient patient_;
  std::optional<net::WorklistItem> step_;
  Patient step_patient_;  // the entry as the step filled it
  struct Visit {
    std::string key;  // patient_key of the patient it is for
    std::string generated_id, study_uid;
  };
  std::optional<Visit> visit_;
  std::string last_generated_;  // never the same ID for two visits
  int same_second_ = 0;
  std::optional<std::vector<Patient>> recent_;
  std::string notice_;
};

}  // namespace orvexa::records
