// Twisting a car and turning the twist back. The twist frame (tTwist) holds
// the pivot, the box of the blend and the bilinear coefficients of the
// displacement on the pivot plane; angles are 16-bit and wrap.
#include "cars/crush/twisting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cars/car_animation.h"
#include "cars/car_damage.h"
#include "cars/car_physics.h"
#include "cars/crush/crush_impacts.h"
#include "cars/crush/crush_parts_local.h"
#include "cars/crush/crush_processing.h"
#include "cars/crush/impact_crush.h"
#include "cars/crush/jointed_parts.h"
#include "cars/crush_settings.h"
#include "cars/powerups.h"
#include "effects/funk_groove.h"
#include "effects/particles/flames.h"
#include "effects/smash/smash_queue.h"
#include "game/records/car.h"
#include "game/records/program_state.h"
#include "game/replay/replay_buffer.h"
#include "game/replay/replay_chunks.h"
#include "game/replay/replay_recording.h"
#include "physics/zolt/zolt_types.h"
#include "services/actor_helpers.h"
#include "services/random.h"
#include "services/vector_helpers.h"
#include "services/world_scale.h"

namespace {

// Saved vertices are packed to 16 bits over -10..10 on each axis. TwistModel packs and
// UntwistModel unpacks with this same range, so changing it for one of them alone would rescale
// the restored positions.
constexpr float kPacked_range = 10.0f;
// The cosine of 45 degrees: at most one component of a unit direction can exceed it, so the order
// of the z and x tests in TwistCarFromImpact does not matter.
constexpr float kAxis_dominance = 0.707107f;
constexpr uint16_t kAngle_step = 3640;  // 20 degrees
// Nine steps of 3640, just under the half turn of 32768. Angles above it count as negative: 57346
// stands for -8190.
constexpr uint16_t kHalf_turn_less = 32760;
constexpr float kEdge_clearance = 0.2f / kWorld_scale;  // 0.2 m from the pivot plane
// The most samples one twist adds to a shape; its free capacity may allow fewer.
constexpr int kMax_new_samples = 8;
constexpr int kTwist_sound = 5099;
// At 8 units per ms, the 2000 ms step of UntwistCar turns an angle back by up to 16000 units,
// about 88 degrees.
constexpr int kUntwist_rate = 8;  // angle units per ms
constexpr uint32_t kUntwist_period = 2000;
// An angle from 16380 on turns back upwards, so at most 49156 units: 4 steps of 16000.
constexpr int kUntwist_steps = 4;

// The twist matrix of angles about pivot: y, then x, then z.
qv_matrix34 TwistMatrix(const uint16_t angles[3], const qv_vector3& pivot) {
  qv_matrix34 m;
  // The pivot is moved to the origin, the turns are made there, and it is moved back, so the pivot
  // itself stays where it is.
  QvMatrix34Translate(&m, -pivot.v[0], -pivot.v[1], -pivot.v[2]);
  if (angles[1]) QvMatrix34PostRotateY(&m, angles[1]);
  if (angles[0]) QvMatrix34PostRotateX(&m, angles[0]);
  if (angles[2]) QvMatrix34PostRotateZ(&m, angles[2]);
  QvMatrix34PostTranslate(&m, pivot.v[0], pivot.v[1], pivot.v[2]);
  return m;
}

enum eTwist_zone { kZone_rigid, kZone_blend, kZone_beyond };

// The pivot plane itself counts as rigid and the far plane as blend. With the pivot at z 1 and far
// z -3, a point at z 1 or more is rigid, one at -1 is blended and one at -4 stays put. When both
// planes coincide no point is in the blend zone, so BlendDisplacement never divides by their zero
// distance.
eTwist_zone TwistZone(const qv_vector3& q, const tTwist& twist) {
  const float dz = q.v[2] - twist.pivot.v[2];
  if (twist.far_above ? dz <= 0 : dz >= 0) return kZone_rigid;
  const float far_z = twist.blend_box[2];
  if (twist.far_above ? q.v[2] > far_z : q.v[2] < far_z) return kZone_beyond;
  return kZone_blend;
}

// The blended displacement of a point of the blend zone.
qv_vector3 BlendDisplacement(const qv_vector3& q, const tTwist& twist) {
  const float* b = twist.blend_box;
  // h and t run from 0 to 1 across the box's width and height, and l from 0 at far z to 1 at the
  // pivot plane. The length b[5] carries a sign, so l comes out positive whichever way the blend
  // runs: pivot z 1 and far z -3 give b[5] = 4, and a point at z -1 gets l = 0.5.
  const float h = (q.v[0] - b[0]) / b[3];
  const float t = (q.v[1] - b[1]) / b[4];
  const float l = (q.v[2] - b[2]) / b[5];
  const qv_vector3* c = twist.corners;
  qv_vector3 d;
  for (int k = 0; k < 3; ++k) d.v[k] = l * (c[0].v[k] * h * t + c[1].v[k] * h + c[2].v[k] * t + c[3].v[k]);
  return d;
}

// Takes the matrix ready made, so that a loop over many points builds it once. The matrix must
// belong to the same angles as twist.corners, or the rigid and blended zones would no longer meet
// at the pivot plane.
void TwistPointWith(qv_vector3* q, const tTwist& twist, const qv_matrix34& m) {
  switch (TwistZone(*q, twist)) {
    case kZone_rigid: {
      // The point is copied first because q is also where the result goes.
      const qv_vector3 p = *q;
      QvMatrix34ApplyPoint(q, &p, &m);
      break;
    }
    case kZone_blend: {
      const qv_vector3 d = BlendDisplacement(*q, twist);
      for (int k = 0; k < 3; ++k) q->v[k] += d.v[k];
      break;
    }
    case kZone_beyond:
      break;
  }
}

// The corner coefficients of the displacement on the pivot face for angles.
void SetTwistCorners(tTwist* twist, const uint16_t angles[3]) {
  const qv_matrix34 m = TwistMatrix(angles, twist->pivot);
  const float* box = twist->box;  // min x, y, z, max x, y, z
  // The corners go in the order max x max y, max x min y, min x max y, min x min y, which is the
  // order of d11, d10, d01, d00 below.
  const float xs[4] = {box[3], box[3], box[0], box[0]};
  const float ys[4] = {box[4], box[1], box[4], box[1]};
  qv_vector3 d[4];  // d11, d10, d01, d00
  for (int i = 0; i < 4; ++i) {
    const qv_vector3 p = {{xs[i], ys[i], twist->pivot.v[2]}};
    QvMatrix34ApplyPoint(&d[i], &p, &m);
    for (int k = 0; k < 3; ++k) d[i].v[k] -= p.v[k];
  }
  // These turn the four corner displacements into the form h*t*c0 + h*c1 + t*c2 + c3: at h = t = 1
  // the sum is d11, at h = t = 0 it is d00. A rotation's displacement is linear over the plane, so
  // the blend agrees with the rigid turn everywhere on the pivot plane and not just at the
  // corners, and no step opens between the zones.
  for (int k = 0; k < 3; ++k) {
    twist->corners[0].v[k] = d[0].v[k] - d[1].v[k] - d[2].v[k] + d[3].v[k];
    twist->corners[1].v[k] = d[1].v[k] - d[3].v[k];
    twist->corners[2].v[k] = d[2].v[k] - d[3].v[k];
    twist->corners[3].v[k] = d[3].v[k];
  }
}

// Calls fn on every actor of the tree with its position in the car: its
// parent's plus its own translation, the root's being 0.
template <typename Fn>
void WalkActorTreeWithOffset(qv_actor* actor, const qv_vector3& offset, Fn&& fn) {
  fn(actor, offset);
  for (qv_actor* child = actor->children; child; child = child->next) {
    // Only the translation row is added up; a child's own rotation or scale does not enter into
    // the offset.
    qv_matrix34 m;
    GetActorMatrix(child, &m);
    const qv_vector3 child_offset = {{offset.v[0] + m.m[3][0], offset.v[1] + m.m[3][1], offset.v[2] + m.m[3][2]}};
    WalkActorTreeWithOffset(child, child_offset, fn);
  }
}

void RecordVertexOffsets(qv_model* model, const qv_vector3* offsets, bool moved) {
  // A model on which no vertex moved is neither recorded nor queued for an update.
  if (!moved) return;
  AddModelVertexOffsetsToPipe(model, std::span<const qv_vector3>(offsets, model->nvertices));
  DeferModelUpdate(model);
}

void TwistModel(qv_model* model, const qv_vector3& offset, tCar_crush* crush, const qv_matrix34& m) {
  tCrush_model* table = CrushVertexTable(model);
  if (!table) return;
  // Checked before the loop, as the offsets array below has room for kMax_crush_model_vertices
  // entries.
  CheckCrushModelSize(model, "Alas, there's a lot of vertices on that model.");
  const tTwist& twist = crush->twist;
  // Remembers where this model's run in the shared saved list starts. The blended vertices are
  // appended in vertex order, and UntwistModel walks the model in that same order to find each one
  // again.
  table->first_saved_vertex = crush->saved_vertex_count;
  qv_vector3 offsets[kMax_crush_model_vertices];
  bool moved = false;
  for (int v = 0; v < model->nvertices; ++v) {
    qv_vector3& p = model->vertices[v].p;
    uint8_t& flags = table->vertices[v].flags;
    const qv_vector3 old = p;
    // Zones and matrix are in the car's frame while vertices are relative to their actor, so the
    // offset is added for the twist and taken off again afterwards.
    qv_vector3 q = {{p.v[0] + offset.v[0], p.v[1] + offset.v[1], p.v[2] + offset.v[2]}};
    switch (TwistZone(q, twist)) {
      // Rigid vertices take no room in the saved list, since turning them the opposite way brings
      // them back.
      case kZone_rigid: {
        qv_vector3 turned;
        QvMatrix34ApplyPoint(&turned, &q, &m);
        for (int k = 0; k < 3; ++k) p.v[k] = turned.v[k] - offset.v[k];
        flags |= kCrush_vertex_twisted | kCrush_vertex_rigid;
        break;
      }
      case kZone_blend: {
        // A vertex that finds the saved list full moves all the same but is
        // not marked: the untwist cannot put it back, the reset does.
        if (crush->saved_vertex_count < crush->saved_vertex_capacity) {
          // The position is stored before the vertex moves and in the car's frame, so the untwist
          // has to subtract the offset.
          PackVectorTo16Bit(&crush->saved_vertices[crush->saved_vertex_count++], &q, -kPacked_range, kPacked_range);
          flags = uint8_t((flags | kCrush_vertex_twisted) & ~kCrush_vertex_rigid);
        } else {
          flags = uint8_t(flags & ~(kCrush_vertex_twisted | kCrush_vertex_rigid));
        }
        const qv_vector3 d = BlendDisplacement(q, twist);
        for (int k = 0; k < 3; ++k) p.v[k] += d.v[k];
        break;
      }
      case kZone_beyond:
        // The rigid flag may stay set from an earlier twist; UntwistModel looks at it only
        // together with the twisted flag.
        flags = uint8_t(flags & ~kCrush_vertex_twisted);
        break;
    }
    for (int k = 0; k < 3; ++k) offsets[v].v[k] = p.v[k] - old.v[k];
    moved = moved || offsets[v].v[0] != 0 || offsets[v].v[1] != 0 || offsets[v].v[2] != 0;
  }
  RecordVertexOffsets(model, offsets, moved);
}

// Rigid vertices are turned from where they are now by this step's delta, while blended ones are
// computed afresh from their saved positions. The twist's corners must therefore already be those
// of the new angles when this runs.
void UntwistModel(qv_model* model, const qv_vector3& offset, const tCar_crush* crush, const qv_matrix34& delta) {
  const tCrush_model* table = CrushVertexTable(model);
  if (!table) return;
  CheckCrushModelSize(model, "My Lord! There's a lot of vertices on that model.");
  const tTwist& twist = crush->twist;
  int saved = table->first_saved_vertex;
  qv_vector3 offsets[kMax_crush_model_vertices];
  bool moved = false;
  for (int v = 0; v < model->nvertices; ++v) {
    qv_vector3& p = model->vertices[v].p;
    const uint8_t flags = table->vertices[v].flags;
    const qv_vector3 old = p;
    if ((flags & kCrush_vertex_twisted) && (flags & kCrush_vertex_rigid)) {
      const qv_vector3 q = {{p.v[0] + offset.v[0], p.v[1] + offset.v[1], p.v[2] + offset.v[2]}};
      qv_vector3 turned;
      QvMatrix34ApplyPoint(&turned, &q, &delta);
      for (int k = 0; k < 3; ++k) p.v[k] = turned.v[k] - offset.v[k];
    } else if ((flags & kCrush_vertex_twisted) && saved >= 0 && saved < crush->saved_vertex_count) {
      qv_vector3 q;
      // The index advances only for vertices marked twisted but not rigid, the same ones that
      // TwistModel saved. Changing those flags between twist and untwist would shift every later
      // vertex of the model onto the wrong saved position.
      UnpackVectorFrom16Bit(&q, &crush->saved_vertices[saved++], -kPacked_range, kPacked_range);
      const qv_vector3 d = BlendDisplacement(q, twist);
      for (int k = 0; k < 3; ++k) p.v[k] = q.v[k] + d.v[k] - offset.v[k];
    }
    for (int k = 0; k < 3; ++k) offsets[v].v[k] = p.v[k] - old.v[k];
    moved = moved || offsets[v].v[0] != 0 || offsets[v].v[1] != 0 || offsets[v].v[2] != 0;
  }
  RecordVertexOffsets(model, offsets, moved);
}

// Every model level of every actor with a part, with its position in the car.
template <typename Fn>
void WalkCarModels(tCar_spec* car, Fn&& fn) {
  if (!car->car_master_actor) return;
  // One pipe group encloses the shape changes of the whole walk, so fn must not leave it early and
  // every path has to reach EndPipeGroup.
  OpenPipeGroup(ePipe_chunk_shape_offsets);
  WalkActorTreeWithOffset(car->car_master_actor, qv_vector3{}, [&](qv_actor* actor, const qv_vector3& offset) {
    tCrush_data* part = CrushPartOf(actor);
    if (!part) return;
    qv_model* const levels[2] = {CrushLevelModel(actor, 0), CrushLevelModel(actor, 1)};
    if (levels[0]) fn(part, levels[0], offset);
    // An actor may use one model for both levels; visiting it twice would twist it twice.
    if (levels[1] && levels[1] != levels[0]) fn(part, levels[1], offset);
  });
  EndPipeGroup();
}

bool SetUpTwist(tCar_spec* car, const uint16_t angles[3], const qv_vector3& pivot, float far_z) {
  tCar_crush* crush = car->crush_data;
  tTwist& twist = crush->twist;
  qv_bounds3 box;
  QvActorToBounds(&box, car->car_master_actor);
  // The blend divides by the box's width and height: a tree with no extent
  // there (no models at all gives an inside-out box) has nothing to bend.
  for (int k = 0; k < 2; ++k)
    if (!(box.max.v[k] - box.min.v[k] > 0) || !std::isfinite(box.max.v[k] - box.min.v[k])) return false;
  // The box, pivot and blend box must be filled in before SetTwistCorners, and the corners before
  // the models are walked, as each step reads the one before.
  for (int k = 0; k < 3; ++k) {
    twist.box[k] = box.min.v[k];
    twist.box[3 + k] = box.max.v[k];
  }
  twist.pivot = pivot;
  twist.blend_box[0] = box.min.v[0];
  twist.blend_box[1] = box.min.v[1];
  twist.blend_box[2] = far_z;
  twist.blend_box[3] = box.max.v[0] - box.min.v[0];
  twist.blend_box[4] = box.max.v[1] - box.min.v[1];
  // Signed on purpose: negative when the far end lies above the pivot, to match q - far z in
  // BlendDisplacement.
  twist.blend_box[5] = pivot.v[2] - far_z;
  twist.far_above = far_z > pivot.v[2];
  SetTwistCorners(&twist, angles);
  // The list is filled from the start for each twist, so positions saved by an earlier twist are
  // overwritten.
  crush->saved_vertex_count = 0;
  const qv_matrix34 m = TwistMatrix(angles, pivot);
  WalkCarModels(car, [&](tCrush_data* part, qv_model* model, const qv_vector3& offset) {
    TwistModel(model, offset, crush, m);
    part->crushed = 1;
  });
  for (int k = 0; k < 3; ++k) twist.angles[k] = angles[k];
  return true;
}

// Every sample's target twisted again from where it was before the twist.
void RetwistCrushShape(tCrush_shape* shape, const tTwist& twist, const qv_matrix34& m) {
  // Starting from the saved target each time keeps rounding errors from piling up over many small
  // untwist steps.
  for (int s = 0; s < shape->point_count; ++s) {
    shape->samples[s].target = shape->samples[s].saved_target;
    TwistPointWith(&shape->samples[s].target, twist, m);
  }
}

void TwistCrushShape(tCrush_shape* shape, const tTwist& twist, const qv_matrix34& m) {
  if (shape->point_count >= shape->capacity) return;
  const float pivot_z = twist.pivot.v[2];
  const int old_count = shape->point_count;
  int count = old_count;
  // New samples go in behind the existing ones, limited by the free capacity: with 28 of 32 in
  // use, at most 4 are added.
  const int room = std::min(kMax_new_samples, shape->capacity - old_count);
  const tConvex_hull& hull = shape->shape->hull;
  // Adds a sample where a hull edge crosses the pivot plane, so that the shape has a point to bend
  // at. Edges with an end within the clearance are passed over, as a point is already close to the
  // plane there.
  for (int e = 0; e < hull.edge_count && count - old_count < room; ++e) {
    const qv_vector3& a = hull.points[hull.edges[e][0]];
    const qv_vector3& b = hull.points[hull.edges[e][1]];
    const float da = a.v[2] - pivot_z, db = b.v[2] - pivot_z;
    const bool crosses = (da >= 0 && db < 0) || (db >= 0 && da < 0);
    if (!crosses || std::fabs(da) < kEdge_clearance || std::fabs(db) < kEdge_clearance) continue;
    // The share of the way from a to b at which the plane is met: da = 2 and db = -1 give 2/3. The
    // ends lie on opposite sides, each at least the clearance away, so the divisor cannot be 0.
    const float s = da / (da - db);
    qv_vector3& target = shape->samples[count++].target;
    // The z is set to the plane's own value rather than interpolated, so TwistZone finds the point
    // exactly on the plane and turns it rigidly.
    target = {{a.v[0] + s * (b.v[0] - a.v[0]), a.v[1] + s * (b.v[1] - a.v[1]), pivot_z}};
  }
  // The count without the new samples is kept, so that RestoreTwistedSamples can drop them by
  // resetting point_count.
  shape->saved_point_count = old_count;
  shape->point_count = count;
  for (int i = 0; i < count; ++i) {
    shape->samples[i].saved_target = shape->samples[i].target;
    TwistPointWith(&shape->samples[i].target, twist, m);
  }
}

// The straight groove path driving wheel slot i, or NULL.
float* WheelGrooveCentre(tCar_spec* car, int i) {
  // A pivot actor is preferred to the wheel actor when the slot has both.
  qv_actor* actor = car->pivot_actors[i] ? car->pivot_actors[i] : car->wheel_actors[i];
  tGroove_spec* groove = actor ? FindGrooveByActor(actor) : nullptr;
  return groove && groove->path_kind == kGroove_straight ? &groove->path[3] : nullptr;
}

// Puts a wheel's groove centre at to, recording the shift.
void MoveGrooveCentre(float* centre, const qv_vector3& to) {
  const qv_vector3 from = {{centre[0], centre[1], centre[2]}};
  const qv_vector3 shift = {{to.v[0] - from.v[0], to.v[1] - from.v[1], to.v[2] - from.v[2]}};
  // The shift is recorded while centre still holds the old place.
  PipePointShift(reinterpret_cast<const qv_vector3*>(centre), shift);
  for (int k = 0; k < 3; ++k) centre[k] = to.v[k];
}

void SetSteeringBias(tCar_spec* car) {
  const tCar_crush* crush = car->crush_data;
  // A twist about the high plane leaves the steering alone. The exact float comparison holds
  // because the callers here copy the pivot's z straight from twist_low.
  if (crush->twist.pivot.v[2] != crush->twist_low) return;
  float degrees = crush->twist.angles[1] * 360.0f / 65536.0f;
  // Brings the angle into -180..180: 57346 units are about 315 degrees, hence -45, and give a bias
  // of about -1.35.
  if (degrees >= 180) degrees -= 360;
  car->steering_bias = degrees * 0.03f;
}

// The wheel animations and positions twisted again from their saved places.
void RetwistWheels(tCar_spec* car, const qv_matrix34& m) {
  tCar_crush* crush = car->crush_data;
  for (int i = 0; i < 6; ++i) {
    if (float* centre = WheelGrooveCentre(car, i)) {
      qv_vector3 p = crush->saved_wheel_offsets[i];
      TwistPointWith(&p, crush->twist, m);
      MoveGrooveCentre(centre, p);
    }
  }
  for (int i = 0; i < 4; ++i) {
    qv_vector3 p;
    // Wheel positions are kept in scaled world units but the twist works in the body's units, so
    // they are divided by the scale first and multiplied by it afterwards.
    QvVector3Scale(&p, &crush->saved_wheel_positions[i], 1 / kWorld_scale);
    TwistPointWith(&p, crush->twist, m);
    QvVector3Scale(&car->wheel_pos[i], &p, kWorld_scale);
  }
  SetSteeringBias(car);
}

void TwistWheels(tCar_spec* car, const qv_matrix34& m) {
  tCar_crush* crush = car->crush_data;
  // Both saves must come before RetwistWheels, which reads the saved places and overwrites the
  // live ones.
  for (int i = 0; i < 6; ++i)
    if (const float* centre = WheelGrooveCentre(car, i))
      crush->saved_wheel_offsets[i] = {{centre[0], centre[1], centre[2]}};
  for (int i = 0; i < 4; ++i) crush->saved_wheel_positions[i] = car->wheel_pos[i];
  RetwistWheels(car, m);
  SetCarSuspension(car, 1, 1, 1, 0, 0);
  RecordCarWheels(car);
}

// |a| of a signed angle, in turns.
float AngleFraction(int delta) { return float(std::abs(delta)) / 65536.0f; }

float AngleMagnitude(uint16_t a) { return float(a >= kHalf_turn_less ? 65536 - a : a); }

}  // namespace

