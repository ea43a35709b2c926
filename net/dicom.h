#pragma once
// The DICOM conversations with the practice's peers, over DCMTK's network
// layer: verification (C-ECHO), storage (C-STORE) and the modality worklist
// (C-FIND). Every failure comes back in plain words for the operator; what
// DCMTK itself says is added in brackets.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/settings.h"
#include "platform/status.h"

namespace orvexa::net {

// A conversation's outcome is the host's Status: the peers' kinds of failure
// are among its faults (Fault::refused ... Fault::limit, and Fault::local for
// our side), and the text is the operator's.
using orvexa::Fault;
using Outcome = orvexa::Status;
using orvexa::Result;

struct Endpoint {
  std::string our_ae;
  Peer peer;
  Tls tls;
  Timeouts timeouts;
};
Endpoint pacs_endpoint(const NetworkSettings& s);
Endpoint worklist_endpoint(const NetworkSettings& s);

// Verification: association, C-ECHO, release.
Outcome echo(const Endpoint& to);

// What sending a file needs to know of it.
struct Instance {
  std::string sop_class, sop_instance, transfer_syntax;
  bool compressed = false;  // encapsulated pixel data
};
// Reads the file's meta information (the pixel data stays on disk). A
// Fault::local failure saying why when the file is no DICOM object one can send.
Result<Instance> read_instance(const std::filesystem::path& file);

struct StoreReply {
  enum Kind { stored, refused, again } kind = again;  // again: nothing is known; send it later
  unsigned status = 0;  // the peer's status when it answered
  std::string text;
};

// One association for storage. Proposes, per SOP class, the uncompressed
// transfer syntaxes and, per compressed syntax of an instance, that syntax.
class StoreAssociation {
 public:
  StoreAssociation();
  ~StoreAssociation();
  StoreAssociation(const StoreAssociation&) = delete;
  StoreAssociation& operator=(const StoreAssociation&) = delete;

  // At most this many presentation contexts fit one association.
  static constexpr std::size_t kMaxContexts = 128;
  // The contexts `instances` need, in the order they are proposed.
  static std::size_t contexts_needed(const std::vector<Instance>& instances);

  Outcome open(const Endpoint& to, const std::vector<Instance>& instances);
  bool is_open() const;
  // Sends one file; the association stays usable after `stored` and
  // `refused`, and is closed after `again`.
  StoreReply store(const std::filesystem::path& file, const Instance& inst);
  void release();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One scheduled procedure step of the modality worklist.
struct WorklistItem {
  std::string patient_name, patient_id, birth_date, sex;
  std::string species, breed, responsible_person;
  std::string accession, study_uid, referring_physician;
  std::string requested_procedure_id, requested_procedure;
  std::string step_id, step_description, step_date, step_time, modality, station_ae, station_name;
};

struct WorklistQuery {
  std::string date;  // YYYYMMDD (see is_calendar_date)
  std::string modality;
  std::string station_ae;    // empty: any
  std::string station_name;  // empty: any
};

// A value as one field of a line: a backslash, a tab, a line break, a
// carriage return and the other control characters are written as escapes
// ("\\", "\t", "\n", "\r", "\x1B"), so a value read from a peer can
// neither end the line nor shift the fields, and nothing of it is lost.
std::string one_field(std::string_view value);
// One step as `orvexa-send --worklist` lists it: accession, patient ID,
// patient name, species, breed, owner, requested procedure, step ID and
// study UID, each through `one_field`, separated by tabs.
std::string worklist_line(const WorklistItem& w);

// True for eight digits YYYYMMDD naming a day of the calendar (20240229
// yes, 20230229 and 20241345 no).
bool is_calendar_date(std::string_view text);

// A worklist query is cancelled past this many steps (a day of one station
// is a few dozen), or when it has run longer than the endpoint's
// `timeouts.worklist_s`, counted from the query's start: a peer that
// answers "pending" without end can hold neither orvexa-send nor the
// station's worklist button for ever.
inline constexpr int kWorklistMaxSteps = 1000;

// C-FIND on the Modality Worklist; the items in the order the peer sent them.
// A query that fails (a limit above: Fault::limit, naming the limit) lists
// no item: part of a day's list is no list.
Outcome find_worklist(const Endpoint& at, const WorklistQuery& q, std::vector<WorklistItem>& items);

// Silences DCMTK's own log: every fault reaches the caller as an Outcome.
void quiet_dicom_log();

}  // namespace orvexa::net
