#pragma once
// The operator's message boxes and input boxes, behind an interface so the
// logic never shows anything itself and tests can answer for the operator.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvexa {

enum class MsgKind { information, warning, error, confirmation };
enum class MsgButtons { ok, ok_cancel, yes_no, yes_no_cancel };
enum class MsgResult { ok, cancel, yes, no };

// A message box that does not wait for the operator: it stays on screen
// until the operator closes it, or until its handle goes.
class Notice {
 public:
  virtual ~Notice() = default;
  virtual bool is_open() const = 0;
  // Changes the text of the open box; nothing once it is closed.
  virtual void set_text(const std::string& text) = 0;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A message with the application title as caption and an OK button.
  virtual void show_message(const std::string& text) = 0;
  // The same message as a notice: the call returns at once and runs no loop
  // of its own, so messages that keep coming while it is open can be counted
  // on it instead of each opening a box inside the last.
  virtual std::unique_ptr<Notice> open_notice(const std::string& text) = 0;
  virtual MsgResult message_box(const std::string& caption, const std::string& text, MsgKind kind,
                                MsgButtons buttons) = 0;
  // std::nullopt when cancelled.
  virtual std::optional<std::string> input_box(const std::string& caption, const std::string& prompt,
                                               const std::string& initial) = 0;
};

// For unattended stations and scripted runs: each message is one line on
// standard error ("caption: text"), confirmations answer No (Cancel where
// there is no No), input boxes are cancelled.
class UnattendedDialogs : public Dialogs {
 public:
  explicit UnattendedDialogs(std::string app_title);
  void show_message(const std::string& text) override;
  // The line is written and the notice is closed at once: each message is a line.
  std::unique_ptr<Notice> open_notice(const std::string& text) override;
  MsgResult message_box(const std::string& caption, const std::string& text, MsgKind kind,
                        MsgButtons buttons) override;
  std::optional<std::string> input_box(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override;

 private:
  std::string title_;
};

// Tests: answers come from queues; every box shown is kept in `transcript`
// as "caption: text". An empty answer queue gives the unattended answers.
// Notices stay open until the test closes them (`open = false`, the
// operator's OK) or their handle goes.
class ScriptedDialogs : public Dialogs {
 public:
  struct ShownNotice {
    std::string text;  // as it reads now
    bool open = true;
  };
  std::vector<std::string> transcript;
  std::vector<std::shared_ptr<ShownNotice>> notices;  // every notice opened, oldest first
  std::deque<MsgResult> answers;
  std::deque<std::optional<std::string>> inputs;
  std::string app_title = "Orvexa Image Processing";
  // Runs while a message_box is open: an operator who takes a while to
  // answer, during which the station's timers go on.
  std::function<void()> while_open;

  void show_message(const std::string& text) override;
  std::unique_ptr<Notice> open_notice(const std::string& text) override;
  MsgResult message_box(const std::string& caption, const std::string& text, MsgKind kind,
                        MsgButtons buttons) override;
  std::optional<std::string> input_box(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override;
};

// The answer an operator who declines gives for a set of buttons.
MsgResult declining_answer(MsgButtons buttons);

}  // namespace orvexa
