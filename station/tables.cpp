// The main window's use of the technique tables: opening them on the user's
// folder, walking the technique rows, and the one-time structure migration.

#include <ctime>

#include "core/texts.h"
#include "engine/error.h"
#include "platform/text.h"
#include "station/form1.h"
#include "station/installation.h"
#include "station/raw_formats.h"

namespace orvexa {

void TForm1::tables_close() { tables.close(); }

void TForm1::tables_open() {
  try {
    tables.open(user_folder());
  } catch (const engine::Error& e) {
    show_error(e.what());
  }
}

void TForm1::tech_first() {
  if (tables.tech.active()) tables.tech.first();
}

bool TForm1::tech_next() {
  if (!tables.tech.active()) return false;
  tables.tech.next();
  return !tables.tech.eof();
}

std::string TForm1::tech_size() {
  if (!tables.tech.active() || tables.tech.recno() == 0) return {};
  return tables.tech.field("SIZE");
}

void TForm1::tech_update() {
  if (edition() == Edition::records) return;
  svc.dialogs.show_message(texts::kMigrating);
  inst_dir = installation_folder();
  chart::ChartTables& s = tables;
  auto host = [this](const std::string& path) { return svc.files.paths().host(path); };
  const std::string technu_file = inst_dir + "\\" + texts::kTechnu;
  try {
    s.db_orvex.set_data_path(host(inst_dir));
    s.technu.exclusive = true;
    s.technu.open();
    for (const std::string& folder : user_folders(svc.files, inst_dir)) {
      if (s.technu.record_count() > 0) s.technu.zap(1, s.technu.record_count());
      const std::string tech_file = inst_dir + "\\" + folder + "\\tech.dbf";
      if (!svc.files.file_exists(tech_file)) continue;
      s.technu.append_from(host(tech_file).string());
      if (s.technu.record_count() > 0) {
        s.technu.close();
        // A failed copy is told and the migration goes on with the next folder.
        if (auto st = svc.files.copy(technu_file, tech_file); !st) show_error(st.error);
        s.technu.open();
      }
    }
    s.technu.close();
  } catch (const engine::Error& e) {
    s.technu.close();
    s.technu.exclusive = false;
    show_error(e.what());
    return;
  }
  s.technu.exclusive = false;
  if (auto st = svc.files.copy(technu_file, inst_dir + "\\tech.dbf"); !st) show_error(st.error);
  // Moved aside rather than deleted, so the migration can be undone.
  const std::tm t = import.local_now();
  svc.files.make_folder(texts::kRecycleBin);
  if (auto st = svc.files.rename(technu_file, std::string(texts::kRecycleBin) + "\\technu-" + raw::stamp14(t) + ".dbf");
      !st)
    show_error(st.error);
  svc.dialogs.show_message(texts::kMigrated);
  if (close_main) close_main();
}

}  // namespace orvexa
