// The car tick and the car side of the physics callbacks.
#include "cars/car_physics.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>

#include "cars/car_damage.h"
#include "cars/car_recovery.h"
#include "cars/collision_response.h"
#include "cars/crush/net_crush_items.h"
#include "cars/crush_data.h"
#include "cars/drivetrain.h"
#include "cars/driving_controls.h"
#include "cars/non_car_physics.h"
#include "cars/vehicle_math_local.h"
#include "cars/vehicle_model.h"
#include "effects/particles/smoke.h"
#include "effects/skid_marks.h"
#include "effects/smash/net_smashes.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "game/hooks/up_calls.h"
#include "game/net/net_body_packing.h"
#include "game/net/net_player_list.h"
#include "game/records/car.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/replay/replay_recording.h"
#include "game/roster/non_car_list.h"
#include "game/roster/race_cars.h"
#include "game/world/special_volumes.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "services/fatal_errors.h"

// Runs one frame of vehicle physics. RunCarPhysics gathers the active cars and non-cars into
// gPhysics_list, prepares their controls, steps the Zolt world and then derives positions, speeds
// and wheel display from the result. During the step the library comes back through
// gPhysics_callbacks: BeforePhysicsStep takes due network states and runs the vehicle models,
// AfterPhysicsStep gathers contacts, and the dispatch functions pass body events on by owner_kind.
// The two step callbacks form a pair: what the first lifts or multiplies, the second must put
// back. SetCarTickCallbacks has to run before the first tick.
int32_t gPlayer_below_ground = 0;
int32_t gLast_ground_was_marked = 0;
int32_t gPhysics_frozen = 0;
int32_t gOpponents_stopped = 0;
qv_vector3 gViewed_car_velocity{};

