// The race kept aside while the action replay plays, and brought back when
// it is left.
//
// Leaving, the replay winds to its newest records and would leave the race
// there: each car at its recorded state (the speed and revs rounded, its
// position turned out of the recorded matrix), the effects as the replay's
// frames aged them, the wheels spun on, the limbs it showed flying at rest,
// the camera where the replay's last look stood, the physics' clock moved on
// by the replay's length. The race would then go on from other numbers than
// it had, and a race with the replay watched would not be the race without:
// its simulation depends only on the clock, the input and the seed. So what
// the replay's records and frames change on the race's cars, bodies, effects,
// camera and clock is kept when the replay begins and put back when it is
// left (the pedestrians keep their own, PedsEnterReplay). The start countdown
// reads the timer, which runs on through the replay: the replay's time on it
// is left out of the countdown's.
#include "frontend/replay/replay_keep.h"

#include <array>

#include "effects/funk_groove.h"
#include "effects/particles/effects_state.h"
#include "engine/scene/qv_actor.h"
#include "game/records/car.h"
#include "game/records/frame_timing.h"
#include "game/records/program_state.h"
#include "game/roster/race_cars.h"
#include "game/world/special_volumes.h"
#include "os/os.h"
#include "physics/zolt/zolt.h"
#include "physics/zolt/zolt_types.h"
#include "services/keep_aside.h"

namespace {

// A car's values that the replay's records set (its state, wheels and
// damage) and that its frames move on (the engine of a computer car, the
// wheels' spin and wobble, the spills under it).
struct tKept_car {
  const tCar_spec* car;  // the car of its kind and index when kept
  int kind, index;
  qv_matrix34 matrix;
  qv_vector3 pos, direction;
  float speed, revs;
  int32_t gear, replay_flag;
  uint32_t animation_value, oil_spills_under;
  float steering_display_angle;
  float wheel_display_drop[4], wheel_wobble[4];
  float driven_spin[4], non_driven_spin[4];
  int32_t damage_levels[kDamage_unit_count];
};

// A body of the physics world: the poses its next step starts from (its
// actor's and its own), its motion, whether it rests, and the water and
// volume it is in.
struct tKept_body {
  const tCollision_object* body;  // the slot's body when kept
  qv_matrix34 matrix, actor_matrix;
  qv_vector3 velocity, angular_velocity, surface_normal;
  float surface_distance;
  uint8_t asleep;
  tSpecial_volume* special_volume;
};

struct tKept_race {
  std::array<tKept_car, kMax_active_cars> cars;
  int car_count;
  std::array<tKept_body, kZolt_max_bodies> bodies;
  uint32_t volume_changes;  // of the race's volumes, which the bodies point into
  qv_matrix34 camera;
  uint32_t simulated_clock;
  uint32_t timer;
};
tKept_race gKept;

// Each kept value of a car beside the car's own; move copies it one way.
template <typename Move>
void PairCarValues(tCar_spec& car, tKept_car& k, Move move) {
  if (car.car_master_actor) move(car.car_master_actor->t.t.mat, k.matrix);
  move(car.pos, k.pos);
  move(car.direction, k.direction);
  move(car.speed, k.speed);
  move(car.revs, k.revs);
  move(car.gear, k.gear);
  move(car.replay_flag, k.replay_flag);
  move(car.animation_value, k.animation_value);
  move(car.oil_spills_under, k.oil_spills_under);
  move(car.steering_display_angle, k.steering_display_angle);
  for (int i = 0; i < 4; ++i) {
    move(car.wheel_display_drop[i], k.wheel_display_drop[i]);
    move(car.wheel_wobble[i], k.wheel_wobble[i]);
  }
  for (int i = 0; i < kDamage_unit_count; ++i) move(car.damage_units[i].level, k.damage_levels[i]);
}

// The same for a body. Its volume is one of the race's, which outlive the
// replay (unless the editor moves them, see BringRaceBack). A severed limb the replay shows flying again is set up
// afresh as a body at rest, which the race's physics would then hold where it hung.
template <typename Move>
void PairBodyValues(tCollision_object& body, tKept_body& k, Move move) {
  move(body.matrix, k.matrix);
  if (body.actor) move(body.actor->t.t.mat, k.actor_matrix);
  move(body.velocity, k.velocity);
  move(body.angular_velocity, k.angular_velocity);
  move(body.asleep, k.asleep);
  move(body.surface_normal, k.surface_normal);
  move(body.surface_distance, k.surface_distance);
  move(body.special_volume, k.special_volume);
}

void KeepCar(tKept_car& k, int kind, int index, tCar_spec& car) {
  k.car = &car;
  k.kind = kind;
  k.index = index;
  PairCarValues(car, k, kKeep_aside);
  for (int i = 0; i < 4; ++i) {
    k.driven_spin[i] = GetFunkVariable(car.driven_wheel_spin_refs[i]);
    k.non_driven_spin[i] = GetFunkVariable(car.non_driven_wheel_spin_refs[i]);
  }
}

void BringCarBack(tKept_car& k, tCar_spec& car) {
  PairCarValues(car, k, kBring_back);
  for (int i = 0; i < 4; ++i) {
    SetFunkVariable(car.driven_wheel_spin_refs[i], k.driven_spin[i]);
    SetFunkVariable(car.non_driven_wheel_spin_refs[i], k.non_driven_spin[i]);
  }
}

}  // namespace

