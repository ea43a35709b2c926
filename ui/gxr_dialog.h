#pragma once
// The generator control dialog's view: renders Tgxrcontrol's models and runs
// modally over the main window. The station's event loop keeps running while
// it is up, so the generator's reports are handled and shown meanwhile.

#include <QDialog>

#include "station/gxr_control.h"

class QLabel;
class QPushButton;
class QTimer;

namespace orvexa {

namespace ui {
class ClockFace;
}

class GxrDialog : public QDialog {
 public:
  GxrDialog(Tgxrcontrol& logic, QWidget* parent = nullptr);
  ~GxrDialog() override;

  void refresh();
  ui::ClockFace* clock() const { return clock_; }

 protected:
  // Closing the window is the operator's Cancel: the generator must not be
  // left prepped behind a dialog that is gone.
  void reject() override;

 private:
  Tgxrcontrol& logic_;
  QLabel* pa_message_;
  QWidget* pa_expclock_;
  ui::ClockFace* clock_;
  QPushButton* bu_expose_;
  QPushButton* bu_cancel_;
  QTimer* tick_;
  bool closing_ = false;
};

}  // namespace orvexa
