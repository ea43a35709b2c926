#pragma once
// The rules every technique row passes before it is stored: exposure values
// are moved onto steps the generator in use can deliver, the ladder codes the
// console and the generator links work with are filled in, the mAs is
// recomputed and the on/off fields of the processing recipe are normalised.
// Pure functions on a row of texts, so the setup window's data-set events and
// the tests call the same code.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/edition.h"

namespace orvexa::chart {

// A technique row: TECH field name (upper case) -> value, trailing blanks
// removed. A missing key reads as "".
using Row = std::map<std::string, std::string>;

// The value lists of the technique grid's columns, filled by
// unit_pick_lists() (chart/generator_file.h).
struct PickLists {
  std::vector<std::string> kvp, ma, time, mas, iso, noise;
};

struct GateContext {
  std::string gen_unit;   // "GXR", "PORT" or the base name of a generator technique file
  // The generator is set by mAs steps (not mA and time); unknown when no
  // station gave the context, and then no step list is applied.
  std::optional<bool> mas_mode;
  std::string time_unit;  // "msec" / "sec"
  std::string capdevice;
  Edition edition = Edition::station;
  const PickLists* lists = nullptr;  // needed for a generator technique file only
  std::string mas_at_edit;           // MAS of the row whose editing began last
};

// The store is refused: the row stays in editing and the message is shown.
class GateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The gate before every store of a technique row. On GateError the row is
// left exactly as it was.
void tech_before_post(Row& row, const GateContext& ctx);

// The mAs search for the GXR generator: the mA and time steps whose product
// comes closest to the typed MAS (see technique_rules.cpp for the order in
// which ties are settled).
void mas_calc(Row& row);

// Why a stored row holds values the GXR generator or the portable unit
// cannot take as they stand (a kVp beyond its limits, a code that is not one
// of its steps or names another value than the row shows): one reason per
// field, empty when the row fits or `gen_unit` is neither of the two. Used
// when a user switches generators, to say which rows need looking at; the row
// is not changed.
std::vector<std::string> generator_misfits(const Row& row, const std::string& gen_unit);

// The focal spot shown beside a technique: "Large" above 160 mA.
std::string fspotdisp(std::string_view ma);

}  // namespace orvexa::chart
