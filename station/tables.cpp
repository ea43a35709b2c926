// The main window's use of the technique tables: opening them on the user's
// folder, walking the technique rows, and the one-time structure migration.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/texts.h"
#include "engine/data_set.h"
#include "engine/database.h"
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

namespace {

// "20240305-140709": the name of the folder a user's tables are kept in.
std::string update_stamp(const std::tm& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return buf;
}

// How the user's technique table meets the new structure. `lost`: its fields
// whose values the new structure has no place for (no field of that name and
// type), which the update would drop; a field blank in every row loses
// nothing and is not named. `missing`: the new structure's fields it has no
// field of that name for, which start blank (where a renamed field would have
// gone, so the operator is told them too).
struct Fit {
  std::vector<std::string> lost;
  std::vector<std::string> missing;
};

Fit fit_of(const std::filesystem::path& user_folder, const std::vector<engine::Field>& target) {
  engine::Database db(user_folder);
  engine::DataSet d(db, "TECH");
  d.open_first_tag = false;
  d.open();
  Fit fit;
  for (const engine::Field& f : d.fields()) {
    const bool placed = std::any_of(target.begin(), target.end(), [&](const engine::Field& t) {
      return to_upper(t.name) == to_upper(f.name) && t.type == f.type;
    });
    if (placed) continue;
    for (d.first(); !d.eof(); d.next())
      if (!d.field(f.name).empty()) {
        fit.lost.push_back(f.name);
        break;
      }
  }
  for (const engine::Field& t : target)
    if (!d.has_field(t.name)) fit.missing.push_back(t.name);
  return fit;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

Status TForm1::keep_tables_aside(const std::string& folder, const std::string& stamp) {
  const std::string aside = folder + "\\" + texts::kBeforeUpdate;
  std::string target = aside + "\\" + stamp;
  for (int n = 2; svc.files.exists(target); ++n) target = aside + "\\" + stamp + "-" + std::to_string(n);
  // Copied into a hidden folder and renamed when complete, so a dated folder
  // always holds every table.
  const std::string part = aside + "\\.orvexa-" + stamp + ".part";
  auto discard = [&] {
    std::error_code ec;
    std::filesystem::remove_all(svc.files.paths().host(part), ec);
  };
  discard();
  if (auto st = svc.files.make_folder(part); !st) return st;
  // The tables and whatever shares a table's name (its tags).
  std::vector<std::string> table_names;
  const auto entries = svc.files.list(folder);
  for (const DirEntry& e : entries)
    if (!e.is_folder && to_lower(e.name).ends_with(".dbf")) table_names.push_back(to_lower(e.name.substr(0, e.name.size() - 4)));
  for (const DirEntry& e : entries) {
    if (e.is_folder) continue;
    const std::string stem = to_lower(e.name.substr(0, e.name.rfind('.')));
    if (std::find(table_names.begin(), table_names.end(), stem) == table_names.end()) continue;
    if (auto st = svc.files.copy(folder + "\\" + e.name, part + "\\" + e.name); !st) {
      discard();
      return st;
    }
  }
  if (auto st = svc.files.rename(part, target); !st) {
    discard();
    return st;
  }
  return {};
}

void TForm1::tech_update() {
  if (edition() == Edition::records) return;
  svc.dialogs.show_message(texts::kMigrating);
  session_.inst_dir = installation_folder();
  chart::ChartTables& s = tables;
  auto host = [this](const std::string& path) { return svc.files.paths().host(path); };
  const std::string technu_file = session_.inst_dir + "\\" + texts::kTechnu;
  const std::tm now = import.local_now();
  const std::string stamp = update_stamp(now);
  std::vector<std::string> refused;
  auto refuse = [&](const std::string& user, const std::string& why) {
    refused.push_back(user);
    show_error(texts::kNotMigratedPrefix + user + texts::kNotMigratedMiddle + why);
  };
  try {
    s.db_orvex.set_data_path(host(session_.inst_dir));
    s.technu.exclusive = true;
    s.technu.open();
    for (const std::string& folder : user_folders(svc.files, session_.inst_dir)) {
      if (s.technu.record_count() > 0) s.technu.zap(1, s.technu.record_count());
      const std::string user_dir = session_.inst_dir + "\\" + folder;
      const std::string tech_file = user_dir + "\\tech.dbf";
      if (!svc.files.file_exists(tech_file)) continue;
      // A field the new structure cannot hold would come out empty: that
      // user keeps the old structure rather than lose it.
      try {
        if (const Fit fit = fit_of(host(user_dir), s.technu.fields()); !fit.lost.empty()) {
          std::string why = (fit.lost.size() == 1 ? "the values of its field " : "the values of its fields ") +
                            joined(fit.lost) + texts::kNoPlaceInNew;
          if (!fit.missing.empty()) why += texts::kFieldsItLacks + joined(fit.missing) + ".";
          refuse(folder, why);
          continue;
        }
        s.technu.append_from(host(tech_file).string());
      } catch (const engine::Error& e) {
        refuse(folder, e.what());
        continue;
      }
      if (s.technu.record_count() > 0) {
        if (auto st = keep_tables_aside(user_dir, stamp); !st) {
          refuse(folder, texts::kNotKeptAside + st.text);
          continue;
        }
        s.technu.close();
        // A copy that fails leaves the old table whole: that user is told as
        // not updated, and the migration goes on with the next folder.
        if (auto st = svc.files.copy(technu_file, tech_file); !st) refuse(folder, st.text);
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
  if (auto st = svc.files.copy(technu_file, session_.inst_dir + "\\tech.dbf"); !st) show_error(st.text);
  // Moved aside rather than deleted, so the migration can be undone (and run
  // again for the users it could not update).
  const std::string moved = std::string(texts::kRecycleBin) + "\\technu-" + raw::stamp14(now) + ".dbf";
  svc.files.make_folder(texts::kRecycleBin);
  if (auto st = svc.files.rename(technu_file, moved); !st) show_error(st.text);
  if (refused.empty()) {
    svc.dialogs.show_message(texts::kMigrated);
  } else {
    svc.dialogs.show_message(texts::kMigratedExceptPrefix + joined(refused) + texts::kMigratedExceptMiddle + moved +
                             texts::kMigratedExceptPutBack + technu_file + texts::kMigratedExceptEnd);
  }
  if (close_main) close_main();
}

}  // namespace orvexa
