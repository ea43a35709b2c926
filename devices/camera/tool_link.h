#pragma once
// The camera DR unit driven through the camera tools (camctl for the
// sensitivity, camset for noise reduction and capture) or, when the
// installation says so, through digiCamControl's command-line client.
//
// The station edition sends each ISO code once (a restart or a different
// code sends again) and runs the tools one after another, each after the
// previous one ended; the records edition and the earlier build start camctl
// without following it and send every code.
//
// A tool is followed on the event loop, not waited for by blocking it: a
// camera tool may take seconds (up to the run limit), and the station's
// events, the generator's datagrams among them, must go on meanwhile.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "platform/edition.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/processes.h"

namespace orvexa::devices {

class ToolCameraLink : public CameraControl {
 public:
  ToolCameraLink(Processes& processes, const Files& files, EventLoop& loop, Edition edition,
                 std::chrono::milliseconds run_limit = std::chrono::milliseconds(30000));
  ToolCameraLink(const ToolCameraLink&) = delete;
  ToolCameraLink& operator=(const ToolCameraLink&) = delete;
  // How often a running tool is looked at.
  static constexpr int kPollMs = 20;

  // The route is digiCamControl's client when the installation holds
  // "nikon_alt.txt" (station edition only), in its 32-bit program folder
  // where it is installed there, else in the 64-bit one.
  void begin(const std::string& inst_dir) override;
  bool activate() override;
  std::optional<CamMode> mode() const override { return mode_; }
  // The code sent last ("xxx" after `begin`: nothing yet).
  const std::string& sent_code() const { return sent_; }

  void nikon_fset(const StationSettings& s, const Session& session) override;
  bool stray_modules(const StationSettings& s, const Session& session) const override;
  void nikon_send(const StationSettings& s, const Session& session, const std::string& noise_set) override;
  // The capture that goes with an exposure: camset "8 0 ", or the client's
  // "/preset nikon_dis /capture" on the digiCamControl route, run after the
  // tools before it; the other editions start camset and go on.
  void capture(const Session& session) override;
  void when_idle(std::function<void()> then) override;
  void set_fault_handler(FaultHandler handler) override { fault_ = std::move(handler); }
  // No tool running or waiting to run.
  bool idle() const { return !running_ && steps_.empty(); }

 private:
  // Runs a tool in `folder` once the tools before it have ended (each
  // followed at most for the run limit).
  void run(const std::string& program, const std::string& arguments, const std::string& folder);
  // Starts what waits, up to the next tool that keeps running.
  void pump();
  // The poll timer's event: the running tool ended, or its time is up.
  void follow();
  // Starts a tool in `folder` without waiting.
  void start(const std::string& program, const std::string& arguments, const std::string& folder, ShowState show);
  void tell(Status st) const {
    if (fault_) fault_(st);
  }
  void send_station(const StationSettings& s, const Session& session, const std::string& noise_set);
  void send_other(const StationSettings& s, const Session& session, const std::string& noise_set);
  // Puts a device's file in place under its working name: a link is placed
  // as a link to the same file, a plain file is copied with its permissions.
  bool place(const std::string& from, const std::string& to);
  // The working name of the device's module in this edition.
  std::string module_name(const StationSettings& s) const;
  // The camera modules in `inst_dir` other than the working copy `kept`
  // (all when empty), as the folder spells them.
  std::vector<std::string> other_modules(const std::string& inst_dir, const std::string& kept) const;

  // A tool to run, or (without a program) a step to take after the tools before it.
  struct Step {
    std::string program, arguments, folder;
    std::function<void()> then;
  };

  Processes& processes_;
  const Files& files_;
  FaultHandler fault_;
  EventLoop& loop_;
  Edition edition_;
  std::chrono::milliseconds run_limit_;
  std::deque<Step> steps_;
  std::unique_ptr<Child> running_;
  std::string running_program_;
  std::int64_t running_since_ms_ = 0;
  bool pumping_ = false;
  std::unique_ptr<Timer> poll_;

  std::optional<CamMode> mode_;
  std::string dcc_exe_, dcc_dir_;
  std::string sent_;
};

}  // namespace orvexa::devices
