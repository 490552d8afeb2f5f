// Physical scenery objects: their activation, motion and return to the cells.
#include "cars/non_car_physics.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "ai/quilm/quilm.h"
#include "cars/car_animation.h"
#include "cars/car_physics.h"
#include "cars/car_set_up.h"
#include "cars/driving_controls.h"
#include "cars/vehicle_math_local.h"
#include "cars/vehicle_model.h"
#include "effects/particles/splashes.h"
#include "effects/smash_processing.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "game/hooks/up_calls.h"
#include "game/records/car.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_buffer.h"
#include "game/replay/replay_chunks.h"
#include "game/replay/replay_recording.h"
#include "game/roster/non_car_list.h"
#include "game/roster/race_cars.h"
#include "game/world/special_volumes.h"
#include "game/world/track_columns.h"
#include "game/world/track_loading.h"
#include "physics/zolt/zolt.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"
#include "services/vector_helpers.h"
#include "services/world_scale.h"

namespace {

using namespace vehicle;

constexpr uint16_t kRun_time_object = 0xFFFF;
constexpr uint32_t kRest_check_ms = 1000;
constexpr int kObject_name_length = 8;  // "&", the type, a mark and the four-digit number
constexpr char kLoose_mark = '!';
constexpr char kRefused_mark = 'x';
constexpr float kGravity = 10.0f;
constexpr float kDrag = 0.0005f;
constexpr float kFast_spin = 1.5f;
constexpr float kMax_spin = 20.0f;

uint32_t gRest_clock = 0;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// "&", two digits of the type, a mark, then the object's number: anything
// shorter or with other type characters is not an object the code may mark.
bool IsObjectName(const char* name) {
  return name && std::strlen(name) >= kObject_name_length && name[0] == '&' && IsDigit(name[1]) && IsDigit(name[2]);
}

// The replay's key: characters 5 to 7 as a number, or none for other names.
uint16_t ObjectID(const char* name) {
  if (!IsDigit(name[5]) || !IsDigit(name[6]) || !IsDigit(name[7])) return kRun_time_object;
  return uint16_t((name[5] - '0') * 100 + (name[6] - '0') * 10 + (name[7] - '0'));
}

tNon_car_spec* OwnerOf(tCollision_object* body) { return static_cast<tNon_car_spec*>(body->owner); }

tNon_car_spec* FreeSlot() {
  if (!gNon_car_specs) return nullptr;
  for (int i = 0; i < kActive_non_car_slots && i < gNon_car_spec_count; ++i) {
    if (gNon_car_specs[i].driver == kDriver_free && gNon_car_specs[i].collision_object) return &gNon_car_specs[i];
  }
  return nullptr;
}

void PlaceWorldAnchor(tCollision_object* body) {
  if (body->world_joint) body->world_anchor = PointToWorld(body->matrix, body->world_joint->anchor);
}

// A held object breaks free: no hooks, no joint, standing still.
void BreakLoose(tCollision_object* body) {
  body->after_move_hook = nullptr;
  body->spin_hook = nullptr;
  if (OwnerOf(body)->break_cosine < 1) {
    body->world_joint = nullptr;
    body->constraint_block = nullptr;  // the joint's rows of this pass are gone with it
  }
  body->velocity = Vec(0, 0, 0);
}

// The held object's hooks: tilted past its break angle it comes loose (a
// fresh round is asked for, its joint rows being gone); spun hard it does so
// whatever its tilt.
int TiltTest(tCollision_object* body) {
  if (!body->actor || body->actor->t.t.mat.m[1][1] >= OwnerOf(body)->break_cosine) return 0;
  BreakLoose(body);
  return 1;
}

int SpunLoose(tCollision_object* body) {
  BreakLoose(body);
  return 0;
}

// Where a resting object goes back to: the actor of the cell holding its
// place, or the world root when that cell has none.
qv_actor* CellActorAt(const qv_vector3& p) {
  const tTrack_columns& track = gTrack_columns;
  if (!track.cells || !track.columns || !track.rows) return gMoving_actors_root;
  uint8_t column = 0, row = 0;
  GetTrackColumnOfPoint(&column, &row, p.v[0], p.v[2], &track);
  const tTrack_column_cell& cell = track.cells[row][column];
  if (cell.source_actor) return cell.source_actor;
  return cell.column_actor ? cell.column_actor : gMoving_actors_root;
}

void UseMatrixTransform(qv_actor* actor) {
  if (actor->t.type == QV_TRANSFORM_MATRIX34) return;
  qv_matrix34 m;
  QvMatrix34Identity(&m);
  QvTransformToMatrix34(&m, &actor->t);
  actor->t.type = QV_TRANSFORM_MATRIX34;
  actor->t.t.mat = m;
}

bool IsAwakeBody(const tCollision_object* body) { return body && !body->asleep; }

// Whether the resting object's model overlaps the box of an awake body.
bool Overlaps(const tNon_car_spec* object, const tCollision_object* other) {
  const qv_actor* actor = object->car_master_actor;
  const qv_bounds3& model = actor->model ? actor->model->bounds : object->collision_object->local_bounds;
  qv_matrix34 to_other, combined;
  QvMatrix34LPInverse(&to_other, &other->matrix);
  QvMatrix34Mul(&combined, &actor->t.t.mat, &to_other);
  qv_bounds3 placed;
  ZoltTransformBounds(&placed, &model, &combined);
  return ZoltBoundsOverlap(&placed, &other->local_bounds) != 0;
}

bool KeptActive(const tNon_car_spec* object) {
  if (static_cast<const tPhysical_head*>(object) == static_cast<const tPhysical_head*>(gRace_calls.get_viewed_car()))
    return true;
  for (int i = 0; i < gActive_car_count; ++i) {
    const tCollision_object* body = gActive_car_list[i] ? gActive_car_list[i]->collision_object : nullptr;
    if (IsAwakeBody(body) && Overlaps(object, body)) return true;
  }
  for (int i = 0; i < gActive_non_car_count; ++i) {
    const tNon_car_spec* other = gActive_non_car_list[i];
    if (other != object && IsAwakeBody(other->collision_object) && Overlaps(object, other->collision_object))
      return true;
  }
  return false;
}

bool IsRunTimeObject(const qv_actor* actor) {
  return gUnrendered_actors_root && actor->parent == gUnrendered_actors_root;
}

// Back to its cell (an object made during the race back under the run-time
// root): out of the world root, the water and the physics world.
void ReturnToCell(int i) {
  tNon_car_spec* object = gActive_non_car_list[i];
  tCollision_object* body = object->collision_object;
  qv_actor* actor = object->car_master_actor;
  MarkOutOfWater(body);
  object->driver = kDriver_free;
  const qv_vector3 at = Row(actor->t.t.mat, 3);
  DiagnosticPrintf("Non-car %s rests at %.2f %.2f %.2f", actor->identifier, double(at.v[0]), double(at.v[1]),
                   double(at.v[2]));
  const bool run_time = object->car_ID == kRun_time_object && gUnrendered_actors_root;
  QvActorRelink(run_time ? gUnrendered_actors_root : CellActorAt(at), actor);
  actor->type_data = nullptr;
  ZoltRemoveBody(body);
  DeactivateNonCarInTick(object);
}

void RecordAwakeMatrices() {
  bool open = false;
  for (int i = 0; i < gActive_non_car_count; ++i) {
    tNon_car_spec* object = gActive_non_car_list[i];
    tCollision_object* body = object->collision_object;
    object->asleep = body->asleep;
    if (object->car_ID == kRun_time_object || !IsPipeRecording()) continue;
    if (!open) OpenPipeGroup(ePipe_chunk_actor_matrix);
    open = true;
    ZoltForEachBodyInTree(
        body,
        [](tCollision_object* b, void* key) {
          if (!b->asleep && b->actor) AddActorMatrixToPipe(uint32_t(reinterpret_cast<uintptr_t>(key)), b->actor);
          return 0;
        },
        reinterpret_cast<void*>(uintptr_t(object->car_ID)));
  }
  if (open) EndPipeGroup();
}

}  // namespace

