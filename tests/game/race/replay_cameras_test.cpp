// The replay's director camera over a fake recording: which event it
// watches, how far ahead it looks, and the pedestrian placement played
// forwards and backwards, with a viewed object kept out of its own way. The
// track-side camera over the recording of a short drive.
#include "game/race/replay_cameras.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "frontend/replay/replay_kinds.h"
#include "frontend/replay/replay_searches.h"
#include "game/race/camera.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_buffer.h"
#include "game/replay/replay_local.h"
#include "game/replay/replay_recording.h"
#include "game/world/scene_set_up.h"
#include "game/world/track_columns.h"
#include "game/world/world_fixture.h"
#include "physics/zolt/zolt_types.h"
#include "services/game_clock.h"

namespace {

// The fake recording: events at times from now, in the direction of play.
struct FakeEvent {
  int32_t dt;
  int kind;
  float value;
  const void* subject;
};
std::vector<FakeEvent> gEvents;

uint32_t FakeNextEvent(int32_t ms, int* kind, float* value, tReplay_event* event, int32_t* dt) {
  for (const FakeEvent& e : gEvents) {
    if (std::abs(e.dt) <= ms) continue;
    *kind = e.kind;
    *value = e.value;
    *event = {.subject = e.subject, .position = {}, .value = 0};
    *dt = e.dt;
    return GetGameTime() + static_cast<uint32_t>(e.dt);
  }
  return 0;
}

void FakeCarPosition(const tCar_spec* car, const qv_vector3&, float, int32_t, int32_t, qv_vector3* out,
                     uint32_t* time) {
  *out = car->pos;
  *time = 0;
}

class DirectorTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ResetCamera();
    ResetReplayCameras();
    ResetGameFlags();
    ResetGameClock();
    gGame_clock.replay_playing = 1;
    gGame_clock.replay_clock = 100000;
    SetReplaySpeed(1.0f);
    SetReplayDirection(1.0f);
    static constexpr tReplay_lookups kFakes = {FakeCarPosition, FakeNextEvent};
    SetReplayLookups(&kFakes);
    gEvents.clear();
    gRoot_actor = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    gRace_camera = QvActorAllocate(QV_ACTOR_CAMERA, nullptr);
    static_cast<qv_camera*>(gRace_camera->type_data)->hither_z = 0.1f;
    QvActorAdd(gRoot_actor, gRace_camera);
    ped_ = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    ped_->t.type = QV_TRANSFORM_MATRIX34;
    QvMatrix34Identity(&ped_->t.t.mat);
    ped_->t.t.mat.m[3][0] = 10;
    QvActorAdd(gRoot_actor, ped_);
    struck_.pos = {{0, 0, -20}};
    gProgram_state.player_car.pos = {{0, 0, 0}};
    gGame_flags.viewed_car = &gProgram_state.player_car;
  }
  void TearDown() override {
    SetReplayLookups(nullptr);
    QvActorFree(gRoot_actor);
    gRoot_actor = nullptr;
    gRace_camera = nullptr;
    ResetReplayCameras();
    ResetGameClock();
    WorldTest::TearDown();
  }
  int Direct() { return ReplayDirectorCamera(&gProgram_state.player_car, 40); }
  // A square of two triangles in the plane x = x, half a side h about its
  // middle on the x axis, drawn two-sided.
  static qv_model* Square(const char* name, float x, float h) {
    qv_material* material = QvMaterialAllocate(name);
    material->flags |= QV_MATF_TWO_SIDED;
    QvMaterialAdd(material);
    qv_model* square = QvModelAllocate(name, 4, 2);
    square->vertices[0].p = {{x, -h, -h}}, square->vertices[1].p = {{x, h, -h}};
    square->vertices[2].p = {{x, h, h}}, square->vertices[3].p = {{x, -h, h}};
    square->faces[0].vertices[0] = 0, square->faces[0].vertices[1] = 1, square->faces[0].vertices[2] = 2;
    square->faces[1].vertices[0] = 0, square->faces[1].vertices[1] = 2, square->faces[1].vertices[2] = 3;
    square->faces[0].material = square->faces[1].material = material;
    QvModelAdd(square);
    return square;
  }
  static const qv_vector3& CameraPosition() { return reinterpret_cast<const qv_vector3&>(gRace_camera->t.t.mat.m[3]); }
  qv_actor* ped_ = nullptr;
  tCar_spec struck_{};
};

