// Console change capture: after a camera image arrives, the corrections made
// at the console are written into the technique row that was picked, through
// the store gate, with the operator's confirmation where asked for.

#include <gtest/gtest.h>

#include <ctime>

#include "chart_fixture.h"
#include "devices/gxr/protocol.h"

namespace orvexa {
namespace {

using test::ChartStation;
using test::Row;

// 7 March 2012, noon, local time.
std::int64_t march_7_2012() {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so 112 and 2 stand for March 2012.
  t.tm_year = 112;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 12;
  // A negative value lets mktime work out whether daylight saving applies; the zero left by the
  // initializer would claim standard time.
  t.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&t));
}

// A user "bob" whose chart holds one row, DOG / THORAX / 12, picked at start.
TForm1& station(ChartStation& s, const std::string& ini, std::vector<std::pair<std::string, std::string>> fields) {
  auto folder = s.user("bob");
  // The settings and chart rows must be in place before s.start() below, which opens the station
  // on them.
  s.root.put("c:\\orvex\\bob\\orvex.ini", ini);
  test::add_rows(folder, "SPECIES", {{{{"SPECIES", "DOG"}, {"SP_ORDER", "01"}}}});
  test::add_rows(folder, "REGIONS", {{{{"SPECIES", "DOG"}, {"REGION", "THORAX"}, {"RE_ORDER", "01"}}}});
  // The old UPDATED stamp is the marker: a test sees that a store ran when it turns into 03/07/12,
  // and that none ran when it stays.
  Row r{{{"SPECIES", "DOG"}, {"REGION", "THORAX"}, {"SIZE", "12"}, {"UPDATED", "01/01/11"}}};
  for (auto& f : fields) r.values.push_back(f);
  test::add_rows(folder, "TECH", {r});
  TForm1& f = s.start();
  f.FormActivate();
  // A fixed clock makes the stored date predictable; the handler is replaced before any test calls
  // tech_ed.
  f.wall_clock = march_7_2012;
  f.bu_kvp.item_index = 5;  // no kVp offset
  f.cb_species.select("DOG");
  f.cb_speciesSelect();
  s.rec.sent.clear();
  return f;
}

// Strips only the trailing padding. Leading blanks are part of a stored value such as "   10.00"
// and have to survive the comparison.
std::string field(ChartStation& s, const char* name) { return trim_right(s.tables.tech.field(name)); }

const char* const kPortable =
    "[tc_edit]\r\nY\r\n[tc_confirm]\r\nY\r\n[eq_present]\r\nYES\r\n[eq_comno]\r\n1\r\n[unit_name]\r\nPORT\r\n";
const char* const kGxr = "[tc_edit]\r\nY\r\n[tc_confirm]\r\nY\r\n[gxr]\r\nYES\r\n[unit_name]\r\nGXR\r\n";
// The values agree with each other: step 10 is 100 mA, step 17 is 100 ms, and 100 mA for 0.1 s
// gives 10.00 mAs. The order matters too, as a later test replaces the TIME_SET entry by its
// index.
const std::vector<std::pair<std::string, std::string>> kGxrRow = {
    {"KVP", "70"}, {"MA", "100"}, {"MA_SET", "10"}, {"TIME", "100ms"}, {"TIME_SET", "17"}, {"MAS", "   10.00"}};

