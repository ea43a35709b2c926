#pragma once
// What the station's parts share: the user's settings and the operator's
// session.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/texts.h"
#include "devices/registry.h"

namespace orvexa {

// Where the scan buttons take their images from.
enum class ScanSource { normal, dental };

// The user's settings: what "orvex.ini" holds, typed. Flags are typed here;
// their words in the file ("YES"/"NO", "Y"/"N") are the settings key table's
// business (core/settings.cpp) and nobody else's. Defaults are the values
// before the first settings file is read.
struct StationSettings {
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

  // Taken from the generator's description file when the settings are read.
  std::string time_unit = "msec";
  bool mas_mode = false;  // the generator is set by mAs steps, not mA and time
};

// The operator's session: where the station runs, who works at it and what
// is picked. Device runtime state is not here: each link keeps its own.
struct Session {
  std::string inst_dir;
  std::string user_name;
  std::string ij_dir;

  // The technique row the operator picked and what follows from it.
  bool pick_on = false;
  std::string macro_args;
  std::string cam_iso_code;  // the picked row's camera sensitivity code
  // The pages the receptor set-up shows.
  bool cam_tab = false;
  std::string cr_res = "H";
  ScanSource scan_source = ScanSource::normal;
  std::vector<std::string> gen_unit_files;

  // Folder the import watcher lists (its enumerator's folder).
  std::string chkraw_folder = texts::kImportDir;

  // Records edition: the owner and animal IDs restored from "lastuser.txt";
  // until the owner and animal tables are open they are also what is written back.
  std::string cur_owner_id = " ";
  std::string cur_animal_id = " ";
};

}  // namespace orvexa
