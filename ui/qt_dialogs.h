#pragma once
// The operator's message boxes and input boxes as Qt dialogs.

#include <string>

#include "platform/dialogs.h"

namespace orvexa {

class QtDialogs : public Dialogs {
 public:
  explicit QtDialogs(std::string app_title);
  void show_message(const std::string& text) override;
  // A box without a loop of its own (not modal) over the window in front.
  std::unique_ptr<Notice> open_notice(const std::string& text) override;
  MsgResult message_box(const std::string& caption, const std::string& text, MsgKind kind,
                        MsgButtons buttons) override;
  std::optional<std::string> input_box(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override;

 private:
  std::string title_;
};

}  // namespace orvexa
