/*
 * Builds the modal setup dialog and keeps its widgets in step with the models and data sets of
 * Tsetup, which hold the state and do the work. Input goes from a widget's signal into a model or
 * a data set; buttons and some inputs then run a Tsetup handler. Results come back on two separate
 * paths: refresh() runs the bindings that copy models onto widgets, and render_chart() rewrites
 * the three table grids. The rendering_ flag marks the window's own writes to grids and lists so
 * that they are not taken for the operator's. A session runs open_form(), exec() and close_form()
 * in that order, as run_modal() does.
 */
#include "ui/setup_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>

#include "ui/qt_trash.h"
#include "ui/tech_chart_window.h"
#include "ui/widgets.h"

namespace orvexa {

using ui::qs;

namespace {

// These numbers are tab positions and must match the order of the addTab calls in the constructor,
// because the currentChanged slot and open_form() compare the tab index with them.
constexpr int kEditPage = 0;    // "Edit Technique/Image Processing" in PageControl1
constexpr int kGlobalPage = 1;  // "Global Settings"
constexpr int kDataPage = 2;    // "User Files"

// A max_digits of zero or less means no length limit. With 6 the pattern is \d{0,6}, so 999999
// fits, a seventh digit is refused and an empty field is accepted. The validator filters typing;
// text set by the program is not held to it. The edit owns the validator.
void digits_only(QLineEdit* e, int max_digits) {
  const QString pattern = max_digits > 0 ? QString("\\d{0,%1}").arg(max_digits) : QString("\\d*");
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), e));
}

QLabel* note(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  return l;
}

// The label beside an edit or a combo box: the model's caption, shown with it.
template <class M>
void bind_caption(ui::Bindings& bindings, QLabel* label, const M& model) {
  // The model is captured by reference and read again at every refresh, so it must live as long as
  // the bindings do.
  bindings.bind([label, &model] {
    label->setText(qs(model.caption));
    label->setVisible(model.visible);
  });
}

// Item data role under which render_grid() stores a row's record number in its cells. Selection
// and editing find the record by it and not by the row's position, which may differ.
constexpr int kRecnoRole = Qt::UserRole + 1;

// The technique grid's cells: a pick list where the column has one (the
// operator may still type any value; the store gate moves it onto a step).
class PickDelegate : public QStyledItemDelegate {
 public:
  // Keeps a reference to the setup, so the pick lists are read when an editor opens. Lists changed
  // later take effect without a new delegate, but the setup must outlive the grid.
  PickDelegate(const Tsetup& setup, QObject* parent) : QStyledItemDelegate(parent), setup_(setup) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto* col = column(index);
    if (!col || col->picks.empty()) return QStyledItemDelegate::createEditor(parent, option, index);
    auto* box = new QComboBox(parent);
    box->setObjectName("pick");
    box->setEditable(true);
    for (const auto& p : col->picks) box->addItem(qs(p));
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // The cast tells the pick list made by createEditor() from the default editor, which the base
    // class handles.
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      // On an editable box this sets the text even when the value is not in the list, so a stored
      // value outside the picks is still shown.
      box->setCurrentText(index.data(Qt::EditRole).toString());
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      // Writing to the model makes the table emit itemChanged, and that signal is what carries the
      // value on to grid_edited().
      model->setData(index, box->currentText(), Qt::EditRole);
      return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
  }

 private:
  const TechColumn* column(const QModelIndex& index) const {
    // An invalid index has column -1, which becomes a huge size_t here, so the single comparison
    // below rejects it together with columns past the end.
    const auto c = static_cast<size_t>(index.column());
    return c < setup_.gr_tech.size() ? &setup_.gr_tech[c] : nullptr;
  }
  const Tsetup& setup_;
};

// Common settings of the three grids. A whole row is selected because a row stands for one record,
// while the current cell still decides which field is edited.
QTableWidget* chart_grid(const char* name, QWidget* parent) {
  auto* g = new QTableWidget(parent);
  g->setObjectName(name);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->verticalHeader()->setVisible(false);
  g->verticalHeader()->setDefaultSectionSize(20);
  g->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                     QAbstractItemView::AnyKeyPressed);
  return g;
}

// Field names in the order of gr_tech, hidden columns included, so that a grid column number can
// be used directly as an index into the result.
std::vector<std::string> tech_fields(const Tsetup& s) {
  std::vector<std::string> f;
  for (const auto& c : s.gr_tech) f.push_back(c.field);
  return f;
}

}  // namespace

