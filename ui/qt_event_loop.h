#pragma once
// The station's timers and queued calls on Qt's event loop. Every timer event
// and posted call is followed by the "after dispatch" hook, so the views show
// what the handler changed without each handler having to ask for it.

#include <QObject>
#include <functional>
#include <memory>

#include "platform/event_loop.h"

namespace orvexa {

class QtEventLoop : public EventLoop {
 public:
  QtEventLoop();
  ~QtEventLoop() override;
  QtEventLoop(const QtEventLoop&) = delete;
  QtEventLoop& operator=(const QtEventLoop&) = delete;

  std::unique_ptr<Timer> create_timer(std::function<void()> on_timer) override;
  void sleep(int ms) override;
  std::int64_t now_ms() const override;
  void post(std::function<void()> fn) override;

  // Runs after every timer event and posted call (on the loop's thread).
  void set_after_dispatch(std::function<void()> hook);

 private:
  // Posted calls are queued on this object, which lives on the thread that
  // created the loop; calls still queued when it dies are dropped.
  std::unique_ptr<QObject> context_;
  // Shared with the timers, which may outlive a hook change.
  std::shared_ptr<std::function<void()>> after_;
};

}  // namespace orvexa