namespace {

using namespace vehicle;

// The same interval in seconds and in milliseconds. The two must change together, because the
// models are stepped by the first while network states are matched for equality against the clock
// plus the second.
constexpr float kSub_step = 0.04f;
constexpr uint32_t kSub_step_ms = 40;
constexpr uint32_t kStale_net_state_ms = 1000;
constexpr float kLift_off_height = 1000.0f;
// A bit of its own inside asleep, so it can be set and cleared without touching the other bits.
// The tests of asleep in this file read any non-zero value as asleep.
constexpr uint8_t kAsleep_by_network = 2;
constexpr float kSteering_from_packed = 3.051851e-5f;  // 1 / 32767
constexpr float kTravel_from_packed = 0.003921569f;    // 1 / 255

// The combined list of the frame: the active cars, then the active non-cars.
tPhysical_head* gPhysics_list[kMax_active_cars + kMax_active_non_cars];
int gPhysics_list_count = 0;
uint32_t gTick_start_ms = 0;

// An object made active during the frame joins the list at once, so that the
// rest of the frame's step treats it as the others; joining twice, or a full
// list, adds nothing.
void JoinPhysicsList(tPhysical_head* head) {
  if (!head || gPhysics_list_count >= int(std::size(gPhysics_list))) return;
  const std::span<tPhysical_head*> list(gPhysics_list, size_t(gPhysics_list_count));
  if (std::find(list.begin(), list.end(), head) != list.end()) return;
  gPhysics_list[gPhysics_list_count++] = head;
}

// One released during the frame leaves it. Leaving closes the list up, so it
// happens between the tick's walks of the list, never inside one (no walk
// calls out to code that releases an object): a walk neither skips nor
// repeats an entry.
void LeavePhysicsList(const tPhysical_head* head) {
  // std::remove keeps the other entries in order, and a head that is not in the list leaves the
  // count as it was.
  const auto end = std::remove(gPhysics_list, gPhysics_list + gPhysics_list_count, head);
  gPhysics_list_count = int(end - gPhysics_list);
}

// Guards the downcasts to tCar_spec in this file. The driver value just above kDriver_non_car does
// not count as a car either.
bool IsCar(const tPhysical_head* head) { return head->driver > kDriver_non_car + 1; }

// Gives a reference into the actor, so assigning to the result moves the actor. The head must have
// a master actor.
qv_matrix34& ActorMatrix(const tPhysical_head* head) { return head->car_master_actor->t.t.mat; }

// Does no bound check of its own: the array has room for both lists at their maximum, so it relies
// on the two counts keeping to kMax_active_cars and kMax_active_non_cars.
void BuildPhysicsList() {
  gPhysics_list_count = 0;
  for (int i = 0; i < gActive_car_count; ++i) gPhysics_list[gPhysics_list_count++] = gActive_car_list[i];
  for (int i = 0; i < gActive_non_car_count; ++i) gPhysics_list[gPhysics_list_count++] = gActive_non_car_list[i];
}

bool IsDrivable(const tCollision_object* body) {
  // owner is an untyped pointer and owner_kind tells how to read it. Kind 1 is the one read as a
  // tPhysical_head here, so this test has to come before the cast.
  if (body->owner_kind != 1 || !body->owner) return false;
  const auto* head = static_cast<const tPhysical_head*>(body->owner);
  return head->driver == kDriver_non_car && static_cast<const tNon_car_spec*>(head)->drivable_on;
}

// Rebuilt from the root bodies before each sub-step. Child bodies are not looked at, and once the
// table is full the drivable bodies further down the list are left out.
void RebuildDrivableBodies() {
  gDrivable_body_count = 0;
  for (tCollision_object* root = ZoltGetWorld()->roots; root && gDrivable_body_count < kMax_drivable_bodies;
       root = root->next) {
    if (IsDrivable(root)) gDrivable_bodies[gDrivable_body_count++] = root;
  }
}

void RefreshFaceRange(tCollision_object* body) {
  if (!BodyFaceRangeCurrent(body)) ZoltGatherWorldFaces(body, &gWorld_callbacks);
}

// Flapping or detached-but-attached parts follow the body.
void StepChildren(tCollision_object* body) {
  // Both callers run this after the owner's own step. A body without children needs neither the
  // gravity nor the alignment.
  if (!body->child) return;
  ZoltApplyGravityStep(body->child);
  ZoltAlignChildBodies(body);
}

// Compares unit by unit, not by sum: one unit at 50 here against 51 received is enough for false,
// however badly damaged the others are.
bool DamageAtLeastReceived(const tCar_spec* car) {
  for (int i = 0; i < kDamage_unit_count; ++i)
    if (car->damage_units[i].level < car->net_state_damage[i]) return false;
  return true;
}

// Stamps are matched exactly. With now at 1000, a state stamped 1000 is taken, one stamped 1040 is
// taken early on a machine that is not the host if the damage test passes, and one stamped 1080 or
// 960 stays waiting.
void TakePendingCarState(tCar_spec* car, uint32_t now) {
  tCollision_object* body = car->collision_object;
  if (car->net_state_pending != kNet_car_state_waiting) return;
  if (car->net_state_time == now) {
    // ApplyPendingNetState unpacks into the body for mode 0 only, so this 1 and the 2 of the early
    // case both choose the actor.
    if (gNet_mode == eNet_mode_host) car->net_state_mode = 1;
    ApplyPendingNetState(car);
  } else if (car->net_state_time == now + kSub_step_ms && gNet_mode != eNet_mode_host && DamageAtLeastReceived(car)) {
    body->asleep |= kAsleep_by_network;
    car->net_state_mode = 2;
    ApplyPendingNetState(car);
  }
}

// An object's state is applied at its sub-step, or a sub-step early (into the
// actors, the body marked asleep by the network). At its sub-step it always
// goes into the body: an object's state is stored with no mode of its own,
// and the early state's mode left on the object would send its later states
// into the actors, where the step writes over them and they are lost.
void TakePendingNonCarState(tNon_car_spec* noncar, uint32_t now) {
  tCollision_object* body = noncar->collision_object;
  if (!noncar->net_state_pending) return;
  int mode = kNet_unpack_into_body;
  if (noncar->net_state_time == now + kSub_step_ms) {
    // Set before BeforePhysicsStep tests asleep, so the object's own step is skipped on this
    // sub-step and does not write over the state just unpacked. ClearNetAsleepMarks takes the mark
    // off after the collisions.
    body->asleep |= kAsleep_by_network;
    mode = kNet_unpack_into_actor;
  } else if (noncar->net_state_time != now) {
    return;
  }
  UnpackBodyTreePhysics({noncar->net_state_tree, noncar->net_state_tree_size}, body, mode);
  noncar->net_state_pending = 0;
}

// Called with +1000 before the step and -1000 after it: a car at height 12 waits asleep at 1012,
// then returns to 12 awake. Each call asks for the viewed car afresh, so neither that car nor
// gFlight_mode may change between the two.
void MoveLiftOffCar(float dy) {
  tCar_spec* car = gRace_calls.get_viewed_car();
  if (!car || !car->collision_object) return;
  tCollision_object* body = car->collision_object;
  body->matrix.m[3][1] += dy;
  ActorMatrix(car) = body->matrix;
  ZoltAlignChildBodies(body);
  ZoltSetTreeAsleep(body, dy > 0);
}

void RaiseWheelDust(tCar_spec* car, uint32_t period_ms) {
  if (car->collision_object->asleep) return;
  for (int i = 0; i < 4; ++i) {
    // A wheel at full travel hangs in the air and raises no dust. max_travel has one entry per
    // axle: wheels 0 and 1 read entry 0, wheels 2 and 3 entry 1. Smoke types 0 and 1 give nothing.
    if (!(car->susp_distance[i] < car->max_travel[i / 2])) continue;
    if (const int dust = WheelSurface(car, i).smoke_type; dust > 1) EmitWheelDust(car, i, dust, period_ms);
  }
}

// The ground plane changed: the replay records it, each chunk a group of its own.
void RecordGroundPlane(tCollision_object* body) {
  tPipe_splash_source splash{};
  splash.water_level = body->surface_distance;
  splash.normal = body->surface_normal;
  const qv_bounds3& box = body->local_bounds;
  for (int a = 0; a < 3; ++a) splash.box[a] = box.min.v[a], splash.box[3 + a] = box.max.v[a];
  // A body with this parameter set gets a chunk under its own pointer first, marked 255, and may
  // get a second one below under its owner's kind.
  if (ZoltGetBodyParam(body, kZolt_param_record_matrix) != 0) {
    splash.kind = 255;
    PipeContactSource(body, splash);
  }
  splash.kind = body->owner_kind;
  // SetBodyGroundPlane has already turned away bodies without an owner, so the owner can be read
  // here without a test. The kind decides which pointer names the source in the replay: the body,
  // its actor or its owner.
  if (body->owner_kind == 1) {
    if (IsCar(static_cast<const tPhysical_head*>(body->owner))) {
      PipeBodyContactPlane(body);
    } else {
      PipeContactSource(body->actor, splash);
    }
  } else if (body->owner_kind >= 2 && body->owner_kind <= 4) {
    PipeContactSource(body->owner, splash);
  }
}

// The host's word on a hit car: states its player sent from before the hit
// are stale, and every player is sent its crush again.
void TakeHostHit(tCollision_object* body) {
  if (body->owner_kind != 1 || !body->owner) return;
  auto* head = static_cast<tPhysical_head*>(body->owner);
  // The car's main body alone counts. Another body with the same owner gives no stamp, so a hit on
  // a part is not taken for a hit on the car.
  if (!IsCar(head) || head->collision_object != body) return;
  auto* car = static_cast<tCar_spec*>(head);
  // With the clock at 2000 the stamp is 2040, the next sub-step, so states stamped before 2040 are
  // refused.
  MarkNetStatesStaleBefore(car, kSub_step_ms);
  if (car->crush_data) MarkCrushStatePending(car->crush_data->net_acks);
}

}  // namespace

