/*
 * Saves a whole installation root into one zstd tar archive, puts such an archive back into an
 * empty root, and raises an older installation to this program's version. A backup lists the files
 * first, copies them into a hidden working folder beside the target, adds a manifest and checksums
 * there, and only then packs the folder. A restore goes the other way: unpack, check sums and
 * manifest, then move the files into the root. An upgrade takes a backup before its steps and
 * records the new version last. tar and sha256sum run as child processes.
 */
#include "admin_backup.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "core/texts.h"
#include "engine/file_io.h"
#include "net/outbox.h"

#ifndef ORVEXA_VERSION
#define ORVEXA_VERSION "0"
#endif

namespace orvexa::admin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kManifest = "MANIFEST";
constexpr const char* kSums = "SHA256SUMS";
// First line of the manifest. restore compares it together with its line end, so a manifest
// beginning with "orvexa backup 10" does not pass for this format.
constexpr const char* kMagic = "orvexa backup 1";

void say(const std::string& m) { std::cerr << "orvexa-admin: " << m << '\n'; }

// Runs a program to its end: its exit status, or -1 when it could not run.
// Its standard output goes to `out` when one is given.
int run(const std::vector<std::string>& argv, const fs::path& folder = {}, const fs::path& out = {}) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The folder is changed before `out` is opened, so a relative `out` would be created inside
    // `folder`; the callers pass absolute paths. A failure in the child ends in _exit, which does
    // not flush the parent's buffered output a second time.
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(127);
    if (!out.empty()) {
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(127);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A child killed by a signal has no exit status and counts as -1, a failure to the callers,
  // which test for 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool read_file(const fs::path& p, std::string& bytes) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  // For an empty file this insertion sets the fail bit on `s`, not on `in`, so the file still
  // counts as read, with empty bytes.
  std::ostringstream s;
  s << in.rdbuf();
  bytes = s.str();
  return !in.bad();
}

bool write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// One file of the root, by its path below the root.
struct Entry {
  fs::path rel;
  bool table = false;
};

// The folders a practice would lose, as station paths, and what to leave out
// of each: the outbox's sent files are at the PACS already, its lock and
// status are the running sender's.
struct Source {
  std::string station;
  bool outbox = false;
};

// Judges a path, relative to its source folder, by its first and last parts. In the outbox
// whatever lies below the sent folder goes by its first part, in upper or lower case.
bool left_out(const fs::path& rel_in_folder, bool outbox) {
  const std::string first = rel_in_folder.begin()->string();
  const std::string name = rel_in_folder.filename().string();
  // Made under a hidden name and renamed when whole: never half a file.
  if (name.starts_with(".orvexa-") || first.starts_with(".orvexa-")) return true;
  if (outbox && (lower(first) == net::kSentFolder || name.starts_with(".sender"))) return true;
  return false;
}

std::vector<Entry> gather(const Files& files, bool with_backups, std::vector<std::string>& links) {
  const fs::path root = files.paths().root();
  std::vector<Source> sources = {{texts::kInstOrvex}, {texts::kInstRecords}, {texts::kInstDefault},
                                 {texts::kFileStore}, {texts::kImagesDir}, {texts::kRejectedDir}, {net::kOutboxDir, true}};
  if (with_backups) sources.push_back({texts::kBackupDir});
  std::vector<Entry> out;
  std::set<fs::path> seen;
  for (const auto& s : sources) {
    const fs::path top = files.paths().host(s.station);
    std::error_code ec;
    if (!fs::is_directory(top, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const fs::path inside = it->path().lexically_relative(top);
      if (left_out(inside, s.outbox)) {
        // Keeps the walk out of a folder that is left out. `continue` alone would still visit its
        // contents, and those of a nested .orvexa- folder would be listed, since left_out looks
        // only at the first and last parts.
        if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
        continue;
      }
      // Links are the installation's own (remade by init) or point out of
      // the root: neither is the practice's data.
      if (it->is_symlink() || !it->is_regular_file()) continue;
      const fs::path rel = it->path().lexically_relative(root);
      // One source folder may lie inside another; the set keeps a file reached twice from being
      // listed twice.
      if (!seen.insert(rel).second) continue;
      out.push_back({rel, lower(rel.extension().string()) == ".dbf"});
    }
  }
  // A table's memo and index files are copied with it, under its lock.
  std::set<fs::path> tables;
  // Example: data/scan.dbf enters the set as data/scan, so data/scan.FPT is dropped from the list
  // below, while a memo file with no table beside it stays and is copied as a plain file. Copying
  // one separately would overwrite the copy taken under the lock with bytes from another moment.
  for (const auto& e : out)
    if (e.table) tables.insert(fs::path(e.rel).replace_extension());
  std::erase_if(out, [&](const Entry& e) {
    const std::string ext = lower(e.rel.extension().string());
    return (ext == ".fpt" || ext == ".cdx" || ext == ".dbt") && tables.count(fs::path(e.rel).replace_extension());
  });
  if (fs::exists(version_file(root))) out.push_back({version_file(root).lexically_relative(root), false});
  // The wiring of the serial ports: which device each COM port is.
  std::error_code ec;
  for (const auto& d : fs::directory_iterator(root / "dosdevices", ec)) {
    if (!d.is_symlink()) continue;
    // Name and target are joined by one space, and restore splits at the first one: "com1
    // /dev/ttyS0" gives com1 and /dev/ttyS0.
    links.push_back(d.path().filename().string() + " " + fs::read_symlink(d.path(), ec).string());
  }
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.rel < b.rel; });
  std::sort(links.begin(), links.end());
  return out;
}

