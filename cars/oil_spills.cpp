// Oil spills: the 32 slots, queuing, fitting to the ground, growth, the
// wheels' grip in oil, the replay's restore and item 30.
#include "cars/oil_spills.h"

#include <algorithm>
#include <cmath>

#include "cars/vehicle_math_local.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/data/registries.h"
#include "game/net/net_items.h"
#include "game/net/net_messages.h"
#include "game/net/net_player_list.h"
#include "game/records/car.h"
#include "game/records/net_mode.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_chunks.h"
#include "game/replay/replay_recording.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "services/binary_io.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/material_helpers.h"
#include "services/random.h"
#include "services/trigonometry.h"
#include "services/vector_helpers.h"

// Lays pools of oil on the ground and takes grip from wheels standing in them. TakeSpillSlot fills
// a slot and leaves it hidden; on each frame ProcessOilSpills hands hidden slots whose time has
// come to ShowQueuedSpill, which waits, frees the slot or lays the pool, and hands shown ones to
// GrowSpill. A slot's state lies in three fields: a null source_actor means unused, the actor's
// render style tells waiting from shown, and a non-zero stop_time means the spreading has ended.
// InitOilSpills has to run first, since a slot without an actor is skipped or refused.
// OilSpillMaskNear picks the slots worth testing for a car, and GetOilWheelFactors turns contact
// with them into grip.
tOil_spill gOil_spills[kOil_spill_slots];

