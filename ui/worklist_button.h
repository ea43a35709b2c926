#pragma once
// The "Worklist" button of the main window's status bar: shown while the
// network settings name a worklist peer, it asks the worklist off the UI
// thread and offers today's steps in a pick list.

#include <QDialog>
#include <QPushButton>
#include <functional>
#include <string>

#include "net/dicom.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "records/worklist_pick.h"

class QTableWidget;
class QTimer;

namespace orvexa {

// The pick box of today's worklist: one row a step. With `can_clear` it also
// offers to end the pick in force ("No worklist study").
class WorklistPickBox : public QDialog {
 public:
  WorklistPickBox(const std::vector<net::WorklistItem>& items, bool can_clear, QWidget* parent);
  // The row picked (-1 for none), once the box was accepted.
  int picked() const;
  // "No worklist study" closed the box.
  bool cleared() const { return cleared_; }

 private:
  QTableWidget* table_;
  bool cleared_ = false;
};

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
