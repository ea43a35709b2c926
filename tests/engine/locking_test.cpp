// Multi-user safety: real processes posting to one table, record and header
// locks that make a post give up after its attempts, exclusive opens.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>

#include "engine/file_io.h"
#include "support.h"

namespace orvexa::engine::test {
namespace {

using namespace std::chrono_literals;

// A forked process running `body`; pipes let each side wait for the other.
class Child {
 public:
  template <class F>
  explicit Child(F&& body) {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      in_ = down[0];
      out_ = up[1];
      int code = 1;
      try {
        code = body(*this) ? 0 : 1;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
        code = 2;
      }
      ::_exit(code);
    }
    ::close(down[0]);
    ::close(up[1]);
    in_ = up[0];
    out_ = down[1];
  }
  ~Child() {
    if (pid_ > 0 && !waited_) wait();
  }
  void signal() const { (void)!::write(out_, "x", 1); }
  void await() const {
    char c;
    (void)!::read(in_, &c, 1);
  }
  int wait() {
    int status = 0;
    ::close(out_);
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool waited_ = false;
};

const std::vector<Field> kFields = {C("SPECIES", 20), C("REGION", 20), C("TE_ORDER", 2)};

// Appends `count` rows named prefix + number, posting each one.
bool append_rows(const fs::path& dir, const std::string& prefix, int count) {
  Database db(dir);
  db.locking.pause = 20ms;
  DataSet tech(db, "TECH");
  tech.open();
  for (int i = 0; i < count; ++i) {
    tech.append();
    tech.set_field("SPECIES", prefix + std::to_string(i));
    tech.set_field("TE_ORDER", "01");
    tech.post();
    // Edits of an older row interleave with the other writer's appends.
    tech.set_field("REGION", "EDITED");
    tech.post();
  }
  return true;
}

TEST(Locking, TwoProcessesPostingToOneTableLoseNoRow) {
  TempDir dir;
  make_table(dir / "tech.dbf", kFields, {});
  constexpr int kRows = 150;
  Child child([&](Child& self) {
    self.await();
    return append_rows(dir.path(), "CHILD", kRows);
  });
  child.signal();
  ASSERT_TRUE(append_rows(dir.path(), "PARENT", kRows));
  ASSERT_EQ(child.wait(), 0);

  EXPECT_EQ(header_count(dir / "tech.dbf"), 2u * kRows);
  const std::string bytes = read_bytes(dir / "tech.dbf");
  EXPECT_EQ(bytes.size(), 32u * 4 + 1 + 263 + 2u * kRows * 43 + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
  Database db(dir.path());
  DataSet tech(db, "TECH");
  tech.open();
  std::set<std::string> names;
  for (tech.first(); !tech.eof(); tech.next()) {
    EXPECT_EQ(tech.field("REGION"), "EDITED");
    names.insert(tech.field("SPECIES"));
  }
  EXPECT_EQ(names.size(), 2u * kRows);
  EXPECT_TRUE(names.count("CHILD0") && names.count("PARENT" + std::to_string(kRows - 1)));
}

TEST(Locking, PostGivesUpAfterFiveAttemptsNamingTheTable) {
  TempDir dir;
  make_table(dir / "tech.dbf", kFields, {{"DOG", "CHEST", "01"}, {"CAT", "CHEST", "01"}});
  const std::int64_t header = 32 * 4 + 1 + 263, record = 43;
  struct Case {
    const char* what;
    std::int64_t start, length;
    std::function<void(DataSet&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"a row's edit", header + record, record,
       [](DataSet& ds) { ds.go_to(2), ds.set_field("REGION", "SKULL"); }, "record 2 is locked by another user"},
      {"an append", 0, header, [](DataSet& ds) { ds.append(), ds.set_field("SPECIES", "EMU"); },
       "the table header is locked by another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Database db(dir.path());
    std::vector<std::chrono::milliseconds> pauses;
    db.locking.sleep = [&](std::chrono::milliseconds ms) { pauses.push_back(ms); };
    DataSet tech(db, "TECH");
    tech.open();
    // Locks belong to open file descriptions, so this one stands in for another program.
    UniqueFd other(::open((dir / "tech.dbf").c_str(), O_RDWR));
    ASSERT_TRUE(try_lock(other.get(), LockKind::write, c.start, c.length));
    const std::string before = read_bytes(dir / "tech.dbf");
    c.change(tech);
    try {
      tech.post();
      ADD_FAILURE() << "posted";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "TECH (" + (dir / "tech.dbf").string() + "): " + c.message +
                                           " (gave up after 5 attempts)");
    }
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(4, 1000ms));
    EXPECT_NE(tech.state(), DataSetState::browse);  // the change is still there to retry
    EXPECT_EQ(read_bytes(dir / "tech.dbf"), before);

    other = UniqueFd();  // the other program lets go
    tech.post();
    EXPECT_EQ(tech.state(), DataSetState::browse);
    EXPECT_NE(read_bytes(dir / "tech.dbf"), before);
  }
}

TEST(Locking, AnotherProcessHoldingTheTableExclusivelyKeepsOthersOut) {
  TempDir dir;
  make_table(dir / "tech.dbf", kFields, {{"DOG", "CHEST", "01"}});
  Child child([&](Child& self) {
    Database db(dir.path());
    DataSet tech(db, "TECH");
    tech.exclusive = true;
    tech.open();
    self.signal();
    self.await();  // until the parent has tried
    return true;
  });
  child.await();
  Database db(dir.path());
  DataSet tech(db, "TECH");
  try {
    tech.open();
    ADD_FAILURE() << "opened";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("opened exclusively by another program"), std::string::npos) << e.what();
  }
  ASSERT_EQ(child.wait(), 0);
  tech.open();
  EXPECT_EQ(tech.field("SPECIES"), "DOG");
}

}  // namespace
}  // namespace orvexa::engine::test