namespace {

using namespace vehicle;

constexpr uint32_t kOne_spill_per_ms = 5000;
constexpr float kAt_rest_speed = 1 / (100 * kWorld_scale);  // 0.01 m/s in world units
// Compared with a squared length, so the car has left once it is about 0.447 world units from
// where it stood.
constexpr float kLeave_distance_squared = 0.2f;
// Least y of the ground's unit normal: 0.97 allows a slope of about 14 degrees.
constexpr float kFlat_enough = 0.97f;
constexpr int kGround_faces = 10;
constexpr int kUnit_wrecked = 99;

qv_material* gDefault_oil_material = nullptr;
// Each slot's own material, kept apart from its actor because a spill may put another material
// there.
qv_material* gSlot_materials[kOil_spill_slots];
qv_pixelmap* gOil_pixelmap = nullptr;

qv_vector3& Translation(qv_actor* actor) { return reinterpret_cast<qv_vector3&>(actor->t.t.mat.m[3]); }

// The source alone decides this: a pool under an object has no car and is still in use.
bool Unused(const tOil_spill& s) { return s.source_actor == nullptr; }
bool Hidden(const tOil_spill& s) { return s.actor->render_style == QV_RSTYLE_NONE; }
void Hide(tOil_spill* s) { s->actor->render_style = QV_RSTYLE_NONE; }

// The actor, model and material stay with the slot for its next spill; just the links to the
// source and car go.
void Free(tOil_spill* s) {
  s->source_actor = nullptr;
  s->car = nullptr;
  Hide(s);
}

// The first unused slot, else the one with the smallest time.
tOil_spill* TakeSlot() {
  tOil_spill* oldest = &gOil_spills[0];
  for (tOil_spill& s : gOil_spills) {
    if (Unused(s)) return &s;
    // A waiting spill's time lies in the future, so it counts as younger than those already lying.
    // With times 4000, 9000 and 7500 the first is given up, even if it is on show.
    if (s.time < oldest->time) oldest = &s;
  }
  return oldest;
}

// A car spills once in 5 s.
bool SpiltRecently(const tCar_spec* car, const qv_actor* source, uint32_t now) {
  // The 5 s run from the spill's time, which is its due time while it waits. With time 10000, a
  // call at 14000 leaves 1000 and is refused, while one at 15000 leaves 0 and passes. The signed
  // difference keeps this right when the clock wraps.
  for (const tOil_spill& s : gOil_spills)
    if (!Unused(s) && ((source && s.source_actor == source) || (car && s.car == car)) &&
        static_cast<int32_t>(s.time + kOne_spill_per_ms - now) > 0)
      return true;
  return false;
}

// The pool is a flat square in the model's y = 0 plane, with size as half its side. The model must
// be updated after its corners move, and current_size is set along with them so the wheel test
// matches what is drawn.
void SetSize(tOil_spill* s, float size) {
  qv_model* m = s->actor->model;
  m->vertices[0].p = {{-size, 0, -size}};
  m->vertices[1].p = {{size, 0, -size}};
  m->vertices[2].p = {{size, 0, size}};
  m->vertices[3].p = {{-size, 0, size}};
  QvModelUpdate(m, QV_MODU_ALL);
  s->current_size = size;
}

void ShowAtInitialSize(tOil_spill* s) {
  SetSize(s, s->initial_size);
  s->actor->render_style = QV_RSTYLE_FACES;
  if (s->actor->material) QvMaterialUpdate(s->actor->material, QV_MATU_ALL);
}

// GrowSpill measures how far the car has gone from car->pos, so the stored origin must be that
// same position and not the actor's translation.
const qv_vector3& SourcePosition(const tOil_spill& s) {
  return s.car ? s.car->pos : reinterpret_cast<const qv_vector3&>(s.source_actor->t.t.mat.m[3]);
}

// The frame whose up axis is n (right (ny, -nx, 0), forward (0, -nz, ny)),
// turned about it by heading.
void GroundFrame(qv_matrix34* m, const qv_vector3& n, qv_angle heading) {
  // Level ground, n = (0, 1, 0), gives right (1, 0, 0) and forward (0, 0, 1). The fallback serves
  // a normal along x, for which forward would have no length.
  const qv_vector3 right = Unit(Vec(n.v[1], -n.v[0], 0)), forward = Unit(Vec(0, -n.v[2], n.v[1]), Vec(0, 0, 1));
  const float c = CosAngle(heading), s = SinAngle(heading);
  const qv_vector3 r = Add(Scale(right, c), Scale(forward, -s)), f = Add(Scale(right, s), Scale(forward, c));
  for (int j = 0; j < 3; ++j) {
    m->m[0][j] = r.v[j];
    m->m[1][j] = n.v[j];
    m->m[2][j] = f.v[j];
  }
}

// Fits a spill to the track under its source; false when it cannot lie there.
bool FitToGround(tOil_spill* s) {
  const qv_angle heading = static_cast<qv_angle>(RandomInt(0, 65535));
  const qv_matrix34& source = s->source_actor->t.t.mat;
  // Without a model the bounds are zero, and the box reaches from just below the source's origin
  // up to it.
  const qv_bounds3 bounds = s->source_model ? s->source_model->bounds : qv_bounds3{};
  tFace_query_box box{};
  box.matrix = &source;
  // The box is in the source's space and as wide as the fully grown pool, so the ground is judged
  // for the final size and not for the small square shown first.
  box.local_min = Vec(-s->full_size, bounds.min.v[1] - 1 / kWorld_scale, -s->full_size);
  box.local_max = Vec(s->full_size, bounds.max.v[1], s->full_size);
  ZoltPrepareFaceQueryBox(&box);
  tCollision_face faces[kGround_faces];
  // Without the callback there are no faces, so no ground is found and the spill is refused.
  const int n =
      gWorld_callbacks.faces_in_box ? gWorld_callbacks.faces_in_box(&box, faces, kGround_faces, &gWorld_callbacks) : 0;
  // Straight down onto the ground, not along the source's own up axis: a
  // dead pedestrian's pool is queued under a root actor lying on its side,
  // along whose up axis the ray would run flat and never meet the ground.
  const qv_vector3 up = Vec(0, 1, 0);
  // Starting 0.2 above the origin and running the box's height plus 0.2, the ray ends one box
  // height below the source's origin.
  const qv_vector3 start = Add(Row(source, 3), Scale(up, 0.2f));
  const qv_vector3 down = Scale(up, -(box.local_max.v[1] - box.local_min.v[1] + 0.2f));
  int hit = -1;
  qv_vector3 normal{}, point{};
  // A t still at 100 means a miss. The loop ends at the first face hit, in list order, so that
  // normal and point remain those of that face.
  for (int i = 0; i < n && hit < 0; ++i) {
    qv_scalar t = 100;
    ZoltSegmentHitsFace(&faces[i], &start, &down, &normal, &t, &point);
    if (t < 100) hit = i;
  }
  // The missing hit is tested first because normal holds nothing useful without one.
  if (hit < 0 || normal.v[1] < kFlat_enough) return false;
  // Other faces in the box must suit a flat square. Those within about 11 degrees of the ground
  // (0.98) pass; those turned 37 degrees or more from it (0.8), such as walls, pass if the hit
  // point is in front of them. One at 0.9 is a bend the square would cut into or float over, and
  // refuses the spill.
  for (int i = 0; i < n; ++i) {
    const float along = Dot(faces[i].normal, normal);
    if (along >= 0.98f) continue;
    if (along <= 0.8f && IsPointInFrontOfPlane(&point, &faces[i].normal, faces[i].offset)) continue;
    return false;
  }
  // This sets the three axis rows only; the translation follows, with a copy in position from
  // which ProcessOilSpills places the actor on each frame.
  GroundFrame(&s->actor->t.t.mat, normal, heading);
  Translation(s->actor) = point;
  s->position = point;
  return true;
}

void SendSpill(const tOil_spill& s) {
  // Pools without a car, and those of cars whose driver ranks below kDriver_net_player, are not
  // sent.
  if (gNet_mode == eNet_mode_none || !s.car || s.car->driver < kDriver_net_player) return;
  uint8_t bytes[kOil_item_size];
  PackOilItem({NetPlayerID(NetFindPlayerOfCar(s.car)), s.full_size, s.growth, s.current_size}, bytes);
  NetSendGuaranteedItemToAll(bytes);
}

void ShowQueuedSpill(tOil_spill* s, uint32_t now) {
  // Speed is tested on each axis by itself. A moving car leaves the slot untouched, so the test is
  // repeated on the next frame until the car rests.
  if (s->car && s->car->collision_object) {
    const qv_vector3& v = s->car->collision_object->velocity;
    for (int j = 0; j < 3; ++j)
      if (std::fabs(v.v[j]) > kAt_rest_speed) return;
  }
  // In a replay the matrix and start time come from RestoreOilSpill, so the spill is neither
  // fitted again nor recorded or sent a second time.
  if (gGame_clock.replay_playing) {
    ShowAtInitialSize(s);
    return;
  }
  // Such a car keeps its spill if either unit is at 99 or more: engine 99 with transmission 10
  // stays, 98 with 98 is dropped.
  if (s->car && s->car->driver >= kDriver_net_player && s->car->damage_units[kUnit_engine].level < kUnit_wrecked &&
      s->car->damage_units[kUnit_transmission].level < kUnit_wrecked) {
    Free(s);
    return;
  }
  // Unsuitable ground ends the spill for good; there is no second try, as the car is already at
  // rest.
  if (!FitToGround(s)) {
    Free(s);
    return;
  }
  // From here time means the start of spreading, no longer the due time. It must be set before the
  // replay record copies it and before GrowSpill counts from it.
  s->time = now;
  s->origin = SourcePosition(*s);
  DiagnosticPrintf("Spill %d time %u at %.3f %.3f %.3f", static_cast<int>(s - gOil_spills), now,
                   double(s->position.v[0]), double(s->position.v[1]), double(s->position.v[2]));
  tPipe_oil_spill pipe{};
  pipe.matrix = s->actor->t.t.mat;
  pipe.full_size = s->full_size;
  pipe.growth = s->growth;
  pipe.start_time = s->time;
  pipe.car = s->car;
  pipe.position = s->origin;
  PipeOilSpill(static_cast<uint32_t>(s - gOil_spills), pipe);
  s->stop_time = 0;
  ShowAtInitialSize(s);
  // Sent after ShowAtInitialSize, which sets the current_size that goes into the item.
  SendSpill(*s);
}

void GrowSpill(tOil_spill* s, uint32_t now) {
  // Signed, so a replay wound back to before the stop computes the size again, while at or after
  // it the last size is left alone.
  if (s->stop_time && static_cast<int32_t>(now - s->stop_time) >= 0) return;
  if (s->car && !s->stop_time) {
    const qv_vector3 moved = Sub(s->car->pos, s->origin);
    // A move of (0.3, 0, 0.4) gives 0.25 and stops the pool; (0.3, 0, 0.3) gives 0.18 and lets it
    // spread on.
    if (Dot(moved, moved) > kLeave_distance_squared) {
      s->stop_time = now;
      return;
    }
  }
  // Signed: a replay wound back before the spill began gives it less than its
  // initial size, and it hides until the replay reaches it again.
  const float size = static_cast<float>(static_cast<int32_t>(now - s->time)) * s->growth + s->initial_size;
  if (size < s->initial_size) {
    Hide(s);
    return;
  }
  s->actor->render_style = QV_RSTYLE_FACES;
  // The size comes from the elapsed time and not from the last frame, so it is right after any
  // jump of the clock. Growth 0.0001 from 0.1 gives 0.4 after 3000 ms, cut to 0.35 if that is the
  // full size.
  SetSize(s, std::min(size, s->full_size));
}

// Reads gOil_pixelmap, so the map must be looked up before the first slot is made.
qv_material* MakeOilMaterial(int i) {
  char name[32];
  snprintf(name, sizeof name, "oil_spill_%02d", i);
  qv_material* m = QvMaterialAllocate(name);
  if (!m) FatalError(kFatal_out_of_memory, "oil spills");
  m->colour_map = gOil_pixelmap;
  m->index_shade = QvTableFind("IDENTITY.TAB");
  m->ka = 0.99f;
  m->kd = m->ks = m->power = 0;
  m->index_base = m->index_range = 0;
  m->flags = QV_MATF_LIT | QV_MATF_SMOOTH | QV_MATF_PERSPECTIVE;
  QvMaterialAdd(m);
  ApplyTextureHintsToMaterials(&m, 1);
  QvMaterialUpdate(m, QV_MATU_ALL);
  return m;
}

// The corners get their texture coordinates here but no positions; SetSize gives those before the
// pool is shown.
qv_model* MakeOilModel(int i) {
  char name[32];
  snprintf(name, sizeof name, "oil_spill_%02d", i);
  qv_model* m = QvModelAllocate(name, 4, 2);
  if (!m) FatalError(kFatal_out_of_memory, "oil spills");
  m->vertices[0].map = {{0, 1}};
  m->vertices[1].map = {{0, 0}};
  m->vertices[2].map = {{1, 0}};
  m->vertices[3].map = {{1, 1}};
  // Two triangles share the diagonal from corner 0 to corner 2, both wound so that their normals
  // point up the model's y axis.
  const uint16_t faces[2][3] = {{2, 1, 0}, {3, 2, 0}};
  for (int f = 0; f < 2; ++f) {
    for (int k = 0; k < 3; ++k) m->faces[f].vertices[k] = faces[f][k];
    m->faces[f].smoothing = 1;
  }
  m->flags = QV_MODF_KEEP_SOURCE_A;
  QvModelAdd(m);
  return m;
}

// Returns the filled slot, still hidden, or null when nothing was queued. ApplyOilItem uses the
// pointer to overwrite some of the values.
tOil_spill* TakeSpillSlot(tCar_spec* car, qv_actor* source_actor, qv_model* source_model, uint32_t delay_ms,
                          float full_min, float full_max, float growth_min, float growth_max, float initial_size,
                          float coating_min, float coating_max, float grip_min, float grip_max, qv_material* material,
                          qv_material* trail_material) {
  const uint32_t now = GetGameTime();
  // The first slot's actor stands for InitOilSpills having run. A null source is refused because
  // it would mark the slot unused. The 5 s limit applies just to calls with a car.
  if (!gOil_spills[0].actor || !source_actor || (car && SpiltRecently(car, source_actor, now))) return nullptr;
  tOil_spill* s = TakeSlot();
  // Set for each spill, since the slot's previous one may have left a different material on the
  // actor.
  s->actor->material = material ? material : gSlot_materials[s - gOil_spills];
  s->source_actor = source_actor;
  s->source_model = source_model;
  s->car = car;
  s->time = now + delay_ms;
  s->stop_time = 0;
  s->full_size = RandomFloat(full_min, full_max);
  s->initial_size = s->current_size = initial_size;
  s->growth = RandomFloat(growth_min, growth_max);
  s->coating_min = coating_min;
  s->coating_max = coating_max;
  s->grip_min = grip_min;
  s->grip_max = grip_max;
  s->trail_material = trail_material;
  // The slot may have been taken from a pool still on show. Left visible, it would go straight to
  // GrowSpill and never be fitted to the ground.
  Hide(s);
  return s;
}

tOil_spill* SpillSlotUnderCar(tCar_spec* car) {
  qv_model* model = car->car_model_actor ? car->car_model_actor->model : nullptr;
  // With these ranges the quickest pool is full after 2500 ms (0.1 to 0.35 at 0.0001 per ms), the
  // slowest after about 16.7 s (0.1 to 0.6 at 0.00003).
  return TakeSpillSlot(car, car->car_master_actor, model, 500, 0.35f, 0.6f, 0.00003f, 0.0001f, 0.1f, 1.5f, 2.5f, 0.01f,
                       0.15f, gDefault_oil_material, nullptr);
}

}  // namespace