// A table and the files that belong to it, read under a lock on the whole
// table: no station writes a row or the header while it is held, so the copy
// is one moment of the table. Held locks are waited for a while.
bool copy_table(const fs::path& from, const fs::path& to, std::string& why) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Opened anew on each try, so that after a pack the next try locks the file that now bears the
    // name.
    engine::UniqueFd fd(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
      why = std::strerror(errno);
      return false;
    }
    if (!engine::try_lock(fd.get(), engine::LockKind::read, 0, 0)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    // A pack replaces the file whole: a lock on a file that lost its name
    // protects nothing.
    struct stat by_fd {}, by_name {};
    if (::fstat(fd.get(), &by_fd) != 0 || ::stat(from.c_str(), &by_name) != 0 || by_fd.st_ino != by_name.st_ino)
      continue;
    try {
      // Read through the locked descriptor, not by name, so the bytes are those of the file that
      // was just checked.
      const std::vector<char> bytes = engine::read_whole(fd.get(), from.string());
      if (!write_file(to, std::string(bytes.begin(), bytes.end()))) {
        why = "cannot write " + to.string();
        return false;
      }
      // File names are case-sensitive on Linux, so both spellings are tried, and the copy keeps
      // the one found. The table's descriptor stays open, and its lock held, while these are read.
      for (const char* ext : {".fpt", ".FPT", ".cdx", ".CDX", ".dbt", ".DBT"}) {
        fs::path side = from;
        side.replace_extension(ext);
        std::string data;
        if (fs::exists(side) && read_file(side, data)) {
          fs::path target = to;
          target.replace_extension(ext);
          if (!write_file(target, data)) {
            why = "cannot write " + target.string();
            return false;
          }
        }
      }
    } catch (const std::exception& e) {
      why = e.what();
      return false;
    }
    return true;
  }
  why = "the table stayed locked for ten seconds";
  return false;
}

// A plain file, copied and read back against its source; a file that changed
// under the copy is copied again.
bool copy_verified(const fs::path& from, const fs::path& to, std::string& why) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string bytes, again, copied;
    if (!read_file(from, bytes)) {
      why = "cannot read it";
      return false;
    }
    if (!write_file(to, bytes) || !read_file(to, copied)) {
      why = "cannot write " + to.string();
      return false;
    }
    // Both comparisons are needed: `again` shows that the source stood still during the copy,
    // `copied` that the bytes arrived whole. Otherwise the next try overwrites the copy, five
    // tries in all.
    if (read_file(from, again) && again == bytes && copied == bytes) return true;
  }
  why = "it kept changing while it was copied";
  return false;
}

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// The lines of a manifest after its first, as key and value.
std::vector<std::pair<std::string, std::string>> manifest_lines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    // Split at the first space only, so a value may hold spaces: "root /srv/my root" gives root
    // and "/srv/my root". A line without a space becomes a key with an empty value.
    const auto sp = line.find(' ');
    out.emplace_back(line.substr(0, sp), sp == std::string::npos ? std::string() : line.substr(sp + 1));
  }
  return out;
}

