// The race's structure as the race sequence needs it: the opponent rows.
#pragma once

struct tRace_info;

// Seven opponent rows: the standard opponents of the general parameters, each
// valued at random within 10 of the player's rank.
void FillRaceOpponentList(tRace_info* info);
