#pragma once
// The device families the station drives, each behind an interface the
// windows are handed at construction (like the host services). A family's
// implementation keeps its wire format (pure encoding and decoding) apart
// from its transport; tests hand in recorders, and the simulators speak the
// far side at the real transport.
//
// A member takes what it needs as arguments, so a device never reaches into
// a window: the user's settings and the operator's session come in read-only,
// and what a device must remember between calls (the camera's route and the
// code it sent last, the generator's exposure sequence) it keeps itself.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/state.h"
#include "platform/status.h"

namespace orvexa::devices {

// Where a link that works on its own time (a tool followed on the event loop,
// a sensor read on a thread of its own) tells a failure the operator must
// see. The link only says what failed; the window that owns it shows it.
using FaultHandler = std::function<void(const Status&)>;

// What the generator sent back for a technique, where the link waits for
// its echo (the earlier build and the records edition).
struct GxrEcho {
  bool confirmed = false;  // the echo matched what was sent
  int kv = 0, ma_index = 0, time_index = 0;
};

// The GXR generator, through its interface program over loopback UDP.
class GxrLink {
 public:
  virtual ~GxrLink() = default;
  // Each report datagram exactly as it arrived, on the event loop's thread;
  // the station window sets it.
  using ReportHandler = std::function<void(std::span<const std::uint8_t>)>;
  virtual void set_report_handler(ReportHandler handler) = 0;
  // Opens the socket and listens for the generator's reports.
  virtual void gxr_init() = 0;
  // Sends a technique: kVp, and the mA and time ladder indexes. A link that
  // waits for the generator's echo returns what came back; one that does
  // not returns nothing (the reports then follow on their own).
  virtual std::optional<GxrEcho> gxr_send(int kv, int ma_index, int time_index) = 0;
  // A command of the prep and expose sequence (command 95 and its argument).
  virtual void gxr_sendcmd(int command, int argument) = 0;
  // Reports are taken only from the interface program's port; datagrams from
  // any other local program are dropped, and the first one is handed to the
  // stranger handler (on the event loop's thread) so the operator is told once.
  using StrangerHandler = std::function<void(std::uint16_t from_port)>;
  virtual void set_interface_port(std::uint16_t) {}
  virtual void set_stranger_handler(StrangerHandler) {}
  // Datagrams that came faster than the station took them were dropped, the
  // oldest first; told once, with how many had gone by then.
  using FloodHandler = std::function<void(std::uint64_t dropped)>;
  virtual void set_flood_handler(FloodHandler) {}
};

// The wireless portable generator on a serial port.
class PortableLink {
 public:
  virtual ~PortableLink() = default;
  // One setting: `kind` "V" for kVp, "M" for the mAs step; `value` in decimal.
  virtual void eq_set(const StationSettings& s, const std::string& kind, const std::string& value) = 0;
  // The expose frame. False when nothing was sent: no port configured, or
  // the port not available (told when errors are shown).
  virtual bool eq_expose(const StationSettings& s) = 0;
};

// How the station edition drives the camera: through digiCamControl (when its
// client is installed) or through its own tools, and whether the settings still
// wait for the camera page's first activation (until then nothing reaches the
// camera).
struct CamMode {
  bool dcc = false;
  bool waiting = true;
  bool operator==(const CamMode&) const = default;
};

// The camera-based DR unit, through the camera tools.
class CameraControl {
 public:
  virtual ~CameraControl() = default;
  // The window was created in the installation `inst_dir`: the camera waits
  // for its page's first activation, nothing counts as sent, and the route
  // (own tools or digiCamControl) is chosen again.
  virtual void begin(const std::string& /*inst_dir*/) {}
  // The camera page was activated: true the first time after `begin`, when
  // the picked technique's settings are now to be sent.
  virtual bool activate() { return false; }
  // The route and whether it still waits (unset before `begin`, and always in
  // the earlier build, which never begins).
  virtual std::optional<CamMode> mode() const { return std::nullopt; }
  // Puts the module files of the settings' capture device in place.
  virtual void nikon_fset(const StationSettings& s, const Session& session) = 0;
  // Whether a camera module other than that of the capture device is where
  // the camera tools could load it (an installation whose device changed
  // before the modules followed the device); the settings read then puts the
  // files in place again although "capdev.txt" names the device.
  virtual bool stray_modules(const StationSettings&, const Session&) const { return false; }
  // Sends the picked technique's camera settings (the session's ISO code);
  // `noise_set` is the row's NOISE_SET.
  virtual void nikon_send(const StationSettings& s, const Session& session, const std::string& noise_set) = 0;
  // Triggers the camera's capture with an exposure. A family without a
  // capture of its own (a recorder, an absent camera) does nothing.
  virtual void capture(const Session&) {}
  // Runs `then` once every tool started so far through this family has
  // ended (at once when none is running). The tools are followed on the
  // event loop, so this is how a step that must come after them waits.
  virtual void when_idle(std::function<void()> then) { then(); }
  // Where the family's failures go (a tool that cannot be started or had to
  // be ended, a module that cannot be removed).
  virtual void set_fault_handler(FaultHandler) {}
};

// What typing a ScanX menu command reached; each step that failed is told
// to the operator on its own.
struct ScanxTyped {
  bool found_scanner = false;  // the scanner's window was brought to the front
  bool keys_sent = false;      // the menu keys were typed into it
  bool found_station = false;  // the station's window was brought back
  std::string key_error;       // why the keys were refused, when it was their fault
};

// The CR plate scanners' programs.
class ScannerControl {
 public:
  virtual ~ScannerControl() = default;
  // Leaves the ScanX program's menu after one of its images was taken (and
  // after "Scan Completed"); looks the program folder up again.
  virtual void miniscan_close() = 0;
  // Asks the Orex/Idexx scanner program to close after one of its images was taken.
  virtual void orex_close() = 0;
  // Looks up the program folder the ScanX utilities are in, and keeps it.
  virtual const std::string& find_scanx() { return scanx_root_ = "C:\\Program Files\\"; }
  // The program folder found last (empty before the first look).
  const std::string& scanx_root() const { return scanx_root_; }
  // Starts the ScanX program (in the folder last found), in `inst_dir`, and
  // types the menu `code` and Enter into its window, then brings the station back.
  virtual ScanxTyped scanx_menu(const std::string& /*inst_dir*/, const std::string& /*code*/) { return {}; }
  // Minimises the ScanX program's window.
  virtual void scanx_minimize() {}

