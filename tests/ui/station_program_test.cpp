// The built station program as an operator's system runs it: started on a
// root with users, stopped by SIGTERM, it leaves its state files behind and
// exits cleanly.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "station_fixture.h"

namespace orvexa::testing {
namespace {

// Starts the program with SIGTERM already pending: the signal is blocked
// here and the child inherits the block, so it arrives exactly when the
// program is ready to take it, however fast or slow the start is.
int run_and_terminate(const std::string& program, const fs::path& root) {
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, &old);
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("ORVEXA_ROOT", root.c_str(), 1);
    setenv("ORVEXA_UNATTENDED", "1", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return -1;
  kill(pid, SIGTERM);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

TEST(StationProgramTest, SigtermClosesThroughTheClosePathAndExitsCleanly) {
  Station st;  // only for its root and the user folders
  st.add_user("alice", {{"cr_present", "YES"}});
  st.add_user("bob", {});
  std::ofstream(st.inst() / "lastuser.txt", std::ios::binary) << join_crlf({"bob", "[LEFT]", "12", "[TOP]", "34"});

  EXPECT_EQ(run_and_terminate(ORVEXA_ACQDESK, st.root), 0);

  const auto lines = split_lines(read_host_file(st.inst() / "lastuser.txt"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "bob");
  // Rewritten by the close path, not just left in place: the whole state is there.
  TForm1& again = st.form;
  again.cb_user.items = {"alice", "bob"};
  again.read_lastuser(read_host_file(st.inst() / "lastuser.txt"));
  EXPECT_GE(again.window.width, TForm1::kDesignWidth);
  EXPECT_GE(again.window.height, TForm1::kDesignHeight);
  EXPECT_EQ(again.window.left, 12);
  EXPECT_EQ(again.window.top, 34);
  EXPECT_TRUE(fs::exists(st.inst() / "bob" / "lastset.txt"));
}

}  // namespace
}  // namespace orvexa::testing
