// The seam between the race flow and the computer-driven cars: what start-up,
// the track load, race set-up, race start, each race frame and the race's end
// call; the AI clock every AI time stamp is on; and the geometry helpers the
// AI shares.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_material;
struct qv_model;
struct tRace_info;

// The AI clock: the game time when the current AI step began (the platform's
// clock when the game time reads 0), and the step's length.
extern uint32_t gAI_clock;
extern uint32_t gAI_period_ms;
extern float gAI_period_s;
// The lowest height of the track's world, taken at race start.
extern float gLowest_world_y;

// Start-up: the opponent definitions, then the traffic types.
void LoadAIDefinitions();
// Race set-up after the track load: the player's and the opponents' cars
// (listed as the race's opponents), no police start points, then the
// traffic's models and actors.
void LoadRaceCarsAndDrones(tRace_info* info);
// Race start: the AI clock with a first period of 100 ms, the world's lowest
// height, the opponents' records and the traffic's start.
void StartRaceAI(tRace_info* info);
// One AI step of period ms: the clock, then the opponents' step.
void TickAI(uint32_t period);
// After every race: the police cars, then the traffic's bodies, actors,
// model copies and assets.
void FreeRaceAI();

// Turns actor to look along direction, upright (up = (0, 1, 0)), where it stands.
void SetActorLookDirection(qv_actor* actor, const qv_vector3* direction);
void SetActorLookDirectionUp(qv_actor* actor, const qv_vector3* direction, const qv_vector3* up);
// The horizontal perpendicular of to - from, length long: (d.z, 0, -d.x)
// scaled; (length, 0, 0) when the two are one above the other.
void CalcHorizontalPerpendicular(qv_vector3* out, const qv_vector3* from, const qv_vector3* to, float length);

// Debug markers written into a model's arrays (the caller prepares the model):
// a cube of half-size 0.1 centred 0.15 above point in vertices a .. a + 7 and
// faces b .. b + 11, and a vertical bar 0.2 high from 0.05 above the line
// p1-p2 in vertices a .. a + 3 and faces b, b + 1.
void AddMarkerCube(qv_model* model, int a, int b, const qv_vector3* point, qv_material* m1, qv_material* m2,
                   qv_material* m3);
void AddMarkerBar(qv_model* model, int a, int b, const qv_vector3* p1, const qv_vector3* p2, qv_material* m1,
                  qv_material* m2);

// A new two-sided material of the render palette's colour at palette_index
// (its index base, range 1), registered; NULL when none can be made.
qv_material* MakePathDisplayMaterial(int palette_index);
// The display material of the render palette's entry palette_index, one of
// the sixteen the path display cycle makes (made now when none are yet);
// NULL for another entry or when it cannot be made.
qv_material* PathDisplayMaterial(int palette_index);
// The developer's path display, a step a call (bound to no key): the first
// call makes the sixteen display materials; each call hides the displays,
// then shows the traffic's paths, the opponents' (which draw nothing) or
// nothing, in turn.
void CycleAIPathDisplay();
// Which display the next CycleAIPathDisplay shows: 0 the traffic's, 1 the
// opponents', 2 none.
int AIPathDisplayCycle();
