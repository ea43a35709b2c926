// What our own modules (the simulated camera, the libgphoto2 one) share on
// the module side of the contract. Not part of the contract: a module
// writer needs module_abi.h only.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "camtools/module_abi.h"

namespace orvexa::camtools {

// One entry of an object's capability list as a module keeps it.
struct ModuleCap {
  uint32_t id;
  uint32_t type;
  uint32_t ops;
  std::string name;
};

// Fills the host's array for CAM_CMD_CAP_LIST. The host sizes it from the
// count it asked for before; `count` different from the list now means the
// list changed in between, and nothing is written.
inline bool write_capabilities(const std::vector<ModuleCap>& list, cam_capability* out, uint32_t count) {
  if (!out || count != list.size()) return false;
  for (size_t i = 0; i < list.size(); ++i) {
    out[i] = cam_capability{};
    out[i].id = list[i].id;
    out[i].type = list[i].type;
    out[i].operations = list[i].ops;
    std::snprintf(out[i].description, sizeof out[i].description, "%s", list[i].name.c_str());
  }
  return true;
}

}  // namespace orvexa::camtools
