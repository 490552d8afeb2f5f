// The cars of a race by vehicle kind and the set the physics simulates.
#include "game/roster/race_cars.h"

#include <algorithm>
#include <array>

#include "game/records/car.h"
#include "game/records/game_flags.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "physics/zolt/zolt.h"
#include "platform/platform.h"
#include "services/game_clock.h"

tOpponent_spec gOpponent_specs[kMax_opponent_specs];
int gOpponent_spec_count = 0;
tOpponent_spec gPolice_specs[kMax_police_specs];
int gPolice_spec_count = 0;
tCar_spec* gRace_car_list[kMax_race_car_list];
int gRace_car_count = 0;
tCar_spec* gActive_car_list[kMax_active_cars];
int gActive_car_count = 0;

namespace {

std::array<tCar_spec*, kMax_net_cars> gNet_cars{};
int gNet_car_count = 0;
// Set when the simulated set must be rebuilt.
bool gActive_list_dirty = true;

// The car owning body when an opponent, a network player or the local player drives it.
tCar_spec* DrivenCar(tCollision_object* body) {
  if (body->owner_kind != 1 || !body->owner) return nullptr;
  auto* head = static_cast<tPhysical_head*>(body->owner);
  if (head->driver < kDriver_opponent) return nullptr;
  return static_cast<tCar_spec*>(head);
}

bool WithinRange(const tCar_spec* a, const tCar_spec* b, float range) {
  qv_vector3 d;
  QvVector3Sub(&d, &a->pos, &b->pos);
  return QvVector3LengthSquared(&d) < range * range;
}

// The records of an AI kind (2 or 3) and their count.
std::pair<tOpponent_spec*, int*> Records(int kind) {
  if (kind == kVehicle_opponent) return {gOpponent_specs, &gOpponent_spec_count};
  if (kind == kVehicle_police) return {gPolice_specs, &gPolice_spec_count};
  return {nullptr, nullptr};
}

int Capacity(int kind) { return kind == kVehicle_opponent ? kMax_opponent_specs : kMax_police_specs; }

void TakeOutOfActiveList(const tCar_spec* car) {
  for (int i = 0; i < gActive_car_count; ++i)
    if (gActive_car_list[i] == car) {
      std::copy(gActive_car_list + i + 1, gActive_car_list + gActive_car_count, gActive_car_list + i);
      --gActive_car_count;
      return;
    }
}

}  // namespace

int GetCarCount(int kind) {
  switch (kind) {
    case kVehicle_player:
      return 1;
    case kVehicle_net_player:
      return gNet_car_count;
    case kVehicle_opponent:
      return gOpponent_spec_count;
    case kVehicle_police:
      return gPolice_spec_count;
    default:
      // No car of kind 5 either: the non-car objects are counted by their own
      // list, as GetCarSpec gives none of them.
      return 0;
  }
}

tCar_spec* GetCarSpec(int kind, int index) {
  switch (kind) {
    case kVehicle_player:
      return &gProgram_state.player_car;
    case kVehicle_net_player:
      return index >= 0 && index < gNet_car_count ? gNet_cars[index] : nullptr;
    case kVehicle_opponent:
      return index >= 0 && index < gOpponent_spec_count ? gOpponent_specs[index].car : nullptr;
    case kVehicle_police:
      return index >= 0 && index < gPolice_spec_count ? gPolice_specs[index].car : nullptr;
    case 4:
      PDEnterDebugger("GetCarSpec: drone cars cannot be returned");
      return nullptr;
    default:
      // The physical non-car objects (kind 5) are records of their own that
      // share only the car's head: given out as a car, one would be read past
      // its end. Those who walk them take the active non-car list itself.
      return nullptr;
  }
}

const char* GetDriverName(int kind, int index) {
  switch (kind) {
    case kVehicle_player:
      // In a network game the player goes by the network name: the network
      // screens leave it out of the driver names (which the options file
      // would keep for the single-player game), so it is read here.
      if (gNet_mode != eNet_mode_none) return gProgram_state.net_name;
      return gProgram_state.player_names[std::clamp(gProgram_state.player_character, 0, 1)];
    // A network player's car goes by its driver's name too: the line-up
    // names every car of the race.
    case kVehicle_net_player:
    case kVehicle_opponent: {
      const tCar_spec* car = GetCarSpec(kind, index);
      return car ? car->driver_name : "???";
    }
    case kVehicle_police:
      return "Faceless Cop";
    case 4:
      return "Innocent Civilian";
    default:
      return nullptr;
  }
}

tOpponent_spec* GetOpponentSpecForCar(const tCar_spec* car) {
  if (!car) return nullptr;
  auto [records, count] = Records(car->car_ID >> 8);
  if (!records) return nullptr;
  for (int i = 0; i < *count; ++i)
    if (records[i].car == car) return &records[i];
  return nullptr;
}

tCar_spec* GetCarForOpponentIndex(int index) {
  for (int i = 0; i < gOpponent_spec_count; ++i)
    if (gOpponent_specs[i].index == index) return gOpponent_specs[i].car;
  return nullptr;
}

int AddRaceCar(int kind, tCar_spec* car) {
  if (!car) return 0;
  if (kind == kVehicle_net_player) {
    if (gNet_car_count >= kMax_net_cars) return 0;
    gNet_cars[gNet_car_count++] = car;
    return 1;
  }
  auto [records, count] = Records(kind);
  if (!records || *count >= Capacity(kind)) return 0;
  records[*count] = tOpponent_spec{};
  records[*count].car = car;
  records[*count].index = kind == kVehicle_police ? kPolice_index : -1;
  records[*count].flags = kOpponent_physics_on;
  records[*count].current_section = -1;
  ++*count;
  gActive_list_dirty = true;
  return 1;
}

