#pragma once
// The generator simulators of orvexa-sim, one entry point per subcommand.
// Each gets the arguments after its name (argv[0] is the subcommand) and
// returns the process exit status.

int run_gxr_sim(int argc, char** argv);
int run_portable_sim(int argc, char** argv);
