#pragma once
// The one routine that draws the technique chart report's layout: on the
// print preview, on a printer and into PDF files alike.

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "setup/tech_chart.h"

class QPainter;

namespace orvexa::ui {

// A filled rectangle on a page of a layout (the bars of a report's plots),
// in the layout's page pixels; `gray` runs from 0 (black) to 255 (white).
struct ReportBox {
  int page = 0;
  int left = 0, top = 0, width = 0, height = 0;
  int gray = 0;
};

// Draws page `page` of `layout` with `painter`, whose device is one page,
// the boxes of that page under the texts.
void paint_report_page(QPainter& painter, const report::Layout& layout, int page,
                       const std::vector<ReportBox>& boxes = {});
// Draws every page onto the painter's device (a printer or a PDF writer),
// starting a new device page for each. False when the device failed.
bool paint_report(QPainter& painter, const report::Layout& layout, const std::function<bool()>& new_page,
                  const std::vector<ReportBox>& boxes = {});

// Writes the layout as a PDF file (a host path): written to a temporary name
// beside it and renamed into place, so a failure leaves no half file and the
// file that was there stays. Needs a QGuiApplication (fonts). `title` is the
// PDF's document title.
Status write_report_pdf(const report::Layout& layout, const std::string& host_path,
                        const std::string& title = "Technique Chart", const std::vector<ReportBox>& boxes = {});

}  // namespace orvexa::ui
