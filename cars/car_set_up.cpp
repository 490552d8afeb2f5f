// Car set-up before a race, grid placement, levels of detail and damage units.
#include "cars/car_set_up.h"

#include <algorithm>
#include <cstring>

#include "cars/car_animation.h"
#include "cars/car_damage.h"
#include "cars/crush/repair.h"
#include "cars/crush/welding.h"
#include "cars/crush_data.h"
#include "cars/powerup_handlers.h"
#include "effects/particles/flames.h"
#include "effects/skid_marks.h"
#include "engine/scene/qv_actor.h"
#include "game/data/general_parameters.h"
#include "game/data/options.h"
#include "game/net/net_messages.h"
#include "game/net/net_player_list.h"
#include "game/net/network.h"
#include "game/records/car.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/roster/non_car_list.h"
#include "game/roster/race_cars.h"
#include "game/world/world_rays.h"
#include "physics/zolt/zolt.h"
#include "services/actor_helpers.h"
#include "services/game_clock.h"
#include "services/random.h"

float gWorld_lowest_point;

namespace {

constexpr float kParked_x = 500.0f;
constexpr float kPark_distance = 1000.0f;
constexpr float kStart_ray_raise = 10.0f;
constexpr float kDegrees_to_angle = 182.04444f;
constexpr int kMax_vehicle_kind = 4;  // self, network players, opponents, police, drones

void* SetLevelOfActor(qv_actor* actor, void* user) {
  SetActorModelLevel(actor, *static_cast<const int*>(user));
  return nullptr;
}

void SetCarOutOfPlay(tCar_spec* car, int disabled) {
  if (car->disabled == disabled) return;
  car->disabled = disabled;
  RefreshActiveCarList();
}

// Moves the car's actor by d on each axis (any transform keeps its position in row 3).
void ShiftCar(tCar_spec* car, float d) {
  float* t = car->car_master_actor->t.t.mat.m[3];
  for (int a = 0; a < 3; ++a) t[a] += d;
  car->pos = qv_vector3{{t[0], t[1], t[2]}};
}

void SetActorMatrix(qv_actor* actor, const qv_matrix34& m) {
  actor->t.type = QV_TRANSFORM_MATRIX34;
  actor->t.t.mat = m;
}

// Where a grid row's car stands, a parked car taken back onto the world.
qv_vector3 StandingPosition(const tCar_spec* car) {
  const float* t = car->car_master_actor->t.t.mat.m[3];
  qv_vector3 p{{t[0], t[1], t[2]}};
  if (p.v[0] > kParked_x)
    for (float& c : p.v) c -= kPark_distance;
  return p;
}

// The ordinal of car among the grid cars of its driver kind, in grid order.
int GridOrdinal(const tCar_spec* car) {
  int ordinal = 0;
  for (int i = 0; i < gRace_info.opponent_count && i < kMax_race_opponents; ++i) {
    const tCar_spec* other = gRace_info.opponents[i].car;
    if (other == car) break;
    if (other && other->driver == car->driver) ++ordinal;
  }
  return ordinal;
}

uint16_t CarID(const tCar_spec* car) {
  switch (car->driver) {
    case 6:
      return static_cast<uint16_t>(kVehicle_opponent * 256 + GridOrdinal(car));
    case 7:
      return static_cast<uint16_t>(kVehicle_net_player * 256 + GridOrdinal(car));
    default:
      return 0;
  }
}

// The first free network start point from a random one on, or -1.
int FreeNetStartPoint(const tRace_info* race, int index) {
  int count = std::min(race->net_start_point_count, kMax_net_start_points);
  if (count <= 0) return -1;
  int first = RandomInt(0, count - 1);
  for (int n = 0; n < count; ++n) {
    int i = (first + n) % count;
    const qv_vector3& point = race->net_start_points[i].position;
    bool free = true;
    for (int j = 0; j < gNumber_of_net_players && j < kMax_race_opponents && free; ++j) {
      const tCar_spec* other = race->opponents[j].car;
      if (j == index || !other || !other->car_master_actor) continue;
      qv_vector3 p = StandingPosition(other), d;
      QvVector3Sub(&d, &p, &point);
      free = QvVector3LengthSquared(&d) >= kFree_start_point_distance_squared;
    }
    if (free) return i;
  }
  return -1;
}

void DamagePlayerUnit(int unit, int amount) {
  AddDamageToUnit(&gProgram_state.player_car, unit, amount);
  UpdateDamageEffects(&gProgram_state.player_car);
}

}  // namespace

int UpgradeColumn() {
  int column = gNet_mode != eNet_mode_none ? 3 + gNet_game_type : gProgram_state.difficulty;
  return std::clamp(column, 0, kGame_type_group - 1);
}

tGrid_offset GridSlotOffset(int slot) {
  int side = slot % 2;
  return {-float(side), 0.4f * float(side) + 2.0f * float(slot / 2)};
}

