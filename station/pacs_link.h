#pragma once
// The station's side of the PACS link: starts the sender (orvexa-send,
// installed as "orvexa-send.exe" in the installation folder) when the
// installation's network settings name a PACS, stops it at close, and
// words the queue's state for the main window.

#include <cstdint>
#include <memory>
#include <string>

#include "core/services.h"
#include "platform/processes.h"

namespace orvexa {

class PacsLink {
 public:
  explicit PacsLink(Services& svc) : svc_(svc) {}
  ~PacsLink() { stop(); }

  // Images waiting longer than this are a warning.
  static constexpr std::int64_t kLateSeconds = 300;
  static constexpr const char* kSender = "orvexa-send.exe";

  // Reads "<inst_dir>\network.ini"; with a PACS set up, starts the sender.
  // Settings that cannot be read or used, and a sender that cannot be
  // started, come back as the failure for the window to show once (the
  // status line keeps saying it meanwhile).
  Status start(const std::string& inst_dir);
  void stop();
  bool configured() const { return configured_; }
  // The settings' "review before sending": results wait for the operator.
  bool review_before_sending() const { return review_; }

  struct Line {
    std::string text;  // empty: nothing to show (no PACS, nothing queued)
    bool warning = false;
  };
  // The queue as it is at `now` (seconds since the epoch).
  Line line(std::int64_t now);

 private:
  Services& svc_;
  std::unique_ptr<Child> sender_;
  bool configured_ = false;
  bool review_ = false;
  std::string start_error_;
  std::optional<int> ended_;  // the sender's exit status once it ended
};

}  // namespace orvexa
