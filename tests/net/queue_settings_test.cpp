// The network settings file and the outbox queue: what the sender and the
// station rely on without a peer.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "net/dicom.h"
#include "net/outbox.h"
#include "net/sender.h"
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
  ASSERT_TRUE(enqueue(f.dir / "a.dcm", outbox).ok());
  write(f.dir / "a.dcm", "second");
  const auto q = enqueue(f.dir / "a.dcm", outbox);
  ASSERT_TRUE(q.ok()) << q.text();
  EXPECT_EQ(*q, "a-2.dcm");
  EXPECT_EQ(read(outbox / "a.dcm"), "first");
  EXPECT_FALSE(enqueue(f.dir / "missing.dcm", outbox).ok());
  // A result named like a queue folder never stands where the folder belongs.
  write(f.dir / "sent", "named sent");
  EXPECT_EQ(enqueue(f.dir / "sent", outbox).value_or(""), "sent-2");
  fs::remove(outbox / "sent-2");
  // A link is refused, not followed.
  fs::create_symlink(f.dir / "a.dcm", f.dir / "link.dcm");
  EXPECT_FALSE(enqueue(f.dir / "link.dcm", outbox).ok());

  const auto w = waiting(outbox);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_TRUE(move_out(outbox, "a.dcm", kSentFolder).text.empty());
  write(outbox / "a.dcm", "third");  // the same name again, sent again
  std::string as;
  {
    // Synced later, on the syncer's thread: the move itself is done at once.
    FolderSyncer syncer;
    EXPECT_TRUE(move_out(outbox, "a.dcm", kSentFolder, &as, nullptr, &syncer).text.empty());
    EXPECT_TRUE(fs::exists(outbox / "sent" / "a-2.dcm"));
    syncer.wait();
  }
  EXPECT_EQ(as, "a-2.dcm");
  EXPECT_EQ(read(outbox / "sent" / "a.dcm"), "first");
  EXPECT_EQ(waiting(outbox).size(), 1u);

  write(outbox / "bad.dcm", "x");
  EXPECT_TRUE(move_out(outbox, "bad.dcm", kFailedFolder).text.empty());
  write(outbox / "failed" / "bad.dcm.txt", "why");
  write(outbox / ".sender.status", "trouble\r\nforged line\x1b[2J\n");
  const auto l = look(outbox);
  EXPECT_EQ(l.waiting, 1);
  EXPECT_EQ(l.failed, 1);
  EXPECT_EQ(l.note, "trouble forged line [2J");  // one line for the status bar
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
  // A link in "sent" to someone's old file is no file of ours: neither it
  // nor what it points to is removed.
  write(f.dir / "theirs.dcm", "t");
  ASSERT_EQ(::utimes((f.dir / "theirs.dcm").c_str(), old_times), 0);
  fs::create_symlink(f.dir / "theirs.dcm", sent / "theirs.dcm");
  EXPECT_EQ(prune_sent(f.dir, now).text, "");
  EXPECT_FALSE(fs::exists(sent / "old.dcm"));
  EXPECT_TRUE(fs::exists(sent / "new.dcm"));
  EXPECT_TRUE(fs::exists(f.dir / "theirs.dcm"));
}

