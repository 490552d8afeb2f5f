// The action replay's ring buffer: committing groups with wrap and eviction,
// walking them both ways, replay steps by rewind class, the reversed-sound
// pass, winding, and switching the replay on and off.
#include "game/replay/replay_buffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/qv_core.h"
#include "engine/math/qv_convert.h"
#include "game/replay/replay_local.h"
#include "os/os.h"
#include "platform/platform.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/key_state.h"
#include "services/memory_classes.h"
#include "services/random.h"
#include "sound/n7/n7.h"

namespace {

constexpr int kFrame_time_kind = 0;
constexpr int kSound_kind = 2;
// AppendPipeChunkFields assembles its chunk in a frame of this size.
constexpr uint32_t kField_frame_size = 5000;
// A backward pass of sounds covers this much game time per unit of speed.
constexpr float kSound_window_per_speed_ms = 1500.0f;
constexpr float kWind_speed = 100.0f;

struct tPipe_state {
  uint8_t* start = nullptr;
  uint8_t* end = nullptr;
  uint8_t* newest = nullptr;
  uint8_t* oldest = nullptr;  // NULL: nothing recorded
  uint8_t* wrap_limit = nullptr;
  const uint8_t* head = nullptr;
  uint8_t* scratch = nullptr;  // the open group, trailer room included
  uint32_t length = 0;         // of the open group so far
  int depth = 0;               // groups open
  int refused = 0;             // opens refused beyond the depth, still to close
  int stack[kPipe_max_depth] = {};
  std::span<const tPipe_chunk_type> kinds;
  float speed = 1.0f;
  int direction = 1;
  int halted = 0;
  int winding = 0;
  int restoring = 0;
  uint32_t saved_a = 0;
  uint32_t saved_b = 0;
  int period_a = 0;  // saved_a is the frame period, remembered for a null pointer
  int period_b = 0;
  uint32_t random_state = 0;  // the race's random numbers while the replay plays
};
tPipe_state gPipe;
tPipe_buffer_source gBuffer_source = nullptr;

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

uint16_t ReadU16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

void WriteU32(uint8_t* p, uint32_t v) { memcpy(p, &v, sizeof v); }

const tPipe_chunk_type& KindRow(int kind) {
  if (kind < 0 || static_cast<size_t>(kind) >= gPipe.kinds.size()) FatalError(kFatal_piping_odd);
  return gPipe.kinds[static_cast<size_t>(kind)];
}

bool KeysMatch(const tPipe_chunk_type& row, tPipe_key a, tPipe_key b) {
  return row.whole_key ? a == b : (a & kPipe_slot_key_mask) == (b & kPipe_slot_key_mask);
}

uint32_t FrameTimeOf(const uint8_t* group) { return ReadU32(PipeChunkPayload(PipeGroupChunks(group))); }

bool AtOldest(const uint8_t* cursor) { return !gPipe.oldest || cursor == gPipe.oldest; }

// Steps cursor to the next group in the direction given; false at the end.
bool StepGroup(const uint8_t*& cursor, bool forwards, const uint8_t*& group) {
  if (forwards) {
    if (cursor == gPipe.newest) return false;
    group = cursor;
    cursor = NextPipeGroup(cursor);
    return true;
  }
  if (StepBackOneGroup(cursor)) return false;
  group = cursor;
  return true;
}

// Applies (or, with undo, treats by rewind class) every chunk of group.
void ApplyGroupChunks(const uint8_t* group, bool backwards) {
  const int kind = PipeGroupKind(group);
  const tPipe_chunk_type& row = KindRow(kind);
  const uint32_t count = PipeGroupCount(group);
  const uint8_t* chunk = PipeGroupChunks(group);
  const uint8_t* chunks_end = group + GetGroupSize(group) - kPipe_trailer_size;
  for (uint32_t i = 0; i < count; ++i) {
    if (!backwards) {
      if (row.apply) row.apply(chunk);
    } else {
      switch (row.rewind_class) {
        case kRewind_apply_again:
          if (row.apply) row.apply(chunk);
          break;
        case kRewind_previous:
        case kRewind_previous_or_this: {
          const uint8_t* previous = FindPreviousPipeChunk(group, kind, PipeChunkKey(chunk));
          if (previous && row.apply) {
            SetPipeRestoring();
            row.apply(previous);
            ClearPipeRestoring();
          } else if (!previous && row.rewind_class == kRewind_previous_or_this && row.apply) {
            row.apply(chunk);
          }
          break;
        }
        case kRewind_undo_previous:
          if (row.undo) {
            const uint8_t* previous = FindPreviousPipeChunk(group, kind, PipeChunkKey(chunk));
            SetPipeRestoring();
            row.undo(chunk, previous);
            ClearPipeRestoring();
          }
          break;
        case kRewind_undo:
          if (row.undo) row.undo(chunk, nullptr);
          break;
        default:
          break;
      }
    }
    AdvanceToNextChunk(chunk, kind, chunks_end);
  }
}

// The replay clock a step starts with: forwards the first frame time at or
// after the head; backwards the frame time before the one just behind it.
void SetStepClock(bool forwards) {
  const uint8_t* cursor = gPipe.head;
  const uint8_t* group = nullptr;
  if (!forwards && !StepGroup(cursor, false, group)) return;
  while (StepGroup(cursor, forwards, group)) {
    if (PipeGroupKind(group) == kFrame_time_kind) {
      SetReplayClock(FrameTimeOf(group));
      return;
    }
  }
}

void StepForwards(int n, const tReplay_step_callbacks* callbacks) {
  const uint8_t* cursor = gPipe.head;
  while (cursor != gPipe.newest) {
    const uint8_t* group = cursor;
    ApplyGroupChunks(group, false);
    cursor = NextPipeGroup(group);
    if (PipeGroupKind(group) == kFrame_time_kind || cursor == gPipe.newest) break;
    if (callbacks && callbacks->between_groups) callbacks->between_groups(n);
  }
  gPipe.head = cursor;
}

void StepBackwards(int n, const tReplay_step_callbacks* callbacks) {
  const uint8_t* cursor = gPipe.head;
  while (!StepBackOneGroup(cursor)) {
    ApplyGroupChunks(cursor, true);
    const uint8_t* before = cursor;
    if (AtOldest(cursor) || (!StepBackOneGroup(before) && PipeGroupKind(before) == kFrame_time_kind)) break;
    if (callbacks && callbacks->between_groups) callbacks->between_groups(n);
  }
  gPipe.head = cursor;
}

void StepWithSpeed(float speed, int n, const tReplay_step_callbacks* callbacks) {
  gPipe.winding = 1;
  const float old_speed = gPipe.speed;
  gPipe.speed = speed;
  StepReplayGroups(n, callbacks);
  gPipe.speed = old_speed;
  gPipe.winding = 0;
}

// A value SwitchActionReplay remembered goes back where it came from.
void RestoreSaved(uint32_t value, int was_period, uint32_t* to) {
  if (was_period)
    gGame_clock.frame_period = value;
  else if (to)
    *to = value;
}

void TakePlatformBuffer(void** buffer, uint32_t* size) { PDGetActionReplayBuffer(buffer, size); }

}  // namespace

