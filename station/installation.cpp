#include "station/installation.h"

#include "chart/tables.h"
#include "engine/error.h"
#include "engine/table.h"
#include "platform/text.h"
#include "core/settings.h"
#include "core/texts.h"

namespace orvexa {

std::string installation_folder(const Files& files, Edition e) {
  if (e == Edition::records) return files.file_exists(texts::kInstRecordsMarker) ? texts::kInstRecords : texts::kInstDefault;
  return files.file_exists(texts::kInstOrvexMarker) ? texts::kInstOrvex : texts::kInstDefault;
}

IoStatus create_user(const Files& files, const std::string& inst_dir, const std::string& name, Edition e) {
  const std::string folder = inst_dir + "\\" + name;
  if (name.empty() || name.find_first_of("\\/:*?\"<>|") != std::string::npos || name == "." || name == "..")
    return IoStatus::failure("\"" + name + "\" is not a user name.");
  if (files.exists(folder)) return IoStatus::failure("The user \"" + name + "\" exists already.");
  if (auto st = files.make_folder(folder); !st) return st;
  StationState defaults;
  if (e == Edition::records) defaults.clinic_name = "Not entered";
  if (auto st = files.write_atomic(folder + "\\" + texts::kSettingsFile, join_crlf(settings_lines(defaults, e))); !st)
    return st;
  try {
    const auto host = files.paths().host(folder);
    chart::create_chart_tables(host, e);
    chart::write_starter_chart(host, e);
  } catch (const engine::Error& err) {
    return IoStatus::failure(err.what());
  }
  return {};
}

IoStatus lay_out_installation(const Files& files, Edition e, const std::filesystem::path& program,
                              const std::string& first_user) {
  for (const char* d : {texts::kImportDir, texts::kBackupDir, texts::kImagesDir, texts::kHeaderDir})
    if (auto st = files.make_folder(d); !st) return st;
  const bool records = e == Edition::records;
  const std::string inst = records ? texts::kInstRecords : texts::kInstOrvex;
  if (auto st = files.make_folder(inst); !st) return st;
  if (auto st = files.link_to(records ? texts::kInstRecordsMarker : texts::kInstOrvexMarker, program); !st) return st;
  if (auto st = install_scripts(files, e, program.parent_path()); !st) return st;
  if (records) {
    // The owner and animal tables live in the installation folder itself.
    const auto folder = files.paths().host(inst);
    try {
      if (!files.file_exists(inst + "\\patient.dbf"))
        engine::create_table(folder / "patient.dbf", chart::patient_fields());
      if (!files.file_exists(inst + "\\animal.dbf"))
        engine::create_table(folder / "animal.dbf", chart::animal_fields());
    } catch (const engine::Error& err) {
      return IoStatus::failure(err.what());
    }
  }
  if (files.subfolders(inst).empty()) return create_user(files, inst, first_user, e);
  return {};
}

}  // namespace orvexa
