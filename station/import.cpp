// The import watcher and the processing job cycle: a new image in the import
// folder is recognised by its extension, backed up, renamed and measured,
// handed to its processing script, and followed by timers until its result
// image is there, exported and cleaned up.

#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "station/form1.h"
#include "station/raw_formats.h"
#include "station/scripts.h"
#include "station/texts.h"

namespace orvexa {

namespace {

constexpr const char* kImport = "c:\\orvd\\import\\";
constexpr const char* kImportBare = "\\orvd\\import\\";
constexpr const char* kBackup = "\\orvd\\backup";
constexpr const char* kImages = "c:\\orvd\\images\\";
constexpr const char* kFixedScripts = "\\Program Files\\ImageJ\\";
constexpr std::int64_t kBackupDays = 15;

std::string replace_all(std::string s, char from, char to) {
  std::replace(s.begin(), s.end(), from, to);
  return s;
}

// Only names with these extensions are looked at more closely; a crowded
// import folder then costs a directory read, not a stat per file.
bool watched_type(const std::string& name) {
  if (name.size() < 4) return false;
  const std::string ext = to_upper(name.substr(name.size() - 4));
  for (const char* e : {".NEF", ".IMG", ".BMP", ".XYZ", ".ORX", ".DCM", ".JPG", ".AVI"})
    if (ext == e) return true;
  return false;
}

// One argument on the scripts' command line: a name with blanks is quoted so
// it stays one token. (A double quote cannot be passed at all; such names
// are renamed before they are taken.)
std::string token(const std::string& s) {
  return s.find_first_of(" \t") == std::string::npos ? s : "\"" + s + "\"";
}

std::string drop_extension(const std::string& s) { return s.size() >= 4 ? s.substr(0, s.size() - 4) : std::string(); }

}  // namespace

std::tm TForm1::local_now() const {
  const std::time_t t = static_cast<std::time_t>(wall_clock ? wall_clock() : std::time(nullptr));
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string TForm1::script_path(const char* name) const {
  // The station edition finds its scripts in the ImageJ folder; the others
  // start them from the fixed design folder on the current drive.
  return edition() == Edition::station ? ij_dir + name : std::string(kFixedScripts) + name;
}

std::string TForm1::running_timer() const {
  std::string r;
  const std::pair<const char*, const Timer*> timers[] = {{"rawtimer", rawtimer.get()}, {"ijtimer", ijtimer.get()},
                                                         {"donetimer", donetimer.get()}, {"dcmtimer", dcmtimer.get()},
                                                         {"deltimer", deltimer.get()}, {"deldcmtimer", deldcmtimer.get()}};
  for (auto& [name, t] : timers)
    if (t && t->enabled()) r += (r.empty() ? "" : ",") + std::string(name);
  return r;
}

bool TForm1::refused(const DirEntry& e) const {
  auto it = refused_.find(e.name);
  return it != refused_.end() && it->second.size == e.size && it->second.time == e.write_time;
}

void TForm1::refuse(const DirEntry& e) { refused_[e.name] = {e.size, e.write_time}; }

bool TForm1::start_script(const ScriptSlot& slot) {
  const std::string err = svc.processes.shell_open(slot.script, slot.params, "", ShowState::hidden);
  if (err.empty()) return true;
  show_error(err);
  return false;
}

void TForm1::deldcmtimerTimer() {
  deldcm = {edition() == Edition::station ? ij_dir + scripts::kStartupCleanup : scripts::kFixedStartupCleanup, ""};
  // A clean-up script that cannot start is told once; the watcher begins anyway.
  start_script(deldcm);
  deldcmtimer->set_enabled(false);
  rawtimer->set_enabled(true);
}

void TForm1::rawtimerTimer() {
  // One image per tick, in name order: the others wait for the next ticks
  // instead of being backed up and dropped when the last one becomes the job.
  for (DirEntry e : svc.files.list_names(chkraw_folder)) {
    if (e.is_folder || !watched_type(e.name)) continue;
    if (!svc.files.stat_entry(chkraw_folder, e) || e.is_folder || refused(e)) continue;
    if (e.name.find('\\') != std::string::npos) {
      // A backslash separates folders in the station's paths: such a name
      // could reach outside the import folder. Told once, never taken.
      refuse(e);
      show_error(texts::kBadImageName + e.name);
      continue;
    }
    if (e.name.find('"') != std::string::npos) {
      // No command line can carry a double quote: the image is renamed with
      // single quotes in their place and taken at the next tick.
      std::string renamed = e.name;
      std::replace(renamed.begin(), renamed.end(), '"', '\'');
      if (!svc.files.rename(chkraw_folder + "\\" + e.name, chkraw_folder + "\\" + renamed)) {
        refuse(e);
        show_error(texts::kErrorRenaming);
      }
      continue;
    }
    if (chkrawEnumItem(e)) break;
  }
}

void TForm1::start_job(const std::string& script, const std::string& params, int delay_ms, bool set_delay) {
  rawrun = {script, params};
  if (set_delay) ijtimer->set_interval(std::max(delay_ms, 1));
  ijtimer->set_enabled(true);
  rawtimer->set_enabled(false);
}

std::string TForm1::cr_raw_params(int width, int height, const std::string& fourth) const {
  return token(cur_file + macro_args + "_" + std::to_string(width) + "_" + std::to_string(height) + "_" + fourth) +
         " " + raw::stamp14(local_now()) + " " + token(cur_file);
}

bool TForm1::take_rename(const std::string& folder, const std::string& from, const std::string& to) {
  if (from == to) return true;
  auto st = svc.files.rename(folder + from, folder + to);
  if (!st) svc.dialogs.show_message(texts::kErrorRenaming);
  return static_cast<bool>(st);
}

void TForm1::prune_backups() {
  const std::int64_t now = wall_clock ? wall_clock() : std::time(nullptr);
  for (const DirEntry& e : svc.files.list(texts::kBackupDir)) {
    if (e.is_folder) continue;
    if (now - e.write_time > kBackupDays * 86400) svc.files.remove(std::string(kBackup) + "\\" + e.name);
  }
}

void TForm1::backuporig(const std::string& file_name, const std::string& folder) {
  if (!svc.files.folder_exists(kBackup)) return;
  const size_t dot = file_name.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : file_name.substr(dot);
  // A failed copy is not reported: the image is still processed.
  svc.files.copy(folder + file_name, std::string(kBackup) + "\\" + raw::backup_name(local_now(), ext));
  prune_backups();
}

bool TForm1::chkrawEnumItem(const DirEntry& item) {
  const std::string name = item.name;
  const std::string ext = to_upper(name.size() >= 4 ? name.substr(name.size() - 4) : std::string());
  const Edition ed = edition();
  auto take = [&] {
    gage_progress.position = 5;
    cur_file = name;
  };
  auto label = [&](const std::string& text) { la_fname.caption = "Processing " + text; };
  auto plain = [&] { return token(cur_file + macro_args); };
  auto done_before = [&] { return std::find(done_files.begin(), done_files.end(), cur_file) != done_files.end(); };

  if (ed == Edition::records) {
    if (ext == ".NEF" || ext == ".JPG" || ext == ".AVI") {
      take();
      cur_file = drop_extension(cur_file);
      const char* label_ext = ext == ".NEF" ? ".nef 1" : ext == ".JPG" ? ".jpg 1" : ".avi 1";
      label(cur_file + label_ext);
      const char* script = ext == ".NEF" ? scripts::kCcRaw
                           : ext == ".JPG" ? scripts::kCcJpg
                           : cb_flproc.checked ? scripts::kCcAvi
                                               : scripts::kCcAviNopro;
      if (ext == ".AVI") svc.loop.sleep(10000);  // the capture program finishes writing the video
      start_job(script_path(script), plain(), dr_delay);
      return true;
    }
    if (ext != ".BMP" && ext != ".XYZ") return false;  // bitmaps and AllPro raw go the common way
  }

  const bool station = ed == Edition::station;
  const bool records = ed == Edition::records;
  if (ext == ".NEF") {
    take();
    if (station) backuporig(name);
    cur_file = drop_extension(cur_file);
    label(cur_file + ".nef 1");
    start_job(script_path(scripts::kRaw), plain(), dr_delay);
    tech_ed();
    return true;
  }
  if (ext == ".IMG" && station) {
    take();
    cur_file = drop_extension(cur_file);
    if (iends_with(capdevice, "LAN")) {
      // The network panel's names may hold blanks, which the scripts' command
      // line would split.
      const std::string renamed = replace_all(cur_file, ' ', 'x');
      label(renamed + ".img 1");
      svc.loop.sleep(dr_delay);
      take_rename(kImport, cur_file + ".img", renamed + ".img");
      for (int i = 0; i < 5; ++i) svc.loop.sleep(1000);
      cur_file = renamed;
      if (svc.files.folder_exists(kBackup)) {
        svc.files.copy(std::string(kImportBare) + cur_file + ".img", std::string(kBackup) + "\\" + cur_file + ".img");
        prune_backups();
      }
    }
    label(cur_file + ".img 1");
    start_job(script_path(scripts::kImg), plain(), dr_delay);
    tech_ed();
    return true;
  }
  if (ext == ".BMP") {
    take();
    if (station) backuporig(name);
    cur_file = drop_extension(cur_file);
    if (station && cur_file.find('_') != std::string::npos) {
      const std::string renamed = replace_all(cur_file, '_', 'x');
      svc.loop.sleep(cr_delay);
      take_rename(kImport, cur_file + name.substr(name.size() - 4), renamed + name.substr(name.size() - 4));
      cur_file = renamed;
    }
    label(cur_file + ".bmp 1");
    start_job(script_path(scripts::kBmp), plain(), 0, false);
    return true;
  }
  if (ext == ".XYZ") {
    if (station && cr_minfile > 0 && item.size < cr_minfile) return false;  // still being written
    take();
    if (done_before()) return false;
    label(cur_file + " 1");
    svc.loop.sleep(cr_delay);
    if (station) backuporig(name);
    done_files.push_back(cur_file);
    cur_file = drop_extension(cur_file);
    std::string err;
    auto head = svc.files.read_head(std::string(kImport) + name, 4, &err);
    auto size = head ? raw::xyz_header(*head) : std::nullopt;
    if (!size) {
      show_error(head ? texts::kUnreadableHeader + name : err);
      return false;
    }
    if (records) {
      start_job(script_path(cb_ijon.checked ? scripts::kCcXyz : scripts::kCcXyzNopro),
                cr_raw_params(size->width, size->height, cr_res), 0, false);
      return true;
    }
    miniscan_close();
    start_job(script_path(cb_ijon.checked ? scripts::kXyz : scripts::kXyzNopro),
              cr_raw_params(size->width, size->height, cr_res), cr_delay);
    return true;
  }
  if (ext == ".ORX") {
    take();
    if (done_before()) return false;
    label(cur_file + " 1");
    svc.loop.sleep(cr_delay);
    done_files.push_back(cur_file);
    cur_file = drop_extension(cur_file);
    int width = 0, height = 0;
    std::string pixel;
    const char* script = nullptr;
    if (station && cr_type == "IDX") {
      const std::int64_t size = FileSize(std::string(kImport) + name);
      std::string err;
      Files::Reader reader = svc.files.open_reader(std::string(kImport) + name, &err);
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
        done_files.pop_back();
        refuse(item);
        return false;
      }
      backuporig(cur_file + ".orx");
      width = *scan.width;
      height = static_cast<int>(std::min<std::int64_t>((size / 2) / width, INT32_MAX));
      std::string w = std::to_string(width), h = std::to_string(height);
      const std::string idex = inst_dir + "\\idexsize.txt", scan_table = inst_dir + "\\scansize.txt";
      const bool has_idex = svc.files.file_exists(idex);
      const bool has_scan = !has_idex && svc.files.file_exists(scan_table);
      if (has_idex || has_scan) {
        if (auto table = svc.files.read(has_idex ? idex : scan_table)) {
          if (auto entry = raw::find_size_entry(*table, size, has_idex)) {
            w = entry->width;
            h = entry->height;
            pixel = entry->pixel_size;
          }
        }
        if (has_scan) pixel = raw::scansize_pixel_size(size);
      }
      script = cb_ijon.checked ? scripts::kIdexx : scripts::kIdexxNopro;
      bu_orscan.enabled = true;
      cr_sclabel.visible = false;
      cr_sclabel.caption = "Scanning";
      start_job(script_path(script),
                token(cur_file + macro_args + "_" + w + "_" + h + "_" + pixel) + " " + raw::stamp14(local_now()) +
                    " " + token(cur_file),
                cr_delay);
      return true;
    }
    // Orex, and any .ORX while no Idexx scanner is configured.
    std::string err;
    auto head = svc.files.read_head(std::string(kImport) + name, 20, &err);
    auto h = head ? raw::orex_header(*head) : std::nullopt;
    if (!h) {
      show_error(head ? texts::kUnreadableHeader + name : err);
      return false;
    }
    if (station) backuporig(cur_file + ".orx");
    width = h->size.width;
    height = h->size.height;
    pixel = raw::orex_pixel_size(h->pitch_mm);
    script = cb_ijon.checked ? scripts::kOrex : scripts::kOrexNopro;
    if (station)
      if (auto w = svc.desktop.find_exact(texts::kScannerInterface)) svc.desktop.close_window(*w, false);
    bu_orscan.enabled = true;
    cr_sclabel.visible = false;
    cr_sclabel.caption = "Scanning";
    start_job(script_path(script), cr_raw_params(width, height, pixel), cr_delay);
    return true;
  }
  if (ext == ".DCM") {
    rawtimer->set_enabled(false);
    cr_sclabel.caption = "Scanning";
    cr_sclabel.visible = false;
    bu_kerase.enabled = bu_kodak.enabled = true;
    take();
    cur_file = drop_extension(cur_file);
    const std::string renamed = replace_all(cur_file, '_', 'x');
    label(renamed + ".nef 1");
    svc.loop.sleep(cr_delay);
    take_rename(kImages, cur_file + name.substr(name.size() - 4), renamed + ".dcm");
    // The delivered image lies in the Kodak folder: back it up from there.
    if (station) backuporig(renamed + ".dcm", kImages);
    const std::string params = token(renamed + macro_args);
    cur_file = renamed;
    start_job(script_path(cb_ijon.checked ? scripts::kKodak : scripts::kKodakNopro), params, cr_delay);
    return true;
  }
  return false;
}

void TForm1::ijtimerTimer() {
  gage_progress.position = 10;
  ijtimer->set_enabled(false);
  donetimer->set_enabled(true);
  if (!start_script(rawrun)) {
    // The processing script cannot run: back to watching, and this image is
    // not taken again every second.
    donetimer->set_enabled(false);
    for (const DirEntry& e : svc.files.list(chkraw_folder))
      if (!e.is_folder && istarts_with(e.name, cur_file) && e.name.size() == cur_file.size() + 4) refuse(e);
    gage_progress.position = 0;
    la_fname.caption = "Waiting for Image File";
    rawtimer->set_enabled(true);
    return;
  }
  la_fname.caption = "Processing " + cur_file + ".tif 2";
}

bool TForm1::chkdcmEnumItem(const DirEntry& item) {
  if (item.is_folder) return false;
  const bool records = edition() == Edition::records;
  const std::string want = records ? ".DCM" : ".TIF";
  const std::string ext = item.name.size() >= 4 ? to_upper(item.name.substr(item.name.size() - 4)) : std::string();
  if (ext != want || !iequals(item.name.substr(0, item.name.size() - 4), cur_file)) return false;
  const char* export_script = records ? scripts::kFixedCcExport
                              : edition() == Edition::earlier ? scripts::kFixedExport
                                                              : nullptr;
  dcmrun = {export_script ? std::string(export_script) : ij_dir + scripts::kExport, token(cur_file)};
  donetimer->set_enabled(false);
  la_fname.caption = "Processing " + cur_file + (records ? ".dcm 3" : ".tif 3");
  dcmtimer->set_enabled(true);
  return true;
}

void TForm1::donetimerTimer() {
  if (gage_progress.position < 90) gage_progress.position += 5;
  for (const DirEntry& e : svc.files.list_names(texts::kImportDir))
    if (chkdcmEnumItem(e)) break;
}

void TForm1::dcmtimerTimer() {
  gage_progress.position = 95;
  dcmtimer->set_enabled(false);
  start_script(dcmrun);
  deltimer->set_enabled(true);
  la_fname.caption = "Processing " + cur_file + ".tif 4";
}

void TForm1::deltimerTimer() {
  gage_progress.position = 0;
  deltimer->set_enabled(false);
  const bool kodak = cr_type == "K";
  if (edition() == Edition::station)
    delrun = {ij_dir + (kodak ? scripts::kCleanupKodak : scripts::kCleanup), token(cur_file)};
  else
    delrun = {kodak ? scripts::kFixedCleanupKodak : scripts::kFixedCleanup, token(cur_file)};
  if (!start_script(delrun)) {
    // Without its clean-up the delivered image stays: do not take it again.
    for (const DirEntry& e : svc.files.list(chkraw_folder))
      if (!e.is_folder && istarts_with(e.name, cur_file) && e.name.size() == cur_file.size() + 4) refuse(e);
  }
  rawtimer->set_enabled(true);
  svc.loop.sleep(500);
  const bool records = edition() == Edition::records;
  if (autoclose == "YES") {
    if (records) svc.loop.sleep(500);
    if (close_main) close_main();
  }
  la_fname.caption = "Waiting for Image File";
  la_last.caption = "Processed " + cur_file + (records ? ".dcm" : ".tif");
}

}  // namespace orvexa
