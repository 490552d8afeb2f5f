// The run-time crush set-up of a car, the start-up pools and the race reset.
#include "cars/crush_set_up.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "cars/car_physics.h"
#include "cars/car_set_up.h"
#include "cars/crush/crush_impacts.h"
#include "cars/crush/crush_processing.h"
#include "cars/crush/crush_smashables.h"
#include "cars/crush/net_crush_items.h"
#include "cars/crush_data.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "game/net/net_player_list.h"
#include "game/net/network.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/world/actor_transforms.h"
#include "physics/zolt/zolt.h"
#include "platform/platform.h"
#include "services/actor_helpers.h"
#include "services/fatal_errors.h"
#include "services/memory_classes.h"
#include "services/vector_helpers.h"
#include "services/world_scale.h"

// Builds a car's crush state from its loaded models and collision body, and keeps fixed pools of
// bodies, shapes and joints for pieces that come loose. SetUpCarCrush leads the car side in a set
// order: it swaps the body's shapes for roomier copies, sorts their points into zones, works out
// flap hinges, detach anchors and part masses, and last writes a record per model vertex from
// those results. DisposeCarCrush gives the body its own shapes back. The pools are filled by
// AllocateCrushPools; afterwards slots change state through their driver field, and a race reset
// clears them without allocating.
tNon_car_spec* gPart_slots[kCrush_part_slots];
tPhysics_joint* gPart_joints[kCrush_joints];
int gNext_recycled_part;
tNon_car_spec* gCrush_half_slots[kCrush_half_slots];
tCollision_shape* gCrush_half_shapes[kCrush_half_slots][kCrush_half_shapes];
int gNext_half_slot;
uint16_t gPart_body_id = kFirst_part_body_id;

