/*
 * Keeps the current patient and the visit the images belong to, and writes both into the facts of
 * a study. A typed form, a worklist item or a recent patient sets the patient; the visit, with its
 * study UID and a generated patient ID, is begun on first need and anew when the patient's key
 * changes. The recent list is loaded once, on first use, and written back when an accepted form
 * changes it.
 */
#include "records/patient_entry.h"

#include <algorithm>
#include <ctime>

#include "formats/uid.h"
#include "net/peer_text.h"
#include "platform/text.h"
#include "records/records.h"
#include "records/worklist_pick.h"

namespace orvexa::records {

namespace {

bool all_digits(std::string_view s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 && c >= 0xC2 ? 1 : (c & 0xF0) == 0xE0 ? 2
                                   : (c & 0xF8) == 0xF0 && c <= 0xF4 ? 3 : -1;
    // The character's last byte sits at i + more, so that index must lie inside s: a three-byte
    // lead at index 1 of a three-byte text needs index 3 and is refused.
    if (more < 0 || i + static_cast<std::size_t>(more) >= s.size()) return false;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

std::vector<std::string> split_bars(std::string_view line) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t bar = line.find('|', from);
    out.emplace_back(line.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
    if (bar == std::string_view::npos) return out;
    from = bar + 1;
  }
}

// A worklist value as the entry keeps it: the peer's text on one line, trimmed.
std::string value(const std::string& v) { return trim(net::peer_text(v)); }

constexpr std::size_t kRecentFields = 10;

}  // namespace

// Two entries are the same patient when their keys match. An ID decides alone, so correcting a
// name beside it keeps the key; without one, the lower-cased names decide. An empty key means that
// nobody is named.
std::string patient_key(const Patient& p) {
  if (const std::string id = trim(p.patient_id); !id.empty()) return "id\x1f" + id;
  const std::string owner = to_lower(trim(p.owner_last)), animal = to_lower(trim(p.animal_name));
  if (owner.empty() && animal.empty()) return {};
  return "name\x1f" + owner + "\x1f" + animal;
}

std::string patient_shown(const Patient& p) {
  std::string s = trim(p.owner_last);
  const std::string animal = trim(p.animal_name), id = trim(p.patient_id);
  if (!animal.empty()) s += (s.empty() ? "" : ", ") + animal;
  if (!id.empty()) s += s.empty() ? id : " (" + id + ")";
  return s;
}

std::string recent_text(const std::vector<Patient>& list) {
  std::vector<std::string> lines;
  for (const Patient& p : list) {
    std::string line;
    for (const std::string* v : {&p.patient_id, &p.owner_last, &p.owner_first, &p.animal_name, &p.species, &p.breed,
                                 &p.sex})
      line += header_value(trim(*v)) + "|";
    // With the seven above, this makes the ten fields parse_recent() insists on. The accession is
    // left out, as it belongs to one study.
    line += std::string(p.neutered ? "Y" : "N") + "|" + header_value(p.dob) + "|" + header_value(trim(p.doctor));
    lines.push_back(std::move(line));
  }
  return join_crlf(lines);
}

// One bad line refuses the whole text. Empty lines are skipped but still counted for the message,
// and lines beyond kRecentPatientsMax are checked too, just not kept.
std::optional<std::vector<Patient>> parse_recent(std::string_view text, std::string* why) {
  std::vector<Patient> list;
  const auto fail = [&](std::size_t n, const std::string& what) {
    if (why) *why = "line " + std::to_string(n) + " " + what;
    return std::nullopt;
  };
  std::size_t n = 0;
  for (const std::string& line : split_lines(text)) {
    ++n;
    if (line.empty()) continue;
    if (!utf8(line)) return fail(n, "is not UTF-8 text");
    const std::vector<std::string> f = split_bars(line);
    if (f.size() != kRecentFields)
      return fail(n, "has " + std::to_string(f.size()) + " fields, not " + std::to_string(kRecentFields));
    // The file puts the ID first while Patient starts with the owner's names, hence f[0] in fourth
    // place.
    Patient p{f[1], f[2], f[3], f[0], f[4], f[5], f[6], f[7] == "Y", f[8], f[9], {}};
    if (!p.sex.empty() && p.sex != "M" && p.sex != "F") return fail(n, "has a sex other than M or F");
    if (f[7] != "Y" && f[7] != "N") return fail(n, "has a neutered field other than Y or N");
    if (!p.dob.empty() && !all_digits(p.dob, 8)) return fail(n, "has a birth date that is not YYYYMMDD");
    if (patient_key(p).empty()) return fail(n, "names no patient");
    if (list.size() < kRecentPatientsMax) list.push_back(std::move(p));
  }
  return list;
}

// Newest first, one entry per patient: the older entry goes before the new one is put in front, so
// the latest details win and the oldest patient drops off the end.
void add_recent(std::vector<Patient>& list, Patient p) {
  const std::string key = patient_key(p);
  if (key.empty()) return;
  p.accession.clear();
  std::erase_if(list, [&](const Patient& q) { return patient_key(q) == key; });
  list.insert(list.begin(), std::move(p));
  if (list.size() > kRecentPatientsMax) list.resize(kRecentPatientsMax);
}

// ---- the entry ----

void PatientEntry::begin_visit() {
  const std::time_t t = static_cast<std::time_t>(wall_clock ? wall_clock() : std::time(nullptr));
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  // last_generated_ keeps the bare stamp, so each further visit of that second compares equal to
  // it: the second ID ends in -2, the third in -3.
  std::string id = std::string("ANON-") + stamp;
  // Two visits begun within one second still get IDs of their own.
  if (id == last_generated_) id += "-" + std::to_string(++same_second_ + 1);
  else last_generated_ = id, same_second_ = 0;
  visit_ = Visit{patient_key(patient_), id, new_uid ? new_uid() : formats::random_uid()};
}

void PatientEntry::ensure_visit() {
  if (!visit_) begin_visit();
}

// Call this once patient_ holds its new values. An edit that keeps the key stays in the same
// study; a changed key begins a new visit, so one patient's images do not join another's study.
// The step goes when the key is no longer that of the patient it brought.
void PatientEntry::commit() {
  ensure_visit();
  const std::string key = patient_key(patient_);
  if (step_ && key != patient_key(step_patient_)) step_.reset();
  if (key != visit_->key) begin_visit();
}

// The date is converted before anything is stored, so a refused one leaves the patient, the visit
// and the recent list as they were.
bool PatientEntry::apply_form(Patient p, std::string_view dob_typed, std::string* why) {
  const auto dob = dob_stored(dob_typed);
  if (!dob) {
    if (why) *why = "\"" + std::string(dob_typed) + "\" is not a date: the birth date is month/day/year, for example 3/21/2019.";
    return false;
  }
  p.dob = *dob;
  patient_ = std::move(p);
  commit();
  remember();
  return true;
}

void PatientEntry::new_patient() {
  patient_ = {};
  step_.reset();
  begin_visit();
}

void PatientEntry::new_study() {
  // The accession and a worklist step name the study that ends here.
  patient_.accession.clear();
  step_.reset();
  begin_visit();
}

void PatientEntry::take_worklist(const net::WorklistItem& w) {
  const WorklistPatient wp = worklist_patient(w);
  Patient p;
  p.owner_last = wp.owner_last;
  p.owner_first = wp.owner_first;
  p.animal_name = wp.animal_name;
  p.patient_id = value(w.patient_id);
  p.species = wp.species;
  p.breed = wp.breed;
  p.sex = wp.sex;
  p.dob = wp.dob;
  p.doctor = value(w.referring_physician);
  p.accession = value(w.accession);
  patient_ = p;
  // This copy stays as the worklist gave it while patient_ may be edited; commit() compares the
  // two to decide whether the step still applies.
  step_patient_ = std::move(p);
  step_ = w;
  begin_visit();
}

std::string PatientEntry::patient_id() {
  ensure_visit();
  const std::string id = trim(patient_.patient_id);
  return id.empty() ? visit_->generated_id : id;
}

std::string PatientEntry::study_uid() {
  ensure_visit();
  if (step_) {
    // The practice system's study, when it gave a UID that can be one.
    if (const std::string u = value(step_->study_uid); formats::is_well_formed_uid(u)) return u;
  }
  return visit_->study_uid;
}

void PatientEntry::fill(StudyFacts& f) {
  // This comes first so that the entry's own values, assigned below, win wherever both set the
  // same field.
  if (step_) add_worklist_lines(f, *step_);
  // The header joins the owner's names with "^": one inside a name would
  // move its end.
  const auto name = [](std::string v) {
    std::replace(v.begin(), v.end(), '^', ' ');
    return trim(v);
  };
  f.last_name = name(patient_.owner_last);
  f.first_name = name(patient_.owner_first);
  f.animal_name = trim(patient_.animal_name);
  // The results' Patient ID is the two joined; twelve digits are an owner
  // and animal ID as the records edition makes them.
  const std::string id = patient_id();
  // For example, 123456789012 becomes owner 123456 and animal 789012. Another form of ID, such as
  // a generated one starting with ANON-, goes whole into owner_id.
  if (all_digits(id, 12)) {
    f.owner_id = id.substr(0, 6);
    f.animal_id = id.substr(6);
  } else {
    f.owner_id = id;
    f.animal_id.clear();
  }
  if (const std::string species = trim(patient_.species); !species.empty()) f.species = species;  // else the chart's
  f.breed = trim(patient_.breed);
  f.sex = patient_.sex;
  f.dob = patient_.dob;
  f.doctor = trim(patient_.doctor);
  f.neutered = patient_.neutered ? "Y" : "";
  f.accession = trim(patient_.accession);
  f.study_uid = study_uid();
  // One series per region of the visit: the same region picked again adds
  // to its series.
  f.receptor_from_image = true;
  // The caller must have set f.region before fill(), and f.study_uid must be assigned by now, as
  // both go into the hash. Trimming and upper-casing make "Thorax" and " thorax" one series.
  f.series_uid = formats::hashed_uid("orvexa-series\x1f" + f.study_uid + "\x1f" + to_upper(trim(f.region)));
}

std::string PatientEntry::status() {
  if (!trim(patient_.patient_id).empty()) return {};
  return "No patient ID entered: the images go under " + patient_id();
}

std::string PatientEntry::recent_path() const {
  return (inst_dir ? inst_dir() : std::string()) + "\\" + kRecentPatientsFile;
}

const std::vector<Patient>& PatientEntry::recent() {
  if (recent_) return *recent_;
  // The empty list is put in place before the read, so a missing or damaged file also counts as
  // loaded and is not read again on the next call.
  recent_.emplace();
  std::string err;
  const auto text = files_.read_if_present(recent_path(), &err);
  if (!text) {
    // No file yet is the first day's state, not a fault.
    if (!err.empty()) notice_ = "The recent patients could not be read (" + err + "); the list starts empty.";
    return *recent_;
  }
  std::string why;
  if (auto list = parse_recent(*text, &why)) recent_ = std::move(*list);
  else notice_ = "The recent patients file is damaged (" + why + "); the list starts empty.";
  return *recent_;
}

void PatientEntry::remember() {
  if (patient_key(patient_).empty()) return;
  // The change is made on a copy so that it can be compared with the list in memory: entering the
  // newest patient again unchanged writes no file.
  std::vector<Patient> list = recent();
  add_recent(list, patient_);
  if (list == *recent_) return;
  recent_ = std::move(list);
  if (const Status st = files_.write_atomic(recent_path(), recent_text(*recent_)); !st)
    notice_ = "The recent patients could not be saved: " + st.text;
  else notice_.clear();
}

void PatientEntry::pick_recent(std::size_t index) {
  // recent() also loads the list, which makes *recent_ below valid. Picking neither reorders nor
  // saves it.
  if (index >= recent().size()) return;
  patient_ = (*recent_)[index];
  commit();
}

}  // namespace orvexa::records
