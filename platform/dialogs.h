#pragma once
// The operator's message boxes and input boxes, behind an interface so the
// logic never shows anything itself and tests can answer for the operator.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvexa {

enum class MsgKind { information, warning, error, confirmation };
enum class MsgButtons { ok, ok_cancel, yes_no, yes_no_cancel };
enum class MsgResult { ok, cancel, yes, no };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A message with the application title as caption and an OK button.
  virtual void show_message(const std::string& text) = 0;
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
  MsgResult message_box(const std::string& caption, const std::string& text, MsgKind kind,
                        MsgButtons buttons) override;
  std::optional<std::string> input_box(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override;

 private:
  std::string title_;
};

// Tests: answers come from queues; every box shown is kept in `transcript`
// as "caption: text". An empty answer queue gives the unattended answers.
class ScriptedDialogs : public Dialogs {
 public:
  std::vector<std::string> transcript;
  std::deque<MsgResult> answers;
  std::deque<std::optional<std::string>> inputs;
  std::string app_title = "Orvexa Image Processing";
  // Runs while a message_box is open: an operator who takes a while to
  // answer, during which the station's timers go on.
  std::function<void()> while_open;

  void show_message(const std::string& text) override;
  MsgResult message_box(const std::string& caption, const std::string& text, MsgKind kind,
                        MsgButtons buttons) override;
  std::optional<std::string> input_box(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override;
};

// The answer an operator who declines gives for a set of buttons.
MsgResult declining_answer(MsgButtons buttons);

}  // namespace orvexa
