#include "net/outbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "net/peer_text.h"

namespace orvexa::net {

namespace fs = std::filesystem;

namespace {

Status io_fault(std::string text) { return Status::failure(std::move(text), Fault::io); }
// The helpers below say a failure in words and succeed with none.
Status io_status(std::string text) { return text.empty() ? Status() : io_fault(std::move(text)); }

std::string sys_error(const std::string& what, int err) { return what + ": " + std::strerror(err); }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

void sync_folder(const fs::path& folder) {
  Fd d{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
}

std::string temporary_beside(const fs::path& target) {
  return ".orvexa-" + target.filename().string().substr(0, 180) + "." + std::to_string(::getpid()) + ".part";
}

// Writes everything in `data` to `fd`; false with errno set on a failure.
bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return errno = ENOSPC, false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// "<stem>-<n><ext>" for n > 1.
std::string numbered(const std::string& name, int n) {
  if (n == 1) return name;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + "-" + std::to_string(n);
  return name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
}

bool entry_exists(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Renames `from` (in the folder `from_dir`) to the first free name of
// `name`, `name-2`, ... in the folder `to_dir` (with `side_suffix`, one
// whose side file's name is free too). The rename never replaces an entry
// (so two writers never take one name) and is one step: killed at any
// moment, the file has exactly one of its two names.
std::string rename_free(int from_dir, const std::string& from, int to_dir, const fs::path& shown_folder,
                        const std::string& name, std::string* taken, const char* side_suffix = nullptr) {
  for (int n = 1; n < 10000; ++n) {
    const std::string candidate = numbered(name, n);
    struct stat st {};
    if (side_suffix && ::fstatat(to_dir, (candidate + side_suffix).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (::renameat2(from_dir, from.c_str(), to_dir, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      if (taken) *taken = candidate;
      return {};
    }
    if (errno != EEXIST) return sys_error((shown_folder / candidate).string(), errno);
  }
  return (shown_folder / name).string() + ": no free name";
}

bool plain_visible_file(const fs::directory_entry& e) {
  const std::string n = e.path().filename().string();
  std::error_code ec;
  return !n.empty() && n[0] != '.' && e.is_regular_file(ec) && !e.is_symlink(ec);
}

// What an entry that is no plain file is, in words; empty for a plain file.
std::string odd_kind(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISLNK(st.st_mode)) return "a link";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "a device";
}

std::int64_t mtime_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mtim.tv_sec;
}

// What a file-system entry is, in words, for one that is no folder.
std::string kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return "a link";
  if (S_ISREG(mode)) return "a file";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

// The queue's own sub-folder `folder` of the outbox opened as a folder
// (made first when missing and `create`), never through a link: the
// returned descriptor is the folder itself, so a link put in its place
// afterwards changes nothing for whoever uses it. -1 with `why` set
// otherwise; -1 with `why` empty when the folder is missing and not made.
int open_queue_folder(const fs::path& outbox, const char* folder, bool create, std::string* why) {
  Fd box{::open(outbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (box.fd < 0) {
    if (why) *why = errno == ENOENT && !create ? std::string() : sys_error(outbox.string(), errno);
    return -1;
  }
  if (create && ::mkdirat(box.fd, folder, 0755) != 0 && errno != EEXIST) {
    if (why) *why = sys_error((outbox / folder).string(), errno);
    return -1;
  }
  const int fd = ::openat(box.fd, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return fd;
  const int err = errno;
  struct stat st {};
  if (::fstatat(box.fd, folder, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (why) *why = err == ENOENT && !create ? std::string() : sys_error((outbox / folder).string(), err);
    return -1;
  }
  if (why)
    *why = S_ISDIR(st.st_mode) ? sys_error((outbox / folder).string(), err)
                               : "\"" + std::string(folder) + "\" in the outbox is " + kind_of(st.st_mode) +
                                     ", not a folder";
  return -1;
}

// Writes `text` as `name` in the folder `dir` whole or not at all: a
// temporary beside it (never opened through a link), synced, renamed over.
std::string write_whole_at(int dir, const std::string& name, const std::string& text, const fs::path& shown) {
  const std::string tmp = temporary_beside(name);
  Fd f{::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644)};
  if (f.fd < 0) return sys_error(shown.string(), errno);
  if (!write_all(f.fd, text.data(), text.size()) || ::fsync(f.fd) != 0 ||
      ::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dir, tmp.c_str(), 0);
    return sys_error(shown.string(), err);
  }
  ::fsync(dir);
  return {};
}

}  // namespace

Status write_whole(const fs::path& path, const std::string& text) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return io_fault(sys_error(path.string(), errno));
  return io_status(write_whole_at(dir.fd, path.filename().string(), text, path));
}

Status write_in_queue_folder(const fs::path& outbox, const char* folder, const std::string& name,
                             const std::string& text) {
  std::string why;
  Fd dir{open_queue_folder(outbox, folder, false, &why)};
  if (dir.fd < 0) return io_fault(why.empty() ? sys_error((outbox / folder).string(), ENOENT) : why);
  return io_status(write_whole_at(dir.fd, name, text, outbox / folder / name));
}

std::string queue_folder_problem(const fs::path& outbox, const char* folder, bool create) {
  std::string why;
  Fd dir{open_queue_folder(outbox, folder, create, &why)};
  return why;
}

Result<std::string> enqueue(const fs::path& file, const fs::path& outbox) {
  Fd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  struct stat st {};
  if (in.fd < 0 || ::fstat(in.fd, &st) != 0) {
    return io_fault(sys_error(file.string(), errno));
  }
  if (!S_ISREG(st.st_mode)) {
    return io_fault(file.string() + ": not a plain file");
  }
  std::error_code ec;
  fs::create_directories(outbox, ec);
  // A result named like one of the queue's folders waits as "sent-2" ...,
  // so it can never stand where the folder belongs.
  std::string name = file.filename().string();
  if (name == kSentFolder || name == kFailedFolder) name = numbered(name, 2);
  const fs::path tmp = outbox / temporary_beside(file);
  Fd out{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644)};
  if (out.fd < 0) {
    return io_fault(sys_error(tmp.string(), errno));
  }
  auto fail = [&](int err) {
    ::unlink(tmp.c_str());
    return io_fault(sys_error((outbox / name).string(), err));
  };
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t r = ::read(in.fd, buf.data(), buf.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::unlink(tmp.c_str());
      return io_fault(sys_error(file.string(), err));
    }
    if (r == 0) break;
    if (!write_all(out.fd, buf.data(), static_cast<std::size_t>(r))) return fail(errno);
  }
  if (::fsync(out.fd) != 0) return fail(errno);
  Fd box{::open(outbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (box.fd < 0) return fail(errno);
  const std::string tmp_name = tmp.filename().string();
  std::string queued;
  if (auto err = rename_free(box.fd, tmp_name, box.fd, outbox, name, &queued); !err.empty()) {
    ::unlink(tmp.c_str());
    return io_fault(std::move(err));
  }
  sync_folder(outbox);
  return queued;
}

std::vector<Waiting> waiting(const fs::path& outbox, std::vector<Skipped>* skipped) {
  std::vector<Waiting> out;
  std::error_code ec;
  for (fs::directory_iterator it(outbox, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    // The queue's own names, whatever stands there: one that is no folder is
    // the queue's fault (queue_folder_problem), never an image or an odd entry.
    if (n == kSentFolder || n == kFailedFolder) continue;
    if (plain_visible_file(*it)) {
      out.push_back({n, mtime_of(it->path())});
    } else if (skipped) {
      if (n.empty() || n[0] == '.') continue;
      if (auto kind = odd_kind(it->path()); !kind.empty()) skipped->push_back({n, std::move(kind)});
    }
  }
  std::sort(out.begin(), out.end(), [](const Waiting& a, const Waiting& b) {
    return a.since != b.since ? a.since < b.since : a.name < b.name;
  });
  return out;
}

OutboxLook look(const fs::path& outbox) {
  OutboxLook l;
  std::vector<Skipped> skipped;
  const auto w = waiting(outbox, &skipped);
  l.waiting = static_cast<int>(w.size());
  l.not_files = static_cast<int>(skipped.size());
  if (!w.empty()) l.oldest = std::min_element(w.begin(), w.end(), [](auto& a, auto& b) { return a.since < b.since; })->since;
  std::error_code ec;
  // A refused file has its reason beside it ("notes.txt" and
  // "notes.txt.txt"); a reason whose file was moved back into the queue to
  // be sent again is no refused file.
  const std::string suffix = kReasonSuffix;
  const fs::path failed = outbox / kFailedFolder;
  const std::string failed_problem = queue_folder_problem(outbox, kFailedFolder, false);
  l.blocked = queue_folder_problem(outbox, kSentFolder, false);
  if (l.blocked.empty()) l.blocked = failed_problem;
  // What lies behind a link in place of "failed" is no refused image of ours.
  if (failed_problem.empty()) {
    for (fs::directory_iterator it(failed, ec), end; !ec && it != end; it.increment(ec)) {
      if (!plain_visible_file(*it)) continue;
      const std::string n = it->path().filename().string();
      const bool txt = n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0;
      if (!txt || entry_exists(failed / (n + suffix))) ++l.failed;
    }
  }
  Fd s{::open((outbox / kStatusFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  if (s.fd >= 0) {
    char buf[1024];
    const ssize_t r = ::read(s.fd, buf, sizeof buf);
    // The sender's line quotes the peer: shown in the status bar as one line.
    if (r > 0) l.note = peer_text(std::string_view(buf, static_cast<std::size_t>(r)));
  }
  return l;
}

Status move_out(const fs::path& outbox, const std::string& name, const char* folder, std::string* moved_as,
                const char* side_suffix, FolderSyncer* syncer) {
  std::string why;
  Fd dir{open_queue_folder(outbox, folder, true, &why)};
  if (dir.fd < 0) return io_fault(why + "; nothing is moved into it");
  Fd box{::open(outbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (box.fd < 0) return io_fault(sys_error(outbox.string(), errno));
  ::utimensat(box.fd, name.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
  std::string taken;
  if (auto err = rename_free(box.fd, name, dir.fd, outbox / folder, name, &taken, side_suffix); !err.empty())
    return io_fault(err);
  if (syncer) {
    syncer->add(std::exchange(dir.fd, -1));
    syncer->add(std::exchange(box.fd, -1));
  } else {
    ::fsync(dir.fd);
    ::fsync(box.fd);
  }
  if (moved_as) *moved_as = taken;
  return {};
}

struct FolderSyncer::State {
  std::mutex mutex;
  std::condition_variable work, done;
  std::vector<int> todo;
  bool busy = false, stop = false;
  std::thread thread;

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      work.wait(lock, [&] { return stop || !todo.empty(); });
      if (todo.empty()) return;
      std::vector<int> batch;
      batch.swap(todo);
      busy = true;
      lock.unlock();
      // Every rename behind this batch is done, so one sync per folder covers
      // all the moves into it.
      std::vector<std::pair<dev_t, ino_t>> synced;
      for (const int fd : batch) {
        struct stat st {};
        const bool known = ::fstat(fd, &st) == 0;
        const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        if (!known || std::find(synced.begin(), synced.end(), id) == synced.end()) {
          ::fsync(fd);
          if (known) synced.push_back(id);
        }
        ::close(fd);
      }
      lock.lock();
      busy = false;
      done.notify_all();
    }
  }
};

FolderSyncer::FolderSyncer() : state_(std::make_unique<State>()) {}

FolderSyncer::~FolderSyncer() {
  wait();
  if (state_->thread.joinable()) {
    {
      std::lock_guard lock(state_->mutex);
      state_->stop = true;
    }
    state_->work.notify_all();
    state_->thread.join();
  }
}

void FolderSyncer::add(int folder_fd) {
  std::lock_guard lock(state_->mutex);
  // Started on first use: a program that never moves an image has no thread.
  if (!state_->thread.joinable()) state_->thread = std::thread([s = state_.get()] { s->run(); });
  state_->todo.push_back(folder_fd);
  state_->work.notify_one();
}

void FolderSyncer::wait() {
  std::unique_lock lock(state_->mutex);
  state_->done.wait(lock, [&] { return state_->todo.empty() && !state_->busy; });
}

Status prune_sent(const fs::path& outbox, std::int64_t now, int days) {
  const std::int64_t limit = now - std::int64_t{days} * 86400;
  std::string why;
  Fd dir{open_queue_folder(outbox, kSentFolder, false, &why)};
  if (dir.fd < 0) return why.empty() ? Status() : io_fault(why + "; nothing is deleted in it");
  // The listing and every removal go through the folder opened above, and a
  // removal takes the entry itself: a link in "sent" is never followed.
  const int listing = ::dup(dir.fd);
  DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!d) {
    const int err = errno;
    if (listing >= 0) ::close(listing);
    return io_fault(sys_error((outbox / kSentFolder).string(), err));
  }
  std::vector<std::string> old;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    struct stat st {};
    if (n.empty() || n[0] == '.' || ::fstatat(dir.fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_mtim.tv_sec < limit) old.push_back(n);
  }
  ::closedir(d);
  for (const auto& n : old) ::unlinkat(dir.fd, n.c_str(), 0);
  return {};
}

}  // namespace orvexa::net