// The pages are built first because the bindings and callbacks set up further down use
// PageControl1_, pc_global_ and the grids. Tabs are added without titles; their page control
// models are rendered onto them by the binding below.
SetupWindow::SetupWindow(Tsetup& setup, QWidget* parent)
    : QDialog(parent), setup_(setup), tc_form_(std::make_unique<Ttc_form>(setup.form1, setup.tables)) {
  setObjectName("setup");
  setModal(true);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(8, 8, 8, 8);
  PageControl1_ = new QTabWidget(this);
  PageControl1_->setObjectName("PageControl1");
  PageControl1_->addTab(build_edit_page(), QString());
  PageControl1_->addTab(build_global_page(), QString());
  PageControl1_->addTab(build_data_page(), QString());
  // The optional page is added last, so the positions of the three fixed pages stay the same with
  // or without it.
  if (setup_.PageControl1.pages.size() > 3) PageControl1_->addTab(build_user_settings_page(), QString());
  // Connected after the tabs are added: a tab widget makes its first tab current by itself and
  // reports it, which would otherwise run the page's entry step during construction.
  connect(PageControl1_, &QTabWidget::currentChanged, this, [this](int i) {
    setup_.PageControl1.active_page = i;
    // The page always opens on what is saved, as the original page did.
    if (i == kGlobalPage) {
      setup_.ts_globalShow();
      refresh();
    }
    if (i == kDataPage) {
      setup_.ts_dataShow();
      refresh();
    }
    if (i == kEditPage) {
      setup_.ts_editEnter();
      render_chart();
    }
  });
  v->addWidget(PageControl1_, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  v->addWidget(buttons);

  bindings_.bind([this] {
    ui::render(PageControl1_, setup_.PageControl1);
    ui::render(pc_global_, setup_.pc_global);
  });
  // The view's services: the trash a deleted user goes to, and the report.
  setup_.move_to_trash = [this](const std::string& folder) { return ui::move_to_trash(setup_.svc.files, folder); };
  setup_.show_report = [this] {
    preview_tech_chart(*tc_form_, this, [this](const std::string& m) { setup_.svc.dialogs.show_message(m); });
    render_chart();
  };
  resize(ui::opening_size(this, {900, 560}));
  refresh();
}

QWidget* SetupWindow::build_edit_page() {
  Tsetup& s = setup_;
  // Made without a parent; addTab() takes the page over. The other page builders rely on the same.
  auto* page = new QWidget;
  page->setObjectName("ts_edit");
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(6, 6, 6, 6);
  // An operation changes the tables under the grids: they are written anew.
  auto op = [this](void (Tsetup::*handler)()) {
    // The member pointer is captured by value, so the slot stays valid after op has gone out of
    // scope. The handler runs first, since both updates read what it leaves behind.
    return [this, handler] {
      (setup_.*handler)();
      render_chart();
      refresh();
    };
  };
  auto* top = new QHBoxLayout;
  // Builds one titled list with its add, copy and delete buttons. The grid is passed as a
  // reference to the member pointer, so the call itself fills gr_spec_ or gr_reg_.
  auto list_panel = [&](PanelModel& panel, const char* panel_name, QTableWidget*& grid, const char* grid_name,
                        ButtonModel& add, const char* add_name, void (Tsetup::*on_add)(), ButtonModel& copy,
                        const char* copy_name, void (Tsetup::*on_copy)(), ButtonModel& del, const char* del_name,
                        void (Tsetup::*on_del)()) {
    auto* box = new QWidget(page);
    auto* bv = new QVBoxLayout(box);
    bv->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(box);
    title->setObjectName(panel_name);
    title->setFrameShape(QFrame::Panel);
    title->setAlignment(Qt::AlignCenter);
    // The panel parameter is itself a reference, so this capture refers to the model and remains
    // good after list_panel has returned.
    bindings_.bind([title, &panel] { title->setText(qs(panel.caption)); });
    bv->addWidget(title);
    grid = chart_grid(grid_name, box);
    grid->setColumnCount(1);
    grid->horizontalHeader()->setVisible(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    bv->addWidget(grid, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(bindings_.button(add, add_name, box, op(on_add)));
    row->addWidget(bindings_.button(copy, copy_name, box, op(on_copy)));
    row->addWidget(bindings_.button(del, del_name, box, op(on_del)));
    bv->addLayout(row);
    top->addWidget(box, 1);
  };
  list_panel(s.pa_species, "pa_species", gr_spec_, "gr_spec", s.bu_spadd, "bu_spadd", &Tsetup::bu_spaddClick,
             s.bu_spcopy, "bu_spcopy", &Tsetup::bu_spcopyClick, s.bu_spdel, "bu_spdel", &Tsetup::bu_spdelClick);
  list_panel(s.pa_region, "pa_region", gr_reg_, "gr_reg", s.bu_readd, "bu_readd", &Tsetup::bu_readdClick,
             s.bu_recopy, "bu_recopy", &Tsetup::bu_recopyClick, s.bu_redel, "bu_redel", &Tsetup::bu_redelClick);
  v->addLayout(top, 2);

  gr_tech_ = chart_grid("gr_tech", page);
  // Captions stay regular for the current cell's column: bold ones would
  // need more width than the twenty columns have on a small screen.
  gr_tech_->horizontalHeader()->setHighlightSections(false);
  // A view does not own its delegate; the grid is passed as parent so that the delegate is deleted
  // with it.
  gr_tech_->setItemDelegate(new PickDelegate(setup_, gr_tech_));
  v->addWidget(gr_tech_, 3);
  auto* row = new QHBoxLayout;
  row->addWidget(bindings_.button(s.bu_teadd, "bu_teadd", page, op(&Tsetup::bu_teaddClick)));
  row->addWidget(bindings_.button(s.bu_tecopy, "bu_tecopy", page, op(&Tsetup::bu_tecopyClick)));
  row->addWidget(bindings_.button(s.bu_tedel, "bu_tedel", page, op(&Tsetup::bu_tedelClick)));
  row->addStretch(1);
  row->addWidget(bindings_.button(s.bu_ccfilter, "bu_ccfilter", page, op(&Tsetup::bu_ccfilterClick)));
  row->addWidget(bindings_.button(s.BitBtn1, "BitBtn1", page, op(&Tsetup::BitBtn1Click)));
  v->addLayout(row);

  // The selection moves the data set; its scroll events link the grids below
  // and the station's pick.
  struct Linked {
    QTableWidget* grid;
    engine::DataSet* set;
    std::vector<std::string> fields;
  };
  const Linked lists[] = {{gr_spec_, &s.species, {"SPECIES"}}, {gr_reg_, &s.regions, {"REGION"}}};
  for (const Linked& l : lists) {
    // The entry is captured by value because the lists array is gone once the page is built; the
    // data set it points to belongs to the setup.
    connect(l.grid, &QTableWidget::currentCellChanged, this, [this, l](int current, int, int previous, int) {
      // Passes over the window's own rewriting, moves within one row, and row -1, which means
      // there is no current cell and so no item to read.
      if (rendering_ || current == previous || current < 0) return;
      // The technique grid's exit step must come first, while the old record is still current;
      // grid_select() then moves the set. The rewrite is put off because this slot runs inside the
      // signal of a grid that would be rewritten.
      setup_.gr_techExit();
      setup_.grid_select(*l.set, l.grid->item(current, 0)->data(kRecnoRole).toUInt());
      chart_changed_later();
    });
    connect(l.grid, &QTableWidget::itemChanged, this, [this, l](QTableWidgetItem* item) {
      if (!rendering_) grid_edited(l.grid, *l.set, l.fields, item->row(), item->column());
    });
  }
  // Works like the lists above, but a move here schedules no rewrite. Going from row 2, column 0
  // to row 2, column 5 gives current == previous, so the record is not selected again.
  connect(gr_tech_, &QTableWidget::currentCellChanged, this, [this](int current, int, int previous, int) {
    if (rendering_ || current == previous || current < 0) return;
    setup_.gr_techExit();
    setup_.grid_select(setup_.tech, gr_tech_->item(current, 0)->data(kRecnoRole).toUInt());
  });
  connect(gr_tech_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (!rendering_) grid_edited(gr_tech_, setup_.tech, tech_fields(setup_), item->row(), item->column());
  });
  return page;
}

// Stores one edited cell: the record number comes from the row's first cell, the field name from
// the column. The fields must be in the order used to render this grid, or the text would land in
// another field.
void SetupWindow::grid_edited(QTableWidget* grid, engine::DataSet& d, const std::vector<std::string>& fields, int row,
                              int column) {
  QTableWidgetItem* first = grid->item(row, 0);
  QTableWidgetItem* item = grid->item(row, column);
  // The test for a negative column stands before the cast, which would turn it into a large
  // positive number.
  if (!first || !item || column < 0 || static_cast<size_t>(column) >= fields.size()) return;
  const std::string field = fields[static_cast<size_t>(column)];
  if (field == "fspotdisp") return;  // calculated
  setup_.grid_set(d, first->data(kRecnoRole).toUInt(), field, item->text().toStdString());
  // Written anew after the edit's signal has returned: the stored (snapped)
  // values replace what was typed.
  chart_changed_later();
}

// Requests one rewrite from the event loop, however many calls arrive before it. An edit that also
// moves the row thus causes a single render. The timer is tied to the window and does not fire
// once the window is destroyed.
void SetupWindow::chart_changed_later() {
  if (chart_pending_) return;
  chart_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before rendering, so that a change arising during the rewrite can ask for another
    // one.
    chart_pending_ = false;
    render_chart();
  });
}

