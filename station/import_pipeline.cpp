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

ImportPipeline::ImportPipeline(Edition edition, Services services, const StationSettings& settings,
                               const Session& session, devices::ScannerControl& scanner, Hooks hooks)
    : edition_(edition),
      svc_(services),
      settings_(settings),
      session_(session),
      scanner_(scanner),
      hooks_(std::move(hooks)),
      intake_(services, [](const std::string& name) {
        // Only names with a handled extension are looked at more closely; a
        // crowded import folder then costs a directory read, not a stat per file.
        const std::string ext = extension_of(name);
        for (const Handler& h : handlers())
          if (ext == h.extension) return true;
        return false;
      }),
      timer_(svc_.loop.create_timer([this] { on_timer(); })) {}

const char* ImportPipeline::step_name(Step step) {
  switch (step) {
    case Step::held: return "held";
    case Step::startup_cleanup: return "startup clean-up";
    case Step::watching: return "watching";
    case Step::taking: return "taking";
    case Step::prepared: return "prepared";
    case Step::processing: return "processing";
    case Step::result_found: return "result found";
    case Step::exporting: return "exporting";
    case Step::closing: return "closing";
  }
  return "";
}

void ImportPipeline::enter(Step step, int ms) {
  step_ = step;
  // Disabled first, so that the countdown restarts even when the interval
  // stays the same.
  timer_->set_enabled(false);
  if (step == Step::held) return;
  timer_->set_interval(std::max(ms, 1));
  timer_->set_enabled(true);
}

void ImportPipeline::on_timer() {
  switch (step_) {
    case Step::held: break;
    case Step::startup_cleanup: deldcmtimerTimer(); break;
    case Step::watching:
      if (timer_->interval() != watch_ms()) timer_->set_interval(watch_ms());  // a first poll may come sooner
      rawtimerTimer();
      break;
    case Step::taking: {
      auto then = std::move(then_);
      then_ = nullptr;
      step_ = Step::watching;
      if (!then || !then()) {
        intake_.refuse(taking_);
        if (step_ == Step::watching) enter(Step::watching, watch_ms());
      }
      break;
    }
    case Step::prepared: ijtimerTimer(); break;
    case Step::processing: donetimerTimer(); break;
    case Step::result_found: dcmtimerTimer(); break;
    case Step::exporting: deltimerTimer(); break;
    case Step::closing:
      enter(Step::watching, watch_ms());
      if (hooks_.close_main) hooks_.close_main();
      break;
  }
}

bool ImportPipeline::pause_then(const DirEntry& item, int ms, std::function<bool()> then) {
  taking_ = item;
  then_ = std::move(then);
  enter(Step::taking, ms);
  return true;
}

void ImportPipeline::follow_scripts(bool on) {
  follow_ = on;
  // The same for a whole second by the poll rule; closed, then the same for 250 ms.
  intake_.set_rules(on ? ImportIntake::Rules{1000 / kFollowWatchMs, kClosedSettleMs / kFollowWatchMs}
                       : ImportIntake::Rules{});
  if (step_ == Step::watching) enter(Step::watching, watch_ms());
}

void ImportPipeline::show() const {
  if (hooks_.show) hooks_.show(view_);
}

void ImportPipeline::start() { enter(Step::startup_cleanup, 1000); }

bool ImportPipeline::hold_start() {
  const bool due = step_ == Step::startup_cleanup;
  if (due) enter(Step::held, 0);
  return due;
}

const ImportPipeline::Handler* ImportPipeline::handler_for(const std::string& ext) const {
  for (const Handler& h : handlers()) {
    const bool here = edition_ == Edition::station ? h.station : edition_ == Edition::earlier ? h.earlier : h.records;
    if (here && ext == h.extension) return &h;
  }
  return nullptr;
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
  return edition_ == Edition::station ? session_.ij_dir + name : std::string(kFixedScripts) + name;
}

void ImportPipeline::refuse_current() { intake_.refuse_stem(session_.chkraw_folder, cur_file_); }

bool ImportPipeline::start_script(const ScriptSlot& slot) {
  const Status st = svc_.processes.shell_open(slot.script, slot.params, "", ShowState::hidden);
  if (st) return true;
  show_error(st.text);
  return false;
}

