// The N7 library's own state and the helpers its parts share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "sound/n7/n7.h"

// The library state (one instance).
struct tN7_state {
  bool enabled;
  int last_error;
  int in_car;
  uint32_t tag_counter;
  uint32_t last_service_time;
  uint32_t dt;  // ms between the last two service ticks
  tN7_outlet* outlets;
  int outlet_count;
  uint32_t next_outlet_id;
  tN7_source* sources;
  int source_count;
  tN7_descriptor* bank_head;  // the sentinel
  tN7_descriptor* bank_tail;
  int bank_count;         // entries after the sentinel
  tN7_channel* released;  // channels of released outlets, freed at shutdown
  tN7_sample_filter filter;
  tN7_sample_filter unfilter;
  bool filtering;
  bool platform_initialised;
  tN7_channel scratch;  // a positional sound being prepared
  // Random volumes and pitches: a sequence of the library's own, since
  // whether a sound starts can hang on the mixer's clock (a sound still
  // playing), which the game's sequence must never follow.
  uint32_t random_state;
};
extern tN7_state gN7;

// Sets the last error and returns it.
inline int N7Fail(int code) {
  gN7.last_error = code;
  return code;
}

// A float or double truncated towards zero into int, NaN as 0, clamped.
int N7Trunc(double value);
// left + right volume held to 0..510: the bank's volumes are any int, and
// their sum must not overflow.
inline int N7VolumeSum(const tN7_channel* c) {
  int64_t s = static_cast<int64_t>(c->left_volume) + c->right_volume;
  return static_cast<int>(s < 0 ? 0 : s > 510 ? 510 : s);
}
// The next tag for outlet.
tN7_tag N7NewTag(const tN7_outlet* outlet);
// A free channel of outlet for a sound of importance, or NULL (see the core).
tN7_channel* N7AllocateChannel(tN7_outlet* outlet, int64_t importance);
// Calls the filter or unfilter before a sample starts.
void N7ApplySampleFilter(tN7_channel* channel);
// ---------------------------------------------------------------- bank text
// The bank being parsed: the whole text, ending in a zero, and where the
// parse stands (the start of a field line between fields).
struct tN7_parse {
  const char* at;
};
// The length of an open stream from its position to its end (the position
// is kept); -1 when it cannot be measured (a pipe).
long N7FileLength(FILE* stream);
// The file's bytes plus a terminating zero (memory class kMem_N7_sample), or
// NULL with error 4 (open, size or read failed) or 3 (memory).
char* N7ReadWholeFile(const char* path);
// Moves to the start of the next line (or the end of the text).
void N7SkipLine(tN7_parse* p);
// Moves past every line that does not start with a letter, a digit or '-'.
void N7SkipCommentLines(tN7_parse* p);
// Moves past the characters a field's value took.
void N7Advance(tN7_parse* p, size_t consumed);
// N7SkipLine, then N7SkipCommentLines: the start of the next field.
void N7NextLine(tN7_parse* p);
// prefix + the field's text up to its first white space, in a new string
// (memory class kMem_N7_scan_name), then the next field; NULL for an empty
// name or without memory.
char* N7ReadName(tN7_parse* p, std::string_view prefix);
// One bank entry appended to the list: 1 to go on, 0 to stop (end of text,
// a field that does not parse, a failed preload).
int N7ParseSoundBankEntry(tN7_parse* p, std::string_view prefix, int variant);

