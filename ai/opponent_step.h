// The opponents' AI step: the player's trail, distance and sight of the
// player, cheating mode (physics off while out of the player's sight),
// repairs out of sight, grudges fading, the choice of objective and the
// objective's routine.
#pragma once

#include <cstdint>

#include "game/records/opponent_spec.h"

struct tCar_spec;

// One AI step of every opponent and police car (nothing without cars or
// without a path network).
void ProcessOpponents(uint32_t period);
// One opponent's step.
void ProcessThisOpponent(tOpponent_spec* o);
// The player vector and distance; within the out-of-sight distance the
// opponent was near the player now.
void RefreshPlayerDistance(tOpponent_spec* o);
// Every 4.0-4.9 s (police 0.1-1.0 s): spotted when the player's car is within
// 30 (police 20, and ahead of it) and in sight.
void CheckOpponentVisibility(tOpponent_spec* o);
// Every 3-5 s an opponent out of sight, not wasted, whose repair interval has
// passed since the player last touched it, is repaired whole (and says so).
void CheckOpponentRepairs(tOpponent_spec* o);
// The ordered rules that may give the opponent a new objective: out of the
// world, wasted, frozen, then (not in the race's first AI step) running away
// from a huge hit, a police car's murder, the player's big bang, hitting the
// player, grudge, being spotted; else, when must_choose or the objective is
// 10 s old and fewer than 4 chase the player, the fallback.
void ChooseNewObjective(tOpponent_spec* o, int must_choose);
// Finishes the current objective and starts type (pursued: the car objective
// 2 chases).
void NewObjective(tOpponent_spec* o, int type, tCar_spec* pursued = nullptr);
// The current objective is done: choose again at the next step.
void CompleteObjective(tOpponent_spec* o);
// Runs the current objective's routine with command.
void ProcessObjective(tOpponent_spec* o, int command);
// A debug aid bound to no key: the head-up slot's text becomes what the
// viewed car's AI is doing ("NAME: obj: O nsect: N sect: C(S[T])D[*]": the
// objective, the route's length, the code followed, its path section, T on
// a trail, 1 or 0 the direction, * while cheating), or empty when no
// opponent or police car is viewed. The race has no head-up slot for it, so
// the caller names one.
void ShowOpponentDebugText(int slot);
