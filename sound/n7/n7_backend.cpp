// The sample back end: the platform start-up (the audio device, the volume
// table), WAV files loaded into buffers, and playing, stopping, polling and
// setting volume, pan and frequency of the buffer a channel plays.
#include <cmath>
#include <cstring>

#include "os/os.h"
#include "services/binary_io.h"
#include "services/fatal_errors.h"
#include "services/memory_classes.h"
#include "sound/n7/n7_local.h"

namespace {

constexpr int kVolume_entries = 512;
constexpr int kMax_frequency = 100000;
constexpr int kMax_pan = 9999;

struct tPlatform {
  tN7_device_kind device;
  bool sound_created;
  uint32_t pitch_only_default;
  int volume_table[kVolume_entries];
  char current_dir[1024];
};
tPlatform gPlatform{};

void BuildVolumeTable() {
  for (int i = 0; i < kVolume_entries; ++i)
    gPlatform.volume_table[i] = N7Trunc(std::log10((i + 1) * 19.529296875) * 3333.0 - 4300.0 - 9999.0);
}

// The buffer a sample channel plays, or NULL.
tN7_buffer* ChannelBuffer(const tN7_channel* c) {
  const tN7_descriptor* d = c->descriptor;
  if (!d || d->type != kN7_type_sample || c->type != kN7_type_sample) return nullptr;
  return d->buffer;
}

uint64_t StepFor(int frequency, uint32_t rate) {
  if (frequency <= 0) frequency = static_cast<int>(rate);  // 0: the recorded rate
  if (frequency > kMax_frequency) frequency = kMax_frequency;
  return (static_cast<uint64_t>(frequency) << 32) / kOs_audio_rate;
}

// The mixer plays 8- and 16-bit PCM of one or two channels; a file in any
// other format fails its load as a buffer the device cannot make would, and
// a frame size that does not match the format would have it read past the
// sample's bytes.
bool PlayableFormat(const tN7_wave& w) {
  return w.format_tag == 1 && (w.channels == 1 || w.channels == 2) && (w.bits == 8 || w.bits == 16) &&
         w.block_align == w.channels * w.bits / 8 && w.sample_rate > 0 && w.data.size() >= w.block_align;
}

}  // namespace

void N7UseDevice(tN7_device_kind kind) { gPlatform.device = kind; }

int N7InitDirectSound() {
  if (!N7MixerOpen(gPlatform.device)) return 0;
  BuildVolumeTable();
  N7Enable();
  return 1;
}

int N7PlatformInit() {
  tN7_device_kind device = gPlatform.device;
  gPlatform = tPlatform{};
  gPlatform.device = device;
  if (!OsCurrentDir(gPlatform.current_dir, sizeof gPlatform.current_dir)) gPlatform.current_dir[0] = '\0';
  if (!N7InitDirectSound()) return 0;
  N7OpenCDDevice();  // without a drive CD audio stays disabled
  gPlatform.sound_created = true;
  gPlatform.pitch_only_default = 0;
  return 1;
}

void N7PlatformShutdown() {
  if (gPlatform.sound_created) N7MixerClose();
  gPlatform.sound_created = false;
  N7CloseCDDevice();
}

const char* N7GetCurrentDirectory() { return gPlatform.current_dir; }
uint32_t N7PlatformPitchOnlyDefault() { return gPlatform.pitch_only_default; }

int N7VolumeTableEntry(int index) {
  if (index < 0) index = 0;
  if (index >= kVolume_entries) index = kVolume_entries - 1;
  return gPlatform.volume_table[index];
}

tN7_buffer* N7LoadWaveIntoBuffer(const char* path, tN7_sound_header* header) {
  FILE* file = path ? OsFileOpen(path, "rb") : nullptr;
  if (!file) {
    N7Fail(kN7_err_file);
    return nullptr;
  }
  tByte_reader reader = ReaderFromStream(file, path);
  size_t size = ReaderRemaining(reader);
  if (size == 0 || size > UINT32_MAX) {
    fclose(file);
    N7Fail(kN7_err_file);
    return nullptr;
  }
  auto* image = static_cast<uint8_t*>(N7MemAllocate(static_cast<uint32_t>(size), kMem_N7_Windows_95_load_WAV_file));
  if (!image) {
    fclose(file);
    N7Fail(kN7_err_memory);
    return nullptr;
  }
  bool read = ReadBytes(&reader, image, size);
  fclose(file);
  tN7_wave w{};
  if (!read || !N7FindWaveChunks(std::span<const uint8_t>(image, size), &w) || !PlayableFormat(w)) {
    // Said on stderr, not to a silent log: otherwise a damaged sound file
    // goes unnamed, the game only quieter.
    LogQuoted("ERROR: .WAV file '%' is crap", path);
    N7MemFree(image);
    N7Fail(kN7_err_file);
    return nullptr;
  }
  // The mixer plays whole frames: a part frame that ends the data chunk is
  // left out of the buffer (the header keeps the chunk's size).
  uint32_t frames = static_cast<uint32_t>(w.data.size() / w.block_align);
  uint32_t bytes = frames * w.block_align;
  auto* b = static_cast<tN7_buffer*>(N7MemAllocate(sizeof(tN7_buffer), kMem_N7_sample));
  auto* data = static_cast<uint8_t*>(N7MemAllocate(bytes, kMem_N7_sample));
  if (!b || !data) {
    N7MemFree(b);
    N7MemFree(data);
    N7MemFree(image);
    N7Fail(kN7_err_memory);
    return nullptr;
  }
  memcpy(data, w.data.data(), bytes);
  N7MemFree(image);
  b->data = data;
  b->bytes = bytes;
  b->frames = frames;
  b->rate = w.sample_rate;
  b->channels = w.channels;
  b->bits = w.bits;
  b->block_align = w.block_align;
  b->step = StepFor(0, b->rate);
  N7MixerSetGains(b, 0, 0);
  *header =
      tN7_sound_header{static_cast<uint32_t>(w.data.size()), w.sample_rate, w.bytes_per_second, w.channels, 0, nullptr};
  return b;
}