// Rewrites a grid's cells from the data set and puts the cursor back on the set's current record.
// Leaving early keeps the whole grid as it is, not just the edited row. Each row must supply a
// value for each field.
void SetupWindow::render_grid(QTableWidget* grid, engine::DataSet& d, const std::vector<std::string>& fields) {
  // A row being edited (a store refused) keeps what the operator typed.
  if (d.active() && d.state() != engine::DataSetState::browse) return;
  const std::vector<GridRow> rows = setup_.grid_rows(d, fields);
  // Filling cells would emit itemChanged and moving the cursor currentCellChanged, which would
  // send the values back as edits and selections. The view still updates, since the table's
  // internal model is not blocked.
  const QSignalBlocker block(grid);
  grid->setRowCount(static_cast<int>(rows.size()));
  grid->setColumnCount(static_cast<int>(fields.size()));
  // Stays -1 when the set is closed or none of the rows holds its current record; the grid's
  // cursor is then left alone.
  int current = -1;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < fields.size(); ++c) {
      auto* item = new QTableWidgetItem(qs(rows[r].values[c]));
      item->setData(kRecnoRole, rows[r].recno);
      if (fields[c] == "fspotdisp") item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      grid->setItem(static_cast<int>(r), static_cast<int>(c), item);
    }
    if (d.active() && rows[r].recno == d.recno()) current = static_cast<int>(r);
  }
  // Keeps the operator's column. Without a current cell currentColumn() is -1, which becomes
  // column 0.
  if (current >= 0) grid->setCurrentCell(current, std::max(0, grid->currentColumn()));
}