TEST_F(DirectorTest, PedestrianHitsComeBeforeCrashesAndNothingBeyondReach) {
  struct Case {
    const char* name;
    std::vector<FakeEvent> events;
    int placed, kind;
  };
  const std::vector<Case> cases = {
      {"a crash first, a pedestrian hit later", {{1000, 1, 5, &struck_}, {2000, 0, 1, ped_}}, 1, kDirector_ped_hit},
      {"a pedestrian hit first, a crash later", {{1000, 0, 1, ped_}, {2000, 1, 5, &struck_}}, 1, kDirector_ped_hit},
      {"the stronger of two crashes", {{1000, 1, 5, &struck_}, {1500, 1, 9, &struck_}}, 1, kDirector_car_crash},
      {"a later event past 3500 ms is not compared",
       {{1000, 1, 5, &struck_}, {3600, 0, 1, ped_}},
       1,
       kDirector_car_crash},
      {"the next event 3000 ms ahead is not taken", {{3000, 0, 1, ped_}}, 0, kDirector_none},
  };
  for (const Case& c : cases) {
    ResetReplayCameras();
    gEvents = c.events;
    EXPECT_EQ(Direct(), c.placed) << c.name;
    EXPECT_EQ(gDirector_event.kind, c.kind) << c.name;
  }
}

TEST_F(DirectorTest, APedestrianHitIsWatchedFromBesideIt) {
  gEvents = {{1000, 0, 1, ped_}};
  ASSERT_EQ(Direct(), 1);
  EXPECT_EQ(gDirector_watched_ped, ped_);
  // Beside the pedestrian, a little up, a unit on past it from the car.
  const qv_vector3& p = CameraPosition();
  EXPECT_NEAR(p.v[0], 11, 1e-4);
  EXPECT_NEAR(p.v[1], 0.25f, 1e-4);
  EXPECT_NEAR(p.v[2], -0.4f, 1e-4);
}

TEST_F(DirectorTest, PlayedBackwardsThePlacementIsMadeEveryFrame) {
  SetReplaySpeed(-1.0f);
  SetReplayDirection(-1.0f);
  gEvents = {{-1000, 0, 1, ped_}};
  ASSERT_EQ(Direct(), 1);
  // Backwards: no step past the pedestrian, and the camera follows it.
  EXPECT_NEAR(CameraPosition().v[0], 10, 1e-4);
  ped_->t.t.mat.m[3][2] = -3;
  gGame_clock.replay_clock -= 500;  // 500 ms before the hit in the replay's direction
  ASSERT_EQ(Direct(), 1);
  const float along = 10 / std::sqrt(109.0f);  // the car-to-pedestrian direction's x
  EXPECT_NEAR(CameraPosition().v[2], -3 - 0.4f * along, 1e-4);
  SetReplaySpeed(1.0f);
  SetReplayDirection(1.0f);
}

// A viewed object (a sign board half a unit in front of it) resting in the
// track's one column, a unit short of the pedestrian it hit: past the hit the
// director checks the line from the object to the camera, and the object's
// own board must not block it.
TEST_F(DirectorTest, AViewedObjectInItsColumnDoesNotBlockItsOwnView) {
  qv_model* board = Square("BOARD", 0.5f, 1);
  qv_actor* world = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  qv_actor* object = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  object->identifier = QvResStrDup(object, "&01B0001.ACT");
  object->model = board;
  object->t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&object->t.t.mat);
  object->t.t.mat.m[3][0] = 9;
  QvActorAdd(world, object);
  QvActorAdd(gRoot_actor, world);
  gTrack_columns.world_actor = world;
  ExtractTrackColumns(&gTrack_columns, "BOARD.ACT");
  tCar_spec viewed{};
  viewed.car_master_actor = object;
  viewed.pos = {{9, 0, 0}};
  gGame_flags.viewed_car = &viewed;

  gEvents = {{1000, 0, 1, ped_}};
  ASSERT_EQ(Direct(), 1);
  gEvents.clear();
  gGame_clock.replay_clock += 1400;  // 400 ms past the hit
  EXPECT_EQ(Direct(), 1);
  EXPECT_EQ(gDirector_event.kind, kDirector_ped_hit);
  EXPECT_EQ(object->parent, world);

  gGame_flags.viewed_car = &gProgram_state.player_car;
  QvActorRemove(world);
}