void InitOilSpills() {
  // Looked up first so that a map already registered is not loaded and added again.
  gOil_pixelmap = QvMapFind("OIL.PIX");
  if (!gOil_pixelmap) {
    gOil_pixelmap = LoadPixelmapByName("OIL.PIX");
    if (gOil_pixelmap) QvMapAdd(gOil_pixelmap);
  }
  for (int i = 0; i < kOil_spill_slots; ++i) {
    tOil_spill& s = gOil_spills[i];
    s = {};
    s.actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
    if (!s.actor) FatalError(kFatal_out_of_memory, "oil spills");
    s.actor->material = gSlot_materials[i] = gDefault_oil_material = MakeOilMaterial(i);
    s.actor->model = MakeOilModel(i);
    Hide(&s);
    if (gMoving_actors_root) QvActorAdd(gMoving_actors_root, s.actor);
  }
}

void ResetOilSpills() {
  for (tOil_spill& s : gOil_spills) {
    // Free hides the slot through its actor, so slots not yet made must be passed over.
    if (!s.actor) continue;
    Free(&s);
    s.stop_time = 0;
  }
}

// A spill keeps its car and the actor it lies under; a car freed under them
// would be read by the next frame's pass.
void ForgetCarOilSpills(const tCar_spec* car) {
  for (tOil_spill& s : gOil_spills) {
    if (!s.actor || Unused(s) || s.car != car) continue;
    if (Hidden(s)) {
      Free(&s);
      continue;
    }
    // Stopped before the car is cleared: without a car GrowSpill has nothing to measure from and
    // would let the pool spread to its full size.
    if (!s.stop_time) s.stop_time = GetGameTime();
    s.car = nullptr;
    // The pool becomes its own source, as a null one would make ProcessOilSpills hide it.
    s.source_actor = s.actor;
  }
}

