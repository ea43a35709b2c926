#pragma once
// The operator's verdict on each result: accepted, or rejected with a
// reason. Every result gets one line in the installation's "exposures.log"
// (its decision, or "pending" when the station closes before one). With
// "Review before sending" (network.ini, [pacs] review_before_sending) the
// export no longer queues the result for the PACS: the desk queues it once
// accepted, and a rejected one goes to "c:\orvd\rejected" with its reason
// beside it and is never sent. Without the setting the results are queued
// as they always were and the verdict is only written down.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/services.h"
#include "core/state.h"
#include "core/texts.h"
#include "platform/edition.h"
#include "platform/status.h"
#include "review/review.h"

namespace orvexa {

inline constexpr const char* kRejectedDir = texts::kRejectedDir;
inline constexpr const char* kExposureLog = texts::kExposureLogFile;

enum class Decision { pending, accepted, rejected };
enum class RejectReason { positioning, motion, underexposed, overexposed, artefact, equipment, other };
std::span<const RejectReason> reject_reasons();
const char* word(Decision d);
const char* word(RejectReason r);

// One line of "exposures.log", its fields in the log's order.
struct ExposureRecord {
  std::string time;  // local, YYYY-MM-DD HH:MM:SS
  std::string user, species, region, size, receptor, kvp, mas, ei, di;
  Decision decision = Decision::pending;
  std::optional<RejectReason> reason;
  std::string text;
};
// The fields separated by "|", ending in a line feed. A "|" inside a value
// becomes "/" and a control character (a line break among them) a blank,
// so a value can neither add a field nor a line.
std::string exposure_log_line(const ExposureRecord& r);

class ReviewDesk {
 public:
  struct Item {
    std::string name;      // the job's name (the result is <name>.tif or <name>.dcm)
    std::string picture;   // station path of the file the pane shows now
    std::string exported;  // the DICOM file the export made, once it ended well
    review::Facts facts;
    ExposureRecord record;
    bool logged = false;
    bool queued = false;
  };

  ReviewDesk(Edition edition, Services services, const Session& session);

  // From the installation's network settings, read with the PACS link.
  void configure(bool pacs, bool review_before_sending);
  bool holds_for_review() const { return pacs_ && review_; }

  // The import job found its result (`picture`, a station path); `base`
  // holds what the station knew at that moment. The facts (EI, DI, spacing)
  // are read from the file.
  void result_made(const std::string& name, const std::string& picture, ExposureRecord base);
  // The job's export ended well: the result is in the images folder.
  void result_exported(const std::string& name);

  // The operator's verdicts; a decided result keeps its verdict. A failure
  // (the queue, the move) is told in the Status; the verdict stands.
  Status accept(std::size_t index);
  Status reject(std::size_t index, RejectReason reason, const std::string& text);
  // Every result still undecided gets its "pending" line.
  void close();

  const std::vector<Item>& items() const { return items_; }
  // The study the strip shows: the items since the study last changed.
  std::size_t study_begin() const { return study_begin_; }
  // Called after each new result, with its index.
  std::function<void(std::size_t)> on_result;
  // A failure of the desk's own time (after an export) for the window to tell.
  std::function<void(const Status&)> on_fault;

 private:
  Status act(Item& it);
  Status append(const ExposureRecord& r);
  Status move_rejected(Item& it);

  Edition edition_;
  Services svc_;
  const Session& session_;
  bool pacs_ = false, review_ = false;
  std::vector<Item> items_;
  std::size_t study_begin_ = 0;
  std::string study_;
};

}  // namespace orvexa
