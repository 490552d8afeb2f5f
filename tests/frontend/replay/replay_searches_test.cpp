// The replay cameras' look-aheads over a recorded race: a car's position some
// time away and the next event, forwards and backwards.
#include "frontend/replay/replay_searches.h"

#include <gtest/gtest.h>

#include "ai/peds/ped_spawn.h"
#include "engine/scene/qv_actor.h"
#include "frontend/replay/replay_kinds.h"
#include "game/replay/replay_recording.h"
#include "physics/zolt/zolt_types.h"
#include "replay_fixture.h"

namespace replay_test {
namespace {

constexpr uint32_t kFirst_frame = 1000;
constexpr uint32_t kFrame_ms = 40;
constexpr int kFrames = 10;

class ReplaySearches : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    Memory().assign(1 << 16, 0xEE);
    InitReplayRecording(PipeChunkTypes());
    tCar_spec& car = gProgram_state.player_car;
    car.car_master_actor = &actor_;
    car.collision_object = &body_;
    // The car drives 10 units along x a frame; crashes in frames 3 and 6, a
    // pedestrian hit in frame 8.
    for (int f = 0; f < kFrames; ++f) {
      SetGameTime(kFirst_frame + kFrame_ms * f);
      actor_.t.t.mat.m[3][0] = 10.0f * f + x_offset_;
      RecordAllCars();
      if (f == 3) PipeCarCrashEvent(2.5f, 0, qv_vector3{{1, 2, 3}});
      if (f == 6) PipeCarCrashEvent(1.0f, 0, qv_vector3{{4, 5, 6}});
      if (f == 8) PipePedHitEvent(&ped_, 7);
      PipeFrameTime();
    }
    SetGameTime(kFirst_frame + kFrame_ms * (kFrames - 1));
    SwitchActionReplay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    DisposeReplayRecording();
    ReplayTest::TearDown();
  }
  // The play head at oldest, the clock at the first frame, playing forwards.
  static void PlayFromTheStart() {
    JumpReplayToOldest();
    SetReplayClock(kFirst_frame);
    SetReplaySpeed(1);
  }

  float x_offset_ = 0;
  qv_actor actor_{};
  tCollision_object body_{};
  tPed_record ped_{};
};

TEST_F(ReplaySearches, ACarsPositionIsTheFirstFarEnoughWithinTheWindow) {
  PlayFromTheStart();
  const qv_vector3 origin{{0, 0, 0}};
  struct Case {
    float min_distance_squared;
    int32_t start_ms, window_ms;
    float x;
    uint32_t time;
  } cases[] = {
      // Forwards a car state carries the time of the frame before it.
      {35 * 35, 0, 1000, 40, 1120},
      {35 * 35, 0, 50, 20, 1040},   // the window ends first: the last taken
      {1e9f, 100, 1000, 90, 1320},  // never far enough: the last recorded
      {35 * 35, 5000, 1000, 0, 0},  // nothing recorded there
  };
  for (const Case& c : cases) {
    qv_vector3 position{{-1, -1, -1}};
    uint32_t time = 99;
    FindCarReplayPosition(&gProgram_state.player_car, origin, c.min_distance_squared, c.start_ms, c.window_ms,
                          &position, &time);
    EXPECT_EQ(position.v[0], c.x) << c.start_ms << " " << c.window_ms;
    EXPECT_EQ(time, c.time) << c.start_ms << " " << c.window_ms;
  }
}

TEST_F(ReplaySearches, BackwardsACarsPositionIsSoughtBeforeTheHead) {
  SetReplaySpeed(-1);  // the head stands at newest
  qv_vector3 position{};
  uint32_t time = 0;
  FindCarReplayPosition(&gProgram_state.player_car, qv_vector3{{90, 0, 0}}, 25 * 25, 0, 1000, &position, &time);
  EXPECT_EQ(position.v[0], 60.0f);
  EXPECT_EQ(time, kFirst_frame + 6 * kFrame_ms);
}

TEST_F(ReplaySearches, AParkedCarIsMovedBackOntoTheWorld) {
  DisposeReplayRecording();
  ResetActionReplay();
  x_offset_ = 1000.0f;
  SetUp();
  PlayFromTheStart();
  qv_vector3 position{};
  uint32_t time = 0;
  FindCarReplayPosition(&gProgram_state.player_car, qv_vector3{{0, 0, 0}}, 1e9f, 0, 60, &position, &time);
  EXPECT_EQ(position.v[0], 20.0f);
  EXPECT_EQ(position.v[1], -1000.0f);
}

TEST_F(ReplaySearches, TheNextEventInEitherDirection) {
  PlayFromTheStart();
  int kind = -1;
  float value = 0;
  tReplay_event event{};
  int32_t dt = 0;
  EXPECT_EQ(FindNextReplayEvent(0, &kind, &value, &event, &dt), kFirst_frame + 2 * kFrame_ms);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(value, 2.5f);
  EXPECT_EQ(event.subject, &gProgram_state.player_car);
  EXPECT_EQ(event.position.v[2], 3.0f);
  EXPECT_EQ(dt, 80);
  EXPECT_EQ(FindNextReplayEvent(100, &kind, &value, &event, &dt), kFirst_frame + 5 * kFrame_ms);
  EXPECT_EQ(value, 1.0f);
  // The pedestrian hit comes next, but a pedestrian without a figure is no event.
  EXPECT_EQ(FindNextReplayEvent(250, &kind, &value, &event, &dt), 0u);

  // Backwards from newest the same crash carries its own frame's time.
  JumpReplayToNewest();
  SetReplayClock(kFirst_frame + 9 * kFrame_ms);
  SetReplaySpeed(-1);
  EXPECT_EQ(FindNextReplayEvent(0, &kind, &value, &event, &dt), 0u);  // the pedestrian first
  EXPECT_EQ(FindNextReplayEvent(100, &kind, &value, &event, &dt), kFirst_frame + 6 * kFrame_ms);
  EXPECT_EQ(dt, -120);
  EXPECT_EQ(value, 1.0f);
}

}  // namespace
}  // namespace replay_test
