// The DRTech capture programs' window messages, the programs' start with
// their show state, and the mini-view file server found by its window.

#include <gtest/gtest.h>

#include "fakes.h"

namespace orvexa {
namespace {

using test::Station;
using Log = std::vector<std::string>;

Log lines_of(const LogModel& m) { return Log(m.lines.begin(), m.lines.end()); }

TEST(PanelMessages, ExactlyTheThreeNumbersAreHandled) {
  Station s;
  s.user("bob", "[dr_present]\r\nYES\r\n[capdevice]\r\nDRTech 810\r\n");
  auto& f = s.start();
  for (unsigned n : {0xC000u, 0xC001u, 0xC002u}) EXPECT_TRUE(f.AppHookFunc(n));
  s.clock.advance(500);
  EXPECT_TRUE(f.AppHookFunc(0xC000));
  for (unsigned n : {0u, 0xBFFFu, 0xC003u, 0x1C000u, 0xFFFFFFFFu}) EXPECT_FALSE(f.AppHookFunc(n)) << n;
  EXPECT_EQ(lines_of(f.memo_drtech), (Log{"Switch On", "Switch Off", "Image Captured", "Switch On"}));
  EXPECT_EQ(f.memo_drtech.added, 4u);
  EXPECT_EQ(s.sound.played, (Log{"beep-02.wav", "beep-02.wav"}));
  EXPECT_TRUE(s.dialogs.transcript.empty());

  // A program that posts without end does not grow the list without end,
  // and a burst of switch-ons beeps once, not once a message.
  s.sound.played.clear();
  s.clock.advance(500);
  for (int i = 0; i < 5000; ++i) f.AppHookFunc(i % 2 ? 0xC001 : 0xC000);
  EXPECT_EQ(f.memo_drtech.lines.size(), 1000u);
  EXPECT_EQ(f.memo_drtech.added, 5004u);
  EXPECT_EQ(f.memo_drtech.lines.front(), "Switch On");
  EXPECT_EQ(f.memo_drtech.lines.back(), "Switch Off");
  EXPECT_EQ(s.sound.played, Log{"beep-02.wav"});
}

TEST(PanelMessages, RecordsEditionShowsOneBoxPerKindCountingRepeats) {
  Station r(Edition::records);
  r.user("bob", "");
  auto& g = r.start();
  for (unsigned n : {0xC000u, 0xC001u, 0xC002u}) EXPECT_TRUE(g.AppHookFunc(n));
  EXPECT_FALSE(g.AppHookFunc(0xC003));
  const std::string me = r.dialogs.app_title + ": ";
  EXPECT_EQ(r.dialogs.transcript, (Log{me + "Switch On", me + "Switch Off", me + "Got Image"}));
  EXPECT_TRUE(g.memo_drtech.lines.empty());
  EXPECT_TRUE(r.sound.played.empty());

  // A flood while the boxes are open opens no more boxes: each counts its own.
  for (int i = 0; i < 6000; ++i) g.AppHookFunc(0xC000);
  g.AppHookFunc(0xC002);
  auto texts = [&r] {
    Log t;
    for (const auto& n : r.dialogs.notices) t.push_back(n->text + (n->open ? "" : " [closed]"));
    return t;
  };
  EXPECT_EQ(texts(), (Log{"Switch On (received 6001 times)", "Switch Off", "Got Image (received 2 times)"}));
  EXPECT_EQ(r.dialogs.transcript.size(), 3u);

  // Once the operator has closed a box, the next message of its kind opens a
  // new one that counts from one again.
  r.dialogs.notices[0]->open = false;
  g.AppHookFunc(0xC000);
  g.AppHookFunc(0xC000);
  EXPECT_EQ(texts(), (Log{"Switch On (received 6001 times) [closed]", "Switch Off", "Got Image (received 2 times)",
                          "Switch On (received 2 times)"}));

  g.FormDestroy();  // the hook goes with the window, and so do its boxes
  EXPECT_FALSE(g.AppHookFunc(0xC000));
  for (const auto& n : r.dialogs.notices) EXPECT_FALSE(n->open) << n->text;

  Station e(Edition::earlier);
  e.user("bob", "");
  auto& f = e.start();
  EXPECT_FALSE(f.AppHookFunc(0xC000));
  EXPECT_TRUE(f.memo_drtech.lines.empty());
}

TEST(PanelPrograms, StartedMinimisedWhenTheirWindowIsMissing) {
  Station s;
  s.user("bob", "[dr_present]\r\nYES\r\n[capdevice]\r\nDRTech 810\r\n");
  s.start();
  EXPECT_EQ(s.processes.log, Log{"c:\\orvex\\drtechcap.exe||c:\\orvex"});
  EXPECT_EQ(s.desktop.log, Log{"show DRTech Interface minimized"});

  Station t;
  t.processes.failing.insert("c:\\orvex\\drtechcap.exe");
  t.user("bob", "[dr_present]\r\nYES\r\n[capdevice]\r\nDRTech 810\r\n");
  t.start();
  EXPECT_TRUE(t.desktop.log.empty());  // nothing started, nothing to wait for
}

TEST(MiniView, FoundByItsWindowStartedAndEnded) {
  test::RecordingProcesses processes;
  test::FakeDesktop desktop;
  devices::DesktopMiniView mv(processes, desktop);
  desktop.windows = {"FileServer"};
  mv.miniv_start();
  EXPECT_TRUE(processes.log.empty());
  mv.miniv_end();
  EXPECT_EQ(desktop.log, (Log{"destroy FileServer", "close FileServer"}));

  desktop.windows = {"FileServer - old"};  // the title must match exactly
  desktop.log.clear();
  mv.miniv_end();
  EXPECT_TRUE(desktop.log.empty());
  mv.miniv_start();
  mv.miniv_start();  // still no window: started again, as the desktop can see
  EXPECT_EQ(processes.log, (Log{"c:\\orvd\\miniview\\FileServer.exe||c:\\orvd\\import\\",
                                "c:\\orvd\\miniview\\FileServer.exe||c:\\orvd\\import\\"}));
  EXPECT_EQ(desktop.log.front(), "show FileServer minimized");

  // Without sight of windows it is started once, not at every settings read.
  test::RecordingProcesses p2;
  test::FakeDesktop blind;
  blind.blind = true;
  devices::DesktopMiniView mv2(p2, blind);
  for (int i = 0; i < 3; ++i) mv2.miniv_start();
  EXPECT_EQ(p2.log.size(), 1u);
}

}  // namespace
}  // namespace orvexa
