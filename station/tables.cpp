// The main window's use of the technique tables: opening them on the user's
// folder, walking the technique rows, and the one-time structure migration.

#include <ctime>

#include "engine/error.h"
#include "platform/text.h"
#include "setup/setup.h"
#include "station/form1.h"
#include "station/raw_formats.h"
#include "station/texts.h"

namespace orvexa {

void TForm1::tables_close() {
  if (setup) setup->tables_close();
}

void TForm1::tables_open() {
  if (!setup) return;
  try {
    setup->tables_open(user_folder());
  } catch (const engine::Error& e) {
    show_error(e.what());
  }
}

void TForm1::tech_first() {
  if (setup && setup->tech.active()) setup->tech.first();
}

bool TForm1::tech_next() {
  if (!setup || !setup->tech.active()) return false;
  setup->tech.next();
  return !setup->tech.eof();
}

std::string TForm1::tech_size() {
  if (!setup || !setup->tech.active() || setup->tech.recno() == 0) return {};
  return setup->tech.field("SIZE");
}

void TForm1::tech_update() {
  if (!setup || edition() == Edition::records) return;
  svc.dialogs.show_message(texts::kMigrating);
  inst_dir = installation_folder();
  Tsetup& s = *setup;
  const std::string technu_file = inst_dir + "\\" + texts::kTechnu;
  try {
    s.db_orvex.set_data_path(s.host(inst_dir));
    s.technu.exclusive = true;
    s.technu.open();
    for (const std::string& folder : svc.files.subfolders(inst_dir)) {
      if (s.technu.record_count() > 0) s.technu.zap(1, s.technu.record_count());
      const std::string tech_file = inst_dir + "\\" + folder + "\\tech.dbf";
      if (!svc.files.file_exists(tech_file)) continue;
      s.technu.append_from(s.host(tech_file).string());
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
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  svc.files.make_folder(texts::kRecycleBin);
  if (auto st = svc.files.rename(technu_file, std::string(texts::kRecycleBin) + "\\technu-" + raw::stamp14(t) + ".dbf");
      !st)
    show_error(st.error);
  svc.dialogs.show_message(texts::kMigrated);
  if (close_main) close_main();
}

}  // namespace orvexa