// Angles beyond the limit return the limit itself, which need not be a whole step: with 12740, an
// angle of 30000 gives 12740, while 12000 is cut to 10920 and 40000 becomes 52796, that is -12740.
uint16_t QuantiseTwistAngle(uint16_t a, uint16_t limit) {
  const uint16_t negative_limit = uint16_t(65536 - limit);
  if (a < kHalf_turn_less && a > limit) return limit;
  if (a > kHalf_turn_less && a < negative_limit) return negative_limit;
  return uint16_t(a / kAngle_step * kAngle_step);
}

void TwistPoint(qv_vector3* point, const tTwist* twist) {
  // Builds the matrix from the stored angles on each call; loops over many points use
  // TwistPointWith with one matrix instead.
  TwistPointWith(point, *twist, TwistMatrix(twist->angles, twist->pivot));
}

int TwistCarFromImpact(tCar_spec* car, const tCrush_impact* impact) {
  const tCar_crush* crush = car->crush_data;
  const tCollision_object* body = car->collision_object;
  if (!crush || !body) return 0;
  const qv_bounds3& bounds = body->local_bounds;
  const float cz = impact->centre.v[2];
  // An impact between the two planes does not twist the car. Beyond one of them, the pivot goes on
  // that plane and the blend runs to the opposite end of the body's box, so the struck end is the
  // one turned rigidly.
  const bool high = cz > crush->twist_high;
  if (!high && !(cz < crush->twist_low)) return 0;
  qv_vector3 pivot = {{0, 0, high ? crush->twist_high : crush->twist_low}};
  const float far_z = high ? bounds.min.v[2] : bounds.max.v[2];
  const qv_vector3& d = impact->direction;
  const float f = impact->amount;
  const float threshold = gCrush_settings.twist_threshold;
  uint16_t x = 0, y = 0;
  if (std::fabs(d.v[2]) > kAxis_dominance) {
    // An end-on blow: every machine tosses the same coin.
    RandomSeed(static_cast<uint32_t>(impact->seed));
    const bool upper = PercentageChance(50);
    pivot.v[1] = upper ? bounds.max.v[1] : bounds.min.v[1];
    // The angle's sign depends on both the pivot's edge and the end being bent: the top edge at
    // the high end and the bottom edge at the low end turn positively, the other two negatively.
    const float s = (upper == high) ? 1.0f : -1.0f;
    // The angle grows with the blow but stays under 90 degrees: a strength equal to the threshold
    // gives 45 degrees, or 8192 units. Quantising makes that 7280 (40 degrees) when positive and
    // 54600 (about -60) when negative.
    x = CrushAngleFromRadians(std::atan2(s * std::fabs(d.v[2]) * f, threshold));
  } else if (std::fabs(d.v[0]) > kAxis_dominance) {
    // The pivot lies on the side the direction points away from.
    pivot.v[0] = d.v[0] >= 0 ? bounds.min.v[0] : bounds.max.v[0];
    const float s = (d.v[0] >= 0) == high ? 1.0f : -1.0f;
    y = CrushAngleFromRadians(std::atan2(s * std::fabs(d.v[0]) * f, threshold));
  } else {
    pivot.v[1] = d.v[1] >= 0 ? bounds.min.v[1] : bounds.max.v[1];
    // The sign test looks reversed from the end-on case because a positive d.v[1] picks the bottom
    // edge; the pairing of edge, end and sign is the same.
    const float s = (d.v[1] >= 0) == high ? -1.0f : 1.0f;
    x = CrushAngleFromRadians(std::atan2(s * std::fabs(d.v[1]) * f, threshold));
  }
  x = QuantiseTwistAngle(x, 12740);  // 70 degrees
  y = QuantiseTwistAngle(y, 9100);   // 50 degrees
  TwistCar(car, x, y, 0, &pivot, far_z);
  const qv_vector3 position = CarRootPosition(car);
  PlayCrushSoundAt(kTwist_sound, &position);
  return 1;
}