tNon_car_spec* NonCarTemplateOfName(const char* name) {
  if (!name || name[0] != '&' || !IsDigit(name[1]) || !IsDigit(name[2]) || !gNon_car_specs) return nullptr;
  const int number = (name[1] - '0') * 10 + (name[2] - '0');
  const int place = gNon_car_table[number];
  if (place <= 0) return nullptr;
  const int index = kActive_non_car_slots - 1 + place;
  return index < gNon_car_spec_count ? &gNon_car_specs[index] : nullptr;
}

uint16_t TrackObjectNumber(const char* name) { return IsObjectName(name) ? ObjectID(name) : kRun_time_object; }

tNon_car_spec* MakeNonCarPhysical(qv_actor* actor) {
  if (!actor || actor->type_data) return nullptr;
  char* name = actor->identifier;
  if (!IsObjectName(name)) return nullptr;
  const tNon_car_spec* model = NonCarTemplateOfName(name);
  if (!model || !model->collision_object) return nullptr;
  tNon_car_spec* object = FreeSlot();
  // The physics world's bodies are counted too: an object it has no room for
  // stays a plain actor, as when the 30 slots are taken.
  if (!object || ZoltGetFreeBodySlots() <= 0 || gActive_non_car_count >= kActive_non_car_slots) {
    name[1] = kRefused_mark;
    return nullptr;
  }
  // The template's body and record, the slot keeping its own body.
  tCollision_object* body = object->collision_object;
  *body = *model->collision_object;
  *object = *model;
  object->collision_object = body;
  body->owner = object;
  body->owner_kind = 1;
  actor->type_data = object;
  object->driver = kDriver_non_car;
  // Objects made during the race (debris clones waiting under the run-time
  // root) carry no replay key of their own.
  object->car_ID = IsRunTimeObject(actor) ? kRun_time_object : ObjectID(name);
  // Drawn wherever it goes.
  QvActorRelink(gMoving_actors_root, actor);
  UseMatrixTransform(actor);
  object->car_master_actor = actor;
  ActivateNonCarInTick(object);
  const qv_matrix34& m = actor->t.t.mat;
  if (gCollision_normal_query) {
    ZoltTransformBounds(&body->swept_bounds, &body->local_bounds, &m);
    body->tree_bounds = body->swept_bounds;
  }
  body->matrix = m;
  body->face_stamp = uint16_t(ZoltGetWorld()->face_generation - 2);
  body->asleep = 1;
  body->actor = actor;
  object->disabled = 0;
  body->velocity = body->angular_velocity = body->local_velocity = Vec(0, 0, 0);
  object->collided_since_step = 0;
  object->last_toucher = nullptr;
  if (name[3] == kLoose_mark || object->break_cosine >= 1) {
    name[3] = kLoose_mark;
    body->mass = object->mass_when_free;
    object->attached_value = 0;
    // Marked free by leaving its joint behind, even when its break cosine
    // is below 1: this physics holds every body that has a world joint and
    // reads no free mark, so a knocked object keeping its joint would stay
    // pinned where it fell, however hard it is hit again.
    body->world_joint = nullptr;
    body->after_move_hook = body->spin_hook = nullptr;
  } else {
    body->mass = object->mass_when_fixed;
    object->attached_value = object->fixed_value;
    body->after_move_hook = TiltTest;
    body->spin_hook = SpunLoose;
  }
  PlaceWorldAnchor(body);
  body->inertia = Scale(object->inertia_factors, body->mass);
  body->step_weight = Vec(0, kBody_weight_step, 0);
  body->surface_distance = kNo_ground_plane;
  // No reset stamp is set: an object keeps none, as its states come only from
  // the host, the one machine that tests stamps, and carry none.
  object->net_state_pending = 0;
  object->step_time_override = -1.0f;
  CheckBodyUnderSpecialFace(body);
  if (object->car_ID != kRun_time_object) PipeActorMatrix(object->car_ID, actor);
  ZoltAddBodyMovingNow(body, nullptr, nullptr, nullptr);
  DiagnosticPrintf("Non-car %s is physical", name);
  return object;
}

