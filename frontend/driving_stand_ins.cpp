// Stand-ins for the head-up texts the driving code shows.
#include "frontend/driving_stand_ins.h"

int NewQueueableTextHeadup(int, int, int, int, const char*) { return -1; }
int NewTextHeadup(int, int, int, int, const char*) { return -1; }

int gCurrent_map_mode = 1;
int gHeadup_map_hidden = 0;
void AdjustHeadupMapByKeys(int, int) {}
void ToggleTargetName() {}
void TargetNextOpponent() {}
