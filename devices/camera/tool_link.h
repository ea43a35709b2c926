#pragma once
// The camera DR unit driven through the camera tools (camctl for the
// sensitivity, camset for noise reduction and capture) or, when the
// installation says so, through digiCamControl's command-line client.
//
// The station edition sends each ISO code once (a restart or a different
// code sends again) and waits for each tool; the records edition and the
// earlier build start camctl without waiting and send every code.

#include <chrono>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "platform/dialogs.h"
#include "platform/edition.h"
#include "platform/files.h"
#include "platform/processes.h"

namespace orvexa::devices {

class ToolCameraLink : public CameraControl {
 public:
  ToolCameraLink(Processes& processes, const Files& files, Dialogs& dialogs, Edition edition,
                 std::chrono::milliseconds run_limit = std::chrono::milliseconds(30000))
      : processes_(processes), files_(files), dialogs_(dialogs), edition_(edition), run_limit_(run_limit) {}

  void nikon_fset(StationState& s) override;
  bool stray_modules(const StationState& s) const override;
  void nikon_send(StationState& s, const std::string& noise_set) override;
  // The capture that goes with an exposure: camset "8 0 ", or the client's
  // "/preset nikon_dis /capture" on the digiCamControl route, waited for;
  // the other editions start camset and go on.
  void capture(StationState& s) override;

 private:
  // Runs a tool in `folder` and waits for it (never longer than the limit).
  void run(const std::string& program, const std::string& arguments, const std::string& folder);
  // Starts a tool in `folder` without waiting.
  void start(const std::string& program, const std::string& arguments, const std::string& folder, ShowState show);
  void send_station(StationState& s, const std::string& noise_set);
  void send_other(StationState& s, const std::string& noise_set);
  // Puts a device's file in place under its working name: a link is placed
  // as a link to the same file, a plain file is copied with its permissions.
  bool place(const std::string& from, const std::string& to);
  // The working name of the device's module in this edition.
  std::string module_name(const StationState& s) const;
  // The camera modules in `inst_dir` other than the working copy `kept`
  // (all when empty), as the folder spells them.
  std::vector<std::string> other_modules(const std::string& inst_dir, const std::string& kept) const;

  Processes& processes_;
  const Files& files_;
  Dialogs& dialogs_;
  Edition edition_;
  std::chrono::milliseconds run_limit_;
};

}  // namespace orvexa::devices