// While frozen, nothing below happens, the sending of network states included. A client refreshes
// its active cars before the list is built, since the list copies the pointers. The controls are
// settled before the step because the vehicle models read them inside it.
void RunCarPhysics(uint32_t start_ms, uint32_t period_ms) {
  if (gPhysics_frozen) return;
  if (gNet_mode == eNet_mode_client) RefreshActiveCarList();
  BuildPhysicsList();
  gTick_start_ms = start_ms;
  const int extrapolated = ZoltGetWorld()->extrapolated;
  for (int i = 0; i < gPhysics_list_count; ++i) {
    tPhysical_head* head = gPhysics_list[i];
    tCollision_object* body = head->collision_object;
    // The flag starts the frame at 0 unless the world is extrapolated, in which case the contacts
    // of its last collision pass are carried in. AfterPhysicsStep then adds the contacts of each
    // sub-step.
    head->collided_since_step = body && extrapolated && BodyContactFlags(body) ? 1 : 0;
    if (!IsCar(head)) continue;
    auto* car = static_cast<tCar_spec*>(head);
    SnapshotCarForCrash(car);
    if (car->driver == kDriver_opponent && gOpponents_stopped) {
      car->drive_force = car->brake_force = 0;
      car->control_flags &= ~(kControl_accelerate | kControl_brake);
      car->joystick_accel = car->joystick_brake = -1;
    }
    if (car->skid_flags == 0) StopCarSkidSounds(car);
    // The signed difference copes with a stamp ahead of the frame: 5000 against 5040 gives -40,
    // not a huge unsigned age. An age of exactly 1000 still passes, 1001 does not.
    if (car->driver == kDriver_net_player &&
        int32_t(start_ms - car->net_last_state_time) > int32_t(kStale_net_state_ms)) {
      // No word from its player for a second: the car coasts.
      car->joystick_accel = car->joystick_brake = -1;
      car->control_flags &= ~(kControl_accelerate | kControl_brake | kControl_horn);
    }
    RememberDamageValues(car);
  }
  ZoltStepWorld(&gPhysics_callbacks, start_ms, period_ms);
  // Sent with the world's clock rather than start_ms, because receivers compare the stamp with
  // their own physics clock at each sub-step.
  gNet_game_calls.send_car_states(ZoltGetWorld()->clock);
  UpdateCarsAfterStep(start_ms + period_ms, period_ms);
  RunPhysicalNonCars(period_ms);
}

