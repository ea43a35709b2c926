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
#include <functional>
#include <iterator>
#include <cmath>

#include "platform/text.h"
#include "ui/gxr_dialog.h"
#include "ui/review_window.h"
#include "ui/setup_window.h"
#include "ui/widgets.h"

namespace orvexa {

using ui::qs;

namespace {

// A console value: a sunken field with the panel's caption.
QLabel* value_field(ui::Bindings& bindings, const PanelModel& model, const char* name, QWidget* parent) {
  auto* l = bindings.bind(new QLabel(parent), model);
  l->setObjectName(name);
  l->setFrameShape(QFrame::Panel);
  l->setFrameShadow(QFrame::Sunken);
  l->setAlignment(Qt::AlignCenter);
  l->setMinimumWidth(52);
  l->setAutoFillBackground(true);
  l->setBackgroundRole(QPalette::Base);
  return l;
}

// The size the station edition's logic gives the window while no state file
// says otherwise, which is also what older state files hold; read back, a
// stored size is kept no lower than the design height.
constexpr int kStationDefaultWidth = 537;
constexpr int kStationDefaultHeights[] = {411, TForm1::kDesignHeight};

// A size no operator chose: the window opens at the design size in the
// font's units instead.
bool default_size(const WindowModel& w, Edition edition) {
  if (w.width == TForm1::kDesignWidth && w.height == TForm1::kDesignHeight) return true;
  return edition == Edition::station && w.width == kStationDefaultWidth &&
         std::ranges::find(kStationDefaultHeights, w.height) != std::end(kStationDefaultHeights);
}

// The window's controls (the central widget, or a page of the records
// edition's): never less than the designed client area, nor than what the
// pages and the console need with the font in use and what they show now.
class Controls : public QWidget {
 public:
  using QWidget::QWidget;
  QSize minimumSizeHint() const override {
    return QWidget::minimumSizeHint().expandedTo({TForm1::kDesignWidth, TForm1::kDesignHeight});
  }
};

// Rows of the technique grid always in sight: a region's usual sizes.
constexpr int kTechniqueRowsShown = 4;

}  // namespace

MainWindow::MainWindow(TForm1& form, QWidget* parent) : QMainWindow(parent), form_(form) {
  setObjectName("Form1");
  bindings_.bind([this] { setWindowTitle(qs(form_.window.caption)); });
  build();
  // The designed client area is the pages' least (see Controls); the status
  // line (the dental sensor, the PACS queue, the worklist) comes below it,
  // whatever it holds, not out of it.
  // A technique the generator did not take is told at the left of the
  // status line, where it stays beside the queue and worklist until the next pick.
  auto* notice = new QLabel(this);
  notice->setObjectName("generator_notice");
  notice->setStyleSheet("QLabel { color: white; background: #b35c00; padding: 0 6px; }");
  notice->setVisible(false);
  statusBar()->addPermanentWidget(notice, 1);
  bindings_.bind([this, notice] {
    notice->setText(qs(form_.generator_notice));
    notice->setVisible(!form_.generator_notice.empty());
  });
  const QSize least = minimumSizeHint().expandedTo(ui::opening_size(this, {TForm1::kDesignWidth, TForm1::kDesignHeight}));
  resize(std::max(form_.window.width, least.width()), std::max(form_.window.height, least.height()));
  form_.close_main = [this] { close(); };
  gxr_dialog_ = new GxrDialog(form_.gxrcontrol, this);
  bindings_.bind([this] { gxr_dialog_->refresh(); });
  // The review window is the main window's own (it closes with it) but a
  // window of its own: the main window keeps its design size and layout.
  review_window_ = new ReviewWindow(form_.review, form_.svc.files.paths(), this);
  form_.review.on_result = [this](std::size_t i) { review_window_->result_arrived(i); };
  bindings_.bind([this] { review_window_->refresh(); });
  refresh();
}

MainWindow::~MainWindow() {
  form_.review.on_result = nullptr;
  form_.close_main = nullptr;
  form_.show_setup_modal = nullptr;
  form_.FormDestroy();
}

void MainWindow::build() {
  auto* central = new Controls(this);
  auto* root = new QVBoxLayout(central);
  root->setContentsMargins(6, 6, 6, 6);
  root->setSpacing(5);

  // Logo, user and the anatomy choice.
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  auto* logo = new ui::ClickableLabel(central);
  logo->setObjectName("im_orvex");
  logo->setCursor(Qt::PointingHandCursor);
  logo->setToolTip("Setup");
  logo->on_click = [this] {
    form_.im_orvexClick();
    refresh();
  };
  // Drawn anew only when the window's scale changed its size.
  bindings_.bind([this, logo] {
    const QSize size(std::max(8, form_.im_orvex.width), std::max(8, form_.im_orvex.height));
    logo->setVisible(form_.im_orvex.visible);
    if (logo->size() != size || logo->pixmap().isNull()) {
      logo->setFixedSize(size);
      logo->setPixmap(ui::logo_pixmap(size.width(), size.height()));
    }
  });
  top->addWidget(logo, 0, Qt::AlignTop);
  auto* pick = new QGridLayout;
  pick->setHorizontalSpacing(6);
  pick->setVerticalSpacing(4);
  const auto combo = [&](const char* name, const ComboModel& model) {
    auto* c = bindings_.bind(new QComboBox(central), model);
    c->setObjectName(name);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(8);
    return c;
  };
  QComboBox* users = combo("cb_user", form_.cb_user);
  QComboBox* species = combo("cb_species", form_.cb_species);
  QComboBox* regions = combo("cb_region", form_.cb_region);
  pick->addWidget(new QLabel("User:", central), 0, 0);
  pick->addWidget(users, 0, 1, 1, 3);
  pick->addWidget(new QLabel("Species:", central), 1, 0);
  pick->addWidget(species, 1, 1);
  pick->addWidget(new QLabel("Region:", central), 1, 2);
  pick->addWidget(regions, 1, 3);
  pick->setColumnStretch(1, 1);
  pick->setColumnStretch(3, 1);
  top->addLayout(pick, 1);
  root->addLayout(top);

  connect(users, &QComboBox::currentIndexChanged, this, [this](int i) {
    form_.cb_user.item_index = i;
    form_.cb_userSelect();
    refresh();
  });
  // Only the operator's choice runs the cascade; refreshing the lists does not.
  connect(species, &QComboBox::activated, this, [this](int i) {
    form_.cb_species.item_index = i;
    form_.cb_speciesSelect();
    refresh();
  });
  connect(regions, &QComboBox::activated, this, [this](int i) {
    form_.cb_region.item_index = i;
    form_.cb_regionSelect();
    refresh();
  });

  // Capture pages beside the exposure console.
  auto* middle = new QHBoxLayout;
  middle->setSpacing(6);
  auto* grid = new QTableWidget(central);
  grid->setObjectName("gr_tech");
  grid->setColumnCount(static_cast<int>(form_.gr_tech.titles.size()));
  {
    QStringList titles;
    for (const auto& t : form_.gr_tech.titles) titles << qs(t);
    grid->setHorizontalHeaderLabels(titles);
  }
  grid->verticalHeader()->setVisible(false);
  grid->verticalHeader()->setDefaultSectionSize(20);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(grid, &QTableWidget::cellClicked, this, [this](int row, int) {
    form_.select_technique_row(row);
    form_.gr_techCellClick();
    refresh();
  });
  connect(grid, &QTableWidget::cellDoubleClicked, this, [this](int, int) {
    form_.gr_techDblClick();
    refresh();
  });
  // The grid's width changes without the window's too (a page of the records
  // edition shown again): its columns spread over the new width.
  ui::after_resize(grid->viewport(), [this, grid] { ui::fit_columns(grid, form_.gr_tech.widths, true); });
  // The rows of the current species and region, and the column widths the
  // window's scale gives.
  bindings_.bind([this, grid] {
    const auto g = form_.technique_rows();
    const QSignalBlocker block(grid);
    grid->setRowCount(static_cast<int>(g.rows.size()));
    for (int r = 0; r < static_cast<int>(g.rows.size()); ++r) {
      const auto& row = g.rows[static_cast<size_t>(r)];
      for (int c = 0; c < static_cast<int>(row.size()) && c < grid->columnCount(); ++c) {
        auto* item = grid->item(r, c);
        if (!item) grid->setItem(r, c, item = new QTableWidgetItem);
        item->setText(qs(row[static_cast<size_t>(c)]));
      }
    }
    if (g.current >= 0) grid->selectRow(g.current);
    else grid->clearSelection();
    // The resizer's widths, widened to the header's words and the values:
    // the least the grid may have. Room beyond it goes to the columns.
    const int frame = 2 * grid->frameWidth();
    const int columns = ui::fit_columns(grid, form_.gr_tech.widths, true);
    grid->setMinimumWidth(frame + grid->verticalScrollBar()->sizeHint().width() + columns);
    grid->setMinimumHeight(frame + grid->horizontalHeader()->minimumHeight() +
                           kTechniqueRowsShown * grid->verticalHeader()->defaultSectionSize());
  });
  // The sizes of the selection above the capture pages, both beside the
  // console: the pages keep the width their adjustment headers need.
  // Height beyond what the pages need goes to the grid: the scanner pages
  // hold a few buttons, the grid as many sizes as the region has.
  auto* left = new QVBoxLayout;
  left->setSpacing(6);
  left->addWidget(grid, 1);
  auto* nb_mode = new QTabWidget(central);
  nb_mode->setObjectName("nb_mode");
  nb_mode->addTab(build_cr_page(), QString());
  if (form_.nb_mode.pages.size() > 1) nb_mode->addTab(build_dr_page(), QString());
  if (form_.nb_mode.pages.size() > 2) {
    auto* page = new QWidget(nb_mode);
    auto* v = new QVBoxLayout(page);
    if (form_.edition() == Edition::records) {
      page->setObjectName("tab_flouro");
      v->addWidget(button(page, "bu_flview", form_.bu_flview, &TForm1::bu_flviewClick));
      v->addWidget(button(page, "bu_flcap", form_.bu_flcap, &TForm1::bu_flcapClick));
      v->addWidget(bindings_.check(form_.cb_flproc, "cb_flproc", page));
      v->addStretch(1);
    } else {
      page->setObjectName("tab_drtech");
      // The message list takes the height the other pages need, not more.
      page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
      v->addWidget(new QLabel("DRTech Messages", page));
      v->addWidget(bindings_.bind(new ui::LogView("memo_drtech", form_.memo_drtech, page), form_.memo_drtech), 1);
    }
    nb_mode->addTab(page, QString());
  }
  bindings_.bind(nb_mode, form_.nb_mode);
  connect(nb_mode, &QTabWidget::currentChanged, this, [this](int i) { form_.nb_mode.active_page = i; });
  left->addWidget(nb_mode, 0);
  middle->addLayout(left, 3);
  middle->addWidget(build_console(), 0);
  root->addLayout(middle, 1);

  // Progress of the image being processed.
  auto* status = new QGridLayout;
  status->setHorizontalSpacing(6);
  status->setVerticalSpacing(3);
  const auto file_label = [&](const char* name, const LabelModel& model) {
    auto* l = bindings_.bind(new QLabel(central), model);
    l->setObjectName(name);
    l->setMinimumWidth(60);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // long file names must not widen the window
    return l;
  };
  auto* progress = bindings_.bind(new QProgressBar(central), form_.gage_progress);
  progress->setObjectName("gage_progress");
  progress->setRange(0, 100);
  progress->setFormat("%p%");
  progress->setTextVisible(true);
  status->addWidget(new QLabel("Currently:", central), 0, 0);
  status->addWidget(file_label("la_fname", form_.la_fname), 0, 1);
  status->addWidget(new QLabel("Last Operation:", central), 1, 0);
  status->addWidget(file_label("la_last", form_.la_last), 1, 1);
  status->addWidget(button(central, "bu_view", form_.bu_view, &TForm1::bu_viewClick), 0, 2, 2, 1,
                    Qt::AlignRight | Qt::AlignVCenter);
  status->addWidget(progress, 2, 0, 1, 3);
  status->setColumnStretch(1, 1);
  root->addLayout(status);

  setCentralWidget(central);
}

void MainWindow::add_row(QWidget* row, std::function<void()> render) {
  // The first item of the controls' column is the logo, user and anatomy row.
  if (auto* column = qobject_cast<QVBoxLayout*>(centralWidget()->layout())) column->insertWidget(1, row);
  bindings_.bind(std::move(render));
  refresh();
}

QWidget* MainWindow::build_cr_page() {
  auto* page = new QWidget;
  page->setObjectName("tab_cr");
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(6, 6, 6, 6);
  v->setSpacing(6);

  auto* nb_cr = new QTabWidget(page);
  nb_cr->setObjectName("nb_cr");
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
    auto* p = new QWidget(nb_cr);
    p->setObjectName(i < 5 ? names[i] : "ts_cr");
    p->setMinimumHeight(36);  // room for the scanner's buttons
    auto* row = new QHBoxLayout(p);
    row->setContentsMargins(4, 4, 4, 4);
    // The records edition has no Orex page.
    const bool empty = i >= page_buttons.size() || (i == 1 && form_.edition() == Edition::records);
    if (!empty)
      for (const PageButton& b : page_buttons[i]) row->addWidget(button(p, b.name, form_.*(b.model), b.click));
    row->addStretch(1);
    nb_cr->addTab(p, QString());
  }
  bindings_.bind(nb_cr, form_.nb_cr);
  connect(nb_cr, &QTabWidget::currentChanged, this, [this](int i) { form_.nb_cr.active_page = i; });
  v->addWidget(nb_cr, 1);

