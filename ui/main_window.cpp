#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QHeaderView>
#include <QScreen>
#include <QIcon>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "platform/text.h"
#include "ui/gxr_dialog.h"
#include "ui/setup_window.h"
#include "ui/widgets.h"

namespace orvexa {

using ui::qs;

namespace {

// The labels' texts as the window is designed; the logic replaces them while
// an image is processed.

QLabel* value_field(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setFrameShape(QFrame::Panel);
  l->setFrameShadow(QFrame::Sunken);
  l->setAlignment(Qt::AlignCenter);
  l->setMinimumWidth(52);
  l->setAutoFillBackground(true);
  l->setBackgroundRole(QPalette::Base);
  return l;
}

}  // namespace

MainWindow::MainWindow(TForm1& form, QWidget* parent) : QMainWindow(parent), form_(form) {
  setObjectName("Form1");
  build();
  // The designed client area is the pages' least; the status line (the
  // dental sensor, the PACS queue, the worklist) comes below it, whatever it
  // holds, not out of it.
  centralWidget()->setMinimumSize(TForm1::kDesignWidth, TForm1::kDesignHeight);
  // A technique the generator did not take is told at the left of the
  // status line, where it stays beside the queue and worklist until the next pick.
  generator_notice_ = new QLabel(this);
  generator_notice_->setObjectName("generator_notice");
  generator_notice_->setStyleSheet("QLabel { color: white; background: #b35c00; padding: 0 6px; }");
  generator_notice_->setVisible(false);
  statusBar()->addPermanentWidget(generator_notice_, 1);
  const QSize least = minimumSizeHint();
  resize(std::max(form_.window.width, least.width()), std::max(form_.window.height, least.height()));
  form_.close_main = [this] { close(); };
  gxr_dialog_ = new GxrDialog(form_.gxrcontrol, this);
  refresh();
}

MainWindow::~MainWindow() {
  form_.close_main = nullptr;
  form_.show_setup_modal = nullptr;
  form_.FormDestroy();
}

void MainWindow::build() {
  auto* central = new QWidget(this);
  auto* root = new QVBoxLayout(central);
  root->setContentsMargins(6, 6, 6, 6);
  root->setSpacing(5);

  // Logo, user and the anatomy choice.
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  im_orvex_ = new ui::ClickableLabel(central);
  im_orvex_->setObjectName("im_orvex");
  im_orvex_->setCursor(Qt::PointingHandCursor);
  im_orvex_->setToolTip("Setup");
  im_orvex_->on_click = [this] {
    form_.im_orvexClick();
    refresh();
  };
  top->addWidget(im_orvex_, 0, Qt::AlignTop);
  auto* pick = new QGridLayout;
  pick->setHorizontalSpacing(6);
  pick->setVerticalSpacing(4);
  cb_user_ = new QComboBox(central);
  cb_user_->setObjectName("cb_user");
  cb_species_ = new QComboBox(central);
  cb_species_->setObjectName("cb_species");
  cb_region_ = new QComboBox(central);
  cb_region_->setObjectName("cb_region");
  for (QComboBox* c : {cb_user_, cb_species_, cb_region_}) {
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(8);
  }
  pick->addWidget(new QLabel("User:", central), 0, 0);
  pick->addWidget(cb_user_, 0, 1, 1, 3);
  pick->addWidget(new QLabel("Species:", central), 1, 0);
  pick->addWidget(cb_species_, 1, 1);
  pick->addWidget(new QLabel("Region:", central), 1, 2);
  pick->addWidget(cb_region_, 1, 3);
  pick->setColumnStretch(1, 1);
  pick->setColumnStretch(3, 1);
  top->addLayout(pick, 1);
  root->addLayout(top);

  connect(cb_user_, &QComboBox::currentIndexChanged, this, [this](int i) { user_selected(i); });
  // Only the operator's choice runs the cascade; refreshing the lists does not.
  connect(cb_species_, &QComboBox::activated, this, [this](int i) {
    form_.cb_species.item_index = i;
    form_.cb_speciesSelect();
    refresh();
  });
  connect(cb_region_, &QComboBox::activated, this, [this](int i) {
    form_.cb_region.item_index = i;
    form_.cb_regionSelect();
    refresh();
  });

  // Capture pages beside the exposure console.
  auto* middle = new QHBoxLayout;
  middle->setSpacing(6);
  gr_tech_ = new QTableWidget(central);
  gr_tech_->setObjectName("gr_tech");
  gr_tech_->setColumnCount(static_cast<int>(form_.gr_tech.titles.size()));
  {
    QStringList titles;
    for (const auto& t : form_.gr_tech.titles) titles << qs(t);
    gr_tech_->setHorizontalHeaderLabels(titles);
  }
  gr_tech_->verticalHeader()->setVisible(false);
  gr_tech_->verticalHeader()->setDefaultSectionSize(20);
  gr_tech_->setSelectionBehavior(QAbstractItemView::SelectRows);
  gr_tech_->setSelectionMode(QAbstractItemView::SingleSelection);
  gr_tech_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gr_tech_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(gr_tech_, &QTableWidget::cellClicked, this, [this](int row, int) {
    form_.select_technique_row(row);
    form_.gr_techCellClick();
    refresh();
  });
  connect(gr_tech_, &QTableWidget::cellDoubleClicked, this, [this](int, int) {
    form_.gr_techDblClick();
    refresh();
  });
  // The sizes of the selection above the capture pages, both beside the
  // console: the pages keep the width their adjustment headers need.
  auto* left = new QVBoxLayout;
  left->setSpacing(6);
  left->addWidget(gr_tech_, 2);
  nb_mode_ = new QTabWidget(central);
  nb_mode_->setObjectName("nb_mode");
  nb_mode_->addTab(build_cr_page(), QString());
  if (form_.nb_mode.pages.size() > 1) nb_mode_->addTab(build_dr_page(), QString());
  if (form_.nb_mode.pages.size() > 2) {
    auto* page = new QWidget(nb_mode_);
    if (form_.edition() == Edition::records) {
      page->setObjectName("tab_flouro");
      auto* v = new QVBoxLayout(page);
      for (auto [button, model, name, click] :
           {std::tuple{&bu_flview_, &form_.bu_flview, "bu_flview", &TForm1::bu_flviewClick},
            std::tuple{&bu_flcap_, &form_.bu_flcap, "bu_flcap", &TForm1::bu_flcapClick}}) {
        *button = new QPushButton(qs(model->caption), page);
        (*button)->setObjectName(name);
        connect(*button, &QPushButton::clicked, this, [this, click] {
          (form_.*click)();
          refresh();
        });
        v->addWidget(*button);
      }
      cb_flproc_ = new QCheckBox(qs(form_.cb_flproc.caption), page);
      cb_flproc_->setObjectName("cb_flproc");
      connect(cb_flproc_, &QCheckBox::toggled, this, [this](bool on) { form_.cb_flproc.checked = on; });
      v->addWidget(cb_flproc_);
      v->addStretch(1);
    } else {
      page->setObjectName("tab_drtech");
      auto* v = new QVBoxLayout(page);
      v->addWidget(new QLabel("DRTech Messages", page));
      memo_drtech_ = new QPlainTextEdit(page);
      memo_drtech_->setObjectName("memo_drtech");
      memo_drtech_->setReadOnly(true);
      memo_drtech_->setMaximumBlockCount(static_cast<int>(form_.memo_drtech.max_lines));
      v->addWidget(memo_drtech_, 1);
    }
    nb_mode_->addTab(page, QString());
  }
  connect(nb_mode_, &QTabWidget::currentChanged, this, [this](int i) { form_.nb_mode.active_page = i; });
  left->addWidget(nb_mode_, 3);
  middle->addLayout(left, 3);
  middle->addWidget(build_console(), 0);
  root->addLayout(middle, 1);

  // Progress of the image being processed.
  auto* status = new QGridLayout;
  status->setHorizontalSpacing(6);
  status->setVerticalSpacing(3);
  la_fname_ = new QLabel(central);
  la_fname_->setObjectName("la_fname");
  la_last_ = new QLabel(central);
  la_last_->setObjectName("la_last");
  for (QLabel* l : {la_fname_, la_last_}) {
    l->setMinimumWidth(60);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // long file names must not widen the window
  }
  gage_progress_ = new QProgressBar(central);
  gage_progress_->setObjectName("gage_progress");
  gage_progress_->setRange(0, 100);
  gage_progress_->setFormat("%p%");
  gage_progress_->setTextVisible(true);
  bu_view_ = new QPushButton(central);
  bu_view_->setObjectName("bu_view");
  connect(bu_view_, &QPushButton::clicked, this, [this] {
    form_.bu_viewClick();
    if (!closed_) refresh();
  });
  status->addWidget(new QLabel("Currently:", central), 0, 0);
  status->addWidget(la_fname_, 0, 1);
  status->addWidget(new QLabel("Last Operation:", central), 1, 0);
  status->addWidget(la_last_, 1, 1);
  status->addWidget(bu_view_, 0, 2, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
  status->addWidget(gage_progress_, 2, 0, 1, 3);
  status->setColumnStretch(1, 1);
  root->addLayout(status);

  setCentralWidget(central);
}

QWidget* MainWindow::build_cr_page() {
  auto* page = new QWidget;
  page->setObjectName("tab_cr");
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(6, 6, 6, 6);
  v->setSpacing(6);

  nb_cr_ = new QTabWidget(page);
  nb_cr_->setObjectName("nb_cr");
  const char* names[] = {"ts_allpro", "ts_orex", "ts_kodak", "ts_allpro3", "ts_allpro_old"};
  // Each scanner page's buttons, in the page order of the logic.
  using Click = void (TForm1::*)();
  struct PageButton {
    const char* name;
    ButtonModel TForm1::*model;
    Click click;
  };
  const std::vector<std::vector<PageButton>> page_buttons = {
      {{"bu_crhi", &TForm1::bu_crhi, &TForm1::bu_crhiClick},
       {"bu_crlo", &TForm1::bu_crlo, &TForm1::bu_crloClick},
       {"bu_crerase", &TForm1::bu_crerase, &TForm1::bu_creraseClick}},
      {{"bu_orscan", &TForm1::bu_orscan, &TForm1::bu_orscanClick}},
      {{"bu_kodak", &TForm1::bu_kodak, &TForm1::bu_kodakClick},
       {"bu_kerase", &TForm1::bu_kerase, &TForm1::bu_keraseClick}},
      {{"bu_crn_vh", &TForm1::bu_crn_vh, &TForm1::bu_crn_vhClick},
       {"bu_crn_h", &TForm1::bu_crn_h, &TForm1::bu_crn_hClick},
       {"bu_crn_m", &TForm1::bu_crn_m, &TForm1::bu_crn_mClick},
       {"bu_crn_erase", &TForm1::bu_crn_erase, &TForm1::bu_crn_eraseClick}},
  };
  for (size_t i = 0; i < form_.nb_cr.pages.size(); ++i) {
    auto* p = new QWidget(nb_cr_);
    p->setObjectName(i < 5 ? names[i] : "ts_cr");
    p->setMinimumHeight(36);  // room for the scanner's buttons
    auto* row = new QHBoxLayout(p);
    row->setContentsMargins(4, 4, 4, 4);
    // The records edition has no Orex page.
    const bool empty = i >= page_buttons.size() || (i == 1 && form_.edition() == Edition::records);
    if (!empty)
      for (const PageButton& b : page_buttons[i]) row->addWidget(cr_button(p, b.name, form_.*(b.model), b.click));
    row->addStretch(1);
    nb_cr_->addTab(p, QString());
  }
  connect(nb_cr_, &QTabWidget::currentChanged, this, [this](int i) { form_.nb_cr.active_page = i; });
  v->addWidget(nb_cr_, 1);

  auto* scan_row = new QHBoxLayout;
  scan_row->addWidget(cr_button(page, "bu_crdone", form_.bu_crdone, &TForm1::bu_crdoneClick));
  cr_sclabel_ = new QLabel(page);
  cr_sclabel_->setObjectName("cr_sclabel");
  cr_sclabel_->setStyleSheet("color: grey;");
  scan_row->addWidget(cr_sclabel_);
  cr_meter_ = new QProgressBar(page);
  cr_meter_->setObjectName("cr_meter");
  cr_meter_->setRange(0, 100);
  cr_meter_->setTextVisible(false);
  scan_row->addWidget(cr_meter_, 1);
  v->addLayout(scan_row);

  gb_adjvolt_ = new QGroupBox(page);
  gb_adjvolt_->setObjectName("gb_adjvolt");
  auto* g = new QGridLayout(gb_adjvolt_);
  g->setContentsMargins(8, 4, 8, 6);
  g->setVerticalSpacing(2);
  sl_adjvolt_ = new QSlider(Qt::Horizontal, gb_adjvolt_);
  sl_adjvolt_->setObjectName("sl_adjvolt");
  sl_adjvolt_->setRange(form_.sl_adjvolt.min, form_.sl_adjvolt.max);
  sl_adjvolt_->setSingleStep(form_.sl_adjvolt.step);
  sl_adjvolt_->setPageStep(form_.sl_adjvolt.step * 10);
  sl_adjvolt_->setTickInterval(form_.sl_adjvolt.step * 10);
  sl_adjvolt_->setTickPosition(QSlider::TicksBelow);
  ed_adjvolt_ = new QLineEdit(gb_adjvolt_);
  ed_adjvolt_->setObjectName("ed_adjvolt");
  ed_adjvolt_->setMaximumWidth(56);
  ed_adjvolt_->setAlignment(Qt::AlignRight);
  g->addWidget(sl_adjvolt_, 0, 0, 1, 3);
  g->addWidget(ed_adjvolt_, 0, 3);
  g->addWidget(new QLabel(QString::number(form_.sl_adjvolt.min) + "V", gb_adjvolt_), 1, 0, Qt::AlignLeft);
  g->addWidget(new QLabel(QString::number(form_.sl_adjvolt.max) + "V", gb_adjvolt_), 1, 2, Qt::AlignRight);
  g->setColumnStretch(1, 1);
  v->addWidget(gb_adjvolt_);

  connect(sl_adjvolt_, &QSlider::valueChanged, this, [this](int value) { slider_moved(value); });
  connect(ed_adjvolt_, &QLineEdit::textChanged, this,
          [this](const QString& t) { form_.ed_adjvolt.text = t.toStdString(); });
  // The slider follows the edit when the operator leaves it, so a half-typed
  // number does not drag the slider to its lower end.
  connect(ed_adjvolt_, &QLineEdit::editingFinished, this, [this] {
    form_.ed_adjvoltExit();
    refresh();
  });

  cb_ijon_ = new QCheckBox(page);
  cb_ijon_->setObjectName("cb_ijon");
  connect(cb_ijon_, &QCheckBox::toggled, this, [this](bool on) { form_.cb_ijon.checked = on; });
  v->addWidget(cb_ijon_);
  return page;
}

void MainWindow::slider_moved(int value) {
  const SliderModel& m = form_.sl_adjvolt;
  // Positions are whole steps from the lower end, as the track bar's ticks.
  const int step = std::max(1, m.step);
  const int snapped = m.min + static_cast<int>(std::lround(static_cast<double>(value - m.min) / step)) * step;
  form_.sl_adjvolt.set(snapped);
  form_.sl_adjvoltChange();
  const QSignalBlocker b1(sl_adjvolt_), b2(ed_adjvolt_);
  sl_adjvolt_->setValue(form_.sl_adjvolt.position);
  ed_adjvolt_->setText(qs(form_.ed_adjvolt.text));
}

QPushButton* MainWindow::cr_button(QWidget* parent, const char* name, ButtonModel& model, void (TForm1::*click)()) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  connect(b, &QPushButton::clicked, this, [this, click] {
    (form_.*click)();
    if (!closed_) refresh();
  });
  cr_buttons_.emplace_back(b, &model);
  return b;
}

std::string MainWindow::view_dump() const {
  std::string out;
  for (const QPushButton* b : findChildren<QPushButton*>()) {
    if (b->objectName().isEmpty() || !b->isVisible()) continue;
    const QPoint at = b->mapToGlobal(QPoint(0, 0));
    out += "button " + b->objectName().toStdString() + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
           " " + std::to_string(b->width()) + " " + std::to_string(b->height()) + (b->isEnabled() ? "" : " disabled") +
           "\n";
  }
  if (memo_drtech_)
    for (const QString& line : memo_drtech_->toPlainText().split('\n', Qt::SkipEmptyParts))
      out += "memo_drtech " + line.toStdString() + "\n";
  if (const QString status = statusBar()->currentMessage(); !status.isEmpty())
    out += "status " + status.toStdString() + "\n";
  for (const QWidget* w : QApplication::topLevelWidgets())
    if (const auto* box = qobject_cast<const QMessageBox*>(w); box && box->isVisible())
      out += "box " + box->text().replace('\n', ' ').toStdString() + "\n";
  return out;
}

QWidget* MainWindow::build_dr_page() {
  auto* page = new QWidget;
  page->setObjectName("tab_dr");
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(8, 8, 8, 8);
  v->setSpacing(4);
  bu_density_ = new ui::HeaderBar("bu_density", form_.bu_density, page);
  bu_kvp_ = new ui::HeaderBar("bu_kvp", form_.bu_kvp, page);
  bu_density_->on_select = [this](int i) {
    form_.bu_density.set_index(i);
    form_.bu_densityClick();
    refresh();
  };
  bu_kvp_->on_select = [this](int i) {
    form_.bu_kvp.set_index(i);
    form_.bu_kvpClick();
    refresh();
  };
  pa_isoadj_ = value_field(page);
  pa_isoadj_->setObjectName("pa_isoadj");
  pa_kvpadj_ = value_field(page);
  pa_kvpadj_->setObjectName("pa_kvpadj");
  auto* iso_row = new QHBoxLayout;
  iso_row->addWidget(new QLabel("ISO Adjustment", page));
  iso_row->addStretch(1);
  iso_row->addWidget(new QLabel("ISO", page));
  iso_row->addWidget(pa_isoadj_);
  v->addLayout(iso_row);
  v->addWidget(bu_density_);
  v->addSpacing(6);
  auto* kvp_row = new QHBoxLayout;
  kvp_row->addWidget(new QLabel("kVp Adjustment", page));
  kvp_row->addStretch(1);
  kvp_row->addWidget(new QLabel("kVp", page));
  kvp_row->addWidget(pa_kvpadj_);
  v->addLayout(kvp_row);
  v->addWidget(bu_kvp_);
  v->addStretch(1);
  return page;
}

QWidget* MainWindow::build_console() {
  auto* box = new QWidget;
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(6);

  gb_console_ = new QGroupBox(" X-Ray Technique ", box);
  gb_console_->setObjectName("gb_technique");
  auto* g = new QGridLayout(gb_console_);
  g->setContentsMargins(8, 6, 8, 8);
  g->setHorizontalSpacing(6);
  g->setVerticalSpacing(5);
  la_time_ = new QLabel(gb_console_);
  la_time_->setObjectName("la_time");
  // Held down, the kVp steps repeat sooner than the others.
  sp_kV_ = new ui::StepButtons("sp_kV", 300, gb_console_);
  sp_ma_ = new ui::StepButtons("sp_ma", 500, gb_console_);
  sp_time_ = new ui::StepButtons("sp_time", 500, gb_console_);
  sp_mas_ = new ui::StepButtons("sp_mas", 500, gb_console_);
  sp_kV_->on_step = [this](StepButton b) {
    form_.sp_kVClick(b);
    refresh();
  };
  sp_ma_->on_step = [this](StepButton b) {
    form_.sp_maClick(b);
    refresh();
  };
  sp_time_->on_step = [this](StepButton b) {
    form_.sp_timeClick(b);
    refresh();
  };
  sp_mas_->on_step = [this](StepButton b) {
    form_.sp_masClick(b);
    refresh();
  };
  QLabel* labels[] = {new QLabel("kVp", gb_console_), new QLabel("mA", gb_console_), la_time_,
                      new QLabel("mAs", gb_console_)};
  ui::StepButtons* steps[] = {sp_kV_, sp_ma_, sp_time_, sp_mas_};
  QLabel** fields[] = {&pa_kv_, &pa_ma_, &pa_time_, &pa_mas_};
  const char* names[] = {"pa_kv", "pa_ma", "pa_time", "pa_mas"};
  for (int r = 0; r < 4; ++r) {
    g->addWidget(labels[r], r, 0);
    *fields[r] = value_field(gb_console_);
    (*fields[r])->setObjectName(names[r]);
    g->addWidget(*fields[r], r, 1);
    g->addWidget(steps[r], r, 2);
  }
  v->addWidget(gb_console_);

  bu_expose_ = new QPushButton(box);
  bu_expose_->setObjectName("bu_expose");
  bu_expose_->setMinimumHeight(40);
  bu_expose_->setIcon(QIcon(ui::expose_pixmap(64)));
  bu_expose_->setIconSize(QSize(32, 32));
  connect(bu_expose_, &QPushButton::clicked, this, [this] {
    form_.bu_exposeClick();
    if (!closed_) refresh();
  });
  v->addWidget(bu_expose_);

  pa_expstatus_ = new QFrame(box);
  pa_expstatus_->setObjectName("pa_expstatus");
  pa_expstatus_->setFrameShape(QFrame::StyledPanel);
  auto* row = new QHBoxLayout(pa_expstatus_);
  row->setContentsMargins(3, 3, 3, 3);
  row->setSpacing(3);
  pa_prep_ = new ui::Lamp("pa_prep", "Prep", QColor(0xff, 0xb0, 0x00), pa_expstatus_);
  pa_exp_ = new ui::Lamp("pa_exp", "Expose", QColor(0xe0, 0x20, 0x20), pa_expstatus_);
  row->addWidget(pa_prep_, 1);
  row->addWidget(pa_exp_, 1);
  v->addWidget(pa_expstatus_);
  v->addStretch(1);
  return box;
}

void MainWindow::user_selected(int index) {
  form_.cb_user.item_index = index;
  form_.cb_userSelect();
  refresh();
}

// Only the lines added since the last refresh are written: the list's own
// limit drops the oldest. Redrawing it whole on every refresh made each
// panel message cost as much as the list was long.
void MainWindow::render_memo() {
  if (!memo_drtech_) return;
  const LogModel& m = form_.memo_drtech;
  if (m.added == memo_shown_) return;
  const std::uint64_t fresh = m.added - memo_shown_;
  const bool whole = m.added < memo_shown_ || fresh >= m.lines.size();
  const std::size_t first = whole ? 0 : m.lines.size() - static_cast<std::size_t>(fresh);
  QString text;
  for (std::size_t i = first; i < m.lines.size(); ++i) {
    if (i > first) text += '\n';
    text += qs(m.lines[i]);
  }
  // The newest message stays in sight unless the operator has scrolled back
  // to read an older one.
  QScrollBar* bar = memo_drtech_->verticalScrollBar();
  const bool follow = whole || bar->value() == bar->maximum();
  if (whole) memo_drtech_->setPlainText(text);
  else memo_drtech_->appendPlainText(text);
  if (follow) bar->setValue(bar->maximum());
  memo_shown_ = m.added;
}

void MainWindow::refresh() {
  setWindowTitle(qs(form_.window.caption));

  ui::render_combo(cb_user_, form_.cb_user);
  ui::render_combo(cb_species_, form_.cb_species);
  ui::render_combo(cb_region_, form_.cb_region);

  ui::render_pages(nb_mode_, form_.nb_mode);
  ui::render_pages(nb_cr_, form_.nb_cr);

  gb_adjvolt_->setTitle(qs(form_.gb_adjvolt.caption));
  gb_adjvolt_->setVisible(form_.gb_adjvolt.visible);
  {
    const QSignalBlocker b1(sl_adjvolt_), b2(ed_adjvolt_);
    sl_adjvolt_->setValue(form_.sl_adjvolt.position);
    if (ed_adjvolt_->text() != qs(form_.ed_adjvolt.text)) ed_adjvolt_->setText(qs(form_.ed_adjvolt.text));
  }
  if (bu_density_) bu_density_->render(form_.bu_density);
  if (bu_kvp_) bu_kvp_->render(form_.bu_kvp);
  ui::render_check(cb_ijon_, form_.cb_ijon);
  if (cb_flproc_) ui::render_check(cb_flproc_, form_.cb_flproc);
  for (auto [button, model] : cr_buttons_) {
    button->setText(qs(model->caption));
    button->setEnabled(model->enabled);
  }
  cr_sclabel_->setText(qs(form_.cr_sclabel.caption));
  cr_sclabel_->setVisible(form_.cr_sclabel.visible);
  cr_meter_->setValue(std::clamp(form_.cr_meter.position, 0, 100));

  la_fname_->setText(qs(form_.la_fname.caption));
  render_memo();
  la_fname_->setVisible(form_.la_fname.visible);
  la_last_->setText(qs(form_.la_last.caption));
  la_last_->setVisible(form_.la_last.visible);
  gage_progress_->setValue(std::clamp(form_.gage_progress.position, 0, 100));

  render_grid();
  for (auto [label, model] : {std::pair{pa_kv_, &form_.pa_kv}, std::pair{pa_ma_, &form_.pa_ma},
                              std::pair{pa_time_, &form_.pa_time}, std::pair{pa_mas_, &form_.pa_mas}})
    label->setText(qs(model->caption));
  if (pa_isoadj_) pa_isoadj_->setText(qs(form_.pa_isoadj.caption));
  if (pa_kvpadj_) pa_kvpadj_->setText(qs(form_.pa_kvpadj.caption));
  generator_notice_->setText(qs(form_.generator_notice));
  generator_notice_->setVisible(!form_.generator_notice.empty());
  la_time_->setText(qs(form_.la_time.caption));
  la_time_->setVisible(form_.la_time.visible);
  sp_kV_->render(form_.sp_kV);
  sp_ma_->render(form_.sp_ma);
  sp_time_->render(form_.sp_time);
  sp_mas_->render(form_.sp_mas);
  bu_expose_->setText(qs(form_.bu_expose.caption));
  bu_expose_->setVisible(form_.bu_expose.visible);
  bu_expose_->setEnabled(form_.bu_expose.enabled);
  pa_expstatus_->setVisible(form_.pa_expstatus.visible);
  pa_prep_->render(form_.pa_prep, form_.im_prepon);
  pa_exp_->render(form_.pa_exp, form_.im_expon);
  if (gxr_dialog_) gxr_dialog_->refresh();

  bu_view_->setText(qs(form_.bu_view.caption));
  bu_view_->setVisible(form_.bu_view.visible);
  bu_view_->setEnabled(form_.bu_view.enabled);

  apply_resized();
}

void MainWindow::render_grid() {
  const auto g = form_.technique_rows();
  const QSignalBlocker block(gr_tech_);
  gr_tech_->setRowCount(static_cast<int>(g.rows.size()));
  for (int r = 0; r < static_cast<int>(g.rows.size()); ++r) {
    const auto& row = g.rows[static_cast<size_t>(r)];
    for (int c = 0; c < static_cast<int>(row.size()) && c < gr_tech_->columnCount(); ++c) {
      auto* item = gr_tech_->item(r, c);
      if (!item) gr_tech_->setItem(r, c, item = new QTableWidgetItem);
      item->setText(qs(row[static_cast<size_t>(c)]));
    }
  }
  if (g.current >= 0) gr_tech_->selectRow(g.current);
  else gr_tech_->clearSelection();
}

void MainWindow::apply_resized() {
  int grid_width = 4;
  for (int c = 0; c < gr_tech_->columnCount() && c < static_cast<int>(form_.gr_tech.widths.size()); ++c) {
    gr_tech_->setColumnWidth(c, form_.gr_tech.widths[static_cast<size_t>(c)]);
    grid_width += form_.gr_tech.widths[static_cast<size_t>(c)];
  }
  gr_tech_->setMaximumWidth(grid_width + gr_tech_->verticalScrollBar()->sizeHint().width());
  if (bu_density_) bu_density_->render(form_.bu_density);
  if (bu_kvp_) bu_kvp_->render(form_.bu_kvp);
  const QSize logo(std::max(8, form_.im_orvex.width), std::max(8, form_.im_orvex.height));
  im_orvex_->setVisible(form_.im_orvex.visible);
  if (im_orvex_->size() != logo || im_orvex_->pixmap().isNull()) {
    im_orvex_->setFixedSize(logo);
    im_orvex_->setPixmap(ui::logo_pixmap(logo.width(), logo.height()));
  }
}

void MainWindow::show_form() {
  if (form_shown_) return;
  // The state file's geometry is kept on what the screens offer, so the
  // logic needs to know it before it reads the file.
  if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableVirtualGeometry();
    form_.window.screen_area = {area.x(), area.y(), area.width(), area.height()};
  }
  form_.FormShow();
  form_shown_ = true;
  apply_geometry();
  refresh();
}