tNon_car_spec* ActivateNonCarForPhysics(qv_actor* actor) {
  if (!ZoltGetWorld()->stepping && !gCollision_normal_query) return nullptr;
  return MakeNonCarPhysical(actor);
}

int NonCarActorFound(qv_actor* actor) {
  // One already physical is a body of the world: its faces taken as the
  // world's too would have every body, its own among them, strike a second,
  // unmoving copy of it wherever its actor hangs.
  if (actor && actor->type_data) return 1;
  return ActivateNonCarForPhysics(actor) != nullptr;
}

void ForgetNonCarToucher(const tCollision_object* body) {
  if (!body || !gNon_car_specs) return;
  for (int i = 0; i < gNon_car_spec_count; ++i)
    if (gNon_car_specs[i].last_toucher == body) gNon_car_specs[i].last_toucher = nullptr;
}

void DeactivateNonCar(qv_actor* actor) {
  auto* object = actor ? static_cast<tNon_car_spec*>(actor->type_data) : nullptr;
  if (!DeactivateNonCarInTick(object)) return;
  ZoltRemoveBody(object->collision_object);
  object->driver = kDriver_free;
  if (static_cast<tPhysical_head*>(object) == static_cast<tPhysical_head*>(gRace_calls.get_viewed_car()))
    gRace_calls.set_viewed_car_from_actor(nullptr);
}

