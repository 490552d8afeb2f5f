// The action replay's recording cost per race frame on the sample race's own
// grid: the player's car and the race's three opponents loaded from the
// sample data onto the sample circuit, driven forward every frame, and
// recorded as a race frame records them (each car's wheels, RecordAllCars,
// the head-up offset and the frame time) into a buffer of the program's size.
// Prints microseconds per frame (median of 5 runs), that cost as a share of a
// 40 ms frame, the bytes a frame takes, the frames the buffer holds and the
// allocations the frames made.
//   replay_grid_benchmark [frames, default 20000]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cars/car_physics.h"
#include "frontend/replay/replay_kinds.h"
#include "game/replay/replay_local.h"
#include "game/replay/replay_recording.h"
#include "replay_recording_cost.h"
#include "services/game_clock.h"
#include "support/sample_grid.h"

namespace {

constexpr uint32_t kFrame_ms = 40;
uint32_t gFrames = 20000;

// Every car drives along its heading at its own speed, steering a little, its
// engine revving with the frame; the player takes a knock now and then.
void DriveGrid(uint32_t frame) {
  for (int row = 0; row < gRace_info.opponent_count; ++row) {
    tCar_spec* car = gRace_info.opponents[row].car;
    qv_matrix34& m = car->car_master_actor->t.t.mat;
    const float speed = 0.02f * static_cast<float>(row + 1);
    for (int axis = 0; axis < 3; ++axis) m.m[3][axis] -= m.m[2][axis] * speed;
    car->speed = speed;
    car->collision_object->velocity = {{-m.m[2][0] * speed, 0, -m.m[2][2] * speed}};
    car->revs = 3000.0f + static_cast<float>(frame % 50) * 40.0f;
    car->gear = 1 + static_cast<int>(frame / 100 % 4);
    car->curvature = 0.01f * static_cast<float>(frame % 7);
    car->susp_distance[frame % 4] = car->wheel_pos[frame % 4].v[1] - 0.001f * static_cast<float>(frame % 9);
  }
  if (frame % 25 == 0)
    gProgram_state.player_car.damage_units[frame / 25 % 12].level = static_cast<int32_t>(frame % 100);
}

// What a race frame records, in the race loop's order.
void RecordFrame(uint32_t frame) {
  gGame_clock.frame_time_stamp = 1000 + frame * kFrame_ms;
  for (int row = 0; row < gRace_info.opponent_count; ++row) RecordCarWheels(gRace_info.opponents[row].car);
  RecordAllCars();
  PipeHeadupOffset(static_cast<int>(frame % 3), 0);
  PipeFrameTime();
}

using ReplayGrid = SampleGridTest;

TEST_F(ReplayGrid, RecordingCostPerFrame) {
  ASSERT_NO_FATAL_FAILURE(LoadGrid());
  AssignCarIDs();
  // The player's car is in the physics world, as in a race, so its damage is recorded.
  gProgram_state.player_car.not_simulated = 0;
  gGame_clock.race_running = 1;
  InitReplayRecording(PipeChunkTypes());
  ASSERT_TRUE(IsReplayBufferAllocated());

  const tRecording_cost cost = MeasureRecording(gFrames, DriveGrid, RecordFrame);
  printf(
      "recording the sample grid (%d cars): %.3f us per frame (median of 5 runs of %u frames), %.5f%% of a %u ms "
      "frame\n",
      gRace_info.opponent_count, cost.median_us, gFrames, cost.median_us / (kFrame_ms * 10.0), kFrame_ms);
  PrintRecordingFootprint(cost);
  EXPECT_EQ(cost.allocations, 0);
  DisposeReplayRecording();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) gFrames = static_cast<uint32_t>(std::max(1, atoi(argv[1])));
  return RUN_ALL_TESTS();
}
