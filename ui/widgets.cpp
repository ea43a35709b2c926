/*
 * Writes control models into Qt widgets, sizes windows and table columns to the font in use, and
 * paints a few small widgets and pictures. Data flows down through the render functions, which
 * Bindings::refresh() runs for bound widgets; operator input comes back through callbacks or, for
 * a bound check box, straight into its model. Renders that could raise a change signal block it,
 * which keeps the two directions apart. The painted widgets keep a copy of what they last were
 * given, so a paint event reads no model. Bindings holds widgets as pointers and models by
 * reference, so both must still exist at every refresh.
 */
#include "ui/widgets.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace orvexa::ui {

// Compares the average advance of the 52 letters, and the line height, with the design font. An
// average of 6.6 pixels on a 16-pixel line gives 6.6 / 5.5 = 1.2 across and 16 / 13, about 1.23,
// down; a smaller font gives 1.0.
QSizeF font_scale(const QFont& font) {
  static const QString letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const QFontMetricsF fm(font);
  const double across = fm.horizontalAdvance(letters) / static_cast<double>(letters.size());
  return {std::max(1.0, across / kDesignCharWidth), std::max(1.0, fm.height() / kDesignCharHeight)};
}

// Width and height scale independently and are rounded to the nearest pixel: 900 x 1000 at 1.2 and
// 1.5 becomes 1080 x 1500.
QSize scaled(QSize design, const QFont& font) {
  const QSizeF s = font_scale(font);
  return {static_cast<int>(std::lround(design.width() * s.width())),
          static_cast<int>(std::lround(design.height() * s.height()))};
}

QSize opening_size(const QWidget* window, QSize design) {
  QSize size = scaled(design, window->font());
  // Each dimension is capped on its own, so the shape may change: 1080 x 1500 on a screen with
  // 1920 x 1040 available opens at 1080 x 1040. With no screen at all the scaled size stands.
  if (const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size());
  return size;
}

namespace {

// Event filter that is also a child of the widget it watches, so Qt deletes it with that widget
// and nobody else has to own it.
class AfterResize : public QObject {
 public:
  AfterResize(QWidget* watched, std::function<void()> then) : QObject(watched), then_(std::move(then)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    // Qt has already given the widget its new geometry when this event arrives, so the callback
    // can measure it. Returning false afterwards lets the widget handle the resize itself.
    if (e->type() == QEvent::Resize) then_();
    return false;
  }

 private:
  std::function<void()> then_;
};

}  // namespace

void after_resize(QWidget* watched, std::function<void()> then) { new AfterResize(watched, std::move(then)); }

