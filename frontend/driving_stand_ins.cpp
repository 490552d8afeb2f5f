// Stand-ins for the head-up map and target names the driving code uses.
#include "frontend/driving_stand_ins.h"

int gCurrent_map_mode = 1;
int gHeadup_map_hidden = 0;
void AdjustHeadupMapByKeys(int, int) {}
void ToggleTargetName() {}
void TargetNextOpponent() {}
