#pragma once
// The records edition's owner and animal records as the station window uses
// them at start-up: the tables opened, the last owner and animal restored.
// Handed to the station window by that edition only.

namespace orvexa {

class RecordsLink {
 public:
  virtual ~RecordsLink() = default;
  virtual void records_open() = 0;
  virtual void records_restore() = 0;
};

}  // namespace orvexa