// ---------------------------------------------------------------- set-up and state

tPipe_buffer_source SetPipeBufferSource(tPipe_buffer_source source) {
  tPipe_buffer_source old = gBuffer_source;
  gBuffer_source = source;
  return old;
}

tPipe_view GetPipeView() { return {gPipe.start, gPipe.end, gPipe.newest, gPipe.oldest, gPipe.wrap_limit}; }

void SetUpPipeBuffer(int enabled, std::span<const tPipe_chunk_type> kinds) {
  if (!enabled) {
    FreePipeBuffer();
  } else {
    gPipe.kinds = kinds;
    void* memory = nullptr;
    uint32_t size = 0;
    (gBuffer_source ? gBuffer_source : TakePlatformBuffer)(&memory, &size);
    gPipe.start = static_cast<uint8_t*>(memory);
    gPipe.end = gPipe.start ? gPipe.start + size : nullptr;
    if (gPipe.start && !gPipe.scratch)
      gPipe.scratch =
          static_cast<uint8_t*>(QvMemAllocate(kPipe_group_limit + kPipe_trailer_size, kMem_pipe_model_geometry));
    if (!gPipe.scratch) gPipe.start = gPipe.end = nullptr;
  }
  EmptyPipeBuffer();
}

void FreePipeBuffer() {
  if (gPipe.start) PDDisposeActionReplayBuffer();
  gPipe.start = gPipe.end = nullptr;
  if (gPipe.scratch) QvMemFree(gPipe.scratch);
  gPipe.scratch = nullptr;
  EmptyPipeBuffer();
}