// Works in passes: measure what each visible column needs, widen that to the given width, then
// with `spread` shrink or stretch the result to the viewport, and finally apply the widths and set
// the header's height. A width of 0 in `fit` marks a hidden column throughout.
int fit_columns(QTableView* grid, const std::vector<int>& widths, bool spread) {
  const QAbstractItemModel* m = grid->model();
  if (!m) return 0;
  QHeaderView* header = grid->horizontalHeader();
  header->setDefaultAlignment(Qt::Alignment::fromInt(Qt::AlignCenter | Qt::TextWordWrap));
  // A highlighted section draws its caption bold: measured bold, it fits both ways.
  QFont header_font = header->font();
  header_font.setBold(header->highlightSections());
  const QFontMetrics hfm(header_font);
  QStyle* style = grid->style();
  const int header_margin = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 2;
  // The item's text margins, the grid line drawn inside the cell and a
  // pixel for the fraction the advance was rounded down by.
  const int cell_margin =
      2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + (grid->showGrid() ? 1 : 0) + 2;
  const QFontMetricsF cfmf(grid->font());
  static const QRegularExpression space("\\s+");
  // The rows measured: all of a small grid; of a grid over a large table
  // (a practice's owners) the first ones and those in sight, so that a fit
  // costs the same whatever the table's size.
  constexpr int kMeasuredRows = 256;
  const int rows = m->rowCount();
  std::vector<std::pair<int, int>> measured{{0, std::min(rows, kMeasuredRows)}};
  if (rows > kMeasuredRows) {
    // rowAt() answers -1 where no row lies. An empty top counts as row 0, and a viewport not
    // filled to the bottom is measured for up to 256 rows from the top one. With 1000 rows and 500
    // to 529 in sight, rows 0 to 255 and 500 to 529 are measured; ranges that overlap only repeat
    // work, since the maximum is taken.
    const int top = std::max(grid->rowAt(0), 0);
    const int bottom = grid->rowAt(grid->viewport()->height() - 1);
    measured.emplace_back(top, std::min(rows, bottom < 0 ? top + kMeasuredRows : bottom + 1));
  }
  const int columns = m->columnCount();
  std::vector<int> fit(static_cast<size_t>(columns), 0);
  std::vector<int> least(static_cast<size_t>(columns), 0);  // what the caption's words and the values need
  int total = 0;
  int least_total = 0;
  int last = -1;
  for (int c = 0; c < columns; ++c) {
    if (grid->isColumnHidden(c)) continue;
    // Starts at 1, not 0, so that a visible column without caption or values is not taken for a
    // hidden one by the later passes.
    int need = 1;
    for (const QString& word : m->headerData(c, Qt::Horizontal).toString().split(space, Qt::SkipEmptyParts))
      need = std::max(need, hfm.horizontalAdvance(word) + header_margin);
    for (const auto& [from, to] : measured)
      for (int r = from; r < to; ++r)
        need = std::max(need, static_cast<int>(std::ceil(cfmf.horizontalAdvance(m->data(m->index(r, c)).toString()))) +
                                  cell_margin);
    const int given = c < static_cast<int>(widths.size()) ? widths[static_cast<size_t>(c)] : 0;
    least[static_cast<size_t>(c)] = need;
    fit[static_cast<size_t>(c)] = std::max(given, need);
    least_total += need;
    total += fit[static_cast<size_t>(c)];
    last = c;
  }
  // Kept before the passes below change `total`, because the caller is told the width wanted and
  // not the width that was made to fit.
  const int wanted = total;
  // Spread over a grid too narrow for the widths given: what the columns
  // were given beyond their need shrinks in proportion, so that they all
  // stay in sight while they can.
  const int viewport = grid->viewport()->width();
  if (spread && total > viewport && total > least_total) {
    const int spare = std::max(0, viewport - least_total);
    const int extra = total - least_total;
    total = 0;
    for (int c = 0; c < columns; ++c) {
      int& w = fit[static_cast<size_t>(c)];
      if (w == 0) continue;
      const int need = least[static_cast<size_t>(c)];
      // Needs of 50 and 50 with widths of 150 and 100 in a viewport of 175 leave spare 75 of extra
      // 150, so the columns become 50 + 100 * 75 / 150 = 100 and 50 + 50 * 75 / 150 = 75. If even
      // the needs do not fit, spare is 0 and each column falls back to its need. The product is
      // taken in long long so that it cannot overflow an int.
      w = need + static_cast<int>(static_cast<long long>(w - need) * spare / extra);
      total += w;
    }
  }
  // Computed from the total after any shrinking, so pixels lost there to integer division are
  // handed out again below.
  const int room = viewport - total;
  if (spread && room > 0 && total > 0) {
    int given = 0;
    for (int c = 0; c < columns; ++c) {
      int& w = fit[static_cast<size_t>(c)];
      if (w == 0) continue;
      // The last visible column takes the remainder, so the widths add up to the viewport exactly.
      // With widths 100 and 50 and room 31, the first gets 31 * 100 / 150 = 20 and the last 11,
      // which makes 120 + 61 = 181.
      const int extra = c == last ? room - given : room * w / total;
      given += extra;
      w += extra;
    }
  }
  int high = 0;
  for (int c = 0; c < columns; ++c) {
    const int w = fit[static_cast<size_t>(c)];
    if (w == 0) continue;
    grid->setColumnWidth(c, w);
    const QString title = m->headerData(c, Qt::Horizontal).toString();
    // The title is wrapped at the width its column really got, so this has to follow the
    // spreading. The 10000 is only headroom for the wrapped lines; the tallest title decides the
    // header's height.
    high = std::max(high, hfm.boundingRect(QRect(0, 0, w - header_margin, 10000), Qt::TextWordWrap, title).height());
  }
  header->setMinimumHeight(high + 6);
  return wanted;
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* e) {
  QLabel::mouseReleaseEvent(e);
  // The release must fall inside the label, so pressing and then dragging off it cancels the
  // click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && on_click) on_click();
}

