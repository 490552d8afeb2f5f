// The special-volume mode of the placement editor: every box volume of the
// track shows as a textured, double-sided box; boxes are added from the
// SPECVOL.TXT templates at the player's car, locked onto, moved, turned,
// scaled and deleted with the editor's commands, and the whole volume list is
// written to SPECSAVE.TXT after every change.
#pragma once

#include <cstdio>

struct qv_actor;
struct qv_model;
struct qv_material;
struct tSpecial_volume;

// A box volume's editing actor with what it owns: its cube model and the six
// material clones (outward SPECVOL2.MAT, inward SPECVOL.MAT, a pair per two
// opposite sides).
struct tVolume_actor {
  qv_actor* actor;
  qv_model* model;
  qv_material* materials[6];
};

// On: no current actor, each box volume gets its editing actor.
void EnterSpecialVolumeMode();
// Off: every editing actor is disposed with its model and materials.
void LeaveSpecialVolumeMode();
// Adds template n (1..9) of SPECVOL.TXT as a box at the player's car.
void DropSpecialVolume(int n);
void LockOntoSpecialVolume();
void MurderSpecialVolume();
// The volume whose editing actor is current takes the actor's matrix (its
// box and textures follow); nothing without one.
void UpdateCurrentSpecialVolume();
// SPECSAVE.TXT in the data folder, written whole or not at all: the count,
// then each volume's shape (a box's four rows, a plane's four values, or
// DEFAULT) and its values, the four multipliers and damages rounded to whole
// numbers. No loader reads it.
void WriteSpecialVolumesFile();
// The file's text for the track's volumes; false when a write failed.
bool PrintSpecialVolumes(FILE* stream);

// The editing actor of volume index, or NULL (tests).
const tVolume_actor* GetVolumeActor(int index);
