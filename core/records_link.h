#pragma once
// The records edition's owner and animal records as the station window uses
// them: the tables opened and the last owner and animal restored at start-up,
// the study header rewritten when a region is picked, and the current IDs
// taken back into the station state before it is written on close. Handed
// to the station window by that edition only.

#include "platform/status.h"

namespace orvexa {

class RecordsLink {
 public:
  virtual ~RecordsLink() = default;
  virtual void records_open() = 0;
  virtual void records_restore() = 0;
  // A failure here is the station window's to show.
  virtual Status region_selected() { return {}; }
  virtual void records_close() {}
};

}  // namespace orvexa
