/*
 * Builds the setup window's page for mapping requested procedures to species, region and size.
 * Showing the tab loads the chart's names and, unless there are unsaved edits, the rows from the
 * installation's file. The table is the only copy of the rows being edited. A save collects them,
 * writes them with the kept lines and reads the file back into the table. The handlers share one
 * state object, whose edited flag decides whether a return to the page may reload.
 */
#include "ui/procedures_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>

#include "chart/procedure_map.h"
#include "ui/setup_window.h"
#include "ui/widgets.h"

namespace orvexa {

namespace {

// The order must match the header labels and the field lists in show_rows and rows_of. kColumns
// stays last, because it serves as the column count.
enum Column { kProcedure, kSpecies, kRegion, kSize, kColumns };

// A cell edited in a combo box that offers the chart's names for it and
// takes any text.
class OfferDelegate : public QStyledItemDelegate {
 public:
  using Offers = std::function<QStringList(const QModelIndex&)>;
  OfferDelegate(Offers offers, QObject* parent) : QStyledItemDelegate(parent), offers_(std::move(offers)) {}

  // The offers are asked for each time an editor opens, so the region and size lists follow what
  // the row holds at that moment. NoInsert keeps Enter from adding the typed text to the list.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(offers_(index));
    return box;
  }
  // In an editable box this sets the edit text even when no offer matches, so a value unknown to
  // the chart is shown unchanged.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    static_cast<QComboBox*>(editor)->setCurrentText(index.data().toString());
  }
  // The setData call makes the table emit itemChanged, which marks the page as edited.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    model->setData(index, static_cast<QComboBox*>(editor)->currentText().trimmed());
  }

 private:
  Offers offers_;
};

// A cell that never got an item reads as empty, the same as a blank one.
QString cell(const QTableWidget* t, int r, int c) {
  const QTableWidgetItem* i = t->item(r, c);
  return i ? i->text().trimmed() : QString();
}

}  // namespace

