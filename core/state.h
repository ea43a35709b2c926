#pragma once
// The station state: the main window's fields that every station routine
// shares. Defaults are the values before the first settings file is read.

#include <cstdint>
#include <string>
#include <vector>

#include "core/texts.h"
#include "devices/registry.h"

namespace orvexa {

struct StationState {
  std::string inst_dir;
  std::string user_name;
  std::string ij_dir;
  std::string resize_ok;

  // Mirrors of the settings file.
  std::string autoclose = "NO";
  std::string invert = "NO";
  std::string expand = "1";
  std::string rotate = "0";
  std::string fliph = "NO";
  std::string flipv = "NO";
  std::string gxr_on = "NO";
  std::string gxr_showerr = "NO";
  std::string gxr_expbutton = "NO";
  std::string dental = "NO";
  std::string miniv_present = "NO";
  std::string dr_present = "NO";
  std::string cr_present = "NO";
  std::string cr_new = "NO";
  std::string cr_type = devices::kDefaultScanner;
  std::string eq_present = "NO";
  std::string eq_comno = "0";
  std::int32_t eq_cdelay = 1500;
  std::int32_t dr_delay = 1000;
  std::int32_t cr_delay = 1000;
  std::int32_t cr_minfile = 0;
  std::string capdevice = devices::kDefaultCamera;
  std::string gen_unit;
  std::string adjvolt;
  std::string tc_edit = "N";
  std::string tc_confirm = "N";
  std::string histo_black = "0";
  std::string histo_white = "0";
  std::string skin_name = "Nautilus";
  // Records edition only.
  std::string clinic_name;
  std::string flouro = "NO";

  // Derived and run-time state.
  std::string time_unit = "msec";
  std::string mas_mode = "NO";
  std::string cam_tab = "N";
  std::string cr_res = "H";
  std::string macro_args;
  std::string cam_mode;
  std::string dcc_exe;
  std::string dcc_dir;
  std::string cam_iso_code;
  std::string cam_iso_sent;
  std::string pick_on = "N";
  std::string scan_source = "N";
  std::string gxr_state = "OFF";
  std::string gxr_ready;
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
