/*
 * Builds the three pages from Qt widgets and ties each one to the records part in both directions.
 * An operator's event goes to a handler on rec_, then mostly to changed(), which runs refresh()
 * and after it on_changed. refresh() writes the models back into tabs, grids, find field, bindings
 * and bevelled panels, with refreshing_ set so that a tab switched by the rendering is not taken
 * for the operator's. Typing in the edit pages' text fields skips this round unless the records
 * part refuses the value. The lambdas and bindings refer to rec_ and its models, which must
 * outlive the pages.
 */
#include "ui/records_pages.h"

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QItemSelectionModel>
#include <QTableView>
#include <QVBoxLayout>
#include <tuple>

#include "ui/widgets.h"

namespace orvexa {

using ui::qs;

namespace {

// Text that cannot be read as a colour gives way to the fallback. The fallback itself is used
// unchecked, so it must be a readable colour.
QColor qcolor(const std::string& text, const char* fallback) {
  const auto rgb = records::color_rgb(text);
  const unsigned v = rgb ? *rgb : *records::color_rgb(fallback);
  // fromRgb ignores the alpha byte, so the colour is opaque whatever the top bits hold.
  return QColor::fromRgb(static_cast<QRgb>(v));
}

// Tabs drawn by the window itself: the tab filled with the window's colour,
// the caption 5 pixels right of and 3 below its corner.
class OwnTabBar : public QTabBar {
 public:
  using QTabBar::QTabBar;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The parent's palette is asked first, so the tabs match the page control they sit on; the
    // bar's own palette serves only without a parent.
    const QColor back = parentWidget() ? parentWidget()->palette().color(QPalette::Window) : palette().color(QPalette::Window);
    for (int i = 0; i < count(); ++i) {
      if (!isTabVisible(i)) continue;
      const QRect r = tabRect(i);
      p.fillRect(r, back);
      // The fill is the same for every tab, so this outline is what marks the current one.
      p.setPen(i == currentIndex() ? palette().color(QPalette::WindowText) : palette().color(QPalette::Mid));
      // A one-pixel pen draws one pixel beyond the given width and height. An 80 by 24 tab is
      // therefore passed as 79 by 23, which keeps the right and bottom lines inside it.
      p.drawRect(r.adjusted(0, 0, -1, -1));
      p.setPen(palette().color(QPalette::WindowText));
      const QFontMetrics fm(font());
      // drawText wants the baseline, hence the added ascent: a tab at left 100, top 0 with an
      // ascent of 12 gets its text at (105, 15). The '&' of a shortcut would be printed here, so
      // it is taken out.
      p.drawText(r.left() + 5, r.top() + 3 + fm.ascent(), tabText(i).remove('&'));
    }
  }
};

// setTabBar is protected in QTabWidget, so the inner page controls need a subclass to get the
// drawn bar.
class OwnTabs : public QTabWidget {
 public:
  explicit OwnTabs(QWidget* parent = nullptr) : QTabWidget(parent) { setTabBar(new OwnTabBar(this)); }
};

// A panel that acts as a button, drawn with its two bevels as the model says.
class BevelPanel : public QFrame {
 public:
  BevelPanel(records::PanelButton& model, QWidget* parent) : QFrame(parent), model_(model) {
    setMinimumHeight(26);
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    // A click takes the keyboard focus from the field being typed in. The birth date's
    // editingFinished thus runs before this panel's handler, and bindings that spare a focused
    // field may write it again.
    setFocusPolicy(Qt::StrongFocus);
  }
  std::function<void()> on_click;
  // Painted anew only when the caption or a bevel changed since the last paint.
  void sync() {
    // The last state is kept as one tuple, so refresh() can call this for every panel and cause no
    // paint where nothing changed.
    auto now = std::make_tuple(model_.caption, model_.inner, model_.outer);
    if (now == shown_) return;
    shown_ = std::move(now);
    update();
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    // The model owns the bevels; the panel reports the press and repaints with whatever the model
    // then says.
    model_.mouse_down();
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    model_.mouse_up();
    update();
    // The model hears of the release first, wherever it lands. The click itself counts only if the
    // pointer is still over the panel, so dragging off it cancels.
    if (rect().contains(e->position().toPoint()) && on_click) on_click();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    // Raised means light on the top and left and dark on the bottom and right; otherwise the two
    // are swapped. The second pair of lines is drawn last and so owns the two shared corners.
    const auto bevel = [&](QRect r, records::Bevel b) {
      const QColor light = palette().color(QPalette::Light), dark = palette().color(QPalette::Dark);
      const QColor tl = b == records::Bevel::raised ? light : dark, br = b == records::Bevel::raised ? dark : light;
      p.setPen(tl);
      p.drawLine(r.topLeft(), r.topRight());
      p.drawLine(r.topLeft(), r.bottomLeft());
      p.setPen(br);
      p.drawLine(r.bottomLeft(), r.bottomRight());
      p.drawLine(r.topRight(), r.bottomRight());
    };
    // On a panel of 100 by 28 the outer lines run from 0 to 98 across and 0 to 26 down, the inner
    // ones from 2 to 96 and 2 to 24, with a one-pixel gap between them.
    bevel(rect().adjusted(0, 0, -1, -1), model_.outer);
    bevel(rect().adjusted(2, 2, -3, -3), model_.inner);
    p.setPen(palette().color(QPalette::ButtonText));
    QString text = qs(model_.caption);
    text.remove('&');
    // One lowered bevel is enough to move the caption a pixel right and down, which makes the
    // panel look pressed.
    const QPoint shift = model_.inner == records::Bevel::lowered || model_.outer == records::Bevel::lowered ? QPoint(1, 1) : QPoint();
    p.drawText(rect().translated(shift), Qt::AlignCenter, text);
  }
  QSize sizeHint() const override {
    // A caption 60 pixels wide asks for 84 by 28. The '&' is measured too, so a caption with a
    // shortcut gets a little more room.
    return {fontMetrics().horizontalAdvance(qs(model_.caption)) + 24, 28};
  }

