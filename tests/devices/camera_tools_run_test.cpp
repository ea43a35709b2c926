// The camera link running the real camera tools against the simulated
// module, as an installation made by orvexa-admin has them: the module's log
// shows what reached the camera for a picked technique.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../support.h"
#include "devices/camera/tool_link.h"
#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "platform/processes.h"
#include "station/installation.h"

namespace orvexa {
namespace {

namespace fs = std::filesystem;

// Drives the camera link through one technique and one picture per model, with real child
// processes, and judges it by the lines the simulated module leaves in a log file. Environment
// variables carry the log's path and the model, so they are set before the link begins and removed
// once it is idle. Only then is the log read and its whole lines matched exactly, after which the
// installation folder is searched for stray pictures.
std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct ToolsRun : ::testing::TestWithParam<const char*> {};

TEST_P(ToolsRun, TheTechniquesSensitivityAndNoiseReductionReachTheCamera) {
  const std::string model = GetParam();
  test::TempRoot root;
  // /proc/self/exe leads to the running test program, so the tools come from its folder whatever
  // the working directory is.
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  ASSERT_TRUE(root.files().make_folder("c:\\orvex"));
  ASSERT_TRUE(install_camera_tools(root.files(), Edition::station, "c:\\orvex", bin));
  const fs::path log = root.dir() / "camera.log";
  ::setenv("ORVEXA_CAMSIM_LOG", log.c_str(), 1);
  ::setenv("ORVEXA_CAMSIM_MODEL", model.c_str(), 1);
  ::setenv("ORVEXA_CAMSIM", "", 1);

  PosixProcesses processes(root.paths());
  ScriptedDialogs dialogs;
  VirtualClock clock;
  devices::ToolCameraLink link(processes, root.files(), clock, Edition::station);
  link.set_fault_handler(test::shown_in(dialogs));
  StationSettings s;
  s.dr_present = true;
  s.capdevice = model;
  Session session;
  session.inst_dir = "c:\\orvex";
  session.cam_tab = true;
  session.cam_iso_code = model == "D4" ? "13" : "10";  // sensitivity step 6, "800"
  link.begin(session.inst_dir);
  link.activate();
  link.nikon_fset(s, session);
  link.nikon_send(s, session, "2");
  link.capture(session);
  // The calls above count as finished only when the link reports idle; reading the log earlier
  // could miss lines still to come.
  ASSERT_TRUE(test::run_until(clock, [&] { return link.idle(); }));
  ::unsetenv("ORVEXA_CAMSIM_LOG");
  ::unsetenv("ORVEXA_CAMSIM_MODEL");
  ::unsetenv("ORVEXA_CAMSIM");

  EXPECT_TRUE(dialogs.transcript.empty()) << (dialogs.transcript.empty() ? "" : dialogs.transcript.front());
  const auto lines = lines_of(log);
  // The logged index is one below the session's code: 13 gives 12 on the D4, 10 gives 9 on the
  // others, both labelled 800.
  EXPECT_TRUE(has(lines, "set camera 1 0x8117 enum index " + std::string(model == "D4" ? "12" : "9") + " \"800\""))
      << ::testing::PrintToString(lines);
  // Comparing the two truths checks both ways: the line must be there for the D3S and D4 and
  // absent for the D3.
  EXPECT_EQ(has(lines, "set camera 1 0x81D8 unsigned 2"), model != "D3") << ::testing::PrintToString(lines);
  EXPECT_TRUE(has(lines, "start camera 1 0x11")) << ::testing::PrintToString(lines);
  // The station's runs write no file: the capture leaves the picture in the camera.
  for (const auto& e : fs::directory_iterator(root.paths().host("c:\\orvex"))) {
    const std::string ext = e.path().extension().string();
    EXPECT_TRUE(ext != ".nef" && ext != ".jpg") << e.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Models, ToolsRun, ::testing::Values("D3", "D3S", "D4"));

}  // namespace
}  // namespace orvexa
