// orvexa-sim: simulators that speak the far side of the station's generator
// links at their real transports, for the integration tests, the demo and
// for checking a chart without radiation.

#include <cstring>
#include <iostream>

#include "sims.h"

namespace {

// Picks a simulator by the first argument and hands over to its entry point, whose return value
// becomes the exit status. The usage text goes to the stream the caller names: standard output
// with status 0 when help was asked for, standard error with status 2 when the subcommand is
// absent or unknown.
void usage(std::ostream& out) {
  out << "usage: orvexa-sim gxr [options]       the GXR generator's interface program (UDP 127.0.0.1:5000)\n"
         "       orvexa-sim portable --pty [--link PATH]  the portable generator on a pseudo-terminal\n"
         "       orvexa-sim place --root ORVEXA_ROOT --logs FOLDER [--inst c:\\orvex]\n"
         "                   lays the desktop stand-ins (scanx, kodak, orex, drtech, fileserver)\n"
         "                   where the station starts its scanner, panel and mini-view programs\n"
         "       orvexa-sim scanx|kodak|orex|drtech|fileserver [--log FILE] [options] [-- ARGS]\n"
         "       orvexa-sim SUBCOMMAND --help\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage(std::cerr);
    return 2;
  }
  const char* sub = argv[1];
  if (!std::strcmp(sub, "--help") || !std::strcmp(sub, "-h")) {
    usage(std::cout);
    return 0;
  }
  // Shifting by one makes the subcommand the new argv[0]: "orvexa-sim gxr --port 5001" has argc 4
  // here and arrives as argc 3, with its options starting at index 1 as in a normal main.
  if (!std::strcmp(sub, "gxr")) return run_gxr_sim(argc - 1, argv + 1);
  if (!std::strcmp(sub, "portable")) return run_portable_sim(argc - 1, argv + 1);
  if (!std::strcmp(sub, "scanx")) return run_scanx_sim(argc - 1, argv + 1);
  if (!std::strcmp(sub, "kodak")) return run_kodak_sim(argc - 1, argv + 1);
  if (!std::strcmp(sub, "orex")) return run_orex_sim(argc - 1, argv + 1);
  if (!std::strcmp(sub, "drtech")) return run_drtech_sim(argc - 1, argv + 1);
  if (!std::strcmp(sub, "fileserver")) return run_fileserver_sim(argc - 1, argv + 1);
  if (!std::strcmp(sub, "place")) return run_place(argc - 1, argv + 1);
  std::cerr << "orvexa-sim: unknown subcommand: " << sub << '\n';
  usage(std::cerr);
  return 2;
}