void ImportPipeline::deldcmtimerTimer() {
  // Temporaries an interrupted write left behind in the folders the station writes to.
  for (const char* folder : {texts::kImportDir, texts::kImagesDir, texts::kBackupDir, texts::kFailedDir})
    svc_.files.remove_temporaries(folder);
  if (!session_.inst_dir.empty()) {
    svc_.files.remove_temporaries(session_.inst_dir);
    if (!session_.user_name.empty()) svc_.files.remove_temporaries(session_.inst_dir + "\\" + session_.user_name);
  }
  deldcm = {edition_ == Edition::station ? session_.ij_dir + scripts::kStartupCleanup : scripts::kFixedStartupCleanup, ""};
  // A clean-up script that cannot start is told once; the watcher begins anyway.
  start_script(deldcm);
  enter(Step::watching, watch_ms());
}

void ImportPipeline::rawtimerTimer() {
  intake_.poll(session_.chkraw_folder, settings_.cr_minfile, [this](const DirEntry& e, bool closed) {
    judged_small_ = false;
    offered_closed_ = closed;
    if (chkrawEnumItem(e)) return ImportIntake::Verdict::taken;
    // Judged and not taken (too small, taken before, unreadable): offered
    // again only once it changes.
    return judged_small_ ? ImportIntake::Verdict::too_small : ImportIntake::Verdict::refused;
  });
}

void ImportPipeline::start_job(const std::string& script, const std::string& params, int delay_ms, bool set_delay) {
  rawrun = {script, params};
  if (set_delay) start_delay_ms_ = std::max(delay_ms, 1);
  // A file its writer closed needs no start delay when the job follows its scripts.
  enter(Step::prepared, follow_ && offered_closed_ ? 1 : start_delay_ms_);
}

std::string ImportPipeline::cr_raw_params(const std::string& width, const std::string& height,
                                          const std::string& fourth) const {
  return token(cur_file_ + session_.macro_args + "_" + width + "_" + height + "_" + fourth) + " " +
         raw::stamp14(local_now()) + " " + token(cur_file_);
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

Status ImportPipeline::backuporig(const std::string& file_name, const std::string& folder) {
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
  show_error(texts::kBackupFailed + st.text);
  intake_.refuse(item);
  view_.progress = 0;
  show();
  return false;
}

void ImportPipeline::delivered_at(const std::string& station_path) { delivered_ = station_path; }

std::int64_t ImportPipeline::job_limit_ms(std::int64_t image_bytes) {
  return 120000 + std::max<std::int64_t>(image_bytes, 0) / (1 << 20) * 4000;
}

void ImportPipeline::fail_job(const std::string& reason) {
  if (script_) script_->stop();
  script_.reset();
  const size_t slash = delivered_.rfind('\\');
  const std::string name = slash == std::string::npos ? delivered_ : delivered_.substr(slash + 1);
  std::string text = texts::kJobFailedPrefix + name + texts::kJobFailedMiddle + reason + ".";
  // Moved, never deleted: the image must not be lost, and must not be taken
  // again and fail again every second.
  Status moved = svc_.files.make_folder(texts::kFailedDir);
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
    text += texts::kJobFailedKept + moved.text;
    refuse_current();
  }
  show_error(text);
  view_ = {0, "Waiting for Image File", "Failed " + name};
  show();
  enter(Step::watching, watch_ms());
}

void ImportPipeline::take(const std::string& name) {
  view_.progress = 5;
  show();
  cur_file_ = name;
  delivered_name_ = name;
  delivered_ = session_.chkraw_folder + "\\" + name;
  delivered_size_ = svc_.files.size(delivered_);
}

void ImportPipeline::label(const std::string& text) {
  view_.now = "Processing " + text;
  show();
}

std::string ImportPipeline::plain_params() const { return token(cur_file_ + session_.macro_args); }

bool ImportPipeline::done_before() const {
  return std::find(done_files_.begin(), done_files_.end(), cur_file_) != done_files_.end();
}

bool ImportPipeline::chkrawEnumItem(const DirEntry& item) {
  const std::string ext = extension_of(item.name);
  const Handler* h = handler_for(ext);
  return h && (this->*(h->take))(item, ext);
}

bool ImportPipeline::take_capture(const DirEntry& item, const std::string& ext) {
  take(item.name);
  cur_file_ = drop_extension(cur_file_);
  const char* label_ext = ext == ".NEF" ? ".nef 1" : ext == ".JPG" ? ".jpg 1" : ".avi 1";
  label(cur_file_ + label_ext);
  const char* script = ext == ".NEF"           ? scripts::kCcRaw
                       : ext == ".JPG"         ? scripts::kCcJpg
                       : hooks_.process_video && hooks_.process_video() ? scripts::kCcAvi
                                               : scripts::kCcAviNopro;
  auto start = [this, script] {
    start_job(script_path(script), plain_params(), settings_.dr_delay);
    return true;
  };
  if (ext == ".AVI") return pause_then(item, 10000, start);  // the capture program finishes writing the video
  return start();
}

