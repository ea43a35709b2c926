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

#include "ui/widgets.h"

namespace orvexa {

using ui::qs;

namespace {

constexpr int kGlobalPage = 1;  // "Global Settings" in PageControl1

void digits_only(QLineEdit* e, int max_digits) {
  const QString pattern = max_digits > 0 ? QString("\\d{0,%1}").arg(max_digits) : QString("\\d*");
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), e));
}

QLabel* note(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  return l;
}

QWidget* placeholder(const char* name) {
  auto* w = new QWidget;
  w->setObjectName(name);
  return w;
}

}  // namespace

SetupWindow::SetupWindow(Tsetup& setup, QWidget* parent) : QDialog(parent), setup_(setup) {
  setObjectName("setup");
  setModal(true);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(8, 8, 8, 8);
  PageControl1_ = new QTabWidget(this);
  PageControl1_->setObjectName("PageControl1");
  PageControl1_->addTab(placeholder("ts_edit"), QString());
  PageControl1_->addTab(build_global_page(), QString());
  PageControl1_->addTab(build_data_page(), QString());
  if (setup_.PageControl1.pages.size() > 3) PageControl1_->addTab(build_user_settings_page(), QString());
  connect(PageControl1_, &QTabWidget::currentChanged, this, [this](int i) {
    setup_.PageControl1.active_page = i;
    // The page always opens on what is saved, as the original page did.
    if (i == kGlobalPage) {
      setup_.ts_globalShow();
      refresh();
    }
  });
  v->addWidget(PageControl1_, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  v->addWidget(buttons);

  renders_.push_back([this] {
    ui::render_pages(PageControl1_, setup_.PageControl1);
    ui::render_pages(pc_global_, setup_.pc_global);
  });
  resize(660, 500);
  refresh();
}

QWidget* SetupWindow::build_data_page() {
  auto* page = new QWidget;
  page->setObjectName("ts_data");
  auto* v = new QVBoxLayout(page);
  QGroupBox* g = group(setup_.gb_maintenance, "gb_maintenance", page);
  auto* gv = new QVBoxLayout(g);
  // The button runs the rebuild; the window's refresh picks up the result message's changes.
  gv->addWidget(button(setup_.bu_rebuild, "bu_rebuild", g, [this] {
    setup_.bu_rebuildClick();
    models_changed();
  }));
  auto* panel = new QLabel(g);
  panel->setObjectName("pa_rebuild");
  panel->setAlignment(Qt::AlignCenter);
  panel->setFrameShape(QFrame::Panel);
  renders_.push_back([panel, this] {
    panel->setText(qs(setup_.pa_rebuild.caption));
    panel->setVisible(setup_.pa_rebuild.visible);
  });
  gv->addWidget(panel);
  v->addWidget(g);
  v->addStretch(1);
  // The rebuild holds the thread for a while: show its panel before it starts.
  setup_.repaint_now = [this] {
    refresh();
    repaint();
  };
  return page;
}

void SetupWindow::refresh() {
  setWindowTitle(qs(setup_.window.caption));
  for (auto& r : renders_) r();
}

void SetupWindow::models_changed() {
  refresh();
  if (on_models_changed) on_models_changed();
}

void SetupWindow::open_form() {
  setup_.FormShow();
  setup_.FormActivate();  // the grid's pick lists follow the technique set
  refresh();
}

void SetupWindow::close_form() {
  setup_.FormClose();
  if (on_models_changed) on_models_changed();
}

void SetupWindow::run_modal() {
  open_form();
  exec();
  close_form();
}

QGroupBox* SetupWindow::group(GroupModel& m, const char* name, QWidget* parent) {
  auto* g = new QGroupBox(parent);
  g->setObjectName(name);
  renders_.push_back([g, &m] {
    g->setTitle(qs(m.caption));
    g->setVisible(m.visible);
  });
  return g;
}

QCheckBox* SetupWindow::check(CheckModel& m, const char* name, QWidget* parent) {
  auto* c = new QCheckBox(parent);
  c->setObjectName(name);
  connect(c, &QCheckBox::toggled, this, [&m](bool on) { m.checked = on; });
  renders_.push_back([c, &m] { ui::render_check(c, m); });
  return c;
}

QAbstractButton* SetupWindow::radio(RadioModel& m, const char* name, QWidget* parent) {
  auto* r = new QRadioButton(parent);
  r->setObjectName(name);
  connect(r, &QRadioButton::toggled, this, [&m](bool on) { m.checked = on; });
  renders_.push_back([r, &m] {
    // An exclusive button refuses to be cleared; the models, not Qt, decide
    // which one is set.
    r->setAutoExclusive(false);
    ui::render_check(r, m);
    r->setAutoExclusive(true);
  });
  return r;
}

QLineEdit* SetupWindow::edit(EditModel& m, const char* name, QWidget* parent, QLabel* label,
                             std::function<void()> on_change) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  if (m.max_length > 0) e->setMaxLength(m.max_length);
  connect(e, &QLineEdit::textChanged, this, [&m, on_change](const QString& t) {
    m.text = t.toStdString();
    if (on_change) on_change();
  });
  renders_.push_back([e, label, &m] {
    const QSignalBlocker block(e);
    if (e->text() != qs(m.text)) e->setText(qs(m.text));
    e->setVisible(m.visible);
    if (label) {
      label->setText(qs(m.caption));
      label->setVisible(m.visible);
    }
  });
  return e;
}

