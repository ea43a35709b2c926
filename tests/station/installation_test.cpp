// Making a user: which names are taken, and that a creation which fails part
// way leaves nothing that looks like a user.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <set>

#include "chart/tables.h"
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
    const IoStatus st = create_user(root.files(), kInst, name, Edition::station);
    EXPECT_FALSE(st) << "accepted \"" << name << "\"";
    EXPECT_NE(st.error.find("is not a user name"), std::string::npos) << st.error;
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
    IoStatus st;
    {
      FileSizeLimit full(static_cast<rlim_t>(limit));
      st = create_user(root.files(), kInst, "bob", Edition::station);
    }
    EXPECT_FALSE(st) << "limit " << limit;
    EXPECT_FALSE(st.error.empty()) << "limit " << limit;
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

}  // namespace
}  // namespace orvexa
