// orvexa-sim: device simulators at their real transports.
//   orvexa-sim portable --pty [--link PATH]

#include <cstdio>
#include <string>

#include "sim/sims.h"

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "portable") return orvexa::sim::run_portable(argc - 2, argv + 2);
  std::fprintf(stderr, "usage: orvexa-sim portable --pty [--link PATH]\n");
  return 2;
}
