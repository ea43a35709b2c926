/*
 * Turns a worklist step into the forms the program needs (owner and animal, study header, list
 * row, procedure keys) and asks the worklist in the background. The conversions clean the peer's
 * text first, and the header and the row both build on worklist_patient, so they agree on who the
 * patient is. For a query, from_settings builds the search, start runs it on its own thread, and
 * take hands over the answer once it is done. The thread and the WorklistQuery share only a
 * mutex-guarded block.
 */
#include "records/worklist_pick.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>

#include "net/peer_text.h"
#include "net/settings.h"
#include "platform/text.h"

namespace orvexa::records {

namespace {

// A value of the step as the windows show it and the tables and the header
// keep it: the peer's text on one line, cut to a sane length, trimmed.
std::string value(const std::string& v) { return trim(net::peer_text(v)); }

// The components of a person name: its first (alphabetic) group only, as
// the tables hold no ideographic or phonetic forms.
std::vector<std::string> name_parts(const std::string& pn) {
  // Cleaned before splitting, so "Smith^Rex=..." gives "Smith" and "Rex". The result has at least
  // one part, an empty one for an empty name.
  const std::string clean = net::peer_text(pn);
  const std::string alpha = clean.substr(0, clean.find('='));
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t hat = alpha.find('^', from);
    parts.push_back(trim(alpha.substr(from, hat == std::string::npos ? std::string::npos : hat - from)));
    if (hat == std::string::npos) break;
    from = hat + 1;
  }
  return parts;
}
std::string part(const std::vector<std::string>& p, std::size_t i) { return i < p.size() ? p[i] : std::string(); }

bool all_digits(const std::string& s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

WorklistPatient worklist_patient(const net::WorklistItem& w) {
  WorklistPatient p;
  const auto patient = name_parts(w.patient_name);
  const auto owner = name_parts(w.responsible_person);
  // The responsible person is the owner if it has a last name. Otherwise the patient name supplies
  // the last name and the first name stays empty, because the second component there is the
  // animal: "Smith^Rex" gives owner Smith and animal Rex.
  p.owner_last = part(owner, 0).empty() ? part(patient, 0) : part(owner, 0);
  p.owner_first = part(owner, 0).empty() ? std::string() : part(owner, 1);
  // Veterinary names are "owner's last name^animal's name"; a name of one
  // component is taken as the animal's.
  p.animal_name = part(patient, 1).empty() ? part(patient, 0) : part(patient, 1);
  const std::string id = value(w.patient_id);
  // Two six-digit IDs joined: "000012000345" is owner 000012 and animal 000345. With any other
  // form both stay empty, which station_facts takes as the sign to use the ID whole.
  if (all_digits(id, 12)) {
    p.owner_id = id.substr(0, 6);
    p.animal_id = id.substr(6);
  }
  p.species = value(w.species);
  p.breed = value(w.breed);
  const std::string sex = to_upper(value(w.sex));
  if (sex == "M" || sex == "F") p.sex = sex;
  // Eight digits are kept as they stand, the YYYYMMDD form; anything else leaves the birth date
  // empty.
  if (all_digits(value(w.birth_date), 8)) p.dob = value(w.birth_date);
  return p;
}

// Overwrites all six fields even with empty values, so nothing of an earlier step remains;
// header_lines then leaves out the empty ones.
void add_worklist_lines(StudyFacts& f, const net::WorklistItem& w) {
  f.accession = value(w.accession);
  f.study_uid = value(w.study_uid);
  f.requested_procedure_id = value(w.requested_procedure_id);
  f.requested_procedure = value(w.requested_procedure);
  f.step_id = value(w.step_id);
  f.step_description = value(w.step_description);
}

// `base` brings the region, technique, clinic and station, which pass through. The patient's
// fields are replaced even when the step has no value for them, so one patient's data cannot carry
// over to the next.
StudyFacts station_facts(const net::WorklistItem& w, StudyFacts base) {
  const WorklistPatient p = worklist_patient(w);
  base.last_name = p.owner_last;
  base.first_name = p.owner_first;
  if (!p.owner_id.empty()) {
    base.owner_id = p.owner_id;
    base.animal_id = p.animal_id;
  } else {
    // The results' Patient ID is the two joined: the whole ID in the first.
    base.owner_id = value(w.patient_id);
    base.animal_id.clear();
  }
  base.animal_name = p.animal_name;
  if (!p.species.empty()) base.species = p.species;  // else the chart's, as the station shows it
  base.breed = p.breed;
  base.sex = p.sex;
  base.dob = p.dob;
  base.doctor = value(w.referring_physician);
  base.neutered.clear();
  add_worklist_lines(base, w);
  return base;
}

Status write_station_header(const Files& files, const net::WorklistItem& w, const StudyFacts& base) {
  return files.write_atomic(kHeaderFile, header_text(station_facts(w, base)));
}

StationNetwork station_network(const Files& files, const std::string& inst_dir) {
  StationNetwork out;
  std::string err;  // an unreadable file names nothing: the results still carry the host's name
  if (const auto text = files.read_if_present(inst_dir + "\\" + net::kSettingsFile, &err)) {
    const auto parsed = net::parse_settings(*text);
    out.institution = parsed.settings.institution;
    out.station_name = parsed.settings.station_name;
  }
  if (out.station_name.empty()) {
    // Zero-filled and passed one byte short, so the name is terminated even if gethostname cuts
    // it.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) out.station_name = host;
  }
  return out;
}

WorklistRow worklist_row(const net::WorklistItem& w) {
  const WorklistPatient p = worklist_patient(w);
  std::string owner = p.owner_last;
  if (!p.owner_first.empty()) owner += ", " + p.owner_first;
  std::string procedure = value(w.requested_procedure);
  if (procedure.empty()) procedure = value(w.step_description);
  return {p.animal_name, owner, p.species, value(w.accession), procedure};
}

chart::ProcedureKeys procedure_keys(const net::WorklistItem& w) {
  return {value(w.requested_procedure_id), value(w.requested_procedure), value(w.step_description)};
}

// ---- the query ----

struct WorklistQuery::Shared {
  // Guards `done` and `answer`. The query and its thread each hold a shared_ptr to this block, so
  // it lasts until both have let go.
  std::mutex m;
  bool done = false;
  Answer answer;
};

std::optional<WorklistQuery::Find> WorklistQuery::from_settings(const Files& files, const std::string& inst_dir,
                                                                const std::string& date, std::string* why) {
  const std::string ini = inst_dir + "\\" + net::kSettingsFile;
  std::string err;
  const auto text = files.read_if_present(ini, &err);
  if (!text) {
    // `why` is set only for a real failure. With no settings file, or no worklist configured, it
    // stays untouched and the caller just gets no search.
    if (why && !err.empty()) *why = "The network settings cannot be read, so the worklist cannot be asked:\n" + err;
    return std::nullopt;
  }
  const auto parsed = net::parse_settings(*text);
  if (!parsed.settings.worklist.configured()) return std::nullopt;
  // Problems from parsing and from checking the values are listed together, and a single one
  // refuses the query.
  auto problems = parsed.problems;
  for (auto& p : net::problems(parsed.settings)) problems.push_back(std::move(p));
  if (!problems.empty()) {
    if (why) {
      *why = "The network settings (" + ini + ") cannot be used, so the worklist cannot be asked:";
      for (const auto& p : problems) *why += "\n" + p;
    }
    return std::nullopt;
  }
  // Copied into the search, which runs on another thread after this function has returned.
  const net::NetworkSettings s = parsed.settings;
  return Find([s, date](std::vector<net::WorklistItem>& items) {
    net::quiet_dicom_log();
    return net::find_worklist(net::worklist_endpoint(s), {date, s.modality, s.our_ae, s.station_name}, items);
  });
}

bool WorklistQuery::start(Find find) {
  // One query at a time. A finished answer nobody took does not block a new start; it is dropped.
  if (running()) return false;
  auto shared = std::make_shared<Shared>();
  shared_ = shared;
  // Captures the shared block and not `this`, so the WorklistQuery may be destroyed while the
  // detached thread is still waiting for the peer.
  std::thread([shared, find = std::move(find)] {
    Answer a;
    // An exception leaving a thread would end the program, so it becomes a local fault, and a
    // half-filled list is discarded.
    try {
      a.outcome = find(a.items);
    } catch (const std::exception& e) {
      a.outcome = {net::Fault::local, std::string("The worklist could not be asked: ") + e.what()};
      a.items.clear();
    }
    // Locked only after the search, so running() and take() never wait for the network.
    std::lock_guard lock(shared->m);
    shared->answer = std::move(a);
    shared->done = true;
  }).detach();
  return true;
}

bool WorklistQuery::running() const {
  if (!shared_) return false;
  std::lock_guard lock(shared_->m);
  return !shared_->done;
}

// Empty before a start, while the search runs, and after the answer has been taken. shared_ itself
// has no lock, so start, running and take belong on one thread.
std::optional<WorklistQuery::Answer> WorklistQuery::take() {
  if (!shared_) return std::nullopt;
  {
    std::lock_guard lock(shared_->m);
    if (!shared_->done) return std::nullopt;
  }
  // Needs no lock: the thread sets `done` last and does not touch the answer afterwards.
  Answer a = std::move(shared_->answer);
  shared_.reset();
  return a;
}

}  // namespace orvexa::records
