#pragma once
// The generator simulators of orvexa-sim, one entry point per subcommand.
// Each gets the arguments after its name (argv[0] is the subcommand) and
// returns the process exit status.

int run_gxr_sim(int argc, char** argv);
int run_portable_sim(int argc, char** argv);

// Stand-ins for the programs the station drives through the X desktop.
int run_scanx_sim(int argc, char** argv);
int run_kodak_sim(int argc, char** argv);
int run_orex_sim(int argc, char** argv);
int run_drtech_sim(int argc, char** argv);
int run_fileserver_sim(int argc, char** argv);
// Lays the stand-ins where an installation's station starts its programs.
int run_place(int argc, char** argv);
