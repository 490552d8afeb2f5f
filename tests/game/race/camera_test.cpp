// The race camera: mode cycling in play and replay, a camera type out of
// place at the start, the chase camera's height, zoom and yaw keys, the wall
// test against a single wall and a floor, and the camera kept out of the cars.
#include "game/race/camera.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/data/general_parameters.h"
#include "game/data/options.h"
#include "game/data/view_options.h"
#include "game/net/net_messages.h"
#include "game/net/network.h"
#include "game/network/net_scoring.h"
#include "game/records/game_flags.h"
#include "game/records/race_info.h"
#include "game/records/race_progress.h"
#include "game/records/root_actors.h"
#include "game/roster/race_cars.h"
#include "game/world/scene_set_up.h"
#include "game/world/track_columns.h"
#include "game/world/world_fixture.h"
#include "physics/zolt/zolt_types.h"
#include "support/fake_input.h"

namespace {

class CameraTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    old_clock_ = OsClockSet(FakeClock);
    gFake_input = {};
    gFake_now = 10000;
    ResetKeyState();
    SetInputDevices(&kFake_input_devices);
    ResetCamera();
    ResetRaceProgress();
    ResetGameFlags();
    ResetGameClock();
    gRace_camera = QvActorAllocate(QV_ACTOR_CAMERA, nullptr);
    ASSERT_NE(gRace_camera, nullptr);
    Camera()->hither_z = 0.1f;
    Camera()->yon_z = 100;
    gGeneral.camera_hither = 0.1f;
    gGeneral.camera_angle = 60;
    car_actor_ = {};
    QvMatrix34Identity(&car_actor_.t.t.mat);
    PlaceCar(0, 2, 0);
    tCar_spec& car = gProgram_state.player_car;
    car.car_master_actor = &car_actor_;
    car.direction = {{0, 0, -1}};
    gGame_flags.viewed_car = &car;
    gProgram_state.race_running = 1;
  }
  void TearDown() override {
    gProgram_state.player_car.car_master_actor = nullptr;
    QvActorFree(gRace_camera);
    gRace_camera = nullptr;
    SetInputDevices(nullptr);
    ResetKeyState();
    OsClockSet(old_clock_);
    ResetCamera();
    WorldTest::TearDown();
  }
  static qv_camera* Camera() { return static_cast<qv_camera*>(gRace_camera->type_data); }
  void PlaceCar(float x, float y, float z) {
    car_actor_.t.t.mat.m[3][0] = x, car_actor_.t.t.mat.m[3][1] = y, car_actor_.t.t.mat.m[3][2] = z;
    gProgram_state.player_car.pos = {{x, y, z}};
  }
  // Command key 8 (cycle backwards) held or not.
  static void HoldReverseKey(bool held) {
    std::vector<int> map(kKey_map_size, kKey_none);
    map[8] = kKey_a;
    ASSERT_TRUE(SetKeyMap(map));
    gFake_input.held[kKey_a] = held;
    gFake_now += 1000;  // the next look polls afresh
  }
  // A client's network game of two players: ours second on the scoreboard,
  // the leader's car first; LeaveNetGame takes them away again.
  static void JoinTwoPlayerGame(tCar_spec* leader) {
    gNet_mode = eNet_mode_client;
    gNumber_of_net_players = 2;
    gNet_players[0].car = &gProgram_state.player_car;
    gNet_players[0].scoreboard_position = 2;
    gNet_players[1].car = leader;
    gNet_players[1].scoreboard_position = 1;
  }
  static void LeaveNetGame() {
    gNet_players[0].car = gNet_players[1].car = nullptr;
    gNumber_of_net_players = 0;
    gNet_game_type = 0;
    gNet_mode = eNet_mode_none;
  }
  static const qv_vector3& CameraPosition() { return reinterpret_cast<const qv_vector3&>(gRace_camera->t.t.mat.m[3]); }
  // The track's world: one model of these triangles, drawn two-sided.
  static void MakeWorld(const char* name, const std::vector<qv_vector3>& points,
                        const std::vector<std::array<int, 3>>& faces) {
    qv_material* material = QvMaterialAllocate(name);
    material->flags |= QV_MATF_TWO_SIDED;
    QvMaterialAdd(material);
    qv_model* m = QvModelAllocate(name, static_cast<int>(points.size()), static_cast<int>(faces.size()));
    for (size_t i = 0; i < points.size(); ++i) m->vertices[i].p = points[i];
    for (size_t i = 0; i < faces.size(); ++i) {
      for (int k = 0; k < 3; ++k) m->faces[i].vertices[k] = static_cast<uint16_t>(faces[i][k]);
      m->faces[i].material = material;
    }
    QvModelAdd(m);
    gTrack_columns.world_actor = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    qv_actor* actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
    actor->model = m;
    QvActorAdd(gTrack_columns.world_actor, actor);
    ExtractTrackColumns(&gTrack_columns, "WORLD.ACT");
  }
  qv_actor car_actor_{};
  OsClockFn old_clock_ = nullptr;
};