 private:
  records::PanelButton& model_;
  // The start caption is unlike a real one, an empty one included, so the first sync() finds a
  // change and paints.
  std::tuple<std::string, records::Bevel, records::Bevel> shown_{"\x01", records::Bevel::raised, records::Bevel::raised};
};

// An editable list whose offers are read anew each time it opens, so the
// chart's species are offered as the chart stands, not as it stood when the
// page was built; any text may still be typed.
class OfferCombo : public QComboBox {
 public:
  using QComboBox::QComboBox;
  // Asked at each opening; while it is unset the list opens empty.
  std::function<std::vector<std::string>()> offers;
  void showPopup() override {
    // clear() also empties the edit field, so the typed text is kept here and put back below.
    const QString text = currentText();
    clear();
    if (offers)
      for (const auto& o : offers()) addItem(qs(o));
    // The match ignores case and gives -1 when nothing fits. With "Canine" offered and "canine"
    // typed, the offer becomes the current one, and the next line restores the operator's own
    // spelling.
    setCurrentIndex(findText(text, Qt::MatchFixedString));
    setEditText(text);
    QComboBox::showPopup();
  }
};

// Spreads a grid's columns over its width again whenever the width changes.
QLabel* label(const LabelModel& m, const char* name, QWidget* parent, ui::Bindings& bindings) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  // The model is held by reference and its caption read at each refresh, so it must be a lasting
  // member such as those of rec_, not a temporary.
  bindings.bind([l, &m] { l->setText(qs(m.caption)); });
  return l;
}

}  // namespace

// An owner or animal grid for its view: the titles of the grid's model, and
// each cell read from its table row when the view paints it.
class RecordsGridModel : public QAbstractTableModel {
 public:
  // shown_titles_ starts empty, so the view sees no columns until the first sync().
  RecordsGridModel(records::GridRows& rows, const GridModel& titles, QObject* parent)
      : QAbstractTableModel(parent), rows_(rows), titles_(titles) {}
  records::GridRows& rows() { return rows_; }

