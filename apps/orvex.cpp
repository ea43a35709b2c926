// The records edition: the station with owner and animal records.
#include "ui/run_station.h"

int main(int argc, char** argv) { return orvexa::run_station(orvexa::Edition::records, argc, argv); }
