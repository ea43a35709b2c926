// The host contract: path mapping, file operations, command lines, processes,
// dialogs and the virtual clock.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <optional>
#include <set>
#include <thread>
#include <filesystem>

#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "platform/folder_watch.h"
#include "platform/processes.h"
#include "support.h"

namespace orvexa {
namespace {

namespace fs = std::filesystem;
using test::TempRoot;

TEST(Paths, DrivesSeparatorsAndCase) {
  TempRoot r;
  fs::create_directories(r.dir() / "drive_c/ORVD/Import");
  fs::create_directories(r.dir() / "drive_d/x");
  EXPECT_EQ(r.paths().host("c:\\orvd\\import"), r.dir() / "drive_c/ORVD/Import");
  EXPECT_EQ(r.paths().host("C:/ORVD/IMPORT/new.nef"), r.dir() / "drive_c/ORVD/Import/new.nef");
  EXPECT_EQ(r.paths().host("\\orvd\\import"), r.dir() / "drive_c/ORVD/Import");  // current drive is C:
  EXPECT_EQ(r.paths().host("D:\\X"), r.dir() / "drive_d/x");
  // Missing components keep the case given.
  EXPECT_EQ(r.paths().host("c:\\orvd\\New Folder\\A.txt"), r.dir() / "drive_c/ORVD/New Folder/A.txt");
}

TEST(Paths, ExactCaseWinsThenNameOrder) {
  TempRoot r;
  fs::create_directories(r.dir() / "drive_c/data");
  fs::create_directories(r.dir() / "drive_c/Data");
  fs::create_directories(r.dir() / "drive_c/DATA");
  EXPECT_EQ(r.paths().host("c:\\Data"), r.dir() / "drive_c/Data");
  EXPECT_EQ(r.paths().host("c:\\dAta"), r.dir() / "drive_c/DATA");  // "DATA" < "Data" < "data"
}

TEST(Paths, NoPathTextLeavesTheDrive) {
  TempRoot r;
  for (const char* p : {"c:\\..\\..\\etc\\passwd", "..\\..\\..\\etc\\passwd", "c:/orvd/../../../etc/passwd"}) {
    auto host = r.paths().host(p);
    EXPECT_EQ(host, r.dir() / "drive_c/etc/passwd") << p;
  }
}

TEST(Paths, SerialPorts) {
  TempRoot r;
  fs::create_directories(r.dir() / "dosdevices");
  fs::create_symlink("/dev/pts/7", r.dir() / "dosdevices/com3");
  EXPECT_EQ(r.paths().serial_device(3), fs::path("/dev/pts/7"));
  EXPECT_EQ(r.paths().serial_device(2), fs::path("/dev/ttyS1"));
}

TEST(Files, ListingSizesAndErrors) {
  TempRoot r;
  r.put("c:\\f\\b.txt", "12345");
  r.put("c:\\f\\A.txt", "");
  fs::create_directories(r.paths().host("c:\\f\\sub"));
  auto l = r.files().list("c:\\F");
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].name, "A.txt");
  EXPECT_EQ(l[1].name, "b.txt");
  EXPECT_EQ(l[1].size, 5);
  EXPECT_TRUE(l[2].is_folder);
  EXPECT_EQ(r.files().subfolders("c:\\f"), std::vector<std::string>{"sub"});
  EXPECT_EQ(r.files().size("c:\\f\\B.TXT"), 5);
  EXPECT_EQ(r.files().size("c:\\f\\none"), -1);
  EXPECT_EQ(r.files().size("c:\\f\\sub"), -1);
  EXPECT_TRUE(r.files().list("c:\\nowhere").empty());

  const auto none = r.files().read("c:\\f\\none.ini");
  EXPECT_FALSE(none);
  EXPECT_NE(none.text().find("c:\\f\\none.ini"), std::string::npos) << none.text();
  EXPECT_FALSE(r.files().read("c:\\f\\sub"));
}

