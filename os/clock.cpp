// Millisecond clock over the monotonic system clock; replaceable for tests.
#include <ctime>

#include "os/os.h"

namespace {

uint32_t RealClock() {
  static uint32_t base = 0;
  static bool based = false;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  if (!based) {
    // Start at a fixed non-zero count so that 0 can mean "never".
    base = static_cast<uint32_t>(ms) - 1000u;
    based = true;
  }
  return static_cast<uint32_t>(ms) - base;
}

OsClockFn gClock = RealClock;

}  // namespace

uint32_t OsClockMs() { return gClock(); }

OsClockFn OsClockSet(OsClockFn fn) {
  OsClockFn old = gClock;
  gClock = fn ? fn : RealClock;
  return old;
}

void OsSleepMs(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {}
}