namespace {

constexpr float kPacked_range = 10.0f;

// Memory comes back zeroed and a failure ends in a fatal error that names what, so callers use the
// result untested. They also lean on the zeros: a new pool slot's driver is already
// kPart_slot_free, and MarkFlapVertices reads flags that were never written.
template <typename T>
T* Allocate(size_t count, const char* what, uint8_t mem_class = kMem_crush_data) {
  return static_cast<T*>(CallocOrFatal(static_cast<uint32_t>(count), sizeof(T), mem_class, what));
}

// Calls fn on every actor of the tree, pre-order.
void ForEachActor(qv_actor* actor, const std::function<void(qv_actor*)>& fn) {
  // The next link is read only after a child's whole subtree is done, so fn must not unlink or
  // free the actor it is given.
  fn(actor);
  for (qv_actor* child = actor->children; child; child = child->next) ForEachActor(child, fn);
}

qv_vector3 BoundsCentre(const qv_bounds3& b) {
  return {{(b.min.v[0] + b.max.v[0]) / 2, (b.min.v[1] + b.max.v[1]) / 2, (b.min.v[2] + b.max.v[2]) / 2}};
}

float BoundsVolume(const qv_bounds3& b) {
  return (b.max.v[0] - b.min.v[0]) * (b.max.v[1] - b.min.v[1]) * (b.max.v[2] - b.min.v[2]);
}

float DistanceSquared(const qv_vector3& a, const qv_vector3& b) {
  qv_vector3 d;
  QvVector3Sub(&d, &a, &b);
  return QvVector3LengthSquared(&d);
}

// The model's vertex nearest point; the first of equals wins.
uint16_t NearestVertex(const qv_model* model, const qv_vector3& point) {
  uint16_t best = 0;
  float best_d = 0;
  for (int v = 0; v < model->nvertices; ++v) {
    float d = DistanceSquared(model->vertices[v].p, point);
    if (v == 0 || d < best_d) {
      best = static_cast<uint16_t>(v);
      best_d = d;
    }
  }
  return best;
}

// Corner k of a box: bit 0 maximum x, bit 1 maximum y, bit 2 maximum z.
qv_vector3 Corner(const qv_bounds3& b, int k) {
  // Corner 5 (bits 0 and 2) is maximum x, minimum y, maximum z; corners k and 7 - k are opposite.
  return {{(k & 1 ? b.max : b.min).v[0], (k & 2 ? b.max : b.min).v[1], (k & 4 ? b.max : b.min).v[2]}};
}

// The part's entry in its crush data file, named with its line.
[[noreturn]] void BadCrushFile(const tCar_crush* crush, const tCrush_data* part, const char* why) {
  FatalErrorInFile(kFatal_file_corrupted, nullptr, crush->file_name, part->line, false, why);
}

void CheckVertex(int v, const qv_model* model, const tCrush_data* part, const tCar_crush* crush) {
  if (v < 0 || v >= model->nvertices) BadCrushFile(crush, part, "a vertex number beyond the part's model");
}

// Every vertex number the part's entry gave must name a vertex of its model.
void CheckPartVertices(const tCrush_data* part, const qv_model* model, const tCar_crush* crush) {
  // SetUpPartCrushData runs this before SetUpFlap and SetUpDetachAnchor, which index the vertex
  // array with these numbers and do not test them.
  if (const tFlap_data* flap = part->flap) {
    CheckVertex(flap->hinge_vertex_1, model, part, crush);
    CheckVertex(flap->hinge_vertex_2, model, part, crush);
    CheckVertex(flap->edge_vertex, model, part, crush);
  }
  if (const tDetach_data* detach = part->detach) {
    for (int i = 0; i < detach->point_count; ++i) CheckVertex(detach->points[i], model, part, crush);
    // For other behaviours joint_vertex is not an input: SetUpDetachAnchor computes it.
    if (detach->behaviour == kDetach_joint_index) CheckVertex(detach->joint_vertex, model, part, crush);
  }
}

// Detach anchors in the parent's model: the vertices nearest the part's box corners.
void SetUpDetachBodyVertices(qv_actor* actor) {
  tCrush_data* part = CrushPartOf(actor);
  qv_model* model = Level0ModelOf(actor);
  qv_model* parent_model = Level0ModelOf(actor->parent);
  if (!part || !part->detach || !model || !parent_model || parent_model->nvertices == 0) return;
  qv_matrix34 m;
  GetActorMatrix(actor, &m);
  qv_vector3 lo, hi;
  // After the transform lo and hi are the two ends of one box diagonal in the parent's space; if
  // the actor is turned they need no longer be its smallest and largest coordinates.
  QvMatrix34ApplyPoint(&lo, &model->bounds.min, &m);
  QvMatrix34ApplyPoint(&hi, &model->bounds.max, &m);
  part->detach->body_vertex_1 = NearestVertex(parent_model, lo);
  part->detach->body_vertex_2 = NearestVertex(parent_model, hi);
}

// Every shape is a polyhedron: the car file's reader takes no other kind for
// a car with crush data.
void SetUpCrushShapes(tCar_crush* crush, tCollision_object* body) {
  int n = 0;
  for (tCollision_shape* s = body->shapes; s; s = s->next) ++n;
  crush->shape_count = n;
  crush->shapes = n ? Allocate<tCrush_shape>(size_t(n), "crush shapes") : nullptr;
  tCollision_shape* first = nullptr;
  tCollision_shape** link = &first;
  int i = 0;
  for (tCollision_shape* s = body->shapes; s; s = s->next, ++i) {
    tCrush_shape& c = crush->shapes[i];
    int points = s->hull.point_count;
    c.point_count = points;
    c.capacity = points + kCrush_shape_room;
    c.shape = ZoltNewPolyhedronShape(c.capacity, kMem_crush_data);
    c.work_shape = ZoltNewPolyhedronShape(c.capacity, kMem_crush_data);
    if (!c.shape || !c.work_shape) FatalError(kFatal_out_of_memory, "crush shape");
    c.samples = Allocate<tCrush_sample>(size_t(c.capacity), "crush samples");
    for (int p = 0; p < points; ++p) {
      c.shape->hull.points[p] = s->hull.points[p];
      tCrush_sample& sample = c.samples[p];
      sample.initial = sample.current = sample.target = sample.saved_target = s->hull.points[p];
    }
    c.shape->hull.point_count = points;
    ZoltPrepareShape(c.shape);
    *link = c.shape;
    // Linking at the tail keeps the list in the body's order, so crush->shapes[i] stays the copy
    // of the i-th original.
    link = &c.shape->next;
  }
  // The originals are parked, not freed: the body carries the copies from here on, and
  // DisposeCarCrush puts this list back.
  crush->body_shapes = body->shapes;
  body->shapes = first;
}

void WidenBounds(qv_bounds3* b, const qv_vector3& p) {
  for (int a = 0; a < 3; ++a) {
    b->min.v[a] = std::min(b->min.v[a], p.v[a]);
    b->max.v[a] = std::max(b->max.v[a], p.v[a]);
  }
}

void SortList(float* values, int count, bool decreasing) {
  if (decreasing)
    std::sort(values, values + count, std::greater<float>());
  else
    std::sort(values, values + count);
}

void SetUpCrushZones(tCar_crush* crush, tCar_spec* car) {
  qv_bounds3 box{{{1e30f, 1e30f, 1e30f}}, {{-1e30f, -1e30f, -1e30f}}};
  for (const qv_vector3& w : car->wheel_pos) {
    qv_vector3 p;
    QvVector3InvScale(&p, &w, kWorld_scale);
    WidenBounds(&box, p);
  }
  for (qv_actor* wheel : car->wheel_actors) {
    if (!wheel || !wheel->model || !car->car_model_actor) continue;
    qv_matrix34 m;
    ActorToActorTransform(&m, wheel, car->car_model_actor);
    // Only the translation row is used: a rotation in the wheel's transform does not turn its
    // bounds, they are just moved.
    qv_vector3 offset{{m.m[3][0], m.m[3][1], m.m[3][2]}};
    qv_vector3 lo, hi;
    QvVector3Add(&lo, &wheel->model->bounds.min, &offset);
    QvVector3Add(&hi, &wheel->model->bounds.max, &offset);
    WidenBounds(&box, lo);
    WidenBounds(&box, hi);
  }
  for (int a = 0; a < 3; ++a) {
    for (int side = 0; side < 2; ++side) {
      int n = crush->limit_counts[a][side];
      float* zones = crush->zones[a][side];
      std::copy(crush->limits[a][side], crush->limits[a][side] + n, zones);
      // Side 0 gets the wheel box's maximum and sorts downwards, side 1 its minimum and sorts
      // upwards. With side 0 limits -0.9 and -0.4 and a wheel maximum of 0.3, the zones are 0.3,
      // -0.4, -0.9 and the count is 3. The limits themselves are left as they were.
      zones[n] = side == 0 ? box.max.v[a] : box.min.v[a];
      crush->zone_counts[a][side] = n + 1;
      SortList(zones, n + 1, side == 0);
    }
  }
  for (int s = 0; s < crush->shape_count; ++s) {
    tCrush_shape& shape = crush->shapes[s];
    for (int p = 0; p < shape.point_count; ++p) {
      tCrush_sample& sample = shape.samples[p];
      int found = 0;
      sample.zone = GetCrushZoneCode(&sample.initial, crush->zones, crush->zone_counts, &found);
      sample.weight = found ? 1.0f : 0.0f;
    }
  }
}

void SetUpWheelLines(tCar_crush* crush, const tCar_spec* car) {
  for (int w = 0; w < 4; ++w) {
    tCollision_shape* line = ZoltNewWireFrameShape(2, 1, kMem_crush_data);
    if (!line) FatalError(kFatal_out_of_memory, "wheel line");
    // The line runs from the wheel's position, scaled down by kWorld_scale, straight to height 0.
    QvVector3InvScale(&line->wire.points[0], &car->wheel_pos[w], kWorld_scale);
    line->wire.points[1] = line->wire.points[0];
    line->wire.points[1].v[1] = 0;
    line->wire.edges[0][0] = 0;
    line->wire.edges[0][1] = 1;
    ZoltPrepareShape(line);
    crush->wheel_lines[w] = line;
  }
}

void SetUpFlap(qv_actor* actor, tCrush_data* part, const qv_model* model, const qv_bounds3& body_box) {
  tFlap_data* flap = part->flap;
  const qv_vector3& h1 = model->vertices[flap->hinge_vertex_1].p;
  const qv_vector3& h2 = model->vertices[flap->hinge_vertex_2].p;
  const qv_vector3& edge = model->vertices[flap->edge_vertex].p;
  // Fixes which side of the flap counts as outside. n is (edge - h1) x (h2 - h1), and swapping the
  // hinge ends turns it round. With h1 (0,0,0), h2 (1,0,0) and edge (0,1,0), n is (0,0,-1): for d
  // (0,0,1) the dot product is -1 and the order stays, for d (0,0,-1) it is 1 and the ends swap.
  // MarkFlapVertices takes the product the other way round, so its normal then does not point
  // against d.
  if (!(flap->flap_flags & kFlap_keep_hinge_order)) {
    qv_vector3 a, b, n, part_centre = BoundsCentre(model->bounds), body_centre = BoundsCentre(body_box), d;
    QvVector3Sub(&a, &edge, &h1);
    QvVector3Sub(&b, &h2, &h1);
    QvVector3Cross(&n, &a, &b);
    QvVector3Sub(&d, &part_centre, &body_centre);
    if (QvVector3Dot(&n, &d) > 0) std::swap(flap->hinge_vertex_1, flap->hinge_vertex_2);
  }
  qv_model* parent_model = Level0ModelOf(actor->parent);
  if (!parent_model || parent_model->nvertices == 0)
    PDFatalError("I can't cope flapping bit doesn't have a valid parent");
  qv_matrix34 m;
  GetActorMatrix(actor, &m);
  qv_vector3 p;
  // h1 and h2 still refer to the ends as they were before a swap, so the hinge is read through
  // flap again from here on.
  QvMatrix34ApplyPoint(&p, &model->vertices[flap->hinge_vertex_1].p, &m);
  flap->body_vertex = NearestVertex(parent_model, p);
  QvMatrix34ApplyPoint(&p, &model->vertices[flap->edge_vertex].p, &m);
  flap->body_edge_vertex = NearestVertex(parent_model, p);
  // Half the distance from the second hinge end to the edge vertex: 0.6 apart gives 0.3. It
  // depends on the final hinge order, so it comes after the swap.
  flap->push_limit = std::sqrt(DistanceSquared(model->vertices[flap->hinge_vertex_2].p, edge)) / 2;
}

// The corner of the part's box that anchors it, and the face of the body's
// box it hangs nearest.
void SetUpDetachAnchor(qv_actor* actor, tCar_spec* car, tDetach_data* detach, const qv_model* model,
                       const qv_bounds3& body_box) {
  qv_matrix34 m;
  ActorToActorTransform(&m, actor, car->car_master_actor);
  if (detach->behaviour == kDetach_joint_index) {
    const qv_vector3& joint = model->vertices[detach->joint_vertex].p;
    float best = 0;
    for (int k = 0; k < 8; ++k) {
      float d = DistanceSquared(Corner(model->bounds, k), joint);
      if (k == 0 || d < best) {
        best = d;
        detach->axis_signs = static_cast<uint8_t>(k);
      }
    }
  } else {
    // The joint vertex is not given in this case, so the corner lying nearest to a face plane of
    // the body's box is chosen, on either side of the plane. Equal distances keep the lower corner
    // number.
    float best = 0;
    for (int k = 0; k < 8; ++k) {
      qv_vector3 local = Corner(model->bounds, k), c;
      QvMatrix34ApplyPoint(&c, &local, &m);
      for (int a = 0; a < 3; ++a) {
        float d = std::min(std::fabs(c.v[a] - body_box.min.v[a]), std::fabs(body_box.max.v[a] - c.v[a]));
        if ((k == 0 && a == 0) || d < best) {
          best = d;
          detach->axis_signs = static_cast<uint8_t>(k);
        }
      }
    }
    detach->joint_vertex = static_cast<int16_t>(NearestVertex(model, Corner(model->bounds, detach->axis_signs)));
  }
  qv_vector3 local_centre = BoundsCentre(model->bounds), c;
  QvMatrix34ApplyPoint(&c, &local_centre, &m);
  // The index is the face number kept in axis: 0 and 1 for x minimum and maximum, 3 for y maximum,
  // 4 and 5 for z. Entry 2 only holds the place of the y minimum, which is never chosen. A centre
  // 0.1 inside maximum x and 0.3 or more from the other faces gives 1.
  const float distances[6] = {c.v[0] - body_box.min.v[0], body_box.max.v[0] - c.v[0], 0,
                              body_box.max.v[1] - c.v[1], c.v[2] - body_box.min.v[2], body_box.max.v[2] - c.v[2]};
  int best = 0;
  for (int face = 1; face < 6; ++face)
    if (face != 2 && std::fabs(distances[face]) < std::fabs(distances[best])) best = face;
  detach->axis = static_cast<uint8_t>(best);
}

void SetUpPartCrushData(tCar_spec* car, tCar_crush* crush) {
  tCollision_object* body = car->collision_object;
  qv_bounds3 body_box = body ? body->local_bounds : qv_bounds3{};
  float body_volume = body ? BoundsVolume(body->query_bounds) : 0;
  // A part's mass is its box volume times the car's density. A body of mass 1.2 in a query box of
  // volume 6 has density 0.2, so a part of volume 0.5 gets 0.1. Without a body the density is 0
  // and each part gets the floor of 0.01, as does a flat part whose box has no volume.
  float density = body && body_volume > 0 ? body->mass / body_volume : 0;
  ForEachActor(car->car_model_actor, [&](qv_actor* actor) {
    tCrush_data* part = CrushPartOf(actor);
    qv_model* model = Level0ModelOf(actor);
    if (!part || !model) return;
    CheckPartVertices(part, model, crush);
    part->mass = std::max(BoundsVolume(model->bounds) * density, 0.01f);
    if (part->flap) SetUpFlap(actor, part, model, body_box);
    if (part->detach) {
      part->detach->car = car;
      SetUpDetachAnchor(actor, car, part->detach, model, body_box);
    }
  });
}

void SetUpCrushVertexTables(tCar_spec* car, tCar_crush* crush) {
  int total = 0;
  ForEachActor(car->car_model_actor, [&](qv_actor* actor) {
    tLod_table* table = LodTableOf(actor);
    if (!table || !table->crush_data) return;
    for (int level = 0; level < 2; ++level) {
      qv_model* model = table->models[level];
      auto* block = model ? static_cast<tCrush_model*>(model->user) : nullptr;
      if (!block || model->nvertices == 0) continue;
      if (block->vertices) QvMemFree(block->vertices);
      block->vertices = Allocate<tCrush_vertex>(model->nvertices, "crush vertices");
      block->vertex_count = model->nvertices;
      total += model->nvertices;
      for (int v = 0; v < model->nvertices; ++v) {
        tCrush_vertex& cv = block->vertices[v];
        PackVectorTo16Bit(&cv.initial, &model->vertices[v].p, -kPacked_range, kPacked_range);
        cv.zone = GetCrushZoneCode(&model->vertices[v].p, crush->limits, crush->limit_counts, nullptr);
        cv.smashable = kCrush_vertex_no_smashable;
      }
      // Flap vertex numbers refer to the level-0 model, so level 1 gets no flap marks here. The
      // marks need the hinge order that SetUpFlap settled in the earlier pass.
      if (level == 0) {
        if (table->crush_data->flap) MarkFlapVertices(model, table->crush_data, block);
        BindCrushSmashables(actor, table->crush_data, block, crush->file_name);
      }
    }
  });
  if (crush->saved_vertices) QvMemFree(crush->saved_vertices);
  crush->saved_vertices = total ? Allocate<tPacked_vector3>(size_t(total), "saved crush vertices") : nullptr;
  crush->saved_vertex_capacity = total;
  crush->saved_vertex_count = 0;
}

tCollision_object* NewPoolBody(tNon_car_spec* owner) {
  auto* body = Allocate<tCollision_object>(1, "crush pool body", kMem_collision_object);
  body->owner = owner;
  body->owner_kind = 1;
  return body;
}

tNon_car_spec* NewPoolSlot(int shape_count, int shape_points) {
  auto* slot = Allocate<tNon_car_spec>(1, "crush pool slot", kMem_detached_bit_non_car_spec);
  slot->collision_object = NewPoolBody(slot);
  slot->step_time_override = -1.0f;  // stepped by the physics' own sub-step
  tCollision_shape** link = &slot->collision_object->shapes;
  for (int i = 0; i < shape_count; ++i) {
    *link = ZoltNewPolyhedronShape(shape_points, kMem_crush_data);
    if (!*link) FatalError(kFatal_out_of_memory, "crush pool shape");
    link = &(*link)->next;
  }
  return slot;
}

// Clears the caller's pointer, so a second call does nothing. It frees whatever shapes the body
// lists at that moment, which is why FreeCrushPools empties a half's list first.
void FreePoolSlot(tNon_car_spec*& slot) {
  if (!slot) return;
  if (slot->collision_object) {
    if (slot->collision_object->shapes) ZoltFreeShapeList(slot->collision_object->shapes);
    QvMemFree(slot->collision_object);
  }
  QvMemFree(slot);
  slot = nullptr;
}

}  // namespace

