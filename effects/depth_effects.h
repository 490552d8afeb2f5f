// The track's atmosphere: the depth-cue ("fog") sets (the race's defaults,
// the ones in force and the stashed ones the options switch to), how they
// reach the materials, the sky pixelmap and the horizon angles of the sky
// picture, the depth shade tables and the camera wobble.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"
#include "game/world/track_loading.h"

struct qv_actor;
struct qv_material;
struct qv_model;
struct qv_pixelmap;
struct tSpecial_volume;

struct tDepth_cue_set {
  int32_t mode;  // -1 off, 0 dark, 1 fog, 2 colour
  int32_t start;
  int32_t end;
  int32_t red, green, blue;
  qv_pixelmap* sky;
};

// The race's defaults and the set in force.
extern tDepth_cue_set gDepth_cue_default;
extern tDepth_cue_set gDepth_cue_current;

// The four depth shade tables of SHADETAB, each kept upside down with the
// number of its highest height bit.
enum : int { kDepth_table_depthcue, kDepth_table_fog, kDepth_table_acidfog, kDepth_table_bluegit, kDepth_table_count };
qv_pixelmap* GetDepthShadeTable(int which);
// Loads SHADETAB\name, flips it upside down and keeps the index of its
// highest height bit (0 when none) in *height_bit; NULL when it cannot.
qv_pixelmap* LoadDepthShadeTable(const char* name, int* height_bit);
// The horizon material "HORIZON.MAT", whose colour map is the sky in force.
qv_material* GetHorizonMaterial();

// At program start: the depth shade tables (fatal 87; DEPTHCUE.TAB, whose
// rows the shadows use, needs 8 rows), the horizon material (fatal 89) and
// the sky model.
void InitDepthEffects();
// At race start: the track's values become the defaults and the set in
// force (mode -1 forces start and end to 3), the horizon shows the sky and,
// on a 3D card, the depth cue goes onto every material. Stashes mode -1 and
// no sky; the options switch with them.
void InitRaceDepthEffects(int mode, qv_pixelmap* sky, int start, int end, int red, int green, int blue);
// Exchange the set in force (not its sky) with the stashed one, a stashed
// mode -1 bringing start and end 3; or the sky in force with the stashed sky.
void SwapDepthCueing();
void SwapSkyTexture();
// The set in force takes the defaults' mode, start, end and sky (not the colour).
void ResetDepthEffects();
// Hooks for a change of the camera's yon or view; nothing to do yet.
void AdjustSkyToCamera();
void AdjustDepthCueToYon();

// Fog on one material from the set in force: none clears the fog flag; dark,
// fog and colour set it with the range 10^(-start / 10) x Yon to
// 10^(end / 10) x Yon and their colour. The material is updated whole.
void ApplyDepthCueToMaterial(qv_material* material);
// The depth cue on every material of the world, the cars, the smears, the
// skid marks, the surface table and the default track material.
void ApplyDepthCueEverywhere();
// fn for the actor's material, each face material of its model (or each
// prepared group's material) and, recursively, its children's.
void ForEachActorTreeMaterial(qv_actor* actor, void (*fn)(qv_material* material));
void ForEachModelMaterial(qv_model* model, void (*fn)(qv_material* material));

// What a change of the options does to the race on show (the option
// setters call them through the data hooks, before they store the option):
// the sky in force is exchanged with the stashed one, the defaults take it
// and the horizon shows it when there is one; the depth-cue set in force is
// exchanged with the stashed one (when the horizon material exists), the
// defaults take it, the horizon is shown again and, on a 3D card, the depth
// cue goes onto every material. Neither does anything while no track is
// loaded.
void SkyTextureSwitched();
void DepthCueingSwitched();
// Every view camera's yon becomes the track's scale times the "Yon" option.
void ApplyYonToCameras();
// The stashed alternatives the options switch to: the sky, and the depth mode.
qv_pixelmap* GetStashedSky();
int GetStashedDepthMode();

// The depth-cue commands of the options edit layer that no key is bound
// to. Each changes the set in force, the defaults following, and shows what
// it did as a head-up text (500 ms). The start goes from 3 to 13, the end
// from 0 to 13.
void IncreaseDepthStart();
void DecreaseDepthStart();
void IncreaseDepthEnd();
void DecreaseDepthEnd();
// Every view camera's field of view + / - 455 (at most 30947, at least
// 1820); the message gives the race camera's new one.
void WidenCameraAngle();
void NarrowCameraAngle();
// Steps the mode in force dark -> fog -> colour -> none -> dark, both sets
// taking the new mode's values (the colour mode the track's colour); any
// other mode only goes to the defaults.
void CycleDepthMode();

// Set while the distortion power-up runs (its handlers set and clear it; race
// start clears it): the palette cycles and the camera wobbles.
extern int gPowerup_distortion;
// The camera's wobble, per view: under the distortion power-up the nine
// linear elements of the camera matrix wobble; otherwise inside a special
// volume with camera effect 0 the first two rows do. Also finds the volume
// the camera is in, which the sky drawing reads.
void DoSpecialCameraEffect(qv_actor* camera, const qv_matrix34* camera_matrix);
// Takes the wobble out of the camera again once its view is drawn.
void UndoSpecialCameraEffect(qv_actor* camera);
// The volume the last DoSpecialCameraEffect found the camera in, or NULL.
const tSpecial_volume* GetCameraSpecialVolume();

// Clears every value (for tests).
void ResetDepthEffectState();
