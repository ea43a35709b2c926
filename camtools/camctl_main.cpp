/*
 * Hands the command line to camctl_main and returns its result as the exit status.
 */
#include "camtools/tools.h"

int main(int argc, char** argv) { return orvexa::camtools::camctl_main(argc, argv); }