// Below a folder another program keeps, every component is the entry
// itself: a link standing for a sub-folder is refused, and no relative name
// climbs out.
TEST(Files, BeneathAFolderNoLinkIsFollowed) {
  TempRoot r;
  Files& f = r.files();
  r.put("c:\\store\\s1\\a.dcm", "mine");
  r.put("d:\\other\\b.dcm", "not mine");
  ASSERT_TRUE(f.link_to("c:\\store\\s2", r.paths().host("d:\\other")));
  ASSERT_TRUE(f.link_to("c:\\store\\s1\\c.dcm", r.paths().host("d:\\other\\b.dcm")));

  std::string err;
  const auto top = f.list_beneath("c:\\store", "", &err);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_TRUE(top[0].is_folder && !top[0].link);
  EXPECT_TRUE(top[1].link && !top[1].is_folder);
  const auto s1 = f.list_beneath("c:\\store", "s1", &err);
  ASSERT_EQ(s1.size(), 2u);
  EXPECT_TRUE(s1[0].regular);
  EXPECT_TRUE(s1[1].link && !s1[1].regular);
  EXPECT_EQ(err, "");

  EXPECT_TRUE(f.list_beneath("c:\\store", "s2", &err).empty());
  EXPECT_EQ(err, "Cannot open folder \"c:\\store\\s2\". It is a link, not a folder; it is not followed.");
  EXPECT_TRUE(f.list_beneath("c:\\store", "gone", &err).empty());
  EXPECT_EQ(err, "");  // a folder that is not there holds nothing

  Files::Reader mine = f.open_reader_beneath("c:\\store", "s1\\a.dcm", &err);
  ASSERT_TRUE(mine) << err;
  char buf[8] = {};
  EXPECT_EQ(mine.read(buf, sizeof buf), 4);
  for (const char* other : {"s2\\b.dcm", "s1\\c.dcm", "..\\..\\drive_d\\other\\b.dcm", "s1\\..", ""}) {
    err.clear();
    EXPECT_FALSE(f.open_reader_beneath("c:\\store", other, &err)) << other;
    EXPECT_NE(err, "") << other;
  }
  ASSERT_TRUE(f.make_folder("c:\\out"));
  ASSERT_TRUE(f.copy_verified(f.open_reader_beneath("c:\\store", "s1\\a.dcm"), "a.dcm", "c:\\out\\a.dcm"));
  EXPECT_EQ(r.get("c:\\out\\a.dcm"), "mine");
}

// The installation's small text files are read whole, but only when they
// are regular files within the limit: anything else is refused at once with
// a text that names the file, and absence stays distinguishable from refusal.
TEST(Files, SmallFilesAreRegularAndWithinTheLimit) {
  TempRoot r;
  Files& f = r.files();
  const fs::path dir = r.paths().host("c:\\f");
  fs::create_directories(dir / "sub");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir / "pipe", dir / "to-pipe");
  fs::create_symlink("/dev/zero", dir / "zero");
  r.put("c:\\f\\sparse", "");
  fs::resize_file(dir / "sparse", 2 * kTextFileLimit);  // a hole: no data on the disk
  const std::string whole(kTextFileLimit, 'x');
  r.put("c:\\f\\whole", whole);
  r.put("c:\\f\\over", whole + "y");
  const std::string bytes("a\r\nb\0\xff\n", 7);
  r.put("c:\\f\\small", bytes);
  fs::create_symlink(dir / "small", dir / "to-small");

  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: refused
    const char* told;                    // part of the refusal's text
  } cases[] = {
      {"small", bytes, nullptr},
      {"to-small", bytes, nullptr},  // a link is followed to a regular file
      {"whole", whole, nullptr},     // exactly the limit
      {"over", std::nullopt, "It is larger than 1 MiB"},
      {"sparse", std::nullopt, "It is larger than 1 MiB"},
      {"pipe", std::nullopt, "It is not a regular file (a FIFO)."},
      {"to-pipe", std::nullopt, "It is not a regular file (a FIFO)."},
      {"zero", std::nullopt, "It is not a regular file (a device)."},
      {"sub", std::nullopt, "It is not a regular file (a folder)."},
  };
  for (const auto& c : cases) {
    const std::string path = std::string("c:\\f\\") + c.name;
    std::string err;
    // A FIFO without a writer would hold a blocking open for ever: the read
    // runs aside, and a writer is let in to free it if it has not returned.
    auto read = std::async(std::launch::async, [&] { return f.read_if_present(path, &err); });
    if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ::close(::open((dir / "pipe").c_str(), O_WRONLY | O_NONBLOCK));
      read.wait();
      ADD_FAILURE() << c.name << ": the read waited on the file";
      continue;
    }
    const auto got = read.get();
    EXPECT_EQ(got, c.content) << c.name;
    if (c.told) {
      EXPECT_EQ(err.rfind("Cannot read file \"" + path + "\". " + c.told, 0), 0u) << c.name << ": " << err;
    } else {
      EXPECT_EQ(err, "") << c.name;
    }
  }

  // Absence is no fault for read_if_present.
  std::string err = "stale";
  EXPECT_FALSE(f.read_if_present("c:\\f\\none.ini", &err));
  EXPECT_EQ(err, "");

  // The read itself stops past the limit, whatever the size the file gives
  // (a /proc file says 0 and holds more).
  bool missing = true;
  EXPECT_FALSE(read_text_file("/proc/self/maps", "maps", &err, &missing, 16));
  EXPECT_FALSE(missing);
  EXPECT_EQ(err, "Cannot read file \"maps\". It is larger than 16 bytes, the most read of a settings or text file.");
  ASSERT_TRUE(read_text_file("/proc/self/maps", "maps", &err));
}

