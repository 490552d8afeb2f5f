// Crushing a car at an impact: samples, models, smashables, detach energy,
// flaps, and the deferred model update.
#include "cars/crush/impact_crush.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "cars/crush/crush_impacts.h"
#include "cars/crush/flaps.h"
#include "cars/crush_data.h"
#include "cars/crush_settings.h"
#include "effects/particles/flames.h"
#include "effects/smash/smash_queue.h"
#include "effects/track_smashables.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "game/records/car.h"
#include "game/replay/replay_buffer.h"
#include "game/replay/replay_recording.h"
#include "platform/platform.h"
#include "services/actor_helpers.h"
#include "services/world_scale.h"

namespace {

// Dents a car for one impact by moving model vertices and collision samples along the blow, each
// by a weight that falls off with distance and each held at a limit plane. ApplyCrushImpact shares
// the blow out per contact point and runs the walks; in them CrushPartAtImpact takes the impact
// into an actor's frame, dents its models and passes the results on to the smashables, the detach
// energy and the flap. The dented models share gVertex_weights, so its contents hold only until
// the next model. Preparing a dented model is put off to its next render through DeferModelUpdate.
constexpr float kMain_axis_component = 0.707107f;
// A shorter push is dropped before CrushSamples divides by its length.
constexpr float kLeast_sample_push = 0.00001f;
constexpr float kLeast_smash_distance_squared = 1 / (100 * kWorld_scale);
constexpr int kSample_axis_y = 1;
constexpr int kSample_axis_z = 2;

// The weights of the model being crushed, one per vertex (the replay's record).
float gVertex_weights[kMax_crush_model_vertices];

// At most one component of a unit vector can exceed 0.707107. When none does, the answer is 2, so
// (0.6, 0.6, 0.53) counts as axis 2.
int MainAxis(const qv_vector3& d) {
  if (std::fabs(d.v[0]) > kMain_axis_component) return 0;
  return std::fabs(d.v[1]) > kMain_axis_component ? 1 : 2;
}

// The weight of a point d2 (squared) from the impact: 1 at the impact, 0 at its radius.
float FalloffWeight(float d2, float radius_squared) {
  // The fall is linear in distance: at half the radius d2 / radius_squared is 0.25 and the weight
  // 1 - 0.5 = 0.5. The radius test keeps the weight from going negative.
  return d2 > radius_squared ? 0 : 1 - std::sqrt(d2 / radius_squared);
}

const float* ListOf(const float (*lists)[2][kMax_crush_list], int axis, int high) { return lists[axis][high]; }

// The impact's points, centre and direction in the frame of an actor whose
// frame-to-root matrix is matrix.
struct tLocal_impact {
  qv_vector3 points[kMax_impact_points];
  qv_vector3 centre;
  qv_vector3 direction;
};

void ToLocal(tLocal_impact* out, const tCrush_impact& impact, const qv_matrix34* matrix) {
  qv_matrix34 inverse;
  QvMatrix34LPInverse(&inverse, matrix);
  // The points take the inverse's translation as well, the direction only its turn. The count must
  // already be held to kMax_impact_points, the size of the local array.
  for (int i = 0; i < impact.count; ++i) QvMatrix34ApplyPoint(&out->points[i], &impact.points[i], &inverse);
  QvMatrix34ApplyPoint(&out->centre, &impact.centre, &inverse);
  QvMatrix34ApplyVector(&out->direction, &impact.direction, &inverse);
}

// A blow's push on the collision samples: its unit direction and size, the
// axis it mostly runs along and the level of that axis's crush limits.
struct tSample_push {
  qv_vector3 u;
  float length;
  int axis;
  int level;
};

// One sample moved along the push by its share of the blow (which falls off
// with its distance from the impact points), held at its zone's crush limit.
void PushCrushSample(tCrush_sample* sample, const tCrush_impact& impact, const tSample_push& push, tCar_crush* crush) {
  // The distance is taken from the target as earlier blows left it, so successive impacts add up.
  const float w = FalloffWeight(PointSetDistanceSquared(&sample->target, impact.count, impact.points),
                                gCrush_settings.impact_radius_squared);
  if (w == 0) return;
  float m = w * gCrush_settings.crush_depth_scale * push.length;
  ClampToCrushLimit(&m, push.axis, sample->target.v[push.axis], push.u.v[push.axis], sample->zone,
                    &crush->zones[0][0][0], push.level);
  if (m == 0) return;
  qv_vector3 move;
  QvVector3Scale(&move, &push.u, m);
  QvVector3Accumulate(&sample->target, &move);
}

void CrushSamples(tCar_crush* crush, const tCrush_impact& impact, float amount) {
  // Sideways and upward parts of the blow are dropped: direction (0, 0.6, 0.8) with amount 2 gives
  // g = (0, 0, 1.6), hence u = (0, 0, 1) and length 1.6. That is why the axis below is never x.
  qv_vector3 g{{0, std::min(0.0f, impact.direction.v[1] * amount), impact.direction.v[2] * amount}};
  float length = QvVector3Length(&g);
  if (length < kLeast_sample_push) return;
  qv_vector3 u;
  QvVector3Scale(&u, &g, 1 / length);
  int axis = std::fabs(u.v[1]) > kMain_axis_component ? kSample_axis_y : kSample_axis_z;
  int high = u.v[axis] > 0;
  int level =
      FindImpactLevel(ListOf(crush->zones, axis, high), crush->zone_counts[axis][high], impact.centre.v[axis], high);
  const tSample_push push{u, length, axis, level};
  for (int s = 0; s < crush->shape_count; ++s) {
    tCrush_shape& shape = crush->shapes[s];
    if (shape.excluded) continue;
    for (int p = 0; p < shape.point_count; ++p) PushCrushSample(&shape.samples[p], impact, push, crush);
  }
  crush->changed = 7;
}

// Each smashable is hit by its distance from the impact: the centre its
// faces had when it was bound is its reference point.
void HitSmashables(tCar_spec* car, qv_actor* actor, tCrush_data* part, const qv_vector3& centre, float energy) {
  for (int k = 0; k < part->smashable_count; ++k) {
    qv_vector3 d;
    QvVector3Sub(&d, &part->smashables[k].centre, &centre);
    // The floor on the squared distance avoids a division by zero for a smashable right at the
    // impact. Beyond it, twice the distance means half the energy.
    float d2 = std::max(QvVector3LengthSquared(&d), kLeast_smash_distance_squared);
    QueueCrushSmash(car, car->collision_object, &car->pos, actor, &part->smashables[k],
                    energy * gCrush_settings.smash_energy_scale / std::sqrt(d2));
  }
}

}  // namespace

