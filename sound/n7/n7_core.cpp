// The library core: start-up and shut-down, outlets and channels, tags,
// starting, changing and stopping sounds, channel stealing, the sample filter
// and the per-frame service tick.
#include <climits>
#include <cmath>

#include "engine/core/qv_core.h"
#include "os/os.h"
#include "services/memory_classes.h"
#include "services/random.h"
#include "sound/n7/n7_local.h"

// Runs sounds from start to release on state shared through gN7: the bank's descriptors, the
// outlets with their channels, the tag counter and the last error. A start looks up the
// descriptor, claims a channel in the outlet, loads a missing sample, fills the channel, plays it
// by type and returns a tag; later calls find the channel again by that tag. Stopping a sample
// only marks its channel, and N7Service does the actual release, so channels come back only while
// the tick keeps running. N7Init has to come first, and most entry points return 0 at once while
// the library is disabled.
tN7_state gN7{};

namespace {

// A negative volume asks for the default of 128, not for silence: -1 gives 128, 0 stays 0 and 300
// gives 255.
int ClampVolume(int v) {
  if (v < 0) return 128;
  return v > 255 ? 255 : v;
}

// The loudness a channel stands for when channels are taken from others.
int64_t Importance(const tN7_channel* c) {
  if (!c->descriptor) return 0;
  // The 1 added to the volumes lets a silent sound still rank by its priority. Both volumes at 128
  // with priority 10 give 257 x 10 = 2570. The sum is widened to 64 bits first, so a large
  // priority from the bank cannot overflow it.
  return (static_cast<int64_t>(c->left_volume) + c->right_volume + 1) * c->descriptor->priority;
}

// Fills a channel that starts plainly and plays it by type; the tag or 0.
tN7_tag PlayNewChannel(tN7_channel* c, tN7_descriptor* d, int repeats) {
  // A song another id left in the channel is closed first.
  if (c->type == kN7_type_midi && c->descriptor && c->descriptor->id != d->id) N7ReleaseMIDI(c->tag);
  c->spatial = kN7_plain;
  c->source = nullptr;
  c->descriptor = d;
  c->type = d->type;
  c->release_pending = 0;
  // Zero repeats means a loop to N7PlayBuffer, so a negative count loops too.
  c->repeats = repeats < 0 ? 0 : repeats;
  c->stopped = 0;
  // The tag, type and descriptor have to be in place before the sample filter runs: the filter
  // gets only the tag and must find this channel through it.
  c->tag = N7NewTag(c->outlet);
  switch (d->type) {
    case kN7_type_sample:
      N7ApplySampleFilter(c);
      if (!N7PlayBuffer(c)) {
        // N7AllocateChannel has already marked the channel active. A failed start hands it back
        // through release_pending, and the next service tick makes it free again.
        c->release_pending = 1;
        N7Fail(kN7_err_play);
        return 0;
      }
      break;
    case kN7_type_midi:
      if (N7StartMIDI(c) != 0) {
        c->release_pending = 1;
        N7Fail(kN7_err_midi_start);
        return 0;
      }
      N7SetMIDIVolume(c, N7VolumeSum(c) / 2);
      break;
    case kN7_type_cd:
      if (N7CDStartChannel(c) != 0) {
        c->release_pending = 1;
        N7Fail(kN7_err_cd_start);
        return 0;
      }
      break;
    default:
      break;
  }
  return c->tag;
}

// Loads a sample entry's sample when it is missing; false (error 8) when that fails.
bool EnsureLoaded(tN7_channel* c, tN7_descriptor* d) {
  // The header doubles as the mark of a loaded sample: N7LoadDescriptorSample sets it together
  // with the buffer, and only when both exist.
  if (d->type != kN7_type_sample || d->header) return true;
  if (N7LoadDescriptorSample(d) == 0) return true;
  if (c) c->release_pending = 1;
  N7Fail(kN7_err_sample_load);
  return false;
}

void N7RandomizeChannelParams(tN7_channel* c, const tN7_descriptor* d) {
  c->left_volume = c->right_volume = N7RandomVolume(d->min_volume, d->max_volume, 128);
  // A frequency of 0 stands for the recorded rate, which StepFor puts in. It stays 0 for a sample
  // that has no header yet, since the rate to vary is read from there.
  c->frequency = 0;
  if (d->type == kN7_type_sample && d->header) c->frequency = N7BankRandomFrequency(d);
}

void FreeChannelList(tN7_channel* c) {
  while (c) {
    tN7_channel* next = c->next;
    N7MemFree(c);
    c = next;
  }
}

}  // namespace

