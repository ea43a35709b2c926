#pragma once
// File and folder operations on station paths. Every failure carries the
// platform's error text, which the station shows to the operator as is.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "platform/status.h"

namespace orvexa {


struct DirEntry {
  std::string name;
  std::int64_t size = 0;        // bytes; 0 for folders
  std::int64_t write_time = 0;  // seconds since the epoch
  bool is_folder = false;
  bool regular = false;         // a plain file itself: no link, FIFO, device or folder (stat_entry)
  bool link = false;            // a symbolic link itself (stat_entry, list_beneath)
};

// Every temporary file the station and its tools make is named
// ".orvexa-" + something + ".part" in the folder of its target, so one
// pattern finds the leftovers of an interrupted write.
inline constexpr const char* kTemporaryPrefix = ".orvexa-";
inline constexpr const char* kTemporarySuffix = ".part";
bool is_temporary_name(std::string_view name);

// The most read of any of the installation's settings and text files (the
// settings, state, labels, colours, generator and network files, the tag
// files beside the tables). They are a few kilobytes; a file past this is a
// mistake or an attack, and is refused rather than read whole.
inline constexpr std::size_t kTextFileLimit = std::size_t{1} << 20;
inline constexpr const char* kTextFileLimitText = "1 MiB";

// The one reader of those files, for host paths (`shown` names the file in
// messages). A link is followed, but what is opened must be a regular file:
// a FIFO, device, socket or folder is refused without blocking on it or
// reading from it, and so is a file over `limit` bytes. At most limit + 1
// bytes are ever read. std::nullopt with `err` set on any failure;
// `missing` (when given) tells whether the failure is that nothing is there.
std::optional<std::string> read_text_file(const std::filesystem::path& file, std::string_view shown,
                                          std::string* err = nullptr, bool* missing = nullptr,
                                          std::size_t limit = kTextFileLimit);

class Files {
 public:
  explicit Files(const Paths& paths) : paths_(paths) {}

  const Paths& paths() const { return paths_; }

  bool exists(std::string_view path) const;         // file or folder
  bool file_exists(std::string_view path) const;
  bool folder_exists(std::string_view path) const;
  std::int64_t size(std::string_view path) const;   // -1 when it cannot be read

  // Entries of a folder in ascending name order (case ignored, as the
  // original shell listed them); "." and ".." are not listed.
  std::vector<DirEntry> list(std::string_view folder) const;
  std::vector<std::string> subfolders(std::string_view folder) const;
  // Only names and the folder flag, in the same order, without a stat per
  // entry: for polls of folders that are mostly of no interest.
  std::vector<DirEntry> list_names(std::string_view folder) const;
  // Fills size, write time and the kind of one entry of `folder` as the entry
  // itself is (a link is not followed); false when it is gone.
  bool stat_entry(std::string_view folder, DirEntry& e) const;

  // A file read front to back in pieces, for scans that stop early.
  class Reader {
   public:
    Reader() = default;
    ~Reader();
    Reader(Reader&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Reader& operator=(Reader&&) = delete;
    explicit operator bool() const { return fd_ >= 0; }
    // Bytes placed in buf; 0 at the end, -1 on an error.
    std::int64_t read(void* buf, std::size_t n);

   private:
    friend class Files;
    int fd_ = -1;
  };
  // Opens a plain file for reading. What was opened is checked, not the
  // name: a link is not followed, and a FIFO or device is refused without
  // blocking on it, so no entry of a watched folder can hang the station or
  // lead it outside the data folders.
  Reader open_reader(std::string_view path, std::string* err = nullptr) const;
  // The first `n` bytes (fewer when the file is shorter), read as open_reader reads.
  Result<std::string> read_head(std::string_view path, std::size_t n) const;

  // For folders another program keeps (the viewer's file store), whose
  // entries may point anywhere: `folder` is taken as the installation has it,
  // and each component of `relative` below it (separated by backslashes) is
  // opened as the entry itself, so a link standing for a sub-folder is
  // refused, never followed, and what is opened afterwards cannot be swapped.
  //
  // The entries of `folder\relative` as they are themselves (a link is a
  // link, with `link` set, whatever it points to), in list's order. Empty,
  // with `err` empty, when the folder is not there; empty with `err` naming
  // the component when one is no folder itself.
  std::vector<DirEntry> list_beneath(std::string_view folder, std::string_view relative,
                                     std::string* err = nullptr) const;
  // The plain file `folder\relative`, opened as open_reader opens a file,
  // through sub-folders opened as above.
  Reader open_reader_beneath(std::string_view folder, std::string_view relative, std::string* err = nullptr) const;

  // A settings or text file of the installation, whole, as read_text_file
  // reads it; a Fault::io failure when it cannot be read. Images and tables
  // have readers of their own (open_reader, the table engine).
  Result<std::string> read(std::string_view path) const;
  // As read, for a file whose absence is no fault (defaults apply): then
  // std::nullopt with `err` cleared. A file that is there but cannot be
  // read (refused, too large) still sets `err`, for the caller to tell.
  std::optional<std::string> read_if_present(std::string_view path, std::string* err) const;
  // Writes to a temporary name beside the target and renames it into place,
  // so a reader never sees half a file and a failed write leaves the old one.
  Status write_atomic(std::string_view path, std::string_view content) const;
  // Whether write_atomic could put a file at `path` now, found by trying:
  // a temporary is made beside it, written and removed. Permission bits do
  // not stop a privileged user, a read-only mount or an immutable folder
  // does; only a real write tells them apart. The failure reads as the
  // write's would.
  Status can_write(std::string_view path) const;

  Status copy(std::string_view from, std::string_view to) const;  // replaces `to`
  // Copies a plain file (read as open_reader reads) to a temporary name
  // beside `to`, reads the copy back and compares it with what was read
  // (size and every byte), and only then renames it over `to`. A link at
  // `to` is replaced, never followed. On any failure `to` is untouched, no
  // temporary is left, and the text names the step that failed.
  Status copy_verified(std::string_view from, std::string_view to) const;
  // The same from a file already opened (`from` names it in messages); the
  // reader is used up.
  Status copy_verified(Reader from, std::string_view from_name, std::string_view to) const;
  Status rename(std::string_view from, std::string_view to) const;
  Status remove(std::string_view path) const;
  Status make_folder(std::string_view path) const;  // with missing parents
  Status remove_folder(std::string_view path) const;  // empty folders only
  // Makes `path` a symbolic link to the host file `target`, replacing
  // whatever was at `path`.
  Status link_to(std::string_view path, const std::filesystem::path& target) const;
  Status set_write_time(std::string_view path, std::int64_t seconds) const;
  // Removes the temporaries (see kTemporaryPrefix) left in `folder`; returns how many.
  int remove_temporaries(std::string_view folder) const;

  // Display form used in messages: the station path as given.
  static std::string error_text(std::string_view verb, std::string_view path, int err);

 private:
  const Paths& paths_;
};

}  // namespace orvexa
