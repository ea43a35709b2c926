#pragma once
// The station's main window: renders TForm1's models and forwards the
// operator's events to its handlers. It holds no station state of its own.

#include <QMainWindow>

#include "station/form1.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QTableWidget;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTabWidget;
class QPlainTextEdit;

namespace orvexa {

class SetupWindow;
class GxrDialog;

namespace ui {
class ClickableLabel;
class HeaderBar;
class Lamp;
class StepButtons;
}  // namespace ui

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

  // Writes every widget from the models (and the generator control dialog's).
  void refresh();
  GxrDialog* gxr_dialog() const { return gxr_dialog_; }
  // What a test outside the program needs to see: "button NAME X Y WIDTH
  // HEIGHT" of each visible button in screen pixels (to press it with the
  // pointer), "memo_drtech LINE" for each line of the message list,
  // "status TEXT" for the status line while it says something, and "box
  // TEXT" for each message box on screen.
  std::string view_dump() const;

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
  void apply_resized();
  void user_selected(int index);
  void slider_moved(int value);
  QPushButton* cr_button(QWidget* parent, const char* name, ButtonModel& model, void (TForm1::*click)());

  TForm1& form_;
  bool form_shown_ = false;
  bool activated_once_ = false;
  bool placing_ = false;  // inside apply_geometry: the events carry our own values
  bool closed_ = false;

  ui::ClickableLabel* im_orvex_ = nullptr;
  QComboBox* cb_user_ = nullptr;
  QComboBox* cb_species_ = nullptr;
  QComboBox* cb_region_ = nullptr;
  QTabWidget* nb_mode_ = nullptr;
  QTabWidget* nb_cr_ = nullptr;
  QGroupBox* gb_adjvolt_ = nullptr;
  QLineEdit* ed_adjvolt_ = nullptr;
  QSlider* sl_adjvolt_ = nullptr;
  ui::HeaderBar* bu_density_ = nullptr;
  ui::HeaderBar* bu_kvp_ = nullptr;
  QPlainTextEdit* memo_drtech_ = nullptr;
  std::uint64_t memo_shown_ = 0;  // the model's `added` when the list was last written
  void render_memo();
  QCheckBox* cb_ijon_ = nullptr;
  QPushButton *bu_flview_ = nullptr, *bu_flcap_ = nullptr;  // records edition
  QCheckBox* cb_flproc_ = nullptr;
  QLabel* la_fname_ = nullptr;
  QLabel* la_last_ = nullptr;
  QProgressBar* gage_progress_ = nullptr;
  QGroupBox* gb_console_ = nullptr;
  QLabel* la_time_ = nullptr;
  ui::StepButtons* sp_kV_ = nullptr;
  ui::StepButtons* sp_ma_ = nullptr;
  ui::StepButtons* sp_time_ = nullptr;
  ui::StepButtons* sp_mas_ = nullptr;
  QPushButton* bu_expose_ = nullptr;
  QFrame* pa_expstatus_ = nullptr;
  ui::Lamp* pa_prep_ = nullptr;
  QLabel* pa_kv_ = nullptr;
  QLabel* pa_ma_ = nullptr;
  QLabel* pa_time_ = nullptr;
  QLabel* pa_mas_ = nullptr;
  QLabel* pa_isoadj_ = nullptr;
  QLabel* pa_kvpadj_ = nullptr;
  QLabel* generator_notice_ = nullptr;  // on the status line
  QTableWidget* gr_tech_ = nullptr;
  void render_grid();
  ui::Lamp* pa_exp_ = nullptr;
  QPushButton* bu_view_ = nullptr;
  GxrDialog* gxr_dialog_ = nullptr;
  std::vector<std::pair<QPushButton*, ButtonModel*>> cr_buttons_;
  QLabel* cr_sclabel_ = nullptr;
  QProgressBar* cr_meter_ = nullptr;
};

}  // namespace orvexa
