// The sound layer's side of the action replay: every sound it plays is
// recorded into the replay buffer, which the replay plays back.
#include "sound/replay_sounds.h"

#include <algorithm>

#include "game/replay/replay_buffer.h"
#include "game/replay/replay_chunks.h"
#include "sound/game_sound.h"

namespace {

// With a position, volume holds left alone, up to 65535, and right is ignored; without one it
// packs both sides.
tPipe_sound SoundPayload(tN7_outlet* outlet, int left, int right, int pitch, const float* position) {
  // Value-initialised because the sound without a position never sets that field, yet the whole
  // struct is handed on as raw bytes.
  tPipe_sound p{};
  p.pitch = pitch;
  p.outlet = static_cast<uint16_t>(GetSoundOutletIndex(outlet));
  if (position) {
    p.position = qv_vector3{{position[0], position[1], position[2]}};
    p.volume = static_cast<uint16_t>(std::clamp(left, 0, 0xFFFF));
  } else {
    // Left in the low byte, right in the high: 200 and 100 give 200 + 25600 = 25800. Clamping
    // first keeps left from spilling into right's byte.
    p.volume = static_cast<uint16_t>(std::clamp(left, 0, 0xFF) | std::clamp(right, 0, 0xFF) << 8);
  }
  return p;
}

}  // namespace

void PipeSound(tN7_outlet* outlet, int id, int left, int right, int pitch, const float* position) {
  // Nothing is recorded while a replay plays, or its own sounds would enter the buffer again.
  if (ActionReplayPlaying()) return;
  const tPipe_sound p = SoundPayload(outlet, left, right, pitch, position);
  PipeOneChunk(ePipe_chunk_sound, static_cast<uint32_t>(id), &p, sizeof p);
}

// Same guard and payload as PipeSound, but handed to AppendPipeChunk.
void AddSoundToPipe(tN7_outlet* outlet, int id, int left, int right, int pitch, const float* position) {
  if (ActionReplayPlaying()) return;
  const tPipe_sound p = SoundPayload(outlet, left, right, pitch, position);
  AppendPipeChunk(ePipe_chunk_sound, static_cast<uint32_t>(id), &p, sizeof p);
}
