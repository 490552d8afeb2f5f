// The effect slot arrays of the race: sparks, shrapnel, smoke puffs, fires,
// splash sprites and splash sources. Each kind keeps a
// fixed array, a ring index naming the slot the next new effect takes (it
// overwrites whatever the slot held) and a mask with bit i set while slot i
// is in use.
#pragma once

#include <array>
#include <cstdint>

#include "effects/particles/splashes.h"
#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_material;
struct qv_model;
struct tCar_spec;
struct tPhysical_head;

constexpr int kMax_sparks = 32;
constexpr int kMax_shrapnel = 30;
constexpr int kMax_smoke_puffs = 25;
constexpr int kMax_flames = 10;

// A short glowing streak that flies, falls and slides along the surface it
// came from.
struct tSpark {
  int32_t time_left;        // ms of life left
  qv_vector3 position;      // in the car's frame when car is set, else the world's
  qv_vector3 velocity;      // units a second, in the same frame as position
  qv_vector3 streak;        // the tail drawn this frame (world space once drawn)
  qv_vector3 slide_normal;  // the velocity's part along it goes every frame; 0 for none
  int32_t pending_ms;       // before the first move only: creation to the frame's end
  tCar_spec* car;
  uint8_t kind;  // 0 a hot spark, 1 a water spark
};

// A small tumbling fragment of a car or of smashed scenery.
struct tShrapnel_piece {
  qv_actor* actor;  // made with the track's effect assets
  qv_vector3 velocity;
  int32_t pending_ms;
  int32_t age;  // ms since creation; -1 ends it next frame
  float shear_y, shear_z;
  qv_vector3 spin_axis;
};

// A camera-facing puff of smoke or dust that drifts, grows and fades.
struct tSmoke_puff {
  int32_t pending_ms;  // creation to the frame's end; used by the first move
  qv_vector3 position;
  qv_vector3 velocity;
  float size;      // half the drawn width
  float strength;  // opacity 0..1; the puff ends at 0
  float fade;      // strength lost a second
  uint8_t kind;    // colour index (low 4 bits) and the square style (0x10)
  uint8_t recorded;
};

// A fire on a point of a car or an object: three animated flame sprites (or
// smoke alone) and a puff now and then.
struct tFlame_record {
  int32_t kind;  // 1 a car, 2 a thrown object, else an object's actor
  // The record whose body carries the fire: the car (kind 1) or the thrown
  // object (kind 2); none for a fire on a still object.
  tPhysical_head* car;
  qv_actor* actor;  // its matrix places the fire
  uint32_t emit_ms;
  uint32_t time_left;
  int32_t smoke_colour;     // 0 flames shown with black smoke; else smoke of that colour alone
  int32_t tint_state;       // -1, 0, 1 or 2: thin and thick runs of smoke
  qv_actor* flame_actor;    // three sprite children, made per track
  int32_t sprite_frame[3];  // 0..19; negative waits hidden
  qv_vector3 position;      // the fire's world position this frame
  float sprite_sx[3], sprite_sy[3];
  float sprite_tx[3], sprite_tz[3];
  uint32_t rescorch_ms;
  uint32_t vertex;  // the prepared vertex the fire sits on
  int32_t upright;
};

template <typename T, int N>
struct tEffect_slots {
  std::array<T, N> slots;
  int ring;
  uint32_t mask;

  bool InUse(int i) const { return (mask >> i) & 1u; }
  // The slot at the ring index, marked in use; the ring moves on.
  int Take() {
    const int i = ring;
    mask |= 1u << i;
    ring = ring + 1 < N ? ring + 1 : 0;
    return i;
  }
  void Free(int i) { mask &= ~(1u << i); }
};

struct tEffects_state {
  tEffect_slots<tSpark, kMax_sparks> sparks;
  tEffect_slots<tShrapnel_piece, kMax_shrapnel> shrapnel;
  tEffect_slots<tSmoke_puff, kMax_smoke_puffs> smoke;
  tEffect_slots<tFlame_record, kMax_flames> flames;
  tEffect_slots<tSplash_sprite, kMax_splash_sprites> splashes;
  tEffect_slots<tSplash_source, kMax_splash_sources> splash_sources;
  qv_model* fragment_models[2];            // FRAG4 and FRAG5, per track
  qv_material* default_shrapnel_material;  // M14
};
extern tEffects_state gEffects;
// Every pool empty and no asset held (tests).
void ResetEffectsState();
// A slot's actor (NULL: nothing) joins the world under the moving actors'
// root, or leaves it; one already where it is asked to be stays.
void PutEffectActorInWorld(qv_actor* actor, bool in_world);
// When the action replay begins: every pool as the race left it, with where
// the slots' actors stood. When it is left: the pools as they were, each
// slot's actor put back there and in the world or out of it as its slot is
// in use. The replay refills the pools from its records to show its frames;
// the race goes on from its own effects, not from the replay's last frame.
void KeepEffectsAside();
void BringEffectsBack();
// At the race's end and for the tests: nothing kept.
void ForgetKeptEffects();