int FindImpactLevel(const float* list, int count, float centre, int high) {
  // The first match wins, so the list's order counts: on the high side {1, 2, 3} with centre 1.5
  // gives 1, while centre 4 gives 0, the same as a centre below 1.
  for (int k = 0; k < count; ++k)
    if (high ? list[k] > centre : list[k] < centre) return k;
  return 0;
}

void ClampToCrushLimit(float* amount, int axis, float p, float u, uint16_t zone, const float* limits, int level) {
  // The sides are numbered 0 to 5 and zone keeps two bits for each: a positive push along axis 1
  // is side 3, read from bits 6 and 7. The same number finds the side's list in the flat limits.
  int s = 2 * axis + (u > 0 ? 1 : 0);
  int z = (zone >> (2 * s)) & 3;
  // An impact of level 1 moves points whose code on this side is 0 or 1 and leaves codes 2 and 3
  // where they are.
  if (level < z) {
    *amount = 0;
    return;
  }
  if (u == 0) return;  // the push never reaches a plane across the axis
  // The way left to the plane, measured along the push: plane 2, p 1.4 and u 0.5 give 1.2, so an
  // amount of 3 becomes 1.2. A negative value means the point is already past the plane, and it
  // stays put.
  float x = (limits[kMax_crush_list * s + z] - p) / u;
  *amount = x >= 0 ? std::min(*amount, x) : 0;
}

