/*
 * Shows a result picture with zoom, pan, gray window, ruler and side markers, and passes the
 * operator's accept or reject to the desk. An index chosen in ReviewWindow goes to start_load,
 * which has the picture read and prepared on the pool's single thread; loaded takes it back on the
 * window's thread, files its thumbnail and, if the item is still current, hands it to the canvas.
 * The canvas renders its view into frame_ and calls `changed`, from which the window updates its
 * labels. refresh rewrites the controls and the strip from the desk after a change of item or
 * verdict.
 */
#include "ui/review_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "review/overlay.h"
#include "ui/widgets.h"

namespace orvexa {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

constexpr int kThumbSide = 112;

// Renders from the smallest pyramid level's proportions, the longer side becoming kThumbSide: a
// level of 448 x 224 is scaled by 0.25 to 112 x 56. The lower bound of 1 keeps a very narrow
// picture from giving an empty image.
QImage thumbnail(const review::Pyramid& p, review::Window w) {
  const review::Plane& small = p.level(p.levels() - 1);
  const double scale = double(kThumbSide) / std::max(small.width, small.height);
  const int tw = std::max(1, int(small.width * scale)), th = std::max(1, int(small.height * scale));
  review::View v;
  v.window = w;
  v = review::fit(v, p.width(), p.height(), tw, th);
  review::Lut lut;
  review::make_lut(w, false, lut);
  QImage img(tw, th, QImage::Format_Grayscale8);
  // QImage pads its lines to four bytes, so the line length is passed apart from the width: 45
  // pixels take 48 bytes.
  review::render(p, v, lut, tw, th, img.bits(), static_cast<int>(img.bytesPerLine()));
  return img;
}

const char* band_style(review::Band b) {
  switch (b) {
    case review::Band::green: return "QLabel { background: #2e7d32; color: white; padding: 2px 8px; }";
    case review::Band::yellow: return "QLabel { background: #f9d71c; color: black; padding: 2px 8px; }";
    case review::Band::red: return "QLabel { background: #c62828; color: white; padding: 2px 8px; }";
    case review::Band::none: break;
  }
  return "QLabel { padding: 2px 8px; }";
}

}  // namespace

// Runs on the worker thread, hence QImage and not QPixmap, which belongs to the GUI thread. On
// failure just the index and the error are set, and the null thumbnail tells loaded() to keep what
// it has.
std::shared_ptr<LoadedResult> load_result(const std::filesystem::path& file, std::size_t index) {
  auto r = std::make_shared<LoadedResult>();
  r->index = index;
  auto pic = review::load(file);
  if (!pic) {
    r->error = pic.text();
    return r;
  }
  r->facts = pic->facts;
  r->pyramid = review::Pyramid(std::move(pic->plane));
  r->window = review::initial_window(r->facts, r->pyramid);
  r->thumbnail = thumbnail(r->pyramid, r->window);
  return r;
}

// ---- the canvas

ReviewCanvas::ReviewCanvas(QWidget* parent) : QWidget(parent) {
  setObjectName("review_canvas");
  setMinimumSize(240, 180);
  // paintEvent covers the whole widget with frame_, so Qt need not erase it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
}

// A null result empties the pane. Markers, ruler, zoom, turn and inversion belong to one picture
// and are dropped, also when the same item is read again; the chosen tool stays.
void ReviewCanvas::show_result(std::shared_ptr<const LoadedResult> r) {
  result_ = std::move(r);
  markers_.clear();
  ruler_a_.reset();
  ruler_b_.reset();
  view_ = {};
  if (result_) view_.window = result_->window;
  lut_stale_ = true;
  fit();
}

void ReviewCanvas::fit() {
  if (result_) view_ = review::fit(view_, result_->pyramid.width(), result_->pyramid.height(), width(), height());
  redraw();
}

void ReviewCanvas::turn() {
  // Quarter turns count 0 to 3, and a turn from 3 gives 0. The picture's sides change places on
  // the pane, so it is fitted anew, while mirroring keeps the zoom.
  view_.turns = (view_.turns + 1) % 4;
  fit();
}

void ReviewCanvas::mirror() {
  view_.mirror = !view_.mirror;
  redraw();
}

void ReviewCanvas::invert() {
  view_.invert = !view_.invert;
  lut_stale_ = true;
  redraw();
}

