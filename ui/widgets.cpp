#include "ui/widgets.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>

namespace orvexa::ui {

void ClickableLabel::mouseReleaseEvent(QMouseEvent* e) {
  QLabel::mouseReleaseEvent(e);
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && on_click) on_click();
}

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
    group_->addButton(b, static_cast<int>(i));
    row->addWidget(b);
    buttons_.push_back(b);
  }
  row->addStretch(1);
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
    if (i < model.widths.size()) b->setFixedWidth(std::max(1, model.widths[i]));
    b->setChecked(static_cast<int>(i) == model.item_index);
  }
}

QAbstractButton* HeaderBar::section(int i) const {
  return i >= 0 && i < count() ? buttons_[static_cast<size_t>(i)] : nullptr;
}

StepButtons::StepButtons(const QString& name, QWidget* parent)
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
    row->addWidget(b);
  }
  // Keeps its place in the console grid while hidden, so the rows do not jump
  // when the generator in use changes.
  QSizePolicy p = sizePolicy();
  p.setRetainSizeWhenHidden(true);
  setSizePolicy(p);
}

void StepButtons::render(const ButtonModel& model) {
  setVisible(model.visible);
  setEnabled(model.enabled);
}

void render_combo(QComboBox* box, const ComboModel& model) {
  const QSignalBlocker block(box);
  bool same = box->count() == static_cast<int>(model.items.size());
  for (int i = 0; same && i < box->count(); ++i) same = box->itemText(i) == qs(model.items[static_cast<size_t>(i)]);
  if (!same) {
    box->clear();
    for (const auto& s : model.items) box->addItem(qs(s));
  }
  box->setCurrentIndex(model.item_index >= 0 && model.item_index < box->count() ? model.item_index : -1);
  box->setVisible(model.visible);
}

void render_pages(QTabWidget* tabs, const PageControlModel& model) {
  const QSignalBlocker block(tabs);
  const int n = std::min(tabs->count(), static_cast<int>(model.pages.size()));
  for (int i = 0; i < n; ++i) {
    const PageModel& p = model.pages[static_cast<size_t>(i)];
    tabs->setTabText(i, qs(p.caption));
    tabs->setTabVisible(i, p.tab_visible);
  }
  if (model.active_page >= 0 && model.active_page < n) tabs->setCurrentIndex(model.active_page);
}

void render_check(QAbstractButton* box, const CheckModel& model) {
  const QSignalBlocker block(box);
  box->setText(qs(model.caption));
  box->setChecked(model.checked);
  box->setVisible(model.visible);
  box->setEnabled(model.enabled);
}

QPixmap logo_pixmap(int width, int height) {
  const int w = std::max(8, width), h = std::max(8, height);
  QPixmap pm(w, h);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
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
  p.drawArc(ring, 30 * 16, 300 * 16);
  const QRectF x = r.adjusted(r.width() * 0.36, r.height() * 0.36, -r.width() * 0.36, -r.height() * 0.36);
  p.drawLine(x.topLeft(), x.bottomRight());
  p.drawLine(x.topRight(), x.bottomLeft());
  return pm;
}

QColor panel_colour(unsigned bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
}

}  // namespace orvexa::ui
