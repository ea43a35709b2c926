#pragma once
// The queue of results waiting for the PACS: a folder. A file enters it
// whole (written under a temporary name, synced, then linked to its name),
// waits there until the PACS has answered success for it, then moves into
// "sent" (kept 15 days) or, refused, into "failed" with "<name>.txt" beside
// it saying why. Hidden names are the sender's own (its lock, its status
// line, temporaries) and never queued images.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/status.h"

namespace orvexa::net {

using orvexa::Result;
using orvexa::Status;

inline constexpr const char* kOutboxDir = "c:\\orvd\\outbox";  // the station's path of the queue
inline constexpr const char* kSentFolder = "sent";
inline constexpr const char* kFailedFolder = "failed";
inline constexpr int kSentKeepDays = 15;
inline constexpr const char* kLockFile = ".sender.lock";
inline constexpr const char* kStatusFile = ".sender.status";

// Copies `file` into the outbox under its own name, or "<stem>-2<ext>" ...
// when a waiting file has that name: a queued file is never replaced. The
// name it waits under, or why it could not be queued (nothing is left
// behind then).
Result<std::string> enqueue(const std::filesystem::path& file, const std::filesystem::path& outbox);

struct Waiting {
  std::string name;
  std::int64_t since = 0;  // when it entered the queue (seconds since the epoch)
};
// A visible entry of the outbox that is no plain file (a link, a folder
// other than "sent" and "failed", a FIFO ...): never sent, never moved.
struct Skipped {
  std::string name;
  std::string kind;  // "a link", "a folder", "a FIFO", ...
};

// The queued files, oldest first (name order within a second); with
// `skipped`, also the entries passed over (one listing for both).
std::vector<Waiting> waiting(const std::filesystem::path& outbox, std::vector<Skipped>* skipped = nullptr);

struct OutboxLook {
  int waiting = 0;
  std::int64_t oldest = 0;  // entry time of the oldest waiting file; 0 when none
  int failed = 0;           // refused files in "failed"
  int not_files = 0;        // entries of the outbox that are no files (links, folders ...), never sent
  std::string blocked;      // why "sent" or "failed" cannot be used (nothing is sent then); empty when fine
  std::string note;         // the sender's current trouble, empty when none
};
OutboxLook look(const std::filesystem::path& outbox);

// The queue's own sub-folders are a boundary: nothing is moved into,
// written into or deleted in a "sent" or "failed" that is a link (to a
// folder elsewhere) or no folder at all. Each is opened without following
// a link, and everything done in it goes through that open folder, so a
// link put in its place meanwhile is never followed either.
//
// Why the sub-folder `folder` of the outbox cannot be used (one line: "is a
// link, not a folder" ...); empty when it is a folder (made first when
// missing and `create`; a missing one is no problem without `create`).
std::string queue_folder_problem(const std::filesystem::path& outbox, const char* folder, bool create);

// Moves a queued file into the sub-folder `folder` ("sent", "failed"),
// named as it was or "-2" ... when that name is taken there; its time
// becomes the move's time (the 15 days of "sent" count from the sending).
// With `side_suffix` (".txt"), a name is taken only when that name plus
// the suffix is free too, so the file's side file can follow it there
// without replacing another's. A failure carries the platform's text.
// The folder and the outbox are synced before it returns, or, with `syncer`,
// handed to it to be synced while the caller goes on.
Status move_out(const std::filesystem::path& outbox, const std::string& name, const char* folder,
                std::string* moved_as = nullptr, const char* side_suffix = nullptr,
                class FolderSyncer* syncer = nullptr);

// Syncs folders on a thread of its own. A sender moves each image into
// "sent" at once after the peer's answer; the sync that makes the move last
// through a power cut then waits on the disk while the next image is already
// on its way, instead of holding it up. wait() returns once every folder
// handed over is synced, and the destructor waits too, so a sender that
// waits at the end of each pass leaves it as synced as before.
class FolderSyncer {
 public:
  FolderSyncer();
  ~FolderSyncer();
  FolderSyncer(const FolderSyncer&) = delete;
  FolderSyncer& operator=(const FolderSyncer&) = delete;
  // Takes over `folder_fd` (an open folder) and syncs and closes it.
  void add(int folder_fd);
  void wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

inline constexpr const char* kReasonSuffix = ".txt";  // "failed\<name as stored>.txt" says why

// Writes `text` to `path` whole or not at all (temporary, sync, rename).
Status write_whole(const std::filesystem::path& path, const std::string& text);
// The same as `name` in the queue's sub-folder `folder`, only when that is a
// folder (see above).
Status write_in_queue_folder(const std::filesystem::path& outbox, const char* folder, const std::string& name,
                             const std::string& text);

// Removes plain files of "sent" older than `days` days before `now` (a link
// there is left alone). A failure says why nothing was removed when "sent"
// cannot be used (see above); no "sent" at all is no failure.
Status prune_sent(const std::filesystem::path& outbox, std::int64_t now, int days = kSentKeepDays);

}  // namespace orvexa::net
