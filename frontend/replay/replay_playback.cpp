// Playback of the chunks the replay itself owns: frame times and car states
// (sounds: replay_sound.cpp), and the car a car_ID names.
#include "frontend/replay/replay_playback.h"

#include <cmath>

#include "engine/scene/qv_actor.h"
#include "game/records/car.h"
#include "game/replay/replay_chunks.h"
#include "game/roster/race_cars.h"
#include "physics/zolt/zolt_types.h"
#include "services/world_scale.h"

namespace {

constexpr double kCar_state_speed_unscale = 2.1362956633198035e-6;
// The centre offset is kept x 6.9.
constexpr float kCar_centre_scale = 1 / kWorld_scale;
constexpr float kMoving_squared = 0.01f;             // slower keeps the car's facing as its direction
constexpr float kShortest_velocity = 2.3841858e-7f;  // 2^-22

}  // namespace

qv_vector3 RecordedCarPosition(const qv_matrix34& matrix, const tCar_spec& car) {
  qv_vector3 position;
  for (int j = 0; j < 3; ++j) {
    float p = matrix.m[3][j];
    for (int i = 0; i < 3; ++i) p += car.cmpos.v[i] * kCar_centre_scale * matrix.m[i][j];
    position.v[j] = p;
  }
  return position;
}

void ApplyFrameTime(const uint8_t* chunk) { SetReplayClock(ReadPipePayload<tPipe_frame_time>(chunk).time); }

void ApplyCarState(const uint8_t* chunk) {
  tCar_spec* car = CarFromReplayID(static_cast<uint32_t>(PipeChunkKey(chunk)));
  if (!car) return;
  const tPipe_car_state state = ReadPipePayload<tPipe_car_state>(chunk);
  const qv_matrix34& m = state.matrix;
  if (car->car_master_actor) car->car_master_actor->t.t.mat = m;
  if (car->collision_object) car->collision_object->velocity = state.velocity;
  // The velocity in the car's frame decides whether the car moves at all.
  const qv_vector3& v = state.velocity;
  float local_squared = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float local = v.v[0] * m.m[i][0] + v.v[1] * m.m[i][1] + v.v[2] * m.m[i][2];
    local_squared += local * local;
  }
  if (local_squared >= kMoving_squared) {
    const float length = std::sqrt(v.v[0] * v.v[0] + v.v[1] * v.v[1] + v.v[2] * v.v[2]);
    car->direction = length > kShortest_velocity ? qv_vector3{{v.v[0] / length, v.v[1] / length, v.v[2] / length}}
                                                 : qv_vector3{{1.0f, 0.0f, 0.0f}};
  } else {
    car->direction = qv_vector3{{-m.m[2][0], -m.m[2][1], -m.m[2][2]}};
  }
  car->pos = RecordedCarPosition(m, *car);
  car->speed = static_cast<float>(state.speed * kCar_state_speed_unscale);
  car->revs = static_cast<float>((state.packed & kCar_state_revs_mask) * 10);
  car->gear = (state.packed >> kCar_state_gear_shift) - 1;
  car->replay_flag = (state.packed & kCar_state_replay_flag) != 0;
  car->animation_value = state.animation;
}