QComboBox* SetupWindow::combo(ComboModel& m, const char* name, QWidget* parent, QLabel* label,
                              std::function<void()> on_change) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  connect(c, &QComboBox::currentIndexChanged, this, [&m, on_change](int i) {
    m.item_index = i;
    if (on_change) on_change();
  });
  renders_.push_back([c, label, &m] {
    ui::render_combo(c, m);
    if (label) {
      label->setText(qs(m.caption));
      label->setVisible(m.visible);
    }
  });
  return c;
}

QPushButton* SetupWindow::button(ButtonModel& m, const char* name, QWidget* parent,
                                 std::function<void()> on_click) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  connect(b, &QPushButton::clicked, this, [on_click = std::move(on_click)] { on_click(); });
  renders_.push_back([b, &m] {
    b->setText(qs(m.caption));
    b->setVisible(m.visible);
    b->setEnabled(m.enabled);
  });
  return b;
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
  connect(pc_global_, &QTabWidget::currentChanged, this, [this](int i) { setup_.pc_global.active_page = i; });
  v->addWidget(pc_global_, 1);

  auto* row = new QHBoxLayout;
  Tsetup& s = setup_;
  row->addWidget(button(s.bu_glsave, "bu_glsave", page, [this] {
    setup_.bu_glsaveClick();
    models_changed();
  }));
  row->addWidget(button(s.bu_glrevert, "bu_glrevert", page, [this] {
    setup_.bu_glrevertClick();
    models_changed();
  }));
  row->addStretch(1);
  v->addLayout(row);
  return page;
}

