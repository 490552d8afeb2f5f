// The head-up display until it is drawn: no pictures and no slots.
#include "frontend/headup.h"

void LoadHUDImages() {}

void FreeHUDImages() {}

void ClearAllHeadups() {}