// Rewrites all three grids and the technique headers. The flag covers the changes made outside
// render_grid(), where the grid's signals are not blocked. Must not be called straight from a
// grid's own change signal; chart_changed_later() is for that.
void SetupWindow::render_chart() {
  if (!gr_tech_) return;
  rendering_ = true;
  Tsetup& s = setup_;
  render_grid(gr_spec_, s.species, {"SPECIES"});
  render_grid(gr_reg_, s.regions, {"REGION"});
  const auto fields = tech_fields(s);
  // Set here as well as in render_grid(): the header items below need their columns to exist, and
  // render_grid() may return early during an edit.
  gr_tech_->setColumnCount(static_cast<int>(fields.size()));
  // A group's name heads the first of its columns only, as over a joined
  // cell: twenty columns each saying "Technique" or "Remove Outliers" would
  // need more width than a 1024-pixel screen has. The tip names it in full.
  const std::string* group = nullptr;
  for (size_t c = 0; c < s.gr_tech.size(); ++c) {
    const TechColumn& col = s.gr_tech[c];
    const int i = static_cast<int>(c);
    // Two adjoining visible columns of group A give "A\nfirst" and "\nsecond". The leading line
    // break keeps the titles on the second line. A column without a group ends the run, so A would
    // be named again after it.
    const bool first = col.group.empty() || !group || *group != col.group;
    auto* item = new QTableWidgetItem(qs(first ? col.group + "\n" + col.title : "\n" + col.title));
    item->setToolTip(qs(col.group.empty() ? col.title : col.group + " " + col.title));
    gr_tech_->setHorizontalHeaderItem(i, item);
    gr_tech_->setColumnHidden(i, !col.visible);
    // Hidden columns do not count: if the first column of a group is hidden, the next visible one
    // carries the group's name.
    if (col.visible) group = &col.group;
  }
  render_grid(gr_tech_, s.tech, fields);
  // Comes after the cells are filled, because the widths depend on what the columns show.
  fit_tech_columns();
  rendering_ = false;
}

// The Close button, the Escape key and the window's own close button all end up here, so this one
// check guards each of them. When the setup refuses, the window stays open and the grids are
// rewritten to show the state the refusal left.
void SetupWindow::reject() {
  if (!setup_.FormCloseQuery()) {
    render_chart();
    return;
  }
  QDialog::reject();
}

void SetupWindow::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  if (!gr_tech_) return;
  // The columns scale with the grid, as the page's entry step says.
  setup_.gr_tech_width = gr_tech_->viewport()->width();
  setup_.ts_editEnter();
  fit_tech_columns();
}