  // A valid parent would be a cell, and cells of a flat table have no children.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : rows_.size(); }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    // Counts the titles already announced to the view, not those in titles_, which may have
    // changed since without a signal.
    return parent.isValid() ? 0 : static_cast<int>(shown_titles_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // There may be more titles than data columns; the cells under the extra ones stay blank.
    if (role != Qt::DisplayRole || !index.isValid() || index.column() >= rows_.columns()) return {};
    return qs(rows_.cell(index.row(), index.column()));
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(shown_titles_.size()))
      return QAbstractTableModel::headerData(section, orientation, role);
    return shown_titles_[static_cast<std::size_t>(section)];
  }

  // Takes in new titles and rows that changed; true when the rows were read
  // anew (the view's selection went with them).
  bool sync() {
    std::vector<QString> titles;
    for (const auto& t : titles_.titles) titles.push_back(qs(t));
    // A new number of columns or stale rows need a full reset. Titles and rows must both change
    // between the begin and end calls, or the view would use indexes that no longer fit.
    if (titles.size() != shown_titles_.size() || rows_.stale()) {
      beginResetModel();
      shown_titles_ = std::move(titles);
      rows_.update();
      endResetModel();
      return true;
    }
    // With the same number of columns only the header is announced, so the selection and the
    // scroll position survive a change of wording.
    if (titles != shown_titles_) {
      shown_titles_ = std::move(titles);
      emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }
    return false;
  }

 private:
  records::GridRows& rows_;
  const GridModel& titles_;
  std::vector<QString> shown_titles_;
};

RecordsPages::RecordsPages(records::Records& records, QWidget* acquisition, QWidget* parent)
    : QTabWidget(parent), rec_(records) {
  setObjectName("pc_main");
  // Qt requires the bar to be replaced before the first tab is added.
  setTabBar(new OwnTabBar(this));
  // The order fixes the indexes that select_main_page() receives: 0 owner, 1 animal, 2
  // acquisition.
  addTab(build_owner_page(), QString());
  addTab(build_animal_page(), QString());
  addTab(wrap_acquisition(acquisition), QString());
  // Connected after the tabs are added, because adding the first one already emits currentChanged.
  connect(this, &QTabWidget::currentChanged, this, [this](int i) {
    if (refreshing_) return;
    rec_.select_main_page(i);
    changed();
  });
  // Must come last: refresh() uses the inner page controls, grids and find field that the builders
  // create.
  refresh();
}

// The pages are brought up to date first, so on_changed finds them already showing the new state.
void RecordsPages::changed() {
  refresh();
  if (on_changed) on_changed();
}

QWidget* RecordsPages::panel(records::PanelButton& model, const char* name, QWidget* parent,
                             std::function<void()> on_click) {
  auto* p = new BevelPanel(model, parent);
  p->setObjectName(name);
  // Only BevelPanels may go into this list, since refresh() casts its entries back without a
  // check.
  panels_.push_back(p);
  p->on_click = [this, on_click] {
    on_click();
    changed();
  };
  return p;
}

QLineEdit* RecordsPages::owner_edit(const char* field, int length, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  // The field "PATIENTID" gives the object name "ed_patientid".
  e->setObjectName(QString("ed_") + QString(field).toLower());
  e->setMaxLength(length);
  const std::string f = field;
  // textEdited reports typing but not setText(), so the binding below cannot send a value back to
  // the records.
  connect(e, &QLineEdit::textEdited, this, [this, e, f](const QString& t) {
    QString v = t;
    if (!e->inputMask().isEmpty()) {
      // The mask's place holders are not part of what was typed.
      v.remove('_');
      // An empty phone number still has the mask's dashes, "--", and must count as no value. A
      // part such as "555-12-" is passed on with its dashes.
      if (QString(v).remove('-').trimmed().isEmpty()) v.clear();
    }
    // After a refusal the refresh lets the binding put back what the records hold.
    if (!rec_.set_owner_field(f, v.toStdString())) refresh();
  });
  bindings_.bind([this, e, f] {
    const QString v = qs(rec_.owner_field(f));
    // setText() would move the cursor to the end and drop the undo history, so a focused field is
    // spared while the owner is being edited. When no edit is under way, even a focused field is
    // put back.
    if (e->text() != v && !(e->hasFocus() && rec_.owner_editing())) e->setText(v);
  });
  return e;
}

// Works as owner_edit() does, but without the mask step, as no animal field has an input mask; the
// guard asks animal_editing() instead.
QLineEdit* RecordsPages::animal_edit(const char* field, int length, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString("ed_") + QString(field).toLower());
  e->setMaxLength(length);
  const std::string f = field;
  connect(e, &QLineEdit::textEdited, this,
          [this, f](const QString& t) { if (!rec_.set_animal_field(f, t.toStdString())) refresh(); });
  bindings_.bind([this, e, f] {
    const QString v = qs(rec_.animal_field(f));
    if (e->text() != v && !(e->hasFocus() && rec_.animal_editing())) e->setText(v);
  });
  return e;
}

