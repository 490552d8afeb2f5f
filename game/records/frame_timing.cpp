// The race's frame timing.
#include "game/records/frame_timing.h"

#include <cstdlib>

#include "game/records/car.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "os/os.h"
#include "services/game_clock.h"

tFrame_timing gFrame_timing{};

namespace {

// The race is this old before the average replaces the raw period and stalls are absorbed.
constexpr uint32_t kSettle_ms = 2000;
constexpr uint32_t kStall_ms = 500;
constexpr uint32_t kStart_period = 100;

// Holds a period to 10..1000; true when it had to.
bool HoldPeriod(uint32_t* period) {
  if (*period < kMin_frame_period) {
    *period = kMin_frame_period;
    return true;
  }
  if (*period > kMax_frame_period) {
    *period = kMax_frame_period;
    return true;
  }
  return false;
}

void UpdateLiveTiming(uint32_t* render_period) {
  tGame_clock& clock = gGame_clock;
  tFrame_timing& t = gFrame_timing;
  if (t.fixed_period) OsClockAdvance(t.fixed_period);
  const uint32_t now = OsClockMs();
  clock.frame_time_stamp += clock.frame_period;
  uint32_t period;
  if (t.fixed_period) {
    period = t.fixed_period;
  } else {
    uint32_t raw = now - t.last_timer;
    const bool settled = now - clock.race_start_stamp > kSettle_ms;
    if (raw > kStall_ms && settled) {
      // A stall: start again from now with the usual period. A client takes
      // the host's next state of its own car, whatever its reset stamp.
      clock.frame_time_stamp = now;
      raw = t.average_period_x10 / 10;
      if (gNet_mode == eNet_mode_client) SetNetResetStamp(&gProgram_state.player_car, kNet_stamp_take_next);
    }
    // Measured after the stall test, so a stall does not come back as drift.
    const int32_t drift = static_cast<int32_t>(now - clock.frame_time_stamp);
    t.average_period_x10 = t.average_period_x10 * 9 / 10 + raw;
    period = settled ? t.average_period_x10 / 10 : raw;
    if (drift + static_cast<int32_t>(period) > 0)
      period = static_cast<uint32_t>(drift + static_cast<int32_t>(period));
    else
      clock.frame_time_stamp = now;
  }
  uint32_t render = period;
  t.last_timer = now;
  if (HoldPeriod(&period)) clock.frame_time_stamp = now;
  HoldPeriod(&render);
  clock.frame_period = period;
  *render_period = t.render_period = render;
}

void UpdateReplayTiming(uint32_t* render_period) {
  tGame_clock& clock = gGame_clock;
  tFrame_timing& t = gFrame_timing;
  uint32_t period = static_cast<uint32_t>(std::abs(static_cast<int32_t>(clock.replay_clock - clock.frame_time_stamp)));
  clock.frame_time_stamp = clock.replay_clock;
  const uint32_t now = OsClockMs();
  uint32_t render = t.last_replay_timer ? now - t.last_replay_timer : 0;
  t.last_replay_timer = now;
  if (period != 0) render = period;
  if (HoldPeriod(&period)) clock.frame_time_stamp = GetGameTime();
  HoldPeriod(&render);
  clock.frame_period = period;
  *render_period = t.render_period = render;
}

}  // namespace

void SetFixedFramePeriod(uint32_t ms) {
  gFrame_timing.fixed_period = ms;
  if (ms) HoldPeriod(&gFrame_timing.fixed_period);
}

void StartFrameTiming() {
  const uint32_t now = OsClockMs();
  // A network game's clock runs on through blocking screens: the other
  // machines do not wait, so the game time takes no lost time off.
  gGame_clock.network_mode = gNet_mode != eNet_mode_none;
  gGame_clock.frame_time_stamp = now;
  gGame_clock.frame_period = kStart_period;
  gFrame_timing.last_timer = now;
  gFrame_timing.last_replay_timer = 0;
  gFrame_timing.replay_ms = 0;
  gFrame_timing.replay_timer_ms = 0;
}

void UpdateFrameTiming(uint32_t* render_period) {
  if (gGame_clock.replay_playing)
    UpdateReplayTiming(render_period);
  else
    UpdateLiveTiming(render_period);
}

void AddBlockedTime(uint32_t ms) {
  if (!gFrame_timing.fixed_period || gGame_clock.replay_playing) {
    AddLostTime(ms);
    return;
  }
  // A fixed period's stamp moves only by the period, so the screen's time
  // never reached it: taking it off as lost would send the game time back.
  // Left out, the race goes on as if the screen had not been; a network
  // game's clock runs on through it, as the timer's stamp would.
  if (gGame_clock.network_mode) gGame_clock.frame_time_stamp += ms;
}

// The physics and the cars' recovery take their race time from here. Left,
// the action replay resynchronises the frame clock, which moves the
// simulated clock on by the replay's length: without that length their
// clock goes on from the race's last step, and a race is the same whether a
// replay was watched or not (a crushed flap's kick and the physics'
// sub-steps are timed by it).
uint32_t GetSimulatedClock() { return gGame_clock.frame_time_stamp - gFrame_timing.replay_ms; }
