// The network set-up: the join screen that lists the games found on the local
// network (the player's network name typed in place), the host's game-type
// screen with its race and the network options rows, and the car a network
// game gives the player.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "frontend/screens/interface_engine.h"

struct tNet_game_details;
struct tNet_options;

// Joins or hosts a game and begins it: 1, or 0 when nothing was begun.
int DoNetRaceSetup();

// The join screen's result: unless the choice is 1 (cancel), the typed text,
// cut to 10 characters, becomes the network name, blanks and all. Answers
// the choice.
int NetJoinResult(int choice, int mode, int confirmed, int escaped, int timed_out);

// The join, game-type and network-options screens, each with its opening and
// closing animations and its buttons' and rows' glows, flashes and presses.
extern tInterface_spec gJoin_spec;
extern tInterface_spec gGame_type_spec;
extern tInterface_spec gNet_options_spec;

// ---------------------------------------------------------------- join list
constexpr int kNet_listed_games = 6;
// A listed game not heard from for this long leaves the list.
constexpr uint32_t kNet_listed_game_silence_ms = 15000;
struct tNet_listed_game {
  tNet_game_details* game;  // owned by the list; NULL an empty entry
  uint32_t heard_time;
};
extern tNet_listed_game gNet_game_list[kNet_listed_games];
extern int gNet_selected_game;  // -1 none

// A game that answered the search: replaces the listed game of the same game
// id, else takes the first empty entry; a full list disposes of it.
void AddNetGameToList(tNet_game_details* game);
// Disposes of every listed game but the entry keep (-1: all), which is taken
// out of the list and returned.
tNet_game_details* EmptyNetGameList(int keep);
// A game of type 0..6, open (by its option, or its host still waiting for
// players before the first race), with at most 5 players.
bool NetGameJoinable(const tNet_game_details& game);
// Up and Down of the join screen: the previous or next joinable game becomes
// the selected one (choice 2, mode 1); none: no game selected, choice 0,
// mode 0. From mode 0 the search starts below or above the list.
int SelectPreviousNetGame(int* choice, int* mode);
int SelectNextNetGame(int* choice, int* mode);
// A listed game's type and settings ("Any car, Open game"): values outside
// the range of their texts show as nothing.
const char* NetGameTypeName(int type);
void FormatNetGameSettings(const tNet_game_details& game, char* text, size_t size);

// ---------------------------------------------------------------- options rows
constexpr int kNet_option_rows = 11;
// A row with one value is a check box, with more a radio row.
struct tNet_option_row {
  int values;
  int y;
  int x[5];
};
extern const std::array<tNet_option_row, kNet_option_rows> kNet_option_rows_layout;
using tNet_option_values = std::array<int, kNet_option_rows>;
// Open game, grid start and race order show inverted (the first value is on).
tNet_option_values CopyOptionsToRows(const tNet_options& options);
void CopyRowsToOptions(const tNet_option_values& rows, tNet_options* options);
// A check box toggles; a radio row steps by step, wrapping.
void StepNetOptionRow(tNet_option_values* rows, int row, int step);

// ---------------------------------------------------------------- cars
// Which cars a network game offers (gNet_car_choices) by the cars' kinds and
// the options' car choice mode c: kind 0 never; kind 1 only when c is 1; kind
// 2 only when c is 0; kind 3 unless c is 3.
void ExcludeRacesForNetGame(const tNet_options* options);
// A random free car, cars of kind 3 counting twice (-1 when none is free).
int PickRandomNetRace();
// Settles our car for game (with these options): 1 and the car in *car (-1
// for a client whose host picks it at random), 0 when none was chosen. Without
// random car selection the player chooses among the offered cars; a client
// first asks game's host which are taken (up to 10 s, the network serviced:
// no answer is told on screen and chooses nothing) and keeps asking while it
// chooses.
int WaitForNetRaceChoice(tNet_game_details* game, const tNet_options* options, int* car, int hosting);
constexpr uint32_t kNet_car_choice_answer_ms = 10000;

// The list, the host's choices and the rows back to empty (tests, shut-down).
void ResetNetGameScreens();
