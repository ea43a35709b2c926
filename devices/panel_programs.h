#pragma once
// The DRTech capture programs through the desktop: started minimised when the
// settings name a panel, stopped (keys, then a close request) when the
// station closes.

#include <set>
#include <string>

#include "devices/devices.h"
#include "platform/desktop.h"
#include "platform/event_loop.h"
#include "platform/processes.h"

namespace orvexa::devices {

class DesktopPanelPrograms : public PanelPrograms {
 public:
  DesktopPanelPrograms(Processes& processes, Desktop& desktop, EventLoop& loop)
      : processes_(processes), desktop_(desktop), loop_(loop) {}
  void start(const std::string& capdevice, const std::string& inst_dir) override;
  void stop_all() override;

 private:
  Processes& processes_;
  Desktop& desktop_;
  EventLoop& loop_;
  // Programs started while the desktop cannot see windows: whether they still
  // run is unknown, and starting one on every settings read would pile them up.
  std::set<std::string> started_unseen_;
};

}  // namespace orvexa::devices
