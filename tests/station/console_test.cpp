// The exposure console beyond loading: the step buttons with their limits
// and sends, the Expose button's branches, the GXR generator's reports and
// lamps, and the generator control dialog's prep sequence with its
// one-minute window, all on the virtual clock with recorded devices.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/gxr/protocol.h"
#include "fakes.h"

namespace orvexa {
namespace {

namespace gxr = devices::gxr;
using test::Station;

// What went to the devices, without the times of the recorder's entries.
std::vector<std::string> untimed(const std::vector<std::string>& sent) {
  // Lets tests compare what was sent without tying them to the clock: "capture @2700" becomes
  // "capture", and an entry without a time passes through whole. Entries that begin with "camera"
  // are left out altogether.
  std::vector<std::string> out;
  for (const auto& x : sent) {
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (x.rfind("camera", 0) == 0) continue;
    const auto at = x.find(" @");
    out.push_back(at == std::string::npos ? x : x.substr(0, at));
  }
  return out;
}

// Turns a datagram into a vector, the form the reading side takes, which also lets a test shorten
// or lengthen it.
std::vector<std::uint8_t> as_bytes(const gxr::Datagram& d) { return {d.begin(), d.end()}; }

// Each setting is a name in brackets with its value on the next line. Tests append further
// settings to these two bases, one for the GXR generator and one for the portable unit.
const char* const kGxrUser = "[gxr]\r\nYES\r\n[unit_name]\r\nGXR\r\n";
const char* const kPortableUser = "[eq_present]\r\nYES\r\n[eq_comno]\r\n1\r\n[unit_name]\r\nPORT\r\n";

// At a limit the kVp step still sends and rewrites its caption, while mA, time and mAs steps do
// nothing at all. The kVp limits hold only in the direction of the step: from a loaded 200, up
// falls back to 120 but down gives 199.
TEST(ConsoleSteps, LimitsCaptionsAndSends) {
  enum Field { kv, ma, time, mas };
  using B = StepButton;
  // The mAs ceiling falls as kVp rises: step 24 (100 mAs) is reached at 70 kVp, 23 (80) at 90, 22
  // (64) at 110 and 21 (50) at 111. A value already above its ceiling is left alone by an up step
  // and goes down one step at a time, as from 100 to 80 at 115 kVp.
  struct Case {
    const char* what;
    const char* settings;
    Field field;
    int tag;
    B button;
    int kv_tag;  // the kVp the mAs limit depends on
    int want_tag;
    const char* want_caption;  // "-" for unchanged
    std::vector<std::string> sent;
  } cases[] = {
      {"kV down at 40", kGxrUser, kv, 40, B::Down, 0, 40, "40", {"gxr 40 10 20"}},
      {"kV up at 120", kGxrUser, kv, 120, B::Up, 0, 120, "120", {"gxr 120 10 20"}},
      {"kV up from a loaded 200", kGxrUser, kv, 200, B::Up, 0, 120, "120", {"gxr 120 10 20"}},
      {"kV down from a loaded 200", kGxrUser, kv, 200, B::Down, 0, 199, "199", {"gxr 199 10 20"}},
      {"kV up, portable", kPortableUser, kv, 70, B::Up, 0, 71, "71", {"eq V 71"}},
      {"kV down at 40, portable", kPortableUser, kv, 40, B::Down, 0, 40, "40", {"eq V 40"}},
      {"mA up at 400", kGxrUser, ma, 16, B::Up, 0, 16, "-", {}},
      {"mA down at 10", kGxrUser, ma, 0, B::Down, 0, 0, "-", {}},
      {"mA up", kGxrUser, ma, 10, B::Up, 0, 11, "125", {"gxr 70 11 20"}},
      {"mA down", kGxrUser, ma, 16, B::Down, 0, 15, "320", {"gxr 70 15 20"}},
      {"time up at 10 s", kGxrUser, time, 37, B::Up, 0, 37, "-", {}},
      {"time up to 10 s", kGxrUser, time, 36, B::Up, 0, 37, "10000", {"gxr 70 10 37"}},
      {"time down at 1 ms", kGxrUser, time, 0, B::Down, 0, 0, "-", {}},
      {"time down to 1 ms", kGxrUser, time, 1, B::Down, 0, 0, "    1", {"gxr 70 10 0"}},
      {"mAs up to 80 at 90 kVp", kPortableUser, mas, 22, B::Up, 90, 23, "80", {"eq M 23"}},
      {"mAs up stops at 80 at 90 kVp", kPortableUser, mas, 23, B::Up, 90, 23, "-", {}},
      {"mAs up stops at 50 at 111 kVp", kPortableUser, mas, 21, B::Up, 111, 21, "-", {}},
      {"mAs up stops at 64 at 110 kVp", kPortableUser, mas, 22, B::Up, 110, 22, "-", {}},
      {"mAs up to 100 at 70 kVp", kPortableUser, mas, 23, B::Up, 70, 24, "100", {"eq M 24"}},
      {"mAs 100 kept at 115 kVp", kPortableUser, mas, 24, B::Up, 115, 24, "-", {}},
      {"mAs 100 stepped down at 115 kVp", kPortableUser, mas, 24, B::Down, 115, 23, "80", {"eq M 23"}},
      {"mAs down at 0.4", kPortableUser, mas, 0, B::Down, 70, 0, "-", {}},
  };
  for (const auto& c : cases) {
    Station s;
    s.user("bob", c.settings);
    TForm1& f = s.start();
    // These are the starting values the expected sends are built from, for example "gxr 70 11 20"
    // after one mA step up from 10. They must be set before the tested field's own tag, which
    // overwrites one of them.
    f.pa_kv.tag = c.kv_tag ? c.kv_tag : 70;
    f.pa_ma.tag = 10;
    f.pa_time.tag = 20;
    // Indexed by the Field enum, so the panels have to stay in the enum's order.
    PanelModel* fields[] = {&f.pa_kv, &f.pa_ma, &f.pa_time, &f.pa_mas};
    PanelModel& p = *fields[c.field];
    p.tag = c.tag;
    // A marker that no step produces, so a caption still reading "-" shows that the handler left
    // it alone.
    p.caption = "-";
    // Any position other than 5 would do; it makes the return to 5 after a kVp step visible.
    f.bu_kvp.item_index = 8;
    // Drops what start-up sent, leaving only the sends of the one click.
    s.rec.sent.clear();
    switch (c.field) {
      case kv: f.sp_kVClick(c.button); break;
      case ma: f.sp_maClick(c.button); break;
      case time: f.sp_timeClick(c.button); break;
      case mas: f.sp_masClick(c.button); break;
    }
    EXPECT_EQ(p.tag, c.want_tag) << c.what;
    EXPECT_EQ(p.caption, c.want_caption) << c.what;
    EXPECT_EQ(untimed(s.rec.sent), c.sent) << c.what;
    if (c.field == kv) {
      // A kVp step takes the kVp adjustment back to "0" and shows the kVp on the DR page.
      EXPECT_EQ(f.bu_kvp.item_index, 5) << c.what;
      EXPECT_EQ(f.pa_kvpadj.caption, c.want_caption) << c.what;
    }
  }
}

// A report carries the kVp itself but ladder steps for mA and time. The mAs shown is worked out
// from them: step 7 is 50 mA and step 17 is 100 ms, which gives 5.00. The console's 120 kVp button
// limit does not apply to reports, so 255 is shown.
TEST(ConsoleReports, ConsoleReportsAreShown) {
  struct Case {
    int kv, ma, time;
    std::vector<std::string> captions;  // kV, mA, time, mAs
  } cases[] = {
      {80, 7, 17, {"80", "50", "  100", " 5.00"}},
      {70, 10, 27, {"70", "100", " 1000", "  100"}},
      {40, 0, 0, {"40", "10", "    1", " 0.01"}},
      {255, 16, 37, {"255", "400", "10000", " 4000"}},
  };
  for (const auto& c : cases) {
    Station s;
    s.user("bob", std::string(kGxrUser) + "[dr_present]\r\nYES\r\n");
    TForm1& f = s.start();
    // The computed mAs changes the caption only. The tag is the portable unit's ladder step and
    // must still be 9 after the report.
    f.pa_mas.tag = 9;
    s.rec.sent.clear();
    s.rec.report(as_bytes(gxr::console_report(c.kv, c.ma, c.time)));
    EXPECT_EQ((std::vector<std::string>{f.pa_kv.caption, f.pa_ma.caption, f.pa_time.caption, f.pa_mas.caption}),
              c.captions)
        << c.kv << " " << c.ma << " " << c.time;
    EXPECT_EQ(f.pa_mas.tag, 9);
    // 16 and 37 are the top steps of the two ladders, 400 mA and 10 s; a tag beyond them would
    // have no caption.
    EXPECT_LE(f.pa_ma.tag, 16);
    EXPECT_LE(f.pa_time.tag, 37);
    EXPECT_TRUE(s.rec.sent.empty());  // a report is shown, never sent back
  }
}

// A report outside the ladders or the generator's kVp range is no technique:
// never shown, so never stored into the chart, and told.
TEST(ConsoleReports, ReportsOutsideTheLaddersAreRefused) {
  // The values 17, 38 and 39 lie one past the mA, time and kVp ranges. In the first case both mA
  // and time are out of range and the message names mA, so mA is checked before time.
  struct Case {
    int kv, ma, time;
    const char* told;
  } cases[] = {
      {90, 200, 255, "Generator report ignored: mA step 200 is outside its range"},
      {90, 17, 0, "Generator report ignored: mA step 17 is outside its range"},
      {90, 0, 38, "Generator report ignored: time step 38 is outside its range"},
      {39, 0, 0, "Generator report ignored: kVp 39 is outside its range"},
  };
  for (const auto& c : cases) {
    Station s;
    s.user("bob", std::string(kGxrUser) + "[dr_present]\r\nYES\r\n");
    TForm1& f = s.start();
    // A good report first, so the panels hold known values that a refused one could be seen to
    // overwrite.
    s.rec.report(as_bytes(gxr::console_report(80, 7, 17)));
    const std::vector<std::string> before = {f.pa_kv.caption, f.pa_ma.caption, f.pa_time.caption, f.pa_mas.caption};
    s.rec.report(as_bytes(gxr::console_report(c.kv, c.ma, c.time)));
    EXPECT_EQ((std::vector<std::string>{f.pa_kv.caption, f.pa_ma.caption, f.pa_time.caption, f.pa_mas.caption}),
              before)
        << c.told;
    // The tags are checked as well as the captions, because the next step button starts from the
    // tag: a refused report must not shift it.
    EXPECT_EQ((std::vector<int>{f.pa_kv.tag, f.pa_ma.tag, f.pa_time.tag}), (std::vector<int>{80, 7, 17})) << c.told;
    EXPECT_EQ(f.generator_notice, c.told);
  }
  // Where the link waits for the echo, an echo outside the ladders is not shown either.
  Station e(Edition::earlier);
  // In the earlier edition the reply comes back from the send itself, so this path meets the same
  // range check without going through the report handler.
  e.user("bob", kGxrUser);
  TForm1& g = e.start();
  g.pa_kv.tag = 70;
  g.pa_ma.tag = 10;
  g.pa_time.tag = 20;
  g.pa_ma.caption = "100";
  // Only the mA step, 99, is outside its ladder. The whole echo is refused, and the panel keeps
  // step 10 and its caption of 100 mA.
  e.rec.gxr_echo = devices::GxrEcho{false, 70, 99, 20};
  g.sp_timeClick(StepButton::Up);
  EXPECT_EQ(g.pa_ma.caption, "100");
  EXPECT_EQ(g.pa_ma.tag, 10);
  EXPECT_EQ(g.generator_notice, "Generator report ignored: mA step 99 is outside its range");
}

// A flood the link could not keep is told on the status line, with how many
// reports went.
TEST(ConsoleReports, AFloodIsToldOnTheStatusLine) {
  Station s;
  s.user("bob", kGxrUser);
  TForm1& f = s.start();
  // The station has to have registered its handler during start-up; the test stops here rather
  // than call an empty one.
  ASSERT_TRUE(s.rec.flood_handler);
  s.rec.flood_handler(744);
  EXPECT_EQ(f.generator_notice, "GXR: 744 reports dropped (too many at once)");
}

TEST(ConsoleReports, OddDatagramsChangeNothing) {
  Station s;
  s.user("bob", std::string(kGxrUser) + "[dr_present]\r\nYES\r\n");
  TForm1& f = s.start();
  // Calls the read handler directly, so datagrams of any length can be tried. The good report sets
  // a known display first.
  f.gxr_serverUDPRead(as_bytes(gxr::console_report(80, 7, 17)));
  const std::vector<std::string> before = {f.pa_kv.caption, f.pa_ma.caption, f.pa_time.caption, f.pa_mas.caption};
  // Its values, 99, 1 and 1, all differ from those on display, so accepting any of the malformed
  // copies would change a caption.
  auto report = as_bytes(gxr::console_report(99, 1, 1));
  std::vector<std::vector<std::uint8_t>> odd = {
      {},
      {0xC9},
      std::vector<std::uint8_t>(report.begin(), report.begin() + 6),  // cut before the time index
      [&] { auto r = report; r.push_back(0); return r; }(),           // 15 bytes
      std::vector<std::uint8_t>(65507, 0xC9),
      as_bytes(gxr::make_datagram(0x0A, 99, 1, 1)),  // not a report
      as_bytes(gxr::status_report(2)),               // not a status
  };
  for (const auto& d : odd) f.gxr_serverUDPRead(d);
  EXPECT_EQ((std::vector<std::string>{f.pa_kv.caption, f.pa_ma.caption, f.pa_time.caption, f.pa_mas.caption}), before);
  // The lamps and the dialog state are checked too, since a status value taken by mistake would
  // show there and not in the captions.
  EXPECT_EQ(f.pa_prep.color, GxrPanel::kIdle);
  EXPECT_EQ(f.pa_exp.color, GxrPanel::kIdle);
  EXPECT_EQ(f.gxrcontrol.state(), GxrState::off);
}

// The click asks for mA step 11, but the generator answers with step 10 and time step 19. The
// panels show the answer, 100 mA and 160 ms, not the request. The gxrerr setting decides only
// whether the dialog appears; the display is corrected either way.
TEST(ConsoleSteps, AnEchoThatNeverCameIsShownAndTold) {
  for (const char* showerr : {"YES", "NO"}) {
    Station s(Edition::earlier);
    s.user("bob", std::string(kGxrUser) + "[gxrerr]\r\n" + showerr + "\r\n");
    TForm1& f = s.start();
    f.pa_kv.tag = 70;
    f.pa_ma.tag = 10;
    f.pa_time.tag = 20;
    s.rec.gxr_echo = devices::GxrEcho{false, 70, 10, 19};
    f.sp_maClick(StepButton::Up);
    EXPECT_EQ(s.rec.sent.back(), "gxr 70 11 20");
    EXPECT_EQ(f.pa_ma.caption, "100");  // what the generator answered
    EXPECT_EQ(f.pa_time.caption, "  160");
    const std::vector<std::string> told = {"Communications Error: Message not Sent to GXR."};
    EXPECT_EQ(s.dialogs.transcript, std::string(showerr) == "YES" ? told : std::vector<std::string>{}) << showerr;
    s.dialogs.transcript.clear();
    // Now the echo reports success with time step 20, which is 200 ms, and no message may appear
    // even with gxrerr on.
    s.rec.gxr_echo = devices::GxrEcho{true, 70, 10, 20};
    f.sp_timeClick(StepButton::Up);
    EXPECT_EQ(f.pa_time.caption, "  200");
    EXPECT_TRUE(s.dialogs.transcript.empty());
  }
}

// The GXR branch is taken first when its button setting is exactly "YES", then the portable unit
// if its port is available; otherwise nothing is sent.
TEST(Expose, BranchesByConfiguration) {
  struct Case {
    const char* what;
    Edition edition;
    std::string settings;
    bool port_ok;
    std::vector<std::string> sent;  // the camera's capture after the exposure
    // For example, a camera delay of 700 ms plus the 2000 ms lock gives 2700. The cases without
    // eq_cdelay take 3500, a delay of 1500 plus the same lock. Zero means that no timed sequence
    // starts.
    std::int64_t sequence_ms;       // until the button is back: the camera delay and the lock
    bool dialog;
  } cases[] = {
      {"portable with the camera page", Edition::station,
       std::string(kPortableUser) + "[dr_present]\r\nYES\r\n[eq_cdelay]\r\n700\r\n", true,
       {"eq RD", "capture"}, 2700, false},
      {"portable without the camera page", Edition::station, kPortableUser, true, {"eq RD"}, 3500, false},
      {"portable, port not available", Edition::station, std::string(kPortableUser) + "[dr_present]\r\nYES\r\n",
       false, {}, 0, false},
      {"neither", Edition::station, "", true, {}, 0, false},
      {"GXR prep", Edition::station, std::string(kGxrUser) + "[gxr_expbutton]\r\nYES\r\n", true, {"gxr cmd 95 1"}, 0,
       true},
      {"GXR prep wins over the portable unit", Edition::station,
       std::string(kPortableUser) + "[gxr_expbutton]\r\nYES\r\n", true, {"gxr cmd 95 1"}, 0, true},
      {"lower-case yes shows the button but takes the portable branch", Edition::station,
       std::string(kPortableUser) + "[gxr_expbutton]\r\nyes\r\n", true, {"eq RD"}, 3500, false},
      {"earlier build: the camera whatever the capture device", Edition::earlier, kPortableUser, true,
       {"eq RD", "capture"}, 3500, false},
      {"records edition: the camera whatever the capture device", Edition::records, kPortableUser, true,
       {"eq RD", "capture"}, 3500, false},
  };
  for (const auto& c : cases) {
    Station s(c.edition);
    s.user("bob", c.settings);
    TForm1& f = s.start();
    // Shows the button whatever the settings made of it, so the configurations without one can be
    // pressed too.
    f.bu_expose.visible = true;
    s.rec.portable_port = c.port_ok;
    s.rec.sent.clear();
    s.processes.log.clear();
    const auto t0 = s.clock.now_ms();
    f.bu_exposeClick();
    // The sequence runs on the loop's timers: the handler returns at once,
    // and the button stays off until the lock is over.
    EXPECT_EQ(s.clock.now_ms(), t0) << c.what;
    EXPECT_EQ(f.exposing(), c.sequence_ms > 0) << c.what;
    // The 60 second bound ends the loop if the sequence never finishes; the duration check below
    // then fails instead of the test hanging.
    while (f.exposing() && s.clock.now_ms() - t0 < 60000) {
      EXPECT_FALSE(f.bu_expose.enabled) << c.what;
      f.bu_exposeClick();  // a second press meanwhile fires nothing
      // Steps of 100 ms divide the expected durations evenly, so the elapsed time can be compared
      // exactly below.
      s.clock.advance(100);
    }
    // The camera goes through its link (the loop's own timers, running
    // meanwhile, may start their scripts).
    for (const auto& started : s.processes.log) EXPECT_EQ(to_upper(started).find("CAMSET"), std::string::npos) << c.what;
    EXPECT_EQ(untimed(s.rec.sent), c.sent) << c.what;
    EXPECT_EQ(s.clock.now_ms() - t0, c.sequence_ms) << c.what;
    // Reads the raw entries, because the time that untimed() cuts off is what matters here. With a
    // 2700 ms sequence and a 2000 ms lock, the capture belongs at 700 ms after the press.
    for (const auto& sent : s.rec.sent) {  // the capture comes after the camera delay
      if (sent.starts_with("capture")) {
        EXPECT_EQ(sent, "capture @" + std::to_string(t0 + c.sequence_ms - TForm1::kExposeLockMs)) << c.what;
      }
    }
    EXPECT_TRUE(f.bu_expose.enabled) << c.what;
    EXPECT_EQ(f.gxrcontrol.visible, c.dialog) << c.what;
    EXPECT_EQ(s.sound.played, c.dialog ? std::vector<std::string>{"prep.wav"} : std::vector<std::string>{})
        << c.what;
    EXPECT_EQ(f.gxrcontrol.state(), c.dialog ? GxrState::pstart : GxrState::off) << c.what;
  }
}

// A station on the GXR generator with its prep dialog, past start-up.
struct GxrStation : Station {
  // The 800 ms camera delay is the figure the timing checks below rely on. Clearing the sends
  // afterwards means the first commands() call returns nothing from start-up.
  GxrStation() {
    user("bob", std::string(kGxrUser) + "[dr_present]\r\nYES\r\n[gxr_expbutton]\r\nYES\r\n[eq_cdelay]\r\n800\r\n");
    start();
    rec.sent.clear();
  }
  TForm1& f() { return *form; }
  void status(int value) { rec.report(as_bytes(gxr::status_report(value))); }
  // Returns what was sent since the previous call and empties the record, so tests also call it
  // just to discard earlier commands.
  std::vector<std::string> commands() {
    auto out = untimed(rec.sent);
    rec.sent.clear();
    return out;
  }
};

// Follows one exposure through its states: the press gives pstart, the prepped report gives
// prepped, and the dialog's own button gives expon after the camera delay. Status 1 is prepping, 3
// prepped, 7 and 15 the exposure, and 0 idle.
TEST(PrepSequence, PrepExposeAndTheGeneratorGoingIdle) {
  GxrStation s;
  TForm1& f = s.f();
  Tgxrcontrol& d = f.gxrcontrol;
  EXPECT_TRUE(s.rec.called("gxr_init"));
  EXPECT_TRUE(f.pa_expstatus.visible);

  f.bu_exposeClick();
  EXPECT_EQ(s.commands(), std::vector<std::string>{"gxr cmd 95 1"});
  EXPECT_EQ(f.gxrcontrol.state(), GxrState::pstart);
  EXPECT_TRUE(d.visible);
  EXPECT_FALSE(d.bu_expose.enabled);
  EXPECT_FALSE(d.pa_expclock.visible);
  EXPECT_EQ(d.pa_message.caption, "Please Wait - The Generator is Prepping.");

  // While prepping, the panel colour is already active but the lamp image stays off and the
  // dialog's button stays disabled.
  s.status(1);
  EXPECT_EQ(f.pa_prep.color, GxrPanel::kActive);
  EXPECT_TRUE(f.im_prepoff.visible);
  EXPECT_FALSE(d.bu_expose.enabled);

  s.clock.advance(5000);
  s.status(3);
  EXPECT_EQ(f.gxrcontrol.state(), GxrState::prepped);
  EXPECT_TRUE(f.im_prepon.visible);
  EXPECT_FALSE(f.im_prepoff.visible);
  EXPECT_EQ(d.pa_message.caption, "The Generator is Prepped. You have 1 Minute to Expose.");
  EXPECT_TRUE(d.pa_expclock.visible);
  EXPECT_TRUE(d.bu_expose.enabled);
  // The clock starts at the prepped report: the 5 seconds spent prepping are not counted.
  EXPECT_EQ(d.clock_ms(), 0);
  s.clock.advance(20000);
  EXPECT_EQ(d.clock_ms(), 20000);

  s.processes.log.clear();
  d.bu_exposeClick();
  // The camera program starts at the press itself, ahead of the delay, while the generator's
  // command waits until the delay is over.
  EXPECT_EQ(s.processes.log, std::vector<std::string>{"c:\\orvex\\camset.exe|8 0 |c:\\orvex"});
  // The camera delay before the exposure is waited out on a timer: the
  // generator's reports are taken meanwhile.
  EXPECT_TRUE(d.exposing());
  // One millisecond short of the 800: the report is handled, yet no command has gone and the state
  // is still prepped.
  s.clock.advance(799);
  s.status(3);
  EXPECT_EQ(f.pa_prep.color, GxrPanel::kActive);
  EXPECT_TRUE(s.commands().empty());
  EXPECT_EQ(f.gxrcontrol.state(), GxrState::prepped);
  s.clock.advance(1);
  EXPECT_FALSE(d.exposing());
  EXPECT_EQ(f.gxrcontrol.state(), GxrState::expon);
  EXPECT_EQ(s.commands(), std::vector<std::string>{"gxr cmd 95 2"});
  EXPECT_FALSE(d.bu_expose.enabled);
  EXPECT_TRUE(d.visible);

  // Status 7 turns the exposure panel active; the lamp image is checked only after status 15.
  s.status(7);
  EXPECT_EQ(f.pa_exp.color, GxrPanel::kActive);
  s.status(15);
  EXPECT_TRUE(f.im_expon.visible);
  EXPECT_FALSE(f.im_expoff.visible);
  s.status(0);
  EXPECT_FALSE(d.visible);
  EXPECT_EQ(f.gxrcontrol.state(), GxrState::expon);  // idle closes the dialog but cancels nothing
  EXPECT_EQ(f.pa_prep.color, GxrPanel::kIdle);
  EXPECT_EQ(f.pa_exp.color, GxrPanel::kIdle);
  EXPECT_TRUE(f.im_prepoff.visible && f.im_expoff.visible);
  EXPECT_FALSE(f.im_prepon.visible || f.im_expon.visible);

  // The clock stopped with the dialog: no time-out later.
  s.clock.advance(5 * 60000);
  EXPECT_TRUE(s.commands().empty());
}

TEST(PrepSequence, TheMinuteCountsFromEachPreppedReport) {
  GxrStation s;
  TForm1& f = s.f();
  Tgxrcontrol& d = f.gxrcontrol;
  f.bu_exposeClick();
  // Half a minute of prepping; counted into the window, it would close the dialog 30 seconds too
  // early.
  s.clock.advance(30000);  // prepping takes its time; the minute has not begun
  s.status(3);
  s.clock.advance(59999);
  EXPECT_TRUE(d.visible);
  EXPECT_TRUE(d.bu_expose.enabled);
  // Discards the prep command, so the check after the time-out sees just the cancelling pair.
  s.commands();
  // The last millisecond of the minute: the dialog closes and sends the same two commands as
  // Cancel.
  s.clock.advance(1);
  EXPECT_FALSE(d.visible);
  EXPECT_FALSE(d.bu_expose.enabled);
  EXPECT_EQ(f.gxrcontrol.state(), GxrState::off);
  EXPECT_EQ(s.commands(), (std::vector<std::string>{"gxr cmd 95 3", "gxr cmd 95 5"}));

  // Minutes later, a second prep: its prepped report starts a fresh minute.
  s.clock.advance(4 * 60000 + 123);
  f.bu_exposeClick();
  s.clock.advance(10000);
  s.status(3);
  s.clock.advance(1);
  EXPECT_TRUE(d.visible);
  EXPECT_EQ(f.gxrcontrol.state(), GxrState::prepped);
  // A repeated prepped report restarts the minute again.
  s.clock.advance(50000);
  // A prepped report starts the minute only in the pstart state, so the state is put back by hand
  // before the report is repeated.
  f.gxrcontrol.set_state_for_test(GxrState::pstart);
  s.status(3);
  // By now about 109 seconds have passed since the first prepped report, so the dialog can still
  // be open only because the second one restarted the minute.
  s.clock.advance(59000);
  EXPECT_TRUE(d.visible);
  s.commands();
  s.clock.advance(1000);
  EXPECT_FALSE(d.visible);
  EXPECT_EQ(s.commands(), (std::vector<std::string>{"gxr cmd 95 3", "gxr cmd 95 5"}));
}

// A Cancel, the generator going idle or the minute running out during the
// camera delay calls the exposure off: the generator is never told to expose.
TEST(PrepSequence, ACancelDuringTheCameraDelayCallsTheExposureOff) {
  // Each case interrupts the delay in its own way. Cancel and the time-out send the cancelling
  // pair, while idle sends nothing because the generator has already stopped by itself.
  struct Case {
    const char* what;
    std::function<void(GxrStation&)> during;
    std::vector<std::string> commands;
  } cases[] = {
      {"cancel", [](GxrStation& s) { s.f().gxrcontrol.bu_cancelClick(); }, {"gxr cmd 95 3", "gxr cmd 95 5"}},
      {"idle", [](GxrStation& s) { s.status(0); }, {}},
      {"minute up", [](GxrStation& s) { s.clock.advance(600); }, {"gxr cmd 95 3", "gxr cmd 95 5"}},
  };
  for (const auto& c : cases) {
    GxrStation s;
    Tgxrcontrol& d = s.f().gxrcontrol;
    s.f().bu_exposeClick();
    s.status(3);
    // Leaves 500 ms of the minute, less than the 800 ms camera delay, so advancing 600 ms in the
    // last case ends the window with the exposure still pending.
    s.clock.advance(Tgxrcontrol::kExposeWindowMs - 500);
    s.commands();
    d.bu_exposeClick();
    c.during(s);
    EXPECT_FALSE(d.exposing()) << c.what;
    // Long enough for both the delay and the rest of the minute to run out, so a timer left
    // running would show up as an extra command.
    s.clock.advance(5000);
    EXPECT_EQ(s.commands(), c.commands) << c.what;
    EXPECT_NE(s.f().gxrcontrol.state(), GxrState::expon) << c.what;
    EXPECT_FALSE(d.visible) << c.what;
  }
}

// The pair goes out even when the state is already off, so Cancel never depends on the station's
// idea of what the generator is doing.
TEST(PrepSequence, CancelSendsThePairFromAnyState) {
  for (GxrState state : {GxrState::pstart, GxrState::prepped, GxrState::expon, GxrState::off}) {
    GxrStation s;
    TForm1& f = s.f();
    f.bu_exposeClick();
    // Forces the state without running the sequence that leads to it; the press before it has
    // opened the dialog.
    f.gxrcontrol.set_state_for_test(state);
    s.commands();
    f.gxrcontrol.bu_cancelClick();
    EXPECT_EQ(s.commands(), (std::vector<std::string>{"gxr cmd 95 3", "gxr cmd 95 5"})) << static_cast<int>(state);
    EXPECT_EQ(f.gxrcontrol.state(), GxrState::off) << static_cast<int>(state);
    EXPECT_FALSE(f.gxrcontrol.visible) << static_cast<int>(state);
  }
}

// Only pstart accepts a prepped report as the end of a prep. In the other states the lamp follows
// the generator, but the state, the message and the disabled button stay as they were.
TEST(PrepSequence, APreppedReportOutsideAPrepOnlyLightsTheLamp) {
  for (GxrState state : {GxrState::off, GxrState::expon, GxrState::prepped}) {
    GxrStation s;
    TForm1& f = s.f();
    Tgxrcontrol& d = f.gxrcontrol;
    // Opens the dialog first, so that its still being open two minutes later shows that no window
    // ran out.
    f.bu_exposeClick();
    f.gxrcontrol.set_state_for_test(state);
    s.status(3);
    EXPECT_EQ(f.gxrcontrol.state(), state);
    EXPECT_EQ(f.pa_prep.color, GxrPanel::kActive) << static_cast<int>(state);
    EXPECT_TRUE(f.im_prepon.visible) << static_cast<int>(state);
    EXPECT_EQ(d.pa_message.caption, Tgxrcontrol::kPrepping) << static_cast<int>(state);
    EXPECT_FALSE(d.bu_expose.enabled) << static_cast<int>(state);
    // No minute started either.
    s.clock.advance(2 * 60000);
    EXPECT_TRUE(d.visible) << static_cast<int>(state);
  }
}

}  // namespace
}  // namespace orvexa