int ActivateNonCarInTick(tNon_car_spec* object) {
  if (!AddActiveNonCar(object)) return 0;
  JoinPhysicsList(object);
  return 1;
}

int DeactivateNonCarInTick(const tNon_car_spec* object) {
  // Leaves the tick's list first, and does so even when the object turns out not to be in the
  // active list.
  LeavePhysicsList(object);
  return RemoveActiveNonCar(object);
}

void SetCarTickCallbacks() {
  // Fills these five slots and leaves the record's other slots as they are.
  gPhysics_callbacks.per_sub_step = BeforePhysicsStep;
  gPhysics_callbacks.after_collisions = AfterPhysicsStep;
  gPhysics_callbacks.body_moved = BodyMovedDispatch;
  gPhysics_callbacks.body_halted = BodyHaltedDispatch;
  gPhysics_callbacks.bodies_collided = BodyCollidedDispatch;
}

// The vehicle models run first and the masses are multiplied after them, so the models work with
// the plain mass and only the library's step feels the multiplier.
void BeforePhysicsStep() {
  const uint32_t now = ZoltGetWorld()->clock;
  RebuildDrivableBodies();
  // Overwritten at each sub-step, so after the tick it holds the velocity from before the last
  // one, which UpdateCarsAfterStep blends with the final velocity.
  if (tCar_spec* viewed = gRace_calls.get_viewed_car(); viewed && viewed->collision_object)
    gViewed_car_velocity = viewed->collision_object->velocity;
  for (int i = 0; i < gActive_car_count; ++i) {
    tCar_spec* car = gActive_car_list[i];
    tCollision_object* body = car->collision_object;
    // Must come before the network state is taken: an early state is written into the actor, and
    // copying the body over it afterwards would lose it.
    ActorMatrix(car) = body->matrix;
    TakePendingCarState(car, now);
    // A disabled car has still taken its network state above; only its own step and its children's
    // are skipped.
    if (car->disabled) continue;
    // During the network recovery fade the player's car is held asleep, so its vehicle model must
    // not run.
    if (car->driver == kDriver_local_player && body->asleep && RecoveryHoldsCar()) continue;
    // Brings the world faces near the body up to date before StepCarPhysics collides the car with
    // them.
    RefreshFaceRange(body);
    if (car->step_time_override != 0) StepCarPhysics(car, kSub_step);
    StepChildren(body);
  }
  for (int i = 0; i < gActive_non_car_count; ++i) {
    tNon_car_spec* noncar = gActive_non_car_list[i];
    tCollision_object* body = noncar->collision_object;
    if (body) TakePendingNonCarState(noncar, now);
    if (!body || body->asleep) continue;
    if (noncar->step_time_override != 0) StepNonCarPhysics(noncar, kSub_step);
    StepChildren(body);
  }
  for (int i = 0; i < gActive_car_count; ++i) {
    tCar_spec* car = gActive_car_list[i];
    const float k = car->mass_multiplier;
    // A multiplier of 0 (a power-up's file value) is left out: the body would
    // weigh nothing in the step and could not be divided back after it.
    if (k == 1.0f || k == 0) continue;
    tCollision_object* body = car->collision_object;
    // Mass and inertia take the same factor, so the car resists turning as much more as it resists
    // pushing. A mass of 1.5 with a multiplier of 3 is 4.5 during the step.
    body->mass *= k;
    body->inertia = Scale(body->inertia, k);
  }
  // Lift-off: the flying car is out of the step's way.
  if (gFlight_mode) MoveLiftOffCar(kLift_off_height);
  gAi_calls.damp_limb_spin();
  gAi_calls.advance_drone_frame_counter();
}

