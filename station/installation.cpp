#include "station/installation.h"

#include "chart/tables.h"
#include "engine/error.h"
#include "engine/expression.h"
#include "engine/table.h"
#include "platform/text.h"
#include "core/settings.h"
#include "core/texts.h"
#include "core/user_names.h"
#include "devices/registry.h"
#include "station/scripts.h"

namespace orvexa {

std::string installation_folder(const Files& files, Edition e) {
  if (e == Edition::records) return files.file_exists(texts::kInstRecordsMarker) ? texts::kInstRecords : texts::kInstDefault;
  return files.file_exists(texts::kInstOrvexMarker) ? texts::kInstOrvex : texts::kInstDefault;
}

namespace {

// The files of the exposure index the processing scripts hand the tool. The
// calibration is the installation's (its receptors); without it no index is
// computed, so a practice's file holds only the explanation until its
// receptors are calibrated. A demonstration's simulated receptors get
// figures that put the simulators' pictures near an index of 300: they are
// no receptor's calibration.
const char* const kCalibrationText =
    "# The receptors' calibrations for the exposure index, one line each:\n"
    "#   RECEPTOR|linear|A|B   the pixel value V = A + B K\n"
    "#   RECEPTOR|log|A|B      V = A + B log10(K)\n"
    "# for the air kerma K in microgray at the receptor, as its calibration (a flat\n"
    "# exposure under the standard beam quality) found. RECEPTOR is the image type:\n"
    "# NEF, IMG, BMP, XYZ, ORX, IDX, DCM, JPG or AVI. For example:\n"
    "# XYZ|linear|1000|5000\n";
const char* const kDemoCalibration =
    "# The simulated receptors of the demonstration (no real calibration):\n"
    "XYZ|linear|1000|5000\n"
    "NEF|linear|0|5000\n"
    "IMG|linear|0|5000\n"
    "ORX|linear|0|5000\n";
const char* const kTargetsText =
    "# This user's target exposure index per species and region, one line each:\n"
    "#   SPECIES|REGION|TARGET     for example: Dog|THORAX|400\n"
    "# With a target the result states the deviation index DI = 10 log10(EI / TARGET).\n"
    "# \"orvexa-admin targets USER --learn\" suggests targets from the accepted images.\n";

// Removes a folder under construction and everything in it. It was made by
// create_user under its own hidden name, so nothing else lives there.
void discard(const Files& files, const std::string& folder) {
  std::error_code ec;
  std::filesystem::remove_all(files.paths().host(folder), ec);
}

}  // namespace

Status create_user(const Files& files, const std::string& inst_dir, const std::string& name, Edition e,
                     const std::string& gen_unit) {
  if (const std::string why = unfit_user_name(name); !why.empty())
    return Status::failure("\"" + engine::printable(name) + "\" is not a user name: " + why + ".");
  const std::string folder = inst_dir + "\\" + name;
  if (files.exists(folder)) return Status::failure("The user \"" + name + "\" exists already.");
  // Made under a hidden name and renamed when complete: a failure part way
  // (a full disk) leaves no folder that would pass for the user.
  const std::string part = inst_dir + "\\.orvexa-user-" + name + ".part";
  discard(files, part);  // left by a creation that was interrupted
  auto fail = [&](const Status& st) {
    discard(files, part);
    return Status::failure("The user \"" + name + "\" was not created: " + st.text);
  };
  if (auto st = files.make_folder(part); !st) return fail(st);
  StationSettings defaults;
  if (e == Edition::records) defaults.clinic_name = "Not entered";
  defaults.gen_unit = gen_unit;
  if (auto st = files.write_atomic(part + "\\" + texts::kSettingsFile, join_crlf(settings_lines(defaults, e))); !st)
    return fail(st);
  if (auto st = files.write_atomic(part + "\\" + scripts::kTargetsFile, kTargetsText); !st) return fail(st);
  try {
    const auto host = files.paths().host(part);
    chart::create_chart_tables(host, e);
    chart::write_starter_chart(host, e, defaults.gen_unit);
  } catch (const engine::Error& err) {
    return fail(Status::failure(err.what()));
  } catch (const std::filesystem::filesystem_error& err) {
    return fail(Status::failure(err.what()));
  }
  if (auto st = files.rename(part, folder); !st) return fail(st);
  return {};
}

std::vector<std::string> user_folders(const Files& files, const std::string& inst_dir) {
  std::vector<std::string> users = files.subfolders(inst_dir);
  std::erase_if(users, [](const std::string& n) { return n.starts_with('.'); });
  return users;
}

Status install_camera_tools(const Files& files, Edition e, const std::string& inst,
                              const std::filesystem::path& tool_dir) {
  return install_camera_tools(files, e, inst, InstallPlan{tool_dir / "acqdesk", tool_dir, "orvexa-camsim.md3"});
}

Status install_camera_tools(const Files& files, Edition e, const std::string& inst, const InstallPlan& plan) {
  const auto tool_dir = plan.program.parent_path();
  for (const auto& cam : devices::camera_models()) {
    if (!cam.listed.has(e)) continue;
    const std::string module = e == Edition::station ? cam.module_file : "type0001.md3";
    for (const auto& [name, built] : {std::pair<std::string, const char*>{"camset.exe", "camset"}, {"camctl.exe", "camctl"}})
      if (auto st = files.link_to(inst + "\\" + cam.name + name, tool_dir / built); !st) return st;
    if (!plan.camera_module.empty())
      if (auto st = files.link_to(inst + "\\" + cam.name + module, plan.modules / plan.camera_module); !st) return st;
  }
  // The station edition's other camera route: digiCamControl's command-line
  // client, which orvexa-tether stands in for (built only with libgphoto2).
  // It is used only once "nikon_alt.txt" is put in the installation folder.
  const auto client = tool_dir / "orvexa-tether";
  if (e == Edition::station && std::filesystem::exists(client)) {
    if (auto st = files.make_folder(texts::kDccDir); !st) return st;
    if (auto st = files.link_to(std::string(texts::kDccDir) + "\\" + texts::kDccExe, client); !st) return st;
  }
  return {};
}

Status lay_out_installation(const Files& files, Edition e, const std::filesystem::path& program,
                              const std::string& first_user, const std::string& gen_unit) {
  return lay_out_installation(files, e, InstallPlan{program, program.parent_path(), "orvexa-camsim.md3"}, first_user,
                              gen_unit);
}

Status lay_out_installation(const Files& files, Edition e, const InstallPlan& plan, const std::string& first_user,
                            const std::string& gen_unit) {
  const std::filesystem::path& program = plan.program;
  for (const char* d : {texts::kImportDir, texts::kBackupDir, texts::kImagesDir, texts::kHeaderDir})
    if (auto st = files.make_folder(d); !st) return st;
  const bool records = e == Edition::records;
  const std::string inst = records ? texts::kInstRecords : texts::kInstOrvex;
  if (auto st = files.make_folder(inst); !st) return st;
  if (auto st = files.link_to(records ? texts::kInstRecordsMarker : texts::kInstOrvexMarker, program); !st) return st;
  if (auto st = install_scripts(files, e, program.parent_path(), plan.relocatable); !st) return st;
  // An installation's own calibration, made before, stays.
  const std::string calibration = inst + "\\" + scripts::kCalibrationFile;
  if (!files.exists(calibration))
    if (auto st = files.write_atomic(calibration, std::string(kCalibrationText) + (plan.demo ? kDemoCalibration : ""));
        !st)
      return st;
  // These scripts end when their work is done: the job follows them. An
  // installation's own choice, made before, stays.
  const std::string import_settings = inst + "\\" + texts::kImportSettingsFile;
  if (!files.exists(import_settings))
    if (auto st = files.write_atomic(import_settings, join_crlf({std::string("[") + texts::kFollowScriptsKey + "]", "YES"}));
        !st)
      return st;
  // The PACS sender the station starts when a PACS is set up.
  if (auto st = files.link_to(inst + "\\orvexa-send.exe", program.parent_path() / "orvexa-send"); !st) return st;
  if (auto st = install_camera_tools(files, e, inst, plan); !st) return st;
  if (records) {
    // The owner and animal tables live in the installation folder itself.
    const auto folder = files.paths().host(inst);
    try {
      if (!files.file_exists(inst + "\\patient.dbf"))
        engine::create_table(folder / "patient.dbf", chart::patient_fields());
      if (!files.file_exists(inst + "\\animal.dbf"))
        engine::create_table(folder / "animal.dbf", chart::animal_fields());
    } catch (const engine::Error& err) {
      return Status::failure(err.what());
    }
  }
  if (user_folders(files, inst).empty()) return create_user(files, inst, first_user, e, gen_unit);
  return {};
}

}  // namespace orvexa