qv_material* DefaultOilMaterial() { return gDefault_oil_material; }
int GetOilSpillSlotCount() { return kOil_spill_slots; }

void QueueOilSpill(tCar_spec* car, qv_actor* source_actor, qv_model* source_model, uint32_t delay_ms, float full_min,
                   float full_max, float growth_min, float growth_max, float initial_size, float coating_min,
                   float coating_max, float grip_min, float grip_max, qv_material* material,
                   qv_material* trail_material) {
  TakeSpillSlot(car, source_actor, source_model, delay_ms, full_min, full_max, growth_min, growth_max, initial_size,
                coating_min, coating_max, grip_min, grip_max, material, trail_material);
}

void SpillOilUnderCar(tCar_spec* car) { SpillSlotUnderCar(car); }

void ProcessOilSpills(uint32_t) {
  const uint32_t now = GetGameTime();
  for (tOil_spill& s : gOil_spills) {
    if (!s.actor) continue;
    if (Unused(s)) {
      Hide(&s);
      continue;
    }
    // A spill shown in this pass starts to grow in the next one, since each slot takes one branch
    // per frame.
    if (Hidden(s) && static_cast<int32_t>(now - s.time) >= 0) {
      ShowQueuedSpill(&s, now);
    } else if (!Hidden(s)) {
      GrowSpill(&s, now);
    }
    // Tested again because the calls above may have freed or hidden the spill.
    if (!Unused(s) && !Hidden(s)) Translation(s.actor) = s.position;
  }
}