void MainWindow::apply_geometry() {
  const WindowModel& w = form_.window;
  // Client-area position and size both ways: what a platform adds as a frame
  // differs between platforms and must not creep into the saved values.
  const QSize least = minimumSizeHint();
  setGeometry(w.left, w.top, std::max({w.width, TForm1::kDesignWidth, least.width()}),
              std::max({w.height, TForm1::kDesignHeight, least.height()}));
  // A hidden window gets its resize event only when shown: take the size now,
  // so the models and the scaled widths agree before the first paint.
  form_.window.width = width();
  form_.window.height = height();
  form_.FormResize();
  apply_resized();
}

void MainWindow::activate_form() {
  activated_once_ = true;
  form_.FormActivate();
  refresh();
}

void MainWindow::attach_setup(SetupWindow& setup) {
  form_.show_setup_modal = [this, &setup] {
    setup.run_modal();
    if (!closed_) refresh();
  };
  setup.on_models_changed = [this] { refresh(); };
}

bool MainWindow::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate && form_shown_ && !closed_) activate_form();
  return QMainWindow::event(e);
}

void MainWindow::closeEvent(QCloseEvent* e) {
  if (!closed_) {
    closed_ = true;
    form_.FormClose();
  }
  e->accept();
}

void MainWindow::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (!form_shown_) return;  // until the state files are read, the model's size is the one to keep
  form_.window.width = width();
  form_.window.height = height();
  form_.FormResize();
  apply_resized();
}

void MainWindow::moveEvent(QMoveEvent* e) {
  QMainWindow::moveEvent(e);
  if (!form_shown_) return;
  form_.window.left = geometry().x();
  form_.window.top = geometry().y();
}

}  // namespace orvexa
