// What start-up loads from the sample data set before the first race's track
// (for the game tests that load it).
#pragma once

#include "ai/peds/ped_spawn.h"
#include "ai/traffic/drone_types.h"
#include "game/data/general_parameters.h"
#include "game/data/races.h"
#include "game/data/registries.h"
#include "game/records/root_actors.h"
#include "game/world/track_loading.h"
#include "services/data_files.h"

inline void LoadSampleStartUp() {
  SetDataDirectory(RM_SAMPLE_DATA_DIR);
  LoadGeneralParameters();
  LoadRegistries();
  LoadRaceList(gRace_list, &gRace_count, -1);
  LoadDroneTypes();  // the traffic types the track names
  CreateRootActors();
  CreateTrackStorage();
  FinishLoadingGeneral();
}

// The first race's information and its track, as the race set-up loads them.
inline void LoadFirstRaceTrack() {
  LoadRaceInfo(0, &gRace_info);
  CopyRaceTrackName(&gRace_info);
  SetPedTableSizes(1, 1);  // the pedestrians' one move style and group
  LoadTrackData(gProgram_state.track_file_name, &gProgram_state.track, &gRace_info);
  SetPedTableSizes(0, 0);
}
