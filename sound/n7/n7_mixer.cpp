// The software mixer: every playing buffer is a voice with a 32.32 position
// and step, left and right gains, and a loop flag; voices are mixed with
// linear interpolation into 44.1 kHz signed 16-bit stereo. The audio device's
// callback runs it on the audio thread under the device lock; the null device
// instead moves the voices on by the game clock whenever the lock is taken.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "os/os.h"
#include "services/fatal_errors.h"
#include "sound/n7/n7_local.h"

namespace {

constexpr int kChunk_frames = 1024;
constexpr int32_t kUnity_gain = 1 << 15;
// The most frames one catch-up of the null device moves (about six minutes).
constexpr uint64_t kMax_catch_up_frames = 1u << 24;

int32_t gMix[2 * kChunk_frames];  // the accumulator of one chunk
tN7_buffer* gPlaying = nullptr;
bool gOpen = false;
tN7_device_kind gKind = kN7_device_audio;
std::atomic<uint64_t> gMixed_frames{0};
uint32_t gNull_time = 0;   // the clock at the null device's last catch-up
uint64_t gNull_carry = 0;  // ms x rate not yet a whole frame

// One frame of a buffer as 16-bit left and right.
template <int kBits, int kChannels>
inline void ReadFrame(const uint8_t* data, uint32_t i, int32_t* left, int32_t* right) {
  if constexpr (kBits == 8) {
    const uint8_t* p = data + static_cast<size_t>(i) * kChannels;
    *left = (p[0] - 128) * 256;
    *right = kChannels == 2 ? (p[1] - 128) * 256 : *left;
  } else {
    const uint8_t* p = data + static_cast<size_t>(i) * 2 * kChannels;
    *left = static_cast<int16_t>(p[0] | p[1] << 8);
    *right = kChannels == 2 ? static_cast<int16_t>(p[2] | p[3] << 8) : *left;
  }
}

// The frame at pos, interpolated towards frame `next`.
template <int kBits, int kChannels>
inline void Interpolate(const uint8_t* data, uint64_t pos, uint32_t next, int32_t* left, int32_t* right) {
  int32_t al, ar, bl, br;
  ReadFrame<kBits, kChannels>(data, static_cast<uint32_t>(pos >> 32), &al, &ar);
  ReadFrame<kBits, kChannels>(data, next, &bl, &br);
  auto f = static_cast<int32_t>((pos >> 17) & 0x7FFF);
  *left = al + (((bl - al) * f) >> 15);
  *right = ar + (((br - ar) * f) >> 15);
}

// Adds frames output frames of b into out and moves it on; a one-shot that
// reaches its end stops and goes back to its start.
template <int kBits, int kChannels>
void MixVoice(tN7_buffer* b, int32_t* out, int frames) {
  const uint8_t* data = b->data;
  const uint64_t end = static_cast<uint64_t>(b->frames) << 32;
  const uint64_t last = static_cast<uint64_t>(b->frames - 1) << 32;
  const uint64_t step = b->step;
  const int32_t gl = b->gain_left, gr = b->gain_right;
  uint64_t pos = b->position;
  int i = 0;
  while (i < frames) {
    if (pos >= end) {
      if (!b->looping) {
        b->playing = false;
        pos = 0;
        break;
      }
      pos %= end;
    }
    int32_t l, r;
    if (pos < last) {
      // Every frame before the last has its successor: no checks inside.
      uint64_t n = std::min<uint64_t>((last - pos + step - 1) / step, static_cast<uint64_t>(frames - i));
      int32_t* o = out + 2 * i;
      for (uint64_t k = 0; k < n; ++k, pos += step, o += 2) {
        Interpolate<kBits, kChannels>(data, pos, static_cast<uint32_t>(pos >> 32) + 1, &l, &r);
        o[0] += (l * gl) >> 15;
        o[1] += (r * gr) >> 15;
      }
      i += static_cast<int>(n);
    } else {
      // The last frame leads to the first when looping, else it is held.
      Interpolate<kBits, kChannels>(data, pos, b->looping ? 0 : b->frames - 1, &l, &r);
      out[2 * i] += (l * gl) >> 15;
      out[2 * i + 1] += (r * gr) >> 15;
      pos += step;
      ++i;
    }
  }
  b->position = pos;
}

using tMix_fn = void (*)(tN7_buffer*, int32_t*, int);
// Chosen once per voice and chunk by [16-bit][stereo].
constexpr tMix_fn kMix_routines[2][2] = {{MixVoice<8, 1>, MixVoice<8, 2>}, {MixVoice<16, 1>, MixVoice<16, 2>}};

void DeviceFill(int16_t* out, int frames, void*) { N7MixFrames(out, frames); }

// Moves every playing voice on by frames output frames without mixing.
void AdvanceVoices(uint64_t frames) {
  frames = std::min(frames, kMax_catch_up_frames);
  for (tN7_buffer* b = gPlaying; b;) {
    tN7_buffer* next = b->next;
    const uint64_t end = static_cast<uint64_t>(b->frames) << 32;
    b->position += b->step * frames;
    if (b->position >= end) {
      if (b->looping) {
        b->position %= end;
      } else {
        b->playing = false;
        b->position = 0;
        N7MixerUnlist(b);
      }
    }
    b = next;
  }
  gMixed_frames += frames;
}

void NullCatchUp() {
  uint32_t now = OsClockMs();
  uint64_t total = static_cast<uint64_t>(now - gNull_time) * kOs_audio_rate + gNull_carry;
  gNull_time = now;
  gNull_carry = total % 1000u;
  if (total >= 1000u) AdvanceVoices(total / 1000u);
}

}  // namespace

