// orvexa-admin's commands that need Qt (the chart report's PDF and picture) and
// all the others but dump: the `orvexa-admin` program hands them over to this
// one, with the same arguments, so that a dump never loads Qt. Lays out
// installations and looks after their tables from the command line, without
// the station's windows.

#include <unistd.h>

#include <QApplication>
#include <QPixmap>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin_backup.h"
#include "admin_dump.h"
#include "admin_rejects.h"
#include "chart/chart_tables.h"
#include "chart/maintenance.h"
#include "core/user_names.h"
#include "devices/registry.h"
#include "engine/data_set.h"
#include "engine/database.h"
#include "engine/error.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/sound.h"
#include "platform/themes.h"
#include "records/makecd.h"
#include "platform/paths.h"
#include "setup/tech_chart.h"
#include "station/installation.h"
#include "ui/report_painter.h"
#include "ui/tech_chart_window.h"

namespace fs = std::filesystem;
using namespace orvexa;

namespace {

// The defaults suit the error paths: a bare `return usage();` writes to stderr and gives exit
// status 2. The help option passes std::cout and 0 instead, so its text can be piped.
int usage(std::ostream& out = std::cerr, int status = 2) {
  out << "usage: orvexa-admin [--edition station|earlier|records] COMMAND\n"
         "  init [USER] [--generator gxr|portable|none] [--practice|--demo] [--camera gphoto|sim]\n"
         "                lay out an installation under $ORVEXA_ROOT with a first user\n"
         "                (default \"default\") holding default settings and a starter chart\n"
         "                made for the generator (default none: plain values, no generator).\n"
         "                --practice (the default of an installed program): the links and\n"
         "                scripts find the installed programs, the root may be moved, and a\n"
         "                camera module is linked only with --camera. --demo (the default in\n"
         "                a build tree): every camera model runs the simulated camera\n"
         "  user NAME [--generator gxr|portable|none]\n"
         "                add a user with default settings and a starter chart\n"
         "  dump FILE     a table (.dbf, host path) as CSV; deleted rows marked in the last column\n"
         "  check         list orphan chart rows of every user; exit 1 when there are any\n"
         "  rebuild       delete orphan chart rows of every user and pack the tables\n"
         "  report USER FILE.pdf\n"
         "                the user's technique chart report as a PDF (host path)\n"
         "  preview USER FILE.png\n"
         "                a picture of the report's print preview window (host path)\n"
         "  rejects --from YYYY-MM-DD --to YYYY-MM-DD [--log FILE] OUT.pdf|OUT.csv\n"
         "                the reject analysis of the installation's exposures.log (or FILE)\n"
         "                over the days given: reject rates overall and by reason, region,\n"
         "                user and receptor, and the deviation index by region\n"
         "  targets USER --learn [--min N] [--log FILE] [--write]\n"
         "                the target exposure index the user's accepted images suggest, per\n"
         "                species and region with at least N of them (default 10): the median\n"
         "                EI; --write puts them into the user's ei_targets.txt\n"
         "  backup FILE.tar.zst [--with-backups]\n"
         "                everything of the root a practice would lose (users' charts and\n"
         "                settings, records tables, the file store, the results in images and\n"
         "                rejected, the exposure log,\n"
         "                network settings, the outbox's unsent and failed files; the 15-day\n"
         "                image backups only with --with-backups), with a manifest and\n"
         "                SHA-256 checksums; the stations may run meanwhile\n"
         "  restore FILE.tar.zst [--practice|--demo]\n"
         "                the backup into an empty $ORVEXA_ROOT, every checksum checked before\n"
         "                anything is written; the links and scripts are laid out anew as by init\n"
         "  upgrade       bring an installation of an older version up to this one, backing\n"
         "                it up first (init does it too)\n"
         "  export OWNER [dicom|jpeg] [FOLDER]\n"
         "                (records) every study of the owner in the viewer's file store, as the\n"
         "                export window makes it: onto the disc (the staging folder and burncd.bat)\n"
         "                or into FOLDER (a station path such as C:\\ORVD\\Images)\n";
  return status;
}

// Runs `fn` on the chart of every user folder that has one.
template <typename Fn>
void for_each_chart(const Files& files, Edition e, Fn&& fn) {
  const std::string inst = installation_folder(files, e);
  for (const std::string& user : user_folders(files, inst)) {
    // Station paths are joined with a backslash and go to `files` as they are. The database engine
    // works on the host's file system, so the folder passes through paths().host() first.
    const std::string folder = inst + "\\" + user;
    if (!files.file_exists(folder + "\\species.dbf")) continue;
    engine::Database db(files.paths().host(folder));
    // The database and its three data sets last for one turn of the loop. `fn` must finish with
    // them before it returns and keep no reference to them.
    engine::DataSet species(db, "SPECIES"), regions(db, "REGIONS"), tech(db, "TECH");
    species.open();
    regions.open();
    tech.open();
    fn(user, species, regions, tech);
  }
}

// The chart report of one user, laid out as the station's report window lays it out.
int chart_report(const Files& files, Edition e, const std::string& user, const std::string& out, bool picture,
                 int argc, char** argv) {
  // unfit_user_name() gives the reason a name is refused, or an empty string for a fit one. The
  // test comes before the name is joined into a folder path below.
  if (const std::string why = unfit_user_name(user); !why.empty()) {
    std::cerr << "orvexa-admin: \"" << user << "\" is not a user name: " << why << ".\n";
    return 1;
  }
  const std::string folder = installation_folder(files, e) + "\\" + user;
  if (!files.file_exists(folder + "\\tech.dbf")) {
    std::cerr << "orvexa-admin: the user " << user << " has no technique chart (" << files.paths().host(folder).string()
              << ")\n";
    return 1;
  }
  // Fonts need a GUI application; nothing is shown.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt picks its platform plugin while this object is constructed, so QT_QPA_PLATFORM has to be
  // set before this line. Widgets and pixmaps in turn need the object to exist. QApplication keeps
  // a reference to `argc`, which is this function's own parameter and so outlives it.
  QApplication app(argc, argv);
  engine::Database db(files.paths().host(folder));
  engine::DataSet tech(db, "TECH");
  tech.open();
  const report::Layout layout = report::lay_out(user, report::chart_lines(tech));
  if (!picture) {
    const Status st = ui::write_report_pdf(layout, out);
    if (!st) {
      std::cerr << "orvexa-admin: " << st.text << '\n';
      return 1;
    }
    std::cout << out << ": " << layout.pages.size() << " page(s)\n";
    return 0;
  }
  // The report window over this chart, grabbed as a picture.
  chart::ChartTables tables(const_cast<Files&>(files), e);
  tables.open(folder);
  // Stands in for the station that the report window expects behind it. There is no station here,
  // so requests to change something do nothing, the selections are empty, and the settings and the
  // user list keep their default-constructed values. Only the edition and the user name are filled
  // in, below.
  struct Link : StationLink {
    Edition edition_;
    StationSettings settings_;
    Session session_;
    std::vector<std::string> users_;
    Edition edition() const override { return edition_; }
    StationSettings& settings() override { return settings_; }
    Session& session() override { return session_; }
    const std::vector<std::string>& users() const override { return users_; }
    std::string settings_path() const override { return {}; }
    void nikon_fset() override {}
    bool global_set() override { return true; }
    void FormActivate() override {}
    void dir_set(bool) override {}
    std::string selected_species() const override { return {}; }
    std::string selected_region() const override { return {}; }
    void chart_changed() override {}
  } link;
  // Both values are set before the form is constructed, since it is handed the link there and may
  // read it at once.
  link.edition_ = e;
  link.session_.user_name = user;
  // The form is given `link` and `tables`, and the preview is given the form. Declared in this
  // order they are destroyed in reverse, so neither window outlives what it was built on.
  Ttc_form form(link, tables);
  TechChartPreview preview(form, nullptr, [](const std::string& m) { std::cerr << "orvexa-admin: " << m << '\n'; });
  preview.resize(820, 900);
  preview.show();
  // No event loop runs here, so the pending show, layout and paint events have to be worked off by
  // hand. One event may post further ones, hence several passes before the picture is taken.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  // The picture is written beside its destination, for example chart.png.part.png for chart.png,
  // so the rename stays within one folder and replaces an existing file in one step. A failed save
  // leaves the old picture as it was.
  const std::string temp = out + ".part.png";
  // The rename is tried only after a successful save. Whichever of the two fails, the partial file
  // is removed.
  if (!preview.grab().save(QString::fromStdString(temp), "PNG") || ::rename(temp.c_str(), out.c_str()) != 0) {
    std::remove(temp.c_str());
    std::cerr << "orvexa-admin: the picture could not be written to " << out << '\n';
    return 1;
  }
  std::cout << out << '\n';
  return 0;
}

// The export window's own logic, with every study of the owner selected;
// the installed scripts do the work, as from the window. Ends when the
// conversions have ended (the burning goes on by itself).
int export_studies(Files& files, const std::vector<std::string>& args) {
  // The export window reports trouble through message boxes, which nobody sees here. Each message
  // still goes through the base class, and the count decides the exit status at the end.
  struct Counting : UnattendedDialogs {
    using UnattendedDialogs::UnattendedDialogs;
    int shown = 0;
    void show_message(const std::string& text) override {
      ++shown;
      UnattendedDialogs::show_message(text);
    }
  } dialogs("orvexa-admin");
  PosixProcesses processes(files.paths());
  VirtualClock clock;
  NoDesktop desktop;
  RecordingThemes themes;
  Silence sound;
  records::Tfm_export ex(Services{files, processes, clock, dialogs, desktop, themes, sound});
  // The owner has to be set before FormShow(), because the list of studies is read from the form
  // straight after that call.
  ex.owner.id = args[1];
  ex.FormShow();
  // What the listing passed over (links in the store) is said before the studies.
  if (!ex.la_status.caption.empty()) std::cerr << "orvexa-admin: " << ex.la_status.caption << '\n';
  for (const auto& t : ex.li_files.items) std::cout << "study: " << t << '\n';
  if (ex.studies.empty()) {
    std::cerr << "orvexa-admin: no study of owner " << args[1] << " in the file store\n";
    return 1;
  }
  ex.bu_selectallClick();
  // main() has already checked that the format is dicom or jpeg. For dicom nothing is clicked and
  // the form's own initial choice stands.
  if (args.size() >= 3 && args[2] == "jpeg") ex.rb_jpegClick();
  // A folder can only follow a format: "export 17 jpeg C:\ORVD\Images" gives four arguments, and
  // args[3] is the folder. With fewer arguments the export goes to the disc.
  if (args.size() == 4) {
    ex.rb_tohdClick();
    ex.ed_exdir.text = args[3];
  }
  if (!ex.bu_makecdClick()) return 1;
  // The form runs on the virtual clock, which is moved on by hand: each turn sleeps a tenth of a
  // second of real time, so that the conversion processes can work, and then advances the clock.
  // Without the advance, anything the form waits for by that clock would not come due. The loop
  // has no time limit.
  while (ex.converting()) {
    ::usleep(100 * 1000);
    clock.advance(200);
  }
  if (!ex.la_status.caption.empty()) std::cout << ex.la_status.caption << '\n';
  // A single message shown at any point, even one before the conversions began, makes the command
  // end with 1.
  return dialogs.shown == 0 ? 0 : 1;
}

// Where this program runs from: a build tree (its programs and modules in one
// folder, beside CMakeCache.txt) or an installation (modules in their own
// folder under the prefix).
struct Place {
  bool build_tree = false;
  fs::path modules;
};

Place where_installed(const fs::path& self) {
  const fs::path bin = self.parent_path();
  std::error_code ec;
  // The error_code overload keeps an unreadable folder from throwing; the program then counts as
  // installed. In a build tree such as /b/apps/orvexa-admin-qt, the cache file is looked for in /b
  // and the modules are taken from /b/apps.
  if (fs::exists(bin.parent_path() / "CMakeCache.txt", ec)) return {true, bin};
  fs::path prefix = bin;
  // Climbs one folder for each part of the configured program folder. With "bin",
  // /usr/bin/orvexa-admin-qt leads to the prefix /usr. A trailing slash makes the path iterate
  // over an additional empty part, which must not count as a level.
  for (const auto& part : fs::path(ORVEXA_INSTALL_BINDIR)) {
    if (!part.empty()) prefix = prefix.parent_path();
  }
  return {false, prefix / ORVEXA_INSTALL_MODULEDIR};
}

// The commands that work on an installation's users refuse a root where none
// was laid out, instead of finding no user and saying nothing.
bool installation_missing(const Files& files, Edition e) {
  const std::string inst = installation_folder(files, e);
  if (files.folder_exists(inst)) return false;
  std::cerr << "orvexa-admin: no installation in " << files.paths().host(inst).string() << ": make one with \"orvexa-admin"
            << (e == Edition::station ? "" : std::string(" --edition ") + edition_name(e)) << " init\"\n";
  return true;
}

void report_orphans(const std::string& user, const char* table, const std::vector<std::uint32_t>& rows) {
  for (auto r : rows) std::cout << user << ": " << table << " record " << r << " is an orphan\n";
}

// The orphan rows of every user's chart, listed; 1 when there are any.
int check_installation(const Files& files, Edition e) {
  bool any = false;
  // The loop doesn't stop at the first user with orphans: `any` only gathers the result, so one
  // run lists the rows of the whole installation. Restore uses the same result to judge what it
  // has laid out.
  for_each_chart(files, e, [&](const std::string& user, auto& sp, auto& re, auto& te) {
    auto o = chart::chk_files(sp, re, te, false);
    report_orphans(user, "SPECIES", o.species);
    report_orphans(user, "REGIONS", o.regions);
    report_orphans(user, "TECH", o.tech);
    any = any || !o.empty();
  });
  return any ? 1 : 0;
}

}  // namespace

