// The exposure log as the admin tool reads it: which lines are entries and
// which are told as malformed, the reject analysis's edges (bands, medians,
// rounding, grouping), and the targets the accepted images suggest, written
// into a targets file without disturbing the rest of it. The whole report
// from a fixture log is checked end to end by the admin_rejects black box.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/exposure_log.h"

namespace orvexa::records {
namespace {

// An entry has 13 fields parted by bars: time, user, species, region, size, receptor, kVp, mAs,
// EI, DI, decision, reason and free text. The last two may be empty, but their bars must be there.
const std::string kGood = "2026-03-01 08:00:00|alice|Dog|THORAX|M|XYZ|70|8|400|0|accepted||";

// The kVp and mAs values stay text as written, while EI and DI become numbers. The free text may
// hold a comma, since only the bar parts fields.
TEST(ExposureLog, ReadsEveryFieldOfAnEntry) {
  const auto log = parse_exposure_log(
      "2026-03-04 11:00:00|bob|Cat|ABDOMEN|S|NEF|60|4.5|310.5|-0.4|rejected|artefact|collar, left on\r\n");
  ASSERT_TRUE(log.malformed.empty());
  ASSERT_EQ(log.entries.size(), 1u);
  const Exposure& e = log.entries[0];
  EXPECT_EQ(e.time, "2026-03-04 11:00:00");
  EXPECT_EQ(std::vector<std::string>({e.user, e.species, e.region, e.size, e.receptor, e.kvp, e.mas}),
            std::vector<std::string>({"bob", "Cat", "ABDOMEN", "S", "NEF", "60", "4.5"}));
  EXPECT_EQ(e.ei, 310.5);
  EXPECT_EQ(e.di, -0.4);
  EXPECT_EQ(e.decision, Decision::rejected);
  EXPECT_EQ(e.reason, "artefact");
  EXPECT_EQ(e.text, "collar, left on");  // the CR of a CR LF line is no part of it
}

TEST(ExposureLog, ALineThatIsNoEntryIsToldByItsNumberAndTheRestIsRead) {
  struct Case {
    std::string line;
    bool entry;
  };
  // Most of the refused lines differ from the good one in a single point, so each shows one rule.
  // The decision must be in lower case; an accepted image may not have a reason, a rejected one
  // needs a known reason, and a pending one may have it or not. An EI of 0 is refused, but an
  // empty EI is allowed.
  const std::vector<Case> cases = {
      {kGood, true},
      {"2026-03-01 08:00:00|alice|Dog|THORAX|M|XYZ|70|8|||pending||", true},  // no EI, no DI
      {"2026-03-01 08:00:00|alice|Dog|THORAX|M|XYZ|70|8|||pending|motion|", true},
      {"2026-03-01 08:00:00|alice|Dog|THORAX|M|XYZ|70|8|400|0|accepted|", false},       // 12 fields
      {"2026-03-01 08:00:00|alice|Dog|THORAX|M|XYZ|70|8|400|0|accepted|||", false},     // 14
      {"2026-02-30 08:00:00|alice|Dog|THORAX|M|XYZ|70|8|400|0|accepted||", false},      // no such day
      {"2026-03-01 24:00:00|alice|Dog|THORAX|M|XYZ|70|8|400|0|accepted||", false},
      {"2026-03-01T08:00:00|alice|Dog|THORAX|M|XYZ|70|8|400|0|accepted||", false},
      {"2026-03-01 08:00:00|alice|Dog|THORAX|M|XYZ|70|8|400|0|Accepted||", false},
      {"2026-03-01 08:00:00|alice|Dog|THORAX|M|XYZ|70|8|400|0|accepted|motion|", false},
      {"2026-03-01 08:00:00|alice|Dog|THORAX|M|XYZ|70|8|400|0|rejected||", false},
      {"2026-03-01 08:00:00|alice|Dog|THORAX|M|XYZ|70|8|400|0|rejected|blurred|", false},
      {"2026-03-01 08:00:00|alice|Dog|THORAX|M|XYZ|70|8|0|0|accepted||", false},
      {"2026-03-01 08:00:00|alice|Dog|THORAX|M|XYZ|70|8|4OO|0|accepted||", false},
      {"2026-03-01 08:00:00|alice|Dog|THORAX|M|XYZ|70|8|400|1,5|accepted||", false},
      {"2026-03-01 08:00:00|alice|Dog|THORAX|M|XYZ|70|8|400|nan|accepted||", false},
      {"2026-03-01 08:00:00|alice|Dog|THORAX|M|XYZ|70|8|400|0|accepted||caf\xC3", false},   // cut character
      {"2026-03-01 08:00:00|alice|Dog|THORAX|M|XYZ|70|8|400|0|accepted||\xC0\xAF", false},  // overlong
  };
  std::string text = "# a comment\n\n   \n";
  for (const Case& c : cases) text += c.line + "\n";
  const auto log = parse_exposure_log(text);
  std::vector<int> bad;
  for (std::size_t i = 0; i < cases.size(); ++i)
    if (!cases[i].entry) bad.push_back(static_cast<int>(i) + 4);
  std::vector<int> told;
  for (const auto& m : log.malformed) {
    told.push_back(m.line);
    EXPECT_FALSE(m.why.empty()) << "line " << m.line;
  }
  EXPECT_EQ(told, bad);
  EXPECT_EQ(log.entries.size(), cases.size() - bad.size());
  // An entry carries its line number too, so this finds a bad line that was accepted even if the
  // totals happen to agree.
  for (const auto& e : log.entries) EXPECT_TRUE(cases[static_cast<std::size_t>(e.line - 4)].entry) << e.line;
}

// The limits are days and the entries have times. Compared as plain text, "2026-03-31 23:59:59" is
// greater than "2026-03-31", so a simple comparison would lose the last day.
TEST(ExposureLog, TheRangeTakesBothEndDaysWhole) {
  const auto log = parse_exposure_log(
      "2026-02-28 23:59:59|a|Dog|X|M|XYZ|70|8|||accepted||\n"
      "2026-03-01 00:00:00|a|Dog|X|M|XYZ|70|8|||accepted||\n"
      "2026-03-31 23:59:59|a|Dog|X|M|XYZ|70|8|||accepted||\n"
      "2026-04-01 00:00:00|a|Dog|X|M|XYZ|70|8|||accepted||\n");
  const auto in = entries_between(log.entries, "2026-03-01", "2026-03-31");
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[0].line, 2);
  EXPECT_EQ(in[1].line, 3);
}

// A century year is a leap year only if 400 divides it, hence 2000 but not 1900. The form is fixed
// as well: two digits for the month, the dashes, and nothing after the day.
TEST(ExposureLog, DaysOfTheCalendarOnly) {
  for (const char* d : {"2024-02-29", "2000-02-29", "2026-12-31", "2026-01-01"}) EXPECT_TRUE(is_day(d)) << d;
  for (const char* d : {"2026-02-29", "1900-02-29", "2026-13-01", "2026-00-10", "2026-04-31", "2026-4-01", "20260401",
                        "2026-04-01 "})
    EXPECT_FALSE(is_day(d)) << d;
}

// An empty di makes an entry without a deviation. A rejected line has to be given a reason, or the
// parser refuses it.
std::string line(const char* region, const char* di, const char* decision = "accepted", const char* reason = "",
                 const char* user = "alice", const char* receptor = "XYZ") {
  return std::string("2026-03-01 08:00:00|") + user + "|Dog|" + region + "|M|" + receptor + "|70|8|400|" + di + "|" +
         decision + "|" + reason + "|\n";
}

// The six thorax values in order are -4, -3, -1, 1, 1.01 and 3.01. Two fall in each band: -1 and
// 1, then 1.01 and -3, then 3.01 and -4. Rejected and pending images count in the spread just as
// accepted ones do.
TEST(RejectAnalysis, DeviationBandsMedianAndGroupsWithoutRegardToCase) {
  // The bands' edges: 1 and 3 in either direction belong to the narrower band.
  const auto log = parse_exposure_log(line("THORAX", "-1") + line("thorax", "1") + line("Thorax", "1.01") +
                                      line("THORAX", "-3") + line("THORAX", "3.01", "rejected", "overexposed") +
                                      line("THORAX", "-4", "pending") + line("ABDOMEN", "") + line("", "0.5"));
  ASSERT_TRUE(log.malformed.empty());
  const RejectAnalysis a = analyse_rejects(log.entries, "2026-03-01", "2026-03-01");
  ASSERT_EQ(a.deviation.size(), 2u);  // the abdomen has no DI
  // An empty region is shown under a name of its own and sorts before the others here.
  EXPECT_EQ(a.deviation[0].region, "(none)");
  const DeviationSpread& t = a.deviation[1];
  EXPECT_EQ(t.region, "THORAX");
  EXPECT_EQ(t.count, 6u);
  EXPECT_DOUBLE_EQ(t.median, 0);  // an even count: the mean of the middle two, -1 and 1
  EXPECT_EQ(std::vector<std::size_t>({t.within_1, t.within_3, t.beyond_3}), std::vector<std::size_t>({2, 2, 2}));
  // The abdomen image is missing from the spread but counted here, so the two lists have different
  // lengths and their indexes do not correspond.
  ASSERT_EQ(a.by_region.size(), 3u);
  EXPECT_EQ(a.by_region[2].key, "THORAX");  // the first spelling met names the group
  EXPECT_EQ(a.by_region[2].accepted, 4u);
  EXPECT_EQ(a.by_region[2].rejected, 1u);
  EXPECT_EQ(a.by_region[2].pending, 1u);
}

TEST(RejectAnalysis, SharesRoundHalfUpAndNothingToShareIsAnEmptyCell) {
  struct Case {
    std::size_t part, whole;
    const char* shown;
  };
  // The case 1/16 is exactly 6.25 percent and must give 6.3. Formatting with printf usually rounds
  // such a tie to the even digit and would give 6.2. A whole of zero gives an empty cell instead
  // of a division by zero.
  for (const Case& c : std::vector<Case>{{1, 16, "6.3"}, {1, 8, "12.5"}, {2, 3, "66.7"}, {1, 3, "33.3"}, {0, 5, "0.0"},
                                         {5, 5, "100.0"}, {0, 0, ""}})
    EXPECT_EQ(percent(c.part, c.whole), c.shown) << c.part << "/" << c.whole;
  // Figures are shown with at most six significant digits, which hides binary noise such as that
  // in -0.47, and negative zero loses its sign.
  for (const auto& [v, shown] : std::vector<std::pair<double, const char*>>{
           {405, "405"}, {412.5, "412.5"}, {-0.47000000000000003, "-0.47"}, {-0.0, "0"}, {1234567, "1.23457e+06"}})
    EXPECT_EQ(figure(v), shown);
}

// A pending image is counted only in its own column, so "images" is 0 and the rate after the last
// comma is empty. The reasons are listed even when nothing was rejected.
TEST(RejectAnalysis, AReportOfOnlyPendingImagesHasNoRateAndEveryReasonAtNought) {
  const auto log = parse_exposure_log(line("THORAX", "", "pending"));
  const auto tables = report_tables(analyse_rejects(log.entries, "2026-03-01", "2026-03-02"));
  const std::string csv = report_csv(tables);
  EXPECT_NE(csv.find("Overall\nperiod,images,accepted,rejected,pending,reject rate %\n2026-03-01 to 2026-03-02,0,0,0,1,\n"),
            std::string::npos)
      << csv;
  EXPECT_NE(csv.find("By reason\nreason,rejected,share of rejects %,share of images %\npositioning,0,,\nmotion,0,,\n"),
            std::string::npos)
      << csv;
}

TEST(ReportCsv, CellsWithSeparatorsAreQuoted) {
  // A quote inside a cell is doubled and the cell is put in quotes, so say "hi" becomes "say
  // ""hi""".
  const std::string csv = report_csv({{"T", {"a", "b"}, {{"x,y", "say \"hi\""}}}});
  EXPECT_EQ(csv, "T\na,b\n\"x,y\",\"say \"\"hi\"\"\"\n");
}

// The reason is filled in for rejected images only, because the parser refuses a rejection without
// one and an acceptance with one. The DI is left empty.
std::string accepted(const char* user, const char* species, const char* region, const char* ei,
                     const char* decision = "accepted") {
  return std::string("2026-03-01 08:00:00|") + user + "|" + species + "|" + region + "|M|XYZ|70|8|" + ei + "||" +
         decision + "|" + (std::string(decision) == "rejected" ? "motion" : "") + "|\n";
}

// The dog's values in order are 380, 400, 410 and 440, so the median is the mean of 400 and 410,
// which is 405. The rejected 9000 and the pending 10 would change the count if they were taken in.
// The cat's abdomen has exactly the three images required, which is enough.
TEST(LearnTargets, TheMedianOfAcceptedImagesWithAnIndexWhenThereAreEnough) {
  std::string text;
  for (const char* ei : {"400", "380", "440", "410"}) text += accepted("alice", "Dog", "THORAX", ei);
  text += accepted("alice", "dog", "thorax", "");                    // no index: not counted
  text += accepted("alice", "Dog", "THORAX", "9000", "rejected");    // rejected: not counted
  text += accepted("alice", "Dog", "THORAX", "10", "pending");       // pending: not counted
  for (const char* ei : {"300", "320", "310"}) text += accepted("alice", "Cat", "ABDOMEN", ei);
  text += accepted("alice", "Cat", "PELVIS", "500");  // too few
  const auto log = parse_exposure_log(text);
  ASSERT_TRUE(log.malformed.empty());
  const auto learned = learn_targets(log.entries, 3, "# targets\nCAT|abdomen|250\ncat|ABDOMEN|260\nDog|LEG|100\n");
  // LEG has a target but no images, so nothing is suggested for it. The results are ordered by
  // name: Cat comes first although the dog's images were logged earlier.
  ASSERT_EQ(learned.size(), 2u);
  EXPECT_EQ(learned[0].species + "|" + learned[0].region, "Cat|ABDOMEN");
  EXPECT_EQ(learned[0].suggested, 310);
  EXPECT_EQ(learned[0].count, 3u);
  EXPECT_EQ(learned[0].current, 260);  // the later entry is the one in force
  EXPECT_EQ(learned[1].species + "|" + learned[1].region, "Dog|THORAX");
  EXPECT_EQ(learned[1].suggested, 405);
  EXPECT_EQ(learned[1].count, 4u);
  EXPECT_FALSE(learned[1].current);
}

// Where a pair occurs twice, only the later entry is replaced, and the earlier one stays as it
// was. Spaces around the bars do not prevent a match. Pairs without an entry go to the end, after
// a line end is supplied if the last line had none.
TEST(LearnTargets, TheUpdatedFileReplacesTheEntryInForceAndKeepsEverythingElse) {
  const std::vector<LearnedTarget> learned = {{"Cat", "ABDOMEN", 310, 3, 260}, {"Dog", "THORAX", 405, 4, {}}};
  EXPECT_EQ(updated_targets("# targets\nCAT|abdomen|250\n\nnot an entry\ncat | ABDOMEN | 260\nDog|LEG|100", learned),
            "# targets\nCAT|abdomen|250\n\nnot an entry\nCat|ABDOMEN|310\nDog|LEG|100\nDog|THORAX|405\n");
  // An added line takes over the CR LF of the file; an empty file, as in the next check, gets a
  // plain LF.
  EXPECT_EQ(updated_targets("# targets\r\nCat|ABDOMEN|250\r\n", learned),
            "# targets\r\nCat|ABDOMEN|310\r\nDog|THORAX|405\r\n");
  EXPECT_EQ(updated_targets("", learned), "Cat|ABDOMEN|310\nDog|THORAX|405\n");
}

}  // namespace
}  // namespace orvexa::records
