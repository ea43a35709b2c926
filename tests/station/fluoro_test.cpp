// The records edition's fluoroscopy page: its buttons start the video
// capture tool's batch files and go on.

#include <gtest/gtest.h>

#include "fakes.h"

namespace orvexa {
namespace {

TEST(Fluoroscopy, ButtonsStartTheBatchFilesAndSayWhenOneCannotStart) {
  test::Station s(Edition::records);
  s.user("bob", "[flouro]\r\nYES\r\n");
  TForm1& f = s.start();
  EXPECT_EQ(f.bu_flview.caption, "View Live Video");
  EXPECT_EQ(f.bu_flcap.caption, "Capture Live Video");
  s.processes.log.clear();
  f.bu_flviewClick();
  f.bu_flcapClick();
  EXPECT_EQ(s.processes.log, (std::vector<std::string>{"c:\\vaziriz\\vdubview.bat||", "c:\\vaziriz\\vdubcap.bat||"}));
  EXPECT_TRUE(s.dialogs.transcript.empty());
  s.processes.failing.insert("c:\\vaziriz\\vdubcap.bat");
  f.bu_flcapClick();
  ASSERT_EQ(s.dialogs.transcript.size(), 1u);
  EXPECT_NE(s.dialogs.transcript[0].find("vdubcap.bat"), std::string::npos);
}

}  // namespace
}  // namespace orvexa
