// What the power-ups and the camera do with the pedestrians as a whole: the
// electro-bolts from a shocking car to its victims, the pedestrians' scale
// and head scale, their translucency, and the pedestrian the camera follows.
#pragma once

#include <cstdint>

#include "ai/peds/ped_spawn.h"

struct qv_actor;
struct qv_pixelmap;
struct tCar_spec;

constexpr int kElectro_bolt_slots = 20;
constexpr uint32_t kElectro_bolt_ms = 500;

struct tElectro_bolt {
  tCar_spec* car;
  tPed_record* ped;
  uint32_t start;  // 0: free
};
extern tElectro_bolt gElectro_bolts[kElectro_bolt_slots];

// Race start: no bolts, scale 1, opaque, the first pedestrian focused.
void ResetPedEffects();
// A bolt from car to ped in a free slot from now (none free: no bolt).
void StartElectroBolt(tCar_spec* car, tPed_record* ped, uint32_t now);
// The replay's bolt (car_ID below 256: the player's car; a car that is none
// leaves the slot free).
void RestoreElectroBolt(int slot, int car_ID, int ped_index, uint32_t start);
void ClearElectroBolts();
// Where a car's bolts start: below its middle by a fifth of its height.
qv_vector3 ElectroBoltStart(const tCar_spec* car);
// Visits the points of a bolt from start to end in order: the start, a
// jittered point every 0.1 units and the end, drawn from the shared
// generator seeded with time and the ends' coordinates (and left so).
using tBolt_point_visit = void (*)(const qv_vector3& point, void* data);
void WalkElectroBolt(const qv_vector3& start, const qv_vector3& end, uint32_t time, tBolt_point_visit visit,
                     void* data);
// For every view: frees the bolts of 500 ms and more, records and draws the others.
void DrawElectroBolts(qv_actor* camera, qv_pixelmap* colour, const qv_matrix34* camera_matrix, int flags,
                      uint32_t period);

// Scales every pedestrian form (a scale of 0 is refused) or their heads.
void SetPedScale(float x, float y, float z);
void SetPedUniformScale(float scale);
float GetPedScaleMean();
void MakePedsTranslucent();
void MakePedsOpaque();

// The instance the pedestrian camera follows; NULL without pedestrians.
tQuilm_char_instance* GetFocusedPedInstance();

// The replay is entered or left: the race goes on with the pedestrians'
// working state as it left it (KeepPedStepAside).
void PedsEnterReplay();
void PedsLeaveReplay();

// ---------------------------------------------------------------- offered without a caller
// The pedestrian camera's next (step 1) or previous (-1) active pedestrian,
// wrapping round; unchanged when none is active.
void FocusNextActivePed(int step);
// The pedestrian nearest the player's car, and a rescan of who is near.
void FocusPedNearestPlayer();
// The focused pedestrian pulls a face (while alive and simulated).
void PullFocusedPedFace();
qv_vector3 GetPedInstancePosition(tQuilm_char_instance* instance);
// With key slot 4 held, how full the face caches are (clearing their
// flags); else the state of pedestrian index (negative: the active one
// nearest the player's car). Both to the diagnostic log.
void PrintPedReport(int index);
// "N out of M peds are active" as a head-up text for a second.
void ShowActivePedCount();
