// Datagrams from the network into the station's GXR report handler: the
// input is a run of datagrams, each a length byte and that many bytes (as
// far as the input goes). Whatever arrives, the console keeps indexes inside
// its ladders, the prep state stays one of its four texts, and a datagram
// that is not a report changes nothing.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/unconnected.h"
#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "platform/processes.h"
#include "station/console.h"
#include "station/gxr_control.h"
#include "station/gxr_panel.h"

namespace {

using namespace orvexa;

struct NoProcesses : Processes {
  Started start(std::string_view, std::string_view, std::string_view) override { return {}; }
  Status shell_open(std::string_view, std::string_view, std::string_view, ShowState) override { return {}; }
  RunResult run_wait(std::string_view, std::string_view, std::string_view, std::chrono::milliseconds) override {
    return {};
  }
};

struct Snapshot {
  std::string kv, ma, time, mas;
  GxrState state;
  unsigned prep, exp;
  bool dialog;
  bool operator==(const Snapshot&) const = default;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  VirtualClock clock;
  StationSettings s;
  Session session;
  s.gxr_on = true;
  s.dr_present = true;
  HeaderModel density, kvp;
  ButtonModel expose;
  devices::UnconnectedGxr gxr;
  devices::UnconnectedPortable portable;
  ScriptedDialogs dialogs;
  NoProcesses processes;
  Console console(Edition::station, s, session, {density, kvp, expose}, [](std::string_view) { return std::string(); }, gxr,
                  portable, clock, dialogs);
  Tgxrcontrol dialog(s, session, gxr, processes, clock);
  GxrPanel panel(console, dialog);
  panel.lamps_idle();
  dialog.request_prep();
  dialog.ShowModal();

  auto snapshot = [&] {
    return Snapshot{console.pa_kv.caption, console.pa_ma.caption, console.pa_time.caption, console.pa_mas.caption,
                    dialog.state(), panel.pa_prep.color, panel.pa_exp.color, dialog.visible};
  };
  std::size_t at = 0;
  while (at < size) {
    const std::size_t want = data[at++];
    const std::size_t n = want < size - at ? want : size - at;
    // A buffer of exactly the datagram's bytes, so a read past them is caught.
    std::vector<std::uint8_t> datagram(data + at, data + at + n);
    at += n;
    const Snapshot before = snapshot();
    panel.gxr_serverUDPRead(datagram);
    const bool report = n >= 5 && n <= 14 && (datagram[3] == 0xC9 || datagram[3] == 0xF0);
    if (!report && !(snapshot() == before)) std::abort();
    if (console.pa_ma.tag < 0 || console.pa_ma.tag > 16 || console.pa_time.tag < 0 || console.pa_time.tag > 37)
      std::abort();
    // A prep stays requested, is prepped, or is cancelled by the minute running out.
    if (dialog.state() != GxrState::pstart && dialog.state() != GxrState::prepped && dialog.state() != GxrState::off) std::abort();
    clock.advance(1000);
  }
  return 0;
}