// Owns a working folder and deletes it with its contents when the scope ends, on an early return
// too. An empty path means nothing was made. Pass it by reference: a copy would delete the same
// folder.
struct TempFolder {
  fs::path path;
  ~TempFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// A fresh folder beside `near` (same file system, so its contents can be renamed over).
bool make_temp(const fs::path& near, const char* what, TempFolder& t) {
  // left_out skips names with this prefix, so a working folder inside a backed-up folder stays out
  // of the backup. The parent folder must exist already; mkdtemp replaces the six X in place.
  std::string pattern = (near.parent_path() / (std::string(".orvexa-") + what + ".XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return false;
  t.path = pattern;
  return true;
}

std::string edition_of_marker(const fs::path& marker) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(marker, ec);
  return !ec && target.filename() == "acqdesk-early" ? "earlier" : "station";
}

}  // namespace

std::string program_version() { return ORVEXA_VERSION; }

fs::path version_file(const fs::path& root) { return root / "orvexa-version.txt"; }

std::string installed_version(const fs::path& root) {
  std::string v;
  if (!read_file(version_file(root), v)) return {};
  const auto first = v.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return v.substr(first, v.find_last_not_of(" \t\r\n") - first + 1);
}

bool write_version(const fs::path& root, std::string& why) {
  const fs::path f = version_file(root);
  // Written beside the version file and renamed over it, so a reader finds the old version or the
  // new one, and a failed write leaves the old one in place.
  const fs::path part = f.string() + ".part";
  if (!write_file(part, program_version() + "\n") || ::rename(part.c_str(), f.c_str()) != 0) {
    why = "cannot write " + f.string();
    std::error_code ec;
    fs::remove(part, ec);
    return false;
  }
  return true;
}

// Compares part by part as numbers, the shorter version filled up with zeros: 0.10 is newer than
// 0.9, and 1.2 equals 1.2.0. A part that does not start with a number counts as 0, and so does an
// empty version.
int compare_versions(const std::string& a, const std::string& b) {
  auto parts = [](const std::string& v) {
    std::vector<long> n;
    std::istringstream in(v);
    std::string p;
    while (std::getline(in, p, '.')) n.push_back(std::strtol(p.c_str(), nullptr, 10));
    return n;
  };
  std::vector<long> x = parts(a), y = parts(b);
  const std::size_t len = std::max(x.size(), y.size());
  x.resize(len);
  y.resize(len);
  return x < y ? -1 : x > y ? 1 : 0;
}

int backup(const Files& files, const fs::path& out_arg, bool with_backups) {
  const fs::path root = files.paths().root();
  const fs::path out = fs::absolute(out_arg);
  if (fs::exists(out)) {
    say(out.string() + " exists already; a backup never replaces a file");
    return 1;
  }
  // A root may hold a station or earlier edition, the records edition, or both; an archive that
  // names none would be refused by restore.
  std::vector<std::string> editions;
  if (fs::is_directory(files.paths().host(texts::kInstOrvex)))
    editions.push_back(edition_of_marker(files.paths().host(texts::kInstOrvexMarker)));
  if (fs::is_directory(files.paths().host(texts::kInstRecords))) editions.push_back("records");
  if (editions.empty()) {
    say("no installation in " + root.string() + " to back up");
    return 1;
  }
  TempFolder stage;
  if (!make_temp(out, "backup", stage)) {
    say("cannot make a working folder beside " + out.string() + ": " + std::strerror(errno));
    return 1;
  }
  std::vector<std::string> links;
  const std::vector<Entry> entries = gather(files, with_backups, links);
  std::vector<std::string> names;
  for (const auto& e : entries) {
    const fs::path from = root / e.rel, to = stage.path / "root" / e.rel;
    std::string why;
    if (!fs::exists(from)) continue;  // sent, or cleaned up, since it was listed
    if (!(e.table ? copy_table(from, to, why) : copy_verified(from, to, why))) {
      if (!fs::exists(from)) continue;
      say("cannot back up " + from.string() + ": " + why + "; no backup written");
      return 1;
    }
    // copy_table may have written memo and index files that are not in `entries`; they are found
    // in the working folder by the table's stem. Files copied earlier with the same stem turn up
    // here too, and the unique below removes the repeats.
    if (e.table)
      for (const auto& side : fs::directory_iterator(to.parent_path()))
        if (side.path().stem() == to.stem() && side.path() != to)
          names.push_back(("root" / side.path().lexically_relative(stage.path / "root")).string());
    names.push_back(("root" / e.rel).string());
  }
  // Sorted first, because unique drops only neighbouring repeats.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string manifest = std::string(kMagic) + "\nversion " + program_version() + "\ncreated " + utc_stamp() +
                         "\nroot " + root.string() + "\nwith-backups " + (with_backups ? "yes" : "no") + "\n";
  for (const auto& e : editions) manifest += "edition " + e + "\n";
  for (const auto& l : links) manifest += "dosdevice " + l + "\n";
  manifest += "files " + std::to_string(names.size()) + "\n";
  if (!write_file(stage.path / kManifest, manifest)) {
    say("cannot write the manifest");
    return 1;
  }
  // The manifest is summed with the files, so restore notices a changed edition or port line.
  // Names are relative to the working folder, and restore runs its check from the unpacked folder,
  // where the same names hold.
  std::vector<std::string> sum = {"sha256sum", "--", kManifest};
  sum.insert(sum.end(), names.begin(), names.end());
  if (run(sum, stage.path, stage.path / kSums) != 0) {
    say("sha256sum failed; no backup written");
    return 1;
  }
  // tar writes under another name and the rename puts the finished archive in place, so `out`
  // never names half an archive.
  const fs::path part = out.string() + ".part";
  std::vector<std::string> tar = {"tar", "--zstd", "-cf", part.string(), "-C", stage.path.string(), kManifest, kSums};
  // An installation with no files to copy makes no root folder, and tar would fail on a name that
  // is not there.
  if (!names.empty()) tar.push_back("root");
  if (run(tar) != 0 || ::rename(part.c_str(), out.c_str()) != 0) {
    std::error_code ec;
    fs::remove(part, ec);
    say("the archive could not be written (tar with zstd, Debian packages tar and zstd)");
    return 1;
  }
  std::cout << out.string() << ": " << names.size() << " files, " << links.size() << " serial port links"
            << (with_backups ? ", image backups included" : "") << '\n';
  return 0;
}

int restore(const Files& files, const fs::path& archive_arg, const std::function<bool(const std::string&)>& lay_out) {
  const fs::path root = files.paths().root();
  const fs::path archive = fs::absolute(archive_arg);
  std::error_code ec;
  if (fs::exists(root, ec) && !fs::is_empty(root, ec)) {
    say(root.string() + " is not empty: a backup is restored into an empty root only");
    return 1;
  }
  if (!fs::is_regular_file(archive, ec)) {
    say(archive.string() + ": no such backup");
    return 1;
  }
  fs::create_directories(root.parent_path(), ec);
  TempFolder unpack;
  if (!make_temp(root, "restore", unpack)) {
    say("cannot make a working folder beside " + root.string() + ": " + std::strerror(errno));
    return 1;
  }
  // Everything is checked in the working folder; the root is touched only
  // once all is found right.
  auto refuse = [&](const std::string& why) {
    say("refused " + archive.string() + ": " + why + "; nothing was restored");
    return 1;
  };
  if (run({"tar", "--zstd", "-xf", archive.string(), "-C", unpack.path.string(), "--no-same-owner"}) != 0)
    return refuse("it is not a readable backup (tar with zstd)");
  std::string manifest;
  if (!read_file(unpack.path / kManifest, manifest) || !manifest.starts_with(std::string(kMagic) + "\n"))
    return refuse("it has no Orvexa backup manifest");
  if (!fs::exists(unpack.path / kSums)) return refuse("it has no checksums");
  if (run({"sha256sum", "--check", "--quiet", "--strict", kSums}, unpack.path, "/dev/null") != 0)
    return refuse("a checksum does not match (the files named above)");
  // Nothing may come in that no checksum covers.
  std::string sums;
  read_file(unpack.path / kSums, sums);
  std::set<std::string> listed;
  {
    std::istringstream in(sums);
    std::string line;
    // A checksum line is 64 hex digits, two characters between, then the name, so "root/a.dbf"
    // starts at position 66.
    while (std::getline(in, line))
      if (line.size() > 66) listed.insert(line.substr(66));
  }
  for (auto it = fs::recursive_directory_iterator(unpack.path / "root", ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory() && !it->is_symlink()) continue;
    const std::string rel = it->path().lexically_relative(unpack.path).string();
    if (!it->is_regular_file() || it->is_symlink() || !listed.count(rel)) return refuse(rel + " has no checksum");
  }
  std::vector<std::string> editions;
  std::vector<std::pair<std::string, std::string>> links;
  for (const auto& [key, value] : manifest_lines(manifest)) {
    if (key == "version" && compare_versions(value, program_version()) > 0)
      return refuse("it was made by Orvexa " + value + ", newer than this " + program_version());
    if (key == "edition") {
      if (value != "station" && value != "earlier" && value != "records") return refuse("unknown edition " + value);
      editions.push_back(value);
    }
    if (key == "dosdevice") {
      const auto sp = value.find(' ');
      const std::string name = value.substr(0, sp);
      // The name becomes a path below dosdevices, so one such as "../x", which would put the link
      // outside that folder, is refused.
      if (sp == std::string::npos || name.empty() || name.find('/') != std::string::npos || name.starts_with('.'))
        return refuse("a bad serial port line: " + value);
      links.emplace_back(name, value.substr(sp + 1));
    }
  }
  if (editions.empty()) return refuse("it names no edition");

  fs::create_directories(root, ec);
  if (ec) {
    say("cannot make " + root.string() + ": " + ec.message());
    return 1;
  }
  // Absent when the backup held no files. The working folder is beside the root, so the top
  // entries are moved by rename without copying their contents.
  if (fs::exists(unpack.path / "root"))
    for (const auto& top : fs::directory_iterator(unpack.path / "root"))
      fs::rename(top.path(), root / top.path().filename());
  if (!links.empty()) fs::create_directories(root / "dosdevices");
  for (const auto& [name, target] : links) fs::create_symlink(target, root / "dosdevices" / name);
  // Runs once the files are in place. When an edition fails, what was moved stays in the root and
  // the status is 1.
  for (const auto& e : editions)
    if (!lay_out(e)) return 1;
  std::cout << "restored " << archive.string() << " into " << root.string() << '\n';
  return 0;
}

int migrate(const Files& files) {
  const fs::path root = files.paths().root();
  // Only init lays the program's link into the installation folder: an
  // installation is where one is.
  std::error_code ec;
  const bool installed = fs::is_symlink(files.paths().host(texts::kInstOrvexMarker), ec) ||
                         fs::is_symlink(files.paths().host(texts::kInstRecordsMarker), ec);
  if (!installed) return 0;
  const std::string from = installed_version(root);
  const std::string shown = from.empty() ? "an unrecorded version" : from;
  const int order = compare_versions(from.empty() ? "0" : from, program_version());
  if (order > 0) {
    say("the installation in " + root.string() + " is of Orvexa " + from + ", newer than this " + program_version() +
        "; use the newer orvexa-admin");
    return 1;
  }
  // An equal version ends here only if it is recorded; without a record the run goes on, so that
  // the version file gets written.
  if (order == 0 && !from.empty()) return 0;
  // The steps from each older version to the next; an installation passes
  // through every one after its own. None has changed a file so far.
  struct Step {
    const char* to;
    const char* what;
    std::function<bool(std::string&)> apply;
  };
  // Must stay in ascending order: the loop stops at the first step beyond this program's version.
  // From 0.1 the step to 0.1 is skipped; from an unrecorded version each step up to the program's
  // own is applied.
  const std::vector<Step> steps = {
      {"0.1", "versions recorded in orvexa-version.txt; no file changed", [](std::string&) { return true; }},
  };
  const fs::path saved = root / "upgrade-backups" / ("before-" + (from.empty() ? std::string("0") : from) + "-" +
                                                     utc_stamp() + ".tar.zst");
  // backup makes its working folder beside the archive, so this folder has to exist first.
  fs::create_directories(saved.parent_path());
  if (backup(files, saved, false) != 0) {
    say("the installation was not upgraded: its backup failed");
    return 1;
  }
  std::cerr << "orvexa-admin: upgrading the installation in " << root.string() << " from " << shown << " to "
            << program_version() << "; backup first: " << saved.string() << '\n';
  for (const auto& s : steps) {
    if (!from.empty() && compare_versions(s.to, from) <= 0) continue;
    if (compare_versions(s.to, program_version()) > 0) break;
    std::string why;
    if (!s.apply(why)) {
      say(std::string("the step to ") + s.to + " failed: " + why + "; restore the backup above");
      return 1;
    }
    std::cerr << "orvexa-admin:   to " << s.to << ": " << s.what << '\n';
  }
  // Recorded only after the steps have passed: a failed step leaves the old version on record, and
  // the next run starts from there again.
  std::string why;
  if (!write_version(root, why)) {
    say(why);
    return 1;
  }
  return 0;
}

}  // namespace orvexa::admin
