/*
 * Answers a station program's arguments and tests whether a display can be used, giving an exit
 * status or nothing when start-up may go on. Every branch of the argument loop returns, so the
 * first argument decides alone and the display is tested only when there is none; --help therefore
 * works without a display. Requested texts go to standard output with status 0, refusals to
 * standard error with status 2.
 */
#include "ui/command_line.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

namespace orvexa {

namespace {

const char* edition_title(Edition edition) {
  switch (edition) {
    case Edition::station: return "the Orvexa acquisition station";
    case Edition::earlier: return "the earlier Orvexa acquisition station build";
    case Edition::records: return "the Orvexa records edition: the station with owner and animal records";
  }
  return "";
}

void usage(Edition edition, std::ostream& out) {
  out << "usage: " << program_name(edition) << " [--help | --version]\n"
      << "  " << edition_title(edition) << ", one window.\n"
      << "environment:\n"
         "  ORVEXA_ROOT         the folder that holds the station's drives\n"
         "                      (default $HOME/.local/share/orvexa)\n"
         "  ORVEXA_UNATTENDED   1: messages go to standard error, questions are answered No\n"
         "  DISPLAY             the X display the window opens on\n"
         "  QT_QPA_PLATFORM     another Qt platform instead (offscreen, wayland, ...)\n";
}

// An empty variable counts as unset: DISPLAY="" gives nullptr just as a missing DISPLAY does, so
// callers need a single pointer test.
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// The display Qt is going to ask for, tried first. A platform named in
// QT_QPA_PLATFORM other than X is Qt's to check; a Wayland session without
// one is too.
bool display_reachable() {
  const char* platform = env("QT_QPA_PLATFORM");
  // "offscreen" passes here even with DISPLAY unset, while "xcb", alone or with a suffix, goes on
  // to the connection test, also in a Wayland session.
  if (platform && !std::string_view(platform).starts_with("xcb")) return true;
  if (!platform && env("WAYLAND_DISPLAY")) return true;
  if (!env("DISPLAY")) return false;
  // A null name makes xcb read DISPLAY itself. xcb_connect returns an object even when it fails,
  // so the error is asked for separately and the object is released in both cases.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const bool ok = xcb_connection_has_error(c) == 0;
  xcb_disconnect(c);
  return ok;
}

}  // namespace

const char* program_name(Edition edition) {
  switch (edition) {
    case Edition::station: return "acqdesk";
    case Edition::earlier: return "acqdesk-early";
    case Edition::records: return "orvex";
  }
  return "acqdesk";
}

std::optional<int> answer_command_line(Edition edition, int argc, char** argv) {
  const char* name = program_name(edition);
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      usage(edition, std::cout);
      return 0;
    }
    if (a == "--version") {
      std::cout << name << " (Orvexa) " << ORVEXA_VERSION << '\n';
      return 0;
    }
    std::cerr << name << ": " << (a.starts_with('-') ? "unknown option \"" : "unexpected argument \"") << a
              << "\"\n";
    usage(edition, std::cerr);
    return 2;
  }
  if (!display_reachable()) {
    if (const char* display = env("DISPLAY"))
      std::cerr << name << ": no display at \"" << display << "\": set DISPLAY or QT_QPA_PLATFORM\n";
    else
      std::cerr << name << ": no display: set DISPLAY or QT_QPA_PLATFORM\n";
    return 2;
  }
  return std::nullopt;
}

}  // namespace orvexa
