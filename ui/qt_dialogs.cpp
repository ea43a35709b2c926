/*
 * Shows the station's messages, questions and text prompts as Qt boxes and turns the answers back
 * into the program's own types. Messages, questions and prompts block in a nested event loop until
 * answered. A notice instead returns at once with a handle, through which the caller changes its
 * text or closes it. The box and its handle can end in either order, so they are linked by a
 * guarded pointer.
 */
#include "ui/qt_dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace orvexa {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QMessageBox::StandardButtons buttons_of(MsgButtons b) {
  switch (b) {
    case MsgButtons::ok: return QMessageBox::Ok;
    case MsgButtons::ok_cancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::yes_no: return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::yes_no_cancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  }
  // Reached only by a value outside the enumeration.
  return QMessageBox::Ok;
}

QMessageBox::Icon icon_of(MsgKind k) {
  switch (k) {
    case MsgKind::information: return QMessageBox::Information;
    case MsgKind::warning: return QMessageBox::Warning;
    case MsgKind::error: return QMessageBox::Critical;
    case MsgKind::confirmation: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

// The reverse of the mapping at the end of message_box, needed there to name the Escape button.
QMessageBox::StandardButton button_of(MsgResult r) {
  switch (r) {
    case MsgResult::ok: return QMessageBox::Ok;
    case MsgResult::cancel: return QMessageBox::Cancel;
    case MsgResult::yes: return QMessageBox::Yes;
    case MsgResult::no: return QMessageBox::No;
  }
  return QMessageBox::Cancel;
}

// Marks a notice's box, so that the next notice is not put over it.
constexpr const char* kNoticeProperty = "orvexa_notice";

// The caller's handle on an open notice. The box deletes itself when closed, by the operator or by
// this destructor, and the QPointer then turns null, so each use checks it first.
class QtNotice : public Notice {
 public:
  explicit QtNotice(QMessageBox* box) : state_(std::make_shared<State>()) { state_->box = box; }
  ~QtNotice() override {
    if (state_->box) state_->box->close();
  }
  QtNotice(const QtNotice&) = delete;
  QtNotice& operator=(const QtNotice&) = delete;

  bool is_open() const override { return state_->box && state_->box->isVisible(); }

  // A box's text change lays the box out again; changes that come in a burst
  // are put on screen once, when the burst has been taken.
  void set_text(const std::string& text) override {
    if (!state_->box) return;
    state_->text = qs(text);
    if (state_->scheduled) return;
    state_->scheduled = true;
    // Runs on the next turn of the event loop: of three texts set in a row, only the third is laid
    // out. The lambda holds the state, not the notice, so the notice may be destroyed first; with
    // the box as context, the call is dropped if the box is gone.
    QTimer::singleShot(0, state_->box.data(), [state = state_] {
      state->scheduled = false;
      if (state->box) state->box->setText(state->text);
    });
  }

 private:
  struct State {
    QPointer<QMessageBox> box;
    QString text;
    bool scheduled = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace

QtDialogs::QtDialogs(std::string app_title) : title_(std::move(app_title)) {}

void QtDialogs::show_message(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, qs(title_), qs(text), QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

std::unique_ptr<Notice> QtDialogs::open_notice(const std::string& text) {
  // The active window may itself be a notice; climbing past marked boxes finds a parent that will
  // not take the new box down when it closes.
  QWidget* parent = QApplication::activeWindow();
  while (parent && parent->property(kNoticeProperty).toBool()) parent = parent->parentWidget();
  auto* box = new QMessageBox(QMessageBox::NoIcon, qs(title_), qs(text), QMessageBox::Ok, parent);
  box->setProperty(kNoticeProperty, true);
  // Closing frees the box; QtNotice relies on this and never deletes it.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
  return std::make_unique<QtNotice>(box);
}

MsgResult QtDialogs::message_box(const std::string& caption, const std::string& text, MsgKind kind,
                                 MsgButtons buttons) {
  QMessageBox box(icon_of(kind), qs(caption), qs(text), buttons_of(buttons), QApplication::activeWindow());
  // Escape or the window's close button gives the same declining answer an
  // unattended station gives, never an accidental "Yes".
  box.setEscapeButton(button_of(declining_answer(buttons)));
  switch (box.exec()) {
    case QMessageBox::Ok: return MsgResult::ok;
    case QMessageBox::Yes: return MsgResult::yes;
    case QMessageBox::No: return MsgResult::no;
    case QMessageBox::Cancel: return MsgResult::cancel;
    // Any other result counts as declining.
    default: return declining_answer(buttons);
  }
}

std::optional<std::string> QtDialogs::input_box(const std::string& caption, const std::string& prompt,
                                                const std::string& initial) {
  bool ok = false;
  const QString s = QInputDialog::getText(QApplication::activeWindow(), qs(caption), qs(prompt),
                                          QLineEdit::Normal, qs(initial), &ok);
  // Cancel gives no value, while OK on an empty field gives an empty string; callers can tell them
  // apart.
  if (!ok) return std::nullopt;
  return s.toStdString();
}

}  // namespace orvexa