// Saves samples, wheels and centre of mass as they stand at the call, so a later untwist leads
// back to the state just before the latest twist.
int TwistCar(tCar_spec* car, uint16_t x, uint16_t y, uint16_t z, const qv_vector3* pivot, float far_z) {
  tCar_crush* crush = car->crush_data;
  tCollision_object* body = car->collision_object;
  if (!crush || !body) return 0;
  // Jointed parts reaching into the bent end come off when over their
  // joint's limit and go back on otherwise.
  for (int i = 0; i < crush->jointed_count; ++i) {
    tLoose_part& part = crush->jointed[i];
    if (!IsPartInTwistZone(part.actor, pivot->v[2], far_z)) continue;
    if (IsPartOverJointLimit(&part))
      DetachPart(car, part.body);
    else
      ReattachPart(car, part.parent, part.actor, part.body);
  }
  // Compacting waits until the loop above has finished, as that loop goes through the jointed list
  // by index.
  CompactCrushPartLists(crush);
  const uint16_t angles[3] = {x, y, z};
  // By now the jointed parts have been dealt with, so a 0 from here does not mean that nothing
  // changed.
  if (!SetUpTwist(car, angles, *pivot, far_z)) return 0;
  const qv_matrix34 m = TwistMatrix(angles, *pivot);
  LoseTwistPowerups(car);
  // Crush changes still pending are applied first, because TwistCrushShape takes edge crossings
  // from the hulls but twists the samples.
  if (crush->changed) ApplyCrushedShapes(car);
  for (int i = 0; i < crush->shape_count; ++i) TwistCrushShape(&crush->shapes[i], crush->twist, m);
  crush->changed = 3;
  ApplyCrushedShapes(car);
  TwistWheels(car, m);
  // Saved before it moves: every untwist step starts again from this value.
  crush->saved_centre = body->centre_of_mass;
  TwistPointWith(&body->centre_of_mass, crush->twist, m);
  SmashAllCarParts(car);
  DamageAllUnits(car, gCrush_settings.twist_damage_min, gCrush_settings.twist_damage_max);
  car->pristine = 0;
  const qv_bounds3& b = body->local_bounds;
  for (int k = 0; k < 3; ++k) {
    // Leaves the middle 70 percent of the body's box on each axis: bounds of -1 to 1 give -0.7 to
    // 0.7. It is taken after the twisted shapes were applied.
    const float inset = 0.15f * (b.max.v[k] - b.min.v[k]);
    crush->crush_box[k] = b.min.v[k] + inset;
    crush->crush_box[3 + k] = b.max.v[k] - inset;
  }
  crush->twisted = 1;
  // The twist's damage is a crash of the car alone: paid to whoever rammed
  // it shortly before, and announced when it wastes the car.
  const int result = DoCarCrashDamage(car, nullptr);
  if (result) UpdateDamageEffects(car);
  // This answers whether the damage call returned nonzero, not whether the car was twisted; 0 is
  // also what the refusals above return.
  return result;
}