// The number of sections is fixed here: a later render() changes texts, widths and the selection
// but adds or removes no button.
HeaderBar::HeaderBar(const QString& name, const HeaderModel& model, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
  setObjectName(name);
  group_->setExclusive(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  for (size_t i = 0; i < model.sections.size(); ++i) {
    auto* b = new QToolButton(this);
    b->setObjectName(name + "_" + QString::number(i));
    b->setText(qs(model.sections[i]));
    b->setCheckable(true);
    b->setAutoRaise(false);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The group id is the section's index, which is what on_select receives and what item_index is
    // compared with.
    group_->addButton(b, static_cast<int>(i));
    row->addWidget(b);
    buttons_.push_back(b);
  }
  row->addStretch(1);
  // idClicked comes from a click and not from setChecked(), so render() does not call on_select.
  // The callback is looked up at each click and may be set after construction.
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
    if (on_select) on_select(id);
  });
  render(model);
}

void HeaderBar::render(const HeaderModel& model) {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    QToolButton* b = buttons_[i];
    const QSignalBlocker block(b);
    if (i < model.sections.size()) b->setText(qs(model.sections[i]));
    // A model may list fewer widths than sections; those left over keep the width they have. A
    // width of 0 or less becomes one pixel.
    if (i < model.widths.size()) b->setFixedWidth(std::max(1, model.widths[i]));
    b->setChecked(static_cast<int>(i) == model.item_index);
  }
}

QAbstractButton* HeaderBar::section(int i) const {
  return i >= 0 && i < count() ? buttons_[static_cast<size_t>(i)] : nullptr;
}

StepButtons::StepButtons(const QString& name, int repeat_delay_ms, QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  setObjectName(name);
  up_->setObjectName(name + "_up");
  down_->setObjectName(name + "_down");
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(1);
  for (QToolButton* b : {up_, down_}) {
    b->setFixedSize(20, 20);
    // Auto-repeat emits clicked again and again while the button is down, so on_step runs once for
    // each repeat. With a delay of 500 ms it runs at about 500, 600 and 700 ms, and once more on
    // release.
    b->setAutoRepeat(true);
    b->setAutoRepeatDelay(repeat_delay_ms);
    b->setAutoRepeatInterval(kRepeatIntervalMs);
    row->addWidget(b);
  }
  connect(up_, &QToolButton::clicked, this, [this] {
    if (on_step) on_step(StepButton::Up);
  });
  connect(down_, &QToolButton::clicked, this, [this] {
    if (on_step) on_step(StepButton::Down);
  });
  // Keeps its place in the console grid while hidden, so the rows do not jump
  // when the generator in use changes.
  QSizePolicy p = sizePolicy();
  p.setRetainSizeWhenHidden(true);
  setSizePolicy(p);
}

// The model's caption is not used, as the buttons show arrows. Both buttons follow the one model,
// because hiding or disabling the parent applies to its children.
void StepButtons::render(const ButtonModel& model) {
  setVisible(model.visible);
  setEnabled(model.enabled);
}

Lamp::Lamp(const QString& name, const QString& caption, QColor light, QWidget* parent)
    : QWidget(parent), caption_(caption), light_(light) {
  setObjectName(name);
  setMinimumSize(60, 26);
}

QSize Lamp::sizeHint() const { return {80, 28}; }

void Lamp::render(const PanelModel& panel, const ImageModel& on_picture) {
  const QColor c = panel.color == 0 ? QColor(Qt::white) : panel_colour(panel.color);
  // Compared before the members are overwritten, so a refresh that changes nothing costs no
  // repaint.
  if (c != colour_ || on_picture.visible != lit_) update();
  colour_ = c;
  lit_ = on_picture.visible;
  setVisible(panel.visible);
}

void Lamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset centres the one-pixel outline on pixel centres and keeps it inside the
  // widget.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, palette().color(QPalette::Button));
  g.setColorAt(1, colour_);
  p.setBrush(g);
  p.setPen(QPen(palette().color(QPalette::Mid), 1));
  p.drawRoundedRect(r, 3, 3);
  // The light is at most 16 pixels across and shrinks with a low lamp: a height of 28 gives 27 - 8
  // = 19, capped to 16, while a height of 20 gives 11. The caption starts at d + 9, which is 4
  // pixels past the light.
  const qreal d = std::min<qreal>(r.height() - 8, 16);
  const QRectF light(r.left() + 5, r.center().y() - d / 2, d, d);
  QRadialGradient glow(light.center(), d / 2, light.topLeft() + QPointF(d * 0.3, d * 0.3));
  glow.setColorAt(0, lit_ ? light_.lighter(160) : QColor(0xd0, 0xd0, 0xd0));
  glow.setColorAt(1, lit_ ? light_ : QColor(0x70, 0x70, 0x70));
  p.setBrush(glow);
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
  p.drawEllipse(light);
  p.setPen(palette().color(QPalette::ButtonText));
  p.drawText(r.adjusted(d + 9, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, caption_);
}

ClockFace::ClockFace(QWidget* parent) : QWidget(parent) {
  setObjectName("exp_clock");
  setMinimumSize(90, 90);
}

void ClockFace::set_elapsed_ms(std::int64_t ms) {
  // Callers may set the time as often as they like; only a changed value causes a repaint.
  if (ms == ms_) return;
  ms_ = ms;
  update();
}

void ClockFace::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal side = std::min(width(), height()) - 4;
  // Moves the origin to the centre and makes the shorter side 200 units, so the lengths below are
  // radii on a face of 96 whatever the widget's size.
  p.translate(width() / 2.0, height() / 2.0);
  p.scale(side / 200.0, side / 200.0);
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), 3));
  p.setBrush(QColor(0xfa, 0xfa, 0xf5));
  p.drawEllipse(QPointF(0, 0), 96, 96);
  for (int i = 0; i < 60; ++i) {
    p.save();
    p.rotate(i * 6.0);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), i % 5 == 0 ? 4 : 1.5));
    p.drawLine(QPointF(0, i % 5 == 0 ? -80 : -86), QPointF(0, -92));
    p.restore();
  }
  const double seconds = static_cast<double>(ms_) / 1000.0;
  // A hand points straight up and is rotated by its number of turns, with a tail of 12 units
  // behind the centre. Whole turns need not be removed: 5400 seconds is 0.125 turn for the hours
  // (45 degrees), 1.5 for the minutes (half past) and 90 for the seconds (straight up). Fractions
  // are kept, so the hands creep instead of jumping.
  auto hand = [&](double turns, qreal length, qreal width, QColor colour) {
    p.save();
    p.rotate(turns * 360.0);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, 12), QPointF(0, -length));
    p.restore();
  };
  hand(seconds / 43200.0, 50, 7, QColor(0x20, 0x20, 0x20));  // hours
  hand(seconds / 3600.0, 74, 5, QColor(0x20, 0x20, 0x20));   // minutes
  hand(seconds / 60.0, 84, 2, QColor(0xd0, 0x10, 0x10));     // seconds, in red
  p.setBrush(QColor(0xd0, 0x10, 0x10));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(0, 0), 5, 5);
}

