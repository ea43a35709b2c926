/*
 * Searches kContracts in order for the first name iequals() accepts, else null.
 */
#include "station/scripts.h"

#include "platform/text.h"

namespace orvexa::scripts {

const Contract* find_contract(std::string_view name) {
  for (const auto& c : kContracts)
    if (iequals(c.name, name)) return &c;
  return nullptr;
}

}  // namespace orvexa::scripts
