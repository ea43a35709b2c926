#pragma once
// The setup window: renders Tsetup's models, forwards the operator's changes
// into them and runs its show and close steps around the modal loop.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "setup/setup.h"
#include "setup/tech_chart.h"
#include "ui/widgets.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QListWidget;
class QTabWidget;
class QTableWidget;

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

  // Writes the three chart grids from the data sets (rows, columns, current row).
  void render_chart();
  QTableWidget* species_grid() const { return gr_spec_; }
  QTableWidget* region_grid() const { return gr_reg_; }
  QTableWidget* tech_grid() const { return gr_tech_; }
  Ttc_form& tc_form() { return *tc_form_; }

 protected:
  // Closing stores the pending edits first; a refused one keeps the window open.
  void reject() override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QWidget* build_edit_page();
  QWidget* build_global_page();
  QWidget* build_hardware_page();
  QWidget* build_software_page();
  QWidget* build_user_settings_page();
  QWidget* build_data_page();
  // The technique grid's columns: the resizer's widths, widened to fit.
  void fit_tech_columns();

  QAbstractButton* radio(RadioModel& m, const char* name, QWidget* parent);
  QLineEdit* edit(EditModel& m, const char* name, QWidget* parent, QLabel* label,
                  std::function<void()> on_change = {});
  QComboBox* combo(ComboModel& m, const char* name, QWidget* parent, QLabel* label,
                   std::function<void()> on_change = {});
  void models_changed();

  void render_grid(QTableWidget* grid, engine::DataSet& d, const std::vector<std::string>& fields);
  void chart_changed_later();
  void grid_edited(QTableWidget* grid, engine::DataSet& d, const std::vector<std::string>& fields, int row,
                   int column);

  Tsetup& setup_;
  std::unique_ptr<Ttc_form> tc_form_;
  QTableWidget* gr_spec_ = nullptr;
  QTableWidget* gr_reg_ = nullptr;
  QTableWidget* gr_tech_ = nullptr;
  QListWidget* lb_user_ = nullptr;
  bool rendering_ = false;
  bool chart_pending_ = false;
  QTabWidget* PageControl1_ = nullptr;
  QTabWidget* pc_global_ = nullptr;
  // Each widget's render, bound where the widget is built; refresh() runs them.
  ui::Bindings bindings_;
};

}  // namespace orvexa
