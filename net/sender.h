#pragma once
// The sender's work on the queue, one pass at a time: every waiting file
// goes to the PACS on one association, and moves out of the queue only on
// the PACS's answer (success: "sent"; refusal: "failed" with the reason
// beside it). A file whose sending ended without an answer stays and is
// sent again on the next pass; killed at any moment, the sender therefore
// loses nothing, and sends a file twice only when it was killed between the
// PACS's success and the move (the PACS then receives the same SOP Instance
// UID again, which it takes as the same image).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "net/dicom.h"
#include "net/outbox.h"

namespace orvexa::net {

class Sender {
 public:
  // `tell` receives each fault once (and the end of a fault), one line each;
  // `now` is the wall clock in seconds since the epoch (for the side files).
  Sender(std::filesystem::path outbox, Endpoint to, std::function<void(const std::string&)> tell,
         std::function<std::int64_t()> now);

  enum class Pass {
    idle,       // nothing waited
    progressed, // files were sent, refused or put aside (more may wait)
    peer_down,  // the PACS could not be reached or dropped the association: pause, then try again
    blocked,    // "sent" or "failed" is no folder of the queue's own: nothing is sent; pause, then look again
  };
  Pass pass();

  // The pause after the n-th pass in a row that found the peer down:
  // 1, 2, 4, ... seconds, at most 60.
  static int pause_ms(int failures_in_a_row);

  int sent() const { return sent_; }
  int refused() const { return refused_; }

 private:
  void fault(const std::string& text);
  void healed();
  void put_aside(const std::string& name, const std::string& why, unsigned status);
  void moved_or_told(const std::string& name, const char* folder);
  void tell_skipped(const std::vector<Skipped>& skipped);
  bool folders_usable();

  std::filesystem::path outbox_;
  Endpoint to_;
  std::function<void(const std::string&)> tell_;
  std::function<std::int64_t()> now_;
  std::string fault_;  // the fault last told, empty while all is well
  bool blocked_ = false;  // the fault told is that a queue folder cannot be used
  FolderSyncer syncer_;  // syncs "sent" after each move while the next image goes out
  std::set<std::string> stuck_;  // answered but not movable: never sent again in this run
  std::set<std::string> skipped_told_;  // outbox entries told to be no file, while they stay
  int sent_ = 0, refused_ = 0;
};

}  // namespace orvexa::net