void ReviewCanvas::set_window(review::Window w) {
  view_.window = w;
  lut_stale_ = true;
  redraw();
}

QString ReviewCanvas::window_text() const {
  if (!result_) return {};
  return QString("W %1  L %2").arg(std::lround(view_.window.width)).arg(std::lround(view_.window.center));
}

QString ReviewCanvas::ruler_text() const {
  if (!result_ || !ruler_a_ || !ruler_b_) return {};
  return qs(review::measure(result_->facts, *ruler_a_, *ruler_b_).text());
}

void ReviewCanvas::redraw() {
  if (frame_.size() != size()) frame_ = QImage(size(), QImage::Format_Grayscale8);
  // A pane without width or height has a null frame, and there is nothing to render into.
  if (frame_.isNull()) return;
  if (!result_) {
    frame_.fill(0);
  } else {
    // The table depends on the window and the inversion alone, so panning and zooming reuse it.
    // Code that changes either must set lut_stale_ before redraw, or the old grays stay on screen.
    if (lut_stale_) {
      review::make_lut(view_.window, view_.invert, lut_);
      lut_stale_ = false;
    }
    review::render(result_->pyramid, view_, lut_, frame_.width(), frame_.height(), frame_.bits(),
                   static_cast<int>(frame_.bytesPerLine()));
  }
  update();
  tell();
}

void ReviewCanvas::tell() {
  if (changed) changed();
}

void ReviewCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, frame_);
  if (!result_) {
    p.setPen(Qt::gray);
    p.drawText(rect(), Qt::AlignCenter, "No image yet");
    return;
  }
  p.setRenderHint(QPainter::Antialiasing);
  QFont f = font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 2);
  p.setFont(f);
  // Markers and ruler ends are kept in picture coordinates and placed at each paint, so they
  // follow zoom, pan and turn. They are drawn over frame_, not into it: frame() does not contain
  // them.
  for (const auto& m : markers_) {
    const auto s = review::to_screen(view_, width(), height(), m.at);
    const QRectF box(s.x - 20, s.y - 20, 40, 40);
    p.fillRect(box, QColor(0, 0, 0, 160));
    p.setPen(QColor(255, 214, 0));
    p.drawText(box, Qt::AlignCenter, QString(QChar(m.side)));
  }
  if (ruler_a_ && ruler_b_) {
    const auto a = review::to_screen(view_, width(), height(), *ruler_a_);
    const auto b = review::to_screen(view_, width(), height(), *ruler_b_);
    p.setPen(QPen(QColor(0, 200, 255), 2));
    p.drawLine(QPointF(a.x, a.y), QPointF(b.x, b.y));
    p.setFont(font());
    p.drawText(QPointF(b.x + 6, b.y - 6), ruler_text());
  }
}

void ReviewCanvas::resizeEvent(QResizeEvent*) { fit(); }

void ReviewCanvas::wheelEvent(QWheelEvent* e) {
  if (!result_) return;
  // One wheel notch is 120 units: a notch forward enlarges by 1.25, one back shrinks to 0.8, and a
  // fine wheel's 60 units give about 1.12. The pointer's place goes along as the point to zoom
  // about.
  const double steps = e->angleDelta().y() / 120.0;
  const QPointF at = e->position();
  view_ = review::zoomed(view_, width(), height(), {at.x(), at.y()}, std::pow(1.25, steps));
  redraw();
}

void ReviewCanvas::mousePressEvent(QMouseEvent* e) {
  if (!result_) return;
  from_ = e->pos();
  view_at_press_ = view_;
  const auto q = review::to_picture(view_, width(), height(), {e->position().x(), e->position().y()});
  // A marker is placed by a single click: the tool falls back to pan, and the return comes before
  // dragging_ is set, so moving on with the button held does not pan. The picture itself is
  // unchanged, so a repaint is enough.
  if (e->button() == Qt::LeftButton && (tool_ == Tool::left_marker || tool_ == Tool::right_marker)) {
    markers_.push_back({tool_ == Tool::left_marker ? 'L' : 'R', q});
    tool_ = Tool::pan;
    update();
    tell();
    return;
  }
  if (e->button() == Qt::LeftButton && tool_ == Tool::ruler) {
    // Both ends start at the press, so the ruler has a length of zero until the mouse moves.
    ruler_a_ = q;
    ruler_b_ = q;
  }
  dragging_ = e->button();
}

