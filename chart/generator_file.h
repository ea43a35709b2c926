#pragma once
// Generator technique files (<name>.dis in the installation folder): the
// values a generator other than the GXR and the portable unit offers, and the
// pick lists of the technique grid built from them or from the ladders.

#include <string>
#include <string_view>
#include <vector>

#include "chart/technique_rules.h"
#include "platform/edition.h"
#include "platform/files.h"

namespace orvexa::chart {

struct GeneratorFile {
  std::vector<std::string> kvp, ma, time, mas;
  bool has_sec = false, has_msec = false, has_mas = false;
  std::string time_unit;  // "sec" / "msec" by the later of the two headers; "" without either
};

// Reads the section syntax: "[KVP]", "[MA]", "[SEC]", "[MSEC]", "[MAS]"
// headers (any case), one entry a line. Never fails: lines it cannot place
// are ignored.
GeneratorFile parse_generator_file(std::string_view content);

// Base names of the ".dis" files (extension in any case) of `inst_dir`, in
// ascending name order; folders are not listed.
std::vector<std::string> find_generator_files(const Files& files, const std::string& inst_dir);

// The station path of the generator technique file for `gen_unit`.
std::string generator_file_path(const std::string& inst_dir, const std::string& gen_unit);

// The pick lists of the technique grid for the chosen technique set and
// camera. When the generator technique file exists but cannot be read,
// *error (when given) gets the platform's text and the lists built before
// that step are returned; otherwise *error is cleared.
PickLists unit_pick_lists(const Files& files, const std::string& inst_dir, const std::string& gen_unit,
                          bool dr_present, const std::string& capdevice, Edition e,
                          std::string* error);

}  // namespace orvexa::chart
