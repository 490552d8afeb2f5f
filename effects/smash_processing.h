// Smash processing: contacts of bodies with smashable objects turned into
// smashes, a level's side effects, the smash flag table and the power-ups that
// pickups credit to the player. Texture-tile and face-removal smashes of
// tagged materials, debris, delayed activations, chain smashes and the
// network's smashes are not built yet: those contacts smash nothing.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct tCar_spec;
struct tCollision_face;
struct tCollision_object;
struct tSmash_level;
struct tTrack_smashable;

constexpr int kSmash_flag_count = 1000;
constexpr int kMax_credited_powerups = 50;
// A pickup's identifier has this byte at index 1 and its power-up number as
// two digits at indices 2 and 3.
constexpr unsigned char kPickup_mark = 0xA3;

// The main entry for a contact of body with a world face: a pickup credits
// its power-up to the player (when the player's car, or an object the player
// last touched, hit it) and is smashed with the default entry; an "&NN" actor
// or a tagged actor is smashed through its table entry. energy is the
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
// One level's side effects: a sound at point, the award when body is the
// player's car's, the explosion on actor (size NULL: none given), the spill
// and the flag operations.
void ApplySmashEffects(tCollision_object* body, tSmash_level* level, qv_actor* actor, const qv_vector3* point,
                       const qv_bounds3* size, float energy);

// The smash queue's pass: called with 1 by the collision handlers (inside the
// physics step) and with 0 by the race loop, which alone grants the credited
// power-ups (CollectPowerup) and empties their list.
void ProcessQueuedSmashes(int defer_powerups);
void ClearSmashQueue();
// The power-ups credited and not granted yet (tests).
int CreditedPowerupCount();

// The flag table, 0 at race start. An index outside 0..999 changes nothing
// (and reads 0). Set stores value's low byte; Add adds delta; Toggle makes a
// non-zero flag 0 and a zero one 1. Each returns the stored value.
void ClearSmashFlags();
int SetSmashFlag(int index, int value);
int AddToSmashFlag(int index, int delta);
int ToggleSmashFlag(int index);
int GetSmashFlag(int index);

// Race start: the credited power-ups are emptied (no debris or network
// smashes are kept yet).
void ClearDebrisAndNetSmashes();