// "sent" or "failed" as a link to a folder elsewhere, or as no folder at
// all: nothing is moved into it, written into it or deleted in it, and the
// image stays queued.
TEST(Outbox, TheQueueFoldersAreABoundary) {
  const std::int64_t now = 2'000'000'000;
  const timeval twenty_days_ago[2] = {{now - 20 * 86400, 0}, {now - 20 * 86400, 0}};
  struct Case {
    const char* folder;
    bool as_link;  // else a plain file
    const char* words;
  } cases[] = {{kSentFolder, true, "\"sent\" in the outbox is a link, not a folder"},
               {kFailedFolder, true, "\"failed\" in the outbox is a link, not a folder"},
               {kSentFolder, false, "\"sent\" in the outbox is a file, not a folder"},
               {kFailedFolder, false, "\"failed\" in the outbox is a file, not a folder"}};
  for (const auto& c : cases) {
    Folder f;
    const fs::path outbox = f.dir / "outbox", elsewhere = f.dir / "elsewhere";
    fs::create_directories(outbox);
    fs::create_directories(elsewhere);
    write(elsewhere / "a.dcm.txt", "theirs");
    write(elsewhere / "old.dcm", "theirs");
    ASSERT_EQ(::utimes((elsewhere / "old.dcm").c_str(), twenty_days_ago), 0);
    if (c.as_link) fs::create_symlink(elsewhere, outbox / c.folder);
    else write(outbox / c.folder, "a file");
    write(outbox / "a.dcm", "image");
    const std::string what = std::string(c.folder) + (c.as_link ? " as a link" : " as a file");

    EXPECT_EQ(queue_folder_problem(outbox, c.folder, true), c.words) << what;
    EXPECT_EQ(look(outbox).blocked, c.words) << what;
    const std::string moved = move_out(outbox, "a.dcm", c.folder, nullptr, kReasonSuffix).text;
    EXPECT_EQ(moved.rfind(c.words, 0), 0u) << what << ": " << moved;
    EXPECT_EQ(read(outbox / "a.dcm"), "image") << what;
    EXPECT_NE(write_in_queue_folder(outbox, c.folder, "a.dcm.txt", "why").text, "") << what;
    const std::string pruned = prune_sent(outbox, now).text;
    EXPECT_EQ(pruned.empty(), std::string(c.folder) != kSentFolder) << what << ": " << pruned;
    EXPECT_EQ(read(elsewhere / "a.dcm.txt"), "theirs") << what;
    EXPECT_EQ(read(elsewhere / "old.dcm"), "theirs") << what;
    EXPECT_FALSE(fs::exists(elsewhere / "a.dcm")) << what;
    if (!c.as_link) {
      EXPECT_EQ(read(outbox / c.folder), "a file") << what;
    }
    // Whatever stands there is neither an image nor an odd entry of the queue.
    std::vector<Skipped> skipped;
    EXPECT_EQ(waiting(outbox, &skipped).size(), 1u) << what;
    EXPECT_TRUE(skipped.empty()) << what;
  }
}

