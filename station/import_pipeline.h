#pragma once
// The import watcher and the processing job cycle: a new image in the import
// folder is recognised by its extension, backed up, renamed and measured,
// handed to its processing script, and followed by timers until its result
// image is there, exported and cleaned up. A part of the station window,
// which forwards its documented handlers here.

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/controls.h"
#include "core/services.h"
#include "core/state.h"
#include "core/texts.h"
#include "devices/devices.h"
#include "platform/edition.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/folder_watch.h"
#include "platform/processes.h"

namespace orvexa {

class ImportPipeline {
 public:
  // The station window's controls the pipeline shows its progress on.
  struct Controls {
    GaugeModel& gage_progress;
    LabelModel& la_fname;
    LabelModel& la_last;
    const CheckModel& cb_ijon;
    const CheckModel& cb_flproc;
    LabelModel& cr_sclabel;
    ButtonModel& bu_orscan;
    ButtonModel& bu_kodak;
    ButtonModel& bu_kerase;
  };
  // Station routines the pipeline calls: the console capture after a DR
  // image, and the close path (AutoClose).
  struct Hooks {
    std::function<void()> tech_ed;
    std::function<void()> close_main;
  };

  ImportPipeline(Edition edition, Services services, StationState& state, Controls controls,
                 devices::ScannerControl& scanner, Hooks hooks);
  ImportPipeline(const ImportPipeline&) = delete;
  ImportPipeline& operator=(const ImportPipeline&) = delete;

  // A chain of timers of which exactly one runs at a time after the
  // start-up clean-up.
  std::unique_ptr<Timer> deldcmtimer, rawtimer, ijtimer, donetimer, dcmtimer, deltimer;
  struct ScriptSlot {
    std::string script;
    std::string params;
  };
  ScriptSlot rawrun, dcmrun, delrun, deldcm;
  // Local wall-clock time for stamps, backups and pruning; tests set it.
  std::function<std::int64_t()> wall_clock;
  std::tm local_now() const;

  // Starts the start-up clean-up one second from now.
  void start();
  // Holds a start-up clean-up that is due back (no watching follows it);
  // true when one was due.
  bool hold_start();
  void deldcmtimerTimer();
  void rawtimerTimer();
  // Returns true when the entry started a job (the watcher then stops looking).
  bool chkrawEnumItem(const DirEntry& item);
  // Backs a delivered file up into the backup folder, when that exists, and
  // checks the copy; false with the reason when the copy is not good.
  IoStatus backuporig(const std::string& file_name, const std::string& folder = texts::kImportDirNoDrive);
  void ijtimerTimer();
  void donetimerTimer();
  bool chkdcmEnumItem(const DirEntry& item);
  void dcmtimerTimer();
  void deltimerTimer();
  // Which of the pipeline's timers run (for tests and the view).
  std::string running_timer() const;
  // Whether the job of a delivered file (its name as delivered) went through
  // export and clean-up: only then may the station delete it.
  bool completed(const std::string& name) const { return completed_.count(name) > 0; }
  // The time a job may take before it counts as failed: two minutes, and
  // four seconds more per megabyte of the delivered image.
  static std::int64_t job_limit_ms(std::int64_t image_bytes);

  // One handler per delivered file type; `editions` says where it applies.
  struct Handler {
    const char* extension;  // upper case, with the dot
    bool station, earlier, records;
    bool (ImportPipeline::*take)(const DirEntry& item, const std::string& ext);
  };
  static std::span<const Handler> handlers();

 private:
  bool take_capture(const DirEntry& item, const std::string& ext);  // records edition: camera, JPEG, video
  bool take_nef(const DirEntry& item, const std::string& ext);
  bool take_img(const DirEntry& item, const std::string& ext);
  bool take_bmp(const DirEntry& item, const std::string& ext);
  bool take_xyz(const DirEntry& item, const std::string& ext);
  bool take_orx(const DirEntry& item, const std::string& ext);
  bool take_idexx(const DirEntry& item);
  bool take_dcm(const DirEntry& item, const std::string& ext);

  // The decoded header of a delivered image in the import folder, from its
  // first `bytes`; an unreadable or too short file is told and gives nothing.
  template <typename Decode>
  auto decoded_header(const std::string& name, std::size_t bytes, Decode decode);
  const Handler* handler_for(const std::string& ext) const;
  bool watched(const std::string& name) const;
  void take(const std::string& name);
  void label(const std::string& text);
  std::string plain_params() const;
  bool done_before() const;
  std::string script_path(const char* name) const;
  bool start_script(const ScriptSlot& slot);
  // Starts a script of the job and follows it to its status; a script that
  // cannot start fails the job ("processing", "export": what it is for).
  bool follow(const ScriptSlot& slot, const char* what);
  void start_job(const std::string& script, const std::string& params, int delay_ms, bool set_delay = true);
  std::string cr_raw_params(const std::string& width, const std::string& height, const std::string& fourth) const;
  bool take_rename(const std::string& folder, const std::string& from, const std::string& to);
  void prune_backups();
  void show_error(const std::string& text);
  // The watched folder that was told missing, so it is told once, not every tick.
  std::string missing_told_;
  // The delivered image of the job could not be handed on: it is not taken
  // again until it changes.
  void refuse_current();
  // A backup that failed: told, the job does not start, the image stays and
  // is not taken again until it changes.
  bool backed_up(const DirEntry& item, const std::string& file_name, const std::string& folder = texts::kImportDirNoDrive);
  // The job failed: told once, the delivered image moved to the failed
  // folder with a note saying why, and the watcher goes on.
  void fail_job(const std::string& reason);
  // Remembers where the delivered image of the job now lies.
  void delivered_at(const std::string& station_path);
  // The names of the import folder to look at in this tick.
  std::vector<std::string> names_to_examine(const std::string& folder);

  // Images that must not be taken again until they change: a job that could
  // not start, an Idexx file without its row marker, a name refused.
  struct Seen {
    std::int64_t size;
    std::int64_t time;
  };
  std::map<std::string, Seen> refused_;
  bool refused(const DirEntry& e) const;
  void refuse(const DirEntry& e);

  // An image is taken only after it has stayed the same (size and time) for
  // one whole poll: a file still being written is not backed up short.
  struct Sighting {
    std::int64_t size;
    std::int64_t time;
    std::int64_t tick;
  };
  std::map<std::string, Sighting> sightings_;
  // CR raw files judged too small for the scanner's minimum: looked at again
  // when they change, or when the minimum itself changes.
  std::map<std::string, Seen> too_small_;
  std::int32_t judged_minfile_ = 0;
  bool judged_small_ = false;
  std::int64_t tick_ = 0;
  FolderWatch watch_;

  // The job in hand.
  std::string delivered_;             // station path of the delivered image, after any rename
  std::string delivered_name_;        // its name as delivered
  std::int64_t delivered_size_ = 0;
  std::unique_ptr<Child> script_;     // the processing or export script being followed
  std::int64_t script_started_ms_ = 0;
  std::set<std::string> completed_;

  Edition edition_;
  Services svc_;
  StationState& s_;
  Controls c_;
  devices::ScannerControl& scanner_;
  Hooks hooks_;
};

}  // namespace orvexa
