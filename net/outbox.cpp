#include "net/outbox.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "net/peer_text.h"

namespace orvexa::net {

namespace fs = std::filesystem;

namespace {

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

// Renames `from` to the first free name of `name`, `name-2`, ... in
// `folder` (with `side_suffix`, one whose side file's name is free too).
// The rename never replaces an entry (so two writers never take one name)
// and is one step: killed at any moment, the file has exactly one of its
// two names.
std::string rename_free(const fs::path& from, const fs::path& folder, const std::string& name, std::string* taken,
                        const char* side_suffix = nullptr) {
  for (int n = 1; n < 10000; ++n) {
    const std::string candidate = numbered(name, n);
    if (side_suffix && entry_exists(folder / (candidate + side_suffix))) continue;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, (folder / candidate).c_str(), RENAME_NOREPLACE) == 0) {
      if (taken) *taken = candidate;
      return {};
    }
    if (errno != EEXIST) return sys_error((folder / candidate).string(), errno);
  }
  return (folder / name).string() + ": no free name";
}

bool plain_visible_file(const fs::directory_entry& e) {
  const std::string n = e.path().filename().string();
  std::error_code ec;
  return !n.empty() && n[0] != '.' && e.is_regular_file(ec) && !e.is_symlink(ec);
}

// What an entry that is no plain file is, in words; empty for a plain file
// and for what the queue keeps of its own ("sent", "failed").
std::string odd_kind(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  const std::string n = p.filename().string();
  if (S_ISDIR(st.st_mode)) return n == kSentFolder || n == kFailedFolder ? "" : "a folder";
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

}  // namespace

std::string write_whole(const fs::path& path, const std::string& text) {
  const fs::path tmp = path.parent_path() / temporary_beside(path);
  Fd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644)};
  if (f.fd < 0) return sys_error(tmp.string(), errno);
  if (!write_all(f.fd, text.data(), text.size()) || ::fsync(f.fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return sys_error(path.string(), err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return sys_error(path.string(), err);
  }
  sync_folder(path.parent_path());
  return {};
}

Queued enqueue(const fs::path& file, const fs::path& outbox) {
  Queued q;
  Fd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  struct stat st {};
  if (in.fd < 0 || ::fstat(in.fd, &st) != 0) {
    q.error = sys_error(file.string(), errno);
    return q;
  }
  if (!S_ISREG(st.st_mode)) {
    q.error = file.string() + ": not a plain file";
    return q;
  }
  std::error_code ec;
  fs::create_directories(outbox, ec);
  const std::string name = file.filename().string();
  const fs::path tmp = outbox / temporary_beside(file);
  Fd out{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644)};
  if (out.fd < 0) {
    q.error = sys_error(tmp.string(), errno);
    return q;
  }
  auto fail = [&](int err) {
    ::unlink(tmp.c_str());
    q.error = sys_error((outbox / name).string(), err);
    return q;
  };
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t r = ::read(in.fd, buf.data(), buf.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::unlink(tmp.c_str());
      q.error = sys_error(file.string(), err);
      return q;
    }
    if (r == 0) break;
    if (!write_all(out.fd, buf.data(), static_cast<std::size_t>(r))) return fail(errno);
  }
  if (::fsync(out.fd) != 0) return fail(errno);
  if (auto err = rename_free(tmp, outbox, name, &q.name); !err.empty()) {
    ::unlink(tmp.c_str());
    q.error = err;
    return q;
  }
  sync_folder(outbox);
  q.ok = true;
  return q;
}

std::vector<Waiting> waiting(const fs::path& outbox, std::vector<Skipped>* skipped) {
  std::vector<Waiting> out;
  std::error_code ec;
  for (fs::directory_iterator it(outbox, ec), end; !ec && it != end; it.increment(ec)) {
    if (plain_visible_file(*it)) {
      out.push_back({it->path().filename().string(), mtime_of(it->path())});
    } else if (skipped) {
      const std::string n = it->path().filename().string();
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
  for (fs::directory_iterator it(failed, ec), end; !ec && it != end; it.increment(ec)) {
    if (!plain_visible_file(*it)) continue;
    const std::string n = it->path().filename().string();
    const bool txt = n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (!txt || entry_exists(failed / (n + suffix))) ++l.failed;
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

std::string move_out(const fs::path& outbox, const std::string& name, const char* folder, std::string* moved_as,
                     const char* side_suffix) {
  const fs::path dir = outbox / folder;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return dir.string() + ": " + ec.message();
  const fs::path from = outbox / name;
  ::utimensat(AT_FDCWD, from.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
  std::string taken;
  if (auto err = rename_free(from, dir, name, &taken, side_suffix); !err.empty()) return err;
  sync_folder(dir);
  sync_folder(outbox);
  if (moved_as) *moved_as = taken;
  return {};
}

void prune_sent(const fs::path& outbox, std::int64_t now, int days) {
  const std::int64_t limit = now - std::int64_t{days} * 86400;
  std::error_code ec;
  for (fs::directory_iterator it(outbox / kSentFolder, ec), end; !ec && it != end; it.increment(ec))
    if (plain_visible_file(*it) && mtime_of(it->path()) < limit) fs::remove(it->path(), ec);
}

}  // namespace orvexa::net
