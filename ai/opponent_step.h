// The opponents' AI step: distance to the player, cheating mode (physics off
// while out of the player's sight), the race start's release and the
// objectives. The objective chosen is the race until the opponents weigh
// other choices.
#pragma once

#include <cstdint>

#include "game/records/opponent_spec.h"

// One AI step of every opponent and police car (nothing without cars or
// without a path network).
void ProcessOpponents(uint32_t period);
// One opponent's step.
void ProcessThisOpponent(tOpponent_spec* o);
// The player vector and distance; within the out-of-sight distance the
// opponent was near the player now.
void RefreshPlayerDistance(tOpponent_spec* o);
// Finishes the current objective and starts type.
void NewObjective(tOpponent_spec* o, int type);
// Runs the current objective's routine with command.
void ProcessObjective(tOpponent_spec* o, int command);
