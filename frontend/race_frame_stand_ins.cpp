// Stand-ins for the head-up display and the frame's other front-end work.
#include "frontend/race_frame_stand_ins.h"

#include "game/records/program_state.h"

int NewImageHeadup(int, int, int, int) { return -1; }
void NewAnnouncementHeadup(int) {}
void ClearHeadupByKey(int) {}
void ChangeHeadupText(int, const char*) {}
void AwardCredits(int amount) { gProgram_state.credits += amount; }

int SpendCredits(int amount) {
  gProgram_state.credits -= amount;
  if (gProgram_state.credits >= 0) return 0;
  const int shortfall = gProgram_state.credits;
  gProgram_state.credits = 0;
  return shortfall;
}

void ProcessHeadups(uint32_t) {}
void DimHeadupBackdrops() {}
void DrawDamageIndicators(uint32_t) {}
void DrawSpeedometer(uint32_t) {}
void DrawSteeringImages() {}
void DrawPowerupIcons(uint32_t) {}
void ProcessViewTransition() {}
int ViewTransitionInProgress() { return 0; }
void SetUpHeadupMap() {}
void DrawMapOverlay() {}
void DrawMapContents() {}
void TickPalette() {}
void CaptureMovieFrame(qv_pixelmap*, uint32_t) {}