void RunPhysicalNonCars(uint32_t period_ms) {
  if (gActive_non_car_count == 0) return;
  RecordAwakeMatrices();
  gRest_clock += period_ms;
  if (gRest_clock < kRest_check_ms) return;
  gRest_clock = 0;
  for (int i = 0; i < gActive_non_car_count;) {
    tNon_car_spec* object = gActive_non_car_list[i];
    tCollision_object* body = object->collision_object;
    qv_actor* actor = object->car_master_actor;
    const float y = actor->t.t.mat.m[3][1];
    if (y < gWorld_lowest_point) ZoltSetTreeAsleep(body, 1);
    if (IsFloatNotFinite(&y)) {
      qv_matrix34 m;
      QvMatrix34Identity(&m);
      m.m[3][0] = 2000;
      body->angular_velocity = Vec(0, 0, 0);
      ZoltSetBodyAndActorMatrix(body, &m);
      ZoltSetTreeAsleep(body, 1);
    }
    // A car's loose part lies where it came to rest until its slot is recycled.
    if (body->asleep && object->driver == kDriver_non_car && !KeptActive(object)) {
      ReturnToCell(i);
      continue;
    }
    ++i;
  }
}

void MoveNonCarActor(qv_actor* actor, const qv_matrix34* matrix) {
  actor->t.type = QV_TRANSFORM_MATRIX34;
  actor->t.t.mat = *matrix;
  if (actor->parent == gMoving_actors_root) return;
  qv_actor* cell = CellActorAt(Row(*matrix, 3));
  if (cell != gMoving_actors_root && cell != actor->parent) QvActorRelink(cell, actor);
}

int GetCarFaceList(const tPhysical_head* car, tCollision_face** first) {
  const tCollision_object* body = car ? car->collision_object : nullptr;
  if (!body || !BodyFaceRangeCurrent(body) || body->face_last <= body->face_first) return 0;
  const int last = std::min<int>(body->face_last, kZolt_face_table_size);
  *first = const_cast<tCollision_face*>(&ZoltGetWorld()->faces[body->face_first]);
  return last - body->face_first;
}

void ShowNonCarActor(int index) {
  const tTrack_columns& track = gTrack_columns;
  if (index >= 0 && index < track.non_car_count && track.non_cars && track.non_cars[index])
    track.non_cars[index]->render_style = QV_RSTYLE_FACES;
}

void HideNonCarActor(int index) {
  const tTrack_columns& track = gTrack_columns;
  if (index >= 0 && index < track.non_car_count && track.non_cars && track.non_cars[index])
    track.non_cars[index]->render_style = QV_RSTYLE_NONE;
}