TEST(Files, CopyRenameRemove) {
  TempRoot r;
  Files& f = r.files();
  r.put("c:\\a\\one.bin", std::string("\0\1\2", 3));
  r.put("c:\\a\\two.bin", "old");
  ASSERT_TRUE(f.copy("c:\\a\\one.bin", "c:\\a\\two.bin"));  // replaces
  EXPECT_EQ(r.get("c:\\a\\two.bin"), std::string("\0\1\2", 3));
  auto st = f.rename("c:\\a\\one.bin", "c:\\a\\two.bin");  // an existing target is refused
  EXPECT_FALSE(st);
  EXPECT_NE(st.text.find("one.bin"), std::string::npos);
  EXPECT_TRUE(f.rename("c:\\a\\one.bin", "c:\\a\\three.bin"));
  EXPECT_TRUE(f.remove("c:\\a\\three.bin"));
  EXPECT_FALSE(f.remove("c:\\a\\three.bin"));
  EXPECT_TRUE(f.make_folder("c:\\x\\y\\z"));
  EXPECT_TRUE(f.remove_folder("c:\\x\\y\\z"));
  EXPECT_FALSE(f.remove_folder("c:\\a"));  // not empty
  ASSERT_TRUE(f.set_write_time("c:\\a\\two.bin", 1000000));
  EXPECT_EQ(f.list("c:\\a")[0].write_time, 1000000);
}

TEST(Files, AtomicWriteLeavesOldFileOnFailure) {
  TempRoot r;
  r.put("c:\\ro\\keep.txt", "before");
  ASSERT_TRUE(r.files().write_atomic("c:\\ro\\keep.txt", "after"));
  EXPECT_EQ(r.get("c:\\ro\\keep.txt"), "after");
  {
    test::ReadOnlyFolder ro(r.paths().host("c:\\ro"));
    if (ro.made()) {
      auto st = r.files().write_atomic("c:\\ro\\keep.txt", "lost");
      EXPECT_FALSE(st);
      EXPECT_EQ(r.get("c:\\ro\\keep.txt"), "after");
    }
  }
  auto st = r.files().write_atomic("c:\\nofolder\\x.txt", "data");
  EXPECT_FALSE(st);
  EXPECT_NE(st.text.find("c:\\nofolder\\x.txt"), std::string::npos);
  // Nothing but the target is ever left in the folder.
  EXPECT_EQ(r.files().list("c:\\ro").size(), 1u);
}

