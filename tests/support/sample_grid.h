// A fixture for the sample race: the sample data's first race loaded (its
// general files, registries, opponents, traffic types and track), and its grid of the
// player and the race's three opponents loaded, listed and placed on request.
// The including target defines RM_SAMPLE_DATA_DIR (the built DATA folder).
#pragma once

#include <gtest/gtest.h>

#include "ai/ai_lifecycle.h"
#include "ai/peds/ped_spawn.h"
#include "cars/car_loading.h"
#include "cars/car_set_up.h"
#include "effects/depth_effects.h"
#include "effects/smash_specs.h"
#include "game/data/general_parameters.h"
#include "game/data/opponents.h"
#include "game/data/races.h"
#include "game/data/registries.h"
#include "game/flow/lifetimes.h"
#include "game/roster/race_cars.h"
#include "game/world/track_columns.h"
#include "game/world/track_loading.h"
#include "support/car_fixture.h"

class SampleGridTest : public CarTest {
 protected:
  void SetUp() override {
    CarTest::SetUp();
    SetDataDirectory(RM_SAMPLE_DATA_DIR);
    LoadGeneralParameters();
    LoadRegistries();
    LoadAIDefinitions();  // the opponents and the traffic types the track names
    LoadRaceList(gRace_list, &gRace_count, -1);
    CreateTrackStorage();
    ResetTrackColumns();
    FinishLoadingGeneral();
    LoadRaceInfo(0, &gRace_info);
    CopyRaceTrackName(&gRace_info);
    SetPedTableSizes(1, 1);  // the pedestrians' one move style and group
    LoadTrackData(gProgram_state.track_file_name, &gProgram_state.track, &gRace_info);
    SetPedTableSizes(0, 0);
  }
  void TearDown() override {
    if (grid_loaded_) {
      for (int row = 1; row < gRace_info.opponent_count; ++row)
        if (tCar_spec* car = gRace_info.opponents[row].car) {
          DisposeLoadedCar(car);
          QvMemFree(car);
        }
      DisposeLoadedCar(&gProgram_state.player_car);
    }
    EndRaceAll(&gProgram_state);
    DisposeStorageSpace(&gTrack_storage);
    DisposeRaceInfo(&gRace_info);
    FreeExplosionList(&gWasted_explosion);
    ResetDepthEffectState();
    CarTest::TearDown();
  }

  // The grid as the grid screen leaves it (the player in front of the race's
  // opponents), its cars loaded, the opponents listed as race cars, every car
  // placed at the start and reset for the race.
  void LoadGrid() {
    tRace_info& race = gRace_info;
    race.opponent_count = 0;
    race.opponents[race.opponent_count++] = {-1, 0, 0, &gProgram_state.player_car};
    for (int index : gGeneral.race_opponents)
      if (index >= 0) race.opponents[race.opponent_count++] = {index, 50, 0, nullptr};
    ASSERT_EQ(race.opponent_count, 4);
    LoadCarsForRace(&race);
    grid_loaded_ = true;
    for (int row = 1; row < race.opponent_count; ++row) {
      ASSERT_NE(race.opponents[row].car, nullptr);
      AddRaceCar(kVehicle_opponent, race.opponents[row].car);
    }
    PlaceAllCarsAtStart(&race);
    ResetAllCarsForRace(&race);
  }

 private:
  bool grid_loaded_ = false;
};
