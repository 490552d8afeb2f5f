// Smash processing: contacts of bodies with smashable objects turned into
// smashes, a level's side effects, delayed activations and chain smashes, the
// smash flag table and the power-ups that pickups credit to the player.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct tCar_spec;
struct tCollision_face;
struct tCollision_object;
struct tNon_car_spec;
struct tSmash_level;
struct tSmashable_info;
struct tSpill_spec;
struct tTrack_smashable;

constexpr int kSmash_flag_count = 1000;
constexpr int kMax_credited_powerups = 50;
constexpr int kMax_pending_smashes = 20;
constexpr int kMax_activated_actors = 20;
// A pickup's identifier has this byte at index 1 and its power-up number as
// two digits at indices 2 and 3.
constexpr unsigned char kPickup_mark = 0xA3;

// The main entry for a contact of body with a world face: a pickup credits
// its power-up to the player (when the player's car, or an object the player
// last touched, hit it) and is smashed with the default entry; an "&NN" actor
// or a tagged actor is smashed through its table entry; a face of a tagged
// "remove" material loses every face of that material. energy is the
// contact's impulse, point and velocity world values, vector the contact's
// impulse vector; by_object is 1 for chain and network smashes; quiet keeps
// the smash from the network. Returns the energy the smash used (the level's
// threshold), 0 for a pickup, -1 when nothing was smashed.
float SmashAtContact(tCollision_object* body, tCollision_face* face, float energy, const qv_vector3* point,
                     const qv_vector3* velocity, const qv_vector3* vector, int by_object, int quiet);
// Smashes an "&NN" actor that body touched, as its entry's hit flags allow.
// Returns as SmashAtContact (-1 for no actor, no entry or a refused hit).
float SmashFromCollision(tCollision_object* body, qv_actor* actor, float energy, const qv_vector3* point,
                         const qv_vector3* velocity, const qv_vector3* vector, int by_object);
// The common smash of a track entry with an inline level: below its threshold
// -1; otherwise the kind acts ("nochange" smashes, "remove" hides the actor,
// "replacemodel" swaps its model) and the level's side effects run when it
// smashed. *smashed says whether it did; returns the threshold.
float SmashByImpact(tTrack_smashable* entry, tCollision_object* body, qv_actor* actor, float energy,
                    const qv_vector3* point, const qv_vector3* velocity, const qv_vector3* vector, int* smashed);

// What one smash hands the side effects of each level it passes.
struct tSmash_context {
  tCollision_object* body;         // the striker (NULL: none)
  const tTrack_smashable* source;  // the entry smashed (a tile's surface); NULL for a car part or a pickup
  tSmashable_info* smashable;      // a car part's record, or NULL for a track entry's inline level
  uint32_t seed;                   // of the debris
  qv_vector3 striker_velocity;     // metres a second
  qv_vector3 object_position;
  qv_vector3 point;  // where it was hit
  qv_actor* actor;   // what broke
  uint32_t time;
  const qv_matrix34* matrix;  // the actor to the world, or NULL
  const qv_bounds3* size;     // the broken model's bounds, or NULL
  qv_vector3 direction;
  int32_t has_direction;  // 0: none given (a queued smash's)
  float energy;
  qv_vector3 vector;  // the contact's impulse
};

// One level's side effects: a sound at the point, delayed activations and
// chain smashes, debris, the award when the striker is the player's car, the
// explosion on the actor, the spill and the flag operations.
void ApplySmashEffects(const tSmash_context& context, tSmash_level* level);
// A spill queued under actor (its model's bounds), with no car to follow.
void QueueSpillAtActor(const tSpill_spec& spill, qv_actor* actor);
// The power-ups pickups credited, granted (never inside a physics step) and emptied.
void GrantCreditedPowerups();
// The power-ups credited and not granted yet (tests).
int CreditedPowerupCount();

// A physical object a car pushed loose, smashed as a hit by an object with
// the length of velocity as energy.
void SmashNonCarObject(tNon_car_spec* object, tCollision_object* body, const qv_vector3* position,
                       const qv_vector3* velocity);

// Per frame: runs the delayed smashes that are due. An activation makes the
// "&NN" actors of its box physical and throws them; a chain smash hits its
// target as an object would.
void ProcessSmashActivations();
// The slots waiting (tests).
int PendingSmashCount();
void ClearPendingSmashes();
// A striker's body freed mid-race (a network player's car gone): the chain
// smashes it struck lose their next link, which would hit as that body. An
// activation only keeps its slot by the body and reads it no more.
void ForgetSmashStriker(const tCollision_object* body);

// The flag table, 0 at race start. An index outside 0..999 changes nothing
// (and reads 0). Set stores value's low byte; Add adds delta; Toggle makes a
// non-zero flag 0 and a zero one 1. Each returns the stored value.
void ClearSmashFlags();
int SetSmashFlag(int index, int value);
int AddToSmashFlag(int index, int delta);
int ToggleSmashFlag(int index);
int GetSmashFlag(int index);

// The body gathers its world faces anew at its next step (a face it touched
// may have gone).
void MarkFacesStale(tCollision_object* body);

// Race start: the credited power-ups, the debris and the network's queued
// smashes are emptied.
void ClearDebrisAndNetSmashes();