float PointSegmentDistanceSquared(const qv_vector3* p, const qv_vector3* a, const qv_vector3* b) {
  qv_vector3 ab, ap;
  QvVector3Sub(&ab, b, a);
  QvVector3Sub(&ap, p, a);
  float length_squared = QvVector3LengthSquared(&ab);
  // t is the place of p's projection along a-b, 0 at a and 1 at b. For p (3,4,0), a (0,0,0), b
  // (1,0,0), t is 3, clamped to 1, and the result is 4 + 16 = 20. When a and b coincide t is 0 and
  // the squared distance to a is returned.
  float t = length_squared > 0 ? QvVector3Dot(&ap, &ab) / length_squared : 0;
  t = std::clamp(t, 0.0f, 1.0f);
  qv_vector3 closest;
  QvVector3Scale(&closest, &ab, t);
  QvVector3Accumulate(&closest, a);
  return DistanceSquared(*p, closest);
}

void MarkFlapVertices(const qv_model* model, const tCrush_data* part, tCrush_model* table) {
  const tFlap_data* flap = part->flap;
  const qv_vector3& a = model->vertices[flap->hinge_vertex_1].p;
  const qv_vector3& b = model->vertices[flap->hinge_vertex_2].p;
  const qv_vector3& c = model->vertices[flap->edge_vertex].p;
  qv_vector3 ab, ac, n;
  QvVector3Sub(&ab, &b, &a);
  QvVector3Sub(&ac, &c, &a);
  QvVector3Cross(&n, &ab, &ac);
  // plane and the tolerance are lengths, so they can be compared only with a unit normal.
  QvVector3Normalise(&n, &n);
  float plane = QvVector3Dot(&n, &a);
  int count = std::min<int>(model->nvertices, table->vertex_count);
  for (int v = 0; v < count; ++v) {
    const qv_vector3& p = model->vertices[v].p;
    // Both tests must hold. The tolerance is negative, so a vertex slightly behind the plane still
    // counts, while one close to the hinge does not, whatever its side.
    bool swings = PointSegmentDistanceSquared(&p, &a, &b) > kFlap_hinge_distance_squared &&
                  QvVector3Dot(&n, &p) - plane > kFlap_plane_tolerance;
    uint8_t& flags = table->vertices[v].flags;
    flags = static_cast<uint8_t>(swings ? flags | kCrush_vertex_flap : flags & ~kCrush_vertex_flap);
  }
}

