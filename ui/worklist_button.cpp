/*
 * Runs one worklist query at a time from a button and hands the chosen step to a hook. A click
 * builds the query from the settings on disk, starts it and sets a timer that checks for the
 * answer, so the dialogs open from the UI thread's own event loop. A failed answer ends in a
 * message; a good one opens the pick box, even with no items. The box only reports a row or a wish
 * to clear, and the button calls the hooks.
 */
#include "ui/worklist_button.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <ctime>

#include "net/settings.h"
#include "ui/widgets.h"

namespace orvexa {

namespace {

// Local time decides the day, since UTC would name a different date for some hours around
// midnight. Month and day are zero-padded, so the text has eight digits.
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
  // Stays hidden until refresh_settings() is called, as the constructor reads no settings.
  hide();
}

void WorklistButton::refresh_settings() {
  // Shown with settings that cannot be used too: a click then says why.
  const auto text = files_.read(hooks_.inst_dir() + "\\" + net::kSettingsFile);
  // If the file yields no text, the button is hidden and nothing is parsed.
  setVisible(text && net::parse_settings(*text).settings.worklist.configured());
}

void WorklistButton::ask() {
  if (query_.running()) return;
  std::string why;
  auto find = records::WorklistQuery::from_settings(files_, hooks_.inst_dir(), today(), &why);
  if (!find) {
    dialogs_.show_message(why.empty() ? "No worklist peer is set up (setup window, Network tab)." : why);
    // The settings may have changed since the button was last shown, so its visibility is worked
    // out again.
    refresh_settings();
    return;
  }
  query_.start(std::move(*find));
  setEnabled(false);
  setText("Asking the worklist...");
  timer_->start(200);
}

void WorklistButton::poll() {
  // An empty result means the query is still under way, and the next tick, 200 ms later, tries
  // again.
  auto answer = query_.take();
  if (!answer) return;
  // Stop before any dialog opens: a modal dialog runs its own event loop, in which further ticks
  // would call poll() again.
  timer_->stop();
  setEnabled(true);
  setText("Worklist");
  if (!answer->outcome.ok()) {
    dialogs_.show_message("The worklist could not be asked: " + answer->outcome.text);
    return;
  }
  offer(answer->items);
}

WorklistPickBox::WorklistPickBox(const std::vector<net::WorklistItem>& items, bool can_clear, QWidget* parent)
    : QDialog(parent) {
  setObjectName("worklist_pick");
  setWindowTitle("Today's worklist");
  auto* layout = new QVBoxLayout(this);
  if (items.empty()) layout->addWidget(new QLabel("No study is scheduled for this station today.", this));
  table_ = new QTableWidget(static_cast<int>(items.size()), 5, this);
  table_->setObjectName("worklist_table");
  table_->setHorizontalHeaderLabels({"Patient", "Owner", "Species", "Accession", "Procedure"});
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  // Table row n holds items[n], and offer() relies on this to turn the picked row back into an
  // item. Sorting the table would break it.
  for (int row = 0; row < static_cast<int>(items.size()); ++row) {
    const records::WorklistRow r = records::worklist_row(items[static_cast<std::size_t>(row)]);
    int col = 0;
    // The order here must match the header labels above.
    for (const std::string* v : {&r.patient, &r.owner, &r.species, &r.accession, &r.procedure})
      table_->setItem(row, col++, new QTableWidgetItem(QString::fromStdString(*v)));
  }
  if (!items.empty()) table_->selectRow(0);
  layout->addWidget(table_, 1);
  auto* buttons = new QDialogButtonBox(this);
  auto* use = buttons->addButton("Use for the next images", QDialogButtonBox::AcceptRole);
  use->setEnabled(!items.empty());
  // ResetRole triggers neither accepted nor rejected, so this button needs its own handler. It
  // closes through reject(), which makes picked() return -1.
  if (can_clear) {
    auto* none = buttons->addButton("No worklist study", QDialogButtonBox::ResetRole);
    connect(none, &QPushButton::clicked, this, [this] {
      cleared_ = true;
      reject();
    });
  }
  buttons->addButton(QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
  layout->addWidget(buttons);
  // Every column as wide as its longest value, and the box wide enough for
  // all of them side by side; the last column takes what is left over.
  ui::fit_columns(table_, {}, false);
  int wide = 2 * table_->frameWidth() + table_->verticalScrollBar()->sizeHint().width();
  for (int c = 0; c < table_->columnCount(); ++c) wide += table_->columnWidth(c);
  const QMargins m = layout->contentsMargins();
  // The size grows from 640 by 360 only in width: 700 needed gives 700 by 360, while 500 stays at
  // 640. The 0 leaves the height alone.
  resize(QSize(640, 360).expandedTo({wide + m.left() + m.right(), 0}));
}

int WorklistPickBox::picked() const {
  if (result() != QDialog::Accepted) return -1;
  const int row = table_->currentRow();
  return row >= 0 && row < table_->rowCount() ? row : -1;
}

void WorklistButton::offer(const std::vector<net::WorklistItem>& items) {
  // Clearing is offered only if the hook is set, because calling an empty std::function throws.
  WorklistPickBox box(items, static_cast<bool>(hooks_.clear), window());
  box.exec();
  if (box.cleared()) {
    hooks_.clear();
    return;
  }
  if (const int row = box.picked(); row >= 0) hooks_.pick(items[static_cast<std::size_t>(row)]);
}

}  // namespace orvexa