void EmptyPipeBuffer() {
  gPipe.newest = gPipe.start;
  gPipe.wrap_limit = gPipe.end;
  gPipe.oldest = nullptr;
  gPipe.head = gPipe.start;
  gPipe.depth = 0;
  gPipe.refused = 0;
  gPipe.length = 0;
}

int ActionReplayPlaying() { return gGame_clock.replay_playing; }

int IsReplayBufferAllocated() { return gPipe.start != nullptr; }

void ResetActionReplay() {
  FreePipeBuffer();
  gPipe = tPipe_state{};
  EmptyPipeBuffer();
}

void ResetReplayClock() {
  gGame_clock.replay_playing = 0;
  gGame_clock.replay_clock = OsClockMs();
}

void SetReplayClock(uint32_t ms) { gGame_clock.replay_clock = ms; }
float GetReplaySpeed() { return gPipe.speed; }
void SetReplaySpeed(float speed) { gPipe.speed = speed; }
int GetReplayDirection() { return gPipe.direction; }

void SetReplayDirection(float direction) { gPipe.direction = ClampToInt32(direction); }

int IsReplayPaused() { return gPipe.speed == 0.0f; }
void SetReplayHalted(int halted) { gPipe.halted = halted; }
int IsReplayHalted() { return gPipe.halted; }
int IsReplayWinding() { return gPipe.winding; }

int IsReplayMovingForwards() {
  if (gPipe.head == gPipe.newest) return 0;
  if (gPipe.head == gPipe.oldest) return 1;
  if (gPipe.speed != 0.0f) return gPipe.speed > 0.0f;
  return gPipe.direction > 0;
}

int IsReplayDirectionForwards() { return IsReplayMovingForwards(); }

int CanReplayMove() {
  if (gPipe.direction > 0) return gPipe.head != gPipe.newest;
  if (gPipe.direction < 0) return !AtOldest(gPipe.head);
  return 0;
}

const uint8_t* GetReplayHead() { return gPipe.head; }
void SetReplayHead(const uint8_t* head) { gPipe.head = head; }
void JumpReplayToNewest() { gPipe.head = gPipe.newest; }
void JumpReplayToOldest() { gPipe.head = gPipe.oldest ? gPipe.oldest : gPipe.newest; }
void SetPipeRestoring() { gPipe.restoring = 1; }
void ClearPipeRestoring() { gPipe.restoring = 0; }
void TickPiping() {}

