#pragma once
// Small widgets and render helpers shared by the views: each renders one kind
// of control model, so every view writes its models the same way.

#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/controls.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTabWidget;
class QTableView;
class QToolButton;

namespace orvexa::ui {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

// The windows were laid out in pixels for a small bitmap font (8 points at 96
// dots an inch, whose letters average 5.5 pixels across on a 13-pixel line).
// A designed length is a length in that font's units: it grows with how much
// wider and taller the font in use draws its letters, and never shrinks below
// the design.
inline constexpr double kDesignCharWidth = 5.5;
inline constexpr double kDesignCharHeight = 13.0;
QSizeF font_scale(const QFont& font);
QSize scaled(QSize design, const QFont& font);
// The size a window opens at: its design size scaled to its font, within the
// available area of the screen it is on.
QSize opening_size(const QWidget* window, QSize design);
// Each visible column of `grid` as wide as the most of widths[c] (what the
// form resizer gives; 0 for none), its header's longest word and its widest
// value (of a grid over a large table: its first rows and those in sight).
// With `spread`, room left in the viewport goes to the columns in
// proportion rather than to empty space. The header wraps its words and is
// tall enough for them. Returns what the visible columns want before any
// spreading: the resizer's widths widened to their words and values.
int fit_columns(QTableView* grid, const std::vector<int>& widths, bool spread);

// Runs `then` after each resize of `watched` (a grid's viewport whose columns
// follow its width), for as long as `watched` lives.
void after_resize(QWidget* watched, std::function<void()> then);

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

// A message list the logic only adds lines to. A render appends what was
// added since the last one (the list's own limit drops the oldest), so a
// line costs the same however long the list is; the newest line stays in
// sight unless the operator has scrolled back to read an older one.
class LogView : public QPlainTextEdit {
 public:
  LogView(const QString& name, const LogModel& model, QWidget* parent = nullptr);
  void render(const LogModel& model);

 private:
  std::uint64_t shown_ = 0;  // the model's `added` when the list was last written
};

// Writing a control model into its widget. Signals are blocked where the
// widget has any a render could raise: rendering must never be mistaken for
// an operator's choice.
//
// A combo box gets its items only when they differ (so an open list does not
// jump), then the selection and visibility.
void render(QComboBox* box, const ComboModel& model);
// Captions, tab visibility and current page of a page control.
void render(QTabWidget* tabs, const PageControlModel& model);
void render(QAbstractButton* box, const CheckModel& model);
void render(QAbstractButton* button, const ButtonModel& model);
void render(QLabel* label, const LabelModel& model);
// A panel shown as a value field: its caption.
void render(QLabel* label, const PanelModel& model);
void render(QGroupBox* group, const GroupModel& model);
// Kept within the bar's range: a value outside it would be ignored.
void render(QProgressBar* bar, const GaugeModel& model);
void render(QSlider* slider, const SliderModel& model);
// The text only when it differs: setting it anew would move the operator's cursor.
void render(QLineEdit* edit, const EditModel& model);

// A view's widgets, each bound to its model once, where it is built; the
// view's one refresh runs every render in the order they were bound. A new
// control is one place in the view: built, laid out and bound together.
class Bindings {
 public:
  // Every refresh writes `model` into `widget`: through the widget's own
  // render where it has one, else through the render above for its kind.
  // Returns the widget, so a control is bound where it is laid out.
  template <class W, class M>
  W* bind(W* widget, const M& model) {
    constexpr bool own = requires(W* w, const M& m) { w->render(m); };
    renders_.push_back([widget, &model] {
      if constexpr (own) widget->render(model);
      else ui::render(widget, model);
    });
    return widget;
  }
  // The model must outlive the view: a temporary would be read after it died.
  template <class W, class M>
  W* bind(W* widget, const M&& model) = delete;
  // A render of the view's own: a widget drawn from more than one model or
  // from what the logic works out.
  void bind(std::function<void()> render) { renders_.push_back(std::move(render)); }

  // Controls built and bound in one step; what the operator changes goes
  // into the model.
  QGroupBox* group(const GroupModel& model, const char* name, QWidget* parent);
  QCheckBox* check(CheckModel& model, const char* name, QWidget* parent);
  QPushButton* button(const ButtonModel& model, const char* name, QWidget* parent, std::function<void()> on_click);

  void refresh() const {
    for (const auto& r : renders_) r();
  }

 private:
  std::vector<std::function<void()>> renders_;
};

// The logo drawn at a given size (no image files to ship or lose).
QPixmap logo_pixmap(int width, int height);

// A colour of the logic's panels: 0x00BBGGRR as the original colours were
// stored; 0 means "the theme's colour".
QColor panel_colour(unsigned bgr);

}  // namespace orvexa::ui
