// Which of the known graphics modes the game uses.
#include "platform/screen_modes.h"

int gGraf_spec_index = 0;
int gRace_graf_spec_index = 0;
int gScreen_mode = 0;

void ResetScreenModeState() { gGraf_spec_index = gRace_graf_spec_index = gScreen_mode = 0; }