void MoveNonCarObject(tNon_car_spec* noncar, float s) {
  if (gFlight_mode &&
      static_cast<tPhysical_head*>(noncar) == static_cast<tPhysical_head*>(gRace_calls.get_viewed_car()))
    return;
  tCollision_object* body = noncar->collision_object;
  char* name = noncar->car_master_actor->identifier;
  if (name[3] != kLoose_mark) {
    body->velocity = body->angular_velocity = Vec(0, 0, 0);
    if (body->world_joint) {
      // Held until its joint breaks.
      body->saved_spin = Vec(0, 0, 0);
      body->asleep = 1;
      return;
    }
    name[3] = kLoose_mark;
    body->mass = noncar->mass_when_free;
    body->inertia = Scale(noncar->inertia_factors, body->mass);
    // Freed where it stood, it may already reach into the faces around it:
    // the next pass tests its own edges against them.
    body->world_touch = 1;
    // Touched last by another body of the car list (a car, or a loose object
    // knocked into it), it smashes as it comes loose.
    const tCollision_object* toucher = noncar->last_toucher;
    if (toucher && toucher != body && toucher->owner_kind == 1 && toucher->owner)
      SmashNonCarObject(noncar, body, &noncar->pos, &body->velocity);
    return;
  }
  if (body->asleep) return;
  const tSpecial_volume* volume = body->special_volume;
  const float g = s * kGravity * (volume ? volume->gravity_multiplier : 1.0f) * kMetres_to_world;
  body->step_weight = Vec(0, -g, 0);
  body->velocity.v[1] -= g;
  const float k = kDrag * s * (volume ? volume->viscosity_multiplier : 1.0f);
  // Each component drags in proportion to itself (ReduceVectorTowardsZero
  // takes signed amounts and stops at zero).
  // The drag divides by the mass: an object file giving a mass of 0 would
  // divide by zero, so such an object takes no linear drag.
  if (body->mass > 0) {
    qv_vector3 amount = Scale(body->velocity, Length(body->velocity) * kWorld_scale * k / body->mass);
    ReduceVectorTowardsZero(&body->velocity, &amount);
  }
  qv_vector3 spin_amount = Scale(body->angular_velocity, Length(body->angular_velocity) * k);
  ReduceVectorTowardsZero(&body->angular_velocity, &spin_amount);
  if (noncar->tumble_factor != 0) AddTumbleSpin(body, &body->velocity, noncar->tumble_factor, noncar->tumble_threshold);
}

void AddTumbleSpin(tCollision_object* body, const qv_vector3* v, float factor, float threshold) {
  // Any touch of the last pass counts, the world's or another body's.
  const bool touching = BodyContactFlags(body) != 0 || body->asleep;
  const float speed = Length(*v);
  if (!touching || speed < threshold) return;
  // The normal of the body's first collected face; the world's up when its
  // range is empty or no longer its own, as its first entry would then be
  // another body's face or one left from an earlier gathering.
  qv_vector3 n = Vec(0, 1, 0);
  if (BodyFaceRangeCurrent(body) && body->face_last > body->face_first && body->face_first < kZolt_face_table_size)
    n = ZoltGetWorld()->faces[body->face_first].normal;
  qv_vector3 axis;
  QuilmPerpendicularAxis(&axis, &n, v);
  axis = ToFrame(body->matrix, Unit(axis));
  if (Dot(body->angular_velocity, axis) > kFast_spin) return;
  for (int i = 0; i < 3; ++i) {
    const float size = body->local_bounds.max.v[i] - body->local_bounds.min.v[i];
    // An inertia of 0 (an object file's factor or mass of 0) would divide by
    // zero: no spin about that axis.
    axis.v[i] = body->inertia.v[i] != 0 ? axis.v[i] * size * 0.5f / body->inertia.v[i] : 0;
  }
  body->angular_velocity = Add(body->angular_velocity, Scale(axis, body->mass * factor * 0.1f * (speed - threshold)));
  const float spin = Dot(body->angular_velocity, body->angular_velocity);
  if (spin > kMax_spin * kMax_spin) body->angular_velocity = Scale(body->angular_velocity, kMax_spin / std::sqrt(spin));
}

void ResetPhysicalNonCars() { gRest_clock = 0; }
