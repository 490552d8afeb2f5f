// The world effects' start-up, race and shutdown steps until their modules
// exist, and the yon of the view cameras.
#include "effects/effects_stand_ins.h"

void SetUpFlashSprites() {}
void InitialiseSmokeAndBlends() {}
void InitDebrisPieces() {}

void ClearSmashRepairs() {}
void ResetExplosions() {}
void ClearSparks() {}

void RemoveAllDebris() {}