float StartHeight(float above, float below) {
  if (above != kRay_nothing_above) return above;
  if (below != kRay_nothing_below) return below;
  return 0;
}

void SetActorModelLevel(qv_actor* actor, int level) {
  auto* table = static_cast<tLod_table*>(actor->user);
  if (!table) return;
  qv_model* model = level >= 0 && level < 2 ? table->models[level] : nullptr;
  actor->model = model;
  actor->type = model ? QV_ACTOR_MODEL : QV_ACTOR_NONE;
}

void SetCarModelLevel(tCar_spec* car, int level) {
  if (car->car_master_actor) FindInActorTree(car->car_master_actor, SetLevelOfActor, &level);
  car->current_lod = level;
}

void ResetCar(tCar_spec* car, int unpark) {
  // 1, 2. Back in play; no skid marks.
  KeepServicesAlive();
  if (car->disabled && unpark) UnparkCar(car);
  ResetCarSkids(car);
  // 3. Shown, at the most detailed level.
  if (car->car_master_actor) car->car_master_actor->render_style = QV_RSTYLE_DEFAULT;
  SetCarModelLevel(car, 0);
  // 4, 5. No volume, no last collision, standing still.
  tCollision_object* body = car->collision_object;
  if (body) {
    body->special_volume = nullptr;
    body->fallback_volume = nullptr;
    body->velocity = {};
    body->angular_velocity = {};
  }
  car->last_collision_car = nullptr;
  if (car->driver == 8) ResetPowerupTally();
  car->curvature = 0;
  car->steering_bias = 0;
  // 6-8. The actor's matrix, a parked car's taken back, becomes the body's
  // and the saved one, and every recovery trail entry.
  qv_matrix34 m;
  QvMatrix34Identity(&m);
  if (car->car_master_actor) {
    GetActorMatrix(car->car_master_actor, &m);
    // The actor keeps its place (a parked car stays off the world); only its form becomes a matrix.
    SetActorMatrix(car->car_master_actor, m);
  }
  if (m.m[3][0] > kParked_x)
    for (int a = 0; a < 3; ++a) m.m[3][a] -= kPark_distance;
  car->saved_matrix = m;
  if (body) {
    body->matrix = m;
    QvMatrix34ApplyPoint(&car->pos, &body->centre_of_mass, &m);
  } else {
    car->pos = qv_vector3{{m.m[3][0], m.m[3][1], m.m[3][2]}};
  }
  for (float& d : car->susp_distance) d = car->ride_height;
  car->gear = 0;
  car->revs = 0;
  car->traction_limit_on = 1;
  car->direction = qv_vector3{{-m.m[2][0], -m.m[2][1], -m.m[2][2]}};
  for (qv_matrix34& trail : car->recovery_trail) trail = m;
  // 9. No network state waiting; the sub-step as the physics gives it.
  car->net_state_pending = 0;
  car->net_state_time = 0;
  car->step_time_override = -1.0f;
  SetNetResetStamp(car, kNet_stamp_set_up);
  car->recovery_progress = 0;
  car->repair_progress = 0;
  if (body) body->surface_distance = kZolt_no_surface;
  // 10, 11. Identity; the body's world faces stale, awake.
  car->car_ID = CarID(car);
  KeepServicesAlive();
  if (body) {
    body->face_stamp = static_cast<uint16_t>(ZoltGetWorld()->face_generation - 2);
    body->asleep = 0;
  }
  // 12. No faults, no power-up effects.
  car->steering_fault_end = 0;
  car->transmission_fault_end = 0;
  for (float& w : car->wheel_wobble) w = 0;
  car->oil_spills_under = 0;
  car->volume_resist = 0;
  car->invulnerable = 0;
  car->grip_anywhere = 0;
  car->grip_multiplier = car->hit_multiplier = car->mass_multiplier = car->engine_power = 1.0f;
  car->no_settle = 0;
  car->wasted = 0;
  // 13-16. Whole and uncrushed, the file's suspension, no power-ups, the
  // starting upgrades.
  if (car->crush_data && car->crush_data->split) WeldCarHalves(car);
  ResetCarCrush(car);
  SetCarSuspension(car, 1, 1, 1, 0, 0);
  std::fill(std::begin(car->powerup_end_times), std::end(car->powerup_end_times), 0u);
  int column = UpgradeColumn();
  for (int k = 0; k < 3; ++k) {
    car->upgrade_levels[k] = gGeneral.upgrade_start_levels[k][column];
    car->upgrade_maxima[k] = gGeneral.upgrade_buy_levels[k][column];
  }
}

void ResetAndUnparkCar(tCar_spec* car) { ResetCar(car, 1); }

