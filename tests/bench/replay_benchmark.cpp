// The action replay's recording cost per race frame: four cars (a grid's
// worth), each with two parts jointed below its body, moving every frame and
// recorded with two sounds and the frame time into a buffer of the program's
// size, which wraps after some thousands of frames. Prints microseconds per
// frame (median of 5 runs), that cost as a share of a 40 ms frame, the bytes
// a frame takes, the frames the buffer holds and the allocations the frames
// made.
//   replay_benchmark [frames, default 20000]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/scene/qv_actor.h"
#include "frontend/replay/replay_kinds.h"
#include "game/records/program_state.h"
#include "game/replay/replay_local.h"
#include "game/replay/replay_recording.h"
#include "game/roster/race_cars.h"
#include "physics/zolt/zolt.h"
#include "replay_recording_cost.h"
#include "services/game_clock.h"
#include "sound/replay_sounds.h"

namespace {

constexpr int kCars = 4;
constexpr int kParts = 2;
constexpr uint32_t kFrame_ms = 40;

struct tBench_car {
  tCar_spec spec{};
  qv_actor actor{};
  tCollision_object body{};
  qv_actor part_actors[kParts]{};
  tCollision_object parts[kParts]{};
};

void SetUpCar(tBench_car& car, tCar_spec* spec, int index) {
  spec->car_master_actor = &car.actor;
  spec->collision_object = &car.body;
  car.body.actor = &car.actor;
  for (int p = 0; p < kParts; ++p) {
    car.parts[p].actor = &car.part_actors[p];
    ZoltAttachChildBody(&car.body, &car.parts[p]);
  }
  if (index > 0) AddRaceCar(kVehicle_opponent, spec);
}

void MoveCars(std::vector<tBench_car>& cars, tCar_spec* player, uint32_t frame) {
  for (int i = 0; i < kCars; ++i) {
    tCar_spec* spec = i == 0 ? player : &cars[i].spec;
    const float t = static_cast<float>(frame) * 0.01f + static_cast<float>(i);
    cars[i].actor.t.t.mat.m[3][0] = t;
    cars[i].body.velocity.v[2] = t;
    spec->speed = 0.01f * static_cast<float>(i + 1);
    spec->revs = 3000.0f + t;
    spec->gear = i;
    spec->damage_units[frame % 12].level = static_cast<int32_t>(frame / 97 % 100);
    for (tCollision_object& part : cars[i].parts) part.actor->t.t.mat.m[3][1] = t;
  }
}

void RecordFrame(uint32_t frame) {
  gGame_clock.frame_time_stamp = 1000 + frame * kFrame_ms;
  RecordAllCars();
  const float at[3] = {1, 2, 3};
  PipeSound(nullptr, 5000, 200, 0, 65536, at);
  PipeSound(nullptr, 5001, 100, 100, -1, nullptr);
  PipeFrameTime();
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t frames = argc > 1 ? static_cast<uint32_t>(std::max(1, atoi(argv[1]))) : 20000;
  std::vector<tBench_car> cars(kCars);
  tCar_spec* player = &gProgram_state.player_car;
  for (int i = 0; i < kCars; ++i) SetUpCar(cars[i], i == 0 ? player : &cars[i].spec, i);
  AssignCarIDs();
  gGame_clock.race_running = 1;
  InitReplayRecording(PipeChunkTypes());
  if (!IsReplayBufferAllocated()) {
    fprintf(stderr, "no replay buffer\n");
    return 1;
  }

  const tRecording_cost cost = MeasureRecording(
      frames, [&](uint32_t frame) { MoveCars(cars, player, frame); }, RecordFrame);
  printf("recording %d cars: %.3f us per frame (median of 5 runs of %u frames), %.5f%% of a %u ms frame\n", kCars,
         cost.median_us, frames, cost.median_us / (kFrame_ms * 10.0), kFrame_ms);
  PrintRecordingFootprint(cost);
  DisposeReplayRecording();
  return 0;
}
