// The DRTech capture programs started and stopped through the desktop.

#include <gtest/gtest.h>

#include "../station/fakes.h"

namespace orvexa {
namespace {

// Checks when a panel's capture program is launched, by comparing the recorded launches in order.
// With a desktop that can list windows, an open program window holds a launch back; with a blind
// one, repeated starts must still give a single launch. The last test reaches the same rule
// through the station's settings, read twice.
TEST(PanelPrograms, StartedOnlyWhenTheirWindowIsMissing) {
  test::RecordingProcesses processes;
  test::FakeDesktop desktop;
  VirtualClock clock;
  devices::DesktopPanelPrograms panels(processes, desktop, clock);
  desktop.windows = {"DRTech Interface"};
  panels.start("DRTech 810", "c:\\orvex");
  panels.start("D3", "c:\\orvex");  // a camera has no program
  EXPECT_TRUE(processes.log.empty());
  desktop.windows.clear();
  panels.start("DRTech 810", "c:\\orvex");
  panels.start("DRTech 810", "c:\\orvex");  // the desktop sees: still missing, started again
  panels.start("DRTech 810 LAN", "c:\\orvex");
  // Each entry has the program first and its folder last. The LAN program runs from its own
  // folder, not from the one passed to start.
  EXPECT_EQ(processes.log, (std::vector<std::string>{"c:\\orvex\\drtechcap.exe||c:\\orvex",
                                                     "c:\\orvex\\drtechcap.exe||c:\\orvex",
                                                     "\\orvd\\drtechlan\\drcap_net.exe||\\orvd\\drtechlan"}));
}

TEST(PanelPrograms, WithoutSightOfWindowsEachProgramStartsOnce) {
  test::RecordingProcesses processes;
  test::FakeDesktop desktop;
  desktop.blind = true;
  VirtualClock clock;
  devices::DesktopPanelPrograms panels(processes, desktop, clock);
  // Three calls leave one entry, yet the LAN panel still starts afterwards, so one panel's launch
  // must not hold back another's.
  for (int i = 0; i < 3; ++i) panels.start("DRTech 810", "c:\\orvex");
  panels.start("DRTech 810 LAN", "c:\\orvex");
  EXPECT_EQ(processes.log, (std::vector<std::string>{"c:\\orvex\\drtechcap.exe||c:\\orvex",
                                                     "\\orvd\\drtechlan\\drcap_net.exe||\\orvd\\drtechlan"}));
  EXPECT_FALSE(NoDesktop().sees_windows());
}

TEST(PanelPrograms, SettingsReadWithoutADisplayStartTheProgramOnce) {
  test::Station s;
  s.desktop.blind = true;
  s.user("bob", "[dr_present]\r\nYES\r\n[capdevice]\r\nDRTech 810\r\n");
  auto& f = s.start();
  f.global_set();
  f.global_set();
  EXPECT_EQ(s.processes.log, std::vector<std::string>{"c:\\orvex\\drtechcap.exe||c:\\orvex"});
}

}  // namespace
}  // namespace orvexa