void N7ReleaseBuffer(tN7_descriptor* d) {
  tN7_buffer* b = d->buffer;
  if (!b) return;
  N7MixerLock();
  N7MixerUnlist(b);
  b->playing = false;
  N7MixerUnlock();
  N7MemFree(b->data);
  N7MemFree(b);
  d->buffer = nullptr;
}

int N7SetBufferVolumePan(tN7_channel* c) {
  tN7_buffer* b = ChannelBuffer(c);
  if (!b) return 1;
  int s = N7VolumeSum(c);
  int pan = b->pan;
  // Plain sounds keep the buffer's pan; positional ones are panned.
  if ((c->left_volume || c->right_volume) && c->spatial != kN7_plain) {
    // (right - left) x 9999 / 510: one side alone at 255 pans half way,
    // -4999 or 4999; the ends need volumes beyond 0..255.
    pan = N7Trunc((static_cast<double>(c->right_volume) - c->left_volume) * 19.605882352941176);
    pan = pan < -kMax_pan ? -kMax_pan : pan > kMax_pan ? kMax_pan : pan;
  }
  N7MixerLock();
  N7MixerSetGains(b, gPlatform.volume_table[s], pan);
  N7MixerUnlock();
  return 1;
}

int N7SetBufferFrequency(tN7_channel* c) {
  tN7_buffer* b = ChannelBuffer(c);
  if (!b) return 1;
  uint64_t step = StepFor(c->frequency, b->rate);
  N7MixerLock();
  b->step = step;
  N7MixerUnlock();
  return 1;
}

int N7PlayBuffer(tN7_channel* c) {
  tN7_buffer* b = ChannelBuffer(c);
  // No buffer, no sound: the start fails (error 9) rather than play nothing
  // as a success.
  if (!b) return 0;
  N7SetBufferVolumePan(c);
  N7SetBufferFrequency(c);
  N7MixerLock();
  // A loop goes on where it is; a one-shot starts again from the beginning.
  b->looping = c->repeats == 0;
  if (!b->looping) b->position = 0;
  b->playing = true;
  N7MixerList(b);
  N7MixerUnlock();
  if (!b->looping || !b->started) b->started_ms = OsClockMs();
  b->started = true;
  return 1;
}

int N7StopBuffer(tN7_channel* c) {
  tN7_buffer* b = ChannelBuffer(c);
  if (!b) return 1;
  N7MixerLock();
  b->playing = false;
  N7MixerUnlist(b);
  N7MixerUnlock();
  b->started = false;
  if (c->active) c->release_pending = 1;
  return 1;
}

// A device plays in real time, but the stepped clock runs at the machine's
// speed: whether a sound still plays must follow the game clock there, or
// what the game does next (start it again, record it) depends on how fast
// the machine ran. A one-shot ends when the frames the device would have
// played since its start by that clock reach its length.
static bool PlayingByGameClock(const tN7_buffer* b) {
  if (!b->started) return false;
  if (b->looping) return true;
  if (b->step == 0) return true;
  const uint64_t played = static_cast<uint64_t>(OsClockMs() - b->started_ms) * kOs_audio_rate / 1000u;
  const uint64_t length = ((static_cast<uint64_t>(b->frames) << 32) + b->step - 1) / b->step;
  return played < length;
}

int N7ChannelIsPlaying(tN7_channel* c) {
  if (!c->descriptor) return 0;
  switch (c->type) {
    case kN7_type_sample: {
      tN7_buffer* b = ChannelBuffer(c);
      bool playing = false;
      if (b && N7MixerOnDevice() && OsClockIsStepped()) {
        playing = PlayingByGameClock(b);
      } else if (b) {
        N7MixerLock();
        playing = b->playing;
        N7MixerUnlock();
      }
      if (playing) return 1;
      N7StopBuffer(c);
      if (!b && c->active) c->release_pending = 1;
      return 0;
    }
    case kN7_type_midi:
      return N7MIDIFinished(c->tag) == 1 ? 0 : 1;
    case kN7_type_cd:
      return N7CDIsPlaying();
    default:
      return 0;
  }
}

int N7PollAllChannels() {
  int result = 0;
  N7ForEachChannel([&](tN7_channel* c) { result = N7ChannelIsPlaying(c); });
  return result;
}

int ReverseSampleForReplay(int, tN7_tag tag) {
  tN7_channel* c = N7FindChannel(tag);
  if (!c || c->type != kN7_type_sample) return N7Fail(kN7_err_no_tag);
  tN7_buffer* b = ChannelBuffer(c);
  if (!b) return 0;
  auto* reversed =
      static_cast<uint8_t*>(N7MemAllocate(b->bytes, kMem_N7_Windows_95_create_temp_buffer_space_to_reverse_sample));
  if (!reversed) return 0;
  // Whole frames in reverse order, into a new block: 16-bit and stereo frames
  // keep their bytes, and the mixer never sees a half-reversed buffer.
  for (uint32_t f = 0; f < b->frames; ++f)
    memcpy(reversed + static_cast<size_t>(f) * b->block_align,
           b->data + static_cast<size_t>(b->frames - 1 - f) * b->block_align, b->block_align);
  N7MixerLock();
  uint8_t* old = b->data;
  b->data = reversed;
  N7MixerUnlock();
  N7MemFree(old);
  return 0;
}
