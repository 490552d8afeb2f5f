// What becomes of the contacts the physics library solved: smashed scenery and
// objects that give way, damage and dents of cars that hit the world or each
// other, sparks, crash and scrape sounds, pedestrians and traffic cars hit;
// and the tyres' skid marks, sounds and smoke of the vehicle model.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct tCar_spec;
struct tPhysical_head;
struct tCollision_contact;
struct tCollision_face;
struct tCollision_object;
struct tMaterial_modifiers;

// Contacts below or at this magnitude neither smash nor hurt a car.
constexpr float kLeast_impact = 0.02f;
// Members of one impact at most; a contact cap of the smashes.
constexpr int kMax_impact_members = 4;
constexpr int kMax_capped_contacts = 20;

// The world table's contact slot: called with one solved group of contacts
// and the impulse magnitude of each. Smashes first (capping the impulses when
// a smash gives way), then the car split and part detach tests, then each
// impact of up to four like contacts between the same bodies.
void CarCollisionResponse(tCollision_contact* contacts, float* magnitudes, int count);

// Damage, dents and bookkeeping for car a in one impact: point (the members'
// mean) and impulse (their sum) in a's body frame, the other car or
// physical object (NULL for none), and the n members' points in a's body
// frame. Nothing for a NULL a or one that is no car in the race (driver 5 or
// less); another body of that kind counts as none beyond the armour factor.
void CarHitCar(tCar_spec* a, const qv_vector3* point, const qv_vector3* impulse, tPhysical_head* other, int n,
               const qv_vector3* points);
// The factor a's impulse is scaled by before the last x 0.2 (0: a takes
// nothing): the hit factors of the game type, armour and offence, the two
// opponents' rule, the other car's damage multiplier and, without another
// car in the race, the opponent's time since it last touched the player (now: game ms).
float CarHitFactor(const tCar_spec* a, const tPhysical_head* other, uint32_t now);

// A skidding wheel's ground point (faces: the track face under each wheel, or
// none): its skidding_wheels bit is set and its skid_points entry put on the
// face's plane below the wheel. Nothing without a face or on a smashable one.
void SetWheelContactPoint(tCar_spec* car, tCollision_face* const faces[4], int wheel);
// Tyre sound and smoke of a wheel sliding with overload strength on surface row.
void WheelSurfaceEffects(tCar_spec* car, int wheel, float strength, int row);
// Stops the tyre sounds this car holds.
void StopCarSkidSounds(tCar_spec* car);
// A crash sound at position scaled by the impulse (world, x 6.9), unless the
// surface row has none, the last one still plays or it would be too quiet.
void PlayCrashSound(const qv_vector3* impulse, const qv_vector3* position, int row);
// The crash sound's volume for an impulse: integer(|impulse| x 60), at most
// 255; 30 or less is not played.
int CrashSoundVolume(const qv_vector3* impulse);

// The surface row of a world face's material ('0'..'9' lead rows 1..10, else 0).
int FaceSurfaceRow(const tCollision_face* face);
// A world contact's point (world) for the smash: moved onto the face's plane
// when within 0.5 of it; kept when inside the triangle, else pulled just
// inside it from the nearest corner.
qv_vector3 PointOnContactFace(const tCollision_face* face, const qv_vector3& point);

// Forgets the sounds held (race start and tests).
void ResetCollisionSounds();
