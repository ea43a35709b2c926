// The network settings file and the outbox queue: what the sender and the
// station rely on without a peer.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "net/outbox.h"
#include "net/settings.h"
#include "setup/network_page.h"
#include "support.h"

namespace orvexa::net {
namespace {

namespace fs = std::filesystem;

TEST(NetworkSettings, ReadWriteAndRefuse) {
  const auto p = parse_settings(
      "; the practice's peers\r\n[Station]\r\nAE_Title = XRAY1 \r\n[pacs]\r\nae_title=PACS\r\nhost=10.0.0.5\r\n"
      "port=11112\r\n[worklist]\r\nhost=ris\r\nport=99999\r\n[tls]\r\nenabled=maybe\r\n[timeouts]\r\nmessage=5\r\n"
      "junk line\r\n");
  EXPECT_EQ(p.settings.our_ae, "XRAY1");
  EXPECT_EQ(p.settings.pacs.host, "10.0.0.5");
  EXPECT_EQ(p.settings.pacs.port, 11112);
  EXPECT_EQ(p.settings.worklist.port, 104);  // the bad value keeps the default
  EXPECT_EQ(p.settings.timeouts.dimse_s, 5);
  EXPECT_EQ(p.problems.size(), 3u);  // port, enabled, the line without "="
  // What is written reads back the same.
  const auto again = parse_settings(format_settings(p.settings));
  EXPECT_TRUE(again.problems.empty());
  EXPECT_EQ(format_settings(again.settings), format_settings(p.settings));

  struct Case {
    const char* ae;
    bool ok;
  } cases[] = {{"ORVEXA", true}, {"", false}, {"   ", false}, {"A23456789012345X", true},
               {"A234567890123456X", false}, {"BAD\\AE", false}, {"TAB\tAE", false}};
  for (const auto& c : cases) EXPECT_EQ(ae_title_problem(c.ae).empty(), c.ok) << c.ae;
  NetworkSettings s;
  s.pacs = {"PACS", "my host", 104};
  s.tls.enabled = true;
  EXPECT_EQ(problems(s).size(), 2u);  // blank in the host; TLS without files
}

struct Folder {
  test::TempRoot root;
  fs::path dir = root.dir();
};

void write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
std::string read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(Outbox, EnqueueNeverReplacesAndMovesKeepOneCopy) {
  Folder f;
  const fs::path outbox = f.dir / "outbox";
  write(f.dir / "a.dcm", "first");
  ASSERT_TRUE(enqueue(f.dir / "a.dcm", outbox).ok);
  write(f.dir / "a.dcm", "second");
  const auto q = enqueue(f.dir / "a.dcm", outbox);
  ASSERT_TRUE(q.ok) << q.error;
  EXPECT_EQ(q.name, "a-2.dcm");
  EXPECT_EQ(read(outbox / "a.dcm"), "first");
  EXPECT_FALSE(enqueue(f.dir / "missing.dcm", outbox).ok);
  // A link is refused, not followed.
  fs::create_symlink(f.dir / "a.dcm", f.dir / "link.dcm");
  EXPECT_FALSE(enqueue(f.dir / "link.dcm", outbox).ok);

  const auto w = waiting(outbox);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_TRUE(move_out(outbox, "a.dcm", kSentFolder).empty());
  write(outbox / "a.dcm", "third");  // the same name again, sent again
  std::string as;
  EXPECT_TRUE(move_out(outbox, "a.dcm", kSentFolder, &as).empty());
  EXPECT_EQ(as, "a-2.dcm");
  EXPECT_EQ(read(outbox / "sent" / "a.dcm"), "first");
  EXPECT_EQ(waiting(outbox).size(), 1u);

  write(outbox / "bad.dcm", "x");
  EXPECT_TRUE(move_out(outbox, "bad.dcm", kFailedFolder).empty());
  write(outbox / "failed" / "bad.dcm.txt", "why");
  write(outbox / ".sender.status", "trouble\n");
  const auto l = look(outbox);
  EXPECT_EQ(l.waiting, 1);
  EXPECT_EQ(l.failed, 1);
  EXPECT_EQ(l.note, "trouble");
  EXPECT_GT(l.oldest, 0);
}

TEST(Outbox, SentFilesAreKeptFifteenDays) {
  Folder f;
  const fs::path sent = f.dir / "sent";
  fs::create_directories(sent);
  write(sent / "old.dcm", "o");
  write(sent / "new.dcm", "n");
  const std::int64_t now = 2'000'000'000;
  const timeval old_times[2] = {{now - 16 * 86400, 0}, {now - 16 * 86400, 0}};
  const timeval new_times[2] = {{now - 14 * 86400, 0}, {now - 14 * 86400, 0}};
  ASSERT_EQ(::utimes((sent / "old.dcm").c_str(), old_times), 0);
  ASSERT_EQ(::utimes((sent / "new.dcm").c_str(), new_times), 0);
  prune_sent(f.dir, now);
  EXPECT_FALSE(fs::exists(sent / "old.dcm"));
  EXPECT_TRUE(fs::exists(sent / "new.dcm"));
}

TEST(NetworkPage, SavesOnlyUsableSettingsAndTestsSayWhatIsMissing) {
  test::TempRoot root;
  root.put("c:\\orvex\\acqdesk.exe", "");
  NetworkPage page(root.files());
  EXPECT_EQ(page.load("c:\\orvex"), "");
  EXPECT_EQ(page.fields.our_ae, "ORVEXA");
  page.fields.pacs_host = "pacs";
  page.fields.pacs_ae = "PACS";
  page.fields.pacs_port = "70000";
  EXPECT_NE(page.save("c:\\orvex").find("PACS port"), std::string::npos);
  EXPECT_FALSE(root.files().file_exists("c:\\orvex\\network.ini"));
  page.fields.pacs_port = "11112";
  EXPECT_EQ(page.save("c:\\orvex"), "");
  NetworkPage again(root.files());
  again.load("c:\\orvex");
  EXPECT_EQ(again.fields.pacs_port, "11112");
  EXPECT_EQ(again.fields.pacs_host, "pacs");
  const auto o = again.test(true);
  EXPECT_FALSE(o.ok());
  EXPECT_EQ(o.text, "No worklist host is set");
}

}  // namespace
}  // namespace orvexa::net
