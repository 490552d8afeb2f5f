// Stand-ins for the opponents, traffic and pedestrians of a race frame.
#include "ai/race_frame_stand_ins.h"

void ProcessDrones() {}
void LayPedBloodTrails() {}
int IsDroneCamAvailable() { return 0; }
int GetDroneCamMatrix(qv_matrix34*) { return 0; }
int GetDroneCamVelocity(qv_vector3*) { return 0; }
const void* GetFocusedPedInstance() { return nullptr; }
const qv_matrix34* QuilmGetInstanceMatrix(const void*) { return nullptr; }
const tCrushable_model* GetDroneCrushTarget(const tCollision_object*) { return nullptr; }
void UpdateSeveredLimbs() {}
void DrawElectroBolts(qv_actor*, qv_pixelmap*, const qv_matrix34*, int, uint32_t) {}

void SetPedScale(float, float, float) {}
void SetPedUniformScale(float) {}
int ShockPedsNear(tCar_spec*, float) { return 0; }
int PushPedsNear(tCar_spec*, float, float, float, float) { return 0; }
void MakePedsTranslucent() {}
void MakePedsOpaque() {}
