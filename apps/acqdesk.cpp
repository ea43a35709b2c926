// The station program, station edition (the full current variant).
#include "ui/run_station.h"

int main(int argc, char** argv) { return orvexa::run_station(orvexa::Edition::station, argc, argv); }