  auto* scan_row = new QHBoxLayout;
  scan_row->addWidget(button(page, "bu_crdone", form_.bu_crdone, &TForm1::bu_crdoneClick));
  auto* scanning = bindings_.bind(new QLabel(page), form_.cr_sclabel);
  scanning->setObjectName("cr_sclabel");
  scanning->setStyleSheet("color: grey;");
  scan_row->addWidget(scanning);
  auto* meter = bindings_.bind(new QProgressBar(page), form_.cr_meter);
  meter->setObjectName("cr_meter");
  meter->setRange(0, 100);
  meter->setTextVisible(false);
  scan_row->addWidget(meter, 1);
  v->addLayout(scan_row);

  QGroupBox* voltage = bindings_.group(form_.gb_adjvolt, "gb_adjvolt", page);
  auto* g = new QGridLayout(voltage);
  g->setContentsMargins(8, 4, 8, 6);
  g->setVerticalSpacing(2);
  auto* slider = bindings_.bind(new QSlider(Qt::Horizontal, voltage), form_.sl_adjvolt);
  slider->setObjectName("sl_adjvolt");
  slider->setRange(form_.sl_adjvolt.min, form_.sl_adjvolt.max);
  slider->setSingleStep(form_.sl_adjvolt.step);
  slider->setPageStep(form_.sl_adjvolt.step * 10);
  slider->setTickInterval(form_.sl_adjvolt.step * 10);
  slider->setTickPosition(QSlider::TicksBelow);
  auto* edit = bindings_.bind(new QLineEdit(voltage), form_.ed_adjvolt);
  edit->setObjectName("ed_adjvolt");
  edit->setMaximumWidth(56);
  edit->setAlignment(Qt::AlignRight);
  g->addWidget(slider, 0, 0, 1, 3);
  g->addWidget(edit, 0, 3);
  g->addWidget(new QLabel(QString::number(form_.sl_adjvolt.min) + "V", voltage), 1, 0, Qt::AlignLeft);
  g->addWidget(new QLabel(QString::number(form_.sl_adjvolt.max) + "V", voltage), 1, 2, Qt::AlignRight);
  g->setColumnStretch(1, 1);
  v->addWidget(voltage);