// Loads / releases the sample of one entry (no alias lookup).
int N7LoadDescriptorSample(tN7_descriptor* d);
void N7ReleaseDescriptorSample(tN7_descriptor* d);
// The bank's random frequency of entry d (its sample rate drawn within the pitch range).
int N7BankRandomFrequency(const tN7_descriptor* d);
// frequency x pitch / 65536 and, unless the outlet is pitch-only, x speed /
// 65536 (-1 stands for 65536; each product truncated).
int N7ScaleFrequency(int frequency, const tN7_outlet* outlet, int pitch, int speed);
// Every channel of every outlet, in list order.
template <typename Fn>
void N7ForEachChannel(Fn fn) {
  for (tN7_outlet* o = gN7.outlets; o; o = o->next)
    for (tN7_channel* c = o->channels; c;) {
      tN7_channel* next = c->next;
      fn(c);
      c = next;
    }
}
// The library's lists (outlets, sources, playing buffers) link through prev and next.
template <typename T>
void N7ListAppend(T** head, T* node) {
  T** link = head;
  node->prev = nullptr;
  while (*link) {
    node->prev = *link;
    link = &(*link)->next;
  }
  *link = node;
  node->next = nullptr;
}
template <typename T>
void N7ListUnlink(T** head, T* node) {
  if (node->prev)
    node->prev->next = node->next;
  else
    *head = node->next;
  if (node->next) node->next->prev = node->prev;
  node->prev = node->next = nullptr;
}
// Forgets every reference channels hold to source (before it is freed).
void N7DetachSource(const tN7_source* source);
// Resets the listener and environment to their defaults.
void N7Reset3D();
// Resets the CD and MIDI state.
void N7ResetCDAndMIDI();
// Closes the CD device when it is open (platform shutdown).
void N7CloseCDDevice();
// The device side of CD audio and MIDI. Opens the CD device: 1, or 0 when
// there is none (always, here).
int N7OpenCDDevice();
// Brings the media-present flag up to date (no media without a device).
void N7CDCheckMedia();
// Plays the channel's track: 0, or 16 without media.
int N7PlayCDTrack(tN7_channel* channel);
// Stops the track; the channel becomes release-pending.
void N7StopCDTrack(tN7_channel* channel);
// Opens and plays the channel's song: 0, or 15 when it cannot (always, here).
int N7OpenAndPlayMIDI(tN7_channel* channel);
// Closes the open song device; an active channel becomes release-pending.
void N7CloseMIDI(tN7_channel* channel);
// The platform's pitch-only default for new outlets.
uint32_t N7PlatformPitchOnlyDefault();
// The cached current directory (read at platform initialisation).
const char* N7GetCurrentDirectory();

// ---------------------------------------------------------------- back end and mixer

// A loaded sample's buffer: the data chunk's bytes and format, and the voice
// that plays them. The voice fields are read by the audio thread: change them
// only between N7MixerLock and N7MixerUnlock.
struct tN7_buffer {
  uint8_t* data;   // owned; whole frames
  uint32_t bytes;  // data size
  uint32_t frames;
  uint32_t rate;  // recorded frames per second
  uint16_t channels, bits, block_align;
  // The voice.
  uint64_t position;              // 32.32 frames
  uint64_t step;                  // 32.32 frames per output frame
  int32_t gain_left, gain_right;  // 1.15 fixed point
  int32_t volume, pan;            // hundredths of a decibel, as last set
  bool playing, looping;
  bool listed;  // in the mixer's playing list
  // The game's own view of the voice on the stepped clock: started at
  // started_ms, until its end by that clock or a stop (game thread only).
  uint32_t started_ms;
  bool started;
  tN7_buffer* prev;
  tN7_buffer* next;
};

// Opens / closes the device of the chosen kind; false when none opened.
bool N7MixerOpen(tN7_device_kind kind);
void N7MixerClose();
// Guards the voices: the device lock, or for the null device a catch-up of
// the voices to the game clock.
void N7MixerLock();
void N7MixerUnlock();
// True when the voices move by a device's own time, not the game clock.
bool N7MixerOnDevice();
// Puts a buffer in / takes it out of the playing list (under the lock).
void N7MixerList(tN7_buffer* b);
void N7MixerUnlist(tN7_buffer* b);
// Gains from volume and pan (hundredths of a decibel) into b (under the lock).
void N7MixerSetGains(tN7_buffer* b, int volume, int pan);