void GetOilSpillSlot(int i, qv_actor** actor, float* size) {
  const tOil_spill& s = gOil_spills[i];
  *actor = Unused(s) ? nullptr : s.actor;
  *size = s.full_size;
}

void PositionOilSpillActor(int i) { Translation(gOil_spills[i].actor) = gOil_spills[i].position; }

int IsPointInOilSpill(const qv_vector3* point, int i) {
  const tOil_spill& s = gOil_spills[i];
  const qv_vector3 p = Scale(*point, kMetres_to_world);
  const qv_vector3& a = reinterpret_cast<const qv_vector3&>(s.actor->t.t.mat.m[3]);
  // The test is a square along the world's x and z, whatever the pool's heading. For size 0.5 the
  // limit is 0.2, so it reaches about 0.447 each way, a little inside the drawn edge. The height
  // test keeps out wheels on a level above or below.
  const float limit = 0.8f * s.current_size * s.current_size;
  const float dx = p.v[0] - a.v[0], dz = p.v[2] - a.v[2];
  return dx * dx < limit && dz * dz < limit && std::fabs(p.v[1] - a.v[1]) < 0.1f;
}

// The body's shape bounds are world units already: divided by 6.9 once more
// the reach would fall far short of the wheels, and a wheel standing in a
// spill beside the car would never be tested for its oil.
uint32_t OilSpillMaskNear(const tCar_spec* car) {
  // Stays 0 for a car without a body or shapes, leaving the spill's size alone as the distance.
  float reach = 0;
  if (car->collision_object && car->collision_object->shapes) {
    const qv_bounds3& b = car->collision_object->shapes->bounds;
    reach = std::max({std::fabs(b.min.v[0]), std::fabs(b.max.v[0]), std::fabs(b.min.v[2]), std::fabs(b.max.v[2])});
  }
  // One bit for each slot, so this type has room for exactly the 32 there are.
  uint32_t mask = 0;
  for (int i = 0; i < kOil_spill_slots; ++i) {
    const tOil_spill& s = gOil_spills[i];
    // A spill still waiting to be laid is not there yet: its actor stands
    // where the slot's last spill lay, and a wheel there would take oil no
    // one can see.
    if (!s.actor || Unused(s) || Hidden(s)) continue;
    // The factor covers a car turned any way: the corner of a square lies 1.414 times its
    // half-width from the centre. Reach 0.3 and size 0.4 give 0.85.
    const float near = reach * 1.5f + s.current_size;
    if (std::fabs(car->pos.v[0] - s.position.v[0]) < near && std::fabs(car->pos.v[2] - s.position.v[2]) < near)
      mask |= 1u << i;
  }
  return mask;
}