void SetupWindow::fit_tech_columns() {
  // The resizer's widths, widened to what each column shows, the grid's room
  // shared among them.
  std::vector<int> widths;
  // One width per column, hidden ones included, so that positions match the grid's columns.
  // Negative widths count as 0.
  for (const TechColumn& col : setup_.gr_tech) widths.push_back(std::max(0, col.width));
  ui::fit_columns(gr_tech_, widths, true);
}

QWidget* SetupWindow::build_data_page() {
  auto* page = new QWidget;
  page->setObjectName("ts_data");
  auto* v = new QVBoxLayout(page);
  {
    QGroupBox* users = bindings_.group(setup_.gb_users, "gb_users", page);
    auto* uh = new QHBoxLayout(users);
    lb_user_ = new QListWidget(users);
    lb_user_->setObjectName("lb_user");
    connect(lb_user_, &QListWidget::currentRowChanged, this, [this](int i) {
      if (!rendering_) setup_.lb_user.item_index = i;
    });
    bindings_.bind([this] {
      // Clearing the list changes its current row, and the slot above would then overwrite
      // item_index before setCurrentRow() reads it. The flag and the blocker both prevent that. An
      // index of -1 leaves no user selected.
      rendering_ = true;
      const QSignalBlocker block(lb_user_);
      lb_user_->clear();
      for (const auto& u : setup_.lb_user.items) lb_user_->addItem(qs(u));
      lb_user_->setCurrentRow(setup_.lb_user.item_index);
      rendering_ = false;
    });
    uh->addWidget(lb_user_, 1);
    auto* ub = new QVBoxLayout;
    ub->addWidget(bindings_.button(setup_.bu_ucopy, "bu_ucopy", users, [this] {
      setup_.bu_ucopyClick();
      render_chart();
      models_changed();
    }));
    ub->addWidget(bindings_.button(setup_.Button3, "Button3", users, [this] {
      setup_.Button3Click();
      models_changed();
    }));
    ub->addStretch(1);
    uh->addLayout(ub);
    v->addWidget(users, 1);
  }
  QGroupBox* g = bindings_.group(setup_.gb_maintenance, "gb_maintenance", page);
  auto* gv = new QVBoxLayout(g);
  // The button runs the rebuild; the window's refresh picks up the result message's changes.
  gv->addWidget(bindings_.button(setup_.bu_rebuild, "bu_rebuild", g, [this] {
    // The rebuild works on the tables, so the grids are rewritten before listeners outside the
    // window are told.
    setup_.bu_rebuildClick();
    render_chart();
    models_changed();
  }));
  auto* panel = new QLabel(g);
  panel->setObjectName("pa_rebuild");
  panel->setAlignment(Qt::AlignCenter);
  panel->setFrameShape(QFrame::Panel);
  bindings_.bind([panel, this] {
    panel->setText(qs(setup_.pa_rebuild.caption));
    panel->setVisible(setup_.pa_rebuild.visible);
  });
  gv->addWidget(panel);
  v->addWidget(g);
  // The users list takes the page's height: the maintenance group needs a line.
  // The rebuild holds the thread for a while: show its panel before it starts.
  setup_.repaint_now = [this] {
    refresh();
    // repaint() draws at once. A queued update would wait for the event loop, which does not run
    // again until the rebuild is over.
    repaint();
  };
  return page;
}

// Copies models onto widgets but leaves the three table grids alone; code that changes their
// tables must call render_chart() too.
void SetupWindow::refresh() {
  setWindowTitle(qs(setup_.window.caption));
  bindings_.refresh();
}

// For changes that matter outside this window as well, such as saved or reverted global settings.
// The listener is optional and is called after the window's own widgets are current.
void SetupWindow::models_changed() {
  refresh();
  if (on_models_changed) on_models_changed();
}

// Brings the setup and the window into their opening state; it must run before exec(). The models
// are prepared first, and the widgets and grids are written last, from the final state.
void SetupWindow::open_form() {
  setup_.FormShow();
  // A large page control gets its room: the window's client area becomes the
  // page control plus the margins around it (both editions' rules agree for
  // whole pixels).
  const QSize pages = PageControl1_->size();
  QSize client = size();
  // A page control 850 wide gives a client width of 868, while 849 changes nothing. For the
  // height, 401 changes nothing and 402 gives 417.
  if (pages.width() >= 850) client.setWidth(pages.width() + 18);
  if (pages.height() > 401) client.setHeight(pages.height() + 15);
  if (client != size()) resize(client);
  setup_.FormActivate();  // the grid's pick lists follow the technique set
  // The tab widget reports changes of page only, so a window reopened on this page has to run the
  // page's show step itself.
  if (PageControl1_->currentIndex() == kDataPage) setup_.ts_dataShow();
  refresh();
  render_chart();
}