TEST_F(CameraTest, CyclingVisitsTheAllowedModesBothWays) {
  struct Case {
    const char* name;
    int replay, backwards;
    std::vector<int> modes;
  };
  const std::vector<Case> cases = {
      {"play", 0, 0, {4, 7, 8, 0}},
      {"play backwards", 0, 1, {8, 7, 4, 0}},
      {"replay", 1, 0, {1, 2, 3, 4, 7, 8, 0}},
      {"replay backwards", 1, 1, {8, 7, 4, 3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    gGame_clock.replay_playing = c.replay;
    HoldReverseKey(c.backwards);
    gCamera_choice.mode = eCamera_chase;
    std::vector<int> seen;
    for (size_t i = 0; i < c.modes.size(); ++i) {
      CycleCameraMode();
      seen.push_back(gCamera_choice.mode);
    }
    EXPECT_EQ(seen, c.modes) << c.name;
    // Every change is kept as the camera type of play or of the replay.
    EXPECT_EQ(c.replay ? gReplay_camera_type : gRace_camera_type, 0) << c.name;
  }
}

TEST_F(CameraTest, AModeOutOfPlaceMovesOnAtTheFirstFrame) {
  struct Case {
    int mode, expected;
  };
  // Replay-only modes move on to the next allowed one; modes out of range
  // wrap without reading past the tables.
  for (const Case& c : {Case{1, 4}, Case{2, 4}, Case{5, 7}, Case{12, 0}, Case{-3, 8}}) {
    gCamera_choice.mode = c.mode;
    UpdateCamera(nullptr, 40);
    EXPECT_EQ(gCamera_choice.mode, c.expected) << c.mode;
    EXPECT_EQ(gRace_camera_type, c.expected) << c.mode;
  }
}

TEST_F(CameraTest, RaceSetUpTurnsTheManualCameraIntoTheChase) {
  gRace_camera_type = eCamera_manual;
  SetCameraMode(eCamera_manual);
  gCamera_motion.yaw = 1000;
  ResetCameraForRace();
  EXPECT_EQ(gCamera_choice.mode, eCamera_chase);
  EXPECT_EQ(gRace_camera_type, eCamera_chase);
  EXPECT_EQ(gCamera_motion.yaw, 0);
}

// The countdown view leans towards the middle of the race's cars: each once,
// though a network race's rows hold our own car beside the others'.
TEST_F(CameraTest, TheCentreOfAllCarsCountsEachCarOnce) {
  tCar_spec other{};
  other.pos = {{6, 2, 0}};  // the player's car stands at (0, 2, 0)
  tRace_info race{};
  struct {
    const char* what;
    std::vector<tCar_spec*> rows;
  } cases[] = {
      {"an opponent's row", {&other}},
      {"a network race's rows, ours first", {&gProgram_state.player_car, &other}},
      {"a network race's rows, ours second", {&other, &gProgram_state.player_car}},
  };
  for (const auto& c : cases) {
    race.opponent_count = static_cast<int32_t>(c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) race.opponents[i] = {-1, 0, static_cast<int32_t>(i), c.rows[i]};
    CentreOfAllCars(&race);
    EXPECT_FLOAT_EQ(gCamera_motion.centre_of_all_cars.v[0], 3) << c.what;
    EXPECT_FLOAT_EQ(gCamera_motion.centre_of_all_cars.v[1], 2) << c.what;
  }
}

TEST_F(CameraTest, TheBaseHeightFollowsTheCarAndSnapsAfterALongFrame) {
  UpdateCamera(nullptr, 40);  // settles the direction
  gCamera_motion.base_height = 10;
  UpdateCamera(nullptr, 40);
  // Smoothed: (base + 5t y) / (1 + 5t), t = 0.04.
  EXPECT_NEAR(gCamera_motion.base_height, (10 + 0.2f * 2) / 1.2f, 1e-4);
  EXPECT_NEAR(CameraPosition().v[1], gCamera_motion.base_height + gCamera_choice.zoom * gCamera_choice.zoom + 0.3f,
              1e-4);
  gCamera_motion.base_height = 10;
  UpdateCamera(nullptr, 5000);
  EXPECT_FLOAT_EQ(gCamera_motion.base_height, 2);
}

// During the countdown the camera starts 10 above the car and sinks onto it;
// in a network game only when the game joined starts its cars on the grid,
// whatever the settings we would host with say.
TEST_F(CameraTest, TheCountdownDescentFollowsTheJoinedGamesGridStart) {
  tCar_spec leader{};
  JoinTwoPlayerGame(&leader);
  gRace_progress.start_countdown = 7;
  for (const int game_grid_start : {1, 0}) {
    gCurrent_net_game.options.grid_start = game_grid_start;
    gNet_settings[kCurrent_net_settings].grid_start = !game_grid_start;
    ResetCameraDirection();
    EXPECT_FLOAT_EQ(gCamera_motion.base_height, game_grid_start ? 12 : 2) << game_grid_start;
  }
  gCurrent_net_game = {};
  gNet_settings[kCurrent_net_settings] = {};
  LeaveNetGame();
}

TEST_F(CameraTest, TheRaceEndZoomApproachesOneFromEitherSide) {
  gRace_progress.race_over_countdown = 5000;
  for (float start : {0.5f, 1.8f}) {
    gCamera_choice.zoom = start;
    float last = start;
    for (int i = 0; i < 400; ++i) {
      UpdateCamera(nullptr, 40);
      // A third of the key speed, never past 1.
      EXPECT_LE(std::fabs(gCamera_choice.zoom - last), 40 * 0.0005f / 3 + 1e-6f);
      EXPECT_TRUE(start < 1 ? gCamera_choice.zoom <= 1 : gCamera_choice.zoom >= 1) << gCamera_choice.zoom;
      last = gCamera_choice.zoom;
    }
    EXPECT_FLOAT_EQ(gCamera_choice.zoom, 1);
    // The race over no more (a new race): the zoom from before comes back.
    gRace_progress.race_over_countdown = 0;
    UpdateCamera(nullptr, 40);
    EXPECT_FLOAT_EQ(gCamera_choice.zoom, start);
    gRace_progress.race_over_countdown = 5000;
  }
}

TEST_F(CameraTest, BothRotateKeysHoldTheYawAtZeroUntilReleased) {
  UpdateCamera(nullptr, 40);
  gCamera_motion.keys = kCamera_key_rotate_b;
  UpdateCamera(nullptr, 100);
  EXPECT_NE(gCamera_motion.yaw, 0);
  gCamera_motion.keys = kCamera_key_rotate_a | kCamera_key_rotate_b;
  UpdateCamera(nullptr, 100);
  EXPECT_EQ(gCamera_motion.yaw, 0);
  gCamera_motion.keys = kCamera_key_rotate_a;  // one released: still latched
  UpdateCamera(nullptr, 100);
  EXPECT_EQ(gCamera_motion.yaw, 0);
  gCamera_motion.keys = 0;
  UpdateCamera(nullptr, 100);
  gCamera_motion.keys = kCamera_key_rotate_a;
  UpdateCamera(nullptr, 100);
  EXPECT_NE(gCamera_motion.yaw, 0);
}

// Two players, ours second on the scoreboard: ten seconds after our race is
// over the camera watches the leader; the watch key then goes through the
// players and back to the automatic choice; a race not over stops it.
TEST_F(CameraTest, SpectatingWatchesTheLeaderTenSecondsAfterTheRace) {
  qv_actor leader_actor{};
  QvMatrix34Identity(&leader_actor.t.t.mat);
  leader_actor.t.t.mat.m[3][2] = -20;
  tCar_spec leader{};
  leader.car_master_actor = &leader_actor;
  leader.pos = {{0, 0, -20}};
  leader.direction = {{0, 0, -1}};
  tCar_spec* const own = &gProgram_state.player_car;
  JoinTwoPlayerGame(&leader);
  gNet_game_type = 0;
  gNet_scoring.local_race_over = 1;
  auto frame_at = [](uint32_t ms) {
    gGame_clock.frame_time_stamp = ms;
    UpdateCamera(nullptr, 40);
    return GetViewedCar();
  };
  EXPECT_EQ(frame_at(20000), own);
  EXPECT_EQ(frame_at(29999), own);
  EXPECT_EQ(frame_at(30000), &leader);
  EXPECT_EQ(gCamera_motion.watched_player, -1);
  std::vector<tCar_spec*> watched;
  for (int i = 0; i < 3; ++i) {
    WatchNextNetPlayer();
    watched.push_back(GetViewedCar());
  }
  EXPECT_EQ(watched, (std::vector<tCar_spec*>{own, &leader, &leader}));
  EXPECT_EQ(gCamera_motion.watched_player, -1);
  gNet_scoring.local_race_over = 0;
  frame_at(30040);
  EXPECT_EQ(gCamera_motion.spectating, 0);
  LeaveNetGame();
}

// A tag game watches the tagged player, and the leader while nobody is
// tagged yet (a client learns the tagged player from the host's scores).
TEST_F(CameraTest, ATagGameWatchesTheTaggedPlayerElseTheLeader) {
  tCar_spec leader{};
  JoinTwoPlayerGame(&leader);
  gNet_game_type = 5;
  gNet_scoring.tagged = -1;
  EXPECT_EQ(ChooseCarToWatch(), &leader);
  gNet_scoring.tagged = 0;
  EXPECT_EQ(ChooseCarToWatch(), &gProgram_state.player_car);
  gNet_scoring.tagged = -1;
  LeaveNetGame();
}

// The placement editor's lock-on: an object already physical hangs under the
// moving actors' root with its record in its type data, and the camera
// follows it there; a car's actor gives its car; no actor gives the
// player's car again.
TEST_F(CameraTest, AnActorUnderTheCarsParentIsViewedThroughItsRecord) {
  qv_actor* const old_root = gMoving_actors_root;
  gMoving_actors_root = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  qv_actor* actor = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  actor->identifier = QvResStrDup(actor, "&01!0001.ACT");
  actor->t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&actor->t.t.mat);
  actor->t.t.mat.m[3][2] = -30;
  QvActorAdd(gMoving_actors_root, actor);
  tNon_car_spec object{};
  object.driver = kDriver_non_car;
  object.car_master_actor = actor;
  object.pos = {{0, 0, -30}};
  object.direction = {{0, 0, -1}};
  actor->type_data = &object;
  SetViewedCarFromActor(actor);
  EXPECT_EQ(static_cast<tPhysical_head*>(GetViewedCar()), static_cast<tPhysical_head*>(&object));
  EXPECT_LT(CameraPosition().v[2], -25);  // the camera went with it
  qv_actor* rival_actor = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  QvActorAdd(gMoving_actors_root, rival_actor);
  tCar_spec rival{};
  rival.car_master_actor = rival_actor;
  EXPECT_TRUE(AddRaceCar(kVehicle_opponent, &rival));
  SetViewedCarFromActor(rival_actor);
  EXPECT_EQ(GetViewedCar(), &rival);
  RemoveRaceCar(&rival);
  SetViewedCarFromActor(nullptr);
  EXPECT_EQ(GetViewedCar(), &gProgram_state.player_car);
  actor->type_data = nullptr;
  QvActorFree(gMoving_actors_root);
  gMoving_actors_root = old_root;
}

// A world of one wall across the road at z = -5, from x -10 to 10 and y -1 to
// 5, standing on a floor at y = 0; its faces wound so that the wall's
// normals look down the road (+z), the floor's up.
class CameraWallTest : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    MakeWorld("WALL",
              {{{-10, -1, -5}},
               {{-10, 5, -5}},
               {{10, 5, -5}},
               {{10, -1, -5}},
               {{-10, 0, -10}},
               {{-10, 0, 10}},
               {{10, 0, 10}},
               {{10, 0, -10}}},
              {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}});
  }
};