QPixmap expose_pixmap(int size) {
  const int s = std::max(16, size);
  QPixmap pm(s, s);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // Everything below is drawn on a 32 x 32 grid and scaled to the size asked for, which is raised
  // to 16 pixels if smaller.
  p.scale(s / 32.0, s / 32.0);
  // The tube housing.
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.2));
  p.setBrush(QColor(0x8a, 0x9b, 0xab));
  p.drawRoundedRect(QRectF(6, 3, 20, 9), 3, 3);
  // The beam fanning out.
  QPainterPath beam;
  // Begins at y = 12, the housing's lower edge (3 + 9), and widens from 4 units to 22 at y = 29.
  beam.moveTo(14, 12);
  beam.lineTo(18, 12);
  beam.lineTo(27, 29);
  beam.lineTo(5, 29);
  beam.closeSubpath();
  QLinearGradient g(16, 12, 16, 29);
  g.setColorAt(0, QColor(0xff, 0xd0, 0x20, 230));
  g.setColorAt(1, QColor(0xff, 0x80, 0x00, 90));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawPath(beam);
  return pm;
}

LogView::LogView(const QString& name, const LogModel& model, QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(name);
  setReadOnly(true);
  setMaximumBlockCount(static_cast<int>(model.max_lines));
}

// Redrawing the list whole on every refresh made each message cost as much
// as the list was long.
void LogView::render(const LogModel& m) {
  if (m.added == shown_) return;
  const std::uint64_t fresh = m.added - shown_;
  // `added` counts lines ever added, while `lines` holds those still kept. With 100 lines kept,
  // added 250 and shown_ 247, three are fresh and first is 97. The list is rewritten whole when
  // the counter has gone back, where the unsigned subtraction above wraps, or when nothing now
  // shown is still among the kept lines.
  const bool whole = m.added < shown_ || fresh >= m.lines.size();
  const std::size_t first = whole ? 0 : m.lines.size() - static_cast<std::size_t>(fresh);
  QString text;
  for (std::size_t i = first; i < m.lines.size(); ++i) {
    if (i > first) text += '\n';
    text += qs(m.lines[i]);
  }
  QScrollBar* bar = verticalScrollBar();
  // Read before the text changes, since adding lines moves the bar's maximum and would make a view
  // at the end look scrolled back.
  const bool follow = whole || bar->value() == bar->maximum();
  if (whole) setPlainText(text);
  else appendPlainText(text);
  if (follow) bar->setValue(bar->maximum());
  shown_ = m.added;
}

void render(QComboBox* box, const ComboModel& model) {
  const QSignalBlocker block(box);
  bool same = box->count() == static_cast<int>(model.items.size());
  for (int i = 0; same && i < box->count(); ++i) same = box->itemText(i) == qs(model.items[static_cast<size_t>(i)]);
  if (!same) {
    box->clear();
    for (const auto& s : model.items) box->addItem(qs(s));
  }
  // An index outside the items shows no selection. This has to come after the refill, because
  // clear() drops the selection.
  box->setCurrentIndex(model.item_index >= 0 && model.item_index < box->count() ? model.item_index : -1);
  box->setVisible(model.visible);
}

void render(QTabWidget* tabs, const PageControlModel& model) {
  const QSignalBlocker block(tabs);
  // Tabs and pages are paired by position; a surplus on either side is left alone.
  const int n = std::min(tabs->count(), static_cast<int>(model.pages.size()));
  // Only what differs: a tab's text set anew lays the tab bar out again and
  // repaints the whole page under it, on every refresh.
  for (int i = 0; i < n; ++i) {
    const PageModel& p = model.pages[static_cast<size_t>(i)];
    const QString caption = qs(p.caption);
    if (tabs->tabText(i) != caption) tabs->setTabText(i, caption);
    if (tabs->isTabVisible(i) != p.tab_visible) tabs->setTabVisible(i, p.tab_visible);
  }
  // Done after the visibility pass, because hiding the current tab makes Qt choose another one.
  if (model.active_page >= 0 && model.active_page < n && tabs->currentIndex() != model.active_page)
    tabs->setCurrentIndex(model.active_page);
}

void render(QAbstractButton* box, const CheckModel& model) {
  // Without the block, setChecked() would emit toggled and run the handlers meant for the
  // operator's change, such as the one Bindings::check connects.
  const QSignalBlocker block(box);
  box->setText(qs(model.caption));
  box->setChecked(model.checked);
  box->setVisible(model.visible);
  box->setEnabled(model.enabled);
}

