/*
 * Chooses the capture program from the device name, testing the prefix first and then the suffix.
 */
#include "station/drtech.h"

#include "platform/text.h"

namespace orvexa::drtech {

bool is_drtech(std::string_view capdevice) { return istarts_with(capdevice, "DRTECH"); }

std::optional<Program> program_for(std::string_view capdevice, std::string_view inst_dir) {
  if (!is_drtech(capdevice)) return std::nullopt;
  if (iends_with(capdevice, "LAN"))
    return Program{kLanFolder, std::string(kLanFolder) + kLanProgram, kLanTitle};
  // Reached by each DRTech name without the LAN ending, plain DRTECH included.
  return Program{std::string(inst_dir), std::string(inst_dir) + kCableProgram, kCableTitle};
}

}  // namespace orvexa::drtech
