// orvexa-sim: simulators that speak the far side of the station's generator
// links at their real transports, for the integration tests, the demo and
// for checking a chart without radiation.

#include <cstring>
#include <iostream>

#include "sims.h"

namespace {

void usage(std::ostream& out) {
  out << "usage: orvexa-sim gxr [options]       the GXR generator's interface program (UDP 127.0.0.1:5000)\n"
         "       orvexa-sim portable --pty [--link PATH]  the portable generator on a pseudo-terminal\n"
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
  if (!std::strcmp(sub, "gxr")) return run_gxr_sim(argc - 1, argv + 1);
  if (!std::strcmp(sub, "portable")) return run_portable_sim(argc - 1, argv + 1);
  std::cerr << "orvexa-sim: unknown subcommand: " << sub << '\n';
  usage(std::cerr);
  return 2;
}
