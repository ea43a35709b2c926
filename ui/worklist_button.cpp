#include "ui/worklist_button.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <ctime>

#include "net/settings.h"

namespace orvexa {

namespace {

std::string today() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[16];
  std::strftime(b, sizeof b, "%Y%m%d", &tm);
  return b;
}

}  // namespace

WorklistButton::WorklistButton(const Files& files, Dialogs& dialogs, Hooks hooks, QWidget* parent)
    : QPushButton("Worklist", parent), files_(files), dialogs_(dialogs), hooks_(std::move(hooks)),
      timer_(new QTimer(this)) {
  setObjectName("bu_worklist");
  setToolTip("Today's scheduled studies from the practice's worklist");
  connect(this, &QPushButton::clicked, this, [this] { ask(); });
  connect(timer_, &QTimer::timeout, this, [this] { poll(); });
  hide();
}

void WorklistButton::refresh_settings() {
  // Shown with settings that cannot be used too: a click then says why.
  const auto text = files_.read(hooks_.inst_dir() + "\\" + net::kSettingsFile);
  setVisible(text && net::parse_settings(*text).settings.worklist.configured());
}

void WorklistButton::ask() {
  if (query_.running()) return;
  std::string why;
  auto find = records::WorklistQuery::from_settings(files_, hooks_.inst_dir(), today(), &why);
  if (!find) {
    dialogs_.show_message(why.empty() ? "No worklist peer is set up (setup window, Network tab)." : why);
    refresh_settings();
    return;
  }
  query_.start(std::move(*find));
  setEnabled(false);
  setText("Asking the worklist...");
  timer_->start(200);
}

void WorklistButton::poll() {
  auto answer = query_.take();
  if (!answer) return;
  timer_->stop();
  setEnabled(true);
  setText("Worklist");
  if (!answer->outcome.ok()) {
    dialogs_.show_message("The worklist could not be asked: " + answer->outcome.text);
    return;
  }
  offer(answer->items);
}

void WorklistButton::offer(const std::vector<net::WorklistItem>& items) {
  QDialog box(window());
  box.setWindowTitle("Today's worklist");
  auto* layout = new QVBoxLayout(&box);
  if (items.empty()) layout->addWidget(new QLabel("No study is scheduled for this station today.", &box));
  auto* table = new QTableWidget(static_cast<int>(items.size()), 5, &box);
  table->setObjectName("worklist_table");
  table->setHorizontalHeaderLabels({"Patient", "Owner", "Species", "Accession", "Procedure"});
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  for (int row = 0; row < static_cast<int>(items.size()); ++row) {
    const records::WorklistRow r = records::worklist_row(items[static_cast<std::size_t>(row)]);
    int col = 0;
    for (const std::string* v : {&r.patient, &r.owner, &r.species, &r.accession, &r.procedure})
      table->setItem(row, col++, new QTableWidgetItem(QString::fromStdString(*v)));
  }
  if (!items.empty()) table->selectRow(0);
  table->resizeColumnsToContents();
  layout->addWidget(table);
  auto* buttons = new QDialogButtonBox(&box);
  auto* use = buttons->addButton("Use for the next images", QDialogButtonBox::AcceptRole);
  use->setEnabled(!items.empty());
  bool cleared = false;
  if (hooks_.clear) {
    auto* none = buttons->addButton("No worklist study", QDialogButtonBox::ResetRole);
    connect(none, &QPushButton::clicked, &box, [&] {
      cleared = true;
      box.reject();
    });
  }
  buttons->addButton(QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  connect(table, &QTableWidget::cellDoubleClicked, &box, [&] { box.accept(); });
  box.resize(640, 360);
  const bool accepted = box.exec() == QDialog::Accepted;
  if (cleared) {
    hooks_.clear();
    return;
  }
  const int row = table->currentRow();
  if (!accepted || row < 0 || row >= static_cast<int>(items.size())) return;
  hooks_.pick(items[static_cast<std::size_t>(row)]);
}

}  // namespace orvexa
