// Reading the race lists and a race's information.
#include "game/data/races.h"

#include <cstdio>
#include <cstring>

#include "game/data/flic_files.h"
#include "game/data/general_parameters.h"
#include "game/data/opponents.h"
#include "game/data/text_pages.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"
#include "services/memory_classes.h"

tRace_list_entry gRace_list[kMax_races];
int gRace_count = 0;

namespace {

int gRace_list_kind = -1;

// Opens the race list name; path gets its path, which names it in errors.
FILE* OpenRaceList(const char* name, char (&path)[kMax_path_length]) {
  PathJoin(path, DataDirectory(), name);
  FILE* f = VXfopen(path, "rt");
  if (!f) FatalFileNamedAt(kFatal_races_file, path, nullptr, 0);
  return f;
}

// Passes over the rest of a race block after its name line.
void SkipRaceBlock(FILE* f, const char* source) {
  char line[kData_line_size];
  GetDataLine(f, line);  // the race's pictures
  GetDataLine(f, line);  // the track
  SkipTextPages(f, source);
}

}  // namespace

const char* RaceListFileName(int kind) {
  switch (kind) {
    case 2:
      return "PEDRACES.TXT";
    case 0:
    case 1:
    case 5:
    case 6:
    case 7:
      return "NETRACES.TXT";
    default:
      return "RACES.TXT";
  }
}

void LoadRaceList(tRace_list_entry* entries, int* count, int kind) {
  gRace_list_kind = kind;
  char path[kMax_path_length];
  FILE* f = OpenRaceList(RaceListFileName(kind), path);
  int n = 0;
  char line[kData_line_size];
  while (GetDataLine(f, line) && strcmp(line, "END") != 0) {
    if (n == kMax_races) RefuseLine(f, path, "more races than the 100 a save game keeps");
    entries[n] = {};
    StrCopyBounded(entries[n].name, sizeof entries[n].name, line);
    SkipRaceBlock(f, path);
    ++n;
  }
  fclose(f);
  for (int i = 0; i < n; ++i) {
    entries[i].rank_required = i == n - 1 ? 1 : 99 - 3 * i;
    entries[i].rank_step = i >= n - 3 ? 1 : gGeneral.race_list_value + 1;
    entries[i].race_value = gGeneral.race_list_value;
  }
  *count = n;
}

void LoadRaceInfo(int index, tRace_info* info) {
  char path[kMax_path_length];
  FILE* f = OpenRaceList(RaceListFileName(gRace_list_kind), path);
  char line[kData_line_size];
  for (int i = 0; i < index; ++i) {
    GetDataLine(f, line);
    SkipRaceBlock(f, path);
  }
  GetDataLine(f, line);
  StrCopyBounded(info->name, sizeof info->name, line);
  // A race the list does not hold has no values: none of an earlier race stays.
  const bool listed = index >= 0 && index < gRace_count;
  info->rank_required = listed ? gRace_list[index].rank_required : 0;
  info->rank_step = listed ? gRace_list[index].rank_step : 0;
  info->race_value = listed ? gRace_list[index].race_value : 0;
  if (!listed) {
    // Past the list's end the file holds no more races: there is nothing to
    // read.
    info->track_file_name[0] = '\0';
    FreeTextPages(&info->page_count, &info->pages);
    fclose(f);
    return;
  }
  char flics[3][kData_line_size] = {};
  GetDataLine(f, line);
  if (gNet_mode == eNet_mode_none) {
    sscanf(line, "%255[^\t ,/]%*[\t ,/]%255[^\t ,/]%*[\t ,/]%255[^\t ,/]", flics[0], flics[1], flics[2]);
    for (int i = 0; i < 3; ++i)
      if (!LoadFlicIntoMemory(flics[i], &info->race_images[i], &info->race_image_sizes[i]))
        FatalErrorAtLine(f, path, 51 + i, nullptr);
    for (int row = 0; row < info->opponent_count && row < kMax_race_opponents; ++row)
      LoadOpponentMugShot(info->opponents[row].index);
  }
  // The program state keeps 13 characters of the name: a longer one would
  // be cut there and name another file.
  char track[kData_line_size] = "";
  ReadString(f, track, sizeof track);
  if (strlen(track) >= kCar_file_name_size) RefuseLine(f, path);
  StrCopyBounded(info->track_file_name, sizeof info->track_file_name, track);
  FreeTextPages(&info->page_count, &info->pages);
  ReadTextPages(f, path, &info->page_count, &info->pages, kMem_race_text_chunk, kMem_race_text_str);
  fclose(f);
}

void CopyRaceTrackName(const tRace_info* info) {
  StrCopyBounded(gProgram_state.track_file_name, sizeof gProgram_state.track_file_name, info->track_file_name);
}

void DisposeRaceInfo(tRace_info* info) {
  // A network game's race information loaded no pictures and no mug shots;
  // its pages stay until the next LoadRaceInfo frees them.
  if (gNet_mode != eNet_mode_none) return;
  FreeTextPages(&info->page_count, &info->pages);
  for (int i = 0; i < 3; ++i) FreeFlicInMemory(&info->race_images[i], &info->race_image_sizes[i]);
  // The grid's mug shots came with the race's information.
  for (int row = 0; row < info->opponent_count && row < kMax_race_opponents; ++row)
    FreeOpponentMugShot(info->opponents[row].index);
}
