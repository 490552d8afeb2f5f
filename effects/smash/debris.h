// Debris of smashes: a pool of 200 kinematic pieces (shards of a broken model,
// ghost parts from an actor file) that fly, tumble, hide and are recycled by
// priority, and whole physical objects cloned from templates (made by the
// host of a network game). Every break-up draws from a seed, so the replay
// and the network's peers make the same debris again.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_material;
struct qv_model;
struct tCollision_object;
struct tDebris_clumping;
struct tDebris_motion;
struct tPipe_debris_spray;
struct tPipe_giblets;
struct tPipe_model_break_up;
struct tTime_range;
struct tSmash_context;
struct tSmash_debris;

constexpr int kDebris_piece_count = 200;
constexpr int kShard_priority = 3;
constexpr int kGhost_part_priority = 4;
constexpr int kMax_shard_faces = 200;  // of one break-up's working copy

struct tDebris_piece {
  qv_actor* actor;
  qv_model* own_model;  // one triangle
  uint32_t free_time;   // 0: free
  uint32_t start_time;
  uint32_t hide_time;
  uint32_t last_step;
  int32_t key;  // the break-up that made it
  qv_vector3 velocity;
  qv_vector3 spin;
  uint8_t fresh;
  uint8_t priority;
};

// What the replay keeps of the end of a pedestrian's giblet burst or blood
// spray, when its pieces run out: the time of their last step and nothing
// to throw, so that playing it forwards makes nothing, while winding back
// over it makes the burst (the key's earlier record) again. A burst's end
// names no giblet kind; a spray's has no seed, place or motion.
constexpr uint32_t kNo_giblet_kind = 0xFFFFFFFFu;
tPipe_giblets GibletBurstEnd(uint32_t time);
tPipe_debris_spray DebrisSprayEnd(uint32_t time);
bool IsDebrisSprayEnd(const tPipe_debris_spray& spray);

// Start-up: the pieces with their actors and models, all free.
void InitDebrisPieces();
// Race start: every piece free (their actors are not moved).
void ClearDebrisPieces();
// Shutdown: every piece leaves the world.
void RemoveAllDebris();

// A free piece, else the first in-use one of the lowest priority below
// priority; NULL when none. It shows model (NULL: its own triangle).
tDebris_piece* TakeDebrisPiece(qv_model* model, int32_t key, int priority);
tDebris_piece* GetDebrisPiece(int index);

// A launch: the striker's velocity scaled, a random radial push away from
// reference (when both points are given), random spread and lift, a push
// along direction and a spin; velocities in metres a second.
void ComputeDebrisLaunch(const tDebris_motion& motion, const qv_vector3& impact_velocity, qv_vector3* velocity,
                         qv_vector3* spin, float scale, const qv_vector3& direction, const qv_vector3* reference,
                         const qv_vector3* position);
// A piece launched at start (ComputeDebrisLaunch into its velocity and spin):
// it shows until a time drawn from range and is freed at range's end.
void LaunchDebrisPiece(tDebris_piece* piece, const tDebris_motion& motion, const qv_vector3& impact_velocity,
                       float scale, const tTime_range& range, uint32_t start, const qv_vector3& direction,
                       const qv_vector3* reference, const qv_vector3* position);
// One step of a piece under gravity (none on its first step) and its spin;
// it shows until its hide time.
void StepDebrisPhysics(tDebris_piece* piece, uint32_t now, int32_t elapsed_ms);
// Per frame: steps the pieces and frees every piece of a break-up whose
// first piece reaches its free time (force frees them all), recording the
// end of a smash's break-up. While the replay stands or runs backwards the
// pieces stay (stepped back), except those launched after its clock.
void UpdateDebrisPieces(int force);
// Per frame: the debris, then the car parts' repairs.
void ProcessDebrisAndRepairs();

// A piece of a burst (giblets, a blood spray) at point: placed by the
// clumping, launched by the motion from velocity along direction, showing for
// a time drawn from life.
void ThrowDebrisPiece(tDebris_piece* piece, const tDebris_clumping& clumping, const qv_vector3& point,
                      const tDebris_motion& motion, const qv_vector3& velocity, const qv_vector3& direction,
                      uint32_t time, const tTime_range& life);
// Steps every piece of key, fresh ones too, on by elapsed ms to now (the
// replay catching a burst up).
void AdvanceDebrisOfKey(int32_t key, uint32_t now, int32_t elapsed_ms);
// A thrown object (its clone and the body it was made physical with) catches
// fire by its own seed, which the host sends its peers, so that every machine
// burns it alike.
void SetThrownObjectAlight(qv_actor* clone, tCollision_object* body, uint32_t seed, int chance, int count,
                           int smoke_min, int smoke_max);
// One debris entry of a smash level; shards and ghost parts are recorded as
// a break-up for the replay.
void SpawnSmashDebris(const tSmash_context& context, const tSmash_debris& debris);
// A recorded break-up made again under its key (pieces of the key already
// there go first) and caught up from its time to now.
void ReplayModelBreakUp(uint32_t now, int32_t key, const tPipe_model_break_up& break_up);
// Breaks the listed faces of the actor's model into triangles no edge of
// which is longer than the threshold (squared), each thrown as a shard.
void BreakModelIntoShards(uint32_t seed, const qv_vector3& impact_velocity, qv_actor* actor, uint32_t time,
                          int face_count, const uint16_t* faces, int vertex_count, const uint16_t* vertices,
                          qv_material* material, uint32_t flags, float threshold, const tDebris_motion& motion,
                          int32_t time_min, int32_t time_max, int32_t key, const qv_matrix34& matrix);
// Pieces in use and those still showing.
int CountDebrisPieces(int* showing);
