// The status bar's "Worklist" button: shown only with a worklist peer, and
// a click never waits on the network: the answer (here a refused
// connection) arrives later through its timer and is told.

#include <QApplication>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "../support.h"
#include "../translating_locale.h"
#include "ui/worklist_button.h"

namespace orvexa::testing {
namespace {

TEST(WorklistButtonView, ShownWithAPeerAndAnsweredOffTheUiThread) {
  test::TempRoot root;
  ScriptedDialogs dialogs;
  bool picked = false;
  WorklistButton::Hooks hooks;
  hooks.inst_dir = [] { return std::string("c:\\orvex"); };
  hooks.pick = [&](const net::WorklistItem&) { return picked = true; };
  QWidget parent;
  WorklistButton button(root.files(), dialogs, hooks, &parent);
  parent.show();

  button.refresh_settings();
  EXPECT_FALSE(button.isVisible());  // no settings
  root.put("c:\\orvex\\network.ini", "[pacs]\nhost=127.0.0.1\nport=104\nae_title=PACS\n");
  button.refresh_settings();
  EXPECT_FALSE(button.isVisible());  // a PACS but no worklist peer

  // Port 1 on loopback: nothing listens there, the connection is refused.
  root.put("c:\\orvex\\network.ini", "[worklist]\nhost=127.0.0.1\nport=1\nae_title=WL\n");
  button.refresh_settings();
  ASSERT_TRUE(button.isVisible());
  const auto before = std::chrono::steady_clock::now();
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  EXPECT_FALSE(button.isEnabled());  // asking
  for (int i = 0; i < 200 && dialogs.transcript.empty(); ++i) QTest::qWait(50);
  ASSERT_EQ(dialogs.transcript.size(), 1u);
  EXPECT_NE(dialogs.transcript[0].find("The worklist could not be asked: Connection refused"), std::string::npos)
      << dialogs.transcript[0];
  EXPECT_TRUE(button.isEnabled());
  EXPECT_EQ(button.text(), "Worklist");
  EXPECT_FALSE(picked);

  // The same under the locale of a German practice (Qt takes LANG for the
  // whole program): still a refused connection, not a dropped association.
  {
    test::CLocaleAtEnd restore;
    ASSERT_EQ(test::use_translating_locale(root.dir()), "");
    QTest::mouseClick(&button, Qt::LeftButton);
    for (int i = 0; i < 200 && dialogs.transcript.size() < 2; ++i) QTest::qWait(50);
    ASSERT_EQ(dialogs.transcript.size(), 2u);
    EXPECT_NE(dialogs.transcript[1].find("The worklist could not be asked: Connection refused"), std::string::npos)
        << dialogs.transcript[1];
  }

  // Settings that cannot be used: told at the click, nothing asked.
  root.put("c:\\orvex\\network.ini", "[worklist]\nhost=127.0.0.1\nport=1\nae_title=BAD\\AE\n");
  QTest::mouseClick(&button, Qt::LeftButton);
  ASSERT_EQ(dialogs.transcript.size(), 3u);
  EXPECT_NE(dialogs.transcript[2].find("cannot be used"), std::string::npos) << dialogs.transcript[2];
  EXPECT_TRUE(button.isEnabled());
}

// Run by tests/net/worklist_faults.sh with the settings of a worklist peer
// that answers "pending" without end in ORVEXA_TEST_ENDLESS_WORKLIST_INI:
// the button's query ends at the step limit and the operator is told which
// limit stopped it.
TEST(WorklistButtonView, EndlessPeerIsStoppedAndTold) {
  const char* ini = std::getenv("ORVEXA_TEST_ENDLESS_WORKLIST_INI");
  if (!ini || !*ini) GTEST_SKIP() << "no endless worklist peer (run by tests/net/worklist_faults.sh)";
  test::TempRoot root;
  std::ifstream in(ini, std::ios::binary);
  root.put("c:\\orvex\\network.ini", std::string(std::istreambuf_iterator<char>(in), {}));
  ScriptedDialogs dialogs;
  bool picked = false;
  WorklistButton::Hooks hooks;
  hooks.inst_dir = [] { return std::string("c:\\orvex"); };
  hooks.pick = [&](const net::WorklistItem&) { return picked = true; };
  QWidget parent;
  WorklistButton button(root.files(), dialogs, hooks, &parent);
  parent.show();
  button.refresh_settings();
  ASSERT_TRUE(button.isVisible());
  QTest::mouseClick(&button, Qt::LeftButton);
  for (int i = 0; i < 1200 && dialogs.transcript.empty(); ++i) QTest::qWait(50);
  ASSERT_EQ(dialogs.transcript.size(), 1u);
  EXPECT_NE(dialogs.transcript[0].find("The worklist could not be asked: The worklist query to "), std::string::npos)
      << dialogs.transcript[0];
  EXPECT_NE(dialogs.transcript[0].find("was stopped: it answered more than 1000 steps"), std::string::npos)
      << dialogs.transcript[0];
  EXPECT_TRUE(button.isEnabled());
  EXPECT_FALSE(picked);
}

}  // namespace
}  // namespace orvexa::testing
