#pragma once
// How the tool touches files in the data folders. The folders are shared with
// whatever the receptors, the operator and other programs put there, so an
// entry is taken for what it is, never for what it points to:
//
// * An input is opened as the entry itself: a symbolic link is refused rather
//   than read through, and a FIFO or device is refused without waiting on it.
// * An output is built under a temporary name in the target's own folder,
//   synced and renamed over the target. The rename replaces whatever entry
//   had the name (a link is replaced, its target never written), and nobody
//   ever sees half a file. Every failure the tool can see, a fatal signal
//   included, removes the temporary; what only a SIGKILL or a power cut
//   leaves, the installation's start-up clean-up removes by its pattern.

#include <initializer_list>
#include <stdexcept>
#include <string>

#include "process/raw_readers.h"

namespace orvexa::process {

struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An open file descriptor, closed with the object.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// Opens `path` for reading when it is a regular file; otherwise, or when it
// cannot be opened, throws ReadError naming the path and the reason.
Fd open_input(const std::string& path);

// A name by which a library that opens files by name reaches exactly the
// file `fd` holds open (Linux's /proc/self/fd), so it never looks the entry
// up again. Valid while `fd` is open.
std::string fd_path(const Fd& fd);

// Where a result for `target` is built: ".orvexa-<file>.<pid>.part" beside
// it. The name is shortened when the whole would be too long for the folder,
// so any result name that can exist can be written.
std::string temporary_name(const std::string& target);

class OutputFile {
 public:
  // Creates the temporary (never over an existing entry); throws WriteError.
  // Messages name `shown` when given (a target reached through an opened
  // folder's /proc/self/fd name is shown by its own path).
  explicit OutputFile(std::string target, std::string shown = {});
  // Removes the temporary unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int fd() const { return fd_.get(); }
  const std::string& target() const { return target_; }
  // All of `n` bytes, or false with the reason kept for fail().
  bool write(const void* data, std::size_t n);
  // Removes the temporary and throws WriteError for the target: `what`, then
  // the system's reason for the last failed write when there was one.
  [[noreturn]] void fail(const std::string& what);
  // Syncs the file, renames it over the target and syncs the folder;
  // WriteError (and no temporary) on any failure.
  void commit();

 private:
  friend void commit_together(std::initializer_list<OutputFile*> files);
  void finish();  // synced and closed, still under the temporary name
  void place();   // renamed over the target
  void discard();

  std::string target_, temporary_, shown_;
  Fd fd_;
  static constexpr std::size_t kWriteBehind = std::size_t{4} << 20;
  std::size_t unflushed_ = 0;  // written since writeback was last started
  int error_ = 0;
  int slot_ = -1;  // where a fatal signal finds the temporary
  bool done_ = false;
};

// Several results of one run put in place as one: every file is synced
// before any is renamed, and when a rename fails the ones already in place
// are removed again, so a failed run leaves none of them. Null entries are
// skipped.
void commit_together(std::initializer_list<OutputFile*> files);

// The export copy: `source` (a regular file, opened as above) into `target`
// through a temporary. ReadError for the source, WriteError for the target.
void copy_file(const std::string& source, const std::string& target);
// The same from `in`, already opened as `source` (read from its start);
// messages name the target as `shown`.
void copy_file(const Fd& in, const std::string& source, const std::string& target, const std::string& shown);

// For the program: a SIGTERM, SIGINT, SIGHUP or SIGQUIT that ends the run
// removes the temporary being written first, and a file size limit
// (SIGXFSZ) becomes a failed write like a full disk instead of ending the
// run with the temporary left.
void remove_temporary_on_signals();

}  // namespace orvexa::process
