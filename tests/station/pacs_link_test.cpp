// The station's PACS link: the sender is started at show only when the
// installation's network settings name a PACS, and the queue's state is
// worded for the main window (waiting, late, refused, a sender that stopped).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "fakes.h"
#include "net/outbox.h"

namespace orvexa {
namespace {

bool started_sender(const test::Station& s) {
  for (const auto& l : s.processes.log)
    if (l.rfind("c:\\orvex\\orvexa-send.exe|", 0) == 0) return true;
  return false;
}

TEST(PacsLink, SenderStartsOnlyWithAPacsAndStopsAtClose) {
  {
    test::Station s;
    s.user("bob", "");
    s.start();
    EXPECT_FALSE(started_sender(s));
    EXPECT_EQ(s.form->pacs.line(0).text, "");
  }
  {
    test::Station s;
    s.user("bob", "");
    s.root.put("c:\\orvex\\network.ini", "[pacs]\r\nae_title=PACS\r\nhost=pacs.local\r\nport=11112\r\n");
    s.processes.running.insert("c:\\orvex\\orvexa-send.exe");
    TForm1& f = s.start();
    ASSERT_TRUE(started_sender(s));
    const std::string& l = s.processes.log.back();
    EXPECT_NE(l.find("--config \"" + s.host("c:\\orvex\\network.ini").string() + "\""), std::string::npos) << l;
    EXPECT_NE(l.find("--outbox \""), std::string::npos) << l;
    EXPECT_EQ(f.pacs.line(0).text, "PACS: all images sent");
    f.FormClose();
    EXPECT_EQ(s.processes.stopped, (std::vector<std::string>{"c:\\orvex\\orvexa-send.exe"}));
  }
  {
    // Settings that cannot be used are told, and nothing is started.
    test::Station s;
    s.user("bob", "");
    s.root.put("c:\\orvex\\network.ini", "[station]\r\nae_title=MUCH-TOO-LONG-AE-TITLE\r\n[pacs]\r\nhost=pacs\r\n");
    TForm1& f = s.start();
    EXPECT_FALSE(started_sender(s));
    ASSERT_FALSE(s.dialogs.transcript.empty());
    EXPECT_NE(s.dialogs.transcript.back().find("at most 16 characters"), std::string::npos);
    EXPECT_TRUE(f.pacs.line(0).warning);
  }
}

TEST(PacsLink, LineWarnsOfLateRefusedAndStoppedSending) {
  test::Station s;
  s.user("bob", "");
  s.root.put("c:\\orvex\\network.ini", "[pacs]\r\nae_title=PACS\r\nhost=pacs.local\r\n");
  s.processes.running.insert("c:\\orvex\\orvexa-send.exe");
  TForm1& f = s.start();
  const auto outbox = s.host(net::kOutboxDir);
  std::filesystem::create_directories(outbox / "failed");
  std::ofstream(outbox / "a.dcm") << "x";
  std::ofstream(outbox / "b.dcm") << "x";
  std::ofstream(outbox / ".sender.status") << "10:02: The PACS cannot be reached\n";
  struct stat st {};
  ASSERT_EQ(::stat((outbox / "a.dcm").c_str(), &st), 0);
  const std::int64_t t = st.st_mtim.tv_sec;

  auto l = f.pacs.line(t + 10);
  EXPECT_EQ(l.text, "PACS: 2 images waiting");
  EXPECT_FALSE(l.warning);
  l = f.pacs.line(t + PacsLink::kLateSeconds + 61);
  EXPECT_TRUE(l.warning);
  EXPECT_EQ(l.text, "PACS: 2 images waiting for 6 min (10:02: The PACS cannot be reached)");
  std::ofstream(outbox / "failed" / "c.dcm") << "x";
  std::ofstream(outbox / "failed" / "c.dcm.txt") << "why";
  l = f.pacs.line(t + 10);
  EXPECT_TRUE(l.warning);
  EXPECT_EQ(l.text, "PACS: 2 images waiting; 1 image refused, see c:\\orvd\\outbox\\failed");
  // A folder put into the outbox is never sent: shown while it stays.
  std::filesystem::create_directories(outbox / "study");
  l = f.pacs.line(t + 10);
  EXPECT_EQ(l.text, "PACS: 2 images waiting; 1 image refused, see c:\\orvd\\outbox\\failed; 1 entry in "
                    "c:\\orvd\\outbox not sent (no image file)");
  // "sent" as a link elsewhere: the sender sends nothing, and the line says why.
  std::filesystem::remove_all(outbox / "study");
  std::filesystem::create_symlink(s.root.dir(), outbox / "sent");
  l = f.pacs.line(t + 10);
  EXPECT_TRUE(l.warning);
  EXPECT_EQ(l.text, "PACS: 2 images waiting; 1 image refused, see c:\\orvd\\outbox\\failed; nothing is sent: "
                    "\"sent\" in the outbox is a link, not a folder");
}

}  // namespace
}  // namespace orvexa
