// The replay's look-aheads for its cameras: where a car will be, and the next
// recorded event, searched from the play head in the direction of play.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct tCar_spec;

// The event FindNextReplayEvent found.
struct tReplay_event {
  // A pedestrian hit: the root actor of the pedestrian; a car crash: the car
  // record; an object event: NULL.
  const void* subject;
  // A car crash's position; an object event's first three payload words.
  qv_vector3 position;
  uint32_t value;  // a pedestrian hit's value
};

// Walks the car's recorded states from the play head: from game time +-
// start_ms (in the direction of play) while within window_ms beyond that, it
// takes each recorded position and stops at the first farther than
// min_distance_squared from point. *out_position and *out_time are the last
// taken (time 0: none). A position parked off the world (x above 500) is
// moved back by 1000 on each axis.
void FindCarReplayPosition(const tCar_spec* car, const qv_vector3& point, float min_distance_squared, int32_t start_ms,
                           int32_t window_ms, qv_vector3* out_position, uint32_t* out_time);

// The first recorded event beyond game time +- ms in the direction of play:
// returns its time and fills *out_kind (0 pedestrian hit, 1 car crash, 2
// object), *out_value (its first payload word as a float: a crash's
// strength), *out_event and *out_dt (its time - now); returns 0 when there is
// none (or its pedestrian has no root actor). Any out pointer may be NULL.
uint32_t FindNextReplayEvent(int32_t ms, int* out_kind, float* out_value, tReplay_event* out_event, int32_t* out_dt);