void CrushModelAtImpact(qv_model* model, int n, const qv_vector3* points, const qv_vector3* dir, float energy,
                        const float* limits, int axis, int level, float* max_weight, float* moved, int* index) {
  *max_weight = 0;
  *moved = 0;
  *index = 0;
  // The results are zeroed before this, so a caller can read them after an early return too.
  const tCrush_model* table = CrushModelOf(model);
  if (!table || !table->vertices) return;
  if (model->nvertices > kMax_crush_model_vertices)
    PDFatalError("Well stone the crows, there's a lot of vertices on that model.");
  const int count = std::min<int>(model->nvertices, table->vertex_count);
  const float radius_squared = gCrush_settings.impact_radius_squared;
  for (int v = 0; v < count; ++v) {
    float w = FalloffWeight(PointSetDistanceSquared(&model->vertices[v].p, n, points), radius_squared);
    gVertex_weights[v] = w;
    if (w > *max_weight) {
      *max_weight = w;
      *index = v;
    }
  }
  // With energy 0, as for a part of softness 0, the largest weight is still reported though
  // nothing moves, so CrushPartAtImpact goes on adding to the part's detach energy.
  if (energy == 0 || *max_weight == 0) return;
  for (int v = 0; v < count; ++v) {
    float& w = gVertex_weights[v];
    if (w == 0) continue;
    qv_vector3& p = model->vertices[v].p;
    w *= energy * gCrush_settings.crush_depth_scale;
    ClampToCrushLimit(&w, axis, p.v[axis], dir->v[axis], table->vertices[v].zone, limits, level);
    qv_vector3 move;
    QvVector3Scale(&move, dir, w);
    QvVector3Accumulate(&p, &move);
  }
  *moved = gVertex_weights[*index];
  // By now gVertex_weights holds clamped distances, not weights, and those are what the record
  // takes. It has to be made here, before the next model overwrites the array.
  AddModelCrushToPipe(model, *dir, std::span<const float>(gVertex_weights, size_t(count)));
  DeferModelUpdate(model);
}

int CrushPartAtImpact(qv_actor* actor, const qv_matrix34* matrix, void* user) {
  auto* walk = static_cast<tCrush_walk*>(user);
  tLod_table* table = LodTableOf(actor);
  tCrush_data* part = table ? table->crush_data : nullptr;
  qv_model* model = table ? table->models[0] : nullptr;
  tCar_spec* car = walk->car;
  tCar_crush* crush = car->crush_data;
  if (!part || !model || !crush) return 0;
  tCrush_impact& impact = *walk->impact;
  impact.count = std::clamp(impact.count, 0, kMax_impact_points);
  tLocal_impact local;
  ToLocal(&local, impact, matrix);
  const float energy = part->softness * walk->amount;
  // A part out of reach stops here, so its smashables, detach energy and flap are left alone as
  // well.
  if (IsModelOutOfCrushReach(model, impact.count, local.points, gCrush_settings.impact_radius_squared)) return 0;
  const int axis = MainAxis(local.direction);
  const int high = local.direction.v[axis] > 0;
  const int level =
      FindImpactLevel(ListOf(crush->limits, axis, high), crush->limit_counts[axis][high], local.centre.v[axis], high);
  const float* limits = &crush->limits[0][0][0];
  float weight, moved;
  int hit;
  CrushModelAtImpact(model, impact.count, local.points, &local.direction, energy, limits, axis, level, &weight, &moved,
                     &hit);
  HitSmashables(car, actor, part, local.centre, energy);
  if (tDetach_data* detach = part->detach) {
    // The energy adds up over impacts and is not lowered here. With threshold 10 and hits of
    // amount 4 at weight 0.5, each adds 2: the fifth only reaches 10, and the sixth queues the
    // part. Softness has no say in it.
    detach->energy += walk->amount * weight;
    if (detach->energy > detach->threshold) QueuePartToLoosen(actor, car);
  }
  if (part->flap && part->flap->flap_flags == 0 && moved > 0)
    PushFlapAtImpact(car, actor, &local.direction, moved, hit, impact.seed);
  if (weight != 0) part->crushed = 1;
  // Only level 1 can follow. A model it shares with level 0 is skipped, or it would be dented
  // twice, and its results are thrown away: flap, energy and crushed mark follow level 0.
  for (int lod = 1; lod < std::min<int>(car->lod_count, 2); ++lod) {
    if (!table->models[lod] || table->models[lod] == model) continue;
    float unused_weight, unused_moved;
    int unused_hit;
    CrushModelAtImpact(table->models[lod], impact.count, local.points, &local.direction, energy, limits, axis, level,
                       &unused_weight, &unused_moved, &unused_hit);
  }
  return 0;
}