// Tells the listener directly and not through models_changed(), as the widgets of a closed window
// need no refresh.
void SetupWindow::close_form() {
  setup_.FormClose();
  if (on_models_changed) on_models_changed();
}

// exec() returns however the dialog was closed, so the closing step runs in each case; its result
// is not used.
void SetupWindow::run_modal() {
  open_form();
  exec();
  close_form();
}

// Radio buttons exclude each other among those with the same parent, so the parent passed in
// defines the set. Being cleared also emits toggled: choosing rb_r90 sets its model and clears the
// one of rb_r0.
QAbstractButton* SetupWindow::radio(RadioModel& m, const char* name, QWidget* parent) {
  auto* r = new QRadioButton(parent);
  r->setObjectName(name);
  connect(r, &QRadioButton::toggled, this, [&m](bool on) { m.checked = on; });
  bindings_.bind([r, &m] {
    // An exclusive button refuses to be cleared; the models, not Qt, decide
    // which one is set.
    r->setAutoExclusive(false);
    ui::render(r, m);
    r->setAutoExclusive(true);
  });
  return r;
}

// Makes an edit whose text is stored in the model on every change; the caller places it in a
// layout. The model is updated before on_change runs, so the handler sees the new text.
// textChanged also fires for text set by the program. Without a label no caption is bound, and a
// max_length of zero or less keeps Qt's own limit.
QLineEdit* SetupWindow::edit(EditModel& m, const char* name, QWidget* parent, QLabel* label,
                             std::function<void()> on_change) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  if (m.max_length > 0) e->setMaxLength(m.max_length);
  connect(e, &QLineEdit::textChanged, this, [&m, on_change](const QString& t) {
    m.text = t.toStdString();
    if (on_change) on_change();
  });
  bindings_.bind(e, m);
  if (label) bind_caption(bindings_, label, m);
  return e;
}

// The combo box counterpart of edit(). An index of -1, meaning nothing is selected, is stored as
// it is, so on_change handlers must cope with it.
QComboBox* SetupWindow::combo(ComboModel& m, const char* name, QWidget* parent, QLabel* label,
                              std::function<void()> on_change) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  connect(c, &QComboBox::currentIndexChanged, this, [&m, on_change](int i) {
    m.item_index = i;
    if (on_change) on_change();
  });
  bindings_.bind(c, m);
  if (label) bind_caption(bindings_, label, m);
  return c;
}

QWidget* SetupWindow::build_global_page() {
  auto* page = new QWidget;
  page->setObjectName("ts_global");
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(6, 6, 6, 6);
  pc_global_ = new QTabWidget(page);
  pc_global_->setObjectName("pc_global");
  pc_global_->addTab(build_hardware_page(), QString());
  pc_global_->addTab(build_software_page(), QString());
  // Connected after both tabs are in place, so that building the page does not overwrite the
  // model's active page.
  connect(pc_global_, &QTabWidget::currentChanged, this, [this](int i) { setup_.pc_global.active_page = i; });
  v->addWidget(pc_global_, 1);

  auto* row = new QHBoxLayout;
  Tsetup& s = setup_;
  row->addWidget(bindings_.button(s.bu_glsave, "bu_glsave", page, [this] {
    setup_.bu_glsaveClick();
    models_changed();
  }));
  row->addWidget(bindings_.button(s.bu_glrevert, "bu_glrevert", page, [this] {
    setup_.bu_glrevertClick();
    models_changed();
  }));
  row->addStretch(1);
  v->addLayout(row);
  return page;
}

