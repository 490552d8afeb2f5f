// What the race loop and the frame render call of the action replay's viewer
// while it is not built: no replay is ever played. Its owner replaces them.
#pragma once

#include <cstdint>

void AdvanceActionReplay(uint32_t period);
void HandleReplayKeys(uint32_t frame_period, uint32_t average_period);
void CheckStartReplayKey();
void ToggleActionReplay();
void DrawReplayControls();
void PaceReplayPlayback();
void RemoveReplayCursor();
