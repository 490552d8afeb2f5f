// The world effects' start-up and race steps until their modules exist.
#include "effects/effects_stand_ins.h"

void InitialiseSmokeAndBlends() {}
