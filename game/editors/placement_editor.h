// The placement editor: drops accessories and power-ups from the two list
// files at the player's car into the track's additional-stuff layer, locks
// onto the nearest placed thing, moves, rotates and scales it in fixed steps,
// deletes it, and saves the layer after every change (to the layer's files
// with " autosave" appended). In special-volume mode the same commands edit
// the special volumes' boxes instead (volume_editor.h). Bound to the edit
// keys of the "Accessories", "Powerups" and "Special Volumes" edit modes.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;

struct tPlacement_editor {
  qv_actor* current;       // the actor being edited, or NULL
  qv_actor* last_dropped;  // the actor placed last
  qv_vector3 drop_position;
  int rotate_mode;  // 0 X, 1 Y, 2 Z
  int scale_mode;   // 0 ALL, 1 X, 2 Y, 3 Z
  int special_volume_mode;
};
extern tPlacement_editor gPlacement_editor;

// The end of a race: the autosave when the layer's root has a child.
void AutosaveEdits();
// Saves the layer to its own files, with and without the head-up text.
void SaveAdditionalStuff();
void SaveAdditionalStuffQuietly();
// Reads the layer's files again (refused while non-car objects are active).
void LoadAdditionalStuff();

// Drops entry base (+ 80 Caps Lock, + 40 Ctrl, + 20 Alt, + 10 Shift held) of
// POWRSHIT.TXT (is_powerup) or ACCESSRY.TXT at the player's car.
void DropAccessory(int base, int is_powerup);
void LockOntoNearest();
void MurderCurrent();
void ResetCurrentOrientation();
// axis 0..2, any step; angle in 65536ths of a turn; factor any scale.
void MoveCurrent(int axis, float step);
void RotateCurrent(qv_angle angle);
void ScaleCurrent(float factor);
void CycleRotateMode();
void CycleScaleMode();

// The pieces the commands share, for the volume editor and tests.
// Every command's end: the autosave (the volume file in special-volume mode)
// and the pedestrians' face caches flushed, as the layer's faces changed.
void FinishEdit();
// Head-up text of the editor: queued, key 4, 2000 ms, font -2.
void ShowEditorText(const char* text);
// The names of the serials in the world: the largest four-digit number at
// characters 4..7 of the '@' names, the largest number after the fourth
// character of the 12-character '&' names.
int HighestPrivateSerial(qv_actor* root);
int HighestObjectSerial(qv_actor* root);
// Bakes actor's subtree (below the layer's root): each named, non-'&' actor
// with a model gets its matrix to the layer's root applied to its vertices
// and an identity matrix.
void BakeActorSubtree(qv_actor* actor);
// Pre-rotation of m about axis (0 X, 1 Y, 2 Z) by angle, with the exact sine
// and cosine; pre-scale by factor on all axes (mode 0) or the mode's axis.
void PreRotateExactly(qv_matrix34* m, int axis, qv_angle angle);
void PreScaleByMode(qv_matrix34* m, int scale_mode, float factor);

// Puts the editor back to its start (tests and the race's end).
void ResetPlacementEditor();