void AfterPhysicsStep() {
  if (gFlight_mode) MoveLiftOffCar(-kLift_off_height);
  for (int i = 0; i < gActive_car_count; ++i) {
    tCar_spec* car = gActive_car_list[i];
    tCollision_object* body = car->collision_object;
    // Tests the multiplier as BeforePhysicsStep did, so the bodies divided are those that were
    // multiplied. It must not change between the two calls: going from 2 to 1 in the step would
    // leave the mass doubled for good.
    const float k = car->mass_multiplier;
    if (k != 1.0f && k != 0) {
      body->mass /= k;
      body->inertia = Scale(body->inertia, 1 / k);
    }
    // A car standing on its wheels never goes to sleep.
    if (car->wheels_on_ground) ZoltSetTreeAsleep(body, 0);
  }
  for (int i = 0; i < gPhysics_list_count; ++i) {
    tPhysical_head* head = gPhysics_list[i];
    // Or-ed in rather than assigned, so a touch in an early sub-step is still seen at the end of
    // the frame.
    if (head->collision_object) head->collided_since_step |= int32_t(BodyContactFlags(head->collision_object));
  }
  // Smashes and part events whose moment has come happen on this sub-step.
  ApplyNetSmashes();
  if (gNet_mode != eNet_mode_none) ProcessDueNetPartEvents();
  // Comes last because the host reads this pass's contact flags in it, and the asleep marks must
  // have held through the whole step.
  ClearNetAsleepMarks(ZoltGetWorld()->roots);
}

uint32_t BodyContactFlags(const tCollision_object* body) {
  uint32_t flags = (body->flags & kZolt_body_touched_world) ? kContact_world : 0u;
  // Only the friction of a body-against-body contact records that pair's touch.
  if (body->friction_bits & 2) flags |= kContact_body;
  return flags;
}

void ClearNetAsleepMarks(tCollision_object* first) {
  // The loop walks the siblings and the recursion their children, so one call on the first root
  // reaches the whole world.
  for (tCollision_object* body = first; body; body = body->next) {
    if (gNet_mode == eNet_mode_host && (BodyContactFlags(body) & kContact_body)) TakeHostHit(body);
    body->asleep &= uint8_t(~kAsleep_by_network);
    if (body->child) ClearNetAsleepMarks(body->child);
  }
}