// Lays out six groups in three rows of two; the empty fourth row takes the spare height. Apart
// from the technique set, input here changes the models and runs no handler of its own.
QWidget* SetupWindow::build_hardware_page() {
  Tsetup& s = setup_;
  auto* page = new QWidget;
  page->setObjectName("ts_hardware");
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setSpacing(8);

  {
    QGroupBox* g = bindings_.group(s.gb_dr, "gb_dr", page);
    auto* f = new QFormLayout(g);
    f->addRow(bindings_.check(s.chk_dr, "chk_dr", g));
    auto* l1 = new QLabel(g);
    QLineEdit* e = edit(s.ed_drdelay, "ed_drdelay", g, l1);
    digits_only(e, 11);
    f->addRow(l1, e);
    auto* l2 = new QLabel(g);
    f->addRow(l2, combo(s.cb_capdevice, "cb_capdevice", g, l2));
    grid->addWidget(g, 0, 0);
  }
  {
    QGroupBox* g = bindings_.group(s.gb_gxr, "gb_gxr", page);
    auto* v = new QVBoxLayout(g);
    v->addWidget(bindings_.check(s.chk_gxr, "chk_gxr", g));
    v->addWidget(bindings_.check(s.chk_gxrerr, "chk_gxrerr", g));
    v->addWidget(bindings_.check(s.chk_gxrexp, "chk_gxrexp", g));
    v->addStretch(1);
    grid->addWidget(g, 1, 0);
  }
  {
    QGroupBox* g = bindings_.group(s.gb_eq, "gb_eq", page);
    auto* f = new QFormLayout(g);
    f->addRow(bindings_.check(s.chk_eq, "chk_eq", g));
    auto* l1 = new QLabel(g);
    QLineEdit* port = edit(s.ed_comno, "ed_comno", g, l1);
    port->setMaximumWidth(40);
    f->addRow(l1, port);
    auto* l2 = new QLabel(g);
    QLineEdit* delay = edit(s.ed_cdelay, "ed_cdelay", g, l2);
    digits_only(delay, 11);
    f->addRow(l2, delay);
    grid->addWidget(g, 2, 0);
  }
  {
    QGroupBox* g = bindings_.group(s.gb_cr, "gb_cr", page);
    auto* f = new QFormLayout(g);
    f->addRow(bindings_.check(s.chk_cr, "chk_cr", g));
    auto* l1 = new QLabel(g);
    f->addRow(l1, combo(s.cb_crtype, "cb_crtype", g, l1));
    auto* l2 = new QLabel(g);
    QLineEdit* delay = edit(s.ed_crdelay, "ed_crdelay", g, l2);
    digits_only(delay, 11);
    f->addRow(l2, delay);
    f->addRow(bindings_.check(s.cb_adjvolt, "cb_adjvolt", g));
    // "Ignore Images < [n] Bytes": the unit label follows the edit's visibility.
    auto* l3 = new QLabel(g);
    auto* min_row = new QWidget(g);
    auto* h = new QHBoxLayout(min_row);
    h->setContentsMargins(0, 0, 0, 0);
    QLineEdit* minfile = edit(s.ed_minfile, "ed_minfile", min_row, l3);
    digits_only(minfile, 6);
    minfile->setMaximumWidth(70);
    h->addWidget(minfile);
    h->addWidget(new QLabel("Bytes", min_row));
    h->addStretch(1);
    bindings_.bind([min_row, &s] { min_row->setVisible(s.ed_minfile.visible); });
    f->addRow(l3, min_row);
    grid->addWidget(g, 0, 1);
  }
  {
    QGroupBox* g = bindings_.group(s.gb_dental, "gb_dental", page);
    auto* v = new QVBoxLayout(g);
    v->addWidget(bindings_.check(s.chk_dental, "chk_dental", g));
    v->addWidget(bindings_.check(s.chk_miniv, "chk_miniv", g));
    v->addWidget(bindings_.check(s.chk_flouro, "chk_flouro", g));
    v->addStretch(1);
    grid->addWidget(g, 1, 1);
  }
  {
    QGroupBox* g = bindings_.group(s.gb_techset, "gb_techset", page);
    auto* v = new QGridLayout(g);
    // The technique set is taken at once, not on save.
    auto chosen = [this](QAbstractButton* b, void (Tsetup::*handler)()) {
      // clicked comes from the operator and not from the program's own setChecked(), so the
      // refresh below cannot run the handler again. Qt emits toggled before clicked, so the radio
      // models are already up to date when the handler starts.
      connect(b, &QAbstractButton::clicked, this, [this, handler] {
        (setup_.*handler)();
        refresh();
      });
      return b;
    };
    v->addWidget(chosen(radio(s.rb_setgxr, "rb_setgxr", g), &Tsetup::rb_setgxrClick), 0, 0);
    v->addWidget(chosen(radio(s.rb_setport, "rb_setport", g), &Tsetup::rb_setportClick), 0, 1);
    v->addWidget(chosen(radio(s.rb_setother, "rb_setother", g), &Tsetup::rb_setotherClick), 1, 0);
    auto* l = new QLabel(g);
    v->addWidget(l, 2, 0);
    v->addWidget(combo(s.cb_setunit, "cb_setunit", g, l, [this] { setup_.cb_setunitChange(); }), 2, 1);
    v->setRowStretch(3, 1);
    grid->addWidget(g, 2, 1);
  }
  grid->setRowStretch(3, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  return page;
}

// Same grid of groups as the hardware page. The labels with fixed text have no model, so nothing
// hides them unless a binding is added for it.
QWidget* SetupWindow::build_software_page() {
  Tsetup& s = setup_;
  auto* page = new QWidget;
  page->setObjectName("ts_software");
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setSpacing(8);

  {
    QGroupBox* g = bindings_.group(s.gb_improc, "gb_improc", page);
    auto* v = new QVBoxLayout(g);
    v->addWidget(bindings_.check(s.chk_inv, "chk_inv", g));
    v->addWidget(new QLabel("Flip...", g));
    auto* flips = new QHBoxLayout;
    flips->setContentsMargins(16, 0, 0, 0);
    flips->addWidget(bindings_.check(s.chk_fliph, "chk_fliph", g));
    flips->addWidget(bindings_.check(s.chk_flipv, "chk_flipv", g));
    flips->addStretch(1);
    v->addLayout(flips);
    v->addStretch(1);
    grid->addWidget(g, 0, 0);
  }
  {
    QGroupBox* g = bindings_.group(s.gb_interface, "gb_interface", page);
    auto* v = new QVBoxLayout(g);
    QCheckBox* autoclose = bindings_.check(s.chk_autoclose, "chk_autoclose", g);
    bindings_.bind([autoclose, &s] { autoclose->setToolTip(qs(s.chk_autoclose_hint)); });
    v->addWidget(autoclose);
    auto* label = new QLabel("Save Dosage/ISO Changes", g);
    v->addWidget(label);
    QCheckBox* tcedit = bindings_.check(s.cb_tcedit, "cb_tcedit", g);
    QCheckBox* tcconfirm = bindings_.check(s.cb_tcconfirm, "cb_tcconfirm", g);
    for (QCheckBox* c : {tcedit, tcconfirm}) {
      auto* indent = new QHBoxLayout;
      indent->setContentsMargins(16, 0, 0, 0);
      indent->addWidget(c);
      v->addLayout(indent);
    }
    v->addStretch(1);
    // The heading stands over two check boxes that can be hidden separately; it goes away only
    // when both are hidden.
    bindings_.bind([label, &s] { label->setVisible(s.cb_tcedit.visible || s.cb_tcconfirm.visible); });
    grid->addWidget(g, 1, 0);
  }
  {
    QGroupBox* g = bindings_.group(s.gb_skins, "gb_skins", page);
    auto* h = new QHBoxLayout(g);
    auto* l = new QLabel(g);
    h->addWidget(l);
    h->addWidget(combo(s.cb_skins, "cb_skins", g, l, [this] { setup_.cb_skinsChange(); }), 1);
    grid->addWidget(g, 2, 0);
  }
  {
    QGroupBox* g = bindings_.group(s.gb_rotate, "gb_rotate", page);
    auto* v = new QVBoxLayout(g);
    v->addWidget(radio(s.rb_r0, "rb_r0", g));
    v->addWidget(radio(s.rb_r90, "rb_r90", g));
    v->addWidget(radio(s.rb_r180, "rb_r180", g));
    v->addWidget(radio(s.rb_r270, "rb_r270", g));
    v->addStretch(1);
    grid->addWidget(g, 0, 1);
  }
  {
    QGroupBox* g = bindings_.group(s.gb_histo, "gb_histo", page);
    auto* f = new QFormLayout(g);
    auto* lb = new QLabel(g);
    QLineEdit* black = edit(s.ed_histoblack, "ed_histoblack", g, lb, [this] { setup_.ed_histoblackChange(); });
    auto* lw = new QLabel(g);
    QLineEdit* white = edit(s.ed_histowhite, "ed_histowhite", g, lw, [this] { setup_.ed_histowhiteChange(); });
    for (QLineEdit* e : {black, white}) {
      // Zero lifts the length limit, so any number of digits can be typed.
      digits_only(e, 0);
      e->setMaximumWidth(80);
    }
    f->addRow(lb, black);
    f->addRow(lw, white);
    f->addRow(note("Leave at Zero if not needed.", g));
    f->addRow(note("Typical Settings are Zero to 2000.", g));
    // Spans rows 1 and 2, beside the interface and skins groups on the left.
    grid->addWidget(g, 1, 1, 2, 1);
  }
  grid->setRowStretch(3, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  return page;
}

// The caption is fixed text, so no label is handed to edit() and the model's own caption is not
// shown. The name goes into the model as it is typed.
QWidget* SetupWindow::build_user_settings_page() {
  auto* page = new QWidget;
  page->setObjectName("ts_user");
  auto* f = new QFormLayout(page);
  f->setContentsMargins(12, 12, 12, 12);
  auto* l = new QLabel("Clinic Name", page);
  f->addRow(l, edit(setup_.ed_clinic, "ed_clinic", page, nullptr));
  return page;
}

}  // namespace orvexa
