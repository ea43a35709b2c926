#pragma once
// A step picked from the practice's worklist: who it names (owner and
// animal, from Responsible Person, Patient's Name and Patient ID) and the
// lines it adds to the study header; the query run off the caller's thread
// so the window never waits for the network's time-outs; and the station
// edition's study header written from a pick.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chart/procedure_map.h"
#include "net/dicom.h"
#include "platform/files.h"
#include "records/study_header.h"

namespace orvexa::records {

struct WorklistPatient {
  std::string owner_last, owner_first, animal_name;
  // From a Patient ID of twelve digits (owner ID then animal ID, the form
  // our own results carry); empty otherwise.
  std::string owner_id, animal_id;
  std::string species, breed, sex, dob;  // sex M or F, else empty; dob YYYYMMDD or empty
};
WorklistPatient worklist_patient(const net::WorklistItem& w);

// The accession number, study and steps into the header's optional lines.
void add_worklist_lines(StudyFacts& f, const net::WorklistItem& w);

// The station edition's header for the next exports: `base` gives region,
// technique, clinic and date as the station shows them; the pick gives the
// patient and study. The DICOM Patient ID of the results is the worklist's.
StudyFacts station_facts(const net::WorklistItem& w, StudyFacts base);
Status write_station_header(const Files& files, const net::WorklistItem& w, const StudyFacts& base);

// What the installation's network settings say of this station for its
// results: the practice's name, and the station's name (the host's name
// when the settings give none, or cannot be read).
struct StationNetwork {
  std::string institution, station_name;
};
StationNetwork station_network(const Files& files, const std::string& inst_dir);

// What the step asks for, as the procedure table is searched by it.
chart::ProcedureKeys procedure_keys(const net::WorklistItem& w);

// How the pick list shows a step.
struct WorklistRow {
  std::string patient, owner, species, accession, procedure;
};
WorklistRow worklist_row(const net::WorklistItem& w);

// The worklist query on a thread of its own. The thread keeps what it needs
// alive, so a query still waiting on a silent peer never holds up the
// window's close.
class WorklistQuery {
 public:
  using Find = std::function<net::Outcome(std::vector<net::WorklistItem>&)>;
  struct Answer {
    net::Outcome outcome;
    std::vector<net::WorklistItem> items;
  };

  // What the installation's network settings ask for today ("YYYYMMDD");
  // none when no worklist peer is set up, or (with `why`) when the settings
  // cannot be used.
  static std::optional<Find> from_settings(const Files& files, const std::string& inst_dir, const std::string& date,
                                           std::string* why);

  // False when a query still runs.
  bool start(Find find);
  bool running() const;
  // The answer once the query has ended, once.
  std::optional<Answer> take();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace orvexa::records
