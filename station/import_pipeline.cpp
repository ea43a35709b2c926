#include "station/import_pipeline.h"

#include <algorithm>
#include <cstring>

#include "core/texts.h"
#include "devices/registry.h"
#include "formats/cr_raw.h"
#include "platform/text.h"
#include "station/raw_formats.h"
#include "station/scripts.h"

namespace orvexa {

namespace {

constexpr const char* kImport = texts::kImportDirSlash;
constexpr const char* kBackup = "\\orvd\\backup";
constexpr const char* kImages = "c:\\orvd\\images\\";
constexpr const char* kFixedScripts = "\\Program Files\\ImageJ\\";
constexpr std::int64_t kBackupDays = 15;

std::string replace_all(std::string s, char from, char to) {
  std::replace(s.begin(), s.end(), from, to);
  return s;
}

std::string extension_of(const std::string& name) {
  return name.size() >= 4 ? to_upper(name.substr(name.size() - 4)) : std::string();
}

// One argument on the scripts' command line: a name with blanks is quoted so
// it stays one token. (A double quote cannot be passed at all; such names
// are renamed before they are taken.)
std::string token(const std::string& s) {
  return s.find_first_of(" \t") == std::string::npos ? s : "\"" + s + "\"";
}

std::string drop_extension(const std::string& s) { return s.size() >= 4 ? s.substr(0, s.size() - 4) : std::string(); }

}  // namespace

std::span<const ImportPipeline::Handler> ImportPipeline::handlers() {
  // The records edition takes its camera, JPEG and video captures its own
  // way; bitmaps and AllPro raw go the common way in every edition.
  static const Handler table[] = {
      {".NEF", false, false, true, &ImportPipeline::take_capture},
      {".JPG", false, false, true, &ImportPipeline::take_capture},
      {".AVI", false, false, true, &ImportPipeline::take_capture},
      {".NEF", true, true, false, &ImportPipeline::take_nef},
      {".IMG", true, false, false, &ImportPipeline::take_img},
      {".BMP", true, true, true, &ImportPipeline::take_bmp},
      {".XYZ", true, true, true, &ImportPipeline::take_xyz},
      {".ORX", true, true, false, &ImportPipeline::take_orx},
      {".DCM", true, true, false, &ImportPipeline::take_dcm},
  };
  return table;
}

ImportPipeline::ImportPipeline(Edition edition, Services services, StationState& state, Controls controls,
                               devices::ScannerControl& scanner, Hooks hooks)
    : edition_(edition), svc_(services), s_(state), c_(controls), scanner_(scanner), hooks_(std::move(hooks)) {
  auto timer = [this](void (ImportPipeline::*fn)(), int interval) {
    auto t = svc_.loop.create_timer([this, fn] { (this->*fn)(); });
    t->set_interval(interval);
    return t;
  };
  deldcmtimer = timer(&ImportPipeline::deldcmtimerTimer, 1000);
  rawtimer = timer(&ImportPipeline::rawtimerTimer, 1000);
  ijtimer = timer(&ImportPipeline::ijtimerTimer, 1000);
  donetimer = timer(&ImportPipeline::donetimerTimer, 1000);
  dcmtimer = timer(&ImportPipeline::dcmtimerTimer, 3000);
  deltimer = timer(&ImportPipeline::deltimerTimer, 3000);
}

void ImportPipeline::start() { deldcmtimer->set_enabled(true); }

bool ImportPipeline::hold_start() {
  const bool due = deldcmtimer->enabled();
  deldcmtimer->set_enabled(false);
  return due;
}

const ImportPipeline::Handler* ImportPipeline::handler_for(const std::string& ext) const {
  for (const Handler& h : handlers()) {
    const bool here = edition_ == Edition::station ? h.station : edition_ == Edition::earlier ? h.earlier : h.records;
    if (here && ext == h.extension) return &h;
  }
  return nullptr;
}

// Only names with a handled extension are looked at more closely; a crowded
// import folder then costs a directory read, not a stat per file.
bool ImportPipeline::watched(const std::string& name) const {
  const std::string ext = extension_of(name);
  for (const Handler& h : handlers())
    if (ext == h.extension) return true;
  return false;
}

std::tm ImportPipeline::local_now() const {
  const std::time_t t = static_cast<std::time_t>(wall_clock ? wall_clock() : std::time(nullptr));
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

void ImportPipeline::show_error(const std::string& text) { svc_.dialogs.show_message(text); }

std::string ImportPipeline::script_path(const char* name) const {
  // The station edition finds its scripts in the ImageJ folder; the others
  // start them from the fixed design folder on the current drive.
  return edition_ == Edition::station ? s_.ij_dir + name : std::string(kFixedScripts) + name;
}

std::string ImportPipeline::running_timer() const {
  std::string r;
  const std::pair<const char*, const Timer*> timers[] = {{"rawtimer", rawtimer.get()}, {"ijtimer", ijtimer.get()},
                                                         {"donetimer", donetimer.get()}, {"dcmtimer", dcmtimer.get()},
                                                         {"deltimer", deltimer.get()}, {"deldcmtimer", deldcmtimer.get()}};
  for (auto& [name, t] : timers)
    if (t && t->enabled()) r += (r.empty() ? "" : ",") + std::string(name);
  return r;
}

bool ImportPipeline::refused(const DirEntry& e) const {
  auto it = refused_.find(e.name);
  return it != refused_.end() && it->second.size == e.size && it->second.time == e.write_time;
}

void ImportPipeline::refuse(const DirEntry& e) { refused_[e.name] = {e.size, e.write_time}; }

void ImportPipeline::refuse_current() {
  for (const DirEntry& e : svc_.files.list(s_.chkraw_folder))
    if (!e.is_folder && istarts_with(e.name, s_.cur_file) && e.name.size() == s_.cur_file.size() + 4) refuse(e);
}

bool ImportPipeline::start_script(const ScriptSlot& slot) {
  const std::string err = svc_.processes.shell_open(slot.script, slot.params, "", ShowState::hidden);
  if (err.empty()) return true;
  show_error(err);
  return false;
}

void ImportPipeline::deldcmtimerTimer() {
  // Temporaries an interrupted write left behind in the folders the station writes to.
  for (const char* folder : {texts::kImportDir, texts::kImagesDir, texts::kBackupDir, texts::kFailedDir})
    svc_.files.remove_temporaries(folder);
  if (!s_.inst_dir.empty()) {
    svc_.files.remove_temporaries(s_.inst_dir);
    if (!s_.user_name.empty()) svc_.files.remove_temporaries(s_.inst_dir + "\\" + s_.user_name);
  }
  deldcm = {edition_ == Edition::station ? s_.ij_dir + scripts::kStartupCleanup : scripts::kFixedStartupCleanup, ""};
  // A clean-up script that cannot start is told once; the watcher begins anyway.
  start_script(deldcm);
  deldcmtimer->set_enabled(false);
  rawtimer->set_enabled(true);
}

std::vector<std::string> ImportPipeline::names_to_examine(const std::string& folder) {
  // Only what changed since the last tick, and what is still settling, is
  // looked at; without change notifications the whole folder is listed.
  const auto host = svc_.files.paths().host(folder);
  std::set<std::string> names;
  std::optional<std::set<std::string>> changed;
  if (watch_.active() && watch_.folder() == host) changed = watch_.changes();
  if (!changed) {
    watch_.watch(host);  // may fail: then the folder is listed every tick
    for (const DirEntry& e : svc_.files.list_names(folder))
      if (!e.is_folder) names.insert(e.name);
  } else {
    names = std::move(*changed);
  }
  for (const auto& [name, seen] : sightings_) names.insert(name);
  std::vector<std::string> ordered;
  for (const std::string& n : names)
    if (watched(n)) ordered.push_back(n);
  // Name order as the folder listing gives it: case ignored.
  std::sort(ordered.begin(), ordered.end(), [](const std::string& a, const std::string& b) {
    const std::string ua = to_upper(a), ub = to_upper(b);
    return ua != ub ? ua < ub : a < b;
  });
  return ordered;
}

namespace {

// One message for the entries of one kind refused in a tick, not one each.
std::string gathered(const char* one, const char* several, const std::vector<std::string>& names) {
  if (names.size() == 1) return one + names[0];
  std::string text = several;
  const size_t shown = std::min<size_t>(names.size(), 10);
  for (size_t i = 0; i < shown; ++i) text += (i ? ", " : "") + names[i];
  if (names.size() > shown) text += " and " + std::to_string(names.size() - shown) + " more";
  return text;
}

}  // namespace

void ImportPipeline::rawtimerTimer() {
  ++tick_;
  if (s_.cr_minfile != judged_minfile_) {
    for (const auto& [name, seen] : too_small_) sightings_[name] = {seen.size, seen.time, tick_ - 1};
    too_small_.clear();
    judged_minfile_ = s_.cr_minfile;
  }
  const std::string folder = s_.chkraw_folder;
  // Watching a folder that is not there would wait for ever without a word.
  if (!svc_.files.folder_exists(folder)) {
    if (missing_told_ != folder) {
      missing_told_ = folder;
      show_error(texts::kNoWatchedFolderPrefix + folder + texts::kNoWatchedFolderEnd);
    }
    return;
  }
  missing_told_.clear();
  std::vector<std::string> backslashed, not_plain;
  // One image per tick, in name order: the others wait for the next ticks
  // instead of being backed up and dropped when the last one becomes the job.
  for (const std::string& name : names_to_examine(folder)) {
    DirEntry e;
    e.name = name;
    if (!svc_.files.stat_entry(folder, e)) {
      sightings_.erase(name);
      continue;
    }
    if (auto small = too_small_.find(name);
        small != too_small_.end() && small->second.size == e.size && small->second.time == e.write_time) {
      sightings_.erase(name);
      continue;
    }
    if (e.is_folder || refused(e)) {
      sightings_.erase(name);
      continue;
    }
    if (!e.regular) {
      // A link could lead outside the data folders, a FIFO would block the
      // station: only plain files are images.
      refuse(e);
      not_plain.push_back(name);
      continue;
    }
    if (name.find('\\') != std::string::npos) {
      // A backslash separates folders in the station's paths: such a name
      // could reach outside the import folder. Told once, never taken.
      refuse(e);
      backslashed.push_back(name);
      continue;
    }
    if (name.find('"') != std::string::npos) {
      // No command line can carry a double quote: the image is renamed with
      // single quotes in their place and taken at a later tick.
      std::string renamed = name;
      std::replace(renamed.begin(), renamed.end(), '"', '\'');
      sightings_.erase(name);
      if (!svc_.files.rename(folder + "\\" + name, folder + "\\" + renamed)) {
        refuse(e);
        show_error(texts::kErrorRenaming);
      }
      continue;
    }
    auto seen = sightings_.find(name);
    if (seen == sightings_.end() || seen->second.size != e.size || seen->second.time != e.write_time) {
      sightings_[name] = {e.size, e.write_time, tick_};
      continue;
    }
    sightings_.erase(name);
    judged_small_ = false;
    if (chkrawEnumItem(e)) break;
    // Judged and not taken (too small, taken before, unreadable): looked at
    // again only once it changes.
    if (judged_small_) too_small_[name] = {e.size, e.write_time};
    else refuse(e);
  }
  if (!backslashed.empty()) show_error(gathered(texts::kBadImageName, texts::kBadImageNames, backslashed));
  if (!not_plain.empty()) show_error(gathered(texts::kNotPlainEntry, texts::kNotPlainEntries, not_plain));
}

void ImportPipeline::start_job(const std::string& script, const std::string& params, int delay_ms, bool set_delay) {
  rawrun = {script, params};
  if (set_delay) ijtimer->set_interval(std::max(delay_ms, 1));
  ijtimer->set_enabled(true);
  rawtimer->set_enabled(false);
}

std::string ImportPipeline::cr_raw_params(const std::string& width, const std::string& height,
                                          const std::string& fourth) const {
  return token(s_.cur_file + s_.macro_args + "_" + width + "_" + height + "_" + fourth) + " " +
         raw::stamp14(local_now()) + " " + token(s_.cur_file);
}

bool ImportPipeline::take_rename(const std::string& folder, const std::string& from, const std::string& to) {
  if (from == to) return true;
  auto st = svc_.files.rename(folder + from, folder + to);
  if (!st) show_error(texts::kErrorRenaming);
  return static_cast<bool>(st);
}

void ImportPipeline::prune_backups() {
  const std::int64_t now = wall_clock ? wall_clock() : std::time(nullptr);
  for (const DirEntry& e : svc_.files.list(texts::kBackupDir)) {
    if (e.is_folder) continue;
    if (now - e.write_time > kBackupDays * 86400) svc_.files.remove(std::string(kBackup) + "\\" + e.name);
  }
}

IoStatus ImportPipeline::backuporig(const std::string& file_name, const std::string& folder) {
  if (!svc_.files.folder_exists(kBackup)) return {};
  const size_t dot = file_name.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : file_name.substr(dot);
  auto st = svc_.files.copy_verified(folder + file_name, std::string(kBackup) + "\\" + raw::backup_name(local_now(), ext));
  if (st) prune_backups();
  return st;
}

bool ImportPipeline::backed_up(const DirEntry& item, const std::string& file_name, const std::string& folder) {
  auto st = backuporig(file_name, folder);
  if (st) return true;
  show_error(texts::kBackupFailed + st.error);
  refuse(item);
  c_.gage_progress.position = 0;
  return false;
}

void ImportPipeline::delivered_at(const std::string& station_path) { delivered_ = station_path; }

std::int64_t ImportPipeline::job_limit_ms(std::int64_t image_bytes) {
  return 120000 + std::max<std::int64_t>(image_bytes, 0) / (1 << 20) * 4000;
}

void ImportPipeline::fail_job(const std::string& reason) {
  if (script_) script_->stop();
  script_.reset();
  ijtimer->set_enabled(false);
  donetimer->set_enabled(false);
  dcmtimer->set_enabled(false);
  deltimer->set_enabled(false);
  const size_t slash = delivered_.rfind('\\');
  const std::string name = slash == std::string::npos ? delivered_ : delivered_.substr(slash + 1);
  std::string text = texts::kJobFailedPrefix + name + texts::kJobFailedMiddle + reason + ".";
  // Moved, never deleted: the image must not be lost, and must not be taken
  // again and fail again every second.
  IoStatus moved = svc_.files.make_folder(texts::kFailedDir);
  std::string target;
  if (moved) {
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    target = std::string(texts::kFailedDir) + "\\" + name;
    for (int i = 2; svc_.files.exists(target) || svc_.files.exists(target + ".txt"); ++i)
      target = std::string(texts::kFailedDir) + "\\" + stem + "-" + std::to_string(i) + ext;
    moved = svc_.files.rename(delivered_, target);
  }
  if (moved) {
    svc_.files.write_atomic(target + ".txt", join_crlf({raw::stamp14(local_now()) + " " + name, reason + "."}));
    text += texts::kJobFailedMoved;
  } else {
    text += texts::kJobFailedKept + moved.error;
    refuse_current();
  }
  show_error(text);
  c_.gage_progress.position = 0;
  c_.la_fname.caption = "Waiting for Image File";
  c_.la_last.caption = "Failed " + name;
  rawtimer->set_enabled(true);
}

void ImportPipeline::take(const std::string& name) {
  c_.gage_progress.position = 5;
  s_.cur_file = name;
  delivered_name_ = name;
  delivered_ = s_.chkraw_folder + "\\" + name;
  delivered_size_ = svc_.files.size(delivered_);
}

void ImportPipeline::label(const std::string& text) { c_.la_fname.caption = "Processing " + text; }

std::string ImportPipeline::plain_params() const { return token(s_.cur_file + s_.macro_args); }

bool ImportPipeline::done_before() const {
  return std::find(s_.done_files.begin(), s_.done_files.end(), s_.cur_file) != s_.done_files.end();
}

bool ImportPipeline::chkrawEnumItem(const DirEntry& item) {
  const std::string ext = extension_of(item.name);
  const Handler* h = handler_for(ext);
  return h && (this->*(h->take))(item, ext);
}

bool ImportPipeline::take_capture(const DirEntry& item, const std::string& ext) {
  take(item.name);
  s_.cur_file = drop_extension(s_.cur_file);
  const char* label_ext = ext == ".NEF" ? ".nef 1" : ext == ".JPG" ? ".jpg 1" : ".avi 1";
  label(s_.cur_file + label_ext);
  const char* script = ext == ".NEF"           ? scripts::kCcRaw
                       : ext == ".JPG"         ? scripts::kCcJpg
                       : c_.cb_flproc.checked ? scripts::kCcAvi
                                               : scripts::kCcAviNopro;
  if (ext == ".AVI") svc_.loop.sleep(10000);  // the capture program finishes writing the video
  start_job(script_path(script), plain_params(), s_.dr_delay);
  return true;
}

bool ImportPipeline::take_nef(const DirEntry& item, const std::string&) {
  take(item.name);
  if (edition_ == Edition::station && !backed_up(item, item.name)) return false;
  s_.cur_file = drop_extension(s_.cur_file);
  label(s_.cur_file + ".nef 1");
  start_job(script_path(scripts::kRaw), plain_params(), s_.dr_delay);
  if (hooks_.tech_ed) hooks_.tech_ed();
  return true;
}

bool ImportPipeline::take_img(const DirEntry& item, const std::string&) {
  take(item.name);
  s_.cur_file = drop_extension(s_.cur_file);
  if (devices::is_network_panel(s_.capdevice)) {
    // The network panel's names may hold blanks, which the scripts' command
    // line would split.
    const std::string renamed = replace_all(s_.cur_file, ' ', 'x');
    label(renamed + ".img 1");
    svc_.loop.sleep(s_.dr_delay);
    if (take_rename(kImport, s_.cur_file + ".img", renamed + ".img")) delivered_at(kImport + renamed + ".img");
    for (int i = 0; i < 5; ++i) svc_.loop.sleep(1000);
    s_.cur_file = renamed;
    if (svc_.files.folder_exists(kBackup)) {
      auto st = svc_.files.copy_verified(std::string(texts::kImportDirNoDrive) + s_.cur_file + ".img",
                                         std::string(kBackup) + "\\" + s_.cur_file + ".img");
      if (!st) {
        show_error(texts::kBackupFailed + st.error);
        refuse_current();
        c_.gage_progress.position = 0;
        return false;
      }
      prune_backups();
    }
  }
  label(s_.cur_file + ".img 1");
  start_job(script_path(scripts::kImg), plain_params(), s_.dr_delay);
  if (hooks_.tech_ed) hooks_.tech_ed();
  return true;
}

bool ImportPipeline::take_bmp(const DirEntry& item, const std::string&) {
  const std::string& name = item.name;
  const bool station = edition_ == Edition::station;
  take(name);
  if (station && !backed_up(item, name)) return false;
  s_.cur_file = drop_extension(s_.cur_file);
  if (station && s_.cur_file.find('_') != std::string::npos) {
    const std::string renamed = replace_all(s_.cur_file, '_', 'x');
    const std::string ext = name.substr(name.size() - 4);
    svc_.loop.sleep(s_.cr_delay);
    if (take_rename(kImport, s_.cur_file + ext, renamed + ext)) delivered_at(kImport + renamed + ext);
    s_.cur_file = renamed;
  }
  label(s_.cur_file + ".bmp 1");
  start_job(script_path(scripts::kBmp), plain_params(), 0, false);
  return true;
}

template <typename Decode>
auto ImportPipeline::decoded_header(const std::string& name, std::size_t bytes, Decode decode) {
  std::string err;
  auto head = svc_.files.read_head(std::string(kImport) + name, bytes, &err);
  auto header = head ? decode(*head) : std::nullopt;
  if (!header) show_error(head ? texts::kUnreadableHeader + name : err);
  return header;
}

bool ImportPipeline::take_xyz(const DirEntry& item, const std::string&) {
  const std::string& name = item.name;
  const bool station = edition_ == Edition::station;
  if (station && s_.cr_minfile > 0 && item.size < s_.cr_minfile) {
    judged_small_ = true;  // still being written
    return false;
  }
  take(name);
  if (done_before()) return false;
  label(s_.cur_file + " 1");
  svc_.loop.sleep(s_.cr_delay);
  if (station && !backed_up(item, name)) return false;
  s_.done_files.push_back(s_.cur_file);
  s_.cur_file = drop_extension(s_.cur_file);
  auto size = decoded_header(name, 4, raw::xyz_header);
  if (!size) return false;
  const std::string w = std::to_string(size->width), h = std::to_string(size->height);
  if (edition_ == Edition::records) {
    start_job(script_path(c_.cb_ijon.checked ? scripts::kCcXyz : scripts::kCcXyzNopro), cr_raw_params(w, h, s_.cr_res),
              0, false);
    return true;
  }
  scanner_.miniscan_close(s_);
  start_job(script_path(c_.cb_ijon.checked ? scripts::kXyz : scripts::kXyzNopro), cr_raw_params(w, h, s_.cr_res),
            s_.cr_delay);
  return true;
}

bool ImportPipeline::take_orx(const DirEntry& item, const std::string&) {
  const std::string& name = item.name;
  const bool station = edition_ == Edition::station;
  take(name);
  if (done_before()) return false;
  label(s_.cur_file + " 1");
  svc_.loop.sleep(s_.cr_delay);
  s_.done_files.push_back(s_.cur_file);
  s_.cur_file = drop_extension(s_.cur_file);
  const devices::ScannerType* scanner = devices::find_scanner(s_.cr_type);
  if (station && scanner && scanner->idexx_layout) return take_idexx(item);

  // Orex, and any .ORX while no Idexx scanner is configured.
  auto h = decoded_header(name, 20, raw::orex_header);
  if (!h) return false;
  if (station && !backed_up(item, s_.cur_file + ".orx")) {
    s_.done_files.pop_back();
    return false;
  }
  if (station) scanner_.orex_close();
  c_.bu_orscan.enabled = true;
  c_.cr_sclabel.visible = false;
  c_.cr_sclabel.caption = "Scanning";
  start_job(script_path(c_.cb_ijon.checked ? scripts::kOrex : scripts::kOrexNopro),
            cr_raw_params(std::to_string(h->size.width), std::to_string(h->size.height),
                          raw::orex_pixel_size(h->pitch_mm)),
            s_.cr_delay);
  return true;
}

bool ImportPipeline::take_idexx(const DirEntry& item) {
  const std::string& name = item.name;
  const std::int64_t size = svc_.files.size(std::string(kImport) + name);
  std::string err;
  Files::Reader reader = svc_.files.open_reader(std::string(kImport) + name, &err);
  if (!reader) {
    show_error(err);
    return false;
  }
  // Only up to the end of the first row, not the whole plate image.
  auto scan = raw::idexx_width([&](unsigned char* buf, size_t n) { return reader.read(buf, n); });
  if (!scan.width) {
    // No row marker: there is no width to divide by. Told once; the file
    // is not taken again until it changes.
    show_error(texts::kIdexxNoWidth + name);
    s_.done_files.pop_back();
    refuse(item);
    return false;
  }
  if (!backed_up(item, s_.cur_file + ".orx")) {
    s_.done_files.pop_back();
    return false;
  }
  const int width = *scan.width;
  const int height = static_cast<int>(std::min<std::int64_t>(formats::idexx_rows(size, width), INT32_MAX));
  std::string w = std::to_string(width), h = std::to_string(height), pixel;
  const std::string idex = s_.inst_dir + "\\idexsize.txt", scan_table = s_.inst_dir + "\\scansize.txt";
  const bool has_idex = svc_.files.file_exists(idex);
  const bool has_scan = !has_idex && svc_.files.file_exists(scan_table);
  if (has_idex || has_scan) {
    if (auto table = svc_.files.read(has_idex ? idex : scan_table, &err)) {
      if (auto entry = raw::find_size_entry(*table, size, has_idex)) {
        w = entry->width;
        h = entry->height;
        pixel = entry->pixel_size;
      }
    } else {
      show_error(err);  // the scan goes on with the size worked out from the file
    }
    if (has_scan) pixel = raw::scansize_pixel_size(size);
  }
  c_.bu_orscan.enabled = true;
  c_.cr_sclabel.visible = false;
  c_.cr_sclabel.caption = "Scanning";
  start_job(script_path(c_.cb_ijon.checked ? scripts::kIdexx : scripts::kIdexxNopro), cr_raw_params(w, h, pixel),
            s_.cr_delay);
  return true;
}

bool ImportPipeline::take_dcm(const DirEntry& item, const std::string&) {
  const std::string& name = item.name;
  rawtimer->set_enabled(false);
  c_.cr_sclabel.caption = "Scanning";
  c_.cr_sclabel.visible = false;
  c_.bu_kerase.enabled = c_.bu_kodak.enabled = true;
  take(name);
  s_.cur_file = drop_extension(s_.cur_file);
  const std::string renamed = replace_all(s_.cur_file, '_', 'x');
  label(renamed + ".nef 1");
  svc_.loop.sleep(s_.cr_delay);
  if (take_rename(kImages, s_.cur_file + name.substr(name.size() - 4), renamed + ".dcm"))
    delivered_at(kImages + renamed + ".dcm");
  // The delivered image lies in the Kodak folder: back it up from there.
  if (edition_ == Edition::station && !backed_up(item, renamed + ".dcm", kImages)) {
    rawtimer->set_enabled(true);
    return false;
  }
  const std::string params = token(renamed + s_.macro_args);
  s_.cur_file = renamed;
  start_job(script_path(c_.cb_ijon.checked ? scripts::kKodak : scripts::kKodakNopro), params, s_.cr_delay);
  return true;
}

bool ImportPipeline::follow(const ScriptSlot& slot, const char* what) {
  Started st = svc_.processes.start(slot.script, slot.params, "");
  if (!st.child) {
    fail_job(std::string("the ") + what + " script cannot be started: " + st.error);
    return false;
  }
  script_ = std::move(st.child);
  script_started_ms_ = svc_.loop.now_ms();
  return true;
}

void ImportPipeline::ijtimerTimer() {
  c_.gage_progress.position = 10;
  ijtimer->set_enabled(false);
  donetimer->set_enabled(true);
  if (!follow(rawrun, "processing")) return;
  c_.la_fname.caption = "Processing " + s_.cur_file + ".tif 2";
}

bool ImportPipeline::chkdcmEnumItem(const DirEntry& item) {
  if (item.is_folder) return false;
  const bool records = edition_ == Edition::records;
  const std::string want = records ? ".DCM" : ".TIF";
  if (extension_of(item.name) != want || !iequals(item.name.substr(0, item.name.size() - 4), s_.cur_file))
    return false;
  const char* export_script = records                        ? scripts::kFixedCcExport
                              : edition_ == Edition::earlier ? scripts::kFixedExport
                                                             : nullptr;
  dcmrun = {export_script ? std::string(export_script) : s_.ij_dir + scripts::kExport, token(s_.cur_file)};
  script_.reset();  // the result is there; the processing script's end no longer matters
  donetimer->set_enabled(false);
  c_.la_fname.caption = "Processing " + s_.cur_file + (records ? ".dcm 3" : ".tif 3");
  dcmtimer->set_enabled(true);
  return true;
}

void ImportPipeline::donetimerTimer() {
  if (c_.gage_progress.position < 90) c_.gage_progress.position += 5;
  for (const DirEntry& e : svc_.files.list_names(texts::kImportDir))
    if (chkdcmEnumItem(e)) return;
  // No result yet: a script that ended badly, or a job past its time, failed.
  if (script_) {
    if (auto status = script_->poll(); status && *status != 0) {
      fail_job("the processing script ended with status " + std::to_string(*status));
      return;
    }
  }
  const std::int64_t limit = job_limit_ms(delivered_size_);
  if (svc_.loop.now_ms() - script_started_ms_ >= limit)
    fail_job("no result came within " + std::to_string(limit / 1000) + " seconds");
}

void ImportPipeline::dcmtimerTimer() {
  c_.gage_progress.position = 95;
  dcmtimer->set_enabled(false);
  if (!follow(dcmrun, "export")) return;
  deltimer->set_enabled(true);
  c_.la_fname.caption = "Processing " + s_.cur_file + ".tif 4";
}

void ImportPipeline::deltimerTimer() {
  // The delivered image is cleaned away only once its result was exported.
  if (script_) {
    const auto status = script_->poll();
    if (!status) {
      if (svc_.loop.now_ms() - script_started_ms_ < job_limit_ms(delivered_size_)) return;  // exporting still
      fail_job("the export did not end within " + std::to_string(job_limit_ms(delivered_size_) / 1000) +
               " seconds");
      return;
    }
    script_.reset();
    if (*status != 0) {
      fail_job("the export script ended with status " + std::to_string(*status));
      return;
    }
  }
  completed_.insert(delivered_name_);
  c_.gage_progress.position = 0;
  deltimer->set_enabled(false);
  // A scanner that delivers into the images folder has its image removed there.
  const devices::ScannerType* scanner = devices::find_scanner(s_.cr_type);
  const bool in_images = scanner && scanner->delivers_to_images;
  if (edition_ == Edition::station)
    delrun = {s_.ij_dir + (in_images ? scripts::kCleanupKodak : scripts::kCleanup), token(s_.cur_file)};
  else
    delrun = {in_images ? scripts::kFixedCleanupKodak : scripts::kFixedCleanup, token(s_.cur_file)};
  // Without its clean-up the delivered image stays: do not take it again.
  if (!start_script(delrun)) refuse_current();
  rawtimer->set_enabled(true);
  svc_.loop.sleep(500);
  const bool records = edition_ == Edition::records;
  if (s_.autoclose == "YES") {
    if (records) svc_.loop.sleep(500);
    if (hooks_.close_main) hooks_.close_main();
  }
  c_.la_fname.caption = "Waiting for Image File";
  c_.la_last.caption = "Processed " + s_.cur_file + (records ? ".dcm" : ".tif");
}

}  // namespace orvexa
