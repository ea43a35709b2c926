#pragma once
// Small widgets and render helpers shared by the views: each renders one kind
// of control model, so every view writes its models the same way.

#include <QLabel>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/controls.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QTabWidget;
class QToolButton;

namespace orvexa::ui {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

// A label that reports a left click (the logo that opens the setup window).
class ClickableLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> on_click;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
};

// A row of pressable sections of which one is selected (the ISO and kVp
// adjustment headers). Each section is a checkable button named
// "<name>_<index>"; a click selects it and reports the index.
class HeaderBar : public QWidget {
 public:
  HeaderBar(const QString& name, const HeaderModel& model, QWidget* parent = nullptr);
  void render(const HeaderModel& model);
  QAbstractButton* section(int i) const;
  int count() const { return static_cast<int>(buttons_.size()); }
  std::function<void(int)> on_select;

 private:
  QButtonGroup* group_;
  std::vector<QToolButton*> buttons_;
};

// A pair of step buttons (up and down) beside a console value. Held down,
// a button repeats after `repeat_delay_ms`, as the console's steps did.
class StepButtons : public QWidget {
 public:
  StepButtons(const QString& name, int repeat_delay_ms, QWidget* parent = nullptr);
  void render(const ButtonModel& model);
  QToolButton* up() const { return up_; }
  QToolButton* down() const { return down_; }
  std::function<void(StepButton)> on_step;
  static constexpr int kRepeatIntervalMs = 100;

 private:
  QToolButton* up_;
  QToolButton* down_;
};

// A status lamp: its caption on a gradient that ends in the lamp's colour,
// and a light that is on or off (the two pictures the logic switches).
class Lamp : public QWidget {
 public:
  Lamp(const QString& name, const QString& caption, QColor light, QWidget* parent = nullptr);
  void render(const PanelModel& panel, const ImageModel& on_picture);
  bool lit() const { return lit_; }
  QColor colour() const { return colour_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QString caption_;
  QColor light_;
  QColor colour_ = Qt::white;
  bool lit_ = false;
};

// An analog elapsed-time face: hour and minute hands and a red second hand.
class ClockFace : public QWidget {
 public:
  explicit ClockFace(QWidget* parent = nullptr);
  void set_elapsed_ms(std::int64_t ms);
  std::int64_t elapsed_ms() const { return ms_; }
  QSize sizeHint() const override { return {120, 120}; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  std::int64_t ms_ = 0;
};

// The Expose button's picture: a tube with its beam.
QPixmap expose_pixmap(int size);

// Writes a combo model into a combo box: items only when they differ (so an
// open list does not jump), then the selection and visibility. Signals are
// blocked: rendering must never be mistaken for an operator's choice.
void render_combo(QComboBox* box, const ComboModel& model);
// Captions, tab visibility and current page of a page control.
void render_pages(QTabWidget* tabs, const PageControlModel& model);
void render_check(QAbstractButton* box, const CheckModel& model);

// The logo drawn at a given size (no image files to ship or lose).
QPixmap logo_pixmap(int width, int height);

// A colour of the logic's panels: 0x00BBGGRR as the original colours were
// stored; 0 means "the theme's colour".
QColor panel_colour(unsigned bgr);

}  // namespace orvexa::ui
