// Stand-ins for the traffic of a race frame.
#include "ai/race_frame_stand_ins.h"

void ProcessDrones() {}
int IsDroneCamAvailable() { return 0; }
int GetDroneCamMatrix(qv_matrix34*) { return 0; }
int GetDroneCamVelocity(qv_vector3*) { return 0; }
const tCrushable_model* GetDroneCrushTarget(const tCollision_object*) { return nullptr; }
