/*
 * Simulates the user-interface loop with a clock that moves only when told to. A timer handle and
 * the clock share one entry: the handle writes interval, switch and due time into it, and
 * advance() picks the earliest due entry, moves the time there and calls its handler. Posted calls
 * run first and again after each handler. Only the posted queue is locked; timers and the time
 * itself belong to one thread.
 */
#include "platform/event_loop.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <mutex>
#include <vector>

namespace orvexa {

struct VirtualClock::Impl {
  struct Entry {
    std::uint64_t seq;
    bool enabled = false;
    int interval = 1000;
    std::int64_t due = 0;
    std::function<void()> fn;
    bool alive = true;
  };
  std::vector<std::shared_ptr<Entry>> timers;
  std::uint64_t next_seq = 0;
  std::mutex posted_mutex;
  std::deque<std::function<void()>> posted;
  // Points at the clock's own now_, so a timer must not be restarted once its clock is gone,
  // although it keeps Impl alive.
  const std::int64_t* now = nullptr;
};

namespace {

class VirtualTimer : public Timer {
 public:
  VirtualTimer(std::shared_ptr<VirtualClock::Impl> impl,
               std::shared_ptr<VirtualClock::Impl::Entry> e)
      : impl_(std::move(impl)), e_(std::move(e)) {}
  // Only marks the entry; advance() erases it at its next round, so a handler may destroy timers
  // while the loop runs.
  ~VirtualTimer() override { e_->alive = false; }
  void set_interval(int ms) override {
    e_->interval = ms;
    if (e_->enabled) restart();
  }
  int interval() const override { return e_->interval; }
  void set_enabled(bool on) override {
    if (on && !e_->enabled) {
      e_->enabled = true;
      restart();
    } else if (!on) {
      e_->enabled = false;
    }
  }
  bool enabled() const override { return e_->enabled; }

 private:
  // At least 1 ms ahead: with an interval of 0 the timer would stay due and advance() would never
  // end.
  void restart() { e_->due = *impl_->now + std::max(e_->interval, 1); }
  std::shared_ptr<VirtualClock::Impl> impl_;
  std::shared_ptr<VirtualClock::Impl::Entry> e_;
};

}  // namespace

VirtualClock::VirtualClock() : impl_(std::make_shared<Impl>()) { impl_->now = &now_; }
VirtualClock::~VirtualClock() = default;

std::unique_ptr<Timer> VirtualClock::create_timer(std::function<void()> on_timer) {
  auto e = std::make_shared<Impl::Entry>();
  e->seq = impl_->next_seq++;
  e->fn = std::move(on_timer);
  impl_->timers.push_back(e);
  return std::make_unique<VirtualTimer>(impl_, e);
}

void VirtualClock::sleep(int ms) {
  if (ms > 0) now_ += ms;
}

void VirtualClock::post(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(impl_->posted_mutex);
  impl_->posted.push_back(std::move(fn));
}

void VirtualClock::run_posted() {
  for (;;) {
    // Taken out under the lock but called after its release, so the call may itself post; what it
    // posts runs in this same pass.
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(impl_->posted_mutex);
      if (impl_->posted.empty()) return;
      fn = std::move(impl_->posted.front());
      impl_->posted.pop_front();
    }
    fn();
  }
}

void VirtualClock::advance(std::int64_t ms) {
  const std::int64_t end = now_ + ms;
  run_posted();
  for (;;) {
    auto& ts = impl_->timers;
    ts.erase(std::remove_if(ts.begin(), ts.end(), [](auto& e) { return !e->alive; }), ts.end());
    std::shared_ptr<Impl::Entry> next;
    for (auto& e : ts)
      if (e->enabled && e->due <= end &&
          (!next || e->due < next->due || (e->due == next->due && e->seq < next->seq)))
        next = e;
    if (!next) break;
    // A handler that paused the thread may already have moved time past `due`.
    now_ = std::max(now_, next->due);
    // Set before the handler runs, so a handler that changes or disables its timer has the last
    // word. Missed ticks are dropped: due at 100 with interval 100 but reached at 250, it fires
    // once and is next due at 350.
    next->due = now_ + std::max(next->interval, 1);
    auto fn = next->fn;  // the handler may destroy its own timer
    fn();
    run_posted();
  }
  now_ = std::max(now_, end);
}

int VirtualClock::active_timers() const {
  int n = 0;
  for (auto& e : impl_->timers)
    if (e->alive && e->enabled) ++n;
  return n;
}

}  // namespace orvexa