 protected:
  std::string scanx_root_;
};

// The DRTech panels' capture programs that run beside the station.
class PanelPrograms {
 public:
  virtual ~PanelPrograms() = default;
  // Starts the capture program of `capdevice` unless it already runs.
  virtual void start(const std::string& capdevice, const std::string& inst_dir) = 0;
  // Stops every capture program that runs, as the station closes.
  virtual void stop_all() = 0;
};

// The intra-oral (dental) sensor as the scanner source.
class DentalSource {
 public:
  virtual ~DentalSource() = default;
  // Makes the dental sensor (`on`) or the ordinary source the current source.
  virtual void dental_source(bool on) = 0;
  // Where the sensor's failures go: one that cannot be opened, and a scan
  // that fails or cannot be stored.
  virtual void set_fault_handler(FaultHandler) {}
};

// The mini-view file server.
class MiniView {
 public:
  virtual ~MiniView() = default;
  virtual void miniv_start() = 0;
  virtual void miniv_end() = 0;
};

// Everything a station window is handed, one reference per family.
struct Devices {
  GxrLink& gxr;
  PortableLink& portable;
  CameraControl& camera;
  ScannerControl& scanner;
  PanelPrograms& panels;
  DentalSource& dental;
  MiniView& miniview;
};

}  // namespace orvexa::devices