int SwitchActionReplay(void (*on_enter)(), void (*on_leave)(), void (*after_switch)(),
                       const tReplay_step_callbacks* callbacks, uint32_t* saved_a, uint32_t* saved_b) {
  if (!gPipe.start) return 0;
  if (!gGame_clock.replay_playing) {
    gPipe.saved_a = saved_a ? *saved_a : gGame_clock.frame_period;
    gPipe.saved_b = saved_b ? *saved_b : gGame_clock.frame_period;
    gPipe.period_a = !saved_a;
    gPipe.period_b = !saved_b;
    gPipe.speed = 1.0f;
    gPipe.halted = 1;
    gPipe.direction = 1;
    SetReplayClock(GetGameTime());
    gPipe.head = gPipe.newest;
    // What the replay draws (its bolts and bursts seed the sequence afresh)
    // is not the race's: the race goes on from the numbers it had.
    gPipe.random_state = RandomState();
    if (on_enter) on_enter();
    gGame_clock.replay_playing = 1;
  } else {
    // The quit key stops a wind at its first step; this one must reach the
    // end, or the race would go on from wherever the replay was.
    do {
      WindReplayToNewest(callbacks);
    } while (gPipe.head != gPipe.newest);
    RemoveReverseSampleHook();
    if (on_leave) on_leave();
    RandomSetState(gPipe.random_state);
    // A frame period remembered for a null pointer goes back to the frame
    // period, whatever pointers leaving gives: left with none (Escape) the race
    // went on with the replay's period, scaled by its speed (0 paused, up to a
    // second winding), and left with the viewer's pair the period went into
    // the frame-time average, which is kept ten times larger.
    RestoreSaved(gPipe.saved_a, gPipe.period_a, saved_a);
    RestoreSaved(gPipe.saved_b, gPipe.period_b, saved_b);
    gGame_clock.replay_playing = 0;
  }
  if (after_switch) after_switch();
  return 1;
}

// ---------------------------------------------------------------- recording

int IsPipeRecording() { return gPipe.start && !gGame_clock.replay_playing && gGame_clock.race_running; }

void OpenPipeGroup(int kind) {
  if (!IsPipeRecording()) return;
  if (gPipe.refused || gPipe.depth >= kPipe_max_depth) {
    ++gPipe.refused;
    return;
  }
  if (gPipe.depth > 0) {
    gPipe.stack[gPipe.depth - 1] = PipeGroupKind(gPipe.scratch);
    ClosePipeGroup(0);
  }
  ++gPipe.depth;
  WriteU32(gPipe.scratch, static_cast<uint32_t>(kind));
  WriteU32(gPipe.scratch + 4, 0);
  gPipe.length = kPipe_group_header_size;
}

void ClosePipeGroup(int reopen) {
  if (!IsPipeRecording() || gPipe.depth == 0) return;
  if (gPipe.refused) {
    --gPipe.refused;
    return;
  }
  // The trailer lets a reader step back from the group's end to its start.
  const uint16_t trailer = static_cast<uint16_t>(gPipe.length);
  memcpy(gPipe.scratch + gPipe.length, &trailer, sizeof trailer);
  const uint32_t length = gPipe.length + kPipe_trailer_size;
  if (PipeGroupCount(gPipe.scratch) != 0 && length <= kPipe_group_limit) {
    if (length > static_cast<size_t>(gPipe.end - gPipe.newest)) {
      gPipe.wrap_limit = gPipe.newest;
      gPipe.newest = gPipe.start;
      if (gPipe.oldest) gPipe.oldest = gPipe.start;
    }
    // Behind the oldest data after a wrap: evict whole groups until the new
    // one fits. A group never ends exactly at oldest, so newest == oldest
    // only ever means an empty ring.
    if (gPipe.oldest && gPipe.newest <= gPipe.oldest) {
      while (static_cast<size_t>(gPipe.oldest - gPipe.newest) <= length) {
        gPipe.oldest += GetGroupSize(gPipe.oldest);
        if (gPipe.oldest >= gPipe.wrap_limit) {
          gPipe.wrap_limit = gPipe.end;
          gPipe.oldest = gPipe.newest > gPipe.start ? gPipe.start : nullptr;
          break;
        }
      }
    }
    if (!gPipe.oldest) gPipe.oldest = gPipe.newest;
    memcpy(gPipe.newest, gPipe.scratch, length);
    gPipe.newest += length;
    gPipe.wrap_limit = std::max(gPipe.wrap_limit, gPipe.newest);
  }
  gPipe.length = kPipe_group_header_size;
  WriteU32(gPipe.scratch + 4, 0);
  if (reopen && gPipe.depth > 0) {
    --gPipe.depth;
    if (gPipe.depth > 0) WriteU32(gPipe.scratch, static_cast<uint32_t>(gPipe.stack[gPipe.depth - 1]));
  }
}

