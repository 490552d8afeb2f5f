// The action replay's buffer: one byte ring of groups of chunks, recorded
// while the race runs and walked both ways by the play head, with the replay's
// speed, direction and clock and the switch in and out of the replay.
//
// A group is {u32 kind, u32 count, count chunks, u16 trailer = 8 + the size
// of the chunks}; it always has an even size. A chunk is a key followed by its
// kind's payload. Everything lives in memory only (host order, no padding
// between chunks; payloads are read with memcpy, never in place).
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

// A chunk's key: a slot, a car_ID, a constant, or the address of the object
// the chunk is about (the kinds keyed by reference match it whole).
using tPipe_key = uint64_t;
constexpr uint32_t kPipe_key_size = sizeof(tPipe_key);
constexpr uint32_t kPipe_group_header_size = 8;  // u32 kind, u32 count
constexpr uint32_t kPipe_trailer_size = 2;
// A group is assembled in a scratch of this size; a chunk that would not fit
// is dropped.
constexpr uint32_t kPipe_group_limit = 15000;
// Groups open at once (the outer ones are committed and reopened around an
// inner one).
constexpr int kPipe_max_depth = 5;
// Groups a backward key search looks at before giving up.
constexpr int kPipe_search_limit = 1000;
// Keys of slot kinds are matched in these bits when searching backwards, so
// that flag bits above them do not count.
constexpr tPipe_key kPipe_slot_key_mask = 0xFFF;

// How a step backwards treats a chunk of a kind.
enum : int32_t {
  kRewind_nothing = 0,
  kRewind_apply_again = 1,       // the chunk is applied again
  kRewind_previous = 2,          // the previous chunk of the key is applied, if any
  kRewind_previous_or_this = 3,  // the same, else the chunk itself
  kRewind_undo_previous = 4,     // undo(chunk, previous chunk of the key or NULL)
  kRewind_undo = 5,              // undo(chunk, NULL)
};

// Routines of a chunk kind. A chunk pointer points at the key.
using tPipe_reset_fn = void (*)();                         // before every replay step
using tPipe_size_fn = uint32_t (*)(const uint8_t* chunk);  // extra payload bytes
using tPipe_apply_fn = void (*)(const uint8_t* chunk);
using tPipe_undo_fn = void (*)(const uint8_t* chunk, const uint8_t* previous);

// One row of the chunk-kind table.
struct tPipe_chunk_type {
  tPipe_reset_fn reset;  // or NULL
  uint32_t fixed_size;   // payload bytes every chunk has
  tPipe_size_fn size;    // or NULL: no extra bytes
  tPipe_apply_fn apply;  // or NULL
  int32_t rewind_class;  // kRewind_...
  tPipe_undo_fn undo;    // or NULL
  // The key names one object (an address or an identity number): backward
  // searches match it whole rather than in its low 12 bits.
  int32_t whole_key;
  // A chunk's earlier one of its key is the start of what it ends (a
  // break-up's pieces, flying for seconds): backward searches for it run to
  // oldest instead of giving up after kPipe_search_limit groups, which a busy
  // race fills in a second or two.
  int32_t search_to_oldest;
};

// What a replay step calls: between_groups with the step count, before_step
// and after_step with the frame period (ms). Any may be NULL.
struct tReplay_step_callbacks {
  void (*between_groups)(int n);
  void (*before_step)(uint32_t period);
  void (*after_step)(uint32_t period);
};

// ---------------------------------------------------------------- set-up and state

// With enabled 0 forgets any buffer and scratch; else keeps the kind table,
// takes the platform's replay buffer and allocates the group scratch. Either
// way the buffer is emptied.
void SetUpPipeBuffer(int enabled, std::span<const tPipe_chunk_type> kinds);
// Hands the buffer back to the platform and frees the scratch.
void FreePipeBuffer();
// Discards every recorded group.
void EmptyPipeBuffer();
int IsReplayBufferAllocated();
// 1 while an action replay plays (the game clock's flag).
int ActionReplayPlaying();
// Forgets the buffer and puts speed, direction and flags back to their start
// (between races' tests).
void ResetActionReplay();

// The replay is off and its clock the system clock (the race loop's start).
void ResetReplayClock();
void SetReplayClock(uint32_t ms);
// 1 normal play, 0 paused, negative backwards; +-100 while winding.
float GetReplaySpeed();
void SetReplaySpeed(float speed);
// +1 or -1: the direction that counts while the speed is 0.
int GetReplayDirection();
void SetReplayDirection(float direction);  // stored truncated
int IsReplayPaused();                      // the speed is exactly 0
void SetReplayHalted(int halted);
int IsReplayHalted();
int IsReplayWinding();  // winding to an end: sounds stay silent
// The direction of play: backwards at newest, forwards at oldest, else by the
// sign of the speed, or of the direction while paused.
int IsReplayMovingForwards();
int IsReplayDirectionForwards();
// 1 when the head can move in the current direction.
int CanReplayMove();
const uint8_t* GetReplayHead();
void SetReplayHead(const uint8_t* head);
void JumpReplayToNewest();
void JumpReplayToOldest();
// While set, an older chunk is being applied as a restore.
void SetPipeRestoring();
void ClearPipeRestoring();
// Called every race frame; nothing to do.
void TickPiping();

// Entering (the replay is off): remembers *saved_a and *saved_b (the frame
// period for a NULL pointer), speed 1, halted, direction +1, replay clock =
// game time, head = newest, on_enter(), then the replay is on and
// after_switch() runs. Leaving: winds to newest with the callbacks, puts the
// speed back, removes the reverse-sample hook, on_leave(), writes the
// remembered values back (a frame period into the frame period, the others
// through the pointers given), then the replay is off and after_switch() runs.
// Any routine or pointer may be NULL. Returns 0 when there is no buffer
// (nothing changes), else 1.
int SwitchActionReplay(void (*on_enter)(), void (*on_leave)(), void (*after_switch)(),
                       const tReplay_step_callbacks* callbacks, uint32_t* saved_a, uint32_t* saved_b);

