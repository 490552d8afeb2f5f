// Pursuit: the trail of positions the AI records behind the player's car, and
// the objective that chases a car and rams it (2): straight at a point ahead
// of the quarry while it is in sight, along its trail when it is not, backing
// off after a stalled ram or hovering close, giving up when the grudge fades.
#pragma once

#include "engine/math/qv_math.h"
#include "game/records/opponent_spec.h"

struct tCar_spec;

// The pursuit states (tOpponent_spec::pursuit_state).
enum : uint8_t {
  ePCS_what_now = 0,
  ePCS_following_trail = 1,
  ePCS_following_line_of_sight = 2,
  ePCS_backing_up = 3,
};

// Starts the car's trail (2 points: where the car is, the first raised 0.2 in
// z), or counts one more user of a trail already recorded.
void StartRecordingTrail(tCar_spec* car);
// Every AI step: every 500 ms the newest point follows the car; a point is
// committed (the oldest dropped past 25, marking the trail shifted) when the
// car turned more than 30 degrees since the last commit and went on 2.0, or,
// without the turn, when one of three parallel lines from the last committed
// point is blocked and the car went on 1.5.
void UpdateTrail(tCar_spec* car);
// The line from a to b, both raised 0.15 (the far end 0.3 above b), crosses
// no face of the world.
bool IsLineOfSightClear(const qv_vector3* a, const qv_vector3* b);
// The lead point of a pursuer at from with velocity v_from chasing a quarry at
// to with velocity v_to: the quarry's position plus its velocity times half
// the time to close the gap (none below a closing speed of 1).
qv_vector3 PursuitLeadPoint(const qv_vector3& from, const qv_vector3& v_from, const qv_vector3& to,
                            const qv_vector3& v_to);
// Objective 2.
void ProcessPursueAndTwat(tOpponent_spec* o, int command);
