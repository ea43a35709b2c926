// The operator's verdict on each result: the line each result leaves in
// "exposures.log", and, with "Review before sending", what reaches the
// PACS queue (only accepted results) and where a rejected one goes.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "fakes.h"
#include "net/dicom.h"
#include "net/outbox.h"
#include "process/writers.h"

namespace orvexa {
namespace {

using test::Station;
using Step = ImportPipeline::Step;

// Takes made-up results through the station from delivery to the operator's verdict, then checks
// three outputs: the log rows, the outbox queue and the rejected folder. Desk holds the Station
// and moves its clock by hand; for each name until_result has to run before through_export, since
// each asserts the step the other leaves behind. Results take indexes in order of delivery, and
// accept and reject are called with those indexes. The last test swaps the direct look at the
// queue for a real transfer, with orvexa-send sending to a storescp child process.
constexpr std::int64_t kNow = 1797310800;

TEST(ExposureLog, ALineKeepsItsThirteenFieldsWhateverAValueHolds) {
  // Two values try to break the row: "|" would add a field and a line break would add a row. The
  // first becomes "/" and each CR or LF becomes one blank, so "twice\r\n" ends in two blanks.
  ExposureRecord r{"2026-12-15 09:30:00", "bob", "Canine|Dog", "Chest\nlateral", "*14", "NEF", "70", "8", "412",
                   "+0.8",                 Decision::rejected, RejectReason::motion, "tail moved | twice\r\n"};
  EXPECT_EQ(exposure_log_line(r),
            "2026-12-15 09:30:00|bob|Canine/Dog|Chest lateral|*14|NEF|70|8|412|+0.8|rejected|motion|"
            "tail moved / twice  \n");
  // With no reason and no text the last two fields stay as empty columns, so the row ends in
  // "accepted||" and a reader can still count to thirteen.
  r.decision = Decision::accepted;
  r.reason.reset();
  r.text.clear();
  EXPECT_EQ(exposure_log_line(r), "2026-12-15 09:30:00|bob|Canine/Dog|Chest lateral|*14|NEF|70|8|412|+0.8|accepted||\n");
  r.decision = Decision::pending;
  // Without an exposure index the two columns are empty but present: "8|||pending||" keeps the
  // decision in the eleventh field.
  r.ei = r.di = "";
  EXPECT_EQ(exposure_log_line(r), "2026-12-15 09:30:00|bob|Canine/Dog|Chest lateral|*14|NEF|70|8|||pending||\n");
  // The words are spelled out because they end up in the log; this pins both their spelling and
  // the order reject_reasons() gives them in.
  std::vector<std::string> words;
  for (RejectReason why : reject_reasons()) words.push_back(word(why));
  EXPECT_EQ(words, (std::vector<std::string>{"positioning", "motion", "underexposed", "overexposed", "artefact",
                                             "equipment", "other"}));
}

process::Image gray(int w, int h) {
  process::Image img;
  img.width = w;
  img.height = h;
  // Width and height are set first, as count() sizes the buffer from them.
  img.pixels.assign(img.count(), 1000);
  return img;
}

// A station whose jobs the test drives from delivery through export, writing
// the files the scripts would write.
struct Desk {
  // The user, folders, network.ini and process list are set up before s.start(), so the station
  // finds them when it starts. The review line is written only when asked for; without it
  // holds_for_review() is false.
  explicit Desk(bool review, int port = 11112) {
    s.user("bob", "");
    s.root.files().make_folder("c:\\orvd\\import");
    s.root.files().make_folder("c:\\orvd\\images");
    s.root.files().make_folder("c:\\orvd\\outbox");
    s.root.put("c:\\orvex\\network.ini", "[pacs]\r\nae_title=PACS\r\nhost=127.0.0.1\r\nport=" + std::to_string(port) +
                                             "\r\n" + (review ? "review_before_sending=yes\r\n" : ""));
    s.processes.running.insert("c:\\orvex\\orvexa-send.exe");
    s.start();
    // The wall clock stands still while s.clock moves the timers, so every log row carries the
    // same stamp and can be compared as exact text.
    f().wall_clock = [] { return kNow; };
    s.clock.advance(1000);
  }
  TForm1& f() { return *s.form; }
  std::filesystem::path host(const std::string& p) { return s.host(p); }
  // Delivers NAME.NEF and lets its processing make NAME.tif with an
  // exposure index of 412 (deviation +0.8).
  void until_result(const std::string& name) {
    s.root.put("c:\\orvd\\import\\" + name + ".NEF", "raw");
    // The limit of 20 ticks turns an import that never reaches processing into a failed assertion
    // instead of an endless loop.
    for (int i = 0; i < 20 && f().import.step() != Step::processing; ++i) s.clock.advance(1000);
    ASSERT_EQ(f().import.step(), Step::processing);
    process::DicomInfo info;
    // 0.83 matches 10 * log10(412 / 340), and the log shows it with a sign and one decimal as
    // "+0.8".
    info.exposure = process::ExposureIndex{412, 340, 0.83};
    // The result lies beside the raw file in the import folder, where the next tick finds it.
    process::write_tiff(host("c:\\orvd\\import\\" + name + ".tif").string(), gray(32, 24), {}, nullptr, info);
    s.clock.advance(1000);
    ASSERT_EQ(f().import.step(), Step::result_found);
  }
  // The export writes the result's TIFF and DICOM file into the images folder.
  void through_export(const std::string& name) {
    process::DicomInfo info;
    // Both files are in place before the clock moves: the first 3000 brings the import to
    // exporting, the second ends the export and returns it to watching, ready for the next name.
    process::write_dicom(host("c:\\orvd\\images\\" + name + ".dcm").string(), gray(32, 24), {}, nullptr, info);
    s.root.put("c:\\orvd\\images\\" + name + ".tif", "tiff");
    s.clock.advance(3000);
    ASSERT_EQ(f().import.step(), Step::exporting);
    s.clock.advance(3000);
    ASSERT_EQ(f().import.step(), Step::watching);
  }
  // Reads the outbox folder itself rather than the desk's state, so it shows what is really
  // waiting there.
  std::vector<std::string> queued() {
    std::vector<std::string> names;
    for (const auto& w : net::waiting(host("c:\\orvd\\outbox"))) names.push_back(w.name);
    return names;
  }
  std::string log() { return s.root.get("c:\\orvex\\exposures.log"); }
  Station s;
};

TEST(ReviewBeforeSending, OnlyAcceptedResultsAreQueuedAndRejectedOnesArePutAside) {
  Desk d(true);
  ASSERT_TRUE(d.f().review.holds_for_review());
  d.until_result("A");
  // The item exists as soon as the result is found, before any export, which is what allows a
  // verdict this early.
  ASSERT_EQ(d.f().review.items().size(), 1u);
  EXPECT_EQ(d.f().review.items()[0].record.ei, "412");
  // Accepted before its export ended: queued once the DICOM file is there.
  ASSERT_TRUE(d.f().review.accept(0));
  EXPECT_TRUE(d.queued().empty());
  d.through_export("A");
  EXPECT_EQ(d.queued(), (std::vector<std::string>{"A.dcm"}));
  EXPECT_EQ(d.f().review.items()[0].picture, "c:\\orvd\\images\\A.tif");

  // Rejected after its export: out of the images folder, never queued.
  d.until_result("B");
  d.through_export("B");
  ASSERT_TRUE(d.f().review.reject(1, RejectReason::motion, "tail moved"));
  EXPECT_EQ(d.queued(), (std::vector<std::string>{"A.dcm"}));
  // The test root gives "<missing>" for a file that is not there, so EQ checks that it is gone and
  // NE that it exists.
  EXPECT_EQ(d.s.root.get("c:\\orvd\\images\\B.dcm"), "<missing>");
  EXPECT_EQ(d.s.root.get("c:\\orvd\\rejected\\B.tif"), "tiff");
  EXPECT_NE(d.s.root.get("c:\\orvd\\rejected\\B.dcm"), "<missing>");
  EXPECT_NE(d.s.root.get("c:\\orvd\\rejected\\B.txt").find("rejected by bob: motion: tail moved"), std::string::npos);
  // The picture path follows the files when they are moved, so the item does not point into the
  // images folder any more.
  EXPECT_EQ(d.f().review.items()[1].picture, "c:\\orvd\\rejected\\B.dcm");
  // A verdict stands: a second one changes nothing.
  d.f().review.accept(1);
  EXPECT_EQ(d.f().review.items()[1].record.decision, Decision::rejected);

  // Rejected before its export, under a name the rejected folder holds already.
  d.s.root.put("c:\\orvd\\rejected\\C.txt", "an earlier C");
  d.until_result("C");
  ASSERT_TRUE(d.f().review.reject(2, RejectReason::other, "wrong animal"));
  // The verdict came first, so the files go to the rejected folder only once this export has
  // produced them.
  d.through_export("C");
  EXPECT_EQ(d.queued(), (std::vector<std::string>{"A.dcm"}));
  // Only C.txt was taken, yet the DICOM file gets the new name "C-2" too, and the earlier note is
  // not overwritten.
  EXPECT_NE(d.s.root.get("c:\\orvd\\rejected\\C-2.dcm"), "<missing>");
  EXPECT_EQ(d.s.root.get("c:\\orvd\\rejected\\C.txt"), "an earlier C");

  // One undecided at close: its line says "pending".
  d.until_result("D");
  d.f().FormClose();
  const std::string row = "|bob|Canine|Abdomen|10|NEF|60||412|+0.8|";  // the chart row's kVp, no mAs
  std::tm t{};
  const std::time_t now = kNow;
  // The expected stamp is built in local time, as the log's is, so the test holds in any time
  // zone.
  localtime_r(&now, &t);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &t);
  const std::string when = stamp;
  // Comparing the whole log also proves the order of the rows and that the second verdict on B
  // added none.
  EXPECT_EQ(d.log(), when + row + "accepted||\n" + when + row + "rejected|motion|tail moved\n" + when + row +
                         "rejected|other|wrong animal\n" + when + row + "pending||\n");
}

TEST(ReviewBeforeSending, WithoutItTheVerdictIsOnlyWrittenDown) {
  Desk d(false);
  EXPECT_FALSE(d.f().review.holds_for_review());
  d.until_result("A");
  d.through_export("A");
  d.until_result("B");
  d.through_export("B");
  ASSERT_TRUE(d.f().review.accept(0));
  // An empty text is accepted with a reason; its row ends in "underexposed|".
  ASSERT_TRUE(d.f().review.reject(1, RejectReason::underexposed, ""));
  // The export's own queueing is unchanged (the scripts do it); the desk adds nothing.
  EXPECT_TRUE(d.queued().empty());
  EXPECT_NE(d.s.root.get("c:\\orvd\\images\\B.dcm"), "<missing>");
  EXPECT_EQ(d.s.root.get("c:\\orvd\\rejected\\B.dcm"), "<missing>");
  const std::string log = d.log();
  EXPECT_NE(log.find("|accepted||\n"), std::string::npos) << log;
  EXPECT_NE(log.find("|rejected|underexposed|\n"), std::string::npos) << log;
}

// Binding with port 0 lets the system choose a port, getsockname() tells which, and closing the
// socket frees it for storescp.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A completed connection is the only sign used that the receiver is ready.
bool listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// For command lines given to std::system: single quotes stop the shell from splitting or expanding
// the path, which must not contain one itself.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// DCMTK's storescp as the practice's PACS, for as long as the test runs.
struct Storescp {
  Storescp(int port, const std::filesystem::path& into) {
    std::filesystem::create_directories(into);
    pid = ::fork();
    if (pid == 0) {
      const std::string p = std::to_string(port);
      ::execlp("storescp", "storescp", "--accept-all", "-od", into.c_str(), p.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Waits at most 100 times 50 ms, about 5 seconds, for the child to accept connections; the
    // caller asserts the outcome.
    for (int i = 0; i < 100 && !listening(port); ++i) ::usleep(50'000);
  }
  ~Storescp() {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  pid_t pid;
};

TEST(ReviewBeforeSending, ThePacsReceivesTheAcceptedImageAndNeverTheRejectedOne) {
  if (std::system("command -v storescp > /dev/null") != 0) GTEST_SKIP() << "DCMTK's storescp is not installed";
  const int port = free_port();
  Desk d(true, port);
  const auto pacs_folder = d.s.root.dir() / "pacs";
  // Declared after the desk, so it is destroyed first and the receiver is stopped before the
  // station goes.
  Storescp pacs(port, pacs_folder);
  ASSERT_TRUE(listening(port));
  const std::string send = std::string(ORVEXA_BIN_DIR) + "/orvexa-send --config " +
                           quoted(d.host("c:\\orvex\\network.ini")) + " --outbox " + quoted(d.host("c:\\orvd\\outbox"));
  for (const char* name : {"A", "B"}) {
    d.until_result(name);
    d.through_export(name);
    // What the installed export script runs after writing the DICOM file:
    // held back for the verdict.
    ASSERT_EQ(std::system((send + " --enqueue " + quoted(d.host(std::string("c:\\orvd\\images\\") + name + ".dcm"))).c_str()), 0);
  }
  EXPECT_TRUE(d.queued().empty());
  // Read for its SOP instance UID, which the name of the received file must contain.
  const auto accepted = net::read_instance(d.host("c:\\orvd\\images\\A.dcm"));
  ASSERT_TRUE(accepted);
  ASSERT_TRUE(d.f().review.accept(0));
  ASSERT_TRUE(d.f().review.reject(1, RejectReason::positioning, ""));
  ASSERT_EQ(std::system((send + " --once 2> /dev/null").c_str()), 0);
  std::vector<std::string> received;
  for (const auto& e : std::filesystem::directory_iterator(pacs_folder)) received.push_back(e.path().filename().string());
  // Exactly one file arrived, so B, exported and enqueued in the same way as A, was held back by
  // its verdict alone.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_NE(received[0].find(accepted->sop_instance), std::string::npos) << received[0];
  EXPECT_EQ(net::waiting(d.host("c:\\orvd\\outbox")).size(), 0u);
}

}  // namespace
}  // namespace orvexa
