#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace orvexa {
namespace {

// Read by the handler, hence atomics (lock-free, so safe in signal context).
std::atomic<int> g_read_fd{-1};
std::atomic<int> g_write_fd{-1};

extern "C" void on_stop_signal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a stop; losing this byte loses nothing.
  [[maybe_unused]] ssize_t n = ::write(g_write_fd.load(std::memory_order_relaxed), &byte, 1);
  errno = saved;
}

// 0, or the errno of what failed; on failure nothing stays installed.
int install_once() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return errno;
  g_write_fd.store(fds[1]);

  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  const auto give_up = [&fds](int err) {
    g_write_fd.store(-1);
    ::close(fds[0]);
    ::close(fds[1]);
    return err;
  };
  struct sigaction old_term;
  if (::sigaction(SIGTERM, &sa, &old_term) != 0) return give_up(errno);
  if (::sigaction(SIGINT, &sa, nullptr) != 0) {
    const int err = errno;
    // SIGTERM goes back before the fds are closed: a descriptor number the
    // handler still held could be reused by an unrelated file.
    ::sigaction(SIGTERM, &old_term, nullptr);
    return give_up(err);
  }
  g_read_fd.store(fds[0]);
  return 0;
}

}  // namespace

bool install_stop_signals() {
  static const int error = install_once();
  if (error != 0) {
    errno = error;
    return false;
  }
  // A starter that blocked these signals (a service manager, a test harness)
  // would otherwise keep us from ever hearing them; one sent before this
  // point is delivered now, into the pipe.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  return true;
}

int stop_signal_fd() { return g_read_fd.load(); }

bool drain_stop_signals() {
  const int fd = g_read_fd.load();
  if (fd < 0) return false;
  bool any = false;
  char buf[64];
  while (::read(fd, buf, sizeof buf) > 0) any = true;
  return any;
}

}  // namespace orvexa
