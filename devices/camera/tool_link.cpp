#include "devices/camera/tool_link.h"

#include <filesystem>
#include <optional>

#include "chart/ladders.h"
#include "core/texts.h"
#include "devices/registry.h"
#include "platform/text.h"

namespace orvexa::devices {

namespace {

namespace fs = std::filesystem;

constexpr const char* kCamctl = "camctl.exe";
constexpr const char* kCamset = "camset.exe";
constexpr const char* kCapdevFile = "capdev.txt";
constexpr const char* kDccIso = "/preset nikon_dis /iso ";
constexpr const char* kDccCapture = "/preset nikon_dis /capture";
constexpr const char* kModule = "type0001.md3";

}  // namespace

ToolCameraLink::ToolCameraLink(Processes& processes, const Files& files, EventLoop& loop, Edition edition,
                               std::chrono::milliseconds run_limit)
    : processes_(processes),
      files_(files),
      loop_(loop),
      edition_(edition),
      run_limit_(run_limit),
      poll_(loop.create_timer([this] { follow(); })) {
  poll_->set_interval(kPollMs);
}

void ToolCameraLink::run(const std::string& program, const std::string& arguments, const std::string& folder) {
  steps_.push_back({program, arguments, folder, nullptr});
  pump();
}

void ToolCameraLink::when_idle(std::function<void()> then) {
  steps_.push_back({{}, {}, {}, std::move(then)});
  pump();
}

void ToolCameraLink::pump() {
  // A step may start tools or ask for steps of its own: they queue behind
  // what already waits, and this loop takes them in turn.
  if (pumping_) return;
  pumping_ = true;
  while (!running_ && !steps_.empty()) {
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (step.then) {
      step.then();
      continue;
    }
    Started st = processes_.start(step.folder + "\\" + step.program, step.arguments, step.folder);
    if (!st.child) {
      tell(Status::failure(texts::kUnableToRun + step.program, Fault::not_started));
      continue;
    }
    if (st.child->poll()) continue;  // already over
    running_ = std::move(st.child);
    running_program_ = step.program;
    running_since_ms_ = loop_.now_ms();
    poll_->set_enabled(true);
  }
  if (!running_) poll_->set_enabled(false);
  pumping_ = false;
}

void ToolCameraLink::follow() {
  if (!running_) return pump();
  const bool ended = running_->poll().has_value();
  if (!ended && loop_.now_ms() - running_since_ms_ < run_limit_.count()) return;
  // Let go of the tool before telling anyone: a message box runs the loop,
  // and this timer with it.
  const std::unique_ptr<Child> tool = std::move(running_);
  poll_->set_enabled(false);
  if (!ended) {
    // A tool stuck at a prompt is ended, so the station goes on.
    tool->stop();
    tell(Status::failure(running_program_ + texts::kRunEnded, Fault::timed_out));
  }
  pump();
}

void ToolCameraLink::start(const std::string& program, const std::string& arguments, const std::string& folder,
                           ShowState show) {
  if (!processes_.shell_open(folder + "\\" + program, arguments, folder, show))
    tell(Status::failure(texts::kUnableToRun + program, Fault::not_started));
}

void ToolCameraLink::begin(const std::string& inst_dir) {
  sent_ = "xxx";
  mode_ = CamMode{.dcc = false, .waiting = true};
  dcc_exe_.clear();
  dcc_dir_.clear();
  if (edition_ == Edition::station && files_.exists(inst_dir + "\\" + texts::kNikonAlt)) {
    dcc_dir_ = texts::kDccDirX86;
    dcc_exe_ = texts::kDccExe;
    if (!files_.exists(dcc_dir_ + "\\" + dcc_exe_)) dcc_dir_ = texts::kDccDir;
    mode_ = CamMode{.dcc = true, .waiting = true};
  }
}

bool ToolCameraLink::activate() {
  if (!mode_ || !mode_->waiting) return false;
  mode_->waiting = false;
  return true;
}

void ToolCameraLink::nikon_send(const StationSettings& s, const Session& session, const std::string& noise_set) {
  if (edition_ == Edition::station) send_station(s, session, noise_set);
  else send_other(s, session, noise_set);
}

void ToolCameraLink::send_station(const StationSettings& s, const Session& session, const std::string& noise_set) {
  // The same code twice in a row is sent once; the noise setting goes with it.
  const std::string& iso = session.cam_iso_code;
  if (iso == sent_) return;
  // Before the first activation nothing reaches the camera, so nothing counts
  // as sent: the activation then sends the settings of the technique picked
  // at start-up instead of taking them as sent already.
  if (mode_ && mode_->waiting) return;
  sent_ = iso;
  if (is_panel(s.capdevice)) return;
  const auto code = whole_number(iso);
  const bool extended = uses_extended_iso(s.capdevice, edition_);
  const int offset = camera_code(s.capdevice, edition_, 0);
  const int limit = extended ? 18 : 15;
  const bool valid = code && *code >= offset && *code <= limit + offset;
  const bool activated = mode_ && !mode_->waiting;
  const bool own_tools = activated && !mode_->dcc;
  if (valid && activated && session.cam_tab) {
    if (own_tools) {
      run(kCamctl, iso, session.inst_dir);
    } else {
      const auto steps = ladder::iso_for(s.capdevice, edition_);
      run(dcc_exe_, kDccIso + std::string(steps[static_cast<size_t>(*code - offset)].text), dcc_dir_);
    }
  }
  if (extended && session.cam_tab) {
    // An empty setting counts as 0; text that is no number sends nothing.
    const auto n = trim(noise_set).empty() ? std::optional<int>(0) : whole_number(noise_set);
    if (n && *n >= 0 && *n <= 3 && own_tools) run(kCamset, "4 31 " + std::to_string(*n), session.inst_dir);
  }
}

void ToolCameraLink::send_other(const StationSettings& s, const Session& session, const std::string& noise_set) {
  // Every code is sent, and nothing waits for the tools.
  const auto code = whole_number(session.cam_iso_code);
  const bool d3s = edition_ == Edition::earlier && s.capdevice == "D3S";
  const int high = d3s ? 22 : 19;
  const ShowState show = edition_ == Edition::records ? ShowState::no_activate : ShowState::minimized;
  if (code && *code >= 4 && *code <= high) start(kCamctl, session.cam_iso_code, session.inst_dir, show);
  if (d3s) {
    const auto n = trim(noise_set).empty() ? std::optional<int>(0) : whole_number(noise_set);
    if (n && *n >= 0 && *n <= 4) start(kCamset, "4 31 " + noise_set, session.inst_dir, show);
  }
}

void ToolCameraLink::capture(const Session& session) {
  if (edition_ != Edition::station) {
    // The other editions have only the camera tools and do not wait for them.
    start(kCamset, "8 0 ", session.inst_dir, ShowState::minimized);
  } else if (mode_ && mode_->dcc) {
    run(dcc_exe_, kDccCapture, dcc_dir_);
  } else {
    run(kCamset, "8 0 ", session.inst_dir);
  }
}

bool ToolCameraLink::place(const std::string& from, const std::string& to) {
  const fs::path source = files_.paths().host(from);
  std::error_code ec;
  const auto st = fs::symlink_status(source, ec);
  if (ec || !fs::exists(st)) return false;
  if (fs::is_symlink(st)) {
    fs::path target = fs::read_symlink(source, ec);
    if (ec) return false;
    if (target.is_relative()) target = source.parent_path() / target;
    return static_cast<bool>(files_.link_to(to, target));
  }
  if (!files_.copy(from, to)) return false;
  // The working copies are programs: they keep the device file's permissions.
  fs::permissions(files_.paths().host(to), st.permissions(), ec);
  return !ec;
}

std::string ToolCameraLink::module_name(const StationSettings& s) const {
  const CameraModel* model = find_camera(s.capdevice);
  return edition_ == Edition::station && model ? model->module_file : kModule;
}

void ToolCameraLink::nikon_fset(const StationSettings& s, const Session& session) {
  if (!s.dr_present) return;
  const std::string dir = session.inst_dir + "\\";
  const std::string module = module_name(s);
  // A file missing for this device leaves the previous working copy, silently.
  for (const char* name : {kCamset, kCamctl, "nkdptp.dll"}) place(dir + s.capdevice + name, dir + name);
  // The tools load the first module they find under any module name, case
  // ignored, so a module another device left would drive this camera in its
  // place. Only the one just placed stays; when this device has none, none
  // does, and the tools say that no module is there.
  const bool placed = place(dir + s.capdevice + module, dir + module);
  for (const std::string& name : other_modules(session.inst_dir, placed ? module : std::string()))
    if (auto st = files_.remove(dir + name); !st) tell(std::move(st));
  files_.write_atomic(dir + kCapdevFile, s.capdevice + "\r\n");
}

bool ToolCameraLink::stray_modules(const StationSettings& s, const Session& session) const {
  return s.dr_present && !other_modules(session.inst_dir, module_name(s)).empty();
}

std::vector<std::string> ToolCameraLink::other_modules(const std::string& inst_dir, const std::string& kept) const {
  const std::string kept_entry =
      kept.empty() ? std::string() : files_.paths().host(inst_dir + "\\" + kept).filename().string();
  std::vector<std::string> out;
  for (const DirEntry& e : files_.list_names(inst_dir)) {
    if (e.is_folder || e.name == kept_entry) continue;
    bool module = iequals(e.name, kModule);
    for (const CameraModel& c : camera_models()) module = module || iequals(e.name, c.module_file);
    if (module) out.push_back(e.name);
  }
  return out;
}

}  // namespace orvexa::devices