void SetUpCarCrush(tCar_spec* car) {
  tCar_crush* crush = car->crush_data;
  if (!crush) return;
  SetCarModelLevel(car, 0);
  if (!crush->half_actor) {
    crush->half_actor = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    crush->half_model_actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
    if (!crush->half_actor || !crush->half_model_actor) FatalError(kFatal_out_of_memory, "car half actor");
    crush->half_actor->identifier = QvResStrDup(crush->half_actor, "Sx?!");
    crush->half_model_actor->t.type = QV_TRANSFORM_MATRIX34;
    QvActorAdd(crush->half_actor, crush->half_model_actor);
  }
  if (car->car_model_actor) {
    qv_matrix34 m;
    GetActorMatrix(car->car_model_actor, &m);
    crush->half_model_actor->t.type = QV_TRANSFORM_MATRIX34;
    crush->half_model_actor->t.t.mat = m;
    ForEachActor(car->car_model_actor, SetUpDetachBodyVertices);
  }
  tCollision_object* body = car->collision_object;
  if (body) {
    for (int a = 0; a < 3; ++a) {
      int& low = crush->limit_counts[a][0];
      int& high = crush->limit_counts[a][1];
      // The body's box, widened by the margin, joins the limits already held. It is added before
      // the zones are built, since they copy the limits, and the counts grow with each call.
      crush->limits[a][0][low++] = body->local_bounds.min.v[a] - kCrush_bound_margin;
      crush->limits[a][1][high++] = body->local_bounds.max.v[a] + kCrush_bound_margin;
    }
    SetUpCrushShapes(crush, body);
  }
  // Needs the shapes' samples and the added limits. It copies and sorts into zones of its own, so
  // the limits may still be unsorted here.
  SetUpCrushZones(crush, car);
  SetUpCarCrushNetState(crush);
  SetUpWheelLines(crush, car);
  if (car->car_model_actor) SetUpPartCrushData(car, crush);
  for (int a = 0; a < 3; ++a) {
    // Same directions as the zones: the low side falls, the high side rises. This has to be done
    // before SetUpCrushVertexTables hands the limits to GetCrushZoneCode.
    SortList(crush->limits[a][0], crush->limit_counts[a][0], true);
    SortList(crush->limits[a][1], crush->limit_counts[a][1], false);
  }
  if (car->car_model_actor) SetUpCrushVertexTables(car, crush);
}

