/*
 * Turns the technique rows into a model of printed pages and suspends the shared chart tables
 * while doing so. rp_techBeforePrint drops the filters, holds scroll events and control updates,
 * then passes the rows from chart_lines to lay_out, which cuts them into pages of positioned text.
 * rp_techAfterPrint has to follow it, because only there are events and controls switched on again
 * and the linked views filtered anew.
 */
#include "setup/tech_chart.h"

#include "engine/error.h"

namespace orvexa {

namespace report {

std::vector<Line> chart_lines(engine::DataSet& tech) {
  std::vector<Line> out;
  if (!tech.active()) return out;
  // Neither setting is put back here; rp_techAfterPrint rebuilds the linked views afterwards.
  if (tech.filtered()) tech.set_filtered(false);
  if (tech.show_deleted()) tech.set_show_deleted(false);
  for (tech.first(); !tech.eof(); tech.next())
    out.push_back({tech.field("SPECIES"), tech.field("REGION"), tech.field("SIZE"), tech.field("KVP"),
                   tech.field("MA"), tech.field("TIME"),
                   // MAS keeps its leading blanks: only trailing ones are dropped on reading.
                   tech.field("MAS")});
  return out;
}

// Integer division drops a partial band: (1056 - 96 - 105) / 24 = 855 / 24 gives 35 bands, leaving
// 15 pixels unused above the bottom margin.
int details_per_page() { return (kPageHeight - 2 * kMargin - kHeaderHeight) / kDetailHeight; }

namespace {

Band page_header(const std::string& user_name, int top) {
  Band b;
  b.kind = Band::Kind::page_header;
  b.top = top;
  b.height = kHeaderHeight;
  auto at = [&](int left, int t, std::string text, int points, bool bold) {
    b.items.push_back({kMargin + left, top + t, std::move(text), points, bold});
  };
  at(283, 0, "Technique Chart", 16, false);
  at(253, 40, "User:", 14, false);
  at(309, 40, user_name, 14, false);
  const std::pair<int, const char*> heads[] = {{0, "Species"}, {168, "Region"}, {336, "Size(cm)"}, {448, "kVp"},
                                               {504, "mA"},      {568, "Time"},   {672, "mAs"}};
  for (const auto& [left, text] : heads) at(left, 80, text, 12, true);
  return b;
}

Band detail(const Line& l, int top) {
  Band b;
  b.top = top;
  b.height = kDetailHeight;
  const std::pair<int, const std::string*> cols[] = {{0, &l.species}, {168, &l.region}, {336, &l.size}, {448, &l.kvp},
                                                     {504, &l.ma},    {568, &l.time},    {672, &l.mas}};
  for (const auto& [left, text] : cols) b.items.push_back({kMargin + left, top, *text, 12, false});
  return b;
}

}  // namespace

Layout lay_out(const std::string& user_name, const std::vector<Line>& lines) {
  Layout layout;
  const int per_page = details_per_page();
  std::size_t next = 0;
  // The body runs before the test, which gives an empty chart its header page. With 80 lines the
  // pages take 35, 35 and 10; with exactly 70 there are two pages and no blank third.
  do {
    Page page;
    page.bands.push_back(page_header(user_name, kMargin));
    int top = kMargin + kHeaderHeight;
    for (int n = 0; n < per_page && next < lines.size(); ++n, ++next, top += kDetailHeight)
      page.bands.push_back(detail(lines[next], top));
    layout.pages.push_back(std::move(page));
  } while (next < lines.size());
  return layout;
}

}  // namespace report

report::Layout Ttc_form::rp_techBeforePrint() {
  engine::DataSet* sets[] = {&tables_.regions, &tables_.species, &tables_.tech};
  for (engine::DataSet* d : sets)
    if (d->active() && d->filtered()) d->set_filtered(false);
  // Has to come before chart_lines, which walks through the rows and would otherwise fire the
  // scroll events.
  tables_.suppress_scroll_events();
  for (engine::DataSet* d : sets) d->disable_controls();
  return report::lay_out(form1_.session().user_name, report::chart_lines(tables_.tech));
}

void Ttc_form::rp_techAfterPrint() {
  engine::DataSet* sets[] = {&tables_.regions, &tables_.species, &tables_.tech};
  try {
    for (engine::DataSet* d : sets)
      if (d->active() && d->filtered()) d->set_filtered(false);
    if (tables_.species.active()) tables_.species.first();
  } catch (const engine::Error&) {
    // The views are rebuilt below whatever happened.
  }
  tables_.restore_scroll_events();
  // Each disable_controls of rp_techBeforePrint is matched here, after a caught engine error too.
  for (engine::DataSet* d : sets) {
    d->enable_controls();
    if (d->active()) d->refresh();
  }
  tables_.re_filter();
}

}  // namespace orvexa