// A pedestrian body taken out of the world has lost its owner, the instance
// the bone library's callbacks read: such a body is answered as one of no
// owner kind rather than handed on as a null instance.
void BodyMovedDispatch(tCollision_object* body, int value) {
  if (!body) return;
  // Of the pedestrian kinds only 2 is told of moves, while kinds 2 to 4 are all asked about halts
  // and collisions below.
  if (body->owner_kind == 2 && body->owner)
    gAi_calls.ped_body_moved(body->owner, value);
  else if (body->owner_kind == 16)
    gAi_calls.move_drone(body);
}

int BodyHaltedDispatch(tCollision_object* body) {
  if (!body) return 1;
  if (body->owner_kind >= 2 && body->owner_kind <= 4 && body->owner) return gAi_calls.ped_body_halted(body->owner);
  if (body->owner_kind == 16) return gAi_calls.drone_halted(body);
  // Cars, other objects and pedestrian bodies without an owner end here and leave the decision to
  // the library.
  return 1;
}

int BodyCollidedDispatch(tCollision_object* body, tCollision_object* other) {
  if (!body) return 1;
  // The pedestrians and drones set their bodies moving themselves and say so.
  if (body->owner_kind >= 2 && body->owner_kind <= 4 && body->owner)
    return gAi_calls.ped_body_collided(body->owner, other);
  if (body->owner_kind == 16) return gAi_calls.drone_collided(body);
  return 1;
}

void SetBodyGroundPlane(tCollision_object* body, tCollision_face* face) {
  if (!body || !body->owner) return;
  // Physical objects always get a ground plane; bodies of other kinds get one only if their medium
  // parameter is set.
  if (body->owner_kind != 1 && ZoltGetBodyParam(body, kZolt_param_medium) == 0) return;
  const float old_distance = body->surface_distance;
  const bool player =
      body->owner_kind == 1 && static_cast<tPhysical_head*>(body->owner)->driver == kDriver_local_player;
  qv_bounds3 world_box;
  ZoltTransformBounds(&world_box, &body->local_bounds, &body->matrix);
  // Uses the old plane, so it must run before the new face replaces it. With an upward normal and
  // the old ground at 10, a box whose top is at 9.5 has sunk wholly through it.
  if (player && old_distance != kNo_ground_plane && gLast_ground_was_marked &&
      Dot(world_box.max, body->surface_normal) <= old_distance) {
    gPlayer_below_ground = 1;
    gRace_calls.skip_camera_height_smoothing();
  }
  // Only faces within about 26 degrees of level count as ground. The normal is turned to point up:
  // a level face at height -3 that faces down gives normal (0, 1, 0) and distance -3.
  if (face && std::fabs(face->normal.v[1]) > 0.9f) {
    const qv_vector3 n = face->normal.v[1] >= 0 ? face->normal : Scale(face->normal, -1);
    body->surface_normal = n;
    body->surface_distance = Dot(n, face->corners[0]);
    if (player) {
      const char* name = face->material ? face->material->identifier : nullptr;
      // The test of the first character also keeps the second one readable when the name is empty.
      const bool marked = name && name[0] && name[1] == '!';
      if (marked && body->actor) {
        const qv_vector3 low = PointToWorld(body->actor->t.t.mat, body->local_bounds.min);
        // Both the lowest point of the world box and the box's own minimum corner, carried by the
        // actor, must be under the plane, so a merely tilted car is less easily taken for a sunk
        // one.
        if (Dot(world_box.min, n) < body->surface_distance && Dot(low, n) < body->surface_distance) {
          gPlayer_below_ground = 1;
          gRace_calls.skip_camera_height_smoothing();
        }
      }
      gLast_ground_was_marked = marked;
    }
  } else {
    // Losing the ground moves the state from 1 to 2, and the next call without a face moves it
    // from 2 to 0. Car recovery reads the 2 as a reason to act at once.
    body->surface_distance = kNo_ground_plane;
    if (player) gPlayer_below_ground = gPlayer_below_ground == 1 ? 2 : 0;
  }
  // A body that stays over the same plane adds nothing to the replay. Gaining or losing a plane
  // shows as a jump from or to kNo_ground_plane.
  if (std::fabs(body->surface_distance - old_distance) > 1e-5f) RecordGroundPlane(body);
}

int GetPlayerBelowGround() { return gPlayer_below_ground; }