QWidget* RecordsPages::build_owner_page() {
  auto* page = new QWidget;
  page->setObjectName("tab_main");
  auto* v = new QVBoxLayout(page);
  pc_owner_ = new OwnTabs(page);
  pc_owner_->setObjectName("pc_owner");
  v->addWidget(pc_owner_);

  // Find page.
  auto* find = new QWidget;
  find->setObjectName("tab_findmain");
  auto* fv = new QVBoxLayout(find);
  gr_owner_ = grid("gr_owner", rec_.owner_grid(), rec_.gr_owner, find);
  // The cast holds because grid() installs a RecordsGridModel on the views it makes.
  owner_model_ = static_cast<RecordsGridModel*>(gr_owner_->model());
  ui::after_resize(gr_owner_->viewport(), [g = gr_owner_] { ui::fit_columns(g, {}, true); });
  fv->addWidget(gr_owner_, 1);
  auto* row = new QHBoxLayout;
  row->addWidget(label(rec_.la_find, "la_find", find, bindings_));
  // Kept as a member instead of a binding: refresh() writes it directly and leaves it alone while
  // it has the focus.
  ed_find_ = new QLineEdit(find);
  ed_find_->setObjectName("ed_find");
  connect(ed_find_, &QLineEdit::textEdited, this, [this](const QString& t) {
    rec_.ed_findChange(t.toStdString());
    changed();
  });
  row->addWidget(ed_find_, 1);
  auto* sort = new QGroupBox("Sort by", find);
  auto* sh = new QHBoxLayout(sort);
  auto* by_name = new QRadioButton(sort);
  by_name->setObjectName("rb_sortname");
  auto* by_id = new QRadioButton(sort);
  by_id->setObjectName("rb_sortid");
  sh->addWidget(by_name);
  sh->addWidget(by_id);
  // clicked comes from the operator only; the setChecked() of a rendering does not emit it and so
  // starts no new sort.
  connect(by_name, &QRadioButton::clicked, this, [this] {
    rec_.rb_sortnameClick();
    changed();
  });
  connect(by_id, &QRadioButton::clicked, this, [this] {
    rec_.rb_sortidClick();
    changed();
  });
  bindings_.bind([this, by_name, by_id] {
    ui::render(by_name, rec_.rb_sortname);
    ui::render(by_id, rec_.rb_sortid);
  });
  row->addWidget(sort);
  fv->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(panel(rec_.bup_goan, "bup_goan", find, [this] { rec_.bup_goanClick(); }));
  buttons->addWidget(panel(rec_.bup_addowner, "bup_addowner", find, [this] { rec_.bup_addownerClick(); }));
  buttons->addWidget(panel(rec_.bup_owndel, "bup_owndel", find, [this] { rec_.bup_owndelClick(); }));
  auto* makecd = new QPushButton(find);
  makecd->setObjectName("bu_makecd");
  connect(makecd, &QPushButton::clicked, this, [this] {
    rec_.bu_makecdClick();
    changed();
  });
  bindings_.bind([this, makecd] { makecd->setText(qs(rec_.bu_makecd.caption)); });
  buttons->addWidget(makecd);
  fv->addLayout(buttons);
  connect(gr_owner_, &QTableView::clicked, this, [this](const QModelIndex& i) {
    // The row goes to the data set, and changed() then selects whichever row the data set calls
    // current. If the records part stays on another row, the highlight returns there.
    rec_.select_owner_row(i.row());
    changed();
  });
  connect(gr_owner_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
    // The row is selected again so that the handler works on the one under the pointer.
    rec_.select_owner_row(i.row());
    rec_.gr_ownerDblClick();
    changed();
  });

  // Edit page.
  auto* edit = new QWidget;
  edit->setObjectName("tab_editmain");
  auto* form = new QFormLayout(edit);
  auto* id = owner_edit("PATIENTID", 6, edit);
  // Read-only, so typing never reaches set_owner_field() for the ID; the binding alone fills it.
  id->setReadOnly(true);
  form->addRow("ID", id);
  form->addRow(label(rec_.la_lastname, "la_lastname", edit, bindings_), owner_edit("P_LNAME", 20, edit));
  form->addRow(label(rec_.la_firstname, "la_firstname", edit, bindings_), owner_edit("P_FNAME", 20, edit));
  form->addRow("Address", owner_edit("ADD1", 30, edit));
  form->addRow("City", owner_edit("CITY", 15, edit));
  form->addRow("State", owner_edit("STATE", 2, edit));
  form->addRow("ZIP", owner_edit("ZIP", 10, edit));
  auto* phone = owner_edit("PHONE", 12, edit);
  // The mask has 12 places (3 + 1 + 3 + 1 + 4), the same as the field's length. The edit handler
  // asks for the mask at each key, so setting it after the connection is early enough.
  phone->setInputMask("999-999-9999;_");
  form->addRow("PHONE", phone);
  auto* eb = new QHBoxLayout;
  eb->addWidget(panel(rec_.bup_patsave, "bup_patsave", edit, [this] { rec_.bup_patsaveClick(); }));
  eb->addWidget(panel(rec_.bup_patcancel, "bup_patcancel", edit, [this] { rec_.bup_patcancelClick(); }));
  form->addRow(eb);

  // Find is index 0 and edit index 1 for select_owner_page(). As with the main tabs, the signal is
  // connected only afterwards.
  pc_owner_->addTab(find, QString());
  pc_owner_->addTab(edit, QString());
  connect(pc_owner_, &QTabWidget::currentChanged, this, [this](int i) {
    if (refreshing_) return;
    rec_.select_owner_page(i);
    changed();
  });
  return page;
}

