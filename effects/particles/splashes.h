// Water splashes: camera-facing sprites where the water surface cuts a moving
// body's box, spray sparks from cars, and the list of splash sources that
// lets the action replay splash bodies it does not simulate (kind 59).
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct tCollision_object;

constexpr int kMax_splash_sprites = 32;
constexpr int kMax_splash_sources = 10;
constexpr float kNot_in_water = 10000.0f;  // a body's water level when it is in none

// The kinds of splash source: a non-car object's actor, a pedestrian, a body
// whose matrix the replay records.
constexpr uint8_t kSplash_source_actor = 1;
constexpr uint8_t kSplash_source_pedestrian = 2;
constexpr uint8_t kSplash_source_body = 255;

struct tSplash_sprite {
  qv_actor* actor;  // the "Splash" model with one of the splash materials
  int32_t alive;    // placed this frame
  float size;
  float factor;  // fixed per track; a negative one mirrors the sprite
};

struct tSplash_source {
  const void* key;  // a body, an actor or a pedestrian
  uint8_t kind;
  float water_level;
  qv_vector3 normal;
  float box[6];  // the body's box in its own frame: minimum x, y, z, maximum x, y, z
};

// Per track, after the splash images are loaded: the "Splash" model, one
// material per image and the 32 sprites; and their release (with the images').
void SetUpSplashSprites();
void DisposeSplashAssets();

// Part of UpdateEffects: the frame's splashes (from the physics world, or
// from the recording while the replay plays), then the sprites placed this
// frame face the camera and the older ones go.
void UpdateSplashes(uint32_t elapsed_ms);
// A body in water: its splashes from its own motion.
void EmitBodySplashes(tCollision_object* body, uint32_t elapsed_ms);
// The splashes of a box moving through the water plane (normal . p = level);
// body may be none (the replay's sources). Velocity in units a second (world),
// angular velocity in the body's frame.
void EmitWaterSplashes(tCollision_object* body, const qv_vector3& velocity, const qv_vector3& angular_velocity,
                       const qv_vector3& water_normal, float water_level, const float box[6], const qv_matrix34& matrix,
                       uint32_t elapsed_ms);
// Sprites placed this frame and not yet shown (tests).
int CountSplashesPlaced();

// The body has left the water: it raises no more splashes, and the replay
// learns it when the body is one of the splash sources.
void MarkOutOfWater(tCollision_object* body);
// The key a body is known by in the splash sources, and its kind; NULL when
// the body cannot be a source.
const void* GetSplashSourceKey(tCollision_object* body, uint8_t* kind = nullptr);
// The entry holding key is updated, else the first free one (a random one
// when all ten are in use) takes it.
void SetSplashSource(const void* key, uint8_t kind, float water_level, const qv_vector3& normal, const float box[6]);
void ForgetSplashSource(const void* key);
// When the replay starts: the list holds every body in water that the replay
// does not move through its own car records.
void CollectSplashSources();
const tSplash_source* FindSplashSource(const void* key);

// The velocity (units a second) and the angular velocity (the body's frame,
// radians a second) that take current to recorded in elapsed ms.
void VelocitiesFromMatrices(const qv_matrix34& current, const qv_matrix34& recorded, uint32_t elapsed_ms,
                            qv_vector3* velocity, qv_vector3* angular_velocity);