void ReviewCanvas::mouseMoveEvent(QMouseEvent* e) {
  if (!result_ || dragging_ == Qt::NoButton) return;
  // The distance is counted from the press and applied to the view saved there. Moves to 10 and
  // then 30 pixels pan by 30 in the end; applied to the current view they would add up to 40.
  const QPoint d = e->pos() - from_;
  if (dragging_ == Qt::RightButton) {
    view_.window = review::dragged(view_at_press_.window, d.x(), d.y());
    lut_stale_ = true;
  } else if (dragging_ == Qt::LeftButton && tool_ == Tool::ruler) {
    ruler_b_ = review::to_picture(view_, width(), height(), {e->position().x(), e->position().y()});
    update();
    tell();
    return;
  } else if (dragging_ == Qt::LeftButton) {
    view_ = review::panned(view_at_press_, d.x(), d.y());
  }
  redraw();
}

void ReviewCanvas::mouseReleaseEvent(QMouseEvent* e) {
  // Only the button that began the drag ends it. The ruler tool serves one drag, but its line
  // stays until the next ruler drag or picture.
  if (e->button() == dragging_) {
    if (tool_ == Tool::ruler && dragging_ == Qt::LeftButton) tool_ = Tool::pan;
    dragging_ = Qt::NoButton;
  }
}

// Replaces Qt's default, which would treat the second press as another mousePressEvent.
void ReviewCanvas::mouseDoubleClickEvent(QMouseEvent*) { fit(); }

// ---- the window

ReviewWindow::ReviewWindow(ReviewDesk& desk, const Paths& paths, QWidget* parent)
    : QWidget(parent, Qt::Window), desk_(desk), paths_(paths) {
  setObjectName("review_window");
  setWindowTitle("Orvexa Review");
  pool_.setMaxThreadCount(1);  // one picture at a time; the newest wins
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(4, 4, 4, 4);

  auto* tools = new QHBoxLayout;
  auto tool = [&](const char* name, const char* text, const char* tip, auto on) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(tip);
    connect(b, &QToolButton::clicked, this, on);
    tools->addWidget(b);
    return b;
  };
  canvas_ = new ReviewCanvas(this);
  tool("review_fit", "Fit", "Fit the picture to the pane (double-click)", [this] { canvas_->fit(); });
  tool("review_invert", "Invert", "Black and white swapped", [this] { canvas_->invert(); });
  tool("review_turn", "Rotate", "A quarter turn clockwise", [this] { canvas_->turn(); });
  tool("review_flip", "Flip", "Left and right swapped", [this] { canvas_->mirror(); });
  tool("review_ruler", "Ruler", "Drag to measure", [this] { canvas_->set_tool(ReviewCanvas::Tool::ruler); });
  tool("review_mark_l", "L", "Click where the left marker goes", [this] {
    canvas_->set_tool(ReviewCanvas::Tool::left_marker);
  });
  tool("review_mark_r", "R", "Click where the right marker goes", [this] {
    canvas_->set_tool(ReviewCanvas::Tool::right_marker);
  });
  window_label_ = new QLabel(this);
  window_label_->setObjectName("review_wl");
  window_label_->setToolTip("Window and level: drag with the right button");
  ruler_label_ = new QLabel(this);
  ruler_label_->setObjectName("review_ruler_length");
  tools->addWidget(window_label_);
  tools->addWidget(ruler_label_);
  tools->addStretch(1);
  band_ = new QLabel(this);
  band_->setObjectName("review_band");
  tools->addWidget(band_);
  root->addLayout(tools);

  auto* middle = new QHBoxLayout;
  middle->addWidget(canvas_, 1);
  strip_ = new QListWidget(this);
  strip_->setObjectName("review_strip");
  strip_->setViewMode(QListView::IconMode);
  strip_->setFlow(QListView::TopToBottom);
  strip_->setWrapping(false);
  strip_->setIconSize({kThumbSide, kThumbSide});
  strip_->setMovement(QListView::Static);
  strip_->setFixedWidth(kThumbSide + 28);
  // itemClicked comes from the user's clicks alone, so the selection that refresh() sets does not
  // start another read.
  connect(strip_, &QListWidget::itemClicked, this, [this](QListWidgetItem* it) {
    show_item(static_cast<std::size_t>(it->data(Qt::UserRole).toULongLong()));
  });
  middle->addWidget(strip_);
  root->addLayout(middle, 1);

  auto* verdict = new QHBoxLayout;
  accept_ = new QPushButton("&Accept", this);
  accept_->setObjectName("review_accept");
  accept_->setToolTip("Accept the picture (A)");
  accept_->setStyleSheet("QPushButton { font-weight: bold; padding: 6px 18px; }");
  connect(accept_, &QPushButton::clicked, this, [this] { accept_current(); });
  // A alone, without Alt: the operator's hand is on the keyboard, not the mouse.
  auto* key = new QShortcut(QKeySequence(Qt::Key_A), this);
  // The shortcut works apart from the button and its enabled state. While the reason field has the
  // focus, the line edit takes plain letters itself, so typing an "a" there does not accept.
  connect(key, &QShortcut::activated, this, [this] { accept_current(); });
  reason_ = new QComboBox(this);
  reason_->setObjectName("review_reason");
  // The enum value travels as the entry's data, and reject_current casts it back; the order of
  // entries is free to change.
  for (RejectReason r : reject_reasons()) reason_->addItem(word(r), static_cast<int>(r));
  reason_text_ = new QLineEdit(this);
  reason_text_->setObjectName("review_reason_text");
  reason_text_->setPlaceholderText("what was wrong (optional)");
  reject_ = new QPushButton("Reject", this);
  reject_->setObjectName("review_reject");
  connect(reject_, &QPushButton::clicked, this, [this] { reject_current(); });
  verdict_ = new QLabel(this);
  verdict_->setObjectName("review_verdict");
  verdict->addWidget(accept_);
  verdict->addSpacing(16);
  verdict->addWidget(reason_);
  verdict->addWidget(reason_text_, 1);
  verdict->addWidget(reject_);
  verdict->addSpacing(16);
  verdict->addWidget(verdict_);
  root->addLayout(verdict);

  // Set once both labels exist, since the canvas may call it on any redraw.
  canvas_->changed = [this] {
    window_label_->setText(canvas_->window_text());
    ruler_label_->setText(canvas_->ruler_text());
  };
  resize(ui::opening_size(this, {900, 640}));
  refresh();
}

