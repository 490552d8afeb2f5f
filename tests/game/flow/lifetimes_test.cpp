// The lifetime table: ending a race leaves nothing pointing into it, so the
// next race starts clean, and the table's resets put every module back.
#include "game/flow/lifetimes.h"

#include <gtest/gtest.h>

#include <set>

#include "ai/peds/ped_lifecycle.h"
#include "ai/peds/ped_spawn.h"
#include "effects/depth_effects.h"
#include "effects/particles/effects_state.h"
#include "effects/shadows.h"
#include "effects/smash_specs.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "frontend/map_window.h"
#include "game/records/car.h"
#include "game/sample_start_up.h"
#include "game/world/special_volumes.h"
#include "game/world/track_columns.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "support/game_fixture.h"
#include "support/scene_fixture.h"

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
  void LoadRace() { LoadFirstRaceTrack(); }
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

std::set<const qv_material*> gTrack_materials;
int gTrack_materials_reached = 0;

// How many of the materials the actors under the root name are the track's
// (pointers compared only: the track's may have been freed).
int TrackMaterialsUnderTheRoot() {
  gTrack_materials_reached = 0;
  ForEachActorTreeMaterial(gRoot_actor,
                           [](qv_material* m) { gTrack_materials_reached += gTrack_materials.count(m) > 0; });
  return gTrack_materials_reached;
}

// A frame's car shadow on the first race's road, then the race's end: the
// shadow keeps none of the track's materials, which the next race's set-up
// walks over (its depth cue) from the root actor down.
TEST_F(RaceLifetime, EndingARaceTakesTheTracksMaterialsFromTheCarShadow) {
  AddRendererDrivers();
  ASSERT_EQ(QvRendererBegin(nullptr, nullptr), QV_OK);
  InitShadows();
  LoadRace();
  gTrack_materials.clear();
  ForEachActorTreeMaterial(gProgram_state.track.world_actor, [](qv_material* m) { gTrack_materials.insert(m); });
  qv_model* box = QvModelAllocate("CAR", 0, 0);
  box->bounds = {{{-0.5f, 0, -1}}, {{0.5f, 0.5f, 1}}};
  qv_actor car_actor{};
  car_actor.t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Translate(&car_actor.t.t.mat, -6, 0.1f, -12);  // the grid's start point
  car_actor.model = box;
  tCar_spec car{};
  car.car_master_actor = &car_actor;
  qv_actor* camera = QvActorAdd(gRoot_actor, QvActorAllocate(QV_ACTOR_CAMERA, nullptr));
  qv_pixelmap* colour = QvPixelmapAllocate(QV_PMT_RGB_565, 64, 48, nullptr, 0);
  qv_pixelmap* depth = QvPixelmapAllocate(QV_PMT_DEPTH_16, 64, 48, nullptr, 0);
  EXPECT_EQ(BuildShadowPolygon(&car, gRoot_actor, camera, colour, depth), 1) << "the shadow fell on the road";

  EXPECT_GT(TrackMaterialsUnderTheRoot(), 0) << "the track's own";
  EndRaceAll(&gProgram_state);
  EXPECT_EQ(TrackMaterialsUnderTheRoot(), 0) << "a material of the freed track is still under the root";

  // The next race's depth cue changes every material under the root: under
  // the sanitizers one left from the freed track would be written here.
  LoadRace();
  InitRaceDepthEffects(gProgram_state.depth_cue_mode, gProgram_state.sky_pixelmap, gProgram_state.depth_cue_values[0],
                       gProgram_state.depth_cue_values[1], gProgram_state.fog_colour[0], gProgram_state.fog_colour[1],
                       gProgram_state.fog_colour[2]);
  QvPixelmapFree(colour);
  QvPixelmapFree(depth);
  QvModelFree(box);
  QvRendererEnd();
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