// The player's car recorded over 6 s from game time 60000, a frame each
// 100 ms, driving along +x: half a unit a frame for 1.6 s, then 3 units a
// frame. The replay then plays it from its start or from its end.
class TrackSideTest : public DirectorTest {
 protected:
  static constexpr uint32_t kStart = 60000;
  static constexpr int kFrames = 61;
  static std::vector<uint8_t>& Memory() {
    static std::vector<uint8_t> memory;
    return memory;
  }
  void SetUp() override {
    DirectorTest::SetUp();
    SetReplayLookups(nullptr);
    gGame_clock.replay_playing = 0;
    gGame_clock.race_running = 1;
    Memory().assign(1 << 16, 0xEE);
    SetPipeBufferSource([](void** buffer, uint32_t* size) {
      *buffer = Memory().data();
      *size = static_cast<uint32_t>(Memory().size());
    });
    InitReplayRecording(PipeChunkTypes());
    car_actor_ = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    car_actor_->t.type = QV_TRANSFORM_MATRIX34;
    QvMatrix34Identity(&car_actor_->t.t.mat);
    QvActorAdd(gRoot_actor, car_actor_);
    tCar_spec& car = gProgram_state.player_car;
    car.car_master_actor = car_actor_;
    car.collision_object = &body_;
    for (int f = 0; f < kFrames; ++f) {
      gGame_clock.frame_time_stamp = kStart + 100 * static_cast<uint32_t>(f);
      gGame_clock.frame_period = 0;
      car_actor_->t.t.mat.m[3][0] = X(f);
      RecordAllCars();
      PipeFrameTime();
    }
    SwitchActionReplay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    DisposeReplayRecording();
    SetPipeBufferSource(nullptr);
    ResetActionReplay();
    gProgram_state.player_car.car_master_actor = nullptr;
    gProgram_state.player_car.collision_object = nullptr;
    DirectorTest::TearDown();
  }
  static float X(int frame) { return frame <= 16 ? 0.5f * frame : 8 + 3.0f * (frame - 16); }
  // Plays from the start or the end at speed and direction, the car where it was then.
  void PlayFrom(bool start, float speed, float direction) {
    if (start)
      JumpReplayToOldest();
    else
      JumpReplayToNewest();
    const int frame = start ? 0 : kFrames - 1;
    SetReplayClock(kStart + 100 * static_cast<uint32_t>(frame));
    SetReplaySpeed(speed);
    SetReplayDirection(direction);
    gProgram_state.player_car.pos = {{X(frame), 0, 0}};
    car_actor_->t.t.mat.m[3][0] = X(frame);
  }
  qv_actor* car_actor_ = nullptr;
  tCollision_object body_{};
};

// The far record (the car 140/6.9 units on) is 2000 ms of play ahead
// forwards, 700 backwards: the camera stands beside where the car is within
// half a random 0.8..1.5 of that time, and holds while the car comes up
// beside it until the far record's time. Wound back, the replay's direction still
// forwards, the play goes backwards as the look-ups walk.
TEST_F(TrackSideTest, TheCameraHoldsUntilTheFarRecordsTime) {
  struct {
    const char* what;
    bool start;
    float speed, direction;
    uint32_t far_time;
    int least, most;  // the frames between whose positions the camera stands
  } cases[] = {
      {"played forwards", true, 1, 1, kStart + 2000, 9, 16},
      {"played backwards", false, -1, -1, kStart + 5300, 56, 58},
      {"wound back, the direction forwards", false, -1, 1, kStart + 5300, 56, 58},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlayFrom(c.start, c.speed, c.direction);
    tCar_spec& car = gProgram_state.player_car;
    qv_vector3 far{};
    uint32_t far_time = 0;
    FindCarReplayPosition(&car, car.pos, 411.678f, 0, 5000, &far, &far_time);
    ASSERT_EQ(far_time, c.far_time);
    ChooseTrackSideCameraPosition(&car);
    EXPECT_EQ(gTrack_side_hold_until, far_time);
    const qv_vector3 camera = CameraPosition();
    EXPECT_GT(std::abs(camera.v[2]), 0.6f);  // off the path sideways
    EXPECT_GE(camera.v[0], X(c.least));
    EXPECT_LE(camera.v[0], X(c.most));
    car.pos = {{camera.v[0], 0, 0}};
    UpdateTrackSideCamera(&car);
    EXPECT_EQ(gTrack_side_recheck, 1);
    EXPECT_EQ(CameraPosition().v[0], camera.v[0]);
    SetReplayClock(far_time);  // the hold is over
    gTrack_side_recheck = 0;
    UpdateTrackSideCamera(&car);
    EXPECT_EQ(gTrack_side_recheck, 0);
  }
}

// A wall across the road between the last record short of the far one and
// the far one: from the far record's time on the car is out of sight, and
// the camera holds on to 5000 ms of play from now.
TEST_F(TrackSideTest, TheHoldGoesOnWhileAWallHidesTheCar) {
  gTrack_columns.world_actor = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  qv_actor* wall = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  wall->model = Square("WALL", 21.5f, 5);
  QvActorAdd(gTrack_columns.world_actor, wall);
  ExtractTrackColumns(&gTrack_columns, "WALL.ACT");
  PlayFrom(true, 1, 1);
  ChooseTrackSideCameraPosition(&gProgram_state.player_car);
  EXPECT_EQ(gTrack_side_hold_until, kStart + 5000);
}

}  // namespace
