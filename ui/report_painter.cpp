/*
 * Paints a report's page layout through a QPainter and saves it as a PDF. Control runs from
 * write_report_pdf through paint_report, which asks its caller for each further device page, to
 * paint_report_page, which maps layout pixels onto the device. The PDF is finished under a
 * temporary name and takes the target's name as the last step.
 */
#include "ui/report_painter.h"

#include <unistd.h>

#include <QColor>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace orvexa::ui {

void paint_report_page(QPainter& painter, const report::Layout& layout, int page,
                       const std::vector<ReportBox>& boxes) {
  if (page < 0 || page >= static_cast<int>(layout.pages.size())) return;
  QPaintDevice* device = painter.device();
  // The layout is in pixels at 96 per inch; the device has its own resolution.
  const double dpi_x = device->logicalDpiX(), dpi_y = device->logicalDpiY();
  // Paired with the restore below: without it the next page would be scaled on top of this one, 10
  // x 10 times on a 960 dpi device.
  painter.save();
  painter.scale(dpi_x / 96.0, dpi_y / 96.0);
  painter.fillRect(QRectF(0, 0, report::kPageWidth, report::kPageHeight), Qt::white);
  for (const ReportBox& b : boxes)
    if (b.page == page) painter.fillRect(QRectF(b.left, b.top, b.width, b.height), QColor(b.gray, b.gray, b.gray));
  painter.setPen(Qt::black);
  for (const report::Band& band : layout.pages[static_cast<size_t>(page)].bands)
    for (const report::TextItem& item : band.items) {
      // 12 points at 960 dpi are set as 1.2, which gives 16 device units, and the scale of 10
      // makes them 160, a true 12 points.
      QFont font(report::kFont);
      // Points are converted at the device's resolution, which the scale
      // above applies once more: size them for 96 pixels per inch.
      font.setPointSizeF(item.points * 96.0 / dpi_y);
      font.setBold(item.bold);
      painter.setFont(font);
      const QRectF box(item.left, item.top, report::kPageWidth - item.left, band.top + band.height - item.top + 8);
      painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                       QString::fromStdString(item.text));
    }
  painter.restore();
}

bool paint_report(QPainter& painter, const report::Layout& layout, const std::function<bool()>& new_page,
                  const std::vector<ReportBox>& boxes) {
  for (int i = 0; i < static_cast<int>(layout.pages.size()); ++i) {
    // The painter starts on a ready first page, so only later pages ask for one; a layout without
    // pages draws nothing and returns true.
    if (i > 0 && !new_page()) return false;
    paint_report_page(painter, layout, i, boxes);
  }
  return true;
}

Status write_report_pdf(const report::Layout& layout, const std::string& host_path, const std::string& title,
                        const std::vector<ReportBox>& boxes) {
  namespace fs = std::filesystem;
  const fs::path target(host_path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // In the target's own folder, since a rename cannot cross file systems; the process id keeps two
  // running programs apart.
  const fs::path temp = folder / (std::string(kTemporaryPrefix) + target.filename().string() + "." +
                                  std::to_string(::getpid()) + kTemporarySuffix);
  auto discard = [&] {
    // A separate code, so the caller's ec still holds the rename's reason afterwards.
    std::error_code ec;
    fs::remove(temp, ec);
  };
  if (!fs::is_directory(folder)) return Status::failure("The folder " + folder.string() + " does not exist.");
  bool painted = false;
  {
    // Scoped so that the writer has closed its file before the size is checked.
    QPdfWriter writer(QString::fromStdString(temp.string()));
    writer.setTitle(QString::fromStdString(title));
    writer.setCreator("Orvexa");
    writer.setResolution(960);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (painter.begin(&writer)) {
      painted = paint_report(painter, layout, [&writer] { return writer.newPage(); }, boxes);
      // end() stands first so that it also runs after a failed paint.
      painted = painter.end() && painted;
    }
  }
  std::error_code ec;
  if (!painted || !fs::exists(temp, ec) || fs::file_size(temp, ec) == 0) {
    discard();
    return Status::failure("The report could not be written to " + host_path + ".");
  }
  fs::rename(temp, target, ec);
  if (ec) {
    discard();
    return Status::failure("The report could not be written to " + host_path + ": " + ec.message());
  }
  return {};
}

}  // namespace orvexa::ui
