// Making a user: which names are taken, and that a creation which fails part
// way leaves nothing that looks like a user.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <set>

#include "chart/tables.h"
#include "chart/technique_rules.h"
#include "engine/data_set.h"
#include "engine/database.h"
#include "fakes.h"
#include "station/installation.h"

namespace orvexa {
namespace {

namespace fs = std::filesystem;
using test::Station;
using test::TempRoot;

const char* kInst = "c:\\orvex";

// Everything in the installation folder, hidden names included.
std::set<std::string> entries(TempRoot& root) {
  std::set<std::string> out;
  for (const auto& e : root.files().list(kInst)) out.insert(e.name);
  return out;
}

TEST(CreateUser, RefusesNamesThatCannotBeAUserFolder) {
  const std::string refused[] = {"",       ".",        "..",     ".hidden", ".orvexa-user-x.part",
                                 "a\nb",   "a\r\nb",   "tab\tx", "bell\a",  std::string("nul\0x", 5),
                                 "del\x7f", "a\\b",    "a/b",    "c:x",     "a*b",
                                 "a?",     "a\"b",     "a<b",    "a>b",     "a|b",
                                 " lead",  "trail ",   "dot."};
  for (const std::string& name : refused) {
    TempRoot root;
    root.files().make_folder(kInst);
    const Status st = create_user(root.files(), kInst, name, Edition::station);
    EXPECT_FALSE(st) << "accepted \"" << name << "\"";
    EXPECT_NE(st.text.find("is not a user name"), std::string::npos) << st.text;
    EXPECT_TRUE(entries(root).empty()) << "\"" << name << "\" left something behind";
  }
  for (const std::string name : {"alice", "Dr. Smith", "o'neil", "x-ray_2"}) {
    TempRoot root;
    ASSERT_TRUE(create_user(root.files(), kInst, name, Edition::station)) << name;
    EXPECT_EQ(entries(root), std::set<std::string>{name});
    EXPECT_TRUE(root.files().file_exists(std::string(kInst) + "\\" + name + "\\orvex.ini"));
    EXPECT_TRUE(root.files().file_exists(std::string(kInst) + "\\" + name + "\\tech.dbf"));
  }
}

// Files larger than `limit` bytes cannot be written while it lasts (the
// process gets EFBIG, as on a full disk, instead of its signal).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit r = old_;
    r.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

TEST(CreateUser, AWriteThatFailsPartWayLeavesNothingAndTheNameFree) {
  // The files a user is made of, by size: a limit just below each one makes
  // the creation fail at a different step.
  std::set<std::uintmax_t> sizes{0};
  {
    TempRoot reference;
    ASSERT_TRUE(create_user(reference.files(), kInst, "bob", Edition::station));
    for (const auto& e : fs::directory_iterator(reference.paths().host("c:\\orvex\\bob")))
      sizes.insert(e.file_size());
  }
  sizes.erase(std::prev(sizes.end()));  // at the largest everything fits
  ASSERT_GE(sizes.size(), 3u);
  for (const std::uintmax_t limit : sizes) {
    TempRoot root;
    root.files().make_folder(kInst);
    Status st;
    {
      FileSizeLimit full(static_cast<rlim_t>(limit));
      st = create_user(root.files(), kInst, "bob", Edition::station);
    }
    EXPECT_FALSE(st) << "limit " << limit;
    EXPECT_FALSE(st.text.empty()) << "limit " << limit;
    EXPECT_TRUE(entries(root).empty()) << "limit " << limit << " left " << *entries(root).begin();
    // The name is free: a second try with room succeeds.
    EXPECT_TRUE(create_user(root.files(), kInst, "bob", Edition::station)) << "limit " << limit;
  }
}

TEST(CreateUser, ALeftoverOfAnInterruptedCreationIsNoUserAndIsReplaced) {
  Station s;
  s.user("bob", "");
  s.root.put("c:\\orvex\\.orvexa-user-carl.part\\orvex.ini", "");
  s.root.put("c:\\orvex\\.orvexa-user-carl.part\\species.dbf", "half");
  s.root.put("c:\\orvex\\.trash\\orvex.ini", "");
  EXPECT_EQ(user_folders(s.root.files(), kInst), std::vector<std::string>{"bob"});
  auto& f = s.start();
  EXPECT_EQ(f.cb_user.items, std::vector<std::string>{"bob"});

  ASSERT_TRUE(create_user(s.root.files(), kInst, "carl", Edition::station));
  EXPECT_FALSE(s.root.files().exists("c:\\orvex\\.orvexa-user-carl.part"));
  EXPECT_EQ(user_folders(s.root.files(), kInst), (std::vector<std::string>{"bob", "carl"}));
}

// The starter chart is made for the generator the new user's settings name:
// every row's codes are steps of that generator's ladders and name the values
// the row shows, so what the console shows is what goes out.
TEST(CreateUser, TheStarterChartFitsTheGeneratorItIsMadeFor) {
  struct Case {
    const char* gen_unit;
    const char* fits;     // whose ladders every row fits
    const char* misfits;  // whose ladders most rows do not fit (a code may happen to name the same value)
  } cases[] = {{"PORT", "PORT", "GXR"}, {"GXR", "GXR", "PORT"}, {"", "GXR", "PORT"}};
  for (const auto& c : cases) {
    TempRoot root;
    ASSERT_TRUE(create_user(root.files(), kInst, "bob", Edition::station, c.gen_unit)) << c.gen_unit;
    EXPECT_NE(root.get("c:\\orvex\\bob\\orvex.ini").find(std::string("[unit_name]\r\n") + c.gen_unit + "\r\n"),
              std::string::npos)
        << c.gen_unit;
    engine::Database db(root.paths().host("c:\\orvex\\bob"));
    engine::DataSet t(db, "TECH");
    t.open();
    int rows = 0, misfits = 0;
    for (t.first(); !t.eof(); t.next(), ++rows) {
      chart::Row row;
      for (const char* f : {"KVP", "MA", "MA_SET", "TIME", "TIME_SET", "MAS"}) row[f] = trim_right(t.field(f));
      const std::string where = std::string(c.gen_unit) + " " + t.field("REGION") + " " + t.field("SIZE");
      EXPECT_EQ(chart::generator_misfits(row, c.fits), std::vector<std::string>{}) << where;
      if (!chart::generator_misfits(row, c.misfits).empty()) ++misfits;
    }
    EXPECT_GT(rows, 30) << c.gen_unit;
    EXPECT_GT(misfits, rows * 3 / 4) << c.gen_unit;
  }
}

// Switching a user's generator says which rows the new one cannot take as
// they stand, and leaves the chart as it was.
TEST(CreateUser, AGeneratorSwitchNamesTheRowsThatDoNotFit) {
  Station s;
  ASSERT_TRUE(create_user(s.root.files(), kInst, "bob", Edition::station, "GXR"));
  const std::string chart_before = s.root.get("c:\\orvex\\bob\\tech.dbf");
  s.start();
  s.setup->FormShow();
  s.setup->global_disp();
  s.setup->bu_glsaveClick();  // no switch: nothing said
  EXPECT_TRUE(s.dialogs.transcript.empty());
  s.setup->rb_setportClick();
  s.setup->bu_glsaveClick();
  ASSERT_EQ(s.dialogs.transcript.size(), 1u);
  const std::string& told = s.dialogs.transcript.back();
  EXPECT_NE(told.find("technique rows of bob hold values the Wireless Portable generator cannot take"),
            std::string::npos)
      << told;
  EXPECT_NE(told.find("CANINE (EXAMPLE) / THORAX / 8: mAs"), std::string::npos) << told;
  EXPECT_NE(told.find("... and "), std::string::npos) << told;
  EXPECT_EQ(s.root.get("c:\\orvex\\bob\\tech.dbf"), chart_before);
  s.setup->bu_glsaveClick();  // saved again on the same generator: said once only
  EXPECT_EQ(s.dialogs.transcript.size(), 1u);
}

}  // namespace
}  // namespace orvexa