  connect(slider, &QSlider::valueChanged, this, [this](int value) {
    const SliderModel& m = form_.sl_adjvolt;
    // Positions are whole steps from the lower end, as the track bar's ticks.
    const int step = std::max(1, m.step);
    const int snapped = m.min + static_cast<int>(std::lround(static_cast<double>(value - m.min) / step)) * step;
    form_.sl_adjvolt.set(snapped);
    form_.sl_adjvoltChange();
    refresh();
  });
  connect(edit, &QLineEdit::textChanged, this, [this](const QString& t) { form_.ed_adjvolt.text = t.toStdString(); });
  // The slider follows the edit when the operator leaves it, so a half-typed
  // number does not drag the slider to its lower end.
  connect(edit, &QLineEdit::editingFinished, this, [this] {
    form_.ed_adjvoltExit();
    refresh();
  });

  v->addWidget(bindings_.check(form_.cb_ijon, "cb_ijon", page));
  return page;
}

QPushButton* MainWindow::button(QWidget* parent, const char* name, const ButtonModel& model,
                                void (TForm1::*click)()) {
  return bindings_.button(model, name, parent, [this, click] {
    (form_.*click)();
    if (!closed_) refresh();
  });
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
  if (const auto* memo = findChild<const QPlainTextEdit*>("memo_drtech"))
    for (const QString& line : memo->toPlainText().split('\n', Qt::SkipEmptyParts))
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
  // Each adjustment: its value beside the caption, the header row below.
  const auto adjustment = [&](const char* caption, const char* unit, const char* field_name, const PanelModel& value,
                              const char* name, HeaderModel& header, void (TForm1::*click)()) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(caption, page));
    row->addStretch(1);
    row->addWidget(new QLabel(unit, page));
    row->addWidget(value_field(bindings_, value, field_name, page));
    v->addLayout(row);
    auto* bar = bindings_.bind(new ui::HeaderBar(name, header, page), header);
    bar->on_select = [this, &header, click](int i) {
      header.set_index(i);
      (form_.*click)();
      refresh();
    };
    v->addWidget(bar);
  };
  adjustment("ISO Adjustment", "ISO", "pa_isoadj", form_.pa_isoadj, "bu_density", form_.bu_density,
             &TForm1::bu_densityClick);
  v->addSpacing(6);
  adjustment("kVp Adjustment", "kVp", "pa_kvpadj", form_.pa_kvpadj, "bu_kvp", form_.bu_kvp, &TForm1::bu_kvpClick);
  v->addStretch(1);
  return page;
}

