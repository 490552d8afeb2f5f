// Stand-ins for the opponents, traffic and pedestrians of a race frame.
#include "ai/race_frame_stand_ins.h"

void ProcessDrones() {}
void TickAI(uint32_t) {}
void StepAllPeds(uint32_t) {}
void LayPedBloodTrails() {}
void PedsAtRaceGo() {}
int GetPedKillCount() { return 0; }
int GetPedCount() { return 0; }
void DelayOpponentStarts(int) {}
int IsDroneCamAvailable() { return 0; }
int GetDroneCamMatrix(qv_matrix34*) { return 0; }
int GetDroneCamVelocity(qv_vector3*) { return 0; }
const void* GetFocusedPedInstance() { return nullptr; }
const qv_matrix34* QuilmGetInstanceMatrix(const void*) { return nullptr; }
const tCrushable_model* GetDroneCrushTarget(const tCollision_object*) { return nullptr; }
void UpdateSeveredLimbs() {}
void DrawElectroBolts(qv_actor*, qv_pixelmap*, const qv_matrix34*, int, uint32_t) {}
