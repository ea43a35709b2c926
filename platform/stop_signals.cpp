#include "platform/stop_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace orvexa {
namespace {

int g_fd = -1;

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// 0, or the errno of what failed.
int install_once() {
  const sigset_t set = stop_set();
  // Blocked first: a stop arriving between the two calls waits in the fd
  // rather than ending the program by the default action.
  if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return errno;
  const int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // Nobody would ever read them: the default action is the better end.
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    return err;
  }
  g_fd = fd;
  return 0;
}

}  // namespace

bool install_stop_signals() {
  static const int error = install_once();
  if (error != 0) {
    errno = error;
    return false;
  }
  return true;
}

int stop_signal_fd() { return g_fd; }

bool drain_stop_signals() {
  if (g_fd < 0) return false;
  bool any = false;
  signalfd_siginfo info[8];
  for (;;) {
    const ssize_t n = ::read(g_fd, info, sizeof info);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return any;
  }
}

void unblock_stop_signals_in_child() {
  const sigset_t set = stop_set();
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace orvexa