// Needs crush data, which UntwistCar checks before calling, but can do without a body.
float UntwistCarStep(tCar_spec* car, uint32_t period, float* remaining) {
  tCar_crush* crush = car->crush_data;
  tCollision_object* body = car->collision_object;
  tTwist& twist = crush->twist;
  // The period is capped at 8192 ms before multiplying, so the limit is at most one full turn of
  // 65536 units and cannot overflow.
  const int limit = static_cast<int>(std::min<uint32_t>(period, 65536 / kUntwist_rate) * kUntwist_rate);
  int deltas[3];
  uint16_t delta_angles[3], new_angles[3];
  float left = 0;
  for (int k = 0; k < 3; ++k) {
    const uint16_t a = twist.angles[k];
    // Small angles go down to 0 and those from 16380 on go up to 65536, which wraps to 0. With a
    // period of 100 ms the limit is 800: 8190 becomes 7390 and 57346 becomes 58146. Taking the
    // smaller of limit and distance keeps a step from running past 0.
    deltas[k] = a >= 16380 ? std::min(65536 - a, limit) : -std::min<int>(a, limit);
    delta_angles[k] = uint16_t(deltas[k]);
    new_angles[k] = uint16_t(a + deltas[k]);
    left += AngleMagnitude(a);
  }
  // Measured before the step and doubled, unlike the return value: a single angle of 8190 gives
  // about 0.25.
  if (remaining) *remaining = 2 * left / 65536.0f;
  // The models: rigid vertices turned by the step, blended ones put where
  // the new angles blend their saved positions.
  for (int k = 0; k < 3; ++k) twist.angles[k] = new_angles[k];
  // The corners must follow the new angles before the models are walked, as UntwistModel blends
  // with them.
  SetTwistCorners(&twist, new_angles);
  const qv_matrix34 delta = TwistMatrix(delta_angles, twist.pivot);
  WalkCarModels(
      car, [&](tCrush_data*, qv_model* model, const qv_vector3& offset) { UntwistModel(model, offset, crush, delta); });
  // Samples, wheels and centre of mass from their saved places.
  const qv_matrix34 m = TwistMatrix(new_angles, twist.pivot);
  for (int i = 0; i < crush->shape_count; ++i) RetwistCrushShape(&crush->shapes[i], twist, m);
  crush->changed = 3;
  RetwistWheels(car, m);
  if (body) {
    body->centre_of_mass = crush->saved_centre;
    TwistPointWith(&body->centre_of_mass, twist, m);
  }
  // At angles 0 the saved values are copied back directly, which removes the rounding left by the
  // matrix and drops the samples the twist added.
  if (!new_angles[0] && !new_angles[1] && !new_angles[2]) {
    crush->twisted = 0;
    RestoreTwistedSamples(car);
    RestoreTwistedWheels(car);
    if (body) body->centre_of_mass = crush->saved_centre;
  }
  // The turns made in this step, summed over the axes: 800 units on one axis give about 0.012.
  return AngleFraction(deltas[0]) + AngleFraction(deltas[1]) + AngleFraction(deltas[2]);
}

