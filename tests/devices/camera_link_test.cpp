// The camera DR unit through the camera tools: which tool runs with which
// arguments for a technique, and the module files put in place per device.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "../station/fakes.h"
#include "devices/camera/tool_link.h"
#include "platform/text.h"

namespace orvexa {
namespace {

using Log = std::vector<std::string>;
using devices::CamMode;

// The two flags are independent: dcc picks between the station's own tools and digiCamControl, and
// waiting holds until the first activation. Tests compare a whole CamMode with link.mode(), so
// both flags must match.
constexpr CamMode kByTools{.dcc = false, .waiting = false};
constexpr CamMode kByDcc{.dcc = true, .waiting = false};
constexpr CamMode kByToolsWaiting{.dcc = false, .waiting = true};
constexpr CamMode kByDccWaiting{.dcc = true, .waiting = true};

// One row of the rules table. The text in what serves only to name the row in a failure message,
// while expected is the complete log of started tools in order, so a tool too many fails as surely
// as one missing.
struct Send {
  const char* what;
  const char* capdevice;
  // Applied by set_route, since the route belongs to the link and not to the session.
  CamMode cam_mode;
  // When false, the station edition starts no tool at all, whatever the code and noise say.
  bool cam_tab;
  const char* code;
  const char* noise;
  // Each entry reads program|arguments|folder, for example c:\orvex\camctl.exe|10|c:\orvex. An
  // empty log means that nothing may be started.
  Log expected;
};

// The table's tests register as Rules/CameraSend, so the plain TEST further down can use the name
// CameraSend without sharing this fixture.
class CameraSend : public ::testing::TestWithParam<Send> {};

struct Camera {
  StationSettings s;
  Session session;
};

// Copies only what belongs to the settings and the session. The row's cam_mode and noise are left
// out: the first goes to set_route, the second is an argument of nikon_send.
Camera camera_state(const Send& c) {
  Camera cam;
  cam.s.capdevice = c.capdevice;
  cam.session.cam_tab = c.cam_tab;
  cam.session.cam_iso_code = c.code;
  cam.session.inst_dir = "c:\\orvex";
  return cam;
}

// Puts the link on `mode`'s route as the window's creation does (the
// installation's "nikon_alt.txt" asks for digiCamControl; its client is in
// neither program folder here) and, unless the mode still waits, as the
// camera page's first activation does.
void set_route(devices::ToolCameraLink& link, test::TempRoot& root, CamMode mode) {
  const auto marker = root.paths().host("c:\\orvex\\nikon_alt.txt");
  // Both branches are needed because some tests change the route on one root. Removing a marker
  // that does not exist is no error, so the first call may ask for the own tools too.
  if (mode.dcc) root.put("c:\\orvex\\nikon_alt.txt", "");
  else std::filesystem::remove(marker);
  // The marker must be in place or gone before this call, because begin settles the route. It also
  // forgets the code last sent, which is why tests call set_route again to stand for a restart.
  link.begin("c:\\orvex");
  if (!mode.waiting) link.activate();
  // A failed ASSERT leaves only this helper, not the calling test, which then goes on with the
  // wrong route and shows further failures.
  ASSERT_EQ(link.mode(), mode);
}

// Also the folder expected when the client is installed nowhere, so tests without any client file
// still see this path in the log.
const std::string kDccFolder = "c:\\program files\\digiCamControl";

TEST_P(CameraSend, StationEditionRunsTheToolsOfTheRules) {
  const Send& c = GetParam();
  test::RecordingProcesses processes;
  test::TempRoot root;
  ScriptedDialogs dialogs;
  VirtualClock clock;
  devices::ToolCameraLink link(processes, root.files(), clock, Edition::station);
  // Faults the link reports land in the transcript, which is what makes the empty transcript at
  // the end of the test meaningful.
  link.set_fault_handler(test::shown_in(dialogs));
  Camera cam = camera_state(c);
  set_route(link, root, c.cam_mode);
  link.nikon_send(cam.s, cam.session, c.noise);
  EXPECT_EQ(processes.log, c.expected) << c.what;
  // Before the first activation nothing reached the camera, so nothing counts as sent.
  const bool before_activation = c.cam_mode.waiting;
  // After activation the code is recorded even when no tool was started: the rows for a panel, for
  // an unused camera page and for the code ab all expect an empty log but their own code here.
  EXPECT_EQ(link.sent_code(), before_activation ? "xxx" : c.code) << c.what;
  EXPECT_TRUE(dialogs.transcript.empty());
}

// A send made while the link still waits must neither start a tool nor count as sent. If it
// counted, the send after activation would be suppressed as a repeat and the camera would keep its
// old ISO.
TEST(CameraSend, TheTechniquePickedAtStartUpGoesOutAtTheFirstActivation) {
  test::RecordingProcesses processes;
  test::TempRoot root;
  ScriptedDialogs dialogs;
  VirtualClock clock;
  devices::ToolCameraLink link(processes, root.files(), clock, Edition::station);
  link.set_fault_handler(test::shown_in(dialogs));
  Camera cam = camera_state(Send{"", "D3S", kByToolsWaiting, true, "10", "2", {}});
  set_route(link, root, kByToolsWaiting);
  link.nikon_send(cam.s, cam.session, "2");  // the pick at start-up, before the camera page is ready
  EXPECT_TRUE(processes.log.empty());
  EXPECT_TRUE(link.activate());  // the first activation sends again
  // Only the first activation reports true, so a caller can tell it from later returns to the
  // camera page.
  EXPECT_FALSE(link.activate());
  link.nikon_send(cam.s, cam.session, "2");
  // One camctl and one camset entry for two sends and two activations: the early pick left no
  // trace, and the ISO goes out before the noise setting.
  EXPECT_EQ(processes.log, (std::vector<std::string>{"c:\\orvex\\camctl.exe|10|c:\\orvex",
                                                     "c:\\orvex\\camset.exe|4 31 2|c:\\orvex"}));
  link.nikon_send(cam.s, cam.session, "2");  // the same technique again: suppressed
  EXPECT_EQ(processes.log.size(), 2u);
}

// Beginnings of log entries, to be completed with arguments, a bar and the folder. Strings in one
// file are initialised in the order they are defined, so kDccFolder has to stand above kDcc.
const std::string kCamctl = "c:\\orvex\\camctl.exe|";
const std::string kCamset = "c:\\orvex\\camset.exe|";
const std::string kDcc = kDccFolder + "\\CameraControlCmd.exe|/preset nikon_dis /iso ";

// The rows pin the limits. The D3 takes codes 4 to 19 and the D3S goes up to 22. D4 codes run
// three higher: 13 gives ISO 800 as 10 does on the D3, 6 counts as 3 and is too low, and 25 counts
// as 22, the top. Noise goes only to the D3S and D4 on the own tools, with empty sent as 0 and 4
// or x sent as nothing. It is judged apart from the ISO, so D3S code 23 starts camset without
// camctl.
INSTANTIATE_TEST_SUITE_P(
    Rules, CameraSend,
    ::testing::Values(
        Send{"D3 step 6", "D3", kByTools, true, "10", "", {kCamctl + "10|c:\\orvex"}},
        Send{"D3 through digiCamControl", "D3", kByDcc, true, "10", "", {kDcc + "800|" + kDccFolder}},
        Send{"D4 step 6 has its own code", "D4", kByTools, true, "13", "", {kCamctl + "13|c:\\orvex", kCamset + "4 31 0|c:\\orvex"}},
        Send{"D4 through digiCamControl shows the same step", "D4", kByDcc, true, "13", "1", {kDcc + "800|" + kDccFolder}},
        Send{"D3S noise 2 after the ISO", "D3S", kByTools, true, "10", "2", {kCamctl + "10|c:\\orvex", kCamset + "4 31 2|c:\\orvex"}},
        Send{"D3S noise 4 is none", "D3S", kByTools, true, "10", "4", {kCamctl + "10|c:\\orvex"}},
        Send{"D3S empty noise is 0", "D3S", kByTools, true, "10", "", {kCamctl + "10|c:\\orvex", kCamset + "4 31 0|c:\\orvex"}},
        Send{"D3S noise that is no number", "D3S", kByTools, true, "10", "x", {kCamctl + "10|c:\\orvex"}},
        Send{"before the first activation", "D3S", kByToolsWaiting, true, "10", "2", {}},
        Send{"digiCamControl before activation", "D3", kByDccWaiting, true, "10", "", {}},
        Send{"digiCamControl has no noise command", "D3S", kByDcc, true, "10", "2", {kDcc + "800|" + kDccFolder}},
        Send{"camera page not in use", "D3S", kByTools, false, "10", "2", {}},
        Send{"a panel", "DRTech 810", kByTools, true, "10", "2", {}},
        Send{"D3 lowest code", "D3", kByTools, true, "4", "", {kCamctl + "4|c:\\orvex"}},
        Send{"D3 below its ladder", "D3", kByTools, true, "3", "", {}},
        Send{"D3 top of its ladder", "D3", kByTools, true, "19", "", {kCamctl + "19|c:\\orvex"}},
        Send{"D3 above its ladder", "D3", kByTools, true, "20", "", {}},
        Send{"D3S top of the long ladder", "D3S", kByTools, true, "22", "1", {kCamctl + "22|c:\\orvex", kCamset + "4 31 1|c:\\orvex"}},
        Send{"D3S code out of range still sends noise", "D3S", kByTools, true, "23", "1", {kCamset + "4 31 1|c:\\orvex"}},
        Send{"D4 below its own offset", "D4", kByTools, true, "6", "3", {kCamset + "4 31 3|c:\\orvex"}},
        Send{"D4 top", "D4", kByTools, true, "25", "0", {kCamctl + "25|c:\\orvex", kCamset + "4 31 0|c:\\orvex"}},
        Send{"a code that is no number", "D3", kByTools, true, "ab", "", {}}));

// Repeat suppression looks at the ISO code alone. Four sends give six entries: code 10 with noise
// 1, nothing for the change to noise 2, code 11 with noise 2, and the same pair again after the
// restart.
TEST(CameraLink, TheSameCodeIsSentOnceUntilItChangesOrTheStationRestarts) {
  test::RecordingProcesses processes;
  test::TempRoot root;
  ScriptedDialogs dialogs;
  VirtualClock clock;
  devices::ToolCameraLink link(processes, root.files(), clock, Edition::station);
  link.set_fault_handler(test::shown_in(dialogs));
  Camera cam = camera_state(Send{"", "D3S", kByTools, true, "10", "", {}});
  set_route(link, root, kByTools);
  link.nikon_send(cam.s, cam.session, "1");
  link.nikon_send(cam.s, cam.session, "2");  // same ISO, other noise setting: nothing at all
  cam.session.cam_iso_code = "11";
  link.nikon_send(cam.s, cam.session, "2");
  set_route(link, root, kByTools);  // a restart
  link.nikon_send(cam.s, cam.session, "2");
  EXPECT_EQ(processes.log, (Log{kCamctl + "10|c:\\orvex", kCamset + "4 31 1|c:\\orvex", kCamctl + "11|c:\\orvex",
                                kCamset + "4 31 2|c:\\orvex", kCamctl + "11|c:\\orvex", kCamset + "4 31 2|c:\\orvex"}));
}

// These editions need no begin, no activation and no camera page in use, and they do not remember
// the last code. Their limits differ too: records stops at 19 even for the D3S and sends no noise,
// while earlier allows D3S code 22 and noise 4.
TEST(CameraLink, RecordsAndEarlierBuildStartCamctlForEveryCodeWithoutWaiting) {
  struct Case {
    Edition edition;
    const char* capdevice;
    const char* code;
    const char* noise;
    Log expected;
  };
  // Noise 02 shows that the earlier edition passes the text on as it was given instead of
  // rewriting the number as 2. Noise 5 is past the limit and starts no camset, yet the ISO still
  // goes out.
  const Case cases[] = {
      {Edition::records, "D3", "4", "2", {kCamctl + "4|c:\\orvex"}},
      {Edition::records, "D3S", "19", "2", {kCamctl + "19|c:\\orvex"}},
      {Edition::records, "D3S", "20", "2", {}},
      {Edition::earlier, "D3", "20", "", {}},
      {Edition::earlier, "D3S", "22", "4", {kCamctl + "22|c:\\orvex", kCamset + "4 31 4|c:\\orvex"}},
      {Edition::earlier, "D3S", "23", "02", {kCamset + "4 31 02|c:\\orvex"}},
      {Edition::earlier, "D3S", "10", "5", {kCamctl + "10|c:\\orvex"}},
  };
  for (const Case& c : cases) {
    test::RecordingProcesses processes;
    test::TempRoot root;
    ScriptedDialogs dialogs;
    VirtualClock clock;
    devices::ToolCameraLink link(processes, root.files(), clock, c.edition);
    link.set_fault_handler(test::shown_in(dialogs));
    // The waiting mode in this row has no effect, since set_route is not called. The false for
    // cam_tab does matter: it shows that these editions send without the camera page.
    Camera cam = camera_state(Send{"", c.capdevice, kByToolsWaiting, false, c.code, "", {}});
    link.nikon_send(cam.s, cam.session, c.noise);
    link.nikon_send(cam.s, cam.session, c.noise);  // no repeat suppression: sent again
    // Two equal sends must give the expected log twice over. A row that expects nothing stays
    // empty when doubled.
    Log twice = c.expected;
    twice.insert(twice.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(processes.log, twice) << c.capdevice << " " << c.code;
  }
}

// One link is taken through both routes, so the second capture also shows that begin replaces the
// earlier choice. The own tool gets its arguments with a trailing space, which the exact log
// comparison keeps.
TEST(CameraLink, CaptureGoesByTheRoute) {
  test::RecordingProcesses processes;
  test::TempRoot root;
  ScriptedDialogs dialogs;
  VirtualClock clock;
  devices::ToolCameraLink link(processes, root.files(), clock, Edition::station);
  link.set_fault_handler(test::shown_in(dialogs));
  Camera cam = camera_state(Send{"", "D3", kByTools, true, "10", "", {}});
  set_route(link, root, kByTools);
  link.capture(cam.session);
  set_route(link, root, kByDcc);
  link.capture(cam.session);
  EXPECT_EQ(processes.log, (Log{kCamset + "8 0 |c:\\orvex",
                                kDccFolder + "\\CameraControlCmd.exe|/preset nikon_dis /capture|" + kDccFolder}));
}

// The route is chosen as the window is created: digiCamControl where the
// installation asks for it (station edition only), from the 32-bit program
// folder where its client is installed there, else from the 64-bit one.
TEST(CameraLink, TheRouteIsChosenAtTheWindowsCreation) {
  // The field asked stands for the marker file and in_x86 for a client in the 32-bit folder. The
  // first row has the client but no marker, so an installed client alone must not change the
  // route.
  struct Case {
    const char* what;
    Edition edition;
    bool asked, in_x86;
    CamMode mode;
    Log captured;
  } cases[] = {
      {"own tools", Edition::station, false, true, kByToolsWaiting, {kCamset + "8 0 |c:\\orvex"}},
      {"client in neither folder", Edition::station, true, false, kByDccWaiting,
       {kDccFolder + "\\CameraControlCmd.exe|/preset nikon_dis /capture|" + kDccFolder}},
      {"client in the 32-bit folder", Edition::station, true, true, kByDccWaiting,
       {"c:\\program files (x86)\\digiCamControl\\CameraControlCmd.exe|/preset nikon_dis /capture|"
        "c:\\program files (x86)\\digiCamControl"}},
      {"records edition", Edition::records, true, true, kByToolsWaiting, {}},
  };
  for (const Case& c : cases) {
    test::RecordingProcesses processes;
    test::TempRoot root;
    VirtualClock clock;
    devices::ToolCameraLink link(processes, root.files(), clock, c.edition);
    // Both files must exist before begin, which looks for them once and fixes the route and the
    // client's folder.
    if (c.asked) root.put("c:\\orvex\\nikon_alt.txt", "");
    if (c.in_x86) root.put("c:\\program files (x86)\\digiCamControl\\CameraControlCmd.exe", "");
    // Before begin there is no route at all, which is kept apart from the default of the own
    // tools.
    EXPECT_FALSE(link.mode().has_value()) << c.what;
    link.begin("c:\\orvex");
    EXPECT_EQ(link.mode(), c.mode) << c.what;
    // The value xxx stands for nothing sent yet. It differs from the codes in use here, so the
    // first send after begin is not taken for a repeat.
    EXPECT_EQ(link.sent_code(), "xxx") << c.what;
    Camera cam = camera_state(Send{"", "D3", kByTools, true, "10", "", {}});
    // Capture runs here although the link is still waiting, unlike nikon_send, which holds back
    // until activation. The records row leaves the capture out and so expects an empty log.
    if (c.edition == Edition::station) link.capture(cam.session);
    EXPECT_EQ(processes.log, c.captured) << c.what;
  }
}

// The tools really run: the station edition follows each, at most the run
// limit, and tells the operator what went wrong; the other editions start
// camset and go on.
TEST(CameraLink, CaptureWaitsAtMostTheLimitAndSaysWhatWentWrong) {
  test::TempRoot root;
  PosixProcesses processes(root.paths());
  ScriptedDialogs dialogs;
  VirtualClock clock;
  // Replaces the tool between captures. The script needs its execute bit, or it could not be
  // started as a program.
  const auto tool = [&](const char* script) {
    root.put("c:\\orvex\\camset.exe", script);
    ::chmod(root.paths().host("c:\\orvex\\camset.exe").c_str(), 0755);
  };
  // A limit of 300 ms keeps the test short while leaving the quick script ample time to finish.
  devices::ToolCameraLink link(processes, root.files(), clock, Edition::station, std::chrono::milliseconds(300));
  link.set_fault_handler(test::shown_in(dialogs));
  Camera cam = camera_state(Send{"", "D3", kByTools, true, "10", "", {}});
  set_route(link, root, kByTools);
  // The script writes to a relative path, so finding args.txt in c:\orvex also proves the tool's
  // working folder. The trailing space of the arguments is gone because the shell sees two
  // separate words, 8 and 0.
  tool("#!/bin/sh\necho \"$@\" > args.txt\n");
  link.capture(cam.session);
  bool after = false;
  // The file is read inside the callback, not after the loop, so the flag becomes true only if the
  // tool had already written its output when the queued step ran.
  link.when_idle([&] { after = root.get("c:\\orvex\\args.txt") == "8 0\n"; });
  ASSERT_TRUE(test::run_until(clock, [&] { return link.idle(); }));
  EXPECT_TRUE(after);  // the step after the capture came once the tool was done
  EXPECT_TRUE(dialogs.transcript.empty());
  set_route(link, root, kByDcc);  // the digiCamControl client is not installed
  link.capture(cam.session);
  set_route(link, root, kByTools);
  // With exec the shell turns into the sleep itself, so ending the tool's process ends the sleep
  // as well. Its 5 seconds lie far beyond the 300 ms limit.
  tool("#!/bin/sh\nexec sleep 5\n");
  link.capture(cam.session);
  ASSERT_TRUE(test::run_until(clock, [&] { return link.idle(); }));
  // Two different faults, one message each: a client that cannot be started and a tool that ran
  // past the limit. The successful first capture adds nothing.
  EXPECT_EQ(dialogs.transcript,
            (std::vector<std::string>{"Orvexa Image Processing: Unable to run CameraControlCmd.exe",
                                      "Orvexa Image Processing: camset.exe did not finish in time and was ended."}));
  dialogs.transcript.clear();
  // The script that sleeps for 5 seconds is still in place, so an edition that followed its tool
  // would be busy at the idle check and would report a time-out later.
  for (Edition e : {Edition::earlier, Edition::records}) {
    devices::ToolCameraLink other(processes, root.files(), clock, e, std::chrono::milliseconds(300));
    other.set_fault_handler(test::shown_in(dialogs));
    other.capture(cam.session);  // started, not followed: no time-out
    EXPECT_TRUE(other.idle());
  }
  // Lets the loop's time move on, so that a time-out wrongly set by either edition could show up
  // in the transcript.
  clock.advance(1000);
  EXPECT_TRUE(dialogs.transcript.empty());
}

// While a tool runs the loop goes on: timers fire and datagrams are taken,
// and the steps queued behind the tool wait for it, in order.
TEST(CameraLink, TheLoopRunsWhileAToolIsRunning) {
  test::TempRoot root;
  PosixProcesses processes(root.paths());
  ScriptedDialogs dialogs;
  VirtualClock clock;
  // The tool hangs until a file named go appears in its folder, which lets the test decide when it
  // ends. It appends to order.txt, so two runs leave two lines.
  root.put("c:\\orvex\\camset.exe", "#!/bin/sh\nwhile [ ! -e go ]; do sleep 0.02; done\necho \"$@\" >> order.txt\n");
  ::chmod(root.paths().host("c:\\orvex\\camset.exe").c_str(), 0755);
  // The run limit is left at its default, because the 300 ms of the test above could end the tool
  // before the three timer ticks have passed.
  devices::ToolCameraLink link(processes, root.files(), clock, Edition::station);
  link.set_fault_handler(test::shown_in(dialogs));
  Camera cam = camera_state(Send{"", "D3", kByTools, true, "10", "", {}});
  set_route(link, root, kByTools);
  std::vector<std::string> steps;
  link.capture(cam.session);
  link.when_idle([&] { steps.push_back("after the first capture"); });
  link.capture(cam.session);
  link.when_idle([&] { steps.push_back("after the second capture"); });
  // Both captures have returned while the first tool still hangs, so capture only queues or starts
  // the work and does not block its caller.
  EXPECT_FALSE(link.idle());
  int ticks = 0;
  auto timer = clock.create_timer([&] { ++ticks; });
  timer->set_interval(100);
  timer->set_enabled(true);
  int posted = 0;
  clock.post([&] { ++posted; });
  // Three ticks at an interval of 100 can only come if the loop keeps turning while the tool runs.
  ASSERT_TRUE(test::run_until(clock, [&] { return ticks >= 3; }));
  EXPECT_EQ(posted, 1);
  // Neither step may have run yet: the first waits for the first tool, the second for both.
  EXPECT_TRUE(steps.empty());
  EXPECT_FALSE(link.idle());
  // The file stays in place, so the second tool finds it at its first check and ends without
  // further help.
  root.put("c:\\orvex\\go", "");
  ASSERT_TRUE(test::run_until(clock, [&] { return link.idle(); }));
  // Each step has to keep its place between the captures. Running both once the link was idle
  // would give the same list, so the empty list checked earlier is the other half of the proof.
  EXPECT_EQ(steps, (std::vector<std::string>{"after the first capture", "after the second capture"}));
  EXPECT_EQ(root.get("c:\\orvex\\order.txt"), "8 0\n8 0\n");
  EXPECT_TRUE(dialogs.transcript.empty());
}

// Each device file holds its own name as content, so reading a working copy tells which device it
// came from: camset.exe containing D4camset.exe was placed for the D4. The test framework builds a
// new fixture for each test, so no files carry over.
struct ModuleFiles : ::testing::Test {
  test::TempRoot root;
  test::RecordingProcesses processes;
  ScriptedDialogs dialogs;
  VirtualClock clock;
  StationSettings s;
  Session session;
  void SetUp() override {
    session.inst_dir = "c:\\orvex";
    s.dr_present = true;
    // Both devices get both module files. Which one is placed therefore follows from the link's
    // rule for the device and edition, not from which file happens to exist.
    for (const char* dev : {"D3", "D4"})
      for (const char* f : {"camset.exe", "camctl.exe", "nkdptp.dll", "type0001.md3", "type0007.md3"})
        root.put(std::string("c:\\orvex\\") + dev + f, std::string(dev) + f);
  }
};

// The second call runs over the D3's copies, so it shows that existing files are overwritten. The
// D4 takes type0007.md3 where the D3 takes type0001.md3.
TEST_F(ModuleFiles, TheDevicesFilesReplaceTheWorkingCopiesAndCapdevNamesIt) {
  devices::ToolCameraLink link(processes, root.files(), clock, Edition::station);
  link.set_fault_handler(test::shown_in(dialogs));
  s.capdevice = "D3";
  link.nikon_fset(s, session);
  EXPECT_EQ(root.get("c:\\orvex\\camset.exe"), "D3camset.exe");
  EXPECT_EQ(root.get("c:\\orvex\\type0001.md3"), "D3type0001.md3");
  EXPECT_EQ(root.get("c:\\orvex\\capdev.txt"), "D3\r\n");
  s.capdevice = "D4";
  link.nikon_fset(s, session);
  for (const char* f : {"camset.exe", "camctl.exe", "nkdptp.dll", "type0007.md3"})
    EXPECT_EQ(root.get(std::string("c:\\orvex\\") + f), std::string("D4") + f);
  EXPECT_EQ(root.get("c:\\orvex\\capdev.txt"), "D4\r\n");
}

// After a change of device exactly that device's module is in the
// installation folder: the tools load whichever module they find first.
TEST_F(ModuleFiles, OnlyTheNewDevicesModuleIsLeftForTheTools) {
  // Each case fits the device from, adds the stray module if there is one, then fits the device
  // to. The list must match exactly, so a leftover module fails the case even when the right one
  // is present.
  struct Case {
    const char* name;
    Edition edition;
    const char* from;
    const char* to;
    const char* stray;  // a module put there by hand, another case of a working name
    std::vector<std::string> modules;  // "name=content", in name order
  };
  const Case cases[] = {
      {"D3 to D4", Edition::station, "D3", "D4", nullptr, {"type0007.md3=D4type0007.md3"}},
      {"D4 to D3", Edition::station, "D4", "D3", nullptr, {"type0001.md3=D3type0001.md3"}},
      {"a stray Type0001 with the D4", Edition::station, "D3", "D4", "Type0001.md3", {"type0007.md3=D4type0007.md3"}},
      // The working copy takes the case of the name already there.
      {"a stray Type0001 with the D3", Edition::station, "D4", "D3", "Type0001.md3", {"Type0001.md3=D3type0001.md3"}},
      // No module of its own: none is left rather than the D3's.
      {"D3 to D7, which has none", Edition::station, "D3", "D7", nullptr, {}},
      {"a panel", Edition::station, "D4", "DRTech 810", nullptr, {}},
      {"earlier build, D4 to D3", Edition::earlier, "D4", "D3", "type0007.md3", {"type0001.md3=D3type0001.md3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devices::ToolCameraLink link(processes, root.files(), clock, c.edition);
    link.set_fault_handler(test::shown_in(dialogs));
    s.capdevice = c.from;
    link.nikon_fset(s, session);
    // The stray has to come after the first fitting and before the second, since it is the change
    // of device that must clear it away.
    if (c.stray) root.put(std::string("c:\\orvex\\") + c.stray, "stray");
    s.capdevice = c.to;
    link.nikon_fset(s, session);
    std::vector<std::string> modules;
    // Names are compared without regard to case because the host may keep Type0001.md3 and
    // type0001.md3 as two files. The whole name must match, so the device's own D4type0007.md3 is
    // not counted.
    for (const auto& e : std::filesystem::directory_iterator(root.paths().host("c:\\orvex")))
      if (iequals(e.path().filename().string(), "type0001.md3") || iequals(e.path().filename().string(), "type0007.md3"))
        modules.push_back(e.path().filename().string() + "=" + root.get("c:\\orvex\\" + e.path().filename().string()));
    // A directory is listed in no defined order, so the names are sorted before the comparison.
    std::sort(modules.begin(), modules.end());
    EXPECT_EQ(modules, c.modules);
    EXPECT_EQ(root.get("c:\\orvex\\capdev.txt"), std::string(c.to) + "\r\n");
    EXPECT_TRUE(dialogs.transcript.empty());
    // The cases share one root, so the modules found are removed by the exact name before the
    // equals sign. Otherwise one case's module would still be there when the next begins.
    for (const auto& m : modules) root.files().remove("c:\\orvex\\" + m.substr(0, m.find('=')));
  }
}

// An installation whose device changed while the old module stayed beside
// the new one (as an earlier build left it) is found out at the settings read.
TEST_F(ModuleFiles, AModuleOfAnotherDeviceIsFoundOut) {
  devices::ToolCameraLink link(processes, root.files(), clock, Edition::station);
  link.set_fault_handler(test::shown_in(dialogs));
  s.capdevice = "D4";
  EXPECT_FALSE(link.stray_modules(s, session));  // no module at all
  link.nikon_fset(s, session);
  EXPECT_FALSE(link.stray_modules(s, session));
  // The D4's type0007.md3 is already in place, so this makes a second module beside it. The
  // capital T checks that the search ignores case.
  root.put("c:\\orvex\\Type0001.md3", "D3type0001.md3");
  EXPECT_TRUE(link.stray_modules(s, session));
  s.dr_present = false;
  EXPECT_FALSE(link.stray_modules(s, session));  // no camera: its files are not looked after
  s.dr_present = true;
  // Fitting the same device again is enough to clear the stray; no change of device is needed.
  link.nikon_fset(s, session);
  EXPECT_FALSE(link.stray_modules(s, session));
  EXPECT_FALSE(root.files().exists("c:\\orvex\\Type0001.md3"));
}

// The fixture does provide D4type0007.md3, so the choice of type0001.md3 comes from the edition
// and not from a missing file.
TEST_F(ModuleFiles, EarlierEditionsAlwaysUseTheFirstModuleSet) {
  devices::ToolCameraLink link(processes, root.files(), clock, Edition::earlier);
  link.set_fault_handler(test::shown_in(dialogs));
  s.capdevice = "D4";
  link.nikon_fset(s, session);
  EXPECT_EQ(root.get("c:\\orvex\\type0001.md3"), "D4type0001.md3");
  EXPECT_FALSE(root.files().exists("c:\\orvex\\type0007.md3"));
}

// A program without a replacement stays as it was, while a module without one is removed, as the
// D7 case above shows. The name in capdev.txt follows the chosen device even when none of its
// files exist.
TEST_F(ModuleFiles, AMissingFileKeepsTheOldCopyAndCapdevIsStillWritten) {
  devices::ToolCameraLink link(processes, root.files(), clock, Edition::station);
  link.set_fault_handler(test::shown_in(dialogs));
  s.capdevice = "D3";
  link.nikon_fset(s, session);
  s.capdevice = "D7";  // no files of its own
  link.nikon_fset(s, session);
  EXPECT_EQ(root.get("c:\\orvex\\camctl.exe"), "D3camctl.exe");
  EXPECT_EQ(root.get("c:\\orvex\\capdev.txt"), "D7\r\n");
  // With no DR unit present nikon_fset leaves capdev.txt alone, so it still names the D7 although
  // the settings now say D4.
  s.dr_present = false;
  s.capdevice = "D4";
  link.nikon_fset(s, session);
  EXPECT_EQ(root.get("c:\\orvex\\capdev.txt"), "D7\r\n");
}

TEST_F(ModuleFiles, InstalledLinksArePlacedAsLinksToTheSameProgram) {
  namespace fs = std::filesystem;
  // The program lies outside the installation folder, so the link's target cannot be mistaken for
  // one of the device files.
  const fs::path program = root.dir() / "camctl-program";
  root.put("c:\\orvex\\unused", "");
  {
    std::FILE* f = std::fopen(program.c_str(), "wb");
    std::fputs("#!/bin/sh\n", f);
    std::fclose(f);
  }
  fs::permissions(program, fs::perms::owner_all);
  // The fixture has already put a plain file under this name, and create_symlink fails if the name
  // is taken.
  fs::remove(root.paths().host("c:\\orvex\\D3camctl.exe"));
  fs::create_symlink(program, root.paths().host("c:\\orvex\\D3camctl.exe"));
  devices::ToolCameraLink link(processes, root.files(), clock, Edition::station);
  link.set_fault_handler(test::shown_in(dialogs));
  s.capdevice = "D3";
  link.nikon_fset(s, session);
  const fs::path placed = root.paths().host("c:\\orvex\\camctl.exe");
  // This must stop the test on failure, because read_symlink throws when given something that is
  // not a link.
  ASSERT_TRUE(fs::is_symlink(placed));
  // The placed link leads straight to the program and not to D3camctl.exe, so it does not depend
  // on the device file it was made from.
  EXPECT_EQ(fs::read_symlink(placed), program);
  // A plain file keeps its permissions: a copied tool can still be run.
  fs::permissions(root.paths().host("c:\\orvex\\D3camset.exe"), fs::perms::owner_all);
  // The second fitting finds the copies of the first still there, among them the link, and has to
  // bring over the permissions that were changed in between.
  link.nikon_fset(s, session);
  EXPECT_NE(fs::status(root.paths().host("c:\\orvex\\camset.exe")).permissions() & fs::perms::owner_exec,
            fs::perms::none);
}

}  // namespace
}  // namespace orvexa