QWidget* MainWindow::build_console() {
  auto* box = new QWidget;
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(6);

  auto* console = new QGroupBox(" X-Ray Technique ", box);
  console->setObjectName("gb_technique");
  auto* g = new QGridLayout(console);
  g->setContentsMargins(8, 6, 8, 8);
  g->setHorizontalSpacing(6);
  g->setVerticalSpacing(5);
  auto* time_caption = bindings_.bind(new QLabel(console), form_.la_time);
  time_caption->setObjectName("la_time");
  using Step = void (TForm1::*)(StepButton);
  struct Row {
    QLabel* caption;
    const char* field_name;
    const PanelModel& field;
    const char* steps_name;
    int repeat_delay_ms;
    const ButtonModel& steps;
    Step step;
  };
  // Held down, the kVp steps repeat sooner than the others.
  const Row rows[] = {
      {new QLabel("kVp", console), "pa_kv", form_.pa_kv, "sp_kV", 300, form_.sp_kV, &TForm1::sp_kVClick},
      {new QLabel("mA", console), "pa_ma", form_.pa_ma, "sp_ma", 500, form_.sp_ma, &TForm1::sp_maClick},
      {time_caption, "pa_time", form_.pa_time, "sp_time", 500, form_.sp_time, &TForm1::sp_timeClick},
      {new QLabel("mAs", console), "pa_mas", form_.pa_mas, "sp_mas", 500, form_.sp_mas, &TForm1::sp_masClick},
  };
  for (int r = 0; r < 4; ++r) {
    const Row& row = rows[r];
    auto* steps = bindings_.bind(new ui::StepButtons(row.steps_name, row.repeat_delay_ms, console), row.steps);
    steps->on_step = [this, step = row.step](StepButton b) {
      (form_.*step)(b);
      refresh();
    };
    g->addWidget(row.caption, r, 0);
    g->addWidget(value_field(bindings_, row.field, row.field_name, console), r, 1);
    g->addWidget(steps, r, 2);
  }
  v->addWidget(console);

  QPushButton* expose = button(box, "bu_expose", form_.bu_expose, &TForm1::bu_exposeClick);
  expose->setMinimumHeight(40);
  expose->setIcon(QIcon(ui::expose_pixmap(64)));
  expose->setIconSize(QSize(32, 32));
  v->addWidget(expose);

  auto* lamps = new QFrame(box);
  lamps->setObjectName("pa_expstatus");
  lamps->setFrameShape(QFrame::StyledPanel);
  bindings_.bind([this, lamps] { lamps->setVisible(form_.pa_expstatus.visible); });
  auto* row = new QHBoxLayout(lamps);
  row->setContentsMargins(3, 3, 3, 3);
  row->setSpacing(3);
  auto* prep = new ui::Lamp("pa_prep", "Prep", QColor(0xff, 0xb0, 0x00), lamps);
  auto* exposing = new ui::Lamp("pa_exp", "Expose", QColor(0xe0, 0x20, 0x20), lamps);
  bindings_.bind([this, prep, exposing] {
    prep->render(form_.pa_prep, form_.im_prepon);
    exposing->render(form_.pa_exp, form_.im_expon);
  });
  row->addWidget(prep, 1);
  row->addWidget(exposing, 1);
  v->addWidget(lamps);
  v->addStretch(1);
  return box;
}