// A car without crush data or without a twist is left as it is, and the loop stops as soon as a
// step clears the twisted flag.
void UntwistCar(tCar_spec* car) {
  // 2000 ms turns back 16000 units: more than any blow bends a car, but a
  // twist a peer sent can be larger, and a car twisted again before it is
  // whole would save its twisted shape as its loaded one.
  for (int step = 0; step < kUntwist_steps && car->crush_data && car->crush_data->twisted; ++step)
    UntwistCarStep(car, kUntwist_period, nullptr);
}

void RestoreTwistedSamples(tCar_spec* car) {
  tCar_crush* crush = car->crush_data;
  for (int i = 0; i < crush->shape_count; ++i) {
    tCrush_shape& shape = crush->shapes[i];
    // Lowering the count first discards the samples added on the pivot plane; the remaining ones
    // get their old targets.
    shape.point_count = shape.saved_point_count;
    for (int s = 0; s < shape.point_count; ++s) shape.samples[s].target = shape.samples[s].saved_target;
  }
  // Marks the shapes as changed without applying them; ApplyCrushedShapes is not called here.
  crush->changed = 3;
}

void RestoreTwistedWheels(tCar_spec* car) {
  tCar_crush* crush = car->crush_data;
  for (int i = 0; i < 6; ++i)
    if (float* centre = WheelGrooveCentre(car, i)) MoveGrooveCentre(centre, crush->saved_wheel_offsets[i]);
  // Copied without scaling, as the saved positions are in the same units as wheel_pos.
  for (int i = 0; i < 4; ++i) car->wheel_pos[i] = crush->saved_wheel_positions[i];
  SetCarSuspension(car, 1, 1, 1, 0, 0);
  car->steering_bias = 0;
}