void KeepRaceAside() {
  tKept_race& k = gKept;
  k.car_count = 0;
  for (int kind = kVehicle_player; kind < kVehicle_kind_count; ++kind) {
    for (int i = 0; i < GetCarCount(kind); ++i) {
      tCar_spec* car = GetCarSpec(kind, i);
      if (car && k.car_count < kMax_active_cars) KeepCar(k.cars[static_cast<size_t>(k.car_count++)], kind, i, *car);
    }
  }
  const tZolt_world* world = ZoltGetWorld();
  for (int i = 0; i < kZolt_max_bodies; ++i) {
    tKept_body& kept = k.bodies[static_cast<size_t>(i)];
    kept.body = world ? world->bodies[i].body : nullptr;
    if (kept.body) PairBodyValues(*world->bodies[i].body, kept, kKeep_aside);
  }
  k.volume_changes = SpecialVolumesChangeCount();
  k.camera = gProgram_state.camera_world_matrix;
  k.simulated_clock = GetSimulatedClock();
  k.timer = OsClockMs();
  KeepEffectsAside();
}

void BringRaceBack() {
  tKept_race& k = gKept;
  // Each car and body is put back only while it is still the race's, in
  // the place it had. The placement editor may add or remove volumes while
  // the replay plays, which moves the race's volumes: the bodies then keep
  // the ones the editor moved them to, not the freed places they had. The
  // change count tells, as the array's address may come back for another.
  const bool volumes_stayed = k.volume_changes == SpecialVolumesChangeCount();
  const tZolt_world* world = ZoltGetWorld();
  for (int i = 0; i < kZolt_max_bodies && world; ++i) {
    tKept_body& kept = k.bodies[static_cast<size_t>(i)];
    tCollision_object* body = world->bodies[i].body;
    if (!kept.body || body != kept.body) continue;
    tSpecial_volume* const moved = body->special_volume;
    PairBodyValues(*body, kept, kBring_back);
    if (!volumes_stayed) body->special_volume = moved;
  }
  for (int i = 0; i < k.car_count; ++i) {
    tKept_car& kept = k.cars[static_cast<size_t>(i)];
    tCar_spec* car = GetCarSpec(kept.kind, kept.index);
    if (car && car == kept.car) BringCarBack(kept, *car);
  }
  gProgram_state.camera_world_matrix = k.camera;
  // The resynchronised frame clock has moved on by the replay's length,
  // which the simulated clock leaves out.
  gFrame_timing.replay_ms += GetSimulatedClock() - k.simulated_clock;
  gFrame_timing.replay_timer_ms += OsClockMs() - k.timer;
  BringEffectsBack();
}

void ForgetKeptRace() {
  static const tKept_race kNothing_kept{};
  gKept = kNothing_kept;
}
