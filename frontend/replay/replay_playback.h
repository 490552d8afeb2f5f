// What playback does with the chunks the replay itself owns: frame times,
// sounds and car states, and the car a car_ID key names.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"
#include "game/roster/race_cars.h"

struct tCar_spec;

// A recorded car position: the matrix's translation plus the car's centre
// offset (kept x 6.9) turned by it.
qv_vector3 RecordedCarPosition(const qv_matrix34& matrix, const tCar_spec& car);

// Kind 0: the replay clock takes the frame's time.
void ApplyFrameTime(const uint8_t* chunk);
// Kind 2: plays the sound at |replay speed| times its pitch on the outlet of
// its slot, with its volumes or, when both were 0, the bank's (nothing while
// winding).
void ApplySound(const uint8_t* chunk);
// Kind 5: the car takes the recorded matrix, velocity, direction, position,
// speed, revs, gear, replay flag and animation value.
void ApplyCarState(const uint8_t* chunk);
