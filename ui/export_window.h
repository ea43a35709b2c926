#pragma once
// The records edition's export window ("Make CD" on the owner page) over the
// export logic, and the records part behind the setup window's "Create CC
// Filters" button.

#include <QDialog>

#include "chart/chart_tables.h"
#include "records/makecd.h"
#include "records/records.h"
#include "setup/setup.h"
#include "ui/widgets.h"

class QListWidget;
class QTimer;

namespace orvexa {

class ExportWindow : public QDialog {
 public:
  // Takes the owner page's "Make CD" over: it shows this window modally for
  // the owner current at that moment.
  ExportWindow(records::Tfm_export& fm, records::Records& rec, const Files& files, Dialogs& dialogs,
               QWidget* parent = nullptr);
  void refresh();
  // Shows the window for the current owner until it is closed.
  void run();

 protected:
  // The window follows the conversions only while it is open.
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void browse();
  records::Tfm_export& fm_;
  records::Records& rec_;
  const Files& files_;
  Dialogs& dialogs_;
  QListWidget* li_files_ = nullptr;
  QTimer* follow_ = nullptr;
  bool refreshing_ = false;
  ui::Bindings bindings_;
};

// A host folder as a station path ("X:\..."), when it is on one of the
// station's drives; empty otherwise.
std::string station_path_of(const Paths& paths, const std::filesystem::path& host);

class RecordsCcFilters : public CcFilterExport {
 public:
  RecordsCcFilters(chart::ChartTables& tables, const Files& files, Dialogs& dialogs)
      : tables_(tables), files_(files), dialogs_(dialogs) {}
  // The files go into the installation folder, the user folder's parent.
  void create_cc_filters(const std::string& user_folder) override;

 private:
  chart::ChartTables& tables_;
  const Files& files_;
  Dialogs& dialogs_;
};

}  // namespace orvexa
