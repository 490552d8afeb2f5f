// The lifetimes of the game's modules in one table: what each does when the
// program begins, when a race begins and ends, and to start a test afresh.
// Start-up, the race and the tests walk the same table, so a module that
// registers here cannot be forgotten by any of them.
#pragma once

#include <span>

struct tRace_state;

// One module's row; any entry may be NULL.
struct tSubsystem {
  const char* name = nullptr;
  void (*begin_program)() = nullptr;
  void (*begin_race)(tRace_state* race) = nullptr;
  void (*end_race)(tRace_state* race) = nullptr;  // frees what the race's records point to, forgets pointers into them
  void (*reset_for_tests)() = nullptr;            // puts the module's state back to how the program starts
};

// The table, in order: the records, the loaders, the world, the other modules.
std::span<const tSubsystem> Subsystems();

// Once at start-up, in table order.
void BeginProgramAll();
// At the start of each race, in table order.
void BeginRaceAll(tRace_state* race);
// At the end of each race, in reverse order, so that the records go last.
void EndRaceAll(tRace_state* race);
// Every module's reset, in reverse order (tests).
void ResetAllForTests();
