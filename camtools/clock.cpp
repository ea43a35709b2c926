/*
 * Reads the monotonic clock in whole milliseconds, pauses with usleep, and keeps one shared
 * instance that is built on first use.
 */
#include "camtools/clock.h"

#include <time.h>
#include <unistd.h>

namespace orvexa::camtools {

uint64_t RealClock::now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void RealClock::sleep_ms(uint32_t ms) { ::usleep(static_cast<useconds_t>(ms) * 1000u); }

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

}  // namespace orvexa::camtools
