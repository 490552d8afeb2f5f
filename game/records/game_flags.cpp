// The loop's and race set-up's flags beside the game state.
#include "game/records/game_flags.h"

tGame_flags gGame_flags{};
tRace_headup_slots gRace_headup_slots{-1, -1, -1, -1, -1, -1, {-1, -1}};

void ResetGameFlags() {
  gGame_flags = {};
  gRace_headup_slots = {-1, -1, -1, -1, -1, -1, {-1, -1}};
}
