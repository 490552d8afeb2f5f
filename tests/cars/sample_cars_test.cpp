// The sample cars load on the sample track and stand on its grid, each on
// its wheels; the player's drives on the track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>

#include "cars/car_physics.h"
#include "engine/scene/qv_model.h"
#include "game/world/track_faces.h"
#include "physics/physics_glue.h"
#include "services/game_clock.h"
#include "sound/game_sound.h"
#include "sound/n7/n7.h"
#include "support/driving_world.h"
#include "support/sample_grid.h"

namespace {

using SampleCars = SampleGridTest;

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
  ASSERT_NO_FATAL_FAILURE(LoadGrid());
  tRace_info& race = gRace_info;
  EXPECT_STREQ(gProgram_state.player_car.name, "EAGLE3.TXT");
  EXPECT_STREQ(race.opponents[1].car->name, "RIVAL1.TXT");
  EXPECT_STREQ(race.opponents[3].car->name, "RIVAL2.TXT");
  EXPECT_EQ(race.opponents[3].car->driver_is_girl, 1);
  EXPECT_EQ(gProgram_state.player_car.car_ID, 0);
  for (int row = 0; row < 4; ++row) {
    tCar_spec* car = race.opponents[row].car;
    SCOPED_TRACE(row);
    ASSERT_NE(car->crush_data, nullptr);
    // Impacts can reach every damage unit.
    uint32_t reached = 0;
    for (int side = 0; side < kImpact_sides; ++side)
      for (int c = 0; c < car->damage_clause_count[side]; ++c)
        for (int e = 0; e < car->damage_clauses[side][c].effect_count; ++e)
          reached |= 1u << car->damage_clauses[side][c].effects[e].damage_unit;
    EXPECT_EQ(reached, (1u << kDamage_unit_count) - 1);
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
    // Facing up the start straight, the finish line (the lap's last checkpoint)
    // behind: the car's forward axis (-z) points away from it.
    const qv_matrix34& m = car->car_master_actor->t.t.mat;
    const qv_vector3& finish = race.checkpoints[race.checkpoint_count - 1].centre;
    qv_vector3 from_line{{at[0] - finish.v[0], 0, at[2] - finish.v[2]}};
    QvVector3Normalise(&from_line, &from_line);
    EXPECT_GT(-m.m[2][0] * from_line.v[0] - m.m[2][2] * from_line.v[2], 0.9f);
  }
}

// The player's sample car alone on the sample track under the car tick, the
// track's faces answering the physics world's queries.
class SampleCarOnTrack : public SampleCars {
 protected:
  void SetUp() override {
    SampleCars::SetUp();
    BeginCarTickWorld(FindFacesInBox, &saved_world_, &saved_physics_);
    tRace_info& race = gRace_info;
    race.opponent_count = 1;
    race.opponents[0] = {-1, 0, 0, &gProgram_state.player_car};
    LoadCarsForRace(&race);
    PlaceAllCarsAtStart(&race);
    ResetAllCarsForRace(&race);
    RefreshActiveCarList();
    RebuildActiveCarList();  // as the race starts
  }
  void TearDown() override {
    EndCarTickWorld(saved_world_, saved_physics_);
    DisposeLoadedCar(&gProgram_state.player_car);
    SampleCars::TearDown();
  }
  // Runs the car tick for frames of 40 ms with the given controls; the
  // curvature, when given, is held there.
  void Drive(int frames, uint32_t flags, const float* curvature = nullptr) {
    tCar_spec* car = &gProgram_state.player_car;
    for (int f = 0; f < frames; ++f) {
      car->control_flags = flags;
      car->joystick_left = car->joystick_right = car->joystick_accel = car->joystick_brake = -1;  // keys
      if (curvature) car->curvature = *curvature;
      RunCarPhysics(now_, 40);
      now_ += 40;
      lowest_wheels_ = std::min(lowest_wheels_, car->wheels_on_ground);
    }
  }
  float Speed() const { return QvVector3Length(&gProgram_state.player_car.collision_object->velocity); }
  float Heading() const {
    const qv_matrix34& m = gProgram_state.player_car.collision_object->matrix;
    return std::atan2(-m.m[2][0], -m.m[2][2]);
  }

  uint32_t now_ = 1000;
  int lowest_wheels_ = 4;
  tWorld_callbacks saved_world_{};
  tPhysics_callbacks saved_physics_{};
};

TEST_F(SampleCarOnTrack, ItDrivesDownTheStraightOnAllFourWheels) {
  Drive(25, 0);  // settles on its springs
  lowest_wheels_ = 4;
  // Full throttle for 5 s down the start straight: the wheels keep the road
  // under them all the way (the body's face queries reach the ground).
  Drive(125, kControl_accelerate);
  EXPECT_EQ(lowest_wheels_, 4);
  EXPECT_GT(Speed() * 6.9f, 14.0f);  // metres per second
}

TEST_F(SampleCarOnTrack, FullLockDrivesTheCarFilesTurningCircle) {
  tCar_spec* car = &gProgram_state.player_car;
  Drive(25, 0);
  for (int f = 0; f < 100 && Speed() < 1.0f; ++f) Drive(1, kControl_accelerate);
  ASSERT_GE(Speed(), 1.0f);
  // Rolling from about 7 m/s with the wheels at full right lock (the held
  // steer key keeps the self-centring off): the path's radius, its length
  // over the angle turned, is the file's 6 m (12 m across).
  const float start = Heading(), lock = -car->max_curvature;
  const qv_matrix34& m = car->collision_object->matrix;
  float x = m.m[3][0], z = m.m[3][2], path = 0, turned = 0;
  for (int f = 0; f < 100 && turned < 60; ++f) {
    Drive(1, kControl_steer_right, &lock);
    path += std::hypot(m.m[3][0] - x, m.m[3][2] - z);
    x = m.m[3][0], z = m.m[3][2];
    turned = std::remainder(start - Heading(), 2 * float(M_PI)) * 180 / float(M_PI);
  }
  ASSERT_GE(turned, 60.0f);
  EXPECT_NEAR(path * 6.9f / (turned * float(M_PI) / 180), 6.0f, 2.0f);  // metres
}

}  // namespace

// The loaded car is heard: its engine source plays from the grid on, louder
// as the revs rise (the sample bank on the null sound device).
TEST_F(SampleCarOnTrack, ItsEngineIsHeardAndGrowsLouderWithTheRevs) {
  std::filesystem::copy(std::filesystem::path(RM_SAMPLE_DATA_DIR) / "SOUND", "DATA/SOUND");
  N7UseDevice(kN7_device_null);
  SetSoundDetailLevel(0);
  SetUpGameSound();
  ASSERT_TRUE(GameSoundPossible());
  ASSERT_EQ(StartCarSounds(), 1);
  const tCar_spec& car = gProgram_state.player_car;
  ASSERT_NE(car.sound_source, nullptr);
  gGame_clock.race_running = 1;
  Drive(25, 0);
  UpdateRaceSounds();
  const float idle_revs = car.revs;
  const int idle_volume = car.sound_source->volume;
  EXPECT_GT(idle_volume, 0) << "at " << idle_revs << " revs";
  Drive(50, kControl_accelerate);
  UpdateRaceSounds();
  EXPECT_GT(car.revs, idle_revs + 1000.0f);
  EXPECT_GT(car.sound_source->volume, idle_volume) << "at " << car.revs << " revs";
  EXPECT_GT(car.sound_source->pitch, 40960);
  StopCarSounds();
  ResetGameSound();
  N7UseDevice(kN7_device_audio);
}