QWidget* RecordsPages::build_animal_page() {
  auto* page = new QWidget;
  page->setObjectName("tab_sub");
  auto* v = new QVBoxLayout(page);
  pc_animal_ = new OwnTabs(page);
  pc_animal_->setObjectName("pc_animal");
  v->addWidget(pc_animal_, 1);
  // The strip lies below the inner page control, not in one of its tabs, so the owner stays in
  // view on both.
  auto* status = new QFrame(page);
  status->setFrameShape(QFrame::Panel);
  status->setFrameShadow(QFrame::Sunken);
  auto* sl = new QHBoxLayout(status);
  sl->addWidget(label(rec_.la_acowner, "la_acowner", status, bindings_));
  v->addWidget(status);

  auto* find = new QWidget;
  find->setObjectName("tab_findsub");
  auto* fv = new QVBoxLayout(find);
  gr_animal_ = grid("gr_animal", rec_.animal_grid(), rec_.gr_animal, find);
  animal_model_ = static_cast<RecordsGridModel*>(gr_animal_->model());
  ui::after_resize(gr_animal_->viewport(), [g = gr_animal_] { ui::fit_columns(g, {}, true); });
  fv->addWidget(gr_animal_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(panel(rec_.bu_aqim_an, "bu_aqim_an", find, [this] { rec_.bu_aqim_anClick(); }));
  buttons->addWidget(panel(rec_.bu_addanimal, "bu_addanimal", find, [this] { rec_.bu_addanimalClick(); }));
  buttons->addWidget(panel(rec_.bup_del_an, "bup_del_an", find, [this] { rec_.bup_del_anClick(); }));
  fv->addLayout(buttons);
  connect(gr_animal_, &QTableView::clicked, this, [this](const QModelIndex& i) {
    rec_.select_animal_row(i.row());
    changed();
  });

  auto* edit = new QWidget;
  edit->setObjectName("pg_an_edit");
  auto* form = new QFormLayout(edit);
  form->addRow("ID", animal_edit("ANIMALID", 6, edit));
  form->addRow(label(rec_.la_an_name, "la_an_name", edit, bindings_), animal_edit("A_NAME", 20, edit));
  // The chart's species offered; the field still keeps whatever is typed.
  auto* species = new OfferCombo(edit);
  species->setObjectName("ed_species");
  // Must precede the use of lineEdit(), which is null for a list that is not editable.
  species->setEditable(true);
  // Without this, Enter would add the typed text to the list as an offer.
  species->setInsertPolicy(QComboBox::NoInsert);
  species->lineEdit()->setMaxLength(20);
  species->offers = [this] { return rec_.chart_species(); };
  const auto take_species = [this](const QString& t) {
    if (!rec_.set_animal_field("SPECIES", t.toStdString())) refresh();
  };
  connect(species->lineEdit(), &QLineEdit::textEdited, this, take_species);
  // Picking an offer emits textActivated and typing emits textEdited, so both are needed. The text
  // set by showPopup() or the binding emits neither.
  connect(species, &QComboBox::textActivated, this, take_species);
  bindings_.bind([this, species] {
    const QString now = qs(rec_.animal_field("SPECIES"));
    if (species->currentText() != now && !(species->hasFocus() && rec_.animal_editing())) species->setEditText(now);
  });
  form->addRow(label(rec_.la_an_species, "la_an_species", edit, bindings_), species);
  form->addRow(label(rec_.la_an_breed, "la_an_breed", edit, bindings_), animal_edit("BREED", 20, edit));
  form->addRow(label(rec_.la_an_doctor, "la_an_doctor", edit, bindings_), animal_edit("DOCTOR", 25, edit));
  auto* dob = new QLineEdit(edit);
  dob->setObjectName("ed_dob");
  dob->setPlaceholderText("M/D/YYYY");
  // Taken when the entry ends, by Enter or by leaving the field, not at each key, because a
  // half-typed "3/1" is not yet a date.
  connect(dob, &QLineEdit::editingFinished, this, [this, dob] {
    rec_.set_animal_dob(dob->text().toStdString());
    changed();
  });
  bindings_.bind([this, dob] {
    // After Enter the field still has the focus and keeps the typed form; the stored date appears
    // at the first refresh once the focus has gone.
    if (!dob->hasFocus()) dob->setText(qs(records::dob_shown(rec_.animal_field("DOB"))));
  });
  form->addRow("Birth Dt", dob);
  // The lambdas keep the field name as a bare pointer, so callers must pass a string literal or
  // something that lives as long.
  const auto radios = [&](const char* title, std::vector<std::pair<const char*, const char*>> choices,
                          const char* field) {
    auto* g = new QGroupBox(title, edit);
    auto* h = new QHBoxLayout(g);
    std::vector<std::pair<QRadioButton*, std::string>> all;
    for (const auto& [caption, value] : choices) {
      auto* r = new QRadioButton(QString(caption).remove('&'), g);
      h->addWidget(r);
      const std::string val = value;
      connect(r, &QRadioButton::clicked, this, [this, field, val] {
        rec_.set_animal_field(field, val);
        changed();
      });
      all.emplace_back(r, val);
    }
    bindings_.bind([this, all, field] {
      const std::string now = rec_.animal_field(field);
      for (const auto& [r, val] : all) {
        const QSignalBlocker block(r);
        // Qt refuses to uncheck the checked button of an exclusive group, so exclusiveness is
        // lifted for the write. With "F" only Female ends up checked; an empty value leaves the
        // whole group blank.
        r->setAutoExclusive(false);
        r->setChecked(now == val);
        r->setAutoExclusive(true);
      }
    });
    return g;
  };
  form->addRow(radios(" Sex ", {{"&Male", "M"}, {"&Female", "F"}, {"&Unknown", "U"}}, "SEX"));
  form->addRow(radios(" Neutered ", {{"&Yes", "Y"}, {"&No", "N"}}, "NEUTERED"));
  auto* eb = new QHBoxLayout;
  eb->addWidget(panel(rec_.bup_an_save, "bup_an_save", edit, [this] { rec_.bup_an_saveClick(); }));
  eb->addWidget(panel(rec_.bup_an_cancel, "bup_an_cancel", edit, [this] { rec_.bup_an_cancelClick(); }));
  form->addRow(eb);

  pc_animal_->addTab(find, QString());
  pc_animal_->addTab(edit, QString());
  connect(pc_animal_, &QTabWidget::currentChanged, this, [this](int i) {
    if (refreshing_) return;
    rec_.select_animal_page(i);
    changed();
  });
  return page;
}

QWidget* RecordsPages::wrap_acquisition(QWidget* acquisition) {
  auto* page = new QWidget;
  page->setObjectName("TabSheet3");
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(0, 0, 0, 0);
  auto* status = new QFrame(page);
  status->setFrameShape(QFrame::Panel);
  status->setFrameShadow(QFrame::Sunken);
  auto* h = new QHBoxLayout(status);
  h->setContentsMargins(6, 2, 6, 2);
  h->addWidget(label(rec_.la_cowner, "la_cowner", status, bindings_), 1);
  h->addWidget(label(rec_.la_cname, "la_cname", status, bindings_), 1);
  h->addWidget(label(rec_.la_cspecies, "la_cspecies", status, bindings_), 1);
  v->addWidget(status);
  // The page becomes the parent and so deletes the widget with itself. The widget handed in must
  // not be null.
  acquisition->setParent(page);
  v->addWidget(acquisition, 1);
  return page;
}

QTableView* RecordsPages::grid(const char* name, records::GridRows& rows, const GridModel& titles, QWidget* parent) {
  auto* g = new QTableView(parent);
  g->setObjectName(name);
  // setModel() does not take ownership, so the view is made the model's parent and the two go
  // together.
  g->setModel(new RecordsGridModel(rows, titles, g));
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->verticalHeader()->setVisible(false);
  g->verticalHeader()->setDefaultSectionSize(20);
  return g;
}

bool RecordsPages::show_grid(QTableView* grid, RecordsGridModel* model) {
  // Silences the view's own signals only. The model and the selection model still reach the view,
  // so the reset and the new highlight are drawn.
  const QSignalBlocker block(grid);
  const bool reset = model->sync();
  // The data set's current row is the one selected, whatever the operator
  // did in the grid since.
  const int current = model->rows().current();
  QItemSelectionModel* selection = grid->selectionModel();
  if (current >= 0) {
    // A reset drops the selection, the arrow keys can move the current index, and Ctrl+click can
    // deselect the row; each calls for selecting again. Otherwise the call is spared, as it may
    // scroll the view.
    if (reset || grid->currentIndex().row() != current || !selection->isRowSelected(current)) grid->selectRow(current);
  } else if (selection->hasSelection()) {
    // A negative row means the data set has no current one, so an old highlight must go.
    grid->clearSelection();
  }
  return reset;
}

void RecordsPages::refresh() {
  // Covers the writes that may switch tabs; the currentChanged handlers return at once while it is
  // set.
  refreshing_ = true;
  ui::render(this, rec_.pc_main);
  ui::render(pc_owner_, rec_.pc_owner);
  ui::render(pc_animal_, rec_.pc_animal);
  // Each column as wide as its caption's words and its values; room left
  // over goes to the columns rather than to blank space. Measured again only
  // when the rows were read again.
  if (show_grid(gr_owner_, owner_model_)) ui::fit_columns(gr_owner_, {}, true);
  if (show_grid(gr_animal_, animal_model_)) ui::fit_columns(gr_animal_, {}, true);
  // The text is not replaced under the operator's cursor, and setText() emits no textEdited, so no
  // search starts from here.
  if (!ed_find_->hasFocus() && ed_find_->text() != qs(rec_.ed_find.text)) ed_find_->setText(qs(rec_.ed_find.text));
  bindings_.refresh();
  refreshing_ = false;
  for (QWidget* w : panels_) static_cast<BevelPanel*>(w)->sync();
}

void RecordsPages::apply_colors(QWidget* window, const records::Colors& colors) {
  const QColor back = qcolor(colors.back, records::kDefaultBackColor);
  const QColor button = qcolor(colors.button, records::kDefaultButtonColor);
  QPalette wp = window->palette();
  wp.setColor(QPalette::Window, back);
  window->setPalette(wp);
  // The search takes in children at every depth, but only those that exist now; widgets made later
  // need another call.
  for (QWidget* w : window->findChildren<QWidget*>()) {
    QPalette p = w->palette();
    if (qobject_cast<QTableView*>(w)) {
      p.setColor(QPalette::Base, Qt::white);
    } else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)) {
      p.setColor(QPalette::Base, button);
      p.setColor(QPalette::Button, button);
    } else if (dynamic_cast<BevelPanel*>(w) || qobject_cast<QPushButton*>(w) || qobject_cast<QTabWidget*>(w)) {
      p.setColor(QPalette::Button, button);
    } else {
      // Labels, plain pages and the like get no palette of their own here and take the background
      // from the window's.
      continue;
    }
    w->setPalette(p);
  }
}

}  // namespace orvexa
