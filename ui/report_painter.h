#pragma once
// The one routine that draws the technique chart report's layout: on the
// print preview, on a printer and into PDF files alike.

#include <QString>
#include <functional>
#include <string>

#include "platform/files.h"
#include "setup/tech_chart.h"

class QPainter;

namespace orvexa::ui {

// Draws page `page` of `layout` with `painter`, whose device is one page.
void paint_report_page(QPainter& painter, const report::Layout& layout, int page);
// Draws every page onto the painter's device (a printer or a PDF writer),
// starting a new device page for each. False when the device failed.
bool paint_report(QPainter& painter, const report::Layout& layout, const std::function<bool()>& new_page);

// Writes the layout as a PDF file (a host path): written to a temporary name
// beside it and renamed into place, so a failure leaves no half file and the
// file that was there stays. Needs a QGuiApplication (fonts).
Status write_report_pdf(const report::Layout& layout, const std::string& host_path);

}  // namespace orvexa::ui