// The probe says beforehand what write_atomic would meet, in the words the
// write would use, and leaves nothing behind either way.
TEST(Files, CanWriteTellsWhatAWriteWouldMeet) {
  TempRoot r;
  r.put("c:\\ok\\there.txt", "x");
  r.files().make_folder("c:\\ok\\folder.txt");
  r.put("c:\\ro\\there.txt", "x");
  struct Case {
    const char* path;
    const char* error;  // nullptr: can be written
  } cases[] = {
      {"c:\\ok\\new.txt", nullptr},
      {"c:\\ok\\there.txt", nullptr},
      {"c:\\ok\\folder.txt", "Cannot create file \"c:\\ok\\folder.txt\". Is a directory."},
      {"c:\\nofolder\\x.txt", "Cannot create file \"c:\\nofolder\\x.txt\". No such file or directory."},
  };
  for (const auto& c : cases) {
    const Status st = r.files().can_write(c.path);
    EXPECT_EQ(st.ok(), c.error == nullptr) << c.path;
    if (c.error) {
      EXPECT_EQ(st.text, c.error);
    }
    EXPECT_EQ(st.ok(), r.files().write_atomic(c.path, "y").ok()) << c.path;
  }
  EXPECT_EQ(r.files().list("c:\\ok").size(), 3u);  // there.txt, folder.txt and the new.txt written above
  test::ReadOnlyFolder ro(r.paths().host("c:\\ro"));
  if (!ro.made()) GTEST_SKIP() << "no folder can be made read-only for this process here";
  const Status st = r.files().can_write("c:\\ro\\there.txt");
  EXPECT_FALSE(st);
  EXPECT_EQ(st.text.rfind("Cannot create file \"c:\\ro\\there.txt\". ", 0), 0u) << st.text;
  EXPECT_EQ(r.files().list("c:\\ro").size(), 1u);
}

TEST(Files, LinkReplacesWhatWasThereAndFailsWithoutHarm) {
  TempRoot r;
  r.put("c:\\tools\\prog", "binary");
  r.put("c:\\inst\\prog.exe", "an old copy");
  const auto target = r.paths().host("c:\\tools\\prog");
  ASSERT_TRUE(r.files().link_to("c:\\inst\\prog.exe", target));
  EXPECT_EQ(std::filesystem::read_symlink(r.paths().host("c:\\inst\\prog.exe")), target);
  EXPECT_EQ(r.get("c:\\inst\\prog.exe"), "binary");
  ASSERT_TRUE(r.files().link_to("c:\\inst\\prog.exe", target));  // again: replaced, not refused
  auto st = r.files().link_to("c:\\nofolder\\prog.exe", target);
  EXPECT_FALSE(st);
  EXPECT_NE(st.text.find("c:\\nofolder\\prog.exe"), std::string::npos);
  EXPECT_EQ(r.files().list("c:\\inst").size(), 1u);  // no temporary left beside it
}