// Options are taken out of `args` first, so that the commands below find only their positional
// arguments and can test for an exact count. A command with a count that doesn't fit matches no
// branch and ends at the usage text. Exit status 2 stands for a wrong command line, 1 for a
// command that failed or a check that found orphans.
int main(int argc, char** argv) {
  Edition edition = Edition::station;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) return usage(std::cout, 0);
  if (args.size() >= 2 && args[0] == "--edition") {
    if (args[1] == "station") edition = Edition::station;
    else if (args[1] == "earlier") edition = Edition::earlier;
    else if (args[1] == "records") edition = Edition::records;
    else return usage();
    // With the option and its value gone, args[0] is the command. The option is recognised only in
    // first place.
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return usage();
  // The generator a new user's settings name and its starter chart is made
  // for; only the commands that make a user take it.
  std::string gen_unit;
  // The option may stand anywhere after the command: "init anna --generator gxr" becomes "init
  // anna". If it comes first, args[0] is neither init nor user and the usage text follows.
  // `gen_unit` stays empty for "none" and when the option is absent.
  if (auto g = std::find(args.begin(), args.end(), "--generator"); g != args.end()) {
    if (args[0] != "init" && args[0] != "user") return usage();
    // A missing value becomes an empty string, which matches no kind and is refused. So the erase
    // of two elements below is reached only when both exist.
    const std::string kind = g + 1 == args.end() ? std::string() : *(g + 1);
    if (kind == "gxr") gen_unit = devices::kGxrUnit;
    else if (kind == "portable") gen_unit = devices::kPortableUnit;
    else if (kind != "none") {
      std::cerr << "orvexa-admin: --generator takes gxr, portable or none\n";
      return 2;
    }
    args.erase(g, g + 2);
  }
  // A practice's installation or the demo's, and the camera module linked.
  std::optional<bool> practice;
  // Empty means that --camera was not given; lay_out below then decides by the kind of
  // installation.
  std::string camera;
  if (!args.empty() && (args[0] == "init" || args[0] == "restore")) {
    // erase() invalidates the iterator and returns the one after the removed elements, so `a`
    // moves on by itself only when nothing was removed.
    for (auto a = args.begin() + 1; a != args.end();) {
      if (*a == "--practice" || *a == "--demo") {
        // Repeating the same option is accepted; only the opposite one is refused. `practice`
        // without a value means that neither was given.
        if (practice && *practice != (*a == "--practice")) {
          std::cerr << "orvexa-admin: --practice and --demo exclude each other\n";
          return 2;
        }
        practice = *a == "--practice";
        a = args.erase(a);
      } else if (*a == "--camera" && args[0] == "init") {
        camera = a + 1 == args.end() ? std::string() : *(a + 1);
        if (camera != "gphoto" && camera != "sim") {
          std::cerr << "orvexa-admin: --camera takes gphoto or sim\n";
          return 2;
        }
        a = args.erase(a, a + 2);
      } else {
        ++a;
      }
    }
  }
  Paths paths(Paths::default_root());
  Files files(paths);
  try {
    const std::string& cmd = args[0];
    // Lays out (or lays out again) the edition's installation: folders,
    // links, scripts, a first user when there is none; records the version.
    auto lay_out = [&](Edition ed, const std::string& first_user) {
      // The station programs sit beside this tool.
      const fs::path self = fs::read_symlink("/proc/self/exe");
      const fs::path program = self.parent_path() / (ed == Edition::records  ? "orvex"
                                                     : ed == Edition::earlier ? "acqdesk-early"
                                                                              : "acqdesk");
      const Place place = where_installed(self);
      InstallPlan plan{program, place.modules, {}, false};
      // Without an option, the place of the program decides. Installed, build_tree is false, so
      // this is true: the plan is relocatable and its camera module stays empty unless --camera
      // names one. In a build tree the demo branch runs, and without --camera it takes
      // orvexa-camsim.md3.
      if (practice.value_or(!place.build_tree)) {
        plan.relocatable = true;
        if (!camera.empty()) plan.camera_module = camera == "gphoto" ? "orvexa-gphoto.md3" : "orvexa-camsim.md3";
      } else {
        plan.camera_module = camera == "gphoto" ? "orvexa-gphoto.md3" : "orvexa-camsim.md3";
        plan.demo = true;
      }
      // Checked before anything is laid out, so a missing module leaves the root untouched by
      // lay_out. An empty name means that no module is to be linked.
      if (!plan.camera_module.empty() && !fs::exists(plan.modules / plan.camera_module)) {
        std::cerr << "orvexa-admin: the camera module " << (plan.modules / plan.camera_module).string()
                  << " is not installed" << (camera == "gphoto" ? " (built only with libgphoto2)" : "") << '\n';
        return false;
      }
      auto st = lay_out_installation(files, ed, plan, first_user, gen_unit);
      std::string why;
      // The version is recorded only once the layout has succeeded. A failure to write it is
      // turned into the same status, so both cases share the message below.
      if (st && !admin::write_version(paths.root(), why)) st = Status::failure(why);
      if (!st) {
        std::cerr << "orvexa-admin: " << st.text << '\n';
        return false;
      }
      return true;
    };
    if (cmd == "init" && args.size() <= 2) {
      // Migration comes first because lay_out ends by recording the current version, which must
      // not be put on tables that haven't been brought up to date.
      if (admin::migrate(files) != 0) return 1;
      if (!lay_out(edition, args.size() == 2 ? args[1] : "default")) return 1;
      std::cout << "installation: " << paths.host(installation_folder(files, edition)).string() << '\n';
      return 0;
    }
    if (cmd == "upgrade" && args.size() == 1) {
      if (installation_missing(files, edition)) return 1;
      if (admin::migrate(files) != 0) return 1;
      std::cout << "installation of Orvexa " << admin::installed_version(paths.root()) << '\n';
      return 0;
    }
    if (cmd == "backup" && (args.size() == 2 || (args.size() == 3 && args[2] == "--with-backups")))
      return admin::backup(files, args[1], args.size() == 3);
    if (cmd == "restore" && args.size() == 2) {
      // The callback is given the name of an edition found in the backup, so --edition plays no
      // part here; a name other than "records" or "earlier" is taken as the station edition.
      // Returning false reports that this installation could not be made good.
      return admin::restore(files, args[1], [&](const std::string& name) {
        const Edition ed = name == "records" ? Edition::records : name == "earlier" ? Edition::earlier : Edition::station;
        if (!lay_out(ed, "default")) return false;
        if (check_installation(files, ed) != 0) {
          std::cerr << "orvexa-admin: the restored " << name << " installation has orphan chart rows (above)\n";
          return false;
        }
        return true;
      });
    }
    if (cmd == "user" && args.size() == 2) {
      if (installation_missing(files, edition)) return 1;
      auto st = create_user(files, installation_folder(files, edition), args[1], edition, gen_unit);
      if (!st) {
        std::cerr << "orvexa-admin: " << st.text << '\n';
        return 1;
      }
      return 0;
    }
    if (cmd == "dump" && args.size() == 2) return admin::dump_table(args[1]);
    if (cmd == "check" && args.size() == 1) {
      if (installation_missing(files, edition)) return 1;
      return check_installation(files, edition);
    }
    if ((cmd == "report" || cmd == "preview") && args.size() == 3) {
      if (installation_missing(files, edition)) return 1;
      return chart_report(files, edition, args[1], args[2], cmd == "preview", argc, argv);
    }
    // The whole argument list is handed over, command name included, since rejects and targets
    // parse their own options.
    if (cmd == "rejects") return admin::rejects(files, edition, args, argc, argv);
    if (cmd == "targets") {
      if (installation_missing(files, edition)) return 1;
      return admin::targets(files, edition, args);
    }
    if (cmd == "export" && args.size() >= 2 && args.size() <= 4) {
      // The edition and the format are checked before the installation, so a wrong command line
      // gives 2 whatever the root holds.
      if (edition != Edition::records) {
        std::cerr << "orvexa-admin: export is a command of the records edition (--edition records)\n";
        return 2;
      }
      if (args.size() >= 3 && args[2] != "dicom" && args[2] != "jpeg") {
        std::cerr << "orvexa-admin: the export format is dicom or jpeg, not \"" << args[2] << "\"\n";
        return 2;
      }
      if (installation_missing(files, edition)) return 1;
      return export_studies(files, args);
    }
    if (cmd == "rebuild" && args.size() == 1) {
      if (installation_missing(files, edition)) return 1;
      // The same rebuild as the setup window's button, records tables included.
      chart::ChartTables tables(files, edition);
      const std::string inst = installation_folder(files, edition);
      // The user folders are listed afresh from the installation, and a line is printed for each
      // result, including users with 0 orphans.
      for (const auto& r : tables.rebuild(inst, user_folders(files, inst)))
        std::cout << r.user << ": " << r.orphans << " orphan rows deleted, tables packed\n";
      if (edition == Edition::records) std::cout << "owner and animal tables packed\n";
      return 0;
    }
  } catch (const engine::Error& e) {
    // Reading the program's own link, table access and the file system calls above can throw. Both
    // handlers turn that into a message and status 1 instead of letting the program terminate.
    std::cerr << "orvexa-admin: " << e.what() << '\n';
    return 1;
  } catch (const fs::filesystem_error& e) {
    std::cerr << "orvexa-admin: " << e.what() << '\n';
    return 1;
  }
  return usage();
}