void N7MixFrames(int16_t* out, int frames) {
  while (frames > 0) {
    int n = std::min(frames, kChunk_frames);
    memset(gMix, 0, sizeof(int32_t) * 2 * static_cast<size_t>(n));
    for (tN7_buffer* b = gPlaying; b;) {
      tN7_buffer* next = b->next;
      kMix_routines[b->bits == 16][b->channels == 2](b, gMix, n);
      if (!b->playing) N7MixerUnlist(b);
      b = next;
    }
    for (int i = 0; i < 2 * n; ++i) out[i] = static_cast<int16_t>(std::clamp(gMix[i], -32768, 32767));
    out += 2 * n;
    frames -= n;
    gMixed_frames += static_cast<uint64_t>(n);
  }
}

bool N7MixerOpen(tN7_device_kind kind) {
  if (gOpen) return true;
  gKind = kind;
  gPlaying = nullptr;
  gMixed_frames = 0;
  if (kind == kN7_device_null) {
    gNull_time = OsClockMs();
    gNull_carry = 0;
  } else if (!OsAudioOpen(DeviceFill, nullptr)) {
    DiagnosticPrintf("audio: %s", OsAudioFailure());
    return false;
  }
  gOpen = true;
  return true;
}

void N7MixerClose() {
  if (!gOpen) return;
  if (gKind == kN7_device_audio) OsAudioClose();
  gPlaying = nullptr;
  gOpen = false;
}

void N7MixerLock() {
  if (!gOpen) return;
  if (gKind == kN7_device_audio)
    OsAudioLock();
  else
    NullCatchUp();
}

bool N7MixerOnDevice() { return gOpen && gKind == kN7_device_audio; }

void N7MixerUnlock() {
  if (gOpen && gKind == kN7_device_audio) OsAudioUnlock();
}

void N7MixerList(tN7_buffer* b) {
  if (b->listed) return;
  // At the head: the order voices are mixed in does not matter.
  b->prev = nullptr;
  b->next = gPlaying;
  if (gPlaying) gPlaying->prev = b;
  gPlaying = b;
  b->listed = true;
}

void N7MixerUnlist(tN7_buffer* b) {
  if (!b->listed) return;
  N7ListUnlink(&gPlaying, b);
  b->listed = false;
}

void N7MixerSetGains(tN7_buffer* b, int volume, int pan) {
  // Hundredths of a decibel: amplitude 10^(units / 2000); -10000 is silence.
  auto gain = [](int units) { return units <= -10000 ? 0.0 : std::pow(10.0, units / 2000.0); };
  double g = gain(volume);
  double left = g * (pan > 0 ? gain(-pan) : 1.0);
  double right = g * (pan < 0 ? gain(pan) : 1.0);
  b->gain_left = static_cast<int32_t>(std::lround(std::min(left, 1.0) * kUnity_gain));
  b->gain_right = static_cast<int32_t>(std::lround(std::min(right, 1.0) * kUnity_gain));
  b->volume = volume;
  b->pan = pan;
}

tN7_voice_state N7GetVoiceState(const tN7_buffer* b) {
  if (!b) return {};
  N7MixerLock();
  tN7_voice_state s{static_cast<float>(b->gain_left) / kUnity_gain,
                    static_cast<float>(b->gain_right) / kUnity_gain,
                    b->step,
                    b->position >> 32,
                    b->playing,
                    b->looping};
  N7MixerUnlock();
  return s;
}

uint64_t N7MixedFrames() { return gMixed_frames.load(); }
