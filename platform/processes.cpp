#include "platform/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/stop_signals.h"
#include "platform/text.h"

namespace orvexa {

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    for (; i < n; ++i) {
      char c = line[i];
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      if (!quoted && (c == ' ' || c == '\t')) break;
      arg += c;
    }
    out.push_back(std::move(arg));
  }
  return out;
}

namespace {

Status not_started(std::string text) { return Status::failure(std::move(text), Fault::not_started); }

struct Launch {
  std::vector<std::string> argv;
  std::string folder;  // host folder, empty = keep
  std::string error;   // set when it cannot even be attempted
};

Launch prepare(const Paths& paths, std::string_view program, std::string_view params,
               std::string_view folder) {
  Launch l;
  const std::string host = paths.host(program).string();
  if (iends_with(program, ".bat") || iends_with(program, ".cmd")) {
    l.argv = {"/bin/sh", host};
  } else {
    l.argv = {host};
  }
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) {
    l.error = std::string(std::strerror(errno)) + ": " + std::string(program);
    return l;
  }
  if (S_ISDIR(st.st_mode)) {
    l.error = std::string(std::strerror(EISDIR)) + ": " + std::string(program);
    return l;
  }
  for (auto& a : split_command_line(params)) l.argv.push_back(std::move(a));
  if (!folder.empty()) l.folder = paths.host(folder).string();
  return l;
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(const std::vector<char*>& argv, const char* folder, int err_fd,
                             bool own_group) {
  if (own_group) ::setpgid(0, 0);
  // The station keeps its stop signals blocked (they reach it through a
  // signalfd); the program started must hear them, not inherit the block:
  // its own SIGTERM, and ours after a time limit, would wait unseen.
  unblock_stop_signals_in_child();
  int devnull = ::open("/dev/null", O_RDONLY);
  if (devnull >= 0) {
    ::dup2(devnull, 0);
    ::close(devnull);
  }
  if (folder && *folder && ::chdir(folder) != 0) {
    int e = errno;
    [[maybe_unused]] auto w = ::write(err_fd, &e, sizeof e);
    ::_exit(127);
  }
  ::execv(argv[0], argv.data());
  int e = errno;
  [[maybe_unused]] auto w = ::write(err_fd, &e, sizeof e);
  ::_exit(127);
}

std::vector<char*> c_argv(std::vector<std::string>& args) {
  std::vector<char*> v;
  for (auto& a : args) v.push_back(a.data());
  v.push_back(nullptr);
  return v;
}

// Reads the exec error the child reported, 0 when exec succeeded (pipe closed).
int read_exec_error(int fd) {
  int e = 0;
  ssize_t n;
  do n = ::read(fd, &e, sizeof e);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  return n == static_cast<ssize_t>(sizeof e) ? e : 0;
}

}  // namespace

Status PosixProcesses::shell_open(std::string_view file, std::string_view params, std::string_view folder,
                                  ShowState) {
  Launch l = prepare(paths_, file, params, folder);
  if (!l.error.empty()) return not_started(l.error);
  auto argv = c_argv(l.argv);
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return not_started(std::strerror(errno));
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return not_started(std::strerror(e));
  }
  if (pid == 0) {
    // Double fork: the program is re-parented to init, so the station never
    // has to reap it and it outlives the station like a shell-started program.
    ::close(pipefd[0]);
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild < 0) {
      int e = errno;
      [[maybe_unused]] auto w = ::write(pipefd[1], &e, sizeof e);
      ::_exit(127);
    }
    if (grandchild > 0) ::_exit(0);
    exec_child(argv, l.folder.c_str(), pipefd[1], false);
  }
  ::close(pipefd[1]);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  int e = read_exec_error(pipefd[0]);
  if (e != 0) return not_started(std::string(std::strerror(e)) + ": " + std::string(file));
  return {};
}

namespace {

class PosixChild : public Child {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  // A program still running when the station lets go of it runs on; it is
  // reaped here if it has already ended.
  ~PosixChild() override {
    if (!status_) {
      int st = 0;
      ::waitpid(pid_, &st, WNOHANG);
    }
  }
  std::optional<int> poll() override {
    if (status_) return status_;
    int st = 0;
    pid_t w;
    do w = ::waitpid(pid_, &st, WNOHANG);
    while (w < 0 && errno == EINTR);
    if (w == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    else if (w < 0) status_ = -1;  // not ours to follow any more
    return status_;
  }
  void stop() override {
    if (poll()) return;
    ::kill(-pid_, SIGKILL);
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    status_ = 128 + SIGKILL;
  }

 private:
  pid_t pid_;
  std::optional<int> status_;
};

}  // namespace

// Starts the program as a child of ours in a process group of its own, and
// returns its pid once exec succeeded; -1 with `error` set otherwise.
static pid_t spawn_in_group(const Paths& paths, std::string_view file, std::string_view params,
                            std::string_view folder, std::string& error) {
  Launch l = prepare(paths, file, params, folder);
  if (!l.error.empty()) {
    error = l.error;
    return -1;
  }
  auto argv = c_argv(l.argv);
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return -1;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    error = std::strerror(errno);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return -1;
  }
  if (pid == 0) {
    ::close(pipefd[0]);
    exec_child(argv, l.folder.c_str(), pipefd[1], true);
  }
  ::setpgid(pid, pid);  // both sides set it, whichever runs first
  ::close(pipefd[1]);
  if (int e = read_exec_error(pipefd[0]); e != 0) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    error = std::string(std::strerror(e)) + ": " + std::string(file);
    return -1;
  }
  return pid;
}

Started PosixProcesses::start(std::string_view file, std::string_view params, std::string_view folder) {
  Started r;
  std::string error;
  const pid_t pid = spawn_in_group(paths_, file, params, folder, error);
  if (pid > 0)
    r.child = std::make_unique<PosixChild>(pid);
  else
    r.status = not_started(std::move(error));
  return r;
}

RunResult PosixProcesses::run_wait(std::string_view program, std::string_view params,
                                   std::string_view folder, std::chrono::milliseconds limit) {
  RunResult r;
  std::string error;
  const pid_t pid = spawn_in_group(paths_, program, params, folder, error);
  if (pid < 0) {
    r.status = not_started(std::move(error));
    return r;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int st = 0;
  for (;;) {
    pid_t w = ::waitpid(pid, &st, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      r.timed_out = true;
      ::kill(-pid, SIGTERM);
      auto grace = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      while (::waitpid(pid, &st, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= grace) {
          ::kill(-pid, SIGKILL);
          while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
          }
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(st)) r.exit_code = WEXITSTATUS(st);
  return r;
}

}  // namespace orvexa