TEST(ConsoleCapture, APortableKvpRaiseIsStoredAfterConfirmation) {
  ChartStation s;
  TForm1& f = station(s, kPortable, {{"KVP", "60"}, {"MAS", "5.0"}, {"MA_SET", "11"}});
  ASSERT_EQ(f.pa_mas.caption, "5.0");
  // Each click moves the kVp by 1, so four take it from 60 to 64. The mAs is left alone and so is
  // missing from the question below.
  for (int i = 0; i < 4; ++i) f.sp_kVClick(StepButton::Up);
  // The answer has to be queued before tech_ed, which asks while it runs.
  s.dialogs.answers.push_back(MsgResult::yes);
  f.tech_ed();
  EXPECT_EQ(s.dialogs.transcript,
            std::vector<std::string>{
                "Confirm: Changes made to DOG / THORAX / 12 Technique\r\rSave Change of  kVp:60->64 ? "});
  EXPECT_EQ(field(s, "KVP"), "64");
  EXPECT_EQ(field(s, "MAS"), "5.0");
  EXPECT_EQ(field(s, "UPDATED"), "03/07/12");
  // The store must leave the table browsing, with no edit open for the next pick to trip over.
  EXPECT_EQ(s.tables.tech.state(), engine::DataSetState::browse);
}

// Nothing is touched on the console here, yet the question comes, with an empty list of changes.
// Yes moves the UPDATED stamp alone; No leaves the whole row as it was.
TEST(ConsoleCapture, TheGxrConsoleAlwaysCountsAsChanged) {
  for (MsgResult answer : {MsgResult::yes, MsgResult::no}) {
    ChartStation s;
    TForm1& f = station(s, kGxr, kGxrRow);
    s.dialogs.answers.push_back(answer);
    f.tech_ed();
    EXPECT_EQ(s.dialogs.transcript,
              std::vector<std::string>{"Confirm: Changes made to DOG / THORAX / 12 Technique\r\rSave Change of  ? "});
    EXPECT_EQ(field(s, "UPDATED"), answer == MsgResult::yes ? "03/07/12" : "01/01/11");
    EXPECT_EQ(field(s, "KVP"), "70");
    EXPECT_EQ(field(s, "MA_SET"), "10");
    EXPECT_EQ(field(s, "TIME_SET"), "17");
    EXPECT_EQ(field(s, "MAS"), "   10.00");
  }
}

TEST(ConsoleCapture, AGeneratorReportIsStoredWithoutAsking) {
  ChartStation s;
  TForm1& f = station(s, "[tc_edit]\r\nY\r\n[tc_confirm]\r\nN\r\n[gxr]\r\nYES\r\n[unit_name]\r\nGXR\r\n", kGxrRow);
  // The report carries step codes for mA and time: 16 becomes 400 mA and 20 becomes 200 ms in the
  // row, and the mAs is worked out from them, 400 x 0.2 = 80.00.
  const auto report = devices::gxr::console_report(80, 16, 20);
  s.rec.report({report.begin(), report.end()});
  f.tech_ed();
  EXPECT_TRUE(s.dialogs.transcript.empty());
  EXPECT_EQ(field(s, "KVP"), "80");
  EXPECT_EQ(field(s, "MA"), "400");
  EXPECT_EQ(field(s, "MA_SET"), "16");
  EXPECT_EQ(field(s, "TIME"), "200ms");
  EXPECT_EQ(field(s, "TIME_SET"), "20");
  EXPECT_EQ(field(s, "MAS"), "   80.00");
}

TEST(ConsoleCapture, TheChangeListNamesEveryDifference) {
  ChartStation s;
  TForm1& f = station(s, kGxr, kGxrRow);
  // One click is 1 kVp, but for mA and time it is one step of the generator's scale: 100 to 125 mA
  // and 100 to 125 ms.
  f.sp_kVClick(StepButton::Down);
  f.sp_maClick(StepButton::Up);
  f.sp_timeClick(StepButton::Up);
  f.tech_ed();  // the unattended answer is No
  ASSERT_EQ(s.dialogs.transcript.size(), 1u);
  EXPECT_EQ(s.dialogs.transcript[0],
            "Confirm: Changes made to DOG / THORAX / 12 Technique\r\rSave Change of  kVp:70->69 mA:100->125 "
            "msec:100ms->125ms ? ");
  EXPECT_EQ(field(s, "KVP"), "70");
}