void SetUpCarCrushNetState(tCar_crush* crush) {
  crush->crush_sequence = 0;
  crush->received_crush_sequence = 0;
  if (gNet_mode != eNet_mode_host) return;
  if (!crush->net_acks) crush->net_acks = Allocate<tCrush_ack>(kCrush_net_acks, "crush acknowledgements");
  // Entry i - 1 waits for player i; the host is player 0.
  for (int i = 1; i <= kCrush_net_acks; ++i)
    crush->net_acks[i - 1] = {i < gNumber_of_net_players ? NetPlayerID(i) : 0, 0};
}

void DisposeCarCrush(tCar_crush* crush, tCar_spec* car) {
  if (!crush) return;
  if (crush->half_actor) {
    if (crush->half_actor->parent) QvActorRemove(crush->half_actor);
    QvActorFree(crush->half_actor);
  }
  // Done before the copies are freed, or the body would list freed shapes. crush->shapes being set
  // shows that body_shapes holds the originals.
  if (car && car->collision_object && crush->shapes) car->collision_object->shapes = crush->body_shapes;
  for (int i = 0; i < crush->shape_count; ++i) {
    tCrush_shape& s = crush->shapes[i];
    if (s.shape) ZoltFreeShape(s.shape);
    if (s.work_shape) ZoltFreeShape(s.work_shape);
    if (s.samples) QvMemFree(s.samples);
  }
  if (crush->shapes) QvMemFree(crush->shapes);
  if (crush->net_acks) QvMemFree(crush->net_acks);
  for (tCollision_shape* line : crush->wheel_lines)
    if (line) ZoltFreeShape(line);
  if (crush->saved_vertices) QvMemFree(crush->saved_vertices);
  // The car's link is cleared only if it leads to this state, so a car already given another one
  // keeps it.
  if (car && car->crush_data == crush) car->crush_data = nullptr;
  QvMemFree(crush);
}