bool ImportPipeline::take_nef(const DirEntry& item, const std::string&) {
  take(item.name);
  if (edition_ == Edition::station && !backed_up(item, item.name)) return false;
  cur_file_ = drop_extension(cur_file_);
  label(cur_file_ + ".nef 1");
  start_job(script_path(scripts::kRaw), plain_params(), settings_.dr_delay);
  if (hooks_.tech_ed) hooks_.tech_ed();
  return true;
}

bool ImportPipeline::take_img(const DirEntry& item, const std::string&) {
  take(item.name);
  cur_file_ = drop_extension(cur_file_);
  auto start = [this] {
    label(cur_file_ + ".img 1");
    start_job(script_path(scripts::kImg), plain_params(), settings_.dr_delay);
    if (hooks_.tech_ed) hooks_.tech_ed();
    return true;
  };
  if (!devices::is_network_panel(settings_.capdevice)) return start();
  // The network panel's names may hold blanks, which the scripts' command
  // line would split. The panel program goes on writing for a while after
  // the file appears: the rename waits its delay, the backup five seconds more.
  const std::string renamed = replace_all(cur_file_, ' ', 'x');
  label(renamed + ".img 1");
  return pause_then(item, settings_.dr_delay, [this, item, renamed, start] {
    if (take_rename(kImport, cur_file_ + ".img", renamed + ".img")) delivered_at(kImport + renamed + ".img");
    cur_file_ = renamed;
    return pause_then(item, 5000, [this, start] {
      if (svc_.files.folder_exists(kBackup)) {
        auto st = svc_.files.copy_verified(std::string(texts::kImportDirNoDrive) + cur_file_ + ".img",
                                           std::string(kBackup) + "\\" + cur_file_ + ".img");
        if (!st) {
          show_error(texts::kBackupFailed + st.text);
          refuse_current();
          view_.progress = 0;
          show();
          return false;
        }
        prune_backups();
      }
      return start();
    });
  });
}

bool ImportPipeline::take_bmp(const DirEntry& item, const std::string&) {
  const std::string& name = item.name;
  const bool station = edition_ == Edition::station;
  take(name);
  if (station && !backed_up(item, name)) return false;
  cur_file_ = drop_extension(cur_file_);
  auto start = [this] {
    label(cur_file_ + ".bmp 1");
    start_job(script_path(scripts::kBmp), plain_params(), 0, false);
    return true;
  };
  if (!station || cur_file_.find('_') == std::string::npos) return start();
  const std::string renamed = replace_all(cur_file_, '_', 'x');
  const std::string ext = name.substr(name.size() - 4);
  return pause_then(item, settings_.cr_delay, [this, renamed, ext, start] {
    if (take_rename(kImport, cur_file_ + ext, renamed + ext)) delivered_at(kImport + renamed + ext);
    cur_file_ = renamed;
    return start();
  });
}

template <typename Decode>
auto ImportPipeline::decoded_header(const std::string& name, std::size_t bytes, Decode decode) {
  const auto head = svc_.files.read_head(std::string(kImport) + name, bytes);
  auto header = head ? decode(*head) : std::nullopt;
  if (!header) show_error(head ? texts::kUnreadableHeader + name : head.text());
  return header;
}

bool ImportPipeline::take_xyz(const DirEntry& item, const std::string&) {
  const std::string& name = item.name;
  const bool station = edition_ == Edition::station;
  if (station && settings_.cr_minfile > 0 && item.size < settings_.cr_minfile) {
    judged_small_ = true;  // still being written
    return false;
  }
  take(name);
  if (done_before()) return false;
  label(cur_file_ + " 1");
  // The scanner goes on writing for its delay after the file appears.
  return pause_then(item, settings_.cr_delay, [this, item, station] {
    if (station && !backed_up(item, item.name)) return false;
    done_files_.push_back(cur_file_);
    cur_file_ = drop_extension(cur_file_);
    auto size = decoded_header(item.name, 4, raw::xyz_header);
    if (!size) return false;
    const std::string w = std::to_string(size->width), h = std::to_string(size->height);
    if (edition_ == Edition::records) {
      start_job(script_path(process_images() ? scripts::kCcXyz : scripts::kCcXyzNopro), cr_raw_params(w, h, session_.cr_res),
                0, false);
      return true;
    }
    scanner_.miniscan_close();
    start_job(script_path(process_images() ? scripts::kXyz : scripts::kXyzNopro), cr_raw_params(w, h, session_.cr_res),
              settings_.cr_delay);
    return true;
  });
}