void add_procedures_page(SetupWindow& window, const Files& files, chart::ChartTables& tables,
                         std::function<std::string()> inst_dir) {
  auto* tabs = window.findChild<QTabWidget*>("PageControl1");
  // Without the tab control no page is added and nothing is connected.
  if (!tabs) return;
  auto* w = new QWidget(tabs);
  w->setObjectName("ts_procedures");
  auto* v = new QVBoxLayout(w);
  auto* intro = new QLabel(
      "A step picked from the worklist selects the technique mapped to its Requested Procedure: by its code, "
      "else its description, else the step's description (capitals and surrounding blanks do not count). "
      "An empty size takes the region's default.",
      w);
  intro->setObjectName("la_procedures_intro");
  intro->setWordWrap(true);
  auto* table = new QTableWidget(0, kColumns, w);
  table->setObjectName("gr_procedures");
  table->setHorizontalHeaderLabels({"Requested procedure", "Species", "Region", "Size"});
  table->verticalHeader()->setVisible(false);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  ui::after_resize(table->viewport(), [table] { ui::fit_columns(table, {}, true); });
  auto* add = new QPushButton("Add", w);
  add->setObjectName("bu_add_procedure");
  auto* remove = new QPushButton("Remove", w);
  remove->setObjectName("bu_remove_procedure");
  auto* save = new QPushButton("Save Procedures", w);
  save->setObjectName("bu_save_procedures");
  auto* result = new QLabel(w);
  result->setObjectName("la_procedures_result");
  result->setWordWrap(true);
  result->setTextInteractionFlags(Qt::TextSelectableByMouse);
  v->addWidget(intro);
  v->addWidget(table, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch(1);
  buttons->addWidget(save);
  v->addLayout(buttons);
  v->addWidget(result);

  // The chart's names as the page was last shown; the table's edits since
  // its last load or save, which a return to the page must not drop.
  struct State {
    // Refreshed on every showing of the tab, even when the rows are left alone.
    chart::ChartNames names;
    std::vector<std::string> kept;  // the file's comments and lines not used, kept by a save
    bool edited = false;
  };
  // Held by shared pointer because the lambdas outlive this function; it goes when the last of
  // them is destroyed.
  auto state = std::make_shared<State>();
  // A pointer, so the lambdas that capture by copy do not copy the tables. The caller's tables
  // must outlive the page.
  chart::ChartTables* chart_tables = &tables;
  // The offers for one cell. Region and size depend on the row's species: until that text matches
  // a chart species their lists stay empty, though text can still be typed. Size also depends on
  // the row's region text.
  const auto offers = [state, table, chart_tables](const QModelIndex& index) {
    QStringList out;
    const auto& n = state->names;
    const auto species = chart::match_species(n.species, cell(table, index.row(), kSpecies).toStdString());
    if (index.column() == kSpecies) {
      for (const auto& s : n.species) out << ui::qs(s);
    } else if (index.column() == kRegion && species) {
      for (const auto& r : n.regions_of(n.species[*species])) out << ui::qs(r);
    } else if (index.column() == kSize && species) {
      // As the grid's size column shows them, without its default's mark.
      for (const auto& z : chart::chart_sizes(*chart_tables, n.species[*species], cell(table, index.row(), kRegion).toStdString())) {
        // A leading star is cut off and the rest trimmed, so "*Large" is offered as "Large".
        // Blanks and repeats are left out.
        const QString size = ui::qs(z).remove(0, z.starts_with('*') ? 1 : 0).trimmed();
        if (!size.isEmpty() && !out.contains(size)) out << size;
      }
    }
    return out;
  };
  auto* delegate = new OfferDelegate(offers, table);
  for (int c : {kSpecies, kRegion, kSize}) table->setItemDelegateForColumn(c, delegate);

  const auto say = [result](const QString& text, bool bad) {
    result->setText(text);
    result->setStyleSheet(bad ? "QLabel { color: #b00020; }" : "QLabel { color: #006400; }");
  };
  // Replaces all rows. Signals are blocked because setItem would otherwise emit itemChanged and
  // mark the freshly loaded table as edited, and the next showing would then skip its reload.
  const auto show_rows = [table](const std::vector<chart::ProcedureTechnique>& rows) {
    const QSignalBlocker block(table);
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      const auto& row = rows[static_cast<std::size_t>(r)];
      int c = 0;
      for (const std::string* f : {&row.procedure, &row.species, &row.region, &row.size})
        table->setItem(r, c++, new QTableWidgetItem(ui::qs(*f)));
    }
    ui::fit_columns(table, {}, true);
  };
  // Reads the rows in table order with each cell trimmed. A partly filled row is still passed on;
  // only a row with four empty cells is skipped.
  const auto rows_of = [table] {
    std::vector<chart::ProcedureTechnique> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
      const auto t = [&](int c) { return cell(table, r, c).toStdString(); };
      // A row left wholly empty is no mapping.
      if (t(kProcedure).empty() && t(kSpecies).empty() && t(kRegion).empty() && t(kSize).empty()) continue;
      rows.push_back({t(kProcedure), t(kSpecies), t(kRegion), t(kSize)});
    }
    return rows;
  };
  // Covers edits made in cells. Removing a row emits no itemChanged, so that handler sets the flag
  // itself.
  QObject::connect(table, &QTableWidget::itemChanged, w, [state] { state->edited = true; });
  QObject::connect(add, &QPushButton::clicked, w, [table, state] {
    const int r = table->rowCount();
    table->insertRow(r);
    for (int c = 0; c < kColumns; ++c) table->setItem(r, c, new QTableWidgetItem);
    state->edited = true;
    // Typing starts the edit of the new row's procedure.
    table->setCurrentCell(r, kProcedure);
    table->setFocus();
  });
  QObject::connect(remove, &QPushButton::clicked, w, [table, state] {
    const int r = table->currentRow();
    // With no current cell the row is -1 and there is nothing to remove.
    if (r < 0) return;
    table->removeRow(r);
    state->edited = true;
  });
  // Everything is captured by copy except files, which must therefore outlive the page.
  QObject::connect(save, &QPushButton::clicked, w, [=, &files] {
    // On failure the edited flag and the table stay as they are, so the operator's rows survive a
    // change of tab and can be saved again.
    const Status st = chart::write_procedures(files, inst_dir(), rows_of(), state->kept);
    if (!st) {
      say(ui::qs(st.text), true);
      return;
    }
    state->edited = false;
    // Reading back shows the rows as the file now yields them and renews the kept lines for the
    // next save.
    const chart::ProcedureTable back = chart::read_procedures(files, inst_dir());
    show_rows(back.rows);
    state->kept = back.kept;
    say("Saved.", false);
  });
  const int index = tabs->addTab(w, "Procedures");
  QObject::connect(tabs, &QTabWidget::currentChanged, w, [=, &files](int i) {
    if (i != index) return;
    // Done before the edited check, so the offers follow the current chart even while unsaved rows
    // keep the table from reloading.
    state->names = chart::chart_names(*chart_tables);
    if (state->edited) return;
    const chart::ProcedureTable read = chart::read_procedures(files, inst_dir());
    show_rows(read.rows);
    state->kept = read.kept;
    state->edited = false;
    QString told;
    for (const auto& warning : read.warnings) told += (told.isEmpty() ? "" : "\n") + ui::qs(warning);
    if (!told.isEmpty()) told = QString(chart::kProceduresFile) + " has lines that are not used (a save keeps them as comments):\n" + told;
    // With no warnings the text is empty, which clears an earlier message such as "Saved.".
    say(told, !told.isEmpty());
  });
}

}  // namespace orvexa
