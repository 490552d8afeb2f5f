// The shell's state shared by its source files (not for other modules).
#pragma once

#include "platform/platform.h"

constexpr size_t kPD_network_path_size = 253;

struct tPD_shell {
  tPD_state state;
  char fatal_text[kPD_fatal_text_size] = "";
  tPD_game_entry game{};
  char network_path[kPD_network_path_size] = "";
  int network_path_valid = 0;
};
extern tPD_shell gPD_shell;

// Takes events until the queue is empty, waiting for one while inactive when
// may_wait is set. PDDrainEvents and PDShutdownSystem call each other on
// purpose: a quit request drained here runs the shutdown, and the shutdown
// drains the queue once more; a quit request found once the program is
// quitting is dropped, so the exit code stays what the first quit made it.
void PDDrainEvents(bool may_wait);