void GetOilWheelFactors(tCar_spec* car, float factors[4]) {
  for (int i = 0; i < 4; ++i) factors[i] = 1.0f;
  if (car->driver > 5 && car->oil_spills_under && car->car_master_actor) {
    const qv_matrix34& m = car->car_master_actor->t.t.mat;
    for (int slot = 0; slot < kOil_spill_slots; ++slot) {
      const tOil_spill& s = gOil_spills[slot];
      if (!(car->oil_spills_under & (1u << slot)) || s.coating_max == 0 || !s.actor) continue;
      // A wheel in two pools keeps the values of the higher slot. Coating and grip are drawn
      // afresh on each call while the wheel stays in the oil.
      for (int wheel = 0; wheel < 4; ++wheel) {
        const qv_vector3 point = PointToWorld(m, car->wheel_pos[wheel]);
        if (!IsPointInOilSpill(&point, slot)) continue;
        car->wheel_oil[wheel] = RandomFloat(s.coating_min, s.coating_max);
        car->wheel_oil_grip[wheel] = RandomFloat(s.grip_min, s.grip_max);
        car->wheel_oil_trail[wheel] = s.trail_material;
      }
    }
  }
  // Wheels 2, 3, 0, 1 are front left, front right, rear left, rear right.
  constexpr int kOrder[4] = {2, 3, 0, 1};
  // The stored coating decides, not this call's contact, so a wheel that has left the pool keeps
  // its low grip until wheel_oil is 0. Wheel 2 with grip 0.05 gives factors[0] = 0.05.
  for (int k = 0; k < 4; ++k)
    if (car->wheel_oil[kOrder[k]] != 0) factors[k] = car->wheel_oil_grip[kOrder[k]];
}

