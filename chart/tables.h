#pragma once
// The technique chart's three tables (and the records edition's owner and
// animal tables): their structures, and a starter chart. A chart is made for
// every new user: by the installation tool (init and user), and by the
// station when it finds no user folder and the operator accepts the first
// user it offers.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/dbf_format.h"
#include "platform/edition.h"

namespace orvexa::chart {

std::vector<engine::Field> species_fields();
std::vector<engine::Field> regions_fields();
// The records edition's technique table has no NOISE, NOISE_SET or UPDATED.
std::vector<engine::Field> tech_fields(Edition e);
std::vector<engine::Field> patient_fields();
std::vector<engine::Field> animal_fields();

// Creates empty SPECIES, REGIONS and TECH tables in `folder` (a host folder).
void create_chart_tables(const std::filesystem::path& folder, Edition e);

// Fills the chart of `folder` with example species, regions and sizes:
// plausible values from the ladders, processing fields at their defaults,
// the species names marked "(example)" so nobody mistakes them for a
// calibrated chart. The exposure values are made for the generator the user's
// settings name (`gen_unit`): for "GXR" mA and time steps, for "PORT" mAs
// steps (a code means another step on each), each row as the store gate would
// keep it; for anything else the GXR steps' texts, which read as plain values.
void write_starter_chart(const std::filesystem::path& folder, Edition e, const std::string& gen_unit = {});

}  // namespace orvexa::chart
