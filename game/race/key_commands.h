// The player's keys each frame: one-shot commands fired from a fixed table on
// the press edge, the player car's control word and analogue values, and the
// camera key bits. Every key is named by its command slot (the key map gives
// its key-state slot).
#pragma once

#include <cstdint>

#include "game/data/key_map.h"

// One row of the key-command table.
struct tKey_command {
  int32_t key;           // command slot of the key
  int32_t second_key;    // command slot that must be held too, or -2 for none
  int32_t race_only;     // 1: polled only from the race loop
  int32_t no_modifiers;  // 1 (without a second key): fires only while no modifier key is held
  int32_t last_state;    // the row's state at the previous poll
  void (*handler)();     // called when the state changes from 0 to 1
};
constexpr int kKey_command_count = 43;
extern tKey_command gKey_commands[kKey_command_count];

// Command slots of the keys read outside the table.

// Every row's last state back to 0 (race start and tests).
void ResetKeyCommands();
// The quit keys (their time left out of the game clock), then every row in
// order as the rules say; in_race 0 (the front end) polls only the rows that
// are not race-only. In a race outside the replay the recovery poll follows.
// Returns how many commands fired.
int CheckKeyCommands(int in_race);
// The player car's control word and analogue values from the keys and sticks.
void ReadCarControls();
// The camera key bits (gCamera_motion.keys), or the head-up map's movement while
// Shift or Alt is held.
void ReadCameraAndMapKeys();

// Table handlers of this module.
// Unless the race is over, the race loop ends and the program goes to the main menu.
void AbandonRace();
// The head-up map on or off (the "MapMode" option flips and is saved).
void ToggleHeadupMap();
// Flips the map flag, showing texts 254 and 255 in turn, 254 first.
void ToggleMapFlag();
// The "MapTrans" option flips and is saved.
void ToggleMapTransparency();
// Sound off (every sound stopped, and nothing played or recorded into the
// replay while it is off) or on again.
void ToggleSound();
// Outside the replay: the next camera mode, its name shown.
void CameraModeKey();
