#pragma once
// Starting outside programs: the shell's "open" (not waited for) and the
// blocking runner. Arguments never pass through a shell command string.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace orvexa {

enum class ShowState { hidden, minimized, normal, no_activate };

// Splits a parameter line the way the original platform split command lines:
// blanks separate, double quotes group and are removed, backslashes are
// literal. An empty pair of quotes yields an empty argument.
std::vector<std::string> split_command_line(std::string_view line);

struct RunResult {
  bool started = false;
  bool timed_out = false;  // ended by the time limit
  int exit_code = -1;
  std::string error;       // the platform's text when not started
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Starts `file` with `params` in `folder` (station paths; an empty folder
  // keeps the current one) and returns at once. Returns the platform's error
  // text when the program cannot be started, else an empty string.
  virtual std::string shell_open(std::string_view file, std::string_view params,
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
  std::string shell_open(std::string_view file, std::string_view params, std::string_view folder,
                         ShowState show) override;
  RunResult run_wait(std::string_view program, std::string_view params, std::string_view folder,
                     std::chrono::milliseconds limit) override;

 private:
  const Paths& paths_;
};

}  // namespace orvexa