TEST(CommandLine, SplitsLikeTheOriginalPlatform) {
  using V = std::vector<std::string>;
  struct Case {
    const char* line;
    V args;
  } cases[] = {
      {"a b  c", {"a", "b", "c"}},
      {"  ", {}},
      {"\"c:\\program files\\x.bat\" 2", {"c:\\program files\\x.bat", "2"}},
      {"ab\"c d\"e", {"abc de"}},
      {"\"\"", {""}},
      {"x\\\"y", {"x\\y"}},  // backslashes are literal; the quote still groups
      {"name;rm -rf $(x)", {"name;rm", "-rf", "$(x)"}},
      {"\"unterminated arg", {"unterminated arg"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_command_line(c.line), c.args) << c.line;
}

class ProcessTest : public ::testing::Test {
 protected:
  TempRoot r;
  PosixProcesses p{r.paths()};
  void script(const std::string& path, const std::string& body) {
    r.put(path, body);
    ::chmod(r.paths().host(path).c_str(), 0755);
  }
  std::string wait_for(const std::string& path) {
    for (int i = 0; i < 500 && !r.files().exists(path); ++i) ::usleep(10000);
    ::usleep(20000);
    return r.get(path);
  }
};

TEST_F(ProcessTest, BatchFilesRunThroughShWithSplitArguments) {
  script("c:\\ij\\rec.bat", "cd \"$(dirname \"$0\")\"; for a in \"$@\"; do printf '<%s>' \"$a\"; done > args.txt\n");
  ::chmod(r.paths().host("c:\\ij\\rec.bat").c_str(), 0644);  // a .bat needs no exec bit
  EXPECT_EQ(p.shell_open("C:\\IJ\\REC.BAT", "img_1 \"a b\" $(touch x);y", "c:\\ij", ShowState::hidden).text, "");
  EXPECT_EQ(wait_for("c:\\ij\\args.txt"), "<img_1><a b><$(touch><x);y>");
  EXPECT_FALSE(r.files().exists("c:\\ij\\x"));
}

TEST_F(ProcessTest, StartFailuresCarryThePlatformText) {
  EXPECT_NE(p.shell_open("c:\\none.exe", "", "", ShowState::normal).text, "");
  r.put("c:\\plain.exe", "not a program");
  EXPECT_NE(p.shell_open("c:\\plain.exe", "", "", ShowState::normal).text, "");
  auto rr = p.run_wait("c:\\none.exe", "", "", std::chrono::seconds(1));
  EXPECT_FALSE(rr.started());
  EXPECT_NE(rr.status.text.find("c:\\none.exe"), std::string::npos);
}

TEST_F(ProcessTest, RunWaitReturnsExitCodeAndEndsStuckPrograms) {
  script("c:\\t\\ok.sh", "#!/bin/sh\npwd > where.txt\nexit 3\n");
  auto rr = p.run_wait("c:\\t\\ok.sh", "", "c:\\t", std::chrono::seconds(10));
  EXPECT_TRUE(rr.started());
  EXPECT_FALSE(rr.timed_out);
  EXPECT_EQ(rr.exit_code, 3);
  EXPECT_EQ(r.get("c:\\t\\where.txt"), r.paths().host("c:\\t").string() + "\n");

  script("c:\\t\\stuck.sh", "#!/bin/sh\nread answer\nsleep 30\n");
  auto t0 = std::chrono::steady_clock::now();
  rr = p.run_wait("c:\\t\\stuck.sh", "", "c:\\t", std::chrono::milliseconds(300));
  EXPECT_TRUE(rr.started());
  EXPECT_TRUE(rr.timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

TEST_F(ProcessTest, StartedProgramsAreFollowedToTheirStatus) {
  script("c:\\t\\three.sh", "#!/bin/sh\nexit 3\n");
  script("c:\\t\\long.sh", "#!/bin/sh\nsleep 30\n");
  auto wait_status = [](Child& c) {
    // Bounded: a status that never comes fails the test instead of hanging it.
    for (int i = 0; i < 2000; ++i) {
      if (auto s = c.poll()) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::optional<int>();
  };
  Started ok = p.start("c:\\t\\three.sh", "", "c:\\t");
  ASSERT_TRUE(ok.child) << ok.status.text;
  EXPECT_EQ(wait_status(*ok.child), 3);
  EXPECT_EQ(ok.child->poll(), 3);  // asked again, the same answer
  Started running = p.start("c:\\t\\long.sh", "", "c:\\t");
  ASSERT_TRUE(running.child);
  EXPECT_EQ(running.child->poll(), std::nullopt);
  running.child->stop();
  EXPECT_EQ(running.child->poll(), 128 + SIGKILL);
  Started missing = p.start("c:\\t\\none.sh", "", "c:\\t");
  EXPECT_FALSE(missing.child);
  EXPECT_NE(missing.status.text.find("none.sh"), std::string::npos);
}

// The station keeps SIGTERM and SIGINT blocked (it reads them from a
// signalfd); a program it starts, by any of the three ways, must not inherit
// that: it would not end on its own stop, nor on ours after a time limit.
// sed reports its own mask (a shell would clear it before anyone looked).
TEST_F(ProcessTest, StartedProgramsDoNotInheritBlockedStopSignals) {
  fs::create_directories(r.paths().host("c:\\t"));
  fs::create_symlink("/bin/sed", r.paths().host("c:\\t\\sed"));
  const auto params = [](const char* file) {
    return std::string("-n \"s/^SigBlk:[[:space:]]*//w ") + file + "\" /proc/self/status";
  };
  sigset_t stops, old;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &stops, &old), 0);
  EXPECT_EQ(p.shell_open("c:\\t\\sed", params("opened.txt"), "c:\\t", ShowState::hidden).text, "");
  Started started = p.start("c:\\t\\sed", params("started.txt"), "c:\\t");
  const RunResult waited = p.run_wait("c:\\t\\sed", params("waited.txt"), "c:\\t", std::chrono::seconds(10));
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_TRUE(started.child) << started.status.text;
  EXPECT_EQ(waited.exit_code, 0);
  for (const char* file : {"c:\\t\\opened.txt", "c:\\t\\started.txt", "c:\\t\\waited.txt"}) {
    // Bounded: the line is whole once it ends in a line break.
    std::string mask;
    for (int i = 0; i < 1000 && !mask.ends_with('\n'); ++i, ::usleep(10000))
      if (r.files().exists(file)) mask = r.get(file);
    ASSERT_TRUE(mask.ends_with('\n')) << file << ": " << mask;
    const unsigned long long bits = std::stoull(mask, nullptr, 16);
    EXPECT_EQ(bits & (1ull << (SIGTERM - 1)), 0u) << file << ": " << mask;
    EXPECT_EQ(bits & (1ull << (SIGINT - 1)), 0u) << file << ": " << mask;
  }
}

TEST(FolderWatch, TellsWhatChangedAndWhenItCannotKnow) {
  TempRoot r;
  r.files().make_folder("c:\\w");
  const auto folder = r.paths().host("c:\\w");
  FolderWatch w;
  ASSERT_TRUE(w.watch(folder));
  EXPECT_EQ(w.changes(), std::set<std::string>{});
  r.put("c:\\w\\a.nef", "x");
  r.put("c:\\w\\b.nef", "x");
  EXPECT_EQ(w.changes(), (std::set<std::string>{"a.nef", "b.nef"}));
  EXPECT_EQ(w.changes(), std::set<std::string>{});  // told once
  r.files().remove("c:\\w\\a.nef");
  EXPECT_EQ(w.changes(), std::set<std::string>{"a.nef"});
  std::filesystem::rename(folder, r.dir() / "moved");
  EXPECT_EQ(w.changes(), std::nullopt);  // the folder went away: unknown, and the watch stops
  EXPECT_FALSE(w.active());
  EXPECT_FALSE(w.watch(r.dir() / "none"));
}

TEST(Dialogs, UnattendedAnswersDeclineAndPrintOneLine) {
  UnattendedDialogs d("Orvexa Image Processing");
  testing::internal::CaptureStderr();
  d.show_message("first\nsecond");
  EXPECT_EQ(d.message_box("Delete", "Sure?", MsgKind::confirmation, MsgButtons::yes_no), MsgResult::no);
  EXPECT_EQ(d.message_box("Go", "On?", MsgKind::confirmation, MsgButtons::ok_cancel), MsgResult::cancel);
  EXPECT_EQ(d.message_box("Note", "Done", MsgKind::information, MsgButtons::ok), MsgResult::ok);
  EXPECT_EQ(d.input_box("Copy User Settings", "Copy a to New User", ""), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Orvexa Image Processing: first second\nDelete: Sure?\nGo: On?\nNote: Done\n"
            "Copy User Settings: Copy a to New User\n");
}

TEST(VirtualClock, TimersFireInOrderAndSleepFiresNothing) {
  VirtualClock clock;
  std::vector<std::string> log;
  auto a = clock.create_timer([&] { log.push_back("a@" + std::to_string(clock.now_ms())); });
  auto b = clock.create_timer([&] { log.push_back("b@" + std::to_string(clock.now_ms())); });
  a->set_interval(1000);
  b->set_interval(3000);
  a->set_enabled(true);
  b->set_enabled(true);
  clock.sleep(500);  // a pause of the thread: no timer fires during it
  EXPECT_TRUE(log.empty());
  clock.advance(2600);
  EXPECT_EQ(log, (std::vector<std::string>{"a@1000", "a@2000", "a@3000", "b@3000"}));
  b.reset();  // a destroyed timer never fires again
  a->set_enabled(false);
  clock.advance(10000);
  EXPECT_EQ(log.size(), 4u);
  EXPECT_EQ(clock.active_timers(), 0);
}

TEST(VirtualClock, HandlerMayStopItselfAndStartAnother) {
  VirtualClock clock;
  int first = 0, second = 0;
  std::unique_ptr<Timer> t2 = clock.create_timer([&] { ++second; });
  std::unique_ptr<Timer> t1;
  t1 = clock.create_timer([&] {
    ++first;
    t1->set_enabled(false);
    t2->set_interval(3000);
    t2->set_enabled(true);
  });
  t1->set_interval(1000);
  t1->set_enabled(true);
  clock.advance(3999);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  clock.advance(1);
  EXPECT_EQ(second, 1);
  int posted = 0;
  clock.post([&] { ++posted; });
  clock.advance(0);
  EXPECT_EQ(posted, 1);
}

}  // namespace
}  // namespace orvexa
