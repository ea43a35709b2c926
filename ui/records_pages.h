#pragma once
// The records edition's main window pages: the owner page, the animal page
// and the acquisition page (the station's own controls, handed in). Renders
// the records part's models and forwards the operator's events to it.

#include <QTabWidget>
#include <functional>

#include "records/records.h"
#include "ui/widgets.h"

class QLabel;
class QLineEdit;
class QTableView;
class QRadioButton;

namespace orvexa {

class RecordsGridModel;

class RecordsPages : public QTabWidget {
 public:
  RecordsPages(records::Records& records, QWidget* acquisition, QWidget* parent = nullptr);

  // Writes every widget from the models. The grids read their rows again
  // only when their tables or views changed, and their cells only as shown:
  // a refresh with nothing changed costs the same for ten owners as for a
  // hundred thousand.
  void refresh();
  // The records edition's colours on `window` and everything in it: the
  // background on the window and the pages, the button colour on entry
  // fields, lists, page controls and the panels that act as buttons, white
  // under the grids.
  static void apply_colors(QWidget* window, const records::Colors& colors);
  // Called after a handler ran (the main window refreshes its own models).
  std::function<void()> on_changed;

 private:
  QWidget* build_owner_page();
  QWidget* build_animal_page();
  QWidget* wrap_acquisition(QWidget* acquisition);
  QWidget* panel(records::PanelButton& model, const char* name, QWidget* parent, std::function<void()> on_click);
  QLineEdit* owner_edit(const char* field, int length, QWidget* parent);
  QLineEdit* animal_edit(const char* field, int length, QWidget* parent);
  void changed();
  QTableView* grid(const char* name, records::GridRows& rows, const GridModel& titles, QWidget* parent);
  // True when the grid's rows were read again.
  static bool show_grid(QTableView* grid, RecordsGridModel* model);

  records::Records& rec_;
  QTabWidget* pc_owner_ = nullptr;
  QTabWidget* pc_animal_ = nullptr;
  QTableView* gr_owner_ = nullptr;
  QTableView* gr_animal_ = nullptr;
  RecordsGridModel* owner_model_ = nullptr;
  RecordsGridModel* animal_model_ = nullptr;
  std::vector<QWidget*> panels_;
  QLineEdit* ed_find_ = nullptr;
  bool refreshing_ = false;
  ui::Bindings bindings_;
};

}  // namespace orvexa
