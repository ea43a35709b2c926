#pragma once
// The capture programs' window messages on X11: a ClientMessage sent to the
// station's main window with the message type ORVEXA_PANEL_MESSAGE (format
// 32, the message number in the first data word) reaches the station's hook
// as the programs' posted message would. Everything else that arrives,
// from any client and with any content, is left to Qt.

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/event_loop.h"

namespace orvexa {

class MainWindow;

// Hands the messages to the window logic in batches. Any client on the
// display may send them, as fast as it likes: whatever arrived while the
// loop was busy is handled by one posted call followed by one refresh of
// the window, so a message costs the same however many came before, and
// the loop gets its turn (a stop signal, a repaint) between batches.
class PanelMessages {
 public:
  PanelMessages(MainWindow& window, EventLoop& loop);
  ~PanelMessages();
  PanelMessages(const PanelMessages&) = delete;
  PanelMessages& operator=(const PanelMessages&) = delete;

  // Queues a message for the next batch; returns at once.
  void take(unsigned number);

 private:
  struct Batch {
    MainWindow* window = nullptr;  // none once the taker has gone
    std::vector<unsigned> pending;
    bool posted = false;
  };
  static void flush(Batch& batch);

  EventLoop& loop_;
  std::shared_ptr<Batch> batch_;  // shared with the posted call
};

class PanelMessageFilter : public QAbstractNativeEventFilter {
 public:
  PanelMessageFilter(MainWindow& window, PanelMessages& messages) : window_(window), messages_(messages) {}
  // Installs the filter when the station runs on an X display; false otherwise.
  bool install();
  ~PanelMessageFilter() override;
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 private:
  MainWindow& window_;
  PanelMessages& messages_;
  std::uint32_t atom_ = 0;
  bool installed_ = false;
};

}  // namespace orvexa