void ApplyPendingNetState(tCar_spec* car) {
  // The host drops a state stamped before its last word on the car. An override of -1 makes
  // StepCarPhysics use the normal sub-step length.
  if (gNet_mode == eNet_mode_host && NetStampIsStale(car->net_state_stamp, car->net_applied_stamp)) {
    car->net_state_pending = 0;
    car->step_time_override = -1;
    return;
  }
  UnpackBodyTreePhysics({car->net_state_tree, car->net_state_tree_size}, car->collision_object,
                        car->net_state_mode == 0 ? kNet_unpack_into_body : kNet_unpack_into_actor);
  // Undoes the packing: steering of 32767 gives the full max_curvature and -32767 the full lock
  // the other way. A wheel value of 51 is 51 / 255, a fifth of that axle's travel.
  car->curvature = float(car->net_state_steering) * car->max_curvature * kSteering_from_packed;
  for (int i = 0; i < 4; ++i)
    car->susp_distance[i] = float(car->net_state_wheels[i]) * car->max_travel[i / 2] * kTravel_from_packed;
  if (car->driver == kDriver_net_player) car->revs = float(car->net_state_revs);
  if (car->driver == kDriver_net_player || car->driver == kDriver_local_player) gNet_game_calls.apply_crush_state(car);
  if (car->driver != kDriver_local_player)
    for (int i = 0; i < 4; ++i) car->wheel_wobble[i] = car->net_state_wobble[i];
  // The car may have been moved by the unpacking, so its faces are checked again before anything
  // collides it.
  RefreshFaceRange(car->collision_object);
  car->net_state_pending = 0;
  // The stamp just applied becomes the new limit, so an older state that arrives late is refused.
  SetNetResetStamp(car, car->net_state_stamp);
  if (gNet_mode == eNet_mode_host)
    DiagnosticPrintf("Network: state of player %d's car taken at %u", NetFindPlayerOfCar(car), car->net_state_time);
}

void MarkNetStatesStaleBefore(tCar_spec* car, uint32_t ahead_ms) {
  SetNetResetStamp(car, ZoltGetWorld()->clock + ahead_ms);
}

void StepCarPhysics(tCar_spec* car, float s) {
  if (car->step_time_override >= 0) s = car->step_time_override;
  if (s == 0) return;
  // The flying car is lifted out of the world during the step and gets no vehicle model.
  if (gFlight_mode && car == gRace_calls.get_viewed_car()) return;
  tCollision_object* body = car->collision_object;
  car->skidding_wheels = 0;
  if (body->surface_distance != kNo_ground_plane) WaterDepthFraction(body);
  UpdateBodySpecialVolume(body);
  qv_matrix34& m = ActorMatrix(car);
  // The models work in metres, so only the actor's position is converted here and turned back
  // after them. The body's matrix stays in world units throughout, which is why pos is taken from
  // it below. A return between the two conversions would leave the actor misplaced.
  for (int a = 0; a < 3; ++a) m.m[3][a] *= kWorld_scale;
  if (car->no_wheel_physics) {
    // Cut in two: it only falls.
    if (!body->asleep) {
      const float g = body->special_volume ? body->special_volume->gravity_multiplier : 1.0f;
      // Gravity of 10 metres per second squared: a 0.04 second sub-step adds 0.4 metres per second
      // downwards, converted to world units and scaled by the special volume.
      body->velocity.v[1] -= s * 10 * g * kMetres_to_world;
    }
  } else if (car->driver < kDriver_net_player) {
    // Drivers below kDriver_net_player get no engine or gearbox step here, so the forces already
    // set in the car are used as they are.
    CollideCarWithWorld(car, s);
  } else {
    // Reached when the player flies while another car is viewed: the player's own car then gets no
    // drive but still collides.
    if (gFlight_mode && car->driver == kDriver_local_player)
      car->drive_force = 0;
    else
      UpdateEngineAndBrakes(car, s);
    CollideCarWithWorld(car, s);
    StepGearbox(car, s, gRace_calls.start_countdown_running());
  }
  for (int a = 0; a < 3; ++a) m.m[3][a] *= kMetres_to_world;
  car->pos = PointToWorld(body->matrix, body->centre_of_mass);
  for (int i = 0; i < 4; ++i) LayWheelSkid(car, i);
}

