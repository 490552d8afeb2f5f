// Putting a split car back together, showing a car cut or whole (the split
// and the action replay use the same model switch), and the switch of a car's
// materials between one-sided and two-sided: a cut car shows its insides.
#pragma once

#include <cstdint>

struct qv_actor;
struct tCar_spec;

// What welding costs the player, in credits.
constexpr int kWelding_cost = 2000;

// Welds a split car: the half's jointed parts, wheels and lost parts come
// back to the car, its whole models, shapes, mass and inertia are restored,
// the suspension set up anew, 2000 credits spent (with a head-up text) and
// the weld recorded. 0 at once for a car that is not split; else 1.
uint8_t WeldCarHalves(tCar_spec* car);

// Shows car cut by plane (body frame): each level of detail cut, the whole
// models kept aside, the cut-off side shown by the car's half model actor,
// the car's materials made two-sided. 0 with nothing changed when a model
// cut is refused; else 1.
int CutCarModel(tCar_spec* car, const float plane[4]);
// Shows the car whole again: its cut models and the half's model freed, its
// whole models back, its materials one-sided.
void RestoreUncutCarModel(tCar_spec* car);

// The replay's handlers of a recorded cut or weld (kind 27; chunk: the
// key's address): forwards a cut shows the car cut by its plane and a weld
// whole; backwards the other way round. A car already shown so is left alone.
void ApplyCarCutChunk(const uint8_t* chunk);
void UndoCarCutChunk(const uint8_t* chunk, const uint8_t* previous);

// Every face material of every level-of-detail model of the actors of the
// tree under actor made two-sided (or one-sided).
void MakeCarSurfacesTwoSided(qv_actor* actor, tCar_spec* car);
void MakeCarSurfacesOneSided(qv_actor* actor, tCar_spec* car);
