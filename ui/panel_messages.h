#pragma once
// The capture programs' window messages on X11: a ClientMessage sent to the
// station's main window with the message type ORVEXA_PANEL_MESSAGE (format
// 32, the message number in the first data word) reaches the station's hook
// as the programs' posted message would. Everything else that arrives,
// from any client and with any content, is left to Qt.

#include <QAbstractNativeEventFilter>
#include <cstdint>

#include "platform/event_loop.h"

namespace orvexa {

class MainWindow;

class PanelMessageFilter : public QAbstractNativeEventFilter {
 public:
  PanelMessageFilter(MainWindow& window, EventLoop& loop) : window_(window), loop_(loop) {}
  // Installs the filter when the station runs on an X display; false otherwise.
  bool install();
  ~PanelMessageFilter() override;
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 private:
  MainWindow& window_;
  EventLoop& loop_;
  std::uint32_t atom_ = 0;
  bool installed_ = false;
};

}  // namespace orvexa
