#pragma once
// The station's main window: renders TForm1's models and forwards the
// operator's events to its handlers. It holds no station state of its own.

#include <QMainWindow>
#include <functional>

#include "station/form1.h"
#include "ui/widgets.h"

class QPushButton;

namespace orvexa {

class SetupWindow;
class GxrDialog;
class ReviewWindow;

class MainWindow : public QMainWindow {
 public:
  explicit MainWindow(TForm1& form, QWidget* parent = nullptr);
  ~MainWindow() override;  // runs the form's FormDestroy

  TForm1& form() { return form_; }

  // Runs FormShow (users, last user, settings) and places the window where
  // the state files say; call once, before the window is first painted.
  void show_form();
  // FormActivate, then a refresh; also what a window activation does.
  void activate_form();
  bool form_shown() const { return form_shown_; }
  bool activated_once() const { return activated_once_; }

  // Writes every widget from the models (and the generator control dialog's):
  // after each handler, each batch of the loop's work and each resize.
  void refresh();
  GxrDialog* gxr_dialog() const { return gxr_dialog_; }
  // The review window, which opens when the first result arrives.
  ReviewWindow* review_window() const { return review_window_; }
  // What a test outside the program needs to see: "button NAME X Y WIDTH
  // HEIGHT" of each visible button in screen pixels (to press it with the
  // pointer), "memo_drtech LINE" for each line of the message list,
  // "status TEXT" for the status line while it says something, and "box
  // TEXT" for each message box on screen.
  std::string view_dump() const;

  // A row of an edition's own under the user and anatomy choice (the station
  // edition's patient strip); `render` runs with every refresh.
  void add_row(QWidget* row, std::function<void()> render);

  // Opens `setup` when the logo is clicked and refreshes after it changed
  // the station's settings.
  void attach_setup(SetupWindow& setup);

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;

 private:
  void build();
  QWidget* build_cr_page();
  QWidget* build_dr_page();
  QWidget* build_console();
  void apply_geometry();
  // A button bound to its model whose click runs `click` and then shows
  // what it changed (unless it closed the window).
  QPushButton* button(QWidget* parent, const char* name, const ButtonModel& model, void (TForm1::*click)());

  TForm1& form_;
  bool form_shown_ = false;
  bool activated_once_ = false;
  bool placing_ = false;  // inside apply_geometry: the events carry our own values
  bool closed_ = false;

  GxrDialog* gxr_dialog_ = nullptr;
  ReviewWindow* review_window_ = nullptr;
  // Each widget's render, bound where the widget is built; refresh() runs them.
  ui::Bindings bindings_;
};

}  // namespace orvexa
