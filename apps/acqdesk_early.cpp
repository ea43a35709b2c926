// The earlier station build (the reduced variant).
#include "ui/run_station.h"

int main(int argc, char** argv) { return orvexa::run_station(orvexa::Edition::earlier, argc, argv); }
