#pragma once
// The station programs' command line and display, answered before Qt starts:
// Qt ends a program it cannot give a display with an abort and a hint about
// reinstalling, and it would take options it does not know without a word.

#include <optional>

#include "platform/edition.h"

namespace orvexa {

// The name the edition's program is installed under ("acqdesk", ...).
const char* program_name(Edition edition);

// Answers --help and --version, refuses any other argument with the usage,
// and refuses to go on without a display it can reach. Returns the exit
// status when the program is to end here, nothing when the station may start.
std::optional<int> answer_command_line(Edition edition, int argc, char** argv);

}  // namespace orvexa
