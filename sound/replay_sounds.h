// The recording of the game's sounds into the action replay.
#pragma once

struct tN7_outlet;

// Records a sound into the replay as a group of its own (kind 2, keyed by the
// sound id) unless a replay is playing: the outlet's slot in the sound layer's
// outlet table, the pitch, and either the position with the volume (left) as
// the whole volume word, or, for a plain sound (position NULL), left in the
// low byte and right in the high byte.
void PipeSound(tN7_outlet* outlet, int id, int left, int right, int pitch, const float* position);
// The same chunk appended to the open group.
void AddSoundToPipe(tN7_outlet* outlet, int id, int left, int right, int pitch, const float* position);
