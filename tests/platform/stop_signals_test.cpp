// Stop signals reach the event loop as a readable pipe.

#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

namespace orvexa {
namespace {

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(StopSignals, EachSignalWakesThePipeUntilDrained) {
  // Sent while blocked, as under a starter that blocks them: it must still
  // arrive once the station listens.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(::sigprocmask(SIG_BLOCK, &term, nullptr), 0);
  ASSERT_EQ(::raise(SIGTERM), 0);

  ASSERT_TRUE(install_stop_signals());
  const int fd = stop_signal_fd();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(readable(fd));
  EXPECT_TRUE(drain_stop_signals());
  EXPECT_FALSE(readable(fd));
  EXPECT_FALSE(drain_stop_signals());

  for (int sig : {SIGINT, SIGTERM}) {
    ASSERT_EQ(::raise(sig), 0);
    ASSERT_EQ(::raise(sig), 0);
    EXPECT_TRUE(readable(fd)) << sig;
    EXPECT_TRUE(drain_stop_signals()) << sig;
    EXPECT_FALSE(readable(fd)) << sig;
  }
}

TEST(StopSignals, InstallingAgainKeepsTheSamePipe) {
  ASSERT_TRUE(install_stop_signals());
  const int fd = stop_signal_fd();
  ASSERT_TRUE(install_stop_signals());
  EXPECT_EQ(stop_signal_fd(), fd);
  drain_stop_signals();

  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_TRUE(readable(fd));
  EXPECT_TRUE(drain_stop_signals());
  EXPECT_FALSE(readable(fd));
}

}  // namespace
}  // namespace orvexa
