// Stand-ins for the action replay's viewer in a race frame.
#include "frontend/replay/race_frame_stand_ins.h"

void AdvanceActionReplay(uint32_t) {}
void HandleReplayKeys(uint32_t, uint32_t) {}
void CheckStartReplayKey() {}
void ToggleActionReplay() {}
void DrawReplayControls() {}
void PaceReplayPlayback() {}
void RemoveReplayCursor() {}
