/*
 * Shows the generator control logic in a modal dialog and passes Expose and Cancel back to it. The
 * logic opens and closes the dialog through show_modal and close_modal, which the constructor
 * installs. refresh() copies the logic's state into the widgets, and a timer moves the clock face
 * while the dialog is up.
 */
#include "ui/gxr_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/widgets.h"

namespace orvexa {

using ui::qs;

GxrDialog::GxrDialog(Tgxrcontrol& logic, QWidget* parent)
    : QDialog(parent), logic_(logic), tick_(new QTimer(this)) {
  setObjectName("gxrcontrol");
  setModal(true);
  auto* v = new QVBoxLayout(this);
  pa_message_ = new QLabel(this);
  pa_message_->setObjectName("pa_message");
  pa_message_->setAlignment(Qt::AlignCenter);
  pa_message_->setWordWrap(true);
  pa_message_->setFrameShape(QFrame::Panel);
  pa_message_->setFrameShadow(QFrame::Sunken);
  pa_message_->setMinimumHeight(40);
  v->addWidget(pa_message_);
  pa_expclock_ = new QWidget(this);
  pa_expclock_->setObjectName("pa_expclock");
  auto* c = new QHBoxLayout(pa_expclock_);
  clock_ = new ui::ClockFace(pa_expclock_);
  c->addStretch(1);
  c->addWidget(clock_);
  c->addStretch(1);
  QSizePolicy keep = pa_expclock_->sizePolicy();
  // The hidden clock keeps its room, so the message and buttons do not jump when refresh() shows
  // or hides it.
  keep.setRetainSizeWhenHidden(true);
  pa_expclock_->setSizePolicy(keep);
  v->addWidget(pa_expclock_, 1);
  auto* buttons = new QHBoxLayout;
  bu_expose_ = new QPushButton(this);
  bu_expose_->setObjectName("bu_expose");
  bu_cancel_ = new QPushButton(this);
  bu_cancel_->setObjectName("bu_cancel");
  buttons->addWidget(bu_expose_);
  buttons->addWidget(bu_cancel_);
  v->addLayout(buttons);
  resize(320, 260);

  connect(bu_expose_, &QPushButton::clicked, this, [this] {
    logic_.bu_exposeClick();
    refresh();
  });
  connect(bu_cancel_, &QPushButton::clicked, this, [this] {
    logic_.bu_cancelClick();
    refresh();
  });
  // The face moves with the clock; the minute itself is the logic's timer.
  tick_->setInterval(250);
  connect(tick_, &QTimer::timeout, this, [this] { clock_->set_elapsed_ms(logic_.clock_ms()); });

  logic_.show_modal = [this] {
    // The logic must set visible before calling this, or no dialog opens. exec() returns however
    // the dialog is closed, so the timer is stopped each time.
    if (!logic_.visible) return;
    refresh();
    tick_->start();
    exec();
    tick_->stop();
  };
  logic_.close_modal = [this] {
    // Marks a close the logic asked for, so that a reject() arriving meanwhile does not click
    // Cancel on it.
    closing_ = true;
    done(QDialog::Accepted);
    closing_ = false;
  };
  refresh();
}

GxrDialog::~GxrDialog() {
  // Both functions capture this dialog, and the logic outlives it; left in place they would call
  // into a destroyed object.
  logic_.show_modal = nullptr;
  logic_.close_modal = nullptr;
}

void GxrDialog::reject() {
  // Escape and the window's close button both end up here. When the logic is no longer visible
  // there is nothing to cancel and the dialog just closes.
  if (!closing_ && logic_.visible) logic_.bu_cancelClick();
  QDialog::reject();
}

void GxrDialog::refresh() {
  setWindowTitle(qs(logic_.caption));
  pa_message_->setText(qs(logic_.pa_message.caption));
  pa_expclock_->setVisible(logic_.pa_expclock.visible);
  clock_->set_elapsed_ms(logic_.clock_ms());
  bu_expose_->setText(qs(logic_.bu_expose.caption));
  bu_expose_->setEnabled(logic_.bu_expose.enabled);
  bu_cancel_->setText(qs(logic_.bu_cancel.caption));
  bu_cancel_->setEnabled(logic_.bu_cancel.enabled);
}

}  // namespace orvexa
