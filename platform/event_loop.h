#pragma once
// Timers, pauses and queued calls of the one user-interface thread. The app
// uses Qt's loop; tests use VirtualClock, which runs the station's second-long
// timer chains instantly and in a fixed order.

#include <cstdint>
#include <functional>
#include <memory>

namespace orvexa {

// A timer like the form timers: an interval, an enabled switch and one event.
// Enabling (or changing the interval while enabled) restarts the countdown.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void set_interval(int ms) = 0;
  virtual int interval() const = 0;
  virtual void set_enabled(bool on) = 0;
  virtual bool enabled() const = 0;
};

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  virtual std::unique_ptr<Timer> create_timer(std::function<void()> on_timer) = 0;
  // Blocks the thread for `ms`; fires nothing meanwhile.
  virtual void sleep(int ms) = 0;
  virtual std::int64_t now_ms() const = 0;
  // Runs `fn` on the loop's thread later; callable from any thread.
  virtual void post(std::function<void()> fn) = 0;
};

class VirtualClock : public EventLoop {
 public:
  VirtualClock();
  ~VirtualClock() override;
  std::unique_ptr<Timer> create_timer(std::function<void()> on_timer) override;
  void sleep(int ms) override;
  std::int64_t now_ms() const override { return now_; }
  void post(std::function<void()> fn) override;

  // Moves time forward by `ms`, running posted calls and firing each due
  // timer in time order (creation order breaks ties).
  void advance(std::int64_t ms);
  // Runs posted calls only.
  void run_posted();
  int active_timers() const;

  struct Impl;

 private:
  std::int64_t now_ = 0;
  std::shared_ptr<Impl> impl_;
};

}  // namespace orvexa