void EndPipeGroup() { ClosePipeGroup(1); }

void AppendPipeChunk(int, tPipe_key key, const void* payload, uint32_t length) {
  if (!IsPipeRecording() || gPipe.depth == 0 || gPipe.refused) return;
  if (gPipe.length + kPipe_key_size + length >= kPipe_group_limit) return;
  uint8_t* chunk = gPipe.scratch + gPipe.length;
  memcpy(chunk, &key, kPipe_key_size);
  if (length) memcpy(chunk + kPipe_key_size, payload, length);
  // A chunk its kind measures otherwise would break every walk after it.
  if (GetChunkSize(chunk, PipeGroupKind(gPipe.scratch)) != kPipe_key_size + length) FatalError(kFatal_piping_odd);
  gPipe.length += kPipe_key_size + length;
  WriteU32(gPipe.scratch + 4, PipeGroupCount(gPipe.scratch) + 1);
}

void AppendPipeChunkFields(int, tPipe_key key, std::span<const tPipe_field> fields) {
  if (!IsPipeRecording() || gPipe.depth == 0 || gPipe.refused) return;
  uint8_t frame[kField_frame_size] = {};
  memcpy(frame, &key, kPipe_key_size);
  uint8_t* payload = frame + kPipe_key_size;
  constexpr uint32_t kRoom = kField_frame_size - kPipe_key_size;
  for (const tPipe_field& f : fields) {
    // A float field's offset counts from the chunk's start, before a 4-byte
    // key, the others' from the payload. One that would land on the key
    // (8 bytes here) is skipped.
    if (f.width < 0) {
      if (f.offset >= 4 && f.offset - 4 <= kRoom - sizeof(float))
        memcpy(payload + (f.offset - 4), &f.number, sizeof f.number);
      continue;
    }
    const uint32_t width = static_cast<uint32_t>(f.width);
    if (f.offset > kRoom || width > kRoom - f.offset) continue;
    if (f.width == 1 || f.width == 2 || f.width == 4)
      memcpy(payload + f.offset, &f.value, width);  // the low bytes on this little-endian host
    else if (f.bytes)
      memcpy(payload + f.offset, f.bytes, width);
  }
  const tPipe_chunk_type& row = KindRow(PipeGroupKind(gPipe.scratch));
  const uint64_t size = uint64_t{row.fixed_size} + (row.size ? row.size(frame) : 0);
  if (size > kRoom) return;
  AppendPipeChunk(0, key, payload, static_cast<uint32_t>(size));
}

void PipeOneChunk(int kind, tPipe_key key, const void* payload, uint32_t length) {
  if (!IsPipeRecording()) return;
  OpenPipeGroup(kind);
  AppendPipeChunk(kind, key, payload, length);
  EndPipeGroup();
}

void PipeOneChunkFields(int kind, tPipe_key key, std::span<const tPipe_field> fields) {
  if (!IsPipeRecording()) return;
  OpenPipeGroup(kind);
  AppendPipeChunkFields(kind, key, fields);
  EndPipeGroup();
}

// ---------------------------------------------------------------- walking and search

int PipeGroupKind(const uint8_t* group) { return static_cast<int>(ReadU32(group)); }
uint32_t PipeGroupCount(const uint8_t* group) { return ReadU32(group + 4); }
const uint8_t* PipeGroupChunks(const uint8_t* group) { return group + kPipe_group_header_size; }

tPipe_key PipeChunkKey(const uint8_t* chunk) {
  tPipe_key key;
  memcpy(&key, chunk, sizeof key);
  return key;
}

const uint8_t* PipeChunkPayload(const uint8_t* chunk) { return chunk + kPipe_key_size; }

