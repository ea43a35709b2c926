// The technique chart report's layout model: positions of the header and the
// detail lines at 96 pixels per inch, page breaks, and which rows it prints
// in which order; the report window's effect on the linked chart views.

#include <gtest/gtest.h>

#include "chart_fixture.h"
#include "setup/tech_chart.h"

namespace orvexa {
namespace {

using test::Row;
using test::add_rows;

const report::TextItem& item(const report::Band& b, const std::string& text) {
  for (const auto& i : b.items)
    if (i.text == text) return i;
  ADD_FAILURE() << "no item " << text;
  static const report::TextItem none;
  return none;
}

TEST(TechChartLayout, HeaderAndLinesStandWhereTheChartPutsThem) {
  const std::vector<report::Line> lines = {{"Canine", "Chest", "10", "60", "200", "40ms", "   8.00"},
                                           {"Canine", "Chest", "*14", "70", "200", "50ms", "  10.00"}};
  const report::Layout layout = report::lay_out("amy", lines);
  ASSERT_EQ(layout.pages.size(), 1u);
  const auto& bands = layout.pages[0].bands;
  ASSERT_EQ(bands.size(), 3u);
  const report::Band& head = bands[0];
  EXPECT_EQ(head.kind, report::Band::Kind::page_header);
  EXPECT_EQ(head.height, 105);
  struct Expect {
    const char* text;
    int left, top, points;
    bool bold;
  };
  // Page pixels: the band starts 48 px from the left and top edges.
  const Expect header[] = {{"Technique Chart", 48 + 283, 48, 16, false}, {"User:", 48 + 253, 88, 14, false},
                           {"amy", 48 + 309, 88, 14, false},             {"Species", 48, 128, 12, true},
                           {"Region", 48 + 168, 128, 12, true},          {"Size(cm)", 48 + 336, 128, 12, true},
                           {"kVp", 48 + 448, 128, 12, true},             {"mA", 48 + 504, 128, 12, true},
                           {"Time", 48 + 568, 128, 12, true},            {"mAs", 48 + 672, 128, 12, true}};
  ASSERT_EQ(head.items.size(), std::size(header));
  for (const Expect& e : header) {
    const auto& i = item(head, e.text);
    EXPECT_EQ(i.left, e.left) << e.text;
    EXPECT_EQ(i.top, e.top) << e.text;
    EXPECT_EQ(i.points, e.points) << e.text;
    EXPECT_EQ(i.bold, e.bold) << e.text;
  }
  for (int n = 0; n < 2; ++n) {
    const report::Band& d = bands[static_cast<size_t>(n + 1)];
    EXPECT_EQ(d.top, 48 + 105 + 24 * n);
    EXPECT_EQ(d.height, 24);
    const int lefts[] = {0, 168, 336, 448, 504, 568, 672};
    ASSERT_EQ(d.items.size(), 7u);
    for (size_t c = 0; c < 7; ++c) {
      EXPECT_EQ(d.items[c].left, 48 + lefts[c]);
      EXPECT_EQ(d.items[c].top, d.top);
      EXPECT_EQ(d.items[c].points, 12);
      EXPECT_FALSE(d.items[c].bold);
    }
  }
  // Species and region on every line; MAS with its leading blanks.
  EXPECT_EQ(bands[2].items[0].text, "Canine");
  EXPECT_EQ(bands[2].items[1].text, "Chest");
  EXPECT_EQ(bands[2].items[6].text, "  10.00");
}

TEST(TechChartLayout, PagesBreakAboveTheBottomMarginWithAHeaderOnEach) {
  std::vector<report::Line> lines;
  for (int i = 0; i < 200; ++i) lines.push_back({"S", "R", std::to_string(i), "60", "100", "10ms", "1.00"});
  const report::Layout layout = report::lay_out("amy", lines);
  const int per_page = report::details_per_page();
  EXPECT_EQ(per_page, 35);  // (1056 - 2 * 48 - 105) / 24
  ASSERT_EQ(layout.pages.size(), 6u);
  int next = 0;
  for (const auto& page : layout.pages) {
    ASSERT_FALSE(page.bands.empty());
    EXPECT_EQ(page.bands[0].kind, report::Band::Kind::page_header);
    EXPECT_EQ(page.bands[0].top, 48);
    for (size_t b = 1; b < page.bands.size(); ++b) {
      EXPECT_EQ(page.bands[b].items[2].text, std::to_string(next++));
      EXPECT_LE(page.bands[b].top + page.bands[b].height, 1056 - 48);
    }
  }
  EXPECT_EQ(next, 200);
  EXPECT_EQ(layout.pages.back().bands.size(), 1u + 200 - 5 * 35);

  // No rows: one page with the heading only.
  const report::Layout empty = report::lay_out("amy", {});
  ASSERT_EQ(empty.pages.size(), 1u);
  EXPECT_EQ(empty.pages[0].bands.size(), 1u);
}

TEST(TechChartReport, PrintsEveryLiveRowInTagOrderAndRelinksFromTheFirstSpecies) {
  test::Station s;
  s.user("amy", "[unit_name]\r\nGXR\r\n");
  const auto folder = s.host(s.inst() + "\\amy");
  // An orphan row (its region is gone) and a deleted row.
  add_rows(folder, "TECH", {{{{"SPECIES", "Canine"}, {"REGION", "Tail"}, {"SIZE", "3"}, {"TE_ORDER", "01"}}},
                            {{{"SPECIES", "Aardvark"}, {"REGION", "Nose"}, {"SIZE", "1"}, {"TE_ORDER", "01"}}}});
  {
    engine::Database db(folder);
    engine::DataSet t(db, "TECH");
    t.open();
    ASSERT_TRUE(t.locate({{"SPECIES", "Aardvark"}}));
    t.delete_record();
  }
  s.start();
  Tsetup& setup = *s.setup;
  setup.tables.species.last();  // the page stands on Equine
  Ttc_form tc(*s.form, s.tables);
  const int picks = s.picks;
  const report::Layout layout = tc.rp_techBeforePrint();
  EXPECT_EQ(s.picks, picks);  // the walk picks nothing on the station
  std::vector<std::string> keys;
  for (const auto& page : layout.pages)
    for (size_t b = 1; b < page.bands.size(); ++b)
      keys.push_back(page.bands[b].items[0].text + "/" + page.bands[b].items[1].text + "/" +
                     page.bands[b].items[2].text);
  ASSERT_EQ(keys.size(), 28u);  // 27 sizes and the orphan; the deleted row is out
  EXPECT_EQ(keys[0], "Canine/Abdomen/10");
  EXPECT_EQ(keys[1], "Canine/Abdomen/*14");
  EXPECT_EQ(keys[9], "Canine/Tail/3");
  EXPECT_EQ(keys.back(), "Feline/Skull/18");
  EXPECT_EQ(layout.pages[0].bands[0].items[2].text, "amy");
  tc.rp_techAfterPrint();
  EXPECT_EQ(s.tables.species.field("SPECIES"), "Canine");
  EXPECT_TRUE(s.tables.tech.filtered());
  EXPECT_EQ(test::column(s.tables.tech, "SIZE"), (std::vector<std::string>{"10", "*14", "18"}));
}

}  // namespace
}  // namespace orvexa