void StepNonCarPhysics(tNon_car_spec* noncar, float s) {
  if (noncar->step_time_override >= 0) s = noncar->step_time_override;
  tCollision_object* body = noncar->collision_object;
  if (body->surface_distance != kNo_ground_plane) WaterDepthFraction(body);
  // The special volume is brought up to date before the object is moved.
  UpdateBodySpecialVolume(body);
  MoveNonCarObject(noncar, s);
  noncar->pos = Scale(PointToWorld(ActorMatrix(noncar), noncar->cmpos), kMetres_to_world);
}

void UpdateCarsAfterStep(uint32_t end_ms, uint32_t period_ms) {
  tCar_spec* viewed = gRace_calls.get_viewed_car();
  if (gFlight_mode && viewed && viewed->collision_object) ActorMatrix(viewed) = viewed->collision_object->matrix;
  for (int i = 0; i < gPhysics_list_count; ++i) {
    tPhysical_head* head = gPhysics_list[i];
    tCollision_object* body = head->collision_object;
    if (!body || !head->car_master_actor) continue;
    const qv_matrix34& m = ActorMatrix(head);
    head->pos = PointToWorld(m, body->centre_of_mass);
    const qv_vector3& v = body->velocity;
    // Only the horizontal part counts, so a falling car gains no speed from the fall. The factor
    // turns units per second into units per millisecond.
    float speed = std::sqrt(v.v[0] * v.v[0] + v.v[2] * v.v[2]) * 0.001f;
    // The first moving frame reports the starting speed alone: from 0 to 0.02 gives 0.0001, and
    // the next frame, no longer below that value, gives 0.02.
    if (head->speed < kStarting_speed && speed > kStarting_speed) speed = kStarting_speed;
    const qv_vector3 forward = Scale(Row(m, 2), -1);
    if (speed <= kStarting_speed)
      head->direction = Dot(head->direction, forward) < 0 ? Scale(forward, -1) : forward;
    else
      head->direction = Unit(v);
    head->speed = speed;
    if (!IsCar(head)) continue;
    auto* car = static_cast<tCar_spec*>(head);
    // Signed, unlike speed: negative when the car rolls backwards.
    car->speedo_speed = Dot(v, forward) * 0.001f;
    RecordCarWheels(car);
    RaiseWheelDust(car, period_ms);
  }
  const int32_t ahead = int32_t(ZoltGetWorld()->clock - end_ms);
  if (ahead > 0 && viewed && viewed->collision_object && viewed->speed > kStarting_speed) {
    // The clock runs in 40 ms sub-steps and can pass the frame's end. With 10 ms too many, k is
    // 0.25, and the direction comes from three quarters of the final velocity and one quarter of
    // the one before the last sub-step.
    const float k = float(ahead) * 0.025f;
    const qv_vector3& v = viewed->collision_object->velocity;
    viewed->direction = Unit(Add(v, Scale(Sub(gViewed_car_velocity, v), k)));
  }
}

void RecordCarWheels(tCar_spec* car) {
  const float wheelbase = car->wheel_pos[0].v[2] - car->wheel_pos[2].v[2];
  // Curvature times wheelbase is the tangent of the steering angle, turned into degrees: a product
  // of 1 gives 45. Wheels 0 and 1 are the rear ones and forward is -z, so the difference above is
  // positive.
  car->steering_display_angle = float(std::atan(wheelbase * (car->curvature + car->steering_bias)) * 57.29577951308232);
  static constexpr int kDisplay_order[4] = {2, 3, 0, 1};  // front left, front right, rear left, rear right
  for (int k = 0; k < 4; ++k) {
    const int i = kDisplay_order[k];
    car->wheel_display_drop[k] = (car->wheel_pos[i].v[1] - car->susp_distance[i]) * kMetres_to_world;
  }
  PipeCarWheels(car->car_ID, car->steering_display_angle, std::span<const float, 4>(car->wheel_display_drop));
}