uint16_t NextPartBodyId() {
  if (gPart_body_id >= kPart_body_id_end) gPart_body_id = kFirst_part_body_id;
  return gPart_body_id++;
}

void ReleaseCrushPoolSlot(tNon_car_spec* slot) {
  if (!slot) return;
  DeactivateNonCarInTick(slot);
  slot->driver = kPart_slot_free;
  // The actor may belong to another object by now, so its link is cleared only if it still leads
  // to this slot.
  if (slot->car_master_actor && slot->car_master_actor->type_data == slot) slot->car_master_actor->type_data = nullptr;
  ZoltRemoveBody(slot->collision_object);
}

void AllocateCrushPools() {
  FreeCrushPools();
  for (tNon_car_spec*& slot : gPart_slots) slot = NewPoolSlot(1, kCrush_part_shape_points);
  for (tPhysics_joint*& joint : gPart_joints) {
    joint = ZoltNewJoint(kCrush_joint_limits, kMem_physics_joint);
    if (!joint) FatalError(kFatal_out_of_memory, "crush joint");
    joint->limit_count = kCrush_joint_limits;
  }
  for (int h = 0; h < kCrush_half_slots; ++h) {
    tNon_car_spec* slot = gCrush_half_slots[h] = NewPoolSlot(kCrush_half_shapes, kCrush_half_shape_points);
    tCollision_shape* shape = slot->collision_object->shapes;
    for (tCollision_shape*& kept : gCrush_half_shapes[h]) {
      kept = shape;
      shape = shape->next;
    }
  }
}