bool ImportPipeline::take_orx(const DirEntry& item, const std::string&) {
  take(item.name);
  if (done_before()) return false;
  label(cur_file_ + " 1");
  return pause_then(item, settings_.cr_delay, [this, item] {
    const bool station = edition_ == Edition::station;
    done_files_.push_back(cur_file_);
    cur_file_ = drop_extension(cur_file_);
    const devices::ScannerType* scanner = devices::find_scanner(settings_.cr_type);
    if (station && scanner && scanner->idexx_layout) return take_idexx(item);

    // Orex, and any .ORX while no Idexx scanner is configured.
    auto h = decoded_header(item.name, 20, raw::orex_header);
    if (!h) return false;
    if (station && !backed_up(item, cur_file_ + ".orx")) {
      done_files_.pop_back();
      return false;
    }
    if (station) scanner_.orex_close();
    if (hooks_.plate_delivered) hooks_.plate_delivered();
    start_job(script_path(process_images() ? scripts::kOrex : scripts::kOrexNopro),
              cr_raw_params(std::to_string(h->size.width), std::to_string(h->size.height),
                            raw::orex_pixel_size(h->pitch_mm)),
              settings_.cr_delay);
    return true;
  });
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
    done_files_.pop_back();
    return false;
  }
  if (!backed_up(item, cur_file_ + ".orx")) {
    done_files_.pop_back();
    return false;
  }
  const int width = *scan.width;
  const int height = static_cast<int>(std::min<std::int64_t>(formats::idexx_rows(size, width), INT32_MAX));
  std::string w = std::to_string(width), h = std::to_string(height), pixel;
  const std::string idex = session_.inst_dir + "\\idexsize.txt", scan_table = session_.inst_dir + "\\scansize.txt";
  const bool has_idex = svc_.files.file_exists(idex);
  const bool has_scan = !has_idex && svc_.files.file_exists(scan_table);
  if (has_idex || has_scan) {
    if (const auto table = svc_.files.read(has_idex ? idex : scan_table)) {
      if (auto entry = raw::find_size_entry(*table, size, has_idex)) {
        w = entry->width;
        h = entry->height;
        pixel = entry->pixel_size;
      }
    } else {
      show_error(table.text());  // the scan goes on with the size worked out from the file
    }
    if (has_scan) pixel = raw::scansize_pixel_size(size);
  }
  if (hooks_.plate_delivered) hooks_.plate_delivered();
  start_job(script_path(process_images() ? scripts::kIdexx : scripts::kIdexxNopro), cr_raw_params(w, h, pixel),
            settings_.cr_delay);
  return true;
}

bool ImportPipeline::take_dcm(const DirEntry& item, const std::string&) {
  const std::string& name = item.name;
  if (hooks_.kodak_delivered) hooks_.kodak_delivered();
  take(name);
  cur_file_ = drop_extension(cur_file_);
  const std::string renamed = replace_all(cur_file_, '_', 'x');
  label(renamed + ".nef 1");
  return pause_then(item, settings_.cr_delay, [this, item, renamed] {
    if (take_rename(kImages, cur_file_ + item.name.substr(item.name.size() - 4), renamed + ".dcm"))
      delivered_at(kImages + renamed + ".dcm");
    // The delivered image lies in the Kodak folder: back it up from there.
    if (edition_ == Edition::station && !backed_up(item, renamed + ".dcm", kImages)) return false;
    const std::string params = token(renamed + session_.macro_args);
    cur_file_ = renamed;
    start_job(script_path(process_images() ? scripts::kKodak : scripts::kKodakNopro), params, settings_.cr_delay);
    return true;
  });
}

bool ImportPipeline::follow(const ScriptSlot& slot, const char* what) {
  Started st = svc_.processes.start(slot.script, slot.params, "");
  if (!st.child) {
    fail_job(std::string("the ") + what + " script cannot be started: " + st.status.text);
    return false;
  }
  script_ = std::move(st.child);
  script_started_ms_ = svc_.loop.now_ms();
  return true;
}

