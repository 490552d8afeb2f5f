// Beginning a game: the character choice (two drivers, each name typed in
// place) and the difficulty for a single-player game; the network set-up
// (join a game found on the local network or host one); the cars a network
// game offers.
#pragma once

struct tNet_options;

// 1 when a game was begun, 0 when the player backed out.
int RunNewGameScreens();
int DoNetRaceSetup();

// The start routines, the name restore and the result of the character choice.
void CharacterChoiceStart();
void StartCharacterPanels();
void RestorePlayerName(int field, char* text, int* length);
int CharacterChoiceResult(int choice, int mode, int confirmed, int escaped, int timed_out);
// Frees the portraits a character choice left loaded and forgets the typed name (for tests).
void ResetNewGameScreens();

// Which cars a network game offers (gNet_car_choices) by the cars' kinds and
// the options' car choice mode c: kind 0 never; kind 1 only when c is 1; kind
// 2 only when c is 0; kind 3 unless c is 3.
void ExcludeCarsForNetGame(const tNet_options* options);
// A random free car, cars of kind 3 counting twice (-1 when none is free).
int PickRandomNetCar();