QWidget* SetupWindow::build_hardware_page() {
  Tsetup& s = setup_;
  auto* page = new QWidget;
  page->setObjectName("ts_hardware");
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setSpacing(8);

  {
    QGroupBox* g = group(s.gb_dr, "gb_dr", page);
    auto* f = new QFormLayout(g);
    f->addRow(check(s.chk_dr, "chk_dr", g));
    auto* l1 = new QLabel(g);
    QLineEdit* e = edit(s.ed_drdelay, "ed_drdelay", g, l1);
    digits_only(e, 11);
    f->addRow(l1, e);
    auto* l2 = new QLabel(g);
    f->addRow(l2, combo(s.cb_capdevice, "cb_capdevice", g, l2));
    grid->addWidget(g, 0, 0);
  }
  {
    QGroupBox* g = group(s.gb_gxr, "gb_gxr", page);
    auto* v = new QVBoxLayout(g);
    v->addWidget(check(s.chk_gxr, "chk_gxr", g));
    v->addWidget(check(s.chk_gxrerr, "chk_gxrerr", g));
    v->addWidget(check(s.chk_gxrexp, "chk_gxrexp", g));
    v->addStretch(1);
    grid->addWidget(g, 1, 0);
  }
  {
    QGroupBox* g = group(s.gb_eq, "gb_eq", page);
    auto* f = new QFormLayout(g);
    f->addRow(check(s.chk_eq, "chk_eq", g));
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
    QGroupBox* g = group(s.gb_cr, "gb_cr", page);
    auto* f = new QFormLayout(g);
    f->addRow(check(s.chk_cr, "chk_cr", g));
    auto* l1 = new QLabel(g);
    f->addRow(l1, combo(s.cb_crtype, "cb_crtype", g, l1));
    auto* l2 = new QLabel(g);
    QLineEdit* delay = edit(s.ed_crdelay, "ed_crdelay", g, l2);
    digits_only(delay, 11);
    f->addRow(l2, delay);
    f->addRow(check(s.cb_adjvolt, "cb_adjvolt", g));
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
    renders_.push_back([min_row, &s] { min_row->setVisible(s.ed_minfile.visible); });
    f->addRow(l3, min_row);
    grid->addWidget(g, 0, 1);
  }
  {
    QGroupBox* g = group(s.gb_dental, "gb_dental", page);
    auto* v = new QVBoxLayout(g);
    v->addWidget(check(s.chk_dental, "chk_dental", g));
    v->addWidget(check(s.chk_miniv, "chk_miniv", g));
    v->addWidget(check(s.chk_flouro, "chk_flouro", g));
    v->addStretch(1);
    grid->addWidget(g, 1, 1);
  }
  {
    QGroupBox* g = group(s.gb_techset, "gb_techset", page);
    auto* v = new QGridLayout(g);
    // The technique set is taken at once, not on save.
    auto chosen = [this](QAbstractButton* b, void (Tsetup::*handler)()) {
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

QWidget* SetupWindow::build_software_page() {
  Tsetup& s = setup_;
  auto* page = new QWidget;
  page->setObjectName("ts_software");
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setSpacing(8);

  {
    QGroupBox* g = group(s.gb_improc, "gb_improc", page);
    auto* v = new QVBoxLayout(g);
    v->addWidget(check(s.chk_inv, "chk_inv", g));
    v->addWidget(new QLabel("Flip...", g));
    auto* flips = new QHBoxLayout;
    flips->setContentsMargins(16, 0, 0, 0);
    flips->addWidget(check(s.chk_fliph, "chk_fliph", g));
    flips->addWidget(check(s.chk_flipv, "chk_flipv", g));
    flips->addStretch(1);
    v->addLayout(flips);
    v->addStretch(1);
    grid->addWidget(g, 0, 0);
  }
  {
    QGroupBox* g = group(s.gb_interface, "gb_interface", page);
    auto* v = new QVBoxLayout(g);
    QCheckBox* autoclose = check(s.chk_autoclose, "chk_autoclose", g);
    renders_.push_back([autoclose, &s] { autoclose->setToolTip(qs(s.chk_autoclose_hint)); });
    v->addWidget(autoclose);
    auto* label = new QLabel("Save Dosage/ISO Changes", g);
    v->addWidget(label);
    QCheckBox* tcedit = check(s.cb_tcedit, "cb_tcedit", g);
    QCheckBox* tcconfirm = check(s.cb_tcconfirm, "cb_tcconfirm", g);
    for (QCheckBox* c : {tcedit, tcconfirm}) {
      auto* indent = new QHBoxLayout;
      indent->setContentsMargins(16, 0, 0, 0);
      indent->addWidget(c);
      v->addLayout(indent);
    }
    v->addStretch(1);
    renders_.push_back([label, &s] { label->setVisible(s.cb_tcedit.visible || s.cb_tcconfirm.visible); });
    grid->addWidget(g, 1, 0);
  }
  {
    QGroupBox* g = group(s.gb_skins, "gb_skins", page);
    auto* h = new QHBoxLayout(g);
    auto* l = new QLabel(g);
    h->addWidget(l);
    h->addWidget(combo(s.cb_skins, "cb_skins", g, l, [this] { setup_.cb_skinsChange(); }), 1);
    grid->addWidget(g, 2, 0);
  }
  {
    QGroupBox* g = group(s.gb_rotate, "gb_rotate", page);
    auto* v = new QVBoxLayout(g);
    v->addWidget(radio(s.rb_r0, "rb_r0", g));
    v->addWidget(radio(s.rb_r90, "rb_r90", g));
    v->addWidget(radio(s.rb_r180, "rb_r180", g));
    v->addWidget(radio(s.rb_r270, "rb_r270", g));
    v->addStretch(1);
    grid->addWidget(g, 0, 1);
  }
  {
    QGroupBox* g = group(s.gb_histo, "gb_histo", page);
    auto* f = new QFormLayout(g);
    auto* lb = new QLabel(g);
    QLineEdit* black = edit(s.ed_histoblack, "ed_histoblack", g, lb, [this] { setup_.ed_histoblackChange(); });
    auto* lw = new QLabel(g);
    QLineEdit* white = edit(s.ed_histowhite, "ed_histowhite", g, lw, [this] { setup_.ed_histowhiteChange(); });
    for (QLineEdit* e : {black, white}) {
      digits_only(e, 0);
      e->setMaximumWidth(80);
    }
    f->addRow(lb, black);
    f->addRow(lw, white);
    f->addRow(note("Leave at Zero if not needed.", g));
    f->addRow(note("Typical Settings are Zero to 2000.", g));
    grid->addWidget(g, 1, 1, 2, 1);
  }
  grid->setRowStretch(3, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  return page;
}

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
