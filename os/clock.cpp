// Millisecond clock over the monotonic system clock; replaceable for tests,
// and a stepped clock for runs that must repeat exactly.
#include <atomic>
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

// The audio thread reads the clock too, so the stepped count is atomic.
std::atomic<uint32_t> gStepped_ms{1000};
std::atomic<bool> gStepped{false};

uint32_t SteppedClock() { return gStepped_ms.load(std::memory_order_relaxed); }

OsClockFn gClock = RealClock;

}  // namespace

uint32_t OsClockMs() { return gClock(); }

OsClockFn OsClockSet(OsClockFn fn) {
  OsClockFn old = gClock;
  gClock = fn ? fn : (gStepped ? SteppedClock : RealClock);
  return old;
}

void OsSleepMs(uint32_t ms) {
  if (gStepped) {
    OsClockAdvance(ms);
    return;
  }
  timespec ts{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {}
}

void OsClockUseStepped(bool on) {
  gStepped = on;
  gStepped_ms = 1000;
  gClock = on ? SteppedClock : RealClock;
}

bool OsClockIsStepped() { return gStepped; }

void OsClockAdvance(uint32_t ms) {
  if (gStepped) gStepped_ms.fetch_add(ms, std::memory_order_relaxed);
}
