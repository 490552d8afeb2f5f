// Program entry of the game: the shell runs the game's main routine.
#include "game/flow/game.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  static const tPD_game_entry game{RunGame, QuitGame};
  return PDMain(argc, argv, &game);
}
