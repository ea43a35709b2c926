#include "ui/qt_event_loop.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <chrono>

namespace orvexa {

namespace {

class QtTimer : public Timer {
 public:
  QtTimer(std::function<void()> on_timer, std::shared_ptr<std::function<void()>> after)
      : timer_(new QTimer) {
    // A handler may delete its own timer (a chain step ending itself), so the
    // callback must not reach through `this` after on_timer returns.
    QObject::connect(timer_, &QTimer::timeout, timer_,
                     [fn = std::move(on_timer), after = std::move(after)] {
                       fn();
                       if (*after) (*after)();
                     });
  }
  ~QtTimer() override {
    timer_->stop();
    // Deleting a QTimer inside its own timeout emission is not safe.
    timer_->deleteLater();
  }
  QtTimer(const QtTimer&) = delete;
  QtTimer& operator=(const QtTimer&) = delete;

  void set_interval(int ms) override {
    interval_ = ms < 0 ? 0 : ms;
    if (enabled_) timer_->start(interval_);  // restarts the countdown, as the form timers did
  }
  int interval() const override { return interval_; }
  void set_enabled(bool on) override {
    enabled_ = on;
    if (on) timer_->start(interval_);
    else timer_->stop();
  }
  bool enabled() const override { return enabled_; }

 private:
  QTimer* timer_;
  int interval_ = 1000;  // the form timers' design default
  bool enabled_ = false;
};

}  // namespace

QtEventLoop::QtEventLoop()
    : context_(std::make_unique<QObject>()), after_(std::make_shared<std::function<void()>>()) {}

QtEventLoop::~QtEventLoop() = default;

std::unique_ptr<Timer> QtEventLoop::create_timer(std::function<void()> on_timer) {
  return std::make_unique<QtTimer>(std::move(on_timer), after_);
}

void QtEventLoop::sleep(int ms) {
  if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

std::int64_t QtEventLoop::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void QtEventLoop::post(std::function<void()> fn) {
  auto after = after_;
  QMetaObject::invokeMethod(
      context_.get(),
      [fn = std::move(fn), after] {
        fn();
        if (*after) (*after)();
      },
      Qt::QueuedConnection);
}

void QtEventLoop::set_after_dispatch(std::function<void()> hook) { *after_ = std::move(hook); }

}  // namespace orvexa
