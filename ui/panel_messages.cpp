#include "ui/panel_messages.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

#include "devices/drtech.h"
#include "ui/main_window.h"

namespace orvexa {

PanelMessages::PanelMessages(MainWindow& window, EventLoop& loop) : loop_(loop), batch_(std::make_shared<Batch>()) {
  batch_->window = &window;
}

PanelMessages::~PanelMessages() {
  batch_->window = nullptr;
  batch_->pending.clear();
}

void PanelMessages::take(unsigned number) {
  batch_->pending.push_back(number);
  if (batch_->posted) return;
  batch_->posted = true;
  // Handled after the event, not inside Qt's dispatch: the window logic
  // may open a message box.
  loop_.post([batch = batch_] { flush(*batch); });
}

void PanelMessages::flush(Batch& batch) {
  batch.posted = false;
  std::vector<unsigned> numbers;
  numbers.swap(batch.pending);
  if (!batch.window) return;
  bool changed = false;
  for (unsigned number : numbers) changed = batch.window->form().AppHookFunc(number) || changed;
  if (changed) batch.window->refresh();
}

bool PanelMessageFilter::install() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return false;
  xcb_connection_t* c = x11->connection();
  const char* name = drtech::kMessageAtom;
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  if (!r) return false;
  atom_ = r->atom;
  std::free(r);
  window_.winId();  // the main window has its X window from now on
  QCoreApplication::instance()->installNativeEventFilter(this);
  installed_ = true;
  return true;
}

PanelMessageFilter::~PanelMessageFilter() {
  if (installed_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool PanelMessageFilter::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (type != "xcb_generic_event_t" || !message) return false;
  const auto* ev = static_cast<const xcb_generic_event_t*>(message);
  if ((ev->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  // A client message is a fixed 32-byte event: every field read here is
  // there whatever the sender put into it.
  const auto* cm = static_cast<const xcb_client_message_event_t*>(message);
  // The window's id is asked for each time: Qt may give the window a new
  // native window (a changed flag, a screen change).
  if (cm->type != atom_ || cm->format != 32 || cm->window != static_cast<std::uint32_t>(window_.internalWinId()))
    return false;
  const unsigned number = cm->data.data32[0];
  if (number != drtech::kPanelOn && number != drtech::kPanelOff && number != drtech::kImageCaptured) return false;
  messages_.take(number);
  return true;
}

}  // namespace orvexa
