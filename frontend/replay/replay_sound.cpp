// The action replay's side of the game's sounds: replay state and recording.
#include "frontend/replay/replay_sound.h"

#include "services/game_clock.h"
#include "sound/game_sound.h"

namespace {

float gReplay_speed = 1.0f;
tReplay_sound_recorder gRecorder = nullptr;

}  // namespace

int ActionReplayPlaying() { return gGame_clock.replay_playing; }
float ActionReplaySpeed() { return gReplay_speed; }
void SetActionReplaySpeed(float speed) { gReplay_speed = speed; }

tReplay_sound_recorder SetReplaySoundRecorder(tReplay_sound_recorder recorder) {
  tReplay_sound_recorder old = gRecorder;
  gRecorder = recorder;
  return old;
}

void PipeSound(tN7_outlet* outlet, int id, int left, int right, int pitch, const float* position) {
  if (ActionReplayPlaying() || !gRecorder) return;
  gRecorder(GetSoundOutletIndex(outlet), id, left, right, pitch, position);
}