void FreeCrushPools() {
  for (tNon_car_spec*& slot : gPart_slots) FreePoolSlot(slot);
  for (tPhysics_joint*& joint : gPart_joints) {
    if (joint) ZoltFreeJoint(joint);
    joint = nullptr;
  }
  for (int h = 0; h < kCrush_half_slots; ++h) {
    // A half's list may hold only some of its shapes, and a car's wheel lines.
    if (gCrush_half_slots[h]) gCrush_half_slots[h]->collision_object->shapes = nullptr;
    for (tCollision_shape*& shape : gCrush_half_shapes[h]) {
      if (shape) ZoltFreeShape(shape);
      shape = nullptr;
    }
    FreePoolSlot(gCrush_half_slots[h]);
  }
  gNext_recycled_part = gNext_half_slot = 0;
}

void ResetCrushForRace() {
  ClearCrushQueues();
  ClearNetPartQueues();
  gNext_loose_time = 0;
  for (tPhysics_joint* joint : gPart_joints)
    if (joint) joint->kind = kZolt_joint_free;
  // The last race's parts went with its cars: no slot keeps their actors.
  for (tNon_car_spec* slot : gPart_slots) {
    if (!slot) continue;
    // ReleaseCrushPoolSlot is not used here, as it would read type_data through an actor that is
    // gone.
    slot->driver = kPart_slot_free;
    slot->car_master_actor = nullptr;
    slot->owner_car = nullptr;
    tCollision_object* body = slot->collision_object;
    body->actor = nullptr;
    // The joints were all marked free above, so a body must not keep one that another part may
    // soon take.
    body->joint = nullptr;
    body->parent = body->child = body->next = nullptr;
  }
  gNext_recycled_part = 0;
  gNext_half_slot = 0;
  ResetCrushPartCounter();
}
