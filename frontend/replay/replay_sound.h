// What the game's sound layer uses of the action replay: whether a replay
// plays and at what speed, and the recording of sounds into the replay.
#pragma once

struct tN7_outlet;

// 1 while an action replay plays (the game clock's flag).
int ActionReplayPlaying();
// The replay speed: 1 plays forwards at normal speed, negative backwards.
float ActionReplaySpeed();
void SetActionReplaySpeed(float speed);

// Receives each sound recorded into the replay: the outlet's slot in the
// sound layer's outlet table, the sound id, the volumes, the pitch and the
// position (NULL for a plain sound). Until the replay buffer exists this is
// where a recording goes.
using tReplay_sound_recorder = void (*)(int outlet_index, int id, int left, int right, int pitch,
                                        const float* position);
// Installs recorder (NULL: none); returns the one replaced.
tReplay_sound_recorder SetReplaySoundRecorder(tReplay_sound_recorder recorder);

// Records a sound into the action replay unless a replay is playing.
void PipeSound(tN7_outlet* outlet, int id, int left, int right, int pitch, const float* position);
