// A car's crush state changed as a whole: dents at ten random places (the
// power-ups), the gradual repair of the repair key (and of network peers),
// and the immediate reset of car resets, recovery and race starts.
#pragma once

#include <cstdint>

struct qv_actor;
struct tCar_spec;

// Ten impacts of amount from random points on the faces of the car body's
// box towards the opposite face, denting the models only (the collision
// shape stays). The car is no longer pristine.
void CrushCarRandomly(tCar_spec* car, float amount);
// Repairs a little: a twisted car untwists first; else every dented vertex
// and crush sample moves back by period x 0.00005 per coordinate, and parts
// whose anchors are back go back on. The step that moves nothing restores
// the rest and marks the car pristine. *remaining gets the distance still
// to go before the step; returns the distance moved. Only the local
// player's and network players' cars, crushed and not split, repair.
float RepairCarStep(tCar_spec* car, uint32_t period, float* remaining);
// RepairCarStep on the car of car_ID (kind in the high byte, index in the
// low), the player's car for an id below 256; 0 when there is no such car.
float RepairCarByID(uint16_t car_ID, uint32_t period, float* remaining);
// Restores a crushed car at once: parts back on, twist undone, every vertex
// and sample at its loaded place, flaps closing, damage 0, pristine; adds
// 100000 to the repair total so peers reset it too.
void ResetCarCrush(tCar_spec* car);
void ResetPlayerCarCrush();
// Every model level of a part actor back at its loaded vertices (recorded
// for the replay), its smashables and crush marks reset.
void RestorePartModels(qv_actor* actor, tCar_spec* car);
