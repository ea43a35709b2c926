#pragma once
// The setup window: renders Tsetup's models, forwards the operator's changes
// into them and runs its show and close steps around the modal loop.

#include <QDialog>
#include <functional>
#include <vector>

#include "setup/setup.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace orvexa {

class SetupWindow : public QDialog {
 public:
  explicit SetupWindow(Tsetup& setup, QWidget* parent = nullptr);

  Tsetup& setup() { return setup_; }

  // FormShow, exec, FormClose; the main window is told afterwards.
  void run_modal();
  // The steps around the modal loop, for callers that show the window themselves.
  void open_form();
  void close_form();

  // Writes every widget from the models.
  void refresh();

  // Called after the window changed the station's settings (save, revert, close).
  std::function<void()> on_models_changed;

 private:
  QWidget* build_global_page();
  QWidget* build_hardware_page();
  QWidget* build_software_page();
  QWidget* build_user_settings_page();
  QWidget* build_data_page();

  QGroupBox* group(GroupModel& m, const char* name, QWidget* parent);
  QCheckBox* check(CheckModel& m, const char* name, QWidget* parent);
  QAbstractButton* radio(RadioModel& m, const char* name, QWidget* parent);
  QLineEdit* edit(EditModel& m, const char* name, QWidget* parent, QLabel* label,
                  std::function<void()> on_change = {});
  QComboBox* combo(ComboModel& m, const char* name, QWidget* parent, QLabel* label,
                   std::function<void()> on_change = {});
  QPushButton* button(ButtonModel& m, const char* name, QWidget* parent, std::function<void()> on_click);
  void models_changed();

  Tsetup& setup_;
  QTabWidget* PageControl1_ = nullptr;
  QTabWidget* pc_global_ = nullptr;
  // One entry per bound widget: writes it from its model.
  std::vector<std::function<void()>> renders_;
};

}  // namespace orvexa
