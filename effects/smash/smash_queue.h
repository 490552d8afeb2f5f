// Smashes of car parts and texture tiles, queued by energy and run once per
// pass; the level changes of repairs and resets; the car-part routines the
// crush code calls.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_material;
struct qv_model;
struct tCar_spec;
struct tCollision_object;
struct tSmashable_info;
struct tTrack_smashable;

constexpr int kMax_queued_smashes = 10;
constexpr int kMax_smash_repairs = 25;
constexpr uint32_t kSmash_repair_step_ms = 150;

// The corners of a smashed texture tile and the face's normal, carried by
// the queue to the debris of its level; valid only until the next contact.
struct tImpact_frame {
  qv_vector3 corners[4];
  qv_vector3 normal;
};
void SetImpactFrame(const tImpact_frame& frame);
void ClearImpactFrame();
// The frame, or NULL when none is valid.
const tImpact_frame* GetImpactFrame();

// Queues a smash of smashable s up to the highest level above its current one
// whose threshold energy reaches. Returns that level, or -1 when nothing was
// queued (s at its top level, energy too low, the queue full, the actor
// without a model, or s already queued for a level at least as high).
// velocity may be NULL; source is the track entry that owns s (a tile's
// surface; NULL for a car part), whose own faces its chain smashes leave
// alone; model_update rebuilds the actor's model's face groups after the pass.
int QueueSmash(tCar_spec* car, tCollision_object* body, const qv_vector3* point, const qv_vector3* velocity,
               qv_actor* actor, const tTrack_smashable* source, tSmashable_info* s, float energy, int model_update);
// The crush code's entry: the impact frame is cleared first.
void QueueCrushSmash(tCar_spec* car, tCollision_object* body, const qv_vector3* car_position, qv_actor* actor,
                     tSmashable_info* smashable, float energy);
// The crush code tells of every vertex a crease moves (vertex of model);
// nothing here keeps or needs it.
void NoteVertexCrushed(const qv_model* model, int vertex);
// Runs the queue: each smashable's texture goes to its target level and the
// side effects of every level passed run (a level with flag bit 0 only when
// it is the one level risen). With defer_powerups 0 (the race loop) the
// credited power-ups are granted too. The queue is emptied.
void ProcessQueuedSmashes(int defer_powerups);
void ClearSmashQueue();
int QueuedSmashCount();

// A smash: one of the level's textures at random becomes the material's colour
// map (mirrored or turned as the level's flags ask) and s's current level;
// the car's body textures of the material are marked changed, and s's funk
// stops.
void SetSmashTexture(tCar_spec* car, tSmashable_info* s, int level);
// A repair or reset: s goes to level with the level's texture (its first slot
// when it has none); at level 0 its funk starts again and the car's body
// textures of its material come back. The player's car plays the repair
// sound while the race runs.
void SetSmashLevel(tCar_spec* car, tSmashable_info* s, int level);
// The car's body-texture materials (those of material; all for NULL) lose
// their changed mark and show the car's body texture again.
void RestoreCarBodyTextures(tCar_spec* car, qv_material* material);

// The car-part routines: a repair drops each smashable above level 0 by one
// now and one more every 150 ms (up to 25 smashables at a time); a reset puts
// them all at level 0; SmashAllCarParts queues every part's smashables with
// energy 1000 (a car split in two).
void RepairPartSmashLevels(tCar_spec* car, tSmashable_info* smashables, int count);
void ResetPartSmashLevels(tCar_spec* car, tSmashable_info* smashables, int count);
void ResetCarSmashLevels(tCar_spec* car);
void SmashAllCarParts(tCar_spec* car);
void ClearSmashRepairs();
// Drops the repairs under way on car's parts: a car freed mid-race (a network
// player gone) takes its parts' records along, which the repair would read.
void ForgetCarSmashRepairs(const tCar_spec* car);
void ProcessSmashRepairs();
