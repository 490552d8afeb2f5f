// The race lists (RACES.TXT, NETRACES.TXT, PEDRACES.TXT) and the information
// of one race. A race block is its name line, a line of three FLIC names, the
// track file line and the information pages; the list ends with a line "END".
#pragma once

#include <cstdint>

struct tRace_info;

constexpr int kMax_races = 100;  // the most a save game keeps

struct tRace_list_entry {
  char name[32];          // 31 characters at most
  int32_t rank_required;  // 99 - 3 x position; 1 for the last race
  int32_t rank_step;      // gGeneral.race_list_value + 1; 1 for the last three races
  int32_t race_value;     // gGeneral.race_list_value
  int32_t play_count;
};

extern tRace_list_entry gRace_list[kMax_races];
extern int gRace_count;

// The list file of a kind: -1 single player, else the network game type 0..7.
const char* RaceListFileName(int kind);
// Reads the names of the races of the kind's file into entries and sets their
// ranks and values; the kind is remembered for LoadRaceInfo. A missing file is
// fatal error 50; more than kMax_races races is fatal error 115.
void LoadRaceList(tRace_list_entry* entries, int* count, int kind);
// Reads race index of the remembered list into info: its name, the values of
// its list entry, the three race pictures (outside network games; fatal
// errors 51, 52, 53) and the mug shots of its grid rows, the track file name
// (longer than 13 characters: fatal error 115) and the pages.
void LoadRaceInfo(int index, tRace_info* info);
// Copies the race's track file name into the game state as the track to load.
void CopyRaceTrackName(const tRace_info* info);
// Frees the race's pages, pictures and its grid's mug shots; nothing in a
// network game, whose race information has no pictures or mug shots.
void DisposeRaceInfo(tRace_info* info);
