// Loading a race's track: the track file with its race values, the track
// folder's assets, the world actor and its column grid, the sky, depth cue,
// map, surface table, non-car objects and the sections other subsystems read
// from the same file; and freeing it all after the race.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/math/qv_math.h"
#include "game/records/car.h"
#include "game/records/race_info.h"
#include "game/records/race_state.h"
#include "game/world/non_car_files.h"
#include "services/loader_hooks.h"
#include "services/storage_spaces.h"

struct qv_actor;
struct qv_model;

constexpr int kActive_non_car_slots = 30;  // records kept for objects set moving

// The track's assets, emptied when the track is freed.
extern tStorage_space gTrack_storage;
// The loaded track file's version and the scale its distances are multiplied by.
extern int gTrack_file_version;
extern float gTrack_scale_factor;
// The non-car records: the active slots first, then one per object loaded,
// and the table from a non-car number to its position among those + 1 (0 none).
extern tNon_car_spec* gNon_car_specs;
extern int gNon_car_spec_count;
extern int gNon_car_table[kMax_non_car_numbers];

// What the world asks of the modules above it (filled in InstallAllHooks; an
// empty slot is skipped): the track file's sections that the effects and the
// AI own, read and freed in the track's order, and the depth effects and funk
// that follow the sky, the depth cue and the cameras' yon.
struct tTrack_hooks {
  void (*read_smashables)(FILE* f, const char* source, const char* folder);
  void (*clear_smashables)();
  void (*tag_smashable_models)();
  void (*read_ped_spawn_materials)(FILE* f, const char* source);
  void (*shrink_ped_array)();
  void (*load_funk)(FILE* f, const char* source);
  void (*load_groove)(FILE* f, const char* source);
  void (*load_ai_paths)(FILE* f, const char* source);
  void (*read_smoke_colours)(FILE* f);
  void (*load_track_effects)(FILE* f);
  void (*adjust_sky_to_camera)();
  void (*adjust_depth_cue_to_yon)();
  void (*refresh_sky_texture)();  // the sky's pixels changed: the horizon's material takes them
  void (*reset_depth_effects)();
  void (*set_funk_activation_range)(float yon);
  int (*smash_non_car_name_count)();
  const char* (*smash_non_car_name)(int index);
  void (*free_smash_non_car_names)();
};
extern tTrack_hooks gTrack_hooks;

// The track's horizon: the turn one width of the sky picture covers, the
// vertical angle it covers and how far its bottom lies below the horizon.
extern qv_angle gSky_horizontal_angle;
extern qv_angle gSky_vertical_angle;
extern qv_angle gSky_horizon_angle;

// Makes the track storage space (start-up).
void CreateTrackStorage();

// Reads a texture-hint file ("VERSION 1", then a name and its keywords a
// line up to "end"); the list lives until FreeTextureHints. Fatal 176, 177 or
// 178 for a file without the version line, another version or an unknown keyword.
const tTexture_hint* ReadTextureHints(FILE* f, const char* path);
void FreeTextureHints();
// The hints of the track being loaded, or NULL (the texture loaders ask).
const tTexture_hint* TrackTextureHints();

// Sets the physics edge flags of a model's faces: a face's edge shared with
// another face gets its bit (1, 2, 4 for edges 0, 1, 2) when the physics must
// not make edge contacts on it (flat or concave joins); flag 0x80 is set.
void SetModelEdgeFlags(qv_model* model);

// The head-up map matrix, made for 640 x 480, adapted to a screen of width x height.
void AdaptMapMatrix(qv_matrix34* m, int width, int height);

// Loads the race's track file_name (as the race list names it) into track
// and info; fatal errors name the file.
void LoadTrackData(const char* file_name, tTrack_columns* track, tRace_info* info);
// Takes a physics body out of the world and frees it with its shape list and
// its two joints; nothing for NULL.
void DisposePhysicsBody(tCollision_object* body);
// Frees the world's part of what LoadTrackData made. The sections other
// modules read from the track file (smashables, funk and groove, opponent
// paths, effects, smoke colours, pedestrian materials, sound generators) are
// freed by those modules' own end-of-race rows (game/flow/lifetimes.cpp).
void FreeTrackData(tTrack_columns* track);
// Advances an animated sky by the frames due since the last advance (game
// time; a replay running backwards mirrors it), looping at its end, and sends
// the sky texture again. Nothing when the sky is not an animation.
void AnimateSkyFlic();
// Adds the track to the current render: the visible columns seen from camera,
// then the additional actor.
void RenderTrackExtras(qv_actor* camera, const qv_matrix34* camera_to_world);
