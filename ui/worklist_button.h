#pragma once
// The "Worklist" button of the main window's status bar: shown while the
// network settings name a worklist peer, it asks the worklist off the UI
// thread and offers today's steps in a pick list.

#include <QPushButton>
#include <functional>
#include <string>

#include "net/dicom.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "records/worklist_pick.h"

class QTimer;

namespace orvexa {

class WorklistButton : public QPushButton {
 public:
  struct Hooks {
    std::function<std::string()> inst_dir;
    // Files the chosen step; false when it could not be (already told).
    std::function<bool(const net::WorklistItem&)> pick;
    // Ends a pick (the station edition); empty where a pick has no end.
    std::function<void()> clear;
  };
  WorklistButton(const Files& files, Dialogs& dialogs, Hooks hooks, QWidget* parent);

  // Re-reads the settings: shown only with a worklist peer.
  void refresh_settings();

 private:
  void ask();
  void poll();
  void offer(const std::vector<net::WorklistItem>& items);

  const Files& files_;
  Dialogs& dialogs_;
  Hooks hooks_;
  records::WorklistQuery query_;
  QTimer* timer_;
};

}  // namespace orvexa
