// The lifetime table: ending a race leaves nothing pointing into it, so the
// next race starts clean, and the table's resets put every module back.
#include "game/flow/lifetimes.h"

#include <gtest/gtest.h>

#include "ai/peds/ped_lifecycle.h"
#include "ai/peds/ped_spawn.h"
#include "effects/particles/effects_state.h"
#include "effects/smash_specs.h"
#include "engine/scene/qv_actor.h"
#include "frontend/map_window.h"
#include "game/sample_start_up.h"
#include "game/world/special_volumes.h"
#include "game/world/track_columns.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "support/game_fixture.h"

namespace {

constexpr uint32_t kStep = 40;

// The sample's first race, with the player's car as a box in the track's
// water volume (centred at 20, -0.5, 0).
class RaceLifetime : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    LoadSampleStartUp();
    InitPhysics();
    ZoltResetWorld();
    shape_ = ZoltNewBoxShape(QV_MEMORY_APPLICATION);
    shape_->bounds = {{{-0.25f, -0.25f, -0.25f}}, {{0.25f, 0.25f, 0.25f}}};
    ZoltPrepareShape(shape_);
    actor_.t.type = QV_TRANSFORM_MATRIX34;
    body_.actor = &actor_;
    body_.shapes = shape_;
    body_.mass = 1;
    body_.inertia = {{0.04f, 0.04f, 0.04f}};
    body_.owner = &gProgram_state.player_car;
    body_.owner_kind = 1;
    gProgram_state.player_car.driver = 8;  // the local player, whose car hears the volumes' noises
    gProgram_state.player_car.collision_object = &body_;
    ZoltCalcBodyBounds(&body_);
  }
  void TearDown() override {
    ZoltResetWorld();
    EndRaceAll(&gProgram_state);
    ZoltFreeShape(shape_);
    ZoltSetErrorCallback(nullptr);
    DisposeStorageSpace(&gTrack_storage);
    DisposeRootActors();
    DisposeRaceInfo(&gRace_info);
    FreeExplosionList(&gWasted_explosion);
    GameDataTest::TearDown();
  }
  void LoadRace() {
    LoadRaceInfo(0, &gRace_info);
    CopyRaceTrackName(&gRace_info);
    SetPedTableSizes(1, 1);  // the pedestrians' one move style and group
    LoadTrackData(gProgram_state.track_file_name, &gProgram_state.track, &gRace_info);
    SetPedTableSizes(0, 0);
  }
  // The box into the water and one step.
  void DropIntoTheWater() {
    qv_matrix34 at;
    QvMatrix34Translate(&at, 20, -0.5f, 0);
    ZoltSetBodyAndActorMatrix(&body_, &at);
    qv_vector3 still{};
    ASSERT_EQ(ZoltAddBodyMovingNow(&body_, nullptr, &still, &still), 0);
    ZoltSetBodyParam(&body_, kZolt_param_weight, 1.0);
    ZoltSetBodyParam(&body_, kZolt_param_medium, 1.0);
    ZoltStepWorld(&gPhysics_callbacks, now_, kStep);
    now_ += kStep;
  }

  tCollision_shape* shape_ = nullptr;
  qv_actor actor_{};
  tCollision_object body_{};
  uint32_t now_ = 0;
};

TEST_F(RaceLifetime, EndingARaceLeavesNoBodyInItsVolumesAndTheNextRaceLoadsClean) {
  LoadRace();
  DropIntoTheWater();
  ASSERT_EQ(gProgram_state.special_volume_count, 1);
  EXPECT_EQ(body_.special_volume, &gProgram_state.special_volumes[0]);

  EndRaceAll(&gProgram_state);
  EXPECT_EQ(body_.special_volume, nullptr);
  EXPECT_EQ(body_.fallback_volume, nullptr);
  EXPECT_EQ(gProgram_state.special_volumes, nullptr);
  EXPECT_EQ(gProgram_state.track.world_actor, nullptr);
  EXPECT_EQ(gProgram_state.track.cells, nullptr);
  EXPECT_EQ(gProgram_state.sky_pixelmap, nullptr);
  EXPECT_STRNE(gProgram_state.track_file_name, "");  // the run's state stays

  // The same body steps on in the next race: under the sanitizers a pointer
  // left into the freed volumes would be read here.
  ZoltRemoveBody(&body_);
  LoadRace();
  DropIntoTheWater();
  ASSERT_EQ(gProgram_state.special_volume_count, 1);
  EXPECT_EQ(body_.special_volume, &gProgram_state.special_volumes[0]);
}

// What one race leaves behind, the next race's beginning forgets: the
// pedestrians' tally, the opponent marked on the map, the smoke puffs.
class RaceBegin : public GameDataTest {};

TEST_F(RaceBegin, ForgetsTheLastRacesPedestriansTrackedOpponentAndSmoke) {
  gPed_kill_count = 3;
  gTracking_opponent = 1;
  gEffects.smoke.mask = 0b101;
  BeginRaceAll(&gProgram_state);
  EXPECT_EQ(GetPedKillCount(), 0);
  EXPECT_EQ(gTracking_opponent, 0);
  EXPECT_EQ(gEffects.smoke.mask, 0u);
}

}  // namespace