int CycleTestTwist() {
  static int calls;
  tCar_spec* car = &gProgram_state.player_car;
  const tCar_crush* crush = car->crush_data;
  // The count goes up even when the car cannot be twisted, so the sequence moves on with each
  // call.
  const int which = calls++ % 5;
  if (!crush || !car->collision_object) return calls;
  const qv_bounds3& b = car->collision_object->local_bounds;
  const float low = crush->twist_low, high = crush->twist_high;
  const float far_of_low = b.max.v[2], far_of_high = b.min.v[2];
  // About 45 degrees; 65536 - 8190 = 57346 is the same bend the other way.
  const uint16_t bend = 8190;
  qv_vector3 pivot;
  // The first four cases bend the low end about its top, bottom, min x and max x edges, with the
  // same signs TwistCarFromImpact would choose. The last turns the high end about z around the
  // middle of the box, which no impact does, since TwistCarFromImpact passes 0 for z.
  switch (which) {
    case 0:
      pivot = {{0, b.max.v[1], low}};
      TwistCar(car, uint16_t(65536 - bend), 0, 0, &pivot, far_of_low);
      break;
    case 1:
      pivot = {{0, b.min.v[1], low}};
      TwistCar(car, bend, 0, 0, &pivot, far_of_low);
      break;
    case 2:
      pivot = {{b.min.v[0], 0, low}};
      TwistCar(car, 0, uint16_t(65536 - bend), 0, &pivot, far_of_low);
      break;
    case 3:
      pivot = {{b.max.v[0], 0, low}};
      TwistCar(car, 0, bend, 0, &pivot, far_of_low);
      break;
    default:
      pivot = {{(b.min.v[0] + b.max.v[0]) / 2, (b.min.v[1] + b.max.v[1]) / 2, high}};
      TwistCar(car, 0, 0, bend, &pivot, far_of_high);
      break;
  }
  return calls;
}