uint32_t GetChunkSize(const uint8_t* chunk, int kind) {
  const tPipe_chunk_type& row = KindRow(kind);
  return kPipe_key_size + row.fixed_size + (row.size ? row.size(chunk) : 0);
}

uint32_t GetGroupSize(const uint8_t* group) {
  const int kind = PipeGroupKind(group);
  const uint32_t count = PipeGroupCount(group);
  uint64_t size = kPipe_group_header_size + kPipe_trailer_size;
  const uint8_t* chunk = PipeGroupChunks(group);
  for (uint32_t i = 0; i < count && size <= kPipe_group_limit; ++i) {
    const uint32_t chunk_size = GetChunkSize(chunk, kind);
    size += chunk_size;
    chunk += chunk_size;
  }
  if (size % 2 != 0 || size > kPipe_group_limit) FatalError(kFatal_piping_odd);
  return static_cast<uint32_t>(size);
}

const uint8_t* NextPipeGroup(const uint8_t* group) {
  const uint8_t* next = group + GetGroupSize(group);
  if (next >= gPipe.wrap_limit && next != gPipe.newest) next = gPipe.start;
  return next;
}

int StepBackOneGroup(const uint8_t*& cursor) {
  if (AtOldest(cursor)) return 1;
  const uint8_t* end = cursor == gPipe.start ? gPipe.wrap_limit : cursor;
  cursor = end - kPipe_trailer_size - ReadU16(end - kPipe_trailer_size);
  return 0;
}

void AdvanceToNextChunk(const uint8_t*& cursor, int kind, const uint8_t* chunks_end) {
  if (gPipe.restoring) return;
  const uint8_t* next = cursor + GetChunkSize(cursor, kind);
  if (next < chunks_end) cursor = next;
}

const uint8_t* FindPreviousPipeChunk(const uint8_t* group, int kind, tPipe_key key) {
  const tPipe_chunk_type& row = KindRow(kind);
  const uint8_t* cursor = group;
  for (int i = 0; (row.search_to_oldest || i < kPipe_search_limit) && !StepBackOneGroup(cursor); ++i) {
    if (PipeGroupKind(cursor) != kind) continue;
    // The last match of the group is the nearest in time.
    const uint8_t* found = nullptr;
    const uint8_t* chunk = PipeGroupChunks(cursor);
    for (uint32_t c = PipeGroupCount(cursor); c > 0; --c) {
      if (KeysMatch(row, PipeChunkKey(chunk), key)) found = chunk;
      chunk += GetChunkSize(chunk, kind);
    }
    if (found) return found;
  }
  return nullptr;
}

const uint8_t* FindUpcomingPipeChunk(int kind, tPipe_key key) {
  for (const uint8_t* group = gPipe.head; group && group != gPipe.newest; group = NextPipeGroup(group)) {
    if (PipeGroupKind(group) != kind) continue;
    const uint8_t* chunk = PipeGroupChunks(group);
    for (uint32_t c = PipeGroupCount(group); c > 0; --c) {
      if (PipeChunkKey(chunk) == key) return chunk;
      chunk += GetChunkSize(chunk, kind);
    }
  }
  return nullptr;
}

void WalkReplayGroups(const uint8_t*& cursor, int kind, uint32_t time, tPipe_group_fn on_chunks,
                      tPipe_keep_going_fn keep_going, void* user) {
  if (!gPipe.start) return;
  const bool forwards = IsReplayMovingForwards();
  const uint8_t* group = nullptr;
  while (StepGroup(cursor, forwards, group)) {
    const int group_kind = PipeGroupKind(group);
    if (group_kind == kFrame_time_kind) time = FrameTimeOf(group);
    if (group_kind == kind && on_chunks && on_chunks(PipeGroupChunks(group), PipeGroupCount(group), time, user)) return;
    if (keep_going && !keep_going(time, user)) return;
  }
}

