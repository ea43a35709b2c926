#pragma once
// The technique chart report: its layout as a model of pages, bands and text
// items placed in pixels at 96 per inch, which one painter routine in the
// views draws for the preview, the printer and PDF files alike; and the
// report window's logic around the linked chart tables.

#include <string>
#include <vector>

#include "chart/chart_tables.h"
#include "core/station_link.h"
#include "engine/data_set.h"

namespace orvexa {

namespace report {

inline constexpr int kPageWidth = 816;    // US Letter at 96 pixels per inch
inline constexpr int kPageHeight = 1056;
inline constexpr int kMargin = 48;        // half an inch, left, top and bottom
inline constexpr int kBandWidth = 720;
inline constexpr int kHeaderHeight = 105;
inline constexpr int kDetailHeight = 24;
inline constexpr const char* kFont = "Arial";

// A text placed on the page: left and top of its box in page pixels.
struct TextItem {
  int left = 0;
  int top = 0;
  std::string text;
  int points = 12;
  bool bold = false;
};

struct Band {
  enum class Kind { page_header, detail } kind = Kind::detail;
  int top = 0;  // page pixels
  int height = 0;
  std::vector<TextItem> items;
};

struct Page {
  std::vector<Band> bands;
};

struct Layout {
  std::vector<Page> pages;
};

// One line of the chart: the fields the report prints, as stored.
struct Line {
  std::string species, region, size, kvp, ma, time, mas;
};

// The lines of a technique data set: every row not marked deleted, in the
// order of its current tag, whatever its filter. Moves the data set.
std::vector<Line> chart_lines(engine::DataSet& tech);

// Pages of a page header and as many detail bands as fit above the bottom
// margin; a chart without rows is one page with the header only.
Layout lay_out(const std::string& user_name, const std::vector<Line>& lines);

// How many detail bands one page holds.
int details_per_page();

}  // namespace report

// The report window "Technique Chart": while the report runs the chart's
// linked views are suspended (filters off, scroll events held, grids
// stopped); afterwards they are rebuilt from the first species.
class Ttc_form {
 public:
  Ttc_form(StationLink& form1, chart::ChartTables& tables) : form1_(form1), tables_(tables) {}
  std::string caption = "Technique Chart";
  // Suspends the views and returns the layout of the current user's chart.
  report::Layout rp_techBeforePrint();
  void rp_techAfterPrint();

 private:
  StationLink& form1_;
  chart::ChartTables& tables_;
};

}  // namespace orvexa
