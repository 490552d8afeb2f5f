// The action replay's side of the game's sounds: playing them back at the
// replay's speed (the sound layer records them, sound/replay_sounds.cpp).
#include <algorithm>
#include <cmath>

#include "frontend/replay/replay_playback.h"
#include "game/replay/replay_chunks.h"
#include "services/game_clock.h"
#include "sound/game_sound.h"

namespace {

constexpr int kUnit_pitch = 65536;

}  // namespace

int ScaledPitch(float speed, int pitch) {
  const double scaled = std::fabs(double{speed}) * (pitch < 0 ? kUnit_pitch : pitch);
  return static_cast<int>(std::clamp(scaled, 0.0, 2147483647.0));
}

void ApplySound(const uint8_t* chunk) {
  if (IsReplayWinding()) return;
  const tPipe_sound p = ReadPipePayload<tPipe_sound>(chunk);
  tN7_outlet* outlet = GetSoundOutlet(p.outlet);
  if (!outlet) return;
  const int id = static_cast<int>(PipeChunkKey(chunk));
  const float speed = GetReplaySpeed();
  if (p.volume == 0) {
    // The bank's own volumes (the library would take -1 volumes as 128), at
    // the replay's speed times normal pitch.
    if (const tN7_tag tag = PlayGameSound(outlet, id)) ChangeGameSoundPitch(tag, ScaledPitch(speed, kUnit_pitch));
  } else if (p.position.v[0] != 0.0f || p.position.v[1] != 0.0f || p.position.v[2] != 0.0f) {
    const float still[3] = {0.0f, 0.0f, 0.0f};
    PlaySoundAt(outlet, id, p.position.v, still, 1, p.volume, ScaledPitch(speed, p.pitch), kUnit_pitch);
  } else {
    PlayGameSoundWithOptions(outlet, id, 1, p.volume & 0xFF, p.volume >> 8, ScaledPitch(speed, p.pitch), kUnit_pitch);
  }
}
