/*
 * Two ways to answer the operator's boxes without a screen: one writes each message to standard
 * error and declines, the other records it in a transcript and answers from queues filled
 * beforehand. Both fall back on declining_answer, so a script that has run out of answers behaves
 * like an unattended station. A scripted notice is shared between its handle and the `notices`
 * list, so either side can close it and the other sees that.
 */
#include "platform/dialogs.h"

#include <cstdio>
#include <utility>

namespace orvexa {

// No is preferred to Cancel where both exist, so yes_no_cancel gives no; a box with only OK can
// only be acknowledged.
MsgResult declining_answer(MsgButtons buttons) {
  switch (buttons) {
    case MsgButtons::ok: return MsgResult::ok;
    case MsgButtons::ok_cancel: return MsgResult::cancel;
    case MsgButtons::yes_no:
    case MsgButtons::yes_no_cancel: return MsgResult::no;
  }
  return MsgResult::cancel;
}

namespace {
void line_to_stderr(const std::string& caption, const std::string& text) {
  // One line per box, so a log reader can take it line by line.
  std::string t = caption + ": " + text;
  // Each break character becomes one blank, so CR LF leaves two.
  for (char& c : t)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "%s\n", t.c_str());
  std::fflush(stderr);
}
// A notice nobody sees: closed from the start.
class ClosedNotice : public Notice {
 public:
  bool is_open() const override { return false; }
  void set_text(const std::string&) override {}
};

// The handle's end closes the notice, which is why copying is deleted: a copy going away would
// close the box under the remaining handle. The record itself stays in `notices` with the last
// text it showed.
class ScriptedNotice : public Notice {
 public:
  explicit ScriptedNotice(std::shared_ptr<ScriptedDialogs::ShownNotice> shown) : shown_(std::move(shown)) {}
  ~ScriptedNotice() override { shown_->open = false; }
  ScriptedNotice(const ScriptedNotice&) = delete;
  ScriptedNotice& operator=(const ScriptedNotice&) = delete;
  bool is_open() const override { return shown_->open; }
  void set_text(const std::string& text) override {
    if (shown_->open) shown_->text = text;
  }

 private:
  std::shared_ptr<ScriptedDialogs::ShownNotice> shown_;
};

}  // namespace

UnattendedDialogs::UnattendedDialogs(std::string app_title) : title_(std::move(app_title)) {}

void UnattendedDialogs::show_message(const std::string& text) { line_to_stderr(title_, text); }

std::unique_ptr<Notice> UnattendedDialogs::open_notice(const std::string& text) {
  line_to_stderr(title_, text);
  return std::make_unique<ClosedNotice>();
}

MsgResult UnattendedDialogs::message_box(const std::string& caption, const std::string& text, MsgKind,
                                         MsgButtons buttons) {
  line_to_stderr(caption, text);
  return declining_answer(buttons);
}

std::optional<std::string> UnattendedDialogs::input_box(const std::string& caption,
                                                        const std::string& prompt,
                                                        const std::string&) {
  line_to_stderr(caption, prompt);
  return std::nullopt;
}

void ScriptedDialogs::show_message(const std::string& text) {
  transcript.push_back(app_title + ": " + text);
}

std::unique_ptr<Notice> ScriptedDialogs::open_notice(const std::string& text) {
  transcript.push_back(app_title + ": " + text);
  // Held by shared pointer, so the handle stays valid when the vector grows.
  notices.push_back(std::make_shared<ShownNotice>(ShownNotice{text, true}));
  return std::make_unique<ScriptedNotice>(notices.back());
}

MsgResult ScriptedDialogs::message_box(const std::string& caption, const std::string& text, MsgKind,
                                       MsgButtons buttons) {
  transcript.push_back(caption + ": " + text);
  // Runs after the box is recorded and before an answer is taken, so the hook can still queue the
  // answer for this very box; a message_box it opens itself takes from the queue first.
  if (while_open) while_open();
  if (answers.empty()) return declining_answer(buttons);
  MsgResult r = answers.front();
  answers.pop_front();
  return r;
}

std::optional<std::string> ScriptedDialogs::input_box(const std::string& caption,
                                                      const std::string& prompt,
                                                      const std::string&) {
  transcript.push_back(caption + ": " + prompt);
  // An empty queue cancels, and so does a queued nullopt, which is used up like any other entry.
  if (inputs.empty()) return std::nullopt;
  auto r = inputs.front();
  inputs.pop_front();
  return r;
}

}  // namespace orvexa
