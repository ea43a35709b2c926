#pragma once
// The report window "Technique Chart": Qt's print preview over the chart
// report's layout, printed from the preview.

#include <QPrintPreviewDialog>
#include <QPrinter>
#include <functional>
#include <memory>
#include <string>

#include "setup/tech_chart.h"

namespace orvexa {

namespace detail {
// Made before the dialog, which is built on it: US Letter without margins.
struct LetterPrinter {
  LetterPrinter();
  std::unique_ptr<QPrinter> letter;
};
}  // namespace detail

class TechChartPreview : private detail::LetterPrinter, public QPrintPreviewDialog {
 public:
  // Lays the report out (suspending the chart's views until the preview is
  // closed); `error` is told when the chart cannot be read.
  TechChartPreview(Ttc_form& form, QWidget* parent, std::function<void(const std::string&)> error);
  ~TechChartPreview() override;
  const report::Layout& layout() const { return layout_; }
  // Whether the chart could be read (else the preview shows nothing).
  bool ready() const { return ready_; }

 private:
  void finish();
  Ttc_form& form_;
  report::Layout layout_;
  bool ready_ = false;
  bool finished_ = false;
};

// Shows the preview modally; the chart's views are rebuilt when it closes.
void preview_tech_chart(Ttc_form& form, QWidget* parent, std::function<void(const std::string&)> error);

}  // namespace orvexa