// A sender whose files never reach a peer: every file below is put aside
// (no DICOM object) or passed over before any association is asked for.
struct OfflineSender {
  fs::path outbox;
  std::vector<std::string> told;
  Sender sender{outbox, Endpoint{}, [this](const std::string& l) { told.push_back(l); },
                [] { return std::int64_t{1'700'000'000}; }};
  explicit OfflineSender(fs::path dir) : outbox(std::move(dir)) { fs::create_directories(outbox); }
};

TEST(Sender, RefusedFilesOfOneNameKeepEachTheirOwnReason) {
  Folder f;
  OfflineSender s(f.dir / "outbox");
  const fs::path failed = s.outbox / kFailedFolder;
  // A reason left behind by an image moved back into the queue to be sent
  // again: no later refusal takes its name.
  fs::create_directories(failed);
  write(failed / "dental-3.bmp.txt", "the earlier reason");
  for (const char* body : {"first", "second", "third"}) {
    write(s.outbox / "dental.bmp", body);  // every dental sensor image has this name
    s.sender.pass();
  }
  struct Stored {
    const char* name;
    const char* body;
  } stored[] = {{"dental.bmp", "first"}, {"dental-2.bmp", "second"}, {"dental-4.bmp", "third"}};
  for (const auto& st : stored) {
    EXPECT_EQ(read(failed / st.name), st.body) << st.name;
    const std::string reason = read(failed / (std::string(st.name) + ".txt"));
    EXPECT_NE(reason.find(std::string("File: ") + st.name + "\r\n"), std::string::npos) << reason;
    EXPECT_NE(reason.find("Why: not a DICOM file"), std::string::npos) << reason;
  }
  EXPECT_EQ(read(failed / "dental.bmp.txt").find("Queued as"), std::string::npos);
  EXPECT_NE(read(failed / "dental-2.bmp.txt").find("Queued as: dental.bmp"), std::string::npos);
  EXPECT_EQ(read(failed / "dental-3.bmp.txt"), "the earlier reason");
  EXPECT_FALSE(fs::exists(failed / "dental-3.bmp"));
  EXPECT_EQ(s.sender.refused(), 3);
  // Three refused images; the reason without its image is not one.
  EXPECT_EQ(look(s.outbox).failed, 3);

  // A refused file whose own name ends like a reason counts, and its reason
  // does not replace another's.
  write(s.outbox / "notes.txt", "n");
  s.sender.pass();
  EXPECT_EQ(read(failed / "notes.txt"), "n");
  EXPECT_NE(read(failed / "notes.txt.txt").find("File: notes.txt\r\n"), std::string::npos);
  EXPECT_EQ(look(s.outbox).failed, 4);
}

TEST(Sender, TellsOnceOfEachOutboxEntryThatIsNoFile) {
  Folder f;
  OfflineSender s(f.dir / "outbox");
  write(f.dir / "elsewhere.dcm", "x");
  fs::create_symlink(f.dir / "elsewhere.dcm", s.outbox / "linked.dcm");
  fs::create_directories(s.outbox / "study");
  ASSERT_EQ(::mkfifo((s.outbox / "pipe").c_str(), 0600), 0);
  fs::create_directories(s.outbox / kSentFolder);    // the queue's own folders
  fs::create_directories(s.outbox / kFailedFolder);  // are not told
  write(s.outbox / kLockFile, "");                   // nor its hidden files
  for (int poll = 0; poll < 3; ++poll) s.sender.pass();
  ASSERT_EQ(s.told.size(), 3u);
  std::string all;
  for (const auto& l : s.told) all += l + "\n";
  for (const char* want : {"\"linked.dcm\" in the outbox is a link", "\"study\" in the outbox is a folder",
                           "\"pipe\" in the outbox is a FIFO"})
    EXPECT_NE(all.find(want), std::string::npos) << all;
  // Passed over, not moved.
  EXPECT_TRUE(fs::is_symlink(s.outbox / "linked.dcm"));
  EXPECT_TRUE(fs::is_fifo(s.outbox / "pipe"));
  EXPECT_TRUE(fs::is_empty(s.outbox / kFailedFolder));
  // An entry that goes and comes again is a new one.
  fs::remove(s.outbox / "study");
  s.sender.pass();
  fs::create_directories(s.outbox / "study");
  s.sender.pass();
  s.sender.pass();
  ASSERT_EQ(s.told.size(), 4u);
  EXPECT_NE(s.told.back().find("\"study\""), std::string::npos);
}

TEST(Sender, SendsNothingWhileAQueueFolderIsALinkAndTellsOnce) {
  Folder f;
  OfflineSender s(f.dir / "outbox");
  const fs::path elsewhere = f.dir / "elsewhere";
  fs::create_directories(elsewhere);
  write(elsewhere / "notes.txt", "theirs");
  fs::create_symlink(elsewhere, s.outbox / kFailedFolder);
  write(s.outbox / "notes.txt", "not an image");  // would be refused into "failed"
  for (int poll = 0; poll < 3; ++poll) EXPECT_EQ(s.sender.pass(), Sender::Pass::blocked);
  ASSERT_EQ(s.told.size(), 1u);
  EXPECT_EQ(s.told[0].rfind("\"failed\" in the outbox is a link, not a folder: no image is sent", 0), 0u)
      << s.told[0];
  EXPECT_NE(read(s.outbox / kStatusFile).find("is a link, not a folder"), std::string::npos);
  EXPECT_EQ(read(s.outbox / "notes.txt"), "not an image");
  EXPECT_EQ(read(elsewhere / "notes.txt"), "theirs");
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);

  // A folder again: told once, and the queue goes on.
  fs::remove(s.outbox / kFailedFolder);
  s.sender.pass();
  ASSERT_EQ(s.told.size(), 3u);
  EXPECT_NE(s.told[1].find("are folders again"), std::string::npos) << s.told[1];
  EXPECT_EQ(read(s.outbox / kFailedFolder / "notes.txt"), "not an image");
  EXPECT_NE(read(s.outbox / kFailedFolder / "notes.txt.txt").find("Why: not a DICOM file"), std::string::npos);
  EXPECT_EQ(read(s.outbox / kStatusFile), "");
}

TEST(WorklistLine, EachStepIsOneLineOfNineFields) {
  struct Case {
    const char* value;
    const char* written;
  } cases[] = {
      {"Smith^Rex", "Smith^Rex"},
      {"Thorax\ntwo views", "Thorax\\ntwo views"},
      {"Thorax\r\ntwo", "Thorax\\r\\ntwo"},
      {"a\tb", "a\\tb"},
      {"back\\slash", "back\\\\slash"},  // so that every escape reads back to one value
      {"esc\x1b[0m\x7f", "esc\\x1B[0m\\x7F"},
      {"M\xc3\xbcller", "M\xc3\xbcller"},  // UTF-8 stays as it is
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(one_field(c.value), c.written) << c.value;

  WorklistItem w;
  w.accession = "A\t100";
  w.patient_name = "Smith^Rex\r\n";
  w.requested_procedure = "Thorax\ntwo views";
  w.study_uid = "1.2.3";
  const std::string line = worklist_line(w);
  EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  EXPECT_EQ(line, "A\\t100\t\tSmith^Rex\\r\\n\t\t\t\tThorax\\ntwo views\t\t1.2.3");
}

TEST(WorklistQuery, DateIsADayOfTheCalendar) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"20240315", true}, {"20240229", true},  {"20230229", false}, {"2024-13-45", false},
               {"20241345", false}, {"20240431", false}, {"20240001", false}, {"2024031", false},
               {"202403151", false}, {"2024031x", false}, {"", false}, {"+2024031", false}};
  for (const auto& c : cases) EXPECT_EQ(is_calendar_date(c.text), c.ok) << c.text;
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

// The institution lives in the station section; a file that never had one
// is written as before, without the key.
TEST(NetworkPage, InstitutionRoundTripsAndStaysOutWhenUnset) {
  test::TempRoot root;
  root.put("c:\\orvex\\acqdesk.exe", "");
  NetworkPage page(root.files());
  page.load("c:\\orvex");
  EXPECT_EQ(page.save("c:\\orvex"), "");
  const std::string plain = root.get("c:\\orvex\\network.ini");
  EXPECT_EQ(plain.find("institution"), std::string::npos) << plain;

  page.fields.institution = "Hillside Vets, Ward 2";
  EXPECT_EQ(page.save("c:\\orvex"), "");
  const std::string text = root.get("c:\\orvex\\network.ini");
  const auto station = text.find("[station]"), key = text.find("institution=Hillside Vets, Ward 2\r\n");
  ASSERT_NE(key, std::string::npos) << text;
  EXPECT_LT(station, key);
  EXPECT_LT(key, text.find("[pacs]"));
  NetworkPage again(root.files());
  EXPECT_EQ(again.load("c:\\orvex"), "");
  EXPECT_EQ(again.fields.institution, "Hillside Vets, Ward 2");
  EXPECT_EQ(parse_settings(text).settings.institution, "Hillside Vets, Ward 2");
}

// "Review before sending" in the PACS section: the page shows it as set by
// hand in any case, keeps it when it saves, writes it off when it is
// cleared, and a file without it is written as before.
TEST(NetworkPage, ReviewBeforeSendingSurvivesASaveAndStaysOutWhenUnset) {
  test::TempRoot root;
  root.put("c:\\orvex\\acqdesk.exe", "");
  root.put("c:\\orvex\\network.ini", "[pacs]\r\nae_title=PACS\r\nhost=pacs\r\nport=104\r\nREVIEW_BEFORE_SENDING = Yes\r\n");
  NetworkPage page(root.files());
  EXPECT_EQ(page.load("c:\\orvex"), "");
  EXPECT_TRUE(page.fields.review_before_sending);
  page.fields.pacs_port = "11112";
  EXPECT_EQ(page.save("c:\\orvex"), "");
  const std::string text = root.get("c:\\orvex\\network.ini");
  EXPECT_NE(text.find("port=11112\r\nreview_before_sending=yes\r\n[worklist]"), std::string::npos) << text;
  EXPECT_TRUE(parse_settings(text).settings.review_before_sending);
  page.fields.review_before_sending = false;
  EXPECT_EQ(page.save("c:\\orvex"), "");
  EXPECT_FALSE(parse_settings(root.get("c:\\orvex\\network.ini")).settings.review_before_sending);
  EXPECT_FALSE(parse_settings("[pacs]\r\nreview_before_sending=no\r\n").settings.review_before_sending);
  EXPECT_EQ(parse_settings("[pacs]\r\nreview_before_sending=later\r\n").problems.size(), 1u);
  EXPECT_EQ(format_settings(NetworkSettings{}).find("review"), std::string::npos);
}

}  // namespace
}  // namespace orvexa::net