void MainWindow::refresh() {
  bindings_.refresh();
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
  // The pages show what the settings just read say before the window
  // measures what they need.
  refresh();
  apply_geometry();
  refresh();
}

void MainWindow::apply_geometry() {
  const WindowModel& w = form_.window;
  // Client-area position and size both ways: what a platform adds as a frame
  // differs between platforms and must not creep into the saved values.
  // A window without a size of the operator's opens at the design size in
  // the font's units; one the operator sized keeps its size. Either is never
  // less than the pages need, and no larger than the screen has room for.
  const QSize design(TForm1::kDesignWidth, TForm1::kDesignHeight);
  QSize size = default_size(w, form_.edition()) ? ui::opening_size(this, design) : QSize(w.width, w.height);
  size = size.expandedTo(design).expandedTo(minimumSizeHint());
  if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size());
  setGeometry(w.left, w.top, size.width(), size.height());
  // A hidden window gets its resize event only when shown: take the size now,
  // so the models and the scaled widths agree before the first paint (the
  // caller's refresh writes them).
  form_.window.width = width();
  form_.window.height = height();
  form_.FormResize();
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
  // The scaled widths (the grid's columns, the headers, the logo) follow.
  if (!closed_) refresh();
}

void MainWindow::moveEvent(QMoveEvent* e) {
  QMainWindow::moveEvent(e);
  if (!form_shown_) return;
  form_.window.left = geometry().x();
  form_.window.top = geometry().y();
}

}  // namespace orvexa
