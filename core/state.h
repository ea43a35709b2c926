#pragma once
// The station state: the main window's fields that every station routine
// shares. Defaults are the values before the first settings file is read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/texts.h"
#include "devices/registry.h"

namespace orvexa {

// Where the scan buttons take their images from.
enum class ScanSource { normal, dental };

// The GXR exposure sequence: the expose button pressed and prep asked for,
// the generator prepped, the exposure on.
enum class GxrState { off, pstart, prepped, expon };

// How the station edition drives the camera: through digiCamControl (when its
// client is installed) or through its own tools, and whether the settings still
// wait for the camera page's first activation (until then nothing reaches the
// camera).
struct CamMode {
  bool dcc = false;
  bool waiting = true;
  bool operator==(const CamMode&) const = default;
};

// Flags are typed here; their words in "orvex.ini" ("YES"/"NO", "Y"/"N") are
// the settings key table's business (core/settings.cpp) and nobody else's.
struct StationState {
  std::string inst_dir;
  std::string user_name;
  std::string ij_dir;
  bool resize_ok = false;

  // Mirrors of the settings file.
  bool autoclose = false;
  bool invert = false;
  std::string expand = "1";
  std::string rotate = "0";
  bool fliph = false;
  bool flipv = false;
  bool gxr_on = false;
  bool gxr_showerr = false;
  bool gxr_expbutton = false;
  bool dental = false;
  bool miniv_present = false;
  bool dr_present = false;
  bool cr_present = false;
  bool cr_new = false;
  std::string cr_type = devices::kDefaultScanner;
  bool eq_present = false;
  std::string eq_comno = "0";
  std::int32_t eq_cdelay = 1500;
  std::int32_t dr_delay = 1000;
  std::int32_t cr_delay = 1000;
  std::int32_t cr_minfile = 0;
  std::string capdevice = devices::kDefaultCamera;
  std::string gen_unit;
  // Unset until the setup window first saves it: a new user's file has the
  // key with an empty value.
  std::optional<bool> adjvolt;
  bool tc_edit = false;
  bool tc_confirm = false;
  std::string histo_black = "0";
  std::string histo_white = "0";
  std::string skin_name = "Nautilus";
  // Records edition only.
  std::string clinic_name;
  bool flouro = false;

  // Derived and run-time state.
  std::string time_unit = "msec";
  bool mas_mode = false;  // the generator is set by mAs steps, not mA and time
  bool cam_tab = false;
  std::string cr_res = "H";
  std::string macro_args;
  std::optional<CamMode> cam_mode;  // unset until the window is created, and in the earlier build
  std::string dcc_exe;
  std::string dcc_dir;
  std::string cam_iso_code;
  std::string cam_iso_sent;
  bool pick_on = false;
  ScanSource scan_source = ScanSource::normal;
  GxrState gxr_state = GxrState::off;
  std::vector<std::string> gen_unit_files;
  std::uint8_t kvp_shown = 0;

  // Folder the import watcher lists (its enumerator's folder).
  std::string chkraw_folder = texts::kImportDir;

  // Records edition: the owner and animal IDs restored from "lastuser.txt";
  // until the owner and animal tables are open they are also what is written back.
  std::string cur_owner_id = " ";
  std::string cur_animal_id = " ";
};

}  // namespace orvexa