int CrushPartInBox(qv_actor* actor, const qv_matrix34* matrix, void* user) {
  auto* walk = static_cast<tCrush_walk*>(user);
  const tLod_table* table = LodTableOf(actor);
  const tCrush_data* part = table ? table->crush_data : nullptr;
  tCar_crush* crush = walk->car->crush_data;
  if (!part || !crush) return 0;
  tLocal_impact local;
  ToLocal(&local, *walk->impact, matrix);
  qv_vector3 push;
  // The size of the blow travels in the length of push here, not as a separate energy.
  QvVector3Scale(&push, &local.direction, part->softness * walk->amount);
  for (int lod = 0; lod < std::min<int>(walk->car->lod_count, 2); ++lod)
    if (lod == 0 || table->models[lod] != table->models[0])
      CrushModelAtPoints(table->models[lod], walk->impact->count, local.points, &push, crush->crush_box);
  return 0;
}

void ApplyCrushImpact(tCar_spec* car, qv_actor* start, tCrush_impact* impact) {
  tCar_crush* crush = car ? car->crush_data : nullptr;
  if (!crush || crush->split || !start || impact->count < 1) return;
  impact->count = std::min(impact->count, kMax_impact_points);
  // The cap comes before the sharing: amount 12 with a cap of 10 and 4 points gives 2.5 each. The
  // count of at least 1 checked above keeps the division valid.
  tCrush_walk walk{car, impact, std::min(impact->amount, gCrush_settings.max_impact_amount) / float(impact->count)};
  // This pass covers the whole car model even when start is a single part, and it runs first, so
  // the main walk weighs vertices it has already moved.
  if (crush->twisted && car->car_model_actor) {
    OpenPipeGroup(ePipe_chunk_shape_crush);
    WalkActorTreeRootRelative(car->car_model_actor, nullptr, CrushPartInBox, &walk);
    EndPipeGroup();
  }
  if (start == car->car_master_actor) CrushSamples(crush, *impact, walk.amount);
  OpenPipeGroup(ePipe_chunk_shape_crush);
  WalkActorTreeRootRelative(start, nullptr, CrushPartAtImpact, &walk);
  EndPipeGroup();
  car->pristine = 0;
}

void DeferModelUpdate(qv_model* model) {
  tCrush_model* table = CrushModelOf(model);
  // A model that already has a render callback and a crush vertex table keeps that callback and
  // only gets the mark, which the callback must take up. Any other model gets DeferredModelRender.
  if (model->flags & QV_MODF_CUSTOM_RENDER) {
    if (table && table->vertices) {
      table->update_pending = 1;
      return;
    }
  }
  model->render_callback = DeferredModelRender;
  model->flags |= QV_MODF_CUSTOM_RENDER;
}

int TakeDeferredModelUpdate(qv_model* model) {
  tCrush_model* table = CrushModelOf(model);
  if (!table || !table->update_pending) return 0;
  table->update_pending = 0;
  return 1;
}

int DeferredModelRender(qv_actor* actor, qv_model* model, qv_material* material, qv_order_table* order_table,
                        uint8_t style, int /*on_screen*/) {
  QvModelUpdate(model, QV_MODU_POSITIONS);
  // With the flag cleared, later renders skip this callback until another dent sets it again. The
  // mark goes too, since a second dent before this render may have set it.
  model->flags &= ~QV_MODF_CUSTOM_RENDER;
  if (tCrush_model* table = CrushModelOf(model)) table->update_pending = 0;
  return QvModelRenderDefault(actor, model, material, order_table, style, QvBoundsViewClassify(&model->bounds), 0);
}