void ResetAllCarsForRace(tRace_info* race) {
  for (int a = 0; a < 3; ++a) gProgram_state.race_start_point[a] = race->start_point.v[a];
  gProgram_state.race_start_heading = race->start_heading;
  gWorld_lowest_point = 0;
  if (qv_actor* world = gProgram_state.track.world_actor) {
    qv_bounds3 bounds;
    QvActorToBounds(&bounds, world);
    gWorld_lowest_point = bounds.min.v[1];
  }
  ClearActiveNonCars();
  for (int kind = 0; kind <= kMax_vehicle_kind; ++kind) {
    for (int i = 0; i < GetCarCount(kind); ++i) {
      tCar_spec* car = GetCarSpec(kind, i);
      if (!car) continue;
      KeepServicesAlive();
      ResetCar(car, 1);
    }
  }
  // The camera's part (yaw 0, the manual camera back to the chase camera, the
  // chase direction) is ResetCameraForRace, which the race loop runs as it
  // begins, before any frame places the camera: the cars reach the camera
  // only through the race's hooks, and those hold no such reset.
}

void PlaceCarAtStart(tRace_info* race, int index, int slot) {
  if (index < 0 || index >= kMax_race_opponents) return;
  tCar_spec* car = race->opponents[index].car;
  if (!car || !car->car_master_actor) return;
  qv_matrix34 m;
  QvMatrix34Identity(&m);
  qv_vector3 position;
  float heading_degrees;
  int point = -1;
  if (gNet_mode != eNet_mode_none && !gCurrent_net_game.options.grid_start) point = FreeNetStartPoint(race, index);
  if (point >= 0) {
    position = race->net_start_points[point].position;
    heading_degrees = race->net_start_points[point].heading;
  } else {
    heading_degrees = race->start_heading;
    qv_matrix34 turn;
    QvMatrix34RotateY(&turn, QvAngleFromUnits(heading_degrees * kDegrees_to_angle));
    tGrid_offset offset = GridSlotOffset(slot);
    qv_vector3 local{{offset.x, 0, offset.z}}, turned;
    QvMatrix34ApplyVector(&turned, &local, &turn);
    QvVector3Add(&position, &race->start_point, &turned);
  }
  float above = kRay_nothing_above, below = kRay_nothing_below;
  if (qv_actor* world = gProgram_state.track.world_actor)
    TraceWorldRay(&position, world, kStart_ray_raise, &above, &below, nullptr, nullptr, nullptr, nullptr);
  position.v[1] = StartHeight(above, below);
  m.m[3][0] = position.v[0];
  m.m[3][1] = position.v[1];
  m.m[3][2] = position.v[2];
  QvMatrix34PreRotateY(&m, QvAngleFromUnits(heading_degrees * kDegrees_to_angle));
  SetActorMatrix(car->car_master_actor, m);
  if (gNet_mode != eNet_mode_none) {
    // Where the player comes back after being wasted in the point-scoring games.
    const int player = race->opponents[index].grid_number;
    if (player >= 0 && player < kMax_net_players) gNet_players[player].saved_matrix = m;
    if (car->disabled && m.m[3][0] < kParked_x) ParkCarOffWorld(car);
  }
}

void PlaceAllCarsAtStart(tRace_info* race) {
  for (int i = 0; i < race->opponent_count && i < kMax_race_opponents; ++i) PlaceCarAtStart(race, i, i);
}

void AddDamageToUnit(tCar_spec* car, int unit, int amount) {
  if (amount <= 0 || unit < 0 || unit >= kDamage_unit_count) return;
  int& level = car->damage_units[unit].level;
  level = std::min(level + std::min(amount, kMax_damage_level), kMax_damage_level);
}

void DamageEngine(int amount) { DamagePlayerUnit(0, amount); }
void DamageTransmission(int amount) { DamagePlayerUnit(1, amount); }
void DamageSteering(int amount) { DamagePlayerUnit(3, amount); }
void DamageLFWheel(int amount) { DamagePlayerUnit(8, amount); }
void DamageLFBrake(int amount) { DamagePlayerUnit(4, amount); }
void DamageLRBrake(int amount) { DamagePlayerUnit(6, amount); }
void DamageLRWheel(int amount) { DamagePlayerUnit(10, amount); }
void DamageRFWheel(int amount) { DamagePlayerUnit(9, amount); }
void DamageRFBrake(int amount) { DamagePlayerUnit(5, amount); }
void DamageRRBrake(int amount) { DamagePlayerUnit(7, amount); }
void DamageRRWheel(int amount) { DamagePlayerUnit(11, amount); }

void ReplayClickOffButtons(int) {}

void ParkCarOffWorld(tCar_spec* car) {
  if (!car->driver_name[0]) return;
  SetCarOutOfPlay(car, 1);
  if (car->car_master_actor && car->car_master_actor->t.t.mat.m[3][0] < kParked_x) ShiftCar(car, kPark_distance);
}

void UnparkCar(tCar_spec* car) {
  SetCarOutOfPlay(car, 0);
  if (car->car_master_actor && car->car_master_actor->t.t.mat.m[3][0] > kParked_x) ShiftCar(car, -kPark_distance);
}
