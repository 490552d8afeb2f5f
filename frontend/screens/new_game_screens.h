// Beginning a single-player game: the character choice (two drivers, each
// name typed in place) and the difficulty.
#pragma once

#include "frontend/screens/interface_engine.h"

// 1 when a game was begun, 0 when the player backed out.
int RunNewGameScreens();

// The start routines, the name restore and the result of the character choice.
void CharacterChoiceStart();
void StartCharacterPanels();
void RestorePlayerName(int field, char* text, int* length);
int CharacterChoiceResult(int choice, int mode, int confirmed, int escaped, int timed_out);
// The character choice (the two drivers and back) and the difficulty (three
// and back), each with its opening and closing animations and its choices'.
extern tInterface_spec gCharacter_spec;
extern tInterface_spec gDifficulty_spec;

// Frees the portraits a character choice left loaded and forgets the typed name (for tests).
void ResetNewGameScreens();