void RestoreOilSpill(int i, const qv_matrix34* matrix, float full_size, float growth, uint32_t time, tCar_spec* car,
                     const qv_vector3* origin) {
  if (i < 0 || i >= kOil_spill_slots || !gOil_spills[i].actor) return;
  tOil_spill& s = gOil_spills[i];
  s.actor->t.t.mat = *matrix;
  s.position = Row(*matrix, 3);
  s.full_size = full_size;
  s.growth = growth;
  s.time = time;
  s.car = car;
  s.stop_time = 0;
  s.origin = *origin;
  // A replayed spill also takes its position and a source: every frame puts
  // a shown spill's actor at its position (else it would jump back to the
  // slot's last spill), and a slot without a source counts as unused, so
  // the spill would never be shown or grow. A spill without a car (a pool
  // under an object or a pedestrian) lies under its own actor.
  if (!s.source_actor) s.source_actor = car ? car->car_master_actor : s.actor;
  // Showing is left to ProcessOilSpills, which brings the spill up once the clock reaches its
  // time.
  Hide(&s);
}

// UnpackOilItem must read these fields in the same order.
void PackOilItem(const tNet_oil_item& item, std::span<uint8_t, kOil_item_size> out) {
  tByte_writer w = WriterToMemory(out);
  WriteNetItemHeader(&w, kOil_item_size, kNet_item_oil_spill);
  WriteU32(&w, item.player_id);
  WriteF32(&w, item.full_size);
  WriteF32(&w, item.growth);
  WriteF32(&w, item.current_size);
}

int UnpackOilItem(std::span<const uint8_t> bytes, tNet_oil_item* out) {
  tByte_reader r = ReaderFromMemory(bytes, "item 30");
  if (!ReadNetItemHeader(&r, kOil_item_size, kNet_item_oil_spill)) return 0;
  out->player_id = ReadU32(&r);
  out->full_size = ReadF32(&r);
  out->growth = ReadF32(&r);
  out->current_size = ReadF32(&r);
  // A short item or a size that is infinite or not a number is refused, as such a value would end
  // up in the model's corners. By then out has been written, so callers must check the result.
  return !r.overflowed && std::isfinite(out->full_size) && std::isfinite(out->growth) &&
         std::isfinite(out->current_size);
}

void NetApplyOilSpill(std::span<const uint8_t> bytes) {
  tNet_oil_item item;
  if (!UnpackOilItem(bytes, &item)) return;
  if (tCar_spec* car = NetFindCarOfPlayerID(item.player_id)) ApplyOilItem(car, item);
}

void ApplyOilItem(tCar_spec* car, const tNet_oil_item& item) {
  // The slot gets what SpillOilUnderCar gives it, with the sender's sizes.
  tOil_spill* s = SpillSlotUnderCar(car);
  // No slot is given when the car has spilt within the last 5 s, and the item is then dropped.
  if (!s) return;
  // Replaces the 500 ms delay, so the next ProcessOilSpills finds the still hidden slot due at
  // once.
  s->time = GetGameTime();
  s->full_size = item.full_size;
  s->growth = item.growth;
  s->current_size = item.current_size;
}

void ResetOilSpillsForTests() {
  for (tOil_spill& s : gOil_spills) {
    if (!s.actor) continue;
    // Fetched before the actor is freed. The material comes from gSlot_materials because the actor
    // may be wearing a spill's own, which does not belong to the slot.
    qv_model* model = s.actor->model;
    qv_material* material = gSlot_materials[&s - gOil_spills];
    if (s.actor->parent) QvActorRemove(s.actor);
    QvActorFree(s.actor);
    QvModelRemove(model);
    QvModelFree(model);
    QvMaterialRemove(material);
    QvMaterialFree(material);
    s = {};
  }
  for (qv_material*& m : gSlot_materials) m = nullptr;
  gDefault_oil_material = nullptr;
  // Just the pointer is dropped; the map is not unregistered here, and InitOilSpills looks for it
  // by name.
  gOil_pixelmap = nullptr;
}