ReviewWindow::~ReviewWindow() {
  // A read still under way posts to this window: it must end first.
  pool_.clear();
  // clear() drops reads that have not started, and this waits for the running one, whose task uses
  // `this`. A call to loaded() already posted goes away with the QObject.
  pool_.waitForDone();
}

// The desk must hold the item already: start_load reads its path without a range check, which
// show_item makes for itself.
void ReviewWindow::result_arrived(std::size_t index) {
  current_ = index;
  error_shown_ = false;
  start_load(index);
  if (!isVisible()) show();
  raise();
  refresh();
}

void ReviewWindow::show_item(std::size_t index) {
  if (index >= desk_.items().size()) return;
  current_ = index;
  error_shown_ = false;
  start_load(index);
  refresh();
}

void ReviewWindow::start_load(std::size_t index) {
  const auto file = desk_.items()[index].picture;
  // The path is worked out here and copied into the task, so the worker does not touch the desk,
  // whose list may grow meanwhile.
  const auto host = paths_.host(file);
  ++pending_;
  pool_.start([this, host, index] {
    auto r = load_result(host, index);
    // Queued onto the window's thread, where widgets may be touched; pending_ is therefore counted
    // on that thread alone and needs no lock.
    QMetaObject::invokeMethod(this, [this, r] { loaded(r); }, Qt::QueuedConnection);
  });
}

void ReviewWindow::loaded(std::shared_ptr<LoadedResult> r) {
  pending_ = std::max(0, pending_ - 1);
  // Reads need not cover every index: if 3 arrives while one thumbnail is held, the list grows to
  // 4 and the gaps stay null images.
  if (r->index >= thumbs_.size()) thumbs_.resize(r->index + 1);
  if (!r->thumbnail.isNull()) thumbs_[r->index] = r->thumbnail;
  // With items 4 and 5 picked in quick succession, 4 arrives when 5 is current: it leaves its
  // thumbnail but does not replace the picture. A failed read of the current item empties the
  // canvas, so no other item's picture stands under its name.
  if (current_ == r->index) {
    error_shown_ = !r->error.empty();
    if (error_shown_) verdict_->setText(qs(r->error));
    canvas_->show_result(r->error.empty() ? r : nullptr);
  }
  refresh();
}

