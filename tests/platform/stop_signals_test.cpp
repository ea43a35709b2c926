// Stop signals reach the event loop through a readable fd, whatever handler
// a library sets for them afterwards.

#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace orvexa {
namespace {

bool readable(int fd, int wait_ms = 0) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, wait_ms) == 1 && (p.revents & POLLIN);
}

// The checks run in a child process: the install is once per process and
// leaves the signals blocked, which the rest of the test program must not
// inherit. A failed check names its line on stderr and fails the child.
#define CHILD_CHECK(cond)                                                      \
  do {                                                                         \
    if (!(cond)) {                                                             \
      std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #cond); \
      return 1;                                                                \
    }                                                                          \
  } while (0)

// Runs `body` in a child; `parent`, if given, runs here meanwhile with the
// child's pid. The child's exit status, or 1000 + the signal that ended it.
template <typename Body, typename Parent>
int in_child(Body body, Parent parent) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  if (pid < 0) return -1;
  parent(pid);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : WEXITSTATUS(status);
}
template <typename Body>
int in_child(Body body) {
  return in_child(body, [](pid_t) {});
}

TEST(StopSignals, EachSignalWakesTheFdUntilDrained) {
  EXPECT_EQ(in_child([] {
              // Sent while blocked, as under a starter that blocks them: it
              // must still arrive once the program listens.
              sigset_t term;
              sigemptyset(&term);
              sigaddset(&term, SIGTERM);
              CHILD_CHECK(::sigprocmask(SIG_BLOCK, &term, nullptr) == 0);
              CHILD_CHECK(::raise(SIGTERM) == 0);

              CHILD_CHECK(install_stop_signals());
              const int fd = stop_signal_fd();
              CHILD_CHECK(fd >= 0);
              CHILD_CHECK(readable(fd));
              CHILD_CHECK(drain_stop_signals());
              CHILD_CHECK(!readable(fd));
              CHILD_CHECK(!drain_stop_signals());

              for (int sig : {SIGINT, SIGTERM}) {
                CHILD_CHECK(::raise(sig) == 0);
                CHILD_CHECK(::raise(sig) == 0);
                CHILD_CHECK(readable(fd));
                CHILD_CHECK(drain_stop_signals());
                CHILD_CHECK(!readable(fd));
              }
              // Installing again keeps the same fd.
              CHILD_CHECK(install_stop_signals());
              CHILD_CHECK(stop_signal_fd() == fd);
              return 0;
            }),
            0);
}

// A library that resets the stop signals to their default action from a
// thread of its own once the program listens (SANE's backends do so when a
// scan starts) neither ends the program nor keeps the stop from the fd: the
// thread inherited the block.
TEST(StopSignals, ALibraryResettingTheActionsLosesNoStop) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const int status = in_child(
      [&ready] {
        ::close(ready[0]);
        CHILD_CHECK(install_stop_signals());
        std::thread library([] {
          struct sigaction dfl {};
          dfl.sa_handler = SIG_DFL;
          ::sigaction(SIGTERM, &dfl, nullptr);
          ::sigaction(SIGINT, &dfl, nullptr);
        });
        library.join();
        // A thread the library keeps running while the stops arrive.
        std::thread reader([] { ::pause(); });
        reader.detach();
        CHILD_CHECK(::write(ready[1], "r", 1) == 1);
        // Bounded, so a stop that never arrives fails rather than hangs.
        CHILD_CHECK(readable(stop_signal_fd(), 30000));
        CHILD_CHECK(drain_stop_signals());
        return 0;
      },
      [&ready](pid_t pid) {
        ::close(ready[1]);
        char c = 0;
        if (::read(ready[0], &c, 1) == 1) {
          ::kill(pid, SIGINT);
          ::kill(pid, SIGTERM);
        }
        ::close(ready[0]);
      });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace orvexa