void RemoveRaceCar(const tCar_spec* car) {
  tCar_spec** net_end = gNet_cars.begin() + gNet_car_count;
  if (tCar_spec** at = std::find(gNet_cars.begin(), net_end, car); at != net_end) {
    std::copy(at + 1, net_end, at);
    gNet_cars[--gNet_car_count] = nullptr;
  }
  for (int kind : {kVehicle_opponent, kVehicle_police}) {
    auto [records, count] = Records(kind);
    for (int i = 0; i < *count; ++i)
      if (records[i].car == car) {
        std::copy(records + i + 1, records + *count, records + i);
        records[--*count] = tOpponent_spec{};
        break;
      }
  }
  tCar_spec** race_end = gRace_car_list + gRace_car_count;
  if (tCar_spec** at = std::find(gRace_car_list, race_end, car); at != race_end) {
    std::copy(at + 1, race_end, at);
    --gRace_car_count;
  }
  TakeOutOfActiveList(car);
}

void ClearRaceCars() {
  gNet_cars = {};
  gNet_car_count = 0;
  std::fill(std::begin(gOpponent_specs), std::end(gOpponent_specs), tOpponent_spec{});
  std::fill(std::begin(gPolice_specs), std::end(gPolice_specs), tOpponent_spec{});
  gOpponent_spec_count = gPolice_spec_count = 0;
  gRace_car_count = 0;
  gActive_car_count = 0;
  gActive_list_dirty = true;
}

void ClearRaceCars(int kind) {
  if (kind == kVehicle_net_player) {
    while (gNet_car_count > 0) RemoveRaceCar(gNet_cars[0]);
    return;
  }
  auto [records, count] = Records(kind);
  if (!records) return;
  while (*count > 0) RemoveRaceCar(records[0].car);
}

void TurnOpponentPhysicsOn(tOpponent_spec* o) {
  o->flags |= kOpponent_physics_on;
  gActive_list_dirty = true;
}

void TurnOpponentPhysicsOff(tOpponent_spec* o) {
  if (tCar_spec* car = o->car) {
    car->drive_force = car->brake_force = 0;
    car->curvature = 0;
    car->steering_rate = 0;
    car->joystick_accel = car->joystick_brake = 0;
    if (tCollision_object* body = car->collision_object) body->velocity = body->angular_velocity = {};
  }
  if (o->flags & kOpponent_physics_on) {
    o->flags &= ~kOpponent_physics_on;
    gActive_list_dirty = true;
  }
}

// Out of a race only marked: the race loop refreshes the set as the race
// starts.
void RefreshActiveCarList() {
  gActive_list_dirty = true;
  if (gProgram_state.race_running) RebuildActiveCarList();
}

void RebuildActiveCarList() {
  if (!gActive_list_dirty) return;
  gActive_list_dirty = false;
  // Bodies of driven cars now in the world; those still here at the end
  // belong to cars no longer simulated.
  std::array<tCollision_object*, kZolt_max_bodies> found{};
  int found_count = 0;
  for (tCollision_object* body = ZoltGetFirstBody(); body && found_count < kZolt_max_bodies;
       body = ZoltGetNextBody(body))
    if (const tCar_spec* car = DrivenCar(body)) found[found_count++] = car->collision_object;

  auto include = [&](tCar_spec* car) {
    tCollision_object* body = car->collision_object;
    if (!body || gActive_car_count >= kMax_active_cars) return;
    tCollision_object** end = found.begin() + found_count;
    if (tCollision_object** at = std::find(found.begin(), end, body); at != end) {
      *at = found[--found_count];
    } else {
      ZoltAddBodyMoving(body, nullptr, nullptr, nullptr);
    }
    gActive_car_list[gActive_car_count++] = car;
    car->not_simulated = 0;
  };

  gActive_car_count = 0;
  const bool replay = gGame_clock.replay_playing != 0;
  tCar_spec* player = &gProgram_state.player_car;
  if (GetCarCount(kVehicle_player) > 1)
    PDFatalError("mGet_car_count( eVehicle_self ) > 1 - I didn't know this could happen!");
  if (!player->disabled || replay) include(player);
  const tCar_spec* viewed = gGame_flags.viewed_car;
  for (int i = 0; i < gNet_car_count; ++i) {
    tCar_spec* car = gNet_cars[i];
    const bool in_range = gNet_mode != eNet_mode_client || WithinRange(car, player, kNet_car_simulation_range) ||
                          (viewed && viewed != player && WithinRange(car, viewed, kNet_car_simulation_range));
    if (!car->disabled && in_range)
      include(car);
    else
      car->not_simulated = 1;
  }
  for (int i = 0; i < gOpponent_spec_count; ++i) {
    tOpponent_spec& o = gOpponent_specs[i];
    if (!o.car) continue;
    if ((o.flags & kOpponent_physics_on) || replay)
      include(o.car);
    else
      o.car->not_simulated = 1;
  }
  for (int i = 0; i < gPolice_spec_count; ++i) {
    tOpponent_spec& o = gPolice_specs[i];
    if (o.car && ((o.flags & kOpponent_physics_on) || replay)) include(o.car);
  }
  for (int i = 0; i < found_count; ++i) ZoltRemoveBody(found[i]);
}

tCar_spec* CarFromReplayID(uint32_t car_ID) {
  if (car_ID < 256) return GetCarSpec(kVehicle_player, 0);
  return GetCarSpec(static_cast<int>(car_ID >> 8), static_cast<int>(car_ID & 0xFF));
}
