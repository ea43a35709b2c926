#include "process/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace orvexa::process {
namespace {

std::string reason(int e) { return std::strerror(e); }

const char* kind_of(mode_t m) {
  if (S_ISLNK(m)) return "a symbolic link";
  if (S_ISDIR(m)) return "a folder";
  if (S_ISFIFO(m)) return "a FIFO";
  if (S_ISCHR(m) || S_ISBLK(m)) return "a device";
  if (S_ISSOCK(m)) return "a socket";
  return "not a regular file";
}

[[noreturn]] void refuse(const std::string& path, mode_t m) {
  throw ReadError(path + " is " + kind_of(m) + ", not an image file; it is not read");
}

// The temporaries a fatal signal must remove. Written only by the thread
// that writes results, read by the handler; a slot's path is complete before
// it is marked in use.
struct Armed {
  volatile std::sig_atomic_t used = 0;
  char path[PATH_MAX] = {};
};
Armed g_armed[4];

int arm(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;  // cannot be created either
  for (int i = 0; i < 4; ++i) {
    if (g_armed[i].used) continue;
    std::memcpy(g_armed[i].path, path.c_str(), path.size() + 1);
    g_armed[i].used = 1;
    return i;
  }
  return -1;
}

void disarm(int slot) {
  if (slot >= 0) g_armed[slot].used = 0;
}

void on_fatal_signal(int sig) {
  const int saved = errno;
  for (auto& a : g_armed)
    if (a.used) ::unlink(a.path);
  errno = saved;
  // The handler was reset on entry (SA_RESETHAND): the signal now ends the
  // run as it would have, with its usual status.
  ::raise(sig);
}

}  // namespace

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    reset();
    fd_ = o.release();
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Fd open_input(const std::string& path) {
  // Look first so a device or FIFO is never opened at all; then open the
  // entry itself and check what was opened, which a swap in between cannot
  // fool.
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) throw ReadError("cannot open " + path + ": " + reason(errno));
  if (!S_ISREG(st.st_mode)) refuse(path, st.st_mode);
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int e = errno;
    if (e == ELOOP) refuse(path, S_IFLNK);
    throw ReadError("cannot open " + path + ": " + reason(e));
  }
  if (::fstat(fd.get(), &st) != 0) throw ReadError("cannot read " + path + ": " + reason(errno));
  if (!S_ISREG(st.st_mode)) refuse(path, st.st_mode);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::string fd_path(const Fd& fd) { return "/proc/self/fd/" + std::to_string(fd.get()); }

std::string temporary_name(const std::string& target) {
  const std::size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::string prefix = ".orvexa-", suffix = "." + std::to_string(::getpid()) + ".part";
  const std::size_t room = NAME_MAX - prefix.size() - suffix.size();
  if (file.size() > room) {
    std::size_t cut = room;
    // Never in the middle of a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(file[cut]) & 0xC0) == 0x80) --cut;
    file.resize(cut);
  }
  return dir + prefix + file + suffix;
}

OutputFile::OutputFile(std::string target, std::string shown)
    : target_(std::move(target)), temporary_(temporary_name(target_)), shown_(shown.empty() ? target_ : std::move(shown)) {
  slot_ = arm(temporary_);
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  fd_ = Fd(::open(temporary_.c_str(), flags, 0666));
  if (fd_.get() < 0 && errno == EEXIST) {
    // Left by an earlier run that had this process id and was killed
    // outright: it is ours to remove.
    ::unlink(temporary_.c_str());
    fd_ = Fd(::open(temporary_.c_str(), flags, 0666));
  }
  if (fd_.get() < 0) {
    const int e = errno;
    disarm(slot_);
    done_ = true;
    throw WriteError("cannot write " + shown_ + ": " + reason(e));
  }
}

OutputFile::~OutputFile() {
  if (!done_) discard();
}

bool OutputFile::write(const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd_.get(), p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error_ = w < 0 ? errno : ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    unflushed_ += static_cast<std::size_t>(w);
  }
  // Start writing back what has piled up while the rest is still being
  // produced, so the sync before the rename waits for the tail only. A
  // file system that cannot do this just leaves it all to the sync.
  if (unflushed_ >= kWriteBehind) {
    ::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    unflushed_ = 0;
  }
  return true;
}

void OutputFile::discard() {
  fd_.reset();
  ::unlink(temporary_.c_str());
  disarm(slot_);
  done_ = true;
}

void OutputFile::fail(const std::string& what) {
  const int e = error_;
  discard();
  std::string msg = "cannot write " + shown_;
  if (!what.empty()) msg += ": " + what;
  if (e) msg += ": " + reason(e);
  throw WriteError(msg);
}

void OutputFile::finish() {
  if (::fdatasync(fd_.get()) != 0) {
    error_ = errno;
    fail("");
  }
  if (::close(fd_.release()) != 0) {
    error_ = errno;
    fail("");
  }
}

void OutputFile::place() {
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error_ = errno;
    fail("cannot put the result in place");
  }
  done_ = true;
  disarm(slot_);
  // The rename is durable only once the folder is; a folder that cannot be
  // synced (some file systems refuse) still holds the complete result.
  const std::size_t slash = target_.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() >= 0) ::fsync(d.get());
}

void OutputFile::commit() {
  finish();
  place();
}

void commit_together(std::initializer_list<OutputFile*> files) {
  for (OutputFile* f : files)
    if (f) f->finish();
  std::vector<OutputFile*> placed;
  try {
    for (OutputFile* f : files) {
      if (!f) continue;
      f->place();
      placed.push_back(f);
    }
  } catch (...) {
    // What replaced an older file of the name cannot bring it back; a result
    // of a failed run must not stand beside the failure either way.
    for (OutputFile* f : placed) ::unlink(f->target_.c_str());
    throw;
  }
}

void copy_file(const std::string& source, const std::string& target) {
  copy_file(open_input(source), source, target, target);
}

void copy_file(const Fd& in, const std::string& source, const std::string& target, const std::string& shown) {
  if (::lseek(in.get(), 0, SEEK_SET) != 0) throw ReadError("cannot read " + source + ": " + reason(errno));
  OutputFile out(target, shown);
  std::vector<char> buf(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ReadError("cannot read " + source + ": " + reason(errno));  // `out` removes its temporary
    if (n == 0) break;
    if (!out.write(buf.data(), static_cast<std::size_t>(n))) out.fail("");
  }
  out.commit();
}

void remove_temporary_on_signals() {
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    struct sigaction old{};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // started to ignore it (nohup): keep that
    struct sigaction sa{};
    sa.sa_handler = on_fatal_signal;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

}  // namespace orvexa::process