void ImportPipeline::ijtimerTimer() {
  view_.progress = 10;
  show();
  looked_ms_ = svc_.loop.now_ms();
  looked_after_end_ = false;
  enter(Step::processing, follow_ ? kFollowMs : 1000);
  if (!follow(rawrun, "processing")) return;
  view_.now = "Processing " + cur_file_ + ".tif 2";
  show();
}

bool ImportPipeline::chkdcmEnumItem(const DirEntry& item) {
  if (item.is_folder) return false;
  const bool records = edition_ == Edition::records;
  const std::string want = records ? ".DCM" : ".TIF";
  if (extension_of(item.name) != want || !iequals(item.name.substr(0, item.name.size() - 4), cur_file_))
    return false;
  const char* export_script = records                        ? scripts::kFixedCcExport
                              : edition_ == Edition::earlier ? scripts::kFixedExport
                                                             : nullptr;
  dcmrun = {export_script ? std::string(export_script) : session_.ij_dir + scripts::kExport, token(cur_file_)};
  // The result is there. Its script's end matters only to a job that
  // follows its scripts: the export may then start as soon as it ended well.
  if (!follow_) script_.reset();
  found_ms_ = svc_.loop.now_ms();
  view_.now = "Processing " + cur_file_ + (records ? ".dcm 3" : ".tif 3");
  show();
  enter(Step::result_found, follow_ ? kFollowMs : 3000);
  if (hooks_.result_made) hooks_.result_made(cur_file_, std::string(texts::kImportDir) + "\\" + item.name, delivered_name_);
  return true;
}

void ImportPipeline::donetimerTimer() {
  // The gauge moves and the folder is looked at once a second; a followed
  // script that ended well has its result looked for at once.
  const std::int64_t now = svc_.loop.now_ms();
  const auto status = script_ ? script_->poll() : std::nullopt;
  const bool second = !follow_ || now - looked_ms_ >= 1000;
  const bool ended_well = status && *status == 0 && !looked_after_end_;
  if (second) {
    looked_ms_ = now;
    if (view_.progress < 90) {
      view_.progress += 5;
      show();
    }
  }
  if (second || ended_well) {
    if (status) looked_after_end_ = true;
    for (const DirEntry& e : svc_.files.list_names(texts::kImportDir))
      if (chkdcmEnumItem(e)) return;
  }
  // No result yet: a script that ended badly, or a job past its time, failed.
  if (status && *status != 0) {
    fail_job("the processing script ended with status " + std::to_string(*status));
    return;
  }
  const std::int64_t limit = job_limit_ms(delivered_size_);
  if (svc_.loop.now_ms() - script_started_ms_ >= limit)
    fail_job("no result came within " + std::to_string(limit / 1000) + " seconds");
}

void ImportPipeline::dcmtimerTimer() {
  if (follow_ && script_) {
    // The three seconds are an upper limit: the export starts once the
    // processing script ended well.
    const auto status = script_->poll();
    if ((!status || *status != 0) && svc_.loop.now_ms() - found_ms_ < 3000) return;
    script_.reset();
  }
  view_.progress = 95;
  show();
  enter(Step::exporting, follow_ ? kFollowMs : 3000);
  if (!follow(dcmrun, "export")) return;
  view_.now = "Processing " + cur_file_ + ".tif 4";
  show();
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
  if (hooks_.result_exported) hooks_.result_exported(cur_file_);
  view_.progress = 0;
  // A scanner that delivers into the images folder has its image removed there.
  const devices::ScannerType* scanner = devices::find_scanner(settings_.cr_type);
  const bool in_images = scanner && scanner->delivers_to_images;
  if (edition_ == Edition::station)
    delrun = {session_.ij_dir + (in_images ? scripts::kCleanupKodak : scripts::kCleanup), token(cur_file_)};
  else
    delrun = {in_images ? scripts::kFixedCleanupKodak : scripts::kFixedCleanup, token(cur_file_)};
  // Without its clean-up the delivered image stays: do not take it again.
  if (!start_script(delrun)) refuse_current();
  const bool records = edition_ == Edition::records;
  view_.now = "Waiting for Image File";
  view_.last = "Processed " + cur_file_ + (records ? ".dcm" : ".tif");
  show();
  // AutoClose waits a moment for the clean-up script to be under way (the
  // records edition a moment more) before the station closes.
  if (settings_.autoclose) enter(Step::closing, records ? 1000 : 500);
  else enter(Step::watching, watch_ms());
}

void ImportPipeline::remove_finished_raw_files() {
  for (const auto& f : done_files_)
    if (completed(f)) svc_.files.remove(std::string(kImport) + f);
}

}  // namespace orvexa