TEST_F(CameraWallTest, ACameraBehindOrNearTheWallEndsThreeNearPlanesInFrontOfIt) {
  const float r = 3 * Camera()->hither_z;
  struct Case {
    const char* name;
    qv_vector3 from, to;
    float expected_z;
    int collided;
  };
  const qv_vector3 road = {{0, 0.5f, 0}};
  const std::vector<Case> cases = {
      {"straight behind", road, {{0, 1, -8}}, -5 + r, 1},
      {"at a slant", road, {{3, 2, -9}}, -5 + r, 1},
      {"in front, clear of it", road, {{0, 1, -3}}, -3, 0},
      {"in front, nearer than three near planes", road, {{0, 1, -5 + r / 2}}, -5 + r, 1},
      {"the line short of it, the camera too near: pushed out", {{0, 0.5f, -4.5f}}, {{0, 1, -5 + r / 2}}, -5 + r, 0},
  };
  for (const Case& c : cases) {
    qv_vector3 to = c.to;
    CollideCameraWithWorld(&c.from, &to, 0);
    EXPECT_NEAR(to.v[2], c.expected_z, 1e-3) << c.name;
    EXPECT_EQ(gCamera_motion.collided, c.collided) << c.name;
  }
}

// A car on its roof against the wall: the camera, too near, climbs the wall
// downwards (the climb turns over with the car) and meets the floor. It stops
// three near planes above it, as in front of the wall, and so stays out of
// the car, where the next line test from the car used to pull it.
TEST_F(CameraWallTest, AClimbCutShortByTheFloorEndsThreeNearPlanesAboveIt) {
  const float r = 3 * Camera()->hither_z;
  car_actor_.t.t.mat.m[1][1] = -1;
  car_actor_.t.t.mat.m[2][2] = -1;
  const qv_vector3 from = {{0, 0.2f, -4.6f}};
  qv_vector3 to = {{0, 0.5f, -6}};
  CollideCameraWithWorld(&from, &to, 0);
  EXPECT_NEAR(to.v[1], r, 1e-3);
  EXPECT_NEAR(to.v[2], -5 + r, 1e-3);
}