// The model's type selects this overload or the one above, not the widget's class. No block is
// needed, as none of these setters emits clicked.
void render(QAbstractButton* button, const ButtonModel& model) {
  button->setText(qs(model.caption));
  button->setVisible(model.visible);
  button->setEnabled(model.enabled);
}

void render(QLabel* label, const LabelModel& model) {
  label->setText(qs(model.caption));
  label->setVisible(model.visible);
}

// The panel's colour and visibility are not applied here.
void render(QLabel* label, const PanelModel& model) { label->setText(qs(model.caption)); }

void render(QGroupBox* group, const GroupModel& model) {
  group->setTitle(qs(model.caption));
  group->setVisible(model.visible);
}

void render(QProgressBar* bar, const GaugeModel& model) {
  bar->setValue(std::clamp(model.position, bar->minimum(), bar->maximum()));
}

void render(QSlider* slider, const SliderModel& model) {
  const QSignalBlocker block(slider);
  slider->setValue(model.position);
}

void render(QLineEdit* edit, const EditModel& model) {
  const QSignalBlocker block(edit);
  if (edit->text() != qs(model.text)) edit->setText(qs(model.text));
  edit->setVisible(model.visible);
}

QGroupBox* Bindings::group(const GroupModel& model, const char* name, QWidget* parent) {
  auto* g = new QGroupBox(parent);
  g->setObjectName(name);
  // bind() only records the render, so the box has no title until the first refresh(). The same
  // holds for check() and button().
  return bind(g, model);
}

QCheckBox* Bindings::check(CheckModel& model, const char* name, QWidget* parent) {
  auto* c = new QCheckBox(parent);
  c->setObjectName(name);
  // The model is captured by reference and must outlive the check box. With the box itself as
  // context, the connection ends when the box is destroyed.
  QObject::connect(c, &QCheckBox::toggled, c, [&model](bool on) { model.checked = on; });
  return bind(c, model);
}

QPushButton* Bindings::button(const ButtonModel& model, const char* name, QWidget* parent,
                              std::function<void()> on_click) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  // `on_click` is called without a test, so it must hold a function: calling an empty
  // std::function throws.
  QObject::connect(b, &QPushButton::clicked, b, [on_click = std::move(on_click)] { on_click(); });
  return bind(b, model);
}

QPixmap logo_pixmap(int width, int height) {
  const int w = std::max(8, width), h = std::max(8, height);
  QPixmap pm(w, h);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The inset keeps the 1.5-pixel outline within the pixmap, which is at least 8 pixels each way.
  const QRectF r(1.5, 1.5, w - 3.0, h - 3.0);
  QRadialGradient g(r.center(), std::min(r.width(), r.height()) / 2.0, r.topLeft() + QPointF(r.width() * 0.3, r.height() * 0.3));
  g.setColorAt(0, QColor(0x7f, 0xb2, 0xd9));
  g.setColorAt(1, QColor(0x1f, 0x4e, 0x79));
  p.setBrush(g);
  p.setPen(QPen(QColor(0x16, 0x36, 0x55), 1.5));
  p.drawEllipse(r);
  // A stylised beam: an open ring crossed by an X.
  p.setPen(QPen(Qt::white, std::max(1.5, std::min(w, h) / 14.0), Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  const QRectF ring = r.adjusted(r.width() * 0.22, r.height() * 0.22, -r.width() * 0.22, -r.height() * 0.22);
  // Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The arc
  // runs from 30 to 330 degrees and leaves a gap of 60 on the right.
  p.drawArc(ring, 30 * 16, 300 * 16);
  const QRectF x = r.adjusted(r.width() * 0.36, r.height() * 0.36, -r.width() * 0.36, -r.height() * 0.36);
  p.drawLine(x.topLeft(), x.bottomRight());
  p.drawLine(x.topRight(), x.bottomLeft());
  return pm;
}

// The lowest byte is red: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF. A value of 0 comes
// out as black here, so Lamp::render tests for it first and uses white.
QColor panel_colour(unsigned bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
}

}  // namespace orvexa::ui
