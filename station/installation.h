#pragma once
// Where an installation lives and how a new one, or a new first user, is laid
// out. Shared by the station (first start without a user) and orvexa-admin.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/edition.h"
#include "platform/files.h"

namespace orvexa {

// The installation folder by the edition's rule: "c:\orvex" when
// "C:\orvex\acqdesk.exe" exists (records: "c:\vaziriz" and "orvex.exe"),
// else "c:\Program Files\Orvex".
std::string installation_folder(const Files& files, Edition e);

// A user folder with a settings file of defaults and a starter technique
// chart. Refuses to touch a user that already exists, and names that cannot
// be a folder or a line of the state files. `gen_unit` ("GXR", "PORT" or
// empty for none) is written into the settings, and the starter chart's
// exposure values are made for it.
Status create_user(const Files& files, const std::string& inst_dir, const std::string& name, Edition e,
                     const std::string& gen_unit = {});

// The users of an installation: its sub-folders in name order, leaving out
// hidden ones (a user still being made is a hidden folder).
std::vector<std::string> user_folders(const Files& files, const std::string& inst_dir);

// The ImageJ folder of an edition's installation: where the station starts
// its processing scripts from.
std::string scripts_folder(const Files& files, Edition e);

// Writes every processing, export and clean-up script the edition starts into
// its scripts folder. They call the processing tool in `tool_dir` with the
// host folders of this installation baked in; `relocatable` scripts find the
// installation from where they lie instead, so the root may be moved.
Status install_scripts(const Files& files, Edition e, const std::filesystem::path& tool_dir,
                       bool relocatable = false);

// Each camera model's copies of the camera tools and its module
// ("D3camset.exe", "D3camctl.exe", "D4type0007.md3", ...) as links to the
// built programs in `tool_dir`. The module is the simulated camera; a
// practice with a real camera links it to the libgphoto2 module instead.
Status install_camera_tools(const Files& files, Edition e, const std::string& inst,
                              const std::filesystem::path& tool_dir);

// How a new installation reaches the programs it starts.
struct InstallPlan {
  std::filesystem::path program;  // the edition's station program; the tools lie beside it
  std::filesystem::path modules;  // the folder of the camera modules
  // The module each camera model's copy links to ("orvexa-camsim.md3", the
  // simulated camera; "orvexa-gphoto.md3"), or empty: none is linked.
  std::string camera_module;
  bool relocatable = false;  // see install_scripts
  // A demonstration: the simulated receptors get a calibration, so the
  // results state an exposure index from the start.
  bool demo = false;
};

// The camera tools as above, each model's module linked to `plan`'s module
// when it names one.
Status install_camera_tools(const Files& files, Edition e, const std::string& inst, const InstallPlan& plan);

// The data folders, the installation folder with the program's name in it (a
// link to `program`, an absolute host path), the scripts, and a first user
// when there is none.
Status lay_out_installation(const Files& files, Edition e, const std::filesystem::path& program,
                              const std::string& first_user, const std::string& gen_unit = {});
Status lay_out_installation(const Files& files, Edition e, const InstallPlan& plan, const std::string& first_user,
                            const std::string& gen_unit = {});

}  // namespace orvexa