uint32_t GetOldestReplayTime() {
  if (!gPipe.oldest) return 0;
  for (const uint8_t* group = NextPipeGroup(gPipe.oldest); group != gPipe.newest; group = NextPipeGroup(group))
    if (PipeGroupKind(group) == kFrame_time_kind) return FrameTimeOf(group);
  return 0;
}

// ---------------------------------------------------------------- playback

void StepReplayGroups(int n, const tReplay_step_callbacks* callbacks) {
  if (!gPipe.start) return;
  const bool forwards = n > 0;
  const uint8_t* start_head = gPipe.head;
  const uint32_t start_time = GetGameTime();
  const int64_t steps = std::llabs(int64_t{n});
  bool moved = true;
  for (int64_t i = 0; i < steps; ++i) {
    const uint8_t* before = gPipe.head;
    SetStepClock(forwards);
    if (CanReplayMove())
      for (const tPipe_chunk_type& row : gPipe.kinds)
        if (row.reset) row.reset();
    if (callbacks && callbacks->before_step) callbacks->before_step(gGame_clock.frame_period);
    if (forwards)
      StepForwards(n, callbacks);
    else
      StepBackwards(n, callbacks);
    if (callbacks && callbacks->after_step) callbacks->after_step(gGame_clock.frame_period);
    moved = gPipe.head != before;
    if (!moved || ReadCommandKeyState(0)) break;
  }
  if (!IsReplayMovingForwards()) PlayReversedReplaySounds(start_head, start_time, GetGameTime());
  if (!moved) {
    gPipe.speed = 0.0f;
    gPipe.halted = 1;
  }
  // The quit key stops the steps and is left down for the race loop, which
  // leaves the replay on it; waiting here for its release would swallow it.
}

void StepReplayBySpeed(const tReplay_step_callbacks* callbacks) {
  if (gPipe.speed == 0.0f) return;
  StepReplayGroups(ClampToInt32(gPipe.speed), callbacks);
}

void WindReplayToNewest(const tReplay_step_callbacks* callbacks) { StepWithSpeed(kWind_speed, INT_MAX, callbacks); }

void RewindReplayToOldest(const tReplay_step_callbacks* callbacks) { StepWithSpeed(-kWind_speed, -INT_MAX, callbacks); }

void PlayReversedReplaySounds(const uint8_t* start_head, uint32_t start_time, uint32_t now) {
  if (gPipe.winding || !gPipe.start || !start_head) return;
  const tPipe_chunk_type& row = KindRow(kSound_kind);
  const float window = std::fabs(gPipe.speed) * kSound_window_per_speed_ms;
  const int64_t window_ms = static_cast<int64_t>(std::min(window, 1.0e9f));
  int64_t pass_time = start_time;
  const bool forwards = IsReplayMovingForwards();
  const uint8_t* cursor = start_head;
  const uint8_t* group = nullptr;
  while (StepGroup(cursor, forwards, group)) {
    const int kind = PipeGroupKind(group);
    if (kind == kFrame_time_kind) pass_time = FrameTimeOf(group);
    if (kind == kSound_kind && row.apply) {
      const uint8_t* chunk = PipeGroupChunks(group);
      for (uint32_t c = PipeGroupCount(group); c > 0; --c) {
        const int32_t pitch = ReadPipePayload<int32_t>(chunk);  // the sound's first field
        double length = N7GetSampleLengthMs(static_cast<int>(PipeChunkKey(chunk)));
        if (pitch > 1) length /= pitch / 65536.0;
        const double end = static_cast<double>(pass_time) + length;
        if (static_cast<double>(now) <= end && end < static_cast<double>(start_time)) row.apply(chunk);
        chunk += GetChunkSize(chunk, kind);
      }
    }
    if (!(int64_t{now} < pass_time || int64_t{now} - pass_time < window_ms)) break;
  }
}

void InstallReverseSampleHook() { N7SetSampleFilters(ReverseSampleForReplay, ReverseSampleForReplay); }
void RemoveReverseSampleHook() { N7SetSampleFilters(nullptr, nullptr); }