void ReviewWindow::accept_current() {
  if (!current_) return;
  // The side markers go into the exported DICOM result before it is queued
  // (the result must be exported by then; the view's markers are the shown item's).
  const ReviewDesk::Item& it = desk_.items()[*current_];
  // While a newly picked item is being read, the canvas still has the previous picture and its
  // markers. The index comparison below keeps those markers out of the wrong file.
  const LoadedResult* shown = canvas_->result();
  if (it.record.decision == Decision::pending && !it.exported.empty() && !canvas_->markers().empty() && shown &&
      shown->index == *current_) {
    if (auto st = review::write_marker_overlay(paths_.host(it.exported), canvas_->markers()); !st) tell(st);
  }
  tell(desk_.accept(*current_));
  refresh();
}

void ReviewWindow::reject_current() {
  if (!current_) return;
  const auto why = static_cast<RejectReason>(reason_->currentData().toInt());
  tell(desk_.reject(*current_, why, reason_text_->text().toStdString()));
  // Cleared whatever the desk answered, so the text does not carry over to the next picture.
  reason_text_->clear();
  refresh();
}

void ReviewWindow::tell(const Status& st) {
  // A success only lifts the flag and leaves the text; the refresh() that follows in the callers
  // writes the new line.
  error_shown_ = !st.ok();
  if (error_shown_) verdict_->setText(qs(st.text));
}

void ReviewWindow::refresh() {
  const auto& items = desk_.items();
  // Null when nothing is chosen or the index is outside the desk's list; the verdict controls are
  // then disabled and the band hidden.
  const ReviewDesk::Item* it = current_ && *current_ < items.size() ? &items[*current_] : nullptr;
  const bool open = it && it->record.decision == Decision::pending;
  accept_->setEnabled(open);
  reject_->setEnabled(open);
  reason_->setEnabled(open);
  reason_text_->setEnabled(open);
  if (it) {
    std::string v = it->name + ": " + word(it->record.decision);
    if (it->record.reason) v += std::string(" (") + word(*it->record.reason) + ")";
    if (desk_.holds_for_review() && it->record.decision == Decision::pending) v += ", waits for a verdict to be sent";
    // Written only where they differ: this runs after every event of the station.
    if (verdict_->text() != qs(v) && !error_shown_) verdict_->setText(qs(v));
    const QString band = qs(review::exposure_text(it->facts));
    if (band_->text() != band) band_->setText(band);
    const QString style = band_style(review::band(it->facts.di));
    if (band_->styleSheet() != style) band_->setStyleSheet(style);
    band_->setVisible(it->facts.ei.has_value());
  } else {
    band_->setVisible(false);
  }
  // The strip: the current study's images, newest first.
  const std::size_t first = desk_.study_begin();
  // min keeps the unsigned subtraction from wrapping: 5 items with the study starting at 2 give 3
  // rows, and a start beyond the end gives 0.
  const int want = static_cast<int>(items.size() - std::min(first, items.size()));
  if (strip_->count() != want) {
    strip_->clear();
    // Counts down to `first` inclusive: 5 items from 2 on give rows for 4, 3 and 2. Each row
    // carries its desk index, as its place in the strip is a different number.
    for (std::size_t i = items.size(); i-- > first;) {
      auto* row = new QListWidgetItem(qs(items[i].name), strip_);
      row->setData(Qt::UserRole, static_cast<qulonglong>(i));
    }
  }
  for (int r = 0; r < strip_->count(); ++r) {
    QListWidgetItem* row = strip_->item(r);
    const auto i = static_cast<std::size_t>(row->data(Qt::UserRole).toULongLong());
    // Thumbnails arrive after their rows are made, so each pass fills in those still without an
    // icon.
    if (i < thumbs_.size() && !thumbs_[i].isNull() && row->icon().isNull())
      row->setIcon(QIcon(QPixmap::fromImage(thumbs_[i])));
    const char* mark = items[i].record.decision == Decision::accepted   ? " \u2713"
                       : items[i].record.decision == Decision::rejected ? " \u2717"
                                                                         : "";
    const QString text = qs(items[i].name) + QString::fromUtf8(mark);
    if (row->text() != text) row->setText(text);
    // An empty current_ equals no index, so without a chosen item every row is deselected.
    if (row->isSelected() != (current_ == i)) row->setSelected(current_ == i);
  }
}

}  // namespace orvexa
