// The objectives an opponent pursues besides pursuit (ai/pursuit.h): each a
// routine of three commands (ePOC_start, ePOC_process, ePOC_finish; others do
// nothing) run by ProcessObjective.
#pragma once

#include "game/records/opponent_spec.h"

// 1: race along the race route; when it runs out (or there is none) the
// opponent turns to getting near the player and chooses again at once.
void ProcessCompleteRace(tOpponent_spec* o, int command);
// 3: drive a random route for 30 to 90 s, then choose again.
void ProcessRunAway(tOpponent_spec* o, int command);
void EndRunAway(tOpponent_spec* o);
// 4: drive towards the player's car; giving up there turns into pursuit. A
// police car more than 75 from home returns there instead.
void ProcessGetNearPlayer(tOpponent_spec* o, int command);
// 5: a wasted car settles, then rises out of the race.
void ProcessLevitate(tOpponent_spec* o, int command);
// 6: a wasted car: no controls.
void ProcessKnackered(tOpponent_spec* o, int command);
// 7: stands braked on the path while the speed factor is 0.
void ProcessFrozen(tOpponent_spec* o, int command);
// 8: a police car waits braked at its start point.
void ProcessWaitAtStart(tOpponent_spec* o, int command);
// 9: a police car drives back to its start point and brakes there; out of
// the player's sight it is put back at once and waits.
void ProcessReturnToStart(tOpponent_spec* o, int command);
