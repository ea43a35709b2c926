#pragma once
// The device simulators of `orvexa-sim`, one function a subcommand. Each
// speaks the far side of a device at its real transport, for the tests, the
// demo and a practice's training.

namespace orvexa::sim {

// orvexa-sim portable --pty [--link PATH]
int run_portable(int argc, char** argv);

}  // namespace orvexa::sim
