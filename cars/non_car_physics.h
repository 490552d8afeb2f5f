// Physical scenery: the track's objects named "&" and a two-digit type (cones,
// barrels, signs) stay plain actors in their column cells until a body comes
// near them in the physics world. Then one of the 30 active slots takes the
// type's template and the physics world a body for it; once it has come to
// rest touching nothing awake it goes back to its cell. While active it falls,
// drags through the air and tumbles when it moves fast against something.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct tCollision_face;
struct tCollision_object;
struct tNon_car_spec;
struct tPhysical_head;

// The template of an actor named "&" and two digits of a loaded type, else NULL.
tNon_car_spec* NonCarTemplateOfName(const char* name);

// The object's record made active for the physics world, or NULL: when the
// actor is one already, is not a loaded type, or its name is not an object's
// ("&", two digits, at least 8 characters). With every slot or the world's
// body table in use its name's second character becomes 'x' and it stays a
// plain actor for the rest of the race.
// The number of the track object named name (its characters 5 to 7), or
// 0xFFFF for a name that is not a numbered object's.
uint16_t TrackObjectNumber(const char* name);
tNon_car_spec* MakeNonCarPhysical(qv_actor* actor);
// MakeNonCarPhysical while the physics world steps or the collision-normal
// query runs; NULL otherwise.
tNon_car_spec* ActivateNonCarForPhysics(qv_actor* actor);
// The world table's found-actor slot: non-zero (its faces are not the
// world's) when the actor is a physical object or has just become one.
int NonCarActorFound(qv_actor* actor);
// Takes the actor's object out of the active list and the physics world; the
// camera goes back to the player's car when it watched the object.
void DeactivateNonCar(qv_actor* actor);
// The objects forget body as the one that touched them last: a car freed
// mid-race (a network player gone) takes its body along, which an object's
// smash or a pedestrian it knocks down would read later.
void ForgetNonCarToucher(const tCollision_object* body);
// After each car tick: records the awake objects' matrices for the replay and,
// once a second, sends objects resting alone back to their cells.
void RunPhysicalNonCars(uint32_t period_ms);
// The replay's matrix for an object's actor; an actor in a cell moves to the
// cell that now holds it.
void MoveNonCarActor(qv_actor* actor, const qv_matrix34* matrix);
// The world faces collected around the body this sub-step: their count and
// *first, or 0 when the body's range is no longer its own.
int GetCarFaceList(const tPhysical_head* car, tCollision_face** first);
// Shows or hides the track's object index of the column grid's list.
void ShowNonCarActor(int index);
void HideNonCarActor(int index);

// One sub-step of an active object: a fresh one is let loose (smashed when a
// car touched it last) or, held by a joint to the world, kept asleep; a loose
// one takes gravity, drag and its tumble.
void MoveNonCarObject(tNon_car_spec* noncar, float seconds);
// Spin for a body touching something while moving at least threshold fast
// (v in world units a second): about the axis across v and the normal of its
// first collected face (the world's up when it has none), at most 20 radians
// a second in all, none when it already spins faster than 1.5 about that axis.
void AddTumbleSpin(tCollision_object* body, const qv_vector3* v, float factor, float threshold);

// The rest check's clock starts afresh (race start and tests).
void ResetPhysicalNonCars();
