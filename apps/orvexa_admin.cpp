// orvexa-admin: lays out installations and looks after their tables from the
// command line, without the station's windows.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "chart/chart_tables.h"
#include "chart/maintenance.h"
#include "engine/data_set.h"
#include "engine/database.h"
#include "engine/error.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "station/installation.h"

namespace fs = std::filesystem;
using namespace orvexa;

namespace {

int usage() {
  std::cerr << "usage: orvexa-admin [--edition station|earlier|records] COMMAND\n"
               "  init [USER]   lay out an installation under $ORVEXA_ROOT with a first user\n"
               "                (default \"default\") holding default settings and a starter chart\n"
               "  user NAME     add a user with default settings and a starter chart\n"
               "  dump FILE     a table (.dbf, host path) as CSV; deleted rows marked in the last column\n"
               "  check         list orphan chart rows of every user; exit 1 when there are any\n"
               "  rebuild       delete orphan chart rows of every user and pack the tables\n";
  return 2;
}

std::string csv(const std::string& v) {
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string q = "\"";
  for (char c : v) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

int dump(const fs::path& file) {
  engine::Database db(file.parent_path());
  engine::DataSet d(db, file.filename().string());
  d.open_first_tag = false;  // record order
  d.open();
  std::string line;
  for (const auto& f : d.fields()) line += (line.empty() ? "" : ",") + csv(f.name);
  std::cout << line << ",DELETED\n";
  d.set_show_deleted(true);
  for (d.first(); !d.eof(); d.next()) {
    line.clear();
    for (size_t i = 0; i < d.fields().size(); ++i) line += (i ? "," : "") + csv(d.field(i));
    std::cout << line << ',' << (d.deleted() ? "*" : "") << '\n';
  }
  return 0;
}

// Runs `fn` on the chart of every user folder that has one.
template <typename Fn>
void for_each_chart(const Files& files, Edition e, Fn&& fn) {
  const std::string inst = installation_folder(files, e);
  for (const std::string& user : user_folders(files, inst)) {
    const std::string folder = inst + "\\" + user;
    if (!files.file_exists(folder + "\\species.dbf")) continue;
    engine::Database db(files.paths().host(folder));
    engine::DataSet species(db, "SPECIES"), regions(db, "REGIONS"), tech(db, "TECH");
    species.open();
    regions.open();
    tech.open();
    fn(user, species, regions, tech);
  }
}

void report(const std::string& user, const char* table, const std::vector<std::uint32_t>& rows) {
  for (auto r : rows) std::cout << user << ": " << table << " record " << r << " is an orphan\n";
}

}  // namespace

int main(int argc, char** argv) {
  Edition edition = Edition::station;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--edition") {
    if (args[1] == "station") edition = Edition::station;
    else if (args[1] == "earlier") edition = Edition::earlier;
    else if (args[1] == "records") edition = Edition::records;
    else return usage();
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return usage();
  Paths paths(Paths::default_root());
  Files files(paths);
  try {
    const std::string& cmd = args[0];
    if (cmd == "init" && args.size() <= 2) {
      // The station programs sit beside this tool.
      const fs::path self = fs::read_symlink("/proc/self/exe");
      const fs::path program = self.parent_path() / (edition == Edition::records  ? "orvex"
                                                     : edition == Edition::earlier ? "acqdesk-early"
                                                                                   : "acqdesk");
      auto st = lay_out_installation(files, edition, program, args.size() == 2 ? args[1] : "default");
      if (!st) {
        std::cerr << "orvexa-admin: " << st.error << '\n';
        return 1;
      }
      std::cout << "installation: " << paths.host(installation_folder(files, edition)).string() << '\n';
      return 0;
    }
    if (cmd == "user" && args.size() == 2) {
      auto st = create_user(files, installation_folder(files, edition), args[1], edition);
      if (!st) {
        std::cerr << "orvexa-admin: " << st.error << '\n';
        return 1;
      }
      return 0;
    }
    if (cmd == "dump" && args.size() == 2) return dump(args[1]);
    if (cmd == "check" && args.size() == 1) {
      bool any = false;
      for_each_chart(files, edition, [&](const std::string& user, auto& sp, auto& re, auto& te) {
        auto o = chart::chk_files(sp, re, te, false);
        report(user, "SPECIES", o.species);
        report(user, "REGIONS", o.regions);
        report(user, "TECH", o.tech);
        any = any || !o.empty();
      });
      return any ? 1 : 0;
    }
    if (cmd == "rebuild" && args.size() == 1) {
      // The same rebuild as the setup window's button, records tables included.
      chart::ChartTables tables(files, edition);
      const std::string inst = installation_folder(files, edition);
      for (const auto& r : tables.rebuild(inst, user_folders(files, inst)))
        std::cout << r.user << ": " << r.orphans << " orphan rows deleted, tables packed\n";
      if (edition == Edition::records) std::cout << "owner and animal tables packed\n";
      return 0;
    }
  } catch (const engine::Error& e) {
    std::cerr << "orvexa-admin: " << e.what() << '\n';
    return 1;
  } catch (const fs::filesystem_error& e) {
    std::cerr << "orvexa-admin: " << e.what() << '\n';
    return 1;
  }
  return usage();
}