// ---------------------------------------------------------------- recording
// Each does nothing unless a buffer exists, the replay is off and the race
// loop runs.

int IsPipeRecording();
// Starts a group of kind; an open group is committed first and reopened,
// empty, when this one ends. Opens beyond kPipe_max_depth are refused, and
// their chunks dropped, until their matching close.
void OpenPipeGroup(int kind);
// Commits the open group (a group without chunks is not stored); with reopen
// the enclosing group, if any, is reopened empty.
void ClosePipeGroup(int reopen);
void EndPipeGroup();  // ClosePipeGroup(1)
// Appends key and length payload bytes to the open group when they fit;
// the chunk takes the open group's kind.
void AppendPipeChunk(int kind, tPipe_key key, const void* payload, uint32_t length);

// One field of AppendPipeChunkFields: width 1, 2 or 4 stores that many low
// bytes of value; any other positive width copies that many bytes from bytes
// (nothing when NULL); a negative width stores number as a 4-byte float.
// Offsets count from the start of the payload, a float's from the chunk's
// start as it would be before a 4-byte key (payload offset + 4).
struct tPipe_field {
  int32_t width = 0;
  uint32_t offset = 0;
  uint32_t value = 0;
  const void* bytes = nullptr;
  float number = 0.0f;
};
// Builds the chunk from fields in a zeroed frame; its payload is the kind's
// fixed size plus its size rule applied to the frame. Fields outside the
// frame are skipped.
void AppendPipeChunkFields(int kind, tPipe_key key, std::span<const tPipe_field> fields);
// A group of kind holding the one chunk.
void PipeOneChunk(int kind, tPipe_key key, const void* payload, uint32_t length);
void PipeOneChunkFields(int kind, tPipe_key key, std::span<const tPipe_field> fields);

// ---------------------------------------------------------------- walking and search

// A group's fields and a chunk's key and payload (chunk: the key's address).
int PipeGroupKind(const uint8_t* group);
uint32_t PipeGroupCount(const uint8_t* group);
const uint8_t* PipeGroupChunks(const uint8_t* group);
tPipe_key PipeChunkKey(const uint8_t* chunk);
const uint8_t* PipeChunkPayload(const uint8_t* chunk);
// A chunk's payload as T (T's size must not exceed the chunk's payload).
template <typename T>
T ReadPipePayload(const uint8_t* chunk);

// Key + fixed + variable bytes.
uint32_t GetChunkSize(const uint8_t* chunk, int kind);
// 10 + the chunk sizes; an odd size, or a kind outside the table, is fatal
// error 98.
uint32_t GetGroupSize(const uint8_t* group);
// Moves cursor to the start of the previous group (at the buffer start it goes
// on from the wrap limit) and returns 0; returns 1, leaving it, at oldest.
int StepBackOneGroup(const uint8_t*& cursor);
// Moves cursor past its chunk unless that reaches chunks_end, or while
// restoring.
void AdvanceToNextChunk(const uint8_t*& cursor, int kind, const uint8_t* chunks_end);
// From the group before group backwards (at most kPipe_search_limit groups
// unless the kind searches to oldest, never past oldest): the first chunk of
// kind whose key matches (in its low 12 bits unless the kind's keys are
// matched whole), or NULL.
const uint8_t* FindPreviousPipeChunk(const uint8_t* group, int kind, tPipe_key key);
// From the head forwards to newest: the first chunk of kind with exactly key.
const uint8_t* FindUpcomingPipeChunk(int kind, tPipe_key key);

// Walks groups from cursor in the direction of play, handing each group of
// kind to on_chunks(first chunk, count, time, user), where time is the last
// frame time met (starting at time); a non-zero answer stops the walk, as does
// keep_going(time, user) answering 0 (NULL: walk to the end). The cursor ends
// past the last group looked at.
using tPipe_group_fn = int (*)(const uint8_t* chunks, uint32_t count, uint32_t time, void* user);
using tPipe_keep_going_fn = int (*)(uint32_t time, void* user);
void WalkReplayGroups(const uint8_t*& cursor, int kind, uint32_t time, tPipe_group_fn on_chunks,
                      tPipe_keep_going_fn keep_going, void* user);
// The time of the first frame-time group after the oldest group, or 0.
uint32_t GetOldestReplayTime();

// ---------------------------------------------------------------- playback

// |n| steps, forwards for n > 0, backwards for n < 0. Stops early when a step
// leaves the head where it was (the speed then becomes 0 and the replay
// halted) or key command 0 is down.
void StepReplayGroups(int n, const tReplay_step_callbacks* callbacks);
// StepReplayGroups by the speed truncated towards zero; nothing while paused.
void StepReplayBySpeed(const tReplay_step_callbacks* callbacks);
void WindReplayToNewest(const tReplay_step_callbacks* callbacks);
void RewindReplayToOldest(const tReplay_step_callbacks* callbacks);
// Plays backwards the sounds of the groups walked from start_head whose
// samples end between now and start_time (nothing while winding).
void PlayReversedReplaySounds(const uint8_t* start_head, uint32_t start_time, uint32_t now);
// The sound library reverses samples before playing them, or stops doing so.
void InstallReverseSampleHook();
void RemoveReverseSampleHook();

// ---------------------------------------------------------------- templates

template <typename T>
T ReadPipePayload(const uint8_t* chunk) {
  T value;
  std::memcpy(&value, PipeChunkPayload(chunk), sizeof value);
  return value;
}
