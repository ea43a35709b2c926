/*
 * Hands the command line to camset_main and returns its result as the exit status.
 */
#include "camtools/tools.h"

int main(int argc, char** argv) { return orvexa::camtools::camset_main(argc, argv); }
