// What the program loop and race set-up keep beside the game state: the
// program states, the game's flags, the player's starting upgrades, the
// race's upgrade caps and the head-up text slots of a race.
#pragma once

#include <cstdint>

struct tCar_spec;

// The top-level program state (tProgram_state::program_state).
enum eProgram_state : int32_t {
  kProgram_intro = 0,           // start: show the introduction
  kProgram_after_intro = 1,     // the introduction has run
  kProgram_main_menu = 2,       // the main menu
  kProgram_intro_again = 3,     // the main menu timed out
  kProgram_race_requested = 4,  // start the race sequence
  kProgram_racing = 5,          // the race sequence is under way
  kProgram_quit = 6,
};

// Upgrade categories: armour, power, offence.
constexpr int kUpgrade_categories = 3;

struct tGame_flags {
  int32_t game_begun;              // a game has begun and holds its pictures
  int32_t net_mode_at_game_start;  // the network mode when the game began
  int32_t first_race;              // the game's first race is still to come
  int32_t rendering_suspended;     // nothing is drawn while a game begins
  int32_t abandon;                 // the player abandoned the race or its set-up
  int32_t menu_requested;          // the front end was asked for the in-race menu
  tCar_spec* viewed_car;           // gViewed_car: the car the camera and head-up display follow
  // The player's car starts a race with these upgrade levels and maxima; a
  // game's start takes them from the general parameters, the end of a race
  // from the car.
  int32_t initial_upgrade_levels[kUpgrade_categories];
  int32_t initial_upgrade_maxima[kUpgrade_categories];
  // The highest level an upgrade maximum may reach in this race.
  int32_t upgrade_caps[kUpgrade_categories];
};
extern tGame_flags gGame_flags;

// The head-up text slots race set-up makes for the race loop to rewrite; -1 none.
struct tRace_headup_slots {
  int32_t credits;      // key 1
  int32_t peds;         // key 2
  int32_t opponents;    // key 12: opponents and recent events
  int32_t clock;        // key 7: the race clock
  int32_t key_11;       // key 11
  int32_t checkpoints;  // key 8: checkpoints and laps
  int32_t net[2];       // keys 13 and 14 in network games
};
extern tRace_headup_slots gRace_headup_slots;

// Both records as the program starts (for tests).
void ResetGameFlags();
