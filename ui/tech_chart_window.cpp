/*
 * Shows a chart report in Qt's print preview. The constructor fetches the layout from the form
 * once, and each paint request draws that stored layout on the printer Qt passes in. The form's
 * before-print and after-print calls bracket the preview's life, with finish() making the second
 * when the dialog finishes or, failing that, on destruction.
 */
#include "ui/tech_chart_window.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>

#include "engine/error.h"
#include "ui/report_painter.h"
#include "ui/widgets.h"

namespace orvexa {

detail::LetterPrinter::LetterPrinter() : letter(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
  letter->setFullPage(true);
  letter->setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  letter->setDocName("Technique Chart");
}

TechChartPreview::TechChartPreview(Ttc_form& form, QWidget* parent, std::function<void(const std::string&)> error)
    : QPrintPreviewDialog(letter.get(), parent), form_(form) {
  setObjectName("tc_form");
  setWindowTitle(QString::fromStdString(form.caption));
  try {
    layout_ = form_.rp_techBeforePrint();
    ready_ = true;
  } catch (const engine::Error& e) {
    if (error) error(e.what());
  }
  connect(this, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) {
    QPainter painter;
    if (!painter.begin(printer)) return;
    ui::paint_report(painter, layout_, [printer] { return printer->newPage(); });
    painter.end();
  });
  connect(this, &QDialog::finished, this, [this] { finish(); });
  // A letter page's height: on a smaller screen, what the screen has room for.
  resize(ui::opening_size(this, {900, 1000}));
}

TechChartPreview::~TechChartPreview() { finish(); }

void TechChartPreview::finish() {
  // The finished signal and the destructor both arrive here, so the flag holds rp_techAfterPrint
  // to one call. ready_ is not consulted: the call is also made after a layout that threw.
  if (finished_) return;
  finished_ = true;
  form_.rp_techAfterPrint();
}

void preview_tech_chart(Ttc_form& form, QWidget* parent, std::function<void(const std::string&)> error) {
  TechChartPreview preview(form, parent, std::move(error));
  if (preview.ready()) preview.exec();
}

}  // namespace orvexa
