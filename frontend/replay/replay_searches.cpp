// The replay's look-aheads for its cameras: a car's recorded position some
// time away and the next recorded event.
#include "frontend/replay/replay_searches.h"

#include <cstring>

#include "ai/peds/ped_spawn.h"
#include "frontend/replay/replay_playback.h"
#include "game/records/car.h"
#include "game/replay/replay_chunks.h"
#include "services/game_clock.h"

namespace {

// Searches the recorded chunks from the current game time in the direction of play, for a car's
// position or for an event. Each search fills a struct with its limits, and WalkReplayGroups hands
// that struct to callbacks that store what they find; a nonzero return from a take callback ends
// the walk. Times are compared as signed 64-bit values, since a limit may fall before time zero.
constexpr float kParked_x = 500.0f;  // a car beyond stands parked off the world
constexpr float kParked_shift = 1000.0f;

struct tPosition_search {
  const tCar_spec* car;
  qv_vector3 point;
  float min_distance_squared;
  bool forwards;
  int64_t start;
  int64_t end;
  qv_vector3 position;
  uint32_t time;
};

// Each match overwrites the last, so if no position is far enough the latest one taken remains. A
// group holds chunks of several cars, and the walk through it ends at this car's first.
int TakeCarPosition(const uint8_t* chunk, uint32_t count, uint32_t time, void* user) {
  auto& s = *static_cast<tPosition_search*>(user);
  if (s.forwards ? time <= s.start : time >= s.start) return 0;
  for (; count > 0; --count, chunk += GetChunkSize(chunk, ePipe_chunk_car_state)) {
    if (PipeChunkKey(chunk) != s.car->car_ID) continue;
    s.position = RecordedCarPosition(ReadPipePayload<tPipe_car_state>(chunk).matrix, *s.car);
    s.time = time;
    float distance_squared = 0.0f;
    for (int i = 0; i < 3; ++i) {
      const float d = s.position.v[i] - s.point.v[i];
      distance_squared += d * d;
    }
    // Both sides are squared: with a limit of 100, a car 6 units away gives 36 and the search goes
    // on, while 12 units give 144 and stop it.
    return distance_squared > s.min_distance_squared;
  }
  return 0;
}

// The end itself still counts, while the start does not. Forwards from 5000 with a start of 1000
// and a window of 2000, times above 6000 up to 8000 are taken.
int WithinWindow(uint32_t time, void* user) {
  const auto& s = *static_cast<const tPosition_search*>(user);
  return s.forwards ? time <= s.end : time >= s.end;
}

struct tEvent_search {
  bool forwards;
  int64_t start;
  const uint8_t* chunk;
  uint32_t time;
};

// Takes the first chunk of the first nonempty group beyond the start; further events in that group
// are not looked at.
int TakeEvent(const uint8_t* chunk, uint32_t count, uint32_t time, void* user) {
  auto& s = *static_cast<tEvent_search*>(user);
  if (count == 0 || (s.forwards ? time <= s.start : time >= s.start)) return 0;
  s.chunk = chunk;
  s.time = time;
  return 1;
}

}  // namespace

void FindCarReplayPosition(const tCar_spec* car, const qv_vector3& point, float min_distance_squared, int32_t start_ms,
                           int32_t window_ms, qv_vector3* out_position, uint32_t* out_time) {
  const uint32_t now = GetGameTime();
  tPosition_search s{car, point, min_distance_squared, IsReplayMovingForwards() != 0, 0, 0, {}, 0};
  const int sign = s.forwards ? 1 : -1;
  s.start = int64_t{now} + sign * int64_t{start_ms};
  s.end = s.start + sign * int64_t{window_ms};
  // Without a car or a buffer the zeroed result still goes out, with time 0.
  if (car && IsReplayBufferAllocated()) {
    const uint8_t* cursor = GetReplayHead();
    WalkReplayGroups(cursor, ePipe_chunk_car_state, now, TakeCarPosition, WithinWindow, &s);
  }
  // Only x decides, but all three axes move: an x of 1200 becomes 200. A search that found nothing
  // has x 0 and is left alone.
  if (s.position.v[0] > kParked_x)
    for (float& v : s.position.v) v -= kParked_shift;
  if (out_position) *out_position = s.position;
  if (out_time) *out_time = s.time;
}

uint32_t FindNextReplayEvent(int32_t ms, int* out_kind, float* out_value, tReplay_event* out_event, int32_t* out_dt) {
  if (!IsReplayBufferAllocated()) return 0;
  const uint32_t now = GetGameTime();
  tEvent_search s{IsReplayMovingForwards() != 0, 0, nullptr, 0};
  s.start = int64_t{now} + (s.forwards ? 1 : -1) * int64_t{ms};
  const uint8_t* cursor = GetReplayHead();
  // No window callback is passed, so the search has no far limit.
  WalkReplayGroups(cursor, ePipe_chunk_event, now, TakeEvent, nullptr, &s);
  if (!s.chunk) return 0;
  const tPipe_key key = PipeChunkKey(s.chunk);
  tReplay_event event{};
  if (key == kPipe_event_ped_hit) {
    const tPipe_ped_hit_event hit = ReadPipePayload<tPipe_ped_hit_event>(s.chunk);
    event.subject = GetPedRootActor(hit.ped);
    // The search does not go on to a later event, and the out values stay untouched.
    if (!event.subject) return 0;
    event.value = hit.value;
  } else if (key == kPipe_event_car_crash) {
    const tPipe_car_crash_event crash = ReadPipePayload<tPipe_car_crash_event>(s.chunk);
    event.subject = CarFromReplayID(crash.car_ID);
    event.position = crash.position;
  } else {
    event.position = ReadPipePayload<qv_vector3>(s.chunk);
  }
  if (out_kind) *out_kind = static_cast<int>(key);
  if (out_value) *out_value = ReadPipePayload<float>(s.chunk);
  if (out_event) *out_event = event;
  // Negative when playing backwards: an event at 4200 seen from 5000 gives -800.
  if (out_dt) *out_dt = static_cast<int32_t>(int64_t{s.time} - int64_t{now});
  return s.time;
}
