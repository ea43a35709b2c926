#pragma once
// Folder intake: which image of the import folder is offered next. Knows
// nothing of jobs or scripts; it decides only when a file is ready to be
// looked at (stayed the same for a whole poll, a plain file, a name the
// station's paths can carry) and remembers the files that were judged and
// must not be offered again until they change.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/services.h"
#include "platform/files.h"
#include "platform/folder_watch.h"

namespace orvexa {

class ImportIntake {
 public:
  // What the job runner made of an offered file.
  enum class Verdict {
    taken,      // a job started from it: nothing else is offered in this poll
    too_small,  // still being written: offered again when it or the minimum changes
    refused,    // judged and not taken: offered again only once it changes
  };
  // `closed`: its writer was seen closing it (the change notifications said
  // so), rather than it only staying the same.
  using Offer = std::function<Verdict(const DirEntry& e, bool closed)>;
  // When a file counts as complete. The poll rule: it stayed the same over
  // `settle_polls` polls. With `closed_settle_ms` at 0 or more, also: its
  // writer closed it and it stayed the same that long after.
  struct Rules {
    int settle_polls = 1;
    int closed_settle_ms = -1;
  };
  void set_rules(Rules rules) { rules_ = rules; }
  // Whether a name's extension is one the runner handles; only such names
  // are looked at more closely.
  using Wanted = std::function<bool(const std::string&)>;

  ImportIntake(Services services, Wanted wanted);

  // One poll of `folder`: offers at most one settled image, in name order.
  // `min_size` is the scanner's smallest plausible file: when it changes,
  // files judged too small are looked at again.
  void poll(const std::string& folder, std::int32_t min_size, const Offer& offer);

  // Not to be offered again until it changes.
  void refuse(const DirEntry& e);
  // Every file of `folder` named `stem` plus a four-character extension.
  void refuse_stem(const std::string& folder, const std::string& stem);

 private:
  struct Seen {
    std::int64_t size;
    std::int64_t time;
  };
  // An image is offered only after it has stayed the same (size and time)
  // for one whole poll: a file still being written is not backed up short.
  struct Sighting {
    std::int64_t size;
    std::int64_t time;
    std::int64_t tick;
    std::int64_t closed_ms = -1;  // when its writer was seen closing it
  };
  bool refused(const DirEntry& e) const;
  // Fills `closed` with the names whose writer closed them since the last look.
  std::vector<std::string> names_to_examine(const std::string& folder, std::set<std::string>& closed);
  bool settled(const Sighting& seen) const;

  Rules rules_;

  Services svc_;
  Wanted wanted_;
  std::map<std::string, Seen> refused_;
  std::map<std::string, Sighting> sightings_;
  // Files judged too small for the scanner's minimum.
  std::map<std::string, Seen> too_small_;
  std::int32_t judged_min_size_ = 0;
  std::int64_t tick_ = 0;
  // The watched folder that was told missing, so it is told once, not every poll.
  std::string missing_told_;
  FolderWatch watch_;
};

}  // namespace orvexa
