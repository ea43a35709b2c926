#pragma once
// The processing job runner: an image the folder intake offers is recognised
// by its extension, backed up, renamed and measured, handed to its processing
// script, and followed step by step until its result image is there,
// exported and cleaned up. One state machine on one timer; a part of the
// station window, which forwards its documented handlers here and shows what
// the runner's view holds.

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/services.h"
#include "core/state.h"
#include "core/texts.h"
#include "devices/devices.h"
#include "platform/edition.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "station/import_intake.h"

namespace orvexa {

class ImportPipeline {
 public:
  // The job's steps. Exactly one runs at a time on the pipeline's one timer;
  // the comments name the form timer each step stands for.
  enum class Step {
    held,             // nothing runs: before the start-up clean-up, or while it is held
    startup_cleanup,  // deldcmtimer: one second after the window was created
    watching,         // rawtimer: the import folder is polled every second
    taking,           // a pause while a file is taken (a capture program finishing its file, a
                      // scanner's or panel's delay); the watcher does not poll meanwhile
    prepared,         // ijtimer: the start delay before the processing script
    processing,       // donetimer: looking for the result every second
    result_found,     // dcmtimer: three seconds before the export script
    exporting,        // deltimer: waiting for the export, then the clean-up script
    closing,          // the pause before AutoClose closes the station
  };
  static const char* step_name(Step step);

  // What the station window shows of the job.
  struct View {
    int progress = 0;
    std::string now = "Waiting for  Image File";  // the design text, two blanks
    std::string last = "None";
  };
  // The station routines and controls the pipeline reaches through the
  // window; it writes to none of the window's controls itself.
  struct Hooks {
    std::function<void()> tech_ed;     // the console capture after a DR image
    std::function<void()> close_main;  // the close path (AutoClose)
    std::function<void(const View&)> show;
    // A plate scanner (Orex, Idexx) or the Kodak scanner delivered its image:
    // its scan buttons come back.
    std::function<void()> plate_delivered, kodak_delivered;
    // The operator's processing choices: images through the processing
    // script, captured video processed.
    std::function<bool()> process_images, process_video;
    // The job's result is there (`result`, a station path of the import
    // folder; `delivered`, the image's name as delivered), and later its
    // export ended well.
    std::function<void(const std::string& name, const std::string& result, const std::string& delivered)> result_made;
    std::function<void(const std::string& name)> result_exported;
  };

  ImportPipeline(Edition edition, Services services, const StationSettings& settings, const Session& session,
                 devices::ScannerControl& scanner, Hooks hooks);
  ImportPipeline(const ImportPipeline&) = delete;
  ImportPipeline& operator=(const ImportPipeline&) = delete;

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
  Step step() const { return step_; }
  const View& view() const { return view_; }
  // The start delay of the prepared job.
  int start_delay_ms() const { return start_delay_ms_; }
  // Scripts that end when their work is done (the installation says so):
  // the job goes on as soon as a step's script ended well and its result is
  // there, and the fixed waits become upper limits. An image is taken once
  // its writer closed it and it stayed the same for 250 ms, or by the poll
  // rule (the same for a whole second) where no close is seen.
  void follow_scripts(bool on);
  bool follows_scripts() const { return follow_; }
  // How often a followed step looks at its script.
  static constexpr int kFollowMs = 50;
  // How often the watcher looks while following: a look with nothing new is
  // one read of the change notifications, so eight a second cost nothing
  // measurable, and a close is seen 62 ms after it on average, not 125.
  static constexpr int kFollowWatchMs = 125;
  static constexpr int kClosedSettleMs = 250;

  // The steps' events, as the one timer dispatches them.
  void deldcmtimerTimer();
  void rawtimerTimer();
  // Returns true when the entry started a job (the watcher then stops looking).
  bool chkrawEnumItem(const DirEntry& item);
  // Backs a delivered file up into the backup folder, when that exists, and
  // checks the copy; false with the reason when the copy is not good.
  Status backuporig(const std::string& file_name, const std::string& folder = texts::kImportDirNoDrive);
  void ijtimerTimer();
  void donetimerTimer();
  bool chkdcmEnumItem(const DirEntry& item);
  void dcmtimerTimer();
  void deltimerTimer();
  // Whether the job of a delivered file (its name as delivered) went through
  // export and clean-up: only then may the station delete it.
  bool completed(const std::string& name) const { return completed_.count(name) > 0; }
  // The job's file name (without its extension once the job is prepared).
  const std::string& cur_file() const { return cur_file_; }
  // The AllPro and Orex raw files taken in this run: never taken twice.
  const std::vector<std::string>& done_files() const { return done_files_; }
  // At close: deletes the taken raw files whose job went through; one whose
  // job failed was moved away, one still in a job stays.
  void remove_finished_raw_files();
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

  // Moves to `step`, its first event `ms` from now.
  void enter(Step step, int ms);
  void on_timer();
  // Taking a file goes on after `ms` with `then`; when `then` gives false
  // the file was not taken after all and is not offered again until it
  // changes.
  bool pause_then(const DirEntry& item, int ms, std::function<bool()> then);
  void show() const;
  bool process_images() const { return hooks_.process_images && hooks_.process_images(); }

  // The decoded header of a delivered image in the import folder, from its
  // first `bytes`; an unreadable or too short file is told and gives nothing.
  template <typename Decode>
  auto decoded_header(const std::string& name, std::size_t bytes, Decode decode);
  const Handler* handler_for(const std::string& ext) const;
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

  Edition edition_;
  Services svc_;
  const StationSettings& settings_;
  const Session& session_;
  devices::ScannerControl& scanner_;
  Hooks hooks_;
  ImportIntake intake_;

  std::unique_ptr<Timer> timer_;
  Step step_ = Step::held;
  View view_;
  // The start delay stays from job to job where a file type sets none.
  int start_delay_ms_ = 1000;
  // The rest of taking a file, after a pause, and the file it was offered as.
  std::function<bool()> then_;
  DirEntry taking_;
  // A CR raw file judged too small for the scanner's minimum in this poll.
  bool judged_small_ = false;
  // Following the scripts; the file in hand was seen closed by its writer.
  bool follow_ = false;
  bool offered_closed_ = false;
  int watch_ms() const { return follow_ ? kFollowWatchMs : 1000; }
  // While following: when the result was last looked for, whether it was
  // looked for after the processing script ended, when it was found.
  std::int64_t looked_ms_ = 0;
  bool looked_after_end_ = false;
  std::int64_t found_ms_ = 0;

  // The job in hand.
  std::string cur_file_;
  std::vector<std::string> done_files_;
  std::string delivered_;             // station path of the delivered image, after any rename
  std::string delivered_name_;        // its name as delivered
  std::int64_t delivered_size_ = 0;
  std::unique_ptr<Child> script_;     // the processing or export script being followed
  std::int64_t script_started_ms_ = 0;
  std::set<std::string> completed_;
};

}  // namespace orvexa