// The settings leave out tc_confirm, and the row is then stored without a question.
TEST(ConsoleCapture, AnIsoOffsetIsStoredAsTheAdjustedIso) {
  ChartStation s;
  TForm1& f = station(s, "[tc_edit]\r\nY\r\n[dr_present]\r\nYES\r\n[capdevice]\r\nD3\r\n[unit_name]\r\nGXR\r\n",
                      {{"KVP", "70"}, {"ISO", "800"}, {"ISO_SET", "10"}});
  ASSERT_EQ(f.pa_isoadj.caption, "800");
  // Index 3 is no offset, so index 4 takes ISO step 10 (800) to step 11 (1000). Both the ISO and
  // its step must reach the row.
  f.bu_density.set_index(4);  // +1
  f.bu_densityClick();
  ASSERT_EQ(f.pa_isoadj.caption, "1000");
  f.tech_ed();
  EXPECT_TRUE(s.dialogs.transcript.empty());
  EXPECT_EQ(field(s, "ISO"), "1000");
  EXPECT_EQ(field(s, "ISO_SET"), "11");
  EXPECT_EQ(field(s, "UPDATED"), "03/07/12");
}

TEST(ConsoleCapture, NothingWithoutTheSettingOrWithoutAChange) {
  struct Case {
    const char* what;
    std::string ini;
  } cases[] = {
      {"tc_edit N", std::string(kPortable) + "[tc_edit]\r\nN\r\n"},
      {"tc_edit missing", "[eq_present]\r\nYES\r\n[eq_comno]\r\n1\r\n[unit_name]\r\nPORT\r\n"},
  };
  // The first case holds tc_edit twice, Y and then N, and relies on the later one counting. The
  // second shows that a missing setting means off.
  for (const auto& c : cases) {
    ChartStation s;
    TForm1& f = station(s, c.ini, {{"KVP", "60"}, {"MAS", "5.0"}, {"MA_SET", "11"}});
    f.sp_kVClick(StepButton::Up);
    f.sp_masClick(StepButton::Up);
    f.tech_ed();
    EXPECT_TRUE(s.dialogs.transcript.empty()) << c.what;
    EXPECT_EQ(field(s, "KVP"), "60") << c.what;
    EXPECT_EQ(field(s, "UPDATED"), "01/01/11") << c.what;
  }
  // The setting on, but the portable console shows the row as it is.
  ChartStation s;
  // Unlike the GXR console above, the portable one is compared with the row, and equal values end
  // the matter without a question or a new date.
  TForm1& f = station(s, kPortable, {{"KVP", "60"}, {"MAS", "5.0"}, {"MA_SET", "11"}});
  f.tech_ed();
  EXPECT_TRUE(s.dialogs.transcript.empty());
  EXPECT_EQ(field(s, "UPDATED"), "01/01/11");
}

TEST(ConsoleCapture, AnEmptyTimeStepWithTheGxrIsAConversionError) {
  ChartStation s;
  auto row = kGxrRow;
  // Index 4 is the TIME_SET entry of kGxrRow; keep the two in step if that list changes.
  row[4] = {"TIME_SET", ""};
  TForm1& f = station(s, kGxr, row);
  f.sp_kVClick(StepButton::Up);
  // With a yes waiting, an unchanged row cannot be put down to a refusal. The error is the one
  // message shown, so the question itself does not appear.
  s.dialogs.answers.push_back(MsgResult::yes);
  f.tech_ed();
  ASSERT_EQ(s.dialogs.transcript.size(), 1u);
  EXPECT_NE(s.dialogs.transcript[0].find("'' is not a valid whole number"), std::string::npos)
      << s.dialogs.transcript[0];
  EXPECT_EQ(field(s, "KVP"), "70");
  EXPECT_EQ(field(s, "UPDATED"), "01/01/11");
  // A failed store must also close its edit, or the half-written row would stay pending.
  EXPECT_EQ(s.tables.tech.state(), engine::DataSetState::browse);
}

}  // namespace
}  // namespace orvexa
