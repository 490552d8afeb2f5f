// The sample cars load on the sample track and stand on its grid, each on
// its wheels.
#include <gtest/gtest.h>

#include <cfloat>

#include "cars/car_animation.h"
#include "cars/car_loading.h"
#include "cars/car_set_up.h"
#include "effects/depth_effects.h"
#include "effects/smash_specs.h"
#include "engine/scene/qv_model.h"
#include "game/data/general_parameters.h"
#include "game/data/opponents.h"
#include "game/data/races.h"
#include "game/data/registries.h"
#include "game/world/track_columns.h"
#include "game/world/track_loading.h"
#include "support/car_fixture.h"

namespace {

class SampleCars : public CarTest {
 protected:
  void SetUp() override {
    CarTest::SetUp();
    SetDataDirectory(RM_SAMPLE_DATA_DIR);
    LoadGeneralParameters();
    LoadRegistries();
    LoadOpponents();
    LoadRaceList(gRace_list, &gRace_count, -1);
    CreateTrackStorage();
    ResetTrackColumns();
    FinishLoadingGeneral();
    LoadRaceInfo(0, &gRace_info);
    CopyRaceTrackName(&gRace_info);
    LoadTrackData(gProgram_state.track_file_name, &gProgram_state.track, &gRace_info);
  }
  void TearDown() override {
    FreeTrackData(&gProgram_state.track);
    DisposeStorageSpace(&gTrack_storage);
    DisposeRaceInfo(&gRace_info);
    FreeExplosionList(&gWasted_explosion);
    ResetDepthEffectState();
    CarTest::TearDown();
  }
};

// The lowest point of a car's wheels in the world.
float LowestWheelPoint(const tCar_spec* car) {
  float lowest = FLT_MAX;
  for (int w = 0; w < 4; ++w) {
    qv_actor* wheel = car->wheel_actors[w];
    if (!wheel || !wheel->model) continue;
    qv_matrix34 to_world;
    QvActorToAncestorMatrix34(wheel, nullptr, &to_world);
    for (int v = 0; v < wheel->model->nvertices; ++v) {
      qv_vector3 p;
      QvMatrix34ApplyPoint(&p, &wheel->model->vertices[v].p, &to_world);
      lowest = std::min(lowest, p.v[1]);
    }
  }
  return lowest;
}

TEST_F(SampleCars, ThePlayerAndThreeOpponentsStandOnTheGridOnTheirWheels) {
  // The grid screen puts the player in front of the race's opponents.
  tRace_info& race = gRace_info;
  race.opponent_count = 0;
  race.opponents[race.opponent_count++] = {-1, 0, 0, &gProgram_state.player_car};
  for (int index : gRace_opponents)
    if (index >= 0) race.opponents[race.opponent_count++] = {index, 50, 0, nullptr};
  ASSERT_EQ(race.opponent_count, 4);
  LoadCarsForRace(&race);
  for (int row = 1; row < 4; ++row) {
    ASSERT_NE(race.opponents[row].car, nullptr);
    AddRaceCar(kVehicle_opponent, race.opponents[row].car);
  }
  EXPECT_STREQ(gProgram_state.player_car.name, "EAGLE3.TXT");
  EXPECT_STREQ(race.opponents[1].car->name, "RIVAL1.TXT");
  EXPECT_STREQ(race.opponents[3].car->name, "RIVAL2.TXT");
  EXPECT_EQ(race.opponents[3].car->driver_is_girl, 1);

  PlaceAllCarsAtStart(&race);
  ResetAllCarsForRace(&race);
  EXPECT_EQ(gProgram_state.player_car.car_ID, 0);
  for (int row = 0; row < 4; ++row) {
    tCar_spec* car = race.opponents[row].car;
    SCOPED_TRACE(row);
    ASSERT_NE(car->crush_data, nullptr);
    const float* at = car->car_master_actor->t.t.mat.m[3];
    EXPECT_FLOAT_EQ(at[1], 0.0f);  // the road
    EXPECT_NEAR(LowestWheelPoint(car), 0.0f, 1e-4f);
    if (row > 0) {
      EXPECT_EQ(car->car_ID, 512 + row - 1);
    }
    // Pairs of slots stand 2 units apart along the start heading.
    tGrid_offset offset = GridSlotOffset(row);
    float dx = at[0] - race.start_point.v[0], dz = at[2] - race.start_point.v[2];
    EXPECT_NEAR(dx * dx + dz * dz, offset.x * offset.x + offset.z * offset.z, 1e-4f);
    // Facing the start line ahead: the car's forward axis (-z) towards the first checkpoint.
    const qv_matrix34& m = car->car_master_actor->t.t.mat;
    qv_vector3 to_line{{race.checkpoints[0].centre.v[0] - at[0], 0, race.checkpoints[0].centre.v[2] - at[2]}};
    QvVector3Normalise(&to_line, &to_line);
    EXPECT_GT(-m.m[2][0] * to_line.v[0] - m.m[2][2] * to_line.v[2], 0.9f);
  }

  for (int row = 1; row < 4; ++row) {
    DisposeLoadedCar(race.opponents[row].car);
    QvMemFree(race.opponents[row].car);
  }
  DisposeLoadedCar(&gProgram_state.player_car);
}

}  // namespace