// ---------------------------------------------------------------- helpers

int N7Trunc(double value) {
  // Converting NaN or a value outside int's range is undefined in C++, so these cases are settled
  // before the cast. The cast itself drops the fraction towards zero: -2.7 becomes -2.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

tN7_tag N7NewTag(const tN7_outlet* outlet) {
  // The counter moves in steps of 256, which leaves the low byte free for the outlet's id: counter
  // 512 and outlet 3 give tag 515, and N7FindChannel gets 3 back with its mask. This holds for ids
  // up to 255. Raising the counter before use keeps the first tag of outlet 0 from being 0, the
  // value that means no tag.
  gN7.tag_counter += 256;
  return gN7.tag_counter | outlet->id;
}

void* N7MemAllocate(uint32_t size, uint8_t mem_class) { return QvMemAllocate(size, mem_class); }
void N7MemFree(void* block) { QvMemFree(block); }

int N7RandomVolume(int min, int max, int fallback) {
  if (min == -1) return fallback;
  // The upper bound is left out: 100 and 110 give 100 to 109. The difference is taken in 64 bits,
  // as two distant ints could overflow it.
  if (min < max) return static_cast<int>(min + RandomNextOf(&gN7.random_state) % (static_cast<int64_t>(max) - min));
  return min;
}

int N7RandomPitch(int min, int max, int rate) {
  if (min == -1 || min >= max) return rate;
  // The draw is even in the logarithm, so equal ratios are equally likely, not equal steps. With
  // factors 32768 (0.5) and 131072 (2.0), a draw half way gives about 65536, the unchanged rate.
  double lo = std::log(static_cast<double>(min));
  double hi = std::log(static_cast<double>(max));
  double u = lo + (hi - lo) * RandomNextOf(&gN7.random_state) / static_cast<double>(kRandom_max);
  return N7Trunc(rate * std::exp(u) / 65536.0);
}

int N7BankRandomFrequency(const tN7_descriptor* d) {
  return N7RandomPitch(d->min_pitch, d->max_pitch, static_cast<int>(d->header ? d->header->sample_rate : 0));
}

int N7ScaleFrequency(int frequency, const tN7_outlet* outlet, int pitch, int speed) {
  if (pitch == -1) pitch = 65536;
  if (speed == -1) speed = 65536;
  // Both factors are 16.16, with -1 for 1.0. From 22050, pitch 131072 gives 44100, and speed 32768
  // brings it back to 22050 unless the outlet is pitch-only. A frequency of 0 stays 0 and so still
  // means the recorded rate.
  frequency = N7Trunc(frequency * (pitch / 65536.0));
  if (!outlet || !outlet->pitch_only) frequency = N7Trunc(frequency * (speed / 65536.0));
  return frequency;
}

// ---------------------------------------------------------------- lifecycle

int N7Init(const char* bank_path, int variant) {
  // The lists are dropped here, not freed, so N7Shutdown has to run before a second N7Init. With
  // no outlets left, the N7Disable below has no channels to stop.
  gN7.outlet_count = 0;
  gN7.source_count = 0;
  gN7.next_outlet_id = 0;
  gN7.outlets = nullptr;
  gN7.sources = nullptr;
  gN7.bank_head = gN7.bank_tail = nullptr;
  gN7.bank_count = 0;
  N7Disable();
  N7MIDIDisable();
  N7CDDisable();
  N7ResetCDAndMIDI();
  N7Reset3D();
  gN7.filtering = false;
  gN7.filter = gN7.unfilter = nullptr;
  // N7PlatformInit enables the library once the mixer is open. N7LoadSoundBank depends on that, as
  // it reads nothing while disabled.
  if (!N7PlatformInit()) return kN7_init_no_platform;
  gN7.platform_initialised = true;
  // The sentinel keeps the bank list from being empty, so appending an entry and removing the last
  // one can follow the tail without a null check.
  auto* sentinel = static_cast<tN7_descriptor*>(N7MemAllocate(sizeof(tN7_descriptor), kMem_N7_sentinel));
  if (!sentinel) return kN7_init_no_memory;
  sentinel->id = kN7_sentinel_id;
  gN7.bank_head = gN7.bank_tail = sentinel;
  // Only a bank file that cannot be read fails here. At an entry that does not parse, loading ends
  // with 0 and the entries before it stay usable.
  if (N7LoadSoundBank(bank_path, variant) != 0) return kN7_init_no_bank;
  gN7.last_service_time = OsClockMs();
  gN7.released = nullptr;
  return kN7_init_ok;
}

int N7Shutdown() {
  N7StopAllSounds();
  N7MIDIDisable();
  N7CDDisable();
  if (gN7.enabled) {
    // Disabling before the bank is freed matters: N7ReleaseOutlet below calls N7StopOutletSounds,
    // which now returns at once and does not follow channel descriptors that are already gone.
    N7Disable();
    for (tN7_descriptor* d = gN7.bank_head; d;) {
      tN7_descriptor* next = d->next;
      N7ReleaseDescriptorSample(d);
      N7MemFree(d->file_name);
      N7MemFree(d);
      d = next;
    }
    gN7.bank_head = gN7.bank_tail = nullptr;
    gN7.bank_count = 0;
    while (gN7.outlets) N7ReleaseOutlet(gN7.outlets);
    FreeChannelList(gN7.released);
    gN7.released = nullptr;
  }
  if (gN7.platform_initialised) {
    N7PlatformShutdown();
    gN7.platform_initialised = false;
  }
  return 0;
}

void N7Enable() { gN7.enabled = true; }

int N7Disable() {
  // The sounds are stopped first, because N7StopAllSounds does nothing once enabled is false.
  int result = N7StopAllSounds();
  gN7.enabled = false;
  return result;
}

int N7ToggleEnabled() {
  if (gN7.enabled) return N7Disable();
  N7Enable();
  return 0;
}

int N7IsEnabled() { return gN7.enabled ? 1 : 0; }
int N7GetLastError() { return gN7.last_error; }

// ---------------------------------------------------------------- outlets and channels

tN7_outlet* N7CreateOutlet(int count) {
  auto* o = static_cast<tN7_outlet*>(N7MemAllocate(sizeof(tN7_outlet), kMem_N7_outlet));
  if (!o) {
    N7Fail(kN7_err_memory);
    return nullptr;
  }
  int made = 0;
  tN7_channel** tail = &o->channels;
  // Running out of memory part way leaves an outlet with fewer channels, and channel_count holds
  // the number made. Only an outlet with no channel at all fails, which includes a count of 0 or
  // less.
  for (; made < count; ++made) {
    auto* c = static_cast<tN7_channel*>(N7MemAllocate(sizeof(tN7_channel), kMem_N7_channel));
    if (!c) break;
    c->outlet = o;
    c->volume_factor = 1.0f;
    *tail = c;
    tail = &c->next;
  }
  if (made == 0) {
    N7MemFree(o);
    N7Fail(kN7_err_memory);
    return nullptr;
  }
  N7ListAppend(&gN7.outlets, o);
  o->channel_count = made;
  o->id = gN7.next_outlet_id++;
  o->pitch_only = N7PlatformPitchOnlyDefault();
  ++gN7.outlet_count;
  return o;
}

int N7ReleaseOutlet(tN7_outlet* outlet) {
  if (!outlet) return N7Fail(kN7_err_unknown_sound);
  N7StopOutletSounds(outlet);
  // Sources keep no pointer into the freed outlet: they play nothing until rebound.
  for (tN7_source* s = gN7.sources; s; s = s->next) {
    if (s->current_channel && s->current_channel->outlet == outlet) {
      s->current_channel = nullptr;
      s->current_tag = 0;
    }
    if (s->outlet == outlet) s->outlet = nullptr;
  }
  for (tN7_channel* c = outlet->channels; c;) {
    tN7_channel* next = c->next;
    *c = tN7_channel{};
    // Cleared channels are parked on the released list until N7Shutdown, so a channel pointer
    // still held elsewhere reads valid memory with tag 0.
    c->next = gN7.released;
    gN7.released = c;
    c = next;
  }
  N7ListUnlink(&gN7.outlets, outlet);
  --gN7.outlet_count;
  N7MemFree(outlet);
  return 0;
}

int N7GetOutletChannelCount(const tN7_outlet* outlet) { return outlet ? outlet->channel_count : 0; }
int N7GetOutletPitchOnly(const tN7_outlet* outlet) { return outlet ? static_cast<int>(outlet->pitch_only) : 0; }

int N7SetChannelDevice(tN7_channel* channel, uint32_t device) {
  if (channel) channel->device_id = device;
  return 0;
}

int N7CountPlayingInOutlet(const tN7_outlet* outlet) {
  if (!gN7.enabled || !outlet) return 0;
  int n = 0;
  // A stopped sample still counts until the service tick completes its release, because active
  // stays set until then.
  for (const tN7_channel* c = outlet->channels; c; c = c->next) n += c->active ? 1 : 0;
  return n;
}

tN7_descriptor* N7FindDescriptor(int id) {
  if (!gN7.bank_head) return nullptr;
  // An alias chain that comes back to an entry it passed would never end:
  // no chain is longer than the bank.
  for (int hops = 0; hops <= gN7.bank_count; ++hops) {
    // Each hop searches from the head, so of two entries with one id the earlier is found. The
    // result is the entry at the end of the alias chain, whose id may differ from the one asked
    // for.
    tN7_descriptor* d = gN7.bank_head;
    while (d && d->id != id) d = d->next;
    if (!d || d->alias_id < 0) return d;
    id = d->alias_id;
  }
  return nullptr;
}

tN7_channel* N7FindChannel(tN7_tag tag) {
  // Released channels other than MIDI carry tag 0, so a search for 0 would return an idle channel.
  if (tag == 0) return nullptr;
  for (tN7_outlet* o = gN7.outlets; o; o = o->next) {
    if (o->id != (tag & 0xFFu)) continue;
    for (tN7_channel* c = o->channels; c; c = c->next)
      if (c->tag == tag) return c;
  }
  return nullptr;
}

tN7_channel* N7AllocateChannel(tN7_outlet* outlet, int64_t importance) {
  // On a tie the later channel becomes the candidate, and taking it needs strictly more
  // importance. With channels at 300, 200 and 200 the third is chosen: a new sound of 200 stops
  // nothing, one of 201 stops it.
  tN7_channel* candidate = outlet->channels;
  auto candidate_importance = [&] { return candidate->release_pending ? 0 : Importance(candidate); };
  for (tN7_channel* c = outlet->channels; c; c = c->next) {
    if (!c->active && !c->release_pending) {
      c->active = 1;
      return c;
    }
    // The walk weighs the candidate by its own sound, even one already being
    // released: only the steal below counts such a candidate as nothing.
    if (c->active && !c->release_pending && Importance(candidate) >= Importance(c)) candidate = c;
  }
  // All busy: a less important sound gives up its channel, which is free
  // after the next service tick; this start still fails.
  if (candidate && importance > candidate_importance() && !candidate->release_pending) N7StopChannel(candidate);
  return nullptr;
}

// ---------------------------------------------------------------- starting

tN7_tag N7StartSound(tN7_outlet* outlet, int id) {
  if (!gN7.enabled) return 0;
  tN7_descriptor* d = outlet ? N7FindDescriptor(id) : nullptr;
  if (!d) {
    N7Fail(kN7_err_unknown_sound);
    return 0;
  }
  tN7_channel* s = &gN7.scratch;
  // The volume is drawn before a channel is claimed because the claim is weighed by it. Twice the
  // volume plus 1 is on the same scale as Importance, where left and right are added.
  N7RandomizeChannelParams(s, d);
  tN7_channel* c = N7AllocateChannel(outlet, (2 * static_cast<int64_t>(s->left_volume) + 1) * d->priority);
  if (!c) {
    N7Fail(kN7_err_no_channel);
    return 0;
  }
  c->left_volume = N7Trunc(s->left_volume * c->volume_factor);
  c->right_volume = N7Trunc(s->right_volume * c->volume_factor);
  c->frequency = s->frequency;
  if (!EnsureLoaded(c, d)) return 0;
  return PlayNewChannel(c, d, d->repeats);
}

tN7_tag N7StartSoundWithOptions(tN7_outlet* outlet, int id, int repeats, int left, int right, int pitch, int speed) {
  if (!gN7.enabled) return 0;
  tN7_descriptor* d = outlet ? N7FindDescriptor(id) : nullptr;
  if (!d) {
    N7Fail(kN7_err_unknown_sound);
    return 0;
  }
  left = ClampVolume(left);
  right = ClampVolume(right);
  tN7_channel* s = &gN7.scratch;
  // Only the drawn frequency is used from here; the volumes are the caller's.
  N7RandomizeChannelParams(s, d);
  tN7_channel* c = N7AllocateChannel(outlet, (static_cast<int64_t>(left) + right + 1) * d->priority);
  if (!c) {
    N7Fail(kN7_err_no_channel);
    return 0;
  }
  c->left_volume = N7Trunc(left * c->volume_factor);
  c->right_volume = N7Trunc(right * c->volume_factor);
  c->frequency = N7ScaleFrequency(s->frequency, outlet, pitch, speed);
  if (!EnsureLoaded(c, d)) return 0;
  return PlayNewChannel(c, d, repeats);
}

// ---------------------------------------------------------------- changing

int N7ChangeVolume(tN7_tag tag, int volume) {
  if (!gN7.enabled) return 0;
  tN7_channel* c = N7FindChannel(tag);
  if (!c) return N7Fail(kN7_err_no_tag);
  volume = ClampVolume(volume);
  switch (c->type) {
    case kN7_type_sample:
      c->left_volume = c->right_volume = N7Trunc(volume * c->volume_factor);
      if (!N7SetBufferVolumePan(c)) return N7Fail(kN7_err_change);
      break;
    case kN7_type_midi:
      N7SetMIDIVolume(c, volume);
      break;
    case kN7_type_cd:
      N7SetCDVolume(volume);
      break;
    default:
      break;
  }
  return 0;
}

int N7ChangeLRVolume(tN7_tag tag, int left, int right) {
  if (!gN7.enabled) return 0;
  tN7_channel* c = N7FindChannel(tag);
  if (!c) return N7Fail(kN7_err_no_tag);
  left = ClampVolume(left);
  right = ClampVolume(right);
  if (c->type == kN7_type_sample) {
    c->left_volume = N7Trunc(c->volume_factor * left);
    c->right_volume = N7Trunc(c->volume_factor * right);
    if (!N7SetBufferVolumePan(c)) return N7Fail(kN7_err_change);
  } else if (c->type == kN7_type_midi) {
    N7SetMIDIVolume(c, N7VolumeSum(c) / 2);
  }
  return 0;
}

int N7ChangePitch(tN7_tag tag, int pitch) {
  if (!gN7.enabled) return 0;
  tN7_channel* c = N7FindChannel(tag);
  if (!c) return N7Fail(kN7_err_no_tag);
  if (c->type != kN7_type_sample || !c->descriptor || !c->descriptor->header) return 0;
  if (pitch == -1) pitch = 65536;
  // The factor applies to the recorded rate, not to the current frequency, so repeated calls do
  // not add up: 32768 on a 22050 sample gives 11025 every time.
  c->frequency = N7Trunc(pitch / 65536.0 * c->descriptor->header->sample_rate);
  if (!N7SetBufferFrequency(c)) return N7Fail(kN7_err_change);
  return 0;
}

int N7ChangeSpeed(tN7_tag tag, int speed) {
  if (!gN7.enabled) return 0;
  return N7ChangeSpeedRaw(tag, speed);
}

int N7ChangeSpeedRaw(tN7_tag tag, int speed) {
  tN7_channel* c = N7FindChannel(tag);
  if (!c) return N7Fail(kN7_err_no_tag);
  switch (c->type) {
    case kN7_type_sample:
      // A buffer has a single playing rate, so for samples speed and pitch set the same value and
      // the later call replaces the earlier.
      return N7ChangePitch(tag, speed);
    case kN7_type_midi:
      return N7SetMIDITempo(tag, speed);
    default:
      return 1;
  }
}

int N7SetOutletVolume(tN7_outlet* outlet, int volume) {
  if (!gN7.enabled || !outlet) return 0;
  volume = volume < 10 ? 10 : volume > 255 ? 255 : volume;
  for (tN7_channel* c = outlet->channels; c; c = c->next) {
    c->volume_factor = 1.0f;
    if (c->active) N7ChangeVolume(c->tag, volume);
  }
  return 0;
}

int N7SetAllOutletsVolume(int volume) {
  if (!gN7.enabled) return 0;
  if (volume > 255) volume = 255;
  // The default is put in here because N7SetOutletVolume would raise a negative volume to its
  // floor of 10.
  if (volume < 0) volume = 128;
  for (tN7_outlet* o = gN7.outlets; o; o = o->next) N7SetOutletVolume(o, volume);
  return 0;
}

// ---------------------------------------------------------------- stopping

int N7StopChannel(tN7_channel* c) {
  if (!c || c->tag == 0) return N7Fail(kN7_err_no_tag);
  c->stopped = 1;
  if (c->active) c->release_pending = 1;
  int result = 0;
  switch (c->type) {
    case kN7_type_sample:
      // The source is detached only if it still points at this channel; it may have moved on to
      // another one.
      if (c->source && c->source->current_channel == c) {
        c->source->current_channel = nullptr;
        c->source->current_tag = 0;
        c->source->volume = 0;
      }
      if (!N7StopBuffer(c)) result = N7Fail(kN7_err_change);
      break;
    case kN7_type_midi:
      if (N7StopMIDI(c) != 0) result = N7Fail(kN7_err_change);
      break;
    case kN7_type_cd:
      if (N7CDStopChannel(c) != 0) result = N7Fail(kN7_err_change);
      break;
    default:
      break;
  }
  if (c->descriptor && (c->descriptor->flags & kN7_flag_release_after_play)) N7ReleaseDescriptorSample(c->descriptor);
  c->repeats = 1;
  return result;
}

int N7StopSound(tN7_tag tag) {
  if (!gN7.enabled) return 0;
  tN7_channel* c = N7FindChannel(tag);
  if (!c) return N7Fail(kN7_err_no_tag);
  c->base_volume = 0;
  return N7StopChannel(c);
}

int N7StopOutletSounds(tN7_outlet* outlet) {
  if (!gN7.enabled || !outlet) return 0;
  for (tN7_channel* c = outlet->channels; c; c = c->next)
    if (c->active) N7StopChannel(c);
  return 0;
}

int N7StopAllSounds() {
  if (!gN7.enabled) return 0;
  for (tN7_outlet* o = gN7.outlets; o; o = o->next) N7StopOutletSounds(o);
  return 0;
}

// Asking can change state: for a sample that has ended, N7ChannelIsPlaying stops the buffer and
// marks the channel for release.
int N7SoundStillPlaying(tN7_tag tag) {
  if (!gN7.enabled) return 0;
  tN7_channel* c = N7FindChannel(tag);
  return c && N7ChannelIsPlaying(c) ? 1 : 0;
}

int N7GetSampleLengthMs(int id) {
  if (!gN7.enabled) return 0;
  const tN7_descriptor* d = N7FindDescriptor(id);
  // Only a loaded sample has a length, and a zero byte rate would divide by zero. For example,
  // 88200 bytes at 44100 per second give 2000 ms.
  if (!d || !d->header || d->header->bytes_per_second == 0) return 0;
  // By bytes per second, so 16-bit and stereo samples measure right too.
  return static_cast<int>(static_cast<uint64_t>(d->header->data_size) * 1000u / d->header->bytes_per_second);
}

// ---------------------------------------------------------------- the sample filter

int N7SetSampleFilters(tN7_sample_filter filter, tN7_sample_filter unfilter) {
  if (filter) gN7.filter = filter;
  // A null filter turns filtering off but keeps the old hook, which then also serves as the undo
  // when no unfilter is given. That suits a filter that undoes itself when applied twice, such as
  // a reversal.
  gN7.unfilter = unfilter ? unfilter : gN7.filter;
  gN7.filtering = filter != nullptr;
  return 0;
}

int N7IsFiltering() { return gN7.filtering; }

void N7ApplySampleFilter(tN7_channel* c) {
  tN7_descriptor* d = c->descriptor;
  if (!d) return;
  // The reversed mark belongs to the descriptor and records the state of its data, so each hook
  // runs once per change and not at every start. A change of filters reaches a sample at its next
  // start.
  if (gN7.filtering && !d->reversed) {
    if (gN7.filter) gN7.filter(1, c->tag);
    d->reversed = 1;
  } else if (!gN7.filtering && d->reversed) {
    if (gN7.unfilter) gN7.unfilter(1, c->tag);
    d->reversed = 0;
  }
}

// ---------------------------------------------------------------- the service tick

void N7Service(int in_car, int mode) {
  gN7.in_car = in_car;
  if (!gN7.enabled) return;
  uint32_t now = OsClockMs();
  // Unsigned subtraction stays right when the clock wraps: 5 now and 4294967291 before give 10.
  gN7.dt = now - gN7.last_service_time;
  gN7.last_service_time = now;
  // Polling comes before the walk, so a sample that has just ended is marked and released within
  // the same tick.
  N7PollAllChannels();
  if (mode == 1) {
    N7UpdateListener();
    N7ServiceSoundSources();
  }
  auto silence_source = [](tN7_source* s) { N7UpdateSoundSource(-1, s, -1.0f, -1, -1, 0, -1, -1); };
  N7ForEachChannel([&](tN7_channel* c) {
    if (c->release_pending) {
      c->release_pending = 0;
      if (c->descriptor && c->descriptor->flags == kN7_flag_release_after_play)
        N7ReleaseDescriptorSample(c->descriptor);
      c->active = 0;
      // A MIDI channel keeps its tag so that PlayNewChannel can still reach the old song through
      // N7ReleaseMIDI.
      if (c->type != kN7_type_midi) c->tag = 0;
    } else if (c->spatial != kN7_plain && c->active) {
      tN7_source* s = c->source;
      if (!N7Recalc3DChannel(c)) {
        if (!s)
          N7StopChannel(c);
        else if (s->active)
          silence_source(s);
      } else if (s && s->active && !N7SoundStillPlaying(c->tag)) {
        silence_source(s);
      }
    } else if (c->active && c->type == kN7_type_midi) {
      N7RestartMIDIIfFinished(c);
    }
  });
}
