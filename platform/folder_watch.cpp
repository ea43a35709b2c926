/*
 * Follows one folder through inotify and reports changed entry names on demand. watch() replaces
 * any earlier watch; changes() then drains the non-blocking descriptor and rebuilds closed_, the
 * settled subset that closed() hands out. An fd_ of -1 means there is no watch, and changes() then
 * returns nothing.
 */
#include "platform/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace orvexa {

FolderWatch::~FolderWatch() { stop(); }

void FolderWatch::stop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = wd_ = -1;
  folder_.clear();
}

bool FolderWatch::watch(const std::filesystem::path& folder) {
  stop();
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return false;
  wd_ = ::inotify_add_watch(fd_, folder.c_str(),
                            IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM |
                                IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  if (wd_ < 0) {
    stop();
    return false;
  }
  folder_ = folder;
  return true;
}

std::optional<std::set<std::string>> FolderWatch::changes() {
  closed_.clear();
  if (fd_ < 0) return std::nullopt;
  std::set<std::string> names;
  bool known = true;
  alignas(inotify_event) char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EAGAIN: nothing more queued
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      // Lost events make the whole answer unusable, but reading goes on so that the next call
      // starts with an emptied queue.
      if (ev->mask & IN_Q_OVERFLOW) known = false;
      if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        stop();
        return std::nullopt;
      }
      if (ev->len > 0) {
        names.insert(ev->name);
        // Order decides: close then modify leaves the name out, modify then close leaves it in,
        // and IN_ATTRIB alone changes nothing here.
        if (ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) closed_.insert(ev->name);
        else if (ev->mask & (IN_CREATE | IN_MODIFY | IN_MOVED_FROM | IN_DELETE)) closed_.erase(ev->name);
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  }
  if (!known) {
    closed_.clear();
    return std::nullopt;
  }
  return names;
}

}  // namespace orvexa
