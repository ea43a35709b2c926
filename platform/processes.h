#pragma once
// Starting outside programs: the shell's "open" (not waited for) and the
// blocking runner. Arguments never pass through a shell command string.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "platform/status.h"

namespace orvexa {

enum class ShowState { hidden, minimized, normal, no_activate };

// Splits a parameter line the way the original platform split command lines:
// blanks separate, double quotes group and are removed, backslashes are
// literal. An empty pair of quotes yields an empty argument.
std::vector<std::string> split_command_line(std::string_view line);

struct RunResult {
  Status status;           // Fault::not_started, with the platform's text, when not started
  bool timed_out = false;  // ended by the time limit
  int exit_code = -1;
  bool started() const { return status.ok(); }
};

// A started program the caller follows without waiting for it.
class Child {
 public:
  virtual ~Child() = default;
  // The exit status once the program has ended (128 + the signal when a
  // signal ended it), nothing while it runs.
  virtual std::optional<int> poll() = 0;
  // Ends the program and everything it started.
  virtual void stop() = 0;
};

struct Started {
  std::unique_ptr<Child> child;  // null when the program could not be started
  Status status;                 // Fault::not_started with the platform's text then
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Starts `file` as shell_open does (hidden), but as the caller's own child
  // in a group of its own, so its exit status can be followed.
  virtual Started start(std::string_view file, std::string_view params, std::string_view folder) = 0;
  // Starts `file` with `params` in `folder` (station paths; an empty folder
  // keeps the current one) and returns at once. Fault::not_started with the
  // platform's text when the program cannot be started.
  virtual Status shell_open(std::string_view file, std::string_view params,
                                 std::string_view folder, ShowState show) = 0;
  // Starts the program and waits for it to end, but never longer than
  // `limit`: a program stuck at a prompt is ended so the station goes on.
  virtual RunResult run_wait(std::string_view program, std::string_view params,
                             std::string_view folder, std::chrono::milliseconds limit) = 0;
};

// The real implementation: .bat and .cmd files run through /bin/sh, anything
// else must be an executable file.
class PosixProcesses : public Processes {
 public:
  explicit PosixProcesses(const Paths& paths) : paths_(paths) {}
  Status shell_open(std::string_view file, std::string_view params, std::string_view folder,
                    ShowState show) override;
  Started start(std::string_view file, std::string_view params, std::string_view folder) override;
  RunResult run_wait(std::string_view program, std::string_view params, std::string_view folder,
                     std::chrono::milliseconds limit) override;

 private:
  const Paths& paths_;
};

}  // namespace orvexa