// Pulled in close under the ledge, the camera climbs it, which leads back up
// over the car; it is brought back down the climb until it sits 0.03 behind
// the car along the line it was cast on, still three near planes off the ledge.
TEST_F(CameraTest, AClimbUnderALedgeStopsJustBehindTheCar) {
  // A ledge overhanging the road: a plane through (0, 0, -0.5) whose normal
  // (0, -0.6, 0.8) looks down and back at the car, passing 0.67 above it.
  MakeWorld("LEDGE", {{{-10, -8, -6.5f}}, {{10, -8, -6.5f}}, {{10, 8, 5.5f}}, {{-10, 8, 5.5f}}},
            {{0, 1, 2}, {0, 2, 3}});
  const float r = 3 * Camera()->hither_z;
  const qv_vector3 from = {{0, 0, 0}};
  qv_vector3 to = {{0, 0.2f, -2}};
  CollideCameraWithWorld(&from, &to, 0);
  EXPECT_EQ(gCamera_motion.collided, 1);
  EXPECT_NEAR(to.v[2], -0.03f, 1e-3);
  EXPECT_NEAR(-0.6f * to.v[1] + 0.8f * to.v[2] + 0.4f, r, 1e-3);
}

// The camera's collision with the cars: a camera within three near planes of
// a body rises clear of it, a car on its roof included; the in-car view may
// sit inside the car it follows.
TEST_F(CameraTest, ACameraInsideACarRisesClearOfItsBody) {
  const float r = 3 * Camera()->hither_z;
  tCollision_object body{};
  body.local_bounds = {{{-0.13f, 0.02f, -0.31f}}, {{0.13f, 0.19f, 0.31f}}};
  tCar_spec& car = gProgram_state.player_car;
  car.collision_object = &body;
  PlaceCar(0, 0, 0);
  struct Case {
    const char* name;
    int mode;
    float up;  // the car's y axis: 1 upright, -1 on its roof
    qv_vector3 camera;
    float expected_y;
  };
  const std::vector<Case> cases = {
      {"upright, inside", eCamera_chase, 1, {{0.05f, 0.1f, 0.2f}}, 0.19f + r},
      {"upright, just above the near planes' reach", eCamera_chase, 1, {{0, 0.19f + r + 0.01f, 0}}, 0.2f + r},
      {"on its roof, under its floor", eCamera_manual, -1, {{0, -0.1f, 0.3f}}, -0.02f + r},
      {"in the car it follows from inside", eCamera_in_car, 1, {{0, 0.15f, -0.1f}}, 0.15f},
  };
  for (const Case& c : cases) {
    car_actor_.t.t.mat.m[1][1] = c.up;
    car_actor_.t.t.mat.m[2][2] = c.up;
    gCamera_choice.mode = c.mode;
    qv_vector3 to = c.camera;
    const qv_vector3 from = {{0, 0.1f, 0}};
    CollideCameraWithWorld(&from, &to, 0);
    EXPECT_NEAR(to.v[1], c.expected_y, 2e-3) << c.name;
    EXPECT_FLOAT_EQ(to.v[0], c.camera.v[0]) << c.name;
    EXPECT_FLOAT_EQ(to.v[2], c.camera.v[2]) << c.name;
  }
  car.collision_object = nullptr;
}

}  // namespace
