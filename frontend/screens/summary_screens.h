// The two post-race screens defined beside the line-up that nothing runs:
// the race summary and the network summary.
#pragma once

#include "frontend/screens/interface_engine.h"

struct tNet_player;

// The race summary: the still SUM1STIL, one choice, a 20 s time-out; it
// answers 0 when timed out, -1 when escaped, else the choice. It draws
// nothing of its own.
extern tInterface_spec gRace_summary_spec;
int RaceSummaryResult(int choice, int mode, int confirmed, int escaped, int timed_out);

// The network summary: the still NSUMSTIL, one choice, a 10 s time-out. Its
// drawing writes the headings "Played", "Won" and "Points" (screen texts
// 211-213) over the figure columns with a line under them, then a row for
// each player in scoreboard order: the car's icon, the name (the host's with
// " -host-"), and the player's games played, games won and championship
// points.
extern tInterface_spec gNet_summary_spec;
void DrawNetSummary(int choice, int mode);

// A player's row as the network screens write it: the icon of the player's
// car at icon_x (as high as the scoreboard's rows), and at name_x the name,
// the host's with " -host-" (screen text 88), in the palette entry given.
void DrawNetPlayerRow(int icon_x, int name_x, int top, const tNet_player& player, int colour);

// Both screens' interface records as they start (a screen run may change
// its record).
void ResetSummaryScreens();
