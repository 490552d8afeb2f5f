// Stand-ins for the frame's front-end work beyond the head-up display.
#include "frontend/race_frame_stand_ins.h"

void TickPalette() {}
