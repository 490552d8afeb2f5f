// The text loaders' hooks into the modules above them.
#include "game/data/data_hooks.h"

tData_hooks gData_hooks;

void ResetDataHooks() { gData_hooks = {}; }
