#pragma once
// Time as the module host sees it. The host pauses between the polls of a
// command it waits for, and the progress display tells a spinner's turns
// apart by the time between them; both go through a Clock, so the tools run
// on the machine's clock while the fuzz target and the tests let time pass
// without waiting for it.

#include <cstdint>

namespace orvexa::camtools {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary, fixed start; never goes back.
  virtual uint64_t now_ms() = 0;
  virtual void sleep_ms(uint32_t ms) = 0;
};

// The monotonic clock and real pauses: what camset and camctl use.
class RealClock final : public Clock {
 public:
  uint64_t now_ms() override;
  void sleep_ms(uint32_t ms) override;
};

// The one real clock every host shares unless given another.
Clock& real_clock();

// Time that moves only when someone waits (or the owner says so): a pause
// returns at once, having advanced the time by its length.
class VirtualClock final : public Clock {
 public:
  uint64_t now_ms() override { return now_; }
  void sleep_ms(uint32_t ms) override { now_ += ms; }
  void advance_ms(uint64_t ms) { now_ += ms; }

 private:
  uint64_t now_ = 0;
};

}  // namespace orvexa::camtools
