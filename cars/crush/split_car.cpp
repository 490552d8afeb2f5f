// Cutting a car in two, dividing its collision shapes, and the spare halves.
#include "cars/crush/split_car.h"

#include <algorithm>
#include <utility>

#include "cars/car_animation.h"
#include "cars/car_damage.h"
#include "cars/car_physics.h"
#include "cars/car_set_up.h"
#include "cars/crush/car_splitting.h"
#include "cars/crush/crush_impacts.h"
#include "cars/crush/crush_parts_local.h"
#include "cars/crush/jointed_parts.h"
#include "cars/crush/welding.h"
#include "cars/crush_data.h"
#include "cars/crush_set_up.h"
#include "cars/crush_settings.h"
#include "effects/particles/flames.h"
#include "effects/smash/smash_queue.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "game/net/network.h"
#include "game/records/car.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_recording.h"
#include "game/roster/non_car_list.h"
#include "physics/zolt/zolt.h"
#include "platform/platform.h"
#include "services/actor_helpers.h"
#include "services/fatal_errors.h"

namespace {

qv_vector3 Sub(const qv_vector3& a, const qv_vector3& b) {
  qv_vector3 out;
  QvVector3Sub(&out, &a, &b);
  return out;
}
// a + t (b - a)
qv_vector3 Between(const qv_vector3& a, const qv_vector3& b, float t) {
  qv_vector3 out = Sub(b, a);
  QvVector3Scale(&out, &out, t);
  QvVector3Accumulate(&out, &a);
  return out;
}
// The two points an edge crossing the cut gives, 5 cm either side of the
// plane: the first for the kept side's shape, the second for the half's.
// kept_side > 0 >= lost_side are the ends' signed distances from the plane.
std::pair<qv_vector3, qv_vector3> MakeSplitPointPair(const qv_vector3& kept, const qv_vector3& lost, float kept_side,
                                                     float lost_side) {
  const float span = kept_side - lost_side;
  return {Between(kept, lost, (kept_side - kSplit_point_offset) / span),
          Between(kept, lost, (kept_side + kSplit_point_offset) / span)};
}
qv_vector3 PointOf(const qv_matrix34& m, const qv_vector3& p) {
  qv_vector3 out;
  QvMatrix34ApplyPoint(&out, &p, &m);
  return out;
}

constexpr int kLeast_shape_points = 4;

float SideOf(const float plane[4], const qv_vector3& p) {
  return plane[0] * p.v[0] + plane[1] * p.v[1] + plane[2] * p.v[2] - plane[3];
}

void RequireSplittableShape(const tCollision_shape* shape) {
  if (!shape || (shape->kind != kZolt_shape_polyhedron && shape->kind != kZolt_shape_polygon))
    PDFatalError("Oooh no. I can't split that sort of shape, Mrs Jabberwok.");
}

// A side's shape: its points prepared, or empty below four points.
void FinishSplitShape(tCollision_shape* shape, int count) {
  tConvex_hull& hull = shape->hull;
  shape->kind = kZolt_shape_polyhedron;
  hull.point_count = count;
  if (count >= kLeast_shape_points) {
    ZoltPrepareShape(shape);
    return;
  }
  hull.point_count = hull.edge_count = hull.face_count = 0;
}

// What the body's mass and inertia are multiplied by during a physics step
// (a cut made there saves them as they are outside it).
float MassFactor(const tCar_spec* car) { return car->mass_multiplier != 0 ? car->mass_multiplier : 1; }

// Everything a cut needs, found before anything changes.
struct tSplit_plan {
  int axis;
  float cut;  // where the plane crosses the body's box along the axis
  int half_index;
  bool recycle;
  tSplit_masses masses;
};

int FindSpareHalf(bool* recycle) {
  for (int h = 0; h < kCrush_half_slots; ++h) {
    if (gCrush_half_slots[h] && gCrush_half_slots[h]->driver == kDriver_free) {
      *recycle = false;
      return h;
    }
  }
  const tNon_car_spec* oldest = gCrush_half_slots[gNext_half_slot];
  if (!oldest || oldest->driver != kHalf_in_use) return -1;
  *recycle = true;
  return gNext_half_slot;
}

// The car's shapes divide within the room the car's work shapes and a
// half's four 10-point shapes have, leaving each side some shape. A cut
// that would leave a side only empty shapes is refused, the car staying
// whole: a body with no shape meets nothing and falls through the world.
bool ShapesDivide(const tCar_crush* crush, const float plane[4]) {
  int used = 0;
  bool car_side = false, half_side = false;
  for (int i = 0; i < crush->shape_count; ++i) {
    const tCrush_shape& shape = crush->shapes[i];
    if (shape.excluded) continue;
    tSplit_counts counts;
    if (!shape.work_shape || used == kCrush_half_shapes || !CountSplitPoints(&shape, plane, &counts) ||
        counts.kept > shape.work_shape->hull.capacity || counts.lost > kCrush_half_shape_points)
      return false;
    ++used;
    car_side |= counts.kept >= kLeast_shape_points;
    half_side |= counts.lost >= kLeast_shape_points;
  }
  return car_side && half_side;
}

int PlanSplit(const tCar_spec* car, const float plane[4], tSplit_plan* plan) {
  const tCar_crush* crush = car->crush_data;
  const tCollision_object* body = car->collision_object;
  if (!crush || crush->split || !body || !crush->half_actor || !crush->half_model_actor || !car->car_model_actor)
    return 0;
  if (!ShapesDivide(crush, plane)) return 0;
  plan->half_index = FindSpareHalf(&plan->recycle);
  if (plan->half_index < 0) return 0;
  // A recycled half leaves its place in the world and the list to the new one;
  // a free half with no room there would hang where it was cut, outside
  // the physics, never falling or being hit.
  if (!plan->recycle && (ZoltGetFreeBodySlots() <= 0 || gActive_non_car_count >= kMax_active_non_cars)) return 0;
  plan->axis = SplitAxisOf(plane);
  plan->cut = PlaneCrossingAlong(plane, plan->axis, &body->local_bounds);
  const int a = plan->axis;
  plan->masses = DivideMassAtCut(body->mass / MassFactor(car), body->local_bounds.min.v[a], body->local_bounds.max.v[a],
                                 body->centre_of_mass.v[a], plan->cut);
  // A cut at an end of the box, or with the centre of mass there (a plane
  // received from a peer is not held off the ends), leaves a piece of no
  // mass, whose every push and inertia would divide by zero.
  return plan->masses.low_mass > 0 && plan->masses.high_mass > 0;
}

// A spare half still in use by another car leaves the world, and the parts
// jointed to it are lost from their car.
void RecycleHalf(tNon_car_spec* half) {
  if (qv_actor* actor = half->car_master_actor) {
    actor->type_data = nullptr;
    PipeActorMatrix(half->car_ID, actor);
    if (actor->parent) {
      PipeActorRelink(actor, nullptr);
      QvActorRemove(actor);
    }
  }
  while (tCollision_object* part = half->collision_object->child) LoseHangingPart(part);
  ReleaseSplitHalf(half);
}

// The car model actor's children by the side of the cut (model frame plane).
void DivideChildActors(tCar_spec* car, tCar_crush* crush, const float plane[4]) {
  qv_actor* next = nullptr;
  for (qv_actor* child = car->car_model_actor->children; child; child = next) {
    next = child->next;
    qv_matrix34 m;
    GetActorMatrix(child, &m);
    const bool wheel =
        std::find(std::begin(car->wheel_actors), std::end(car->wheel_actors), child) != std::end(car->wheel_actors) ||
        std::find(std::begin(car->pivot_actors), std::end(car->pivot_actors), child) != std::end(car->pivot_actors);
    if (wheel) {
      if (SideOf(plane, {{m.m[3][0], m.m[3][1], m.m[3][2]}}) < 0) MoveCarActorUnder(child, crush->half_model_actor);
      continue;
    }
    const qv_model* model = Level0ModelOf(child);
    if (!model) continue;
    const bool low_kept = SideOf(plane, PointOf(m, model->bounds.min)) > 0;
    const bool high_kept = SideOf(plane, PointOf(m, model->bounds.max)) > 0;
    if (low_kept != high_kept) {
      // Astride the cut: gone until the car is welded.
      if (crush->lost_count == kMax_lost_parts) continue;
      PipeActorRelink(child, nullptr);
      QvActorRemove(child);
      crush->lost_parts[crush->lost_count++] = child;
    } else if (!low_kept) {
      MoveCarActorUnder(child, crush->half_model_actor);
      SetActorModelLevel(child, 0);
    }
  }
}

void SaveBody(tSaved_body* saved, const tCollision_object* body, float k) {
  saved->actor = body->actor;
  saved->mass = body->mass / k;
  QvVector3InvScale(&saved->inertia, &body->inertia, k);
  saved->centre_of_mass = body->centre_of_mass;
  saved->local_bounds = body->local_bounds;
  saved->second_bounds = body->query_bounds;
  saved->gravity_step = body->step_weight;
  saved->velocity = body->velocity;
  saved->angular_velocity = body->angular_velocity;
}

// One piece's mass, centre, inertia and motion from the saved whole (steps
// 13-15): mass m_i and centre c_i along the axis; the other piece's are
// m_o and c_o.
void GivePiece(tCollision_object* body, const tSaved_body& saved, int a, float m_i, float c_i, float m_o, float c_o) {
  const float g = saved.centre_of_mass.v[a];
  const float share = m_i / saved.mass;
  body->mass = m_i;
  body->centre_of_mass = saved.centre_of_mass;
  body->centre_of_mass.v[a] = c_i;
  const float apart = m_i * (c_i - g) * (c_i - g) + m_o * (c_o - g) * (c_o - g);
  for (int b = 0; b < 3; ++b) body->inertia.v[b] = (b == a ? saved.inertia.v[b] : saved.inertia.v[b] - apart) * share;
  const qv_matrix34& m = saved.actor->t.t.mat;
  body->angular_velocity = saved.angular_velocity;
  const qv_vector3 arm = Sub(body->centre_of_mass, saved.centre_of_mass);
  qv_vector3 turn, turn_world;
  QvVector3Cross(&turn, &saved.angular_velocity, &arm);
  QvMatrix34ApplyVector(&turn_world, &turn, &m);
  QvVector3Add(&body->velocity, &saved.velocity, &turn_world);
  QvMatrix34TransposeApplyVector(&body->local_velocity, &body->velocity, &m);
  body->asleep = 0;
}

// Steps 16 and 17: the shapes of each side, the wheel lines in front.
void DivideShapes(tCar_crush* crush, tCollision_object* body, tCollision_object* half_body, int half_index,
                  const float plane[4]) {
  tCollision_shape* firsts[2] = {nullptr, nullptr};
  tCollision_shape** links[2] = {&firsts[0], &firsts[1]};
  auto append = [&](int side, tCollision_shape* shape) {
    if (shape->hull.point_count == 0) return;
    *links[side] = shape;
    links[side] = &shape->next;
  };
  int used = 0;
  for (int i = 0; i < crush->shape_count; ++i) {
    tCrush_shape& shape = crush->shapes[i];
    if (shape.excluded) continue;
    tCollision_shape* half_shape = gCrush_half_shapes[half_index][used++];
    SplitCrushShape(&shape, shape.work_shape, half_shape, plane);
    append(0, shape.work_shape);
    append(1, half_shape);
  }
  for (; used < kCrush_half_shapes; ++used) FinishSplitShape(gCrush_half_shapes[half_index][used], 0);
  *links[0] = *links[1] = nullptr;
  for (tCollision_shape* line : crush->wheel_lines) {
    if (!line) continue;
    const int side = SideOf(plane, line->wire.points[0]) > 0 ? 0 : 1;
    line->next = firsts[side];
    firsts[side] = line;
  }
  body->shapes = firsts[0];
  half_body->shapes = firsts[1];
}

// Step 19: jointed parts anchored on the lost side hang on the half.
void MoveJointedParts(tCollision_object* body, tCollision_object* half_body, const float plane[4]) {
  bool moved = false;
  tCollision_object* next = nullptr;
  for (tCollision_object* part = body->child; part; part = next) {
    next = part->next;
    if (!part->joint || SideOf(plane, part->joint->parent_anchor) >= 0) continue;
    if (part->actor) PipeActorMatrix(PartBodyKey(part), part->actor);
    ZoltDetachBody(part);
    ZoltAttachChildBody(half_body, part);
    moved = true;
  }
  if (moved) ZoltRefreshBodyContacts(body);
}

}  // namespace

int CountSplitPoints(const tCrush_shape* crush_shape, const float plane[4], tSplit_counts* counts) {
  RequireSplittableShape(crush_shape->shape);
  const tConvex_hull& hull = crush_shape->shape->hull;
  // Past 16 points a cut would keep the first 16 and drop the rest from
  // both sides, so the car and its half would lose that part of the shape
  // and pass through what it should meet: such a shape is not cut.
  if (hull.point_count > kMax_split_shape_points) return 0;
  *counts = {0, 0};
  for (int i = 0; i < hull.point_count; ++i) ++(SideOf(plane, hull.points[i]) > 0 ? counts->kept : counts->lost);
  for (int e = 0; e < hull.edge_count; ++e) {
    const int a = hull.edges[e][0], b = hull.edges[e][1];
    if (a >= hull.point_count || b >= hull.point_count) return 0;
    if ((SideOf(plane, hull.points[a]) > 0) != (SideOf(plane, hull.points[b]) > 0)) {
      ++counts->kept;
      ++counts->lost;
    }
  }
  return 1;
}

int SplitCrushShape(const tCrush_shape* crush_shape, tCollision_shape* work, tCollision_shape* half,
                    const float plane[4]) {
  tSplit_counts counts;
  if (!CountSplitPoints(crush_shape, plane, &counts) || counts.kept > work->hull.capacity ||
      counts.lost > half->hull.capacity)
    return 0;
  const tConvex_hull& hull = crush_shape->shape->hull;
  const int n = hull.point_count;
  float side[kMax_split_shape_points];
  int kept = 0, lost = 0;
  for (int i = 0; i < n; ++i) {
    side[i] = SideOf(plane, hull.points[i]);
    if (side[i] > 0)
      work->hull.points[kept++] = hull.points[i];
    else
      half->hull.points[lost++] = hull.points[i];
  }
  for (int e = 0; e < hull.edge_count; ++e) {
    int k = hull.edges[e][0], l = hull.edges[e][1];
    if ((side[k] > 0) == (side[l] > 0)) continue;
    if (side[k] <= 0) std::swap(k, l);
    const auto [work_point, half_point] = MakeSplitPointPair(hull.points[k], hull.points[l], side[k], side[l]);
    work->hull.points[kept++] = work_point;
    half->hull.points[lost++] = half_point;
  }
  FinishSplitShape(work, kept);
  FinishSplitShape(half, lost);
  return 1;
}

tSplit_masses DivideMassAtCut(float m, float lo, float hi, float g, float c) {
  const float A = c - lo, B = hi - c, W = A + B;
  const float q = (g - lo) * A / W;
  const float r = (A - q) * A;
  tSplit_masses out;
  out.low_mass = m * r / (r + q * B);
  out.high_mass = m - out.low_mass;
  out.low_centre = std::min(lo + q, c - kSplit_centre_margin);
  out.high_centre = std::max(lo + A + B * (g - lo) / W, c + kSplit_centre_margin);
  return out;
}

int SplitCar(tCar_spec* car, const float plane[4]) {
  tSplit_plan plan;
  if (!PlanSplit(car, plane, &plan)) return 0;
  tCar_crush* crush = car->crush_data;
  tCollision_object* body = car->collision_object;
  // 2, 3, 7. The car shows its kept side, the half's model the other.
  if (!CutCarModel(car, plane)) return 0;
  // 4, 5. The half.
  tNon_car_spec* half = gCrush_half_slots[plan.half_index];
  if (plan.recycle) {
    RecycleHalf(half);
    gNext_half_slot = (gNext_half_slot + 1) % kCrush_half_slots;
  }
  qv_actor* half_actor = crush->half_actor;
  half->driver = kHalf_in_use;
  half->disabled = 0;
  half->car_master_actor = half_actor;
  half_actor->type_data = half;
  half->car_ID = gNet_mode != eNet_mode_none ? car->car_ID : NextPartBodyId();
  half->owner_car = car;
  half->collided_since_step = 0;
  half->last_toucher = nullptr;
  half->step_time_override = -1.0f;
  half->net_state_pending = 0;  // a state the slot's last half was sent is not this half's
  tCollision_object* half_body = half->collision_object;
  *half_body = tCollision_object{};
  half_body->owner = half;
  half_body->owner_kind = 1;
  half_body->actor = half_actor;
  // 8.
  SmashAllCarParts(car);
  // 9. The half stands where the car stands.
  qv_actor* root = car->car_master_actor;
  qv_actor* world = root->parent ? root->parent : gMoving_actors_root;
  PipeActorRelink(half_actor, world);
  if (half_actor->parent) QvActorRemove(half_actor);
  QvActorAdd(world, half_actor);
  half_actor->t.type = QV_TRANSFORM_MATRIX34;
  GetActorMatrix(root, &half_actor->t.t.mat);
  PipeActorMatrix(half->car_ID, half_actor);
  crush->half_model_actor->t.type = QV_TRANSFORM_MATRIX34;
  GetActorMatrix(car->car_model_actor, &crush->half_model_actor->t.t.mat);
  // 10, 11.
  const qv_vector3 offset = CarModelOffset(car);
  const float model_plane[4] = {plane[0], plane[1], plane[2],
                                plane[3] - (plane[0] * offset.v[0] + plane[1] * offset.v[1] + plane[2] * offset.v[2])};
  DivideChildActors(car, crush, model_plane);
  ClearLooseParts();
  // 12-15. Mass, centres, inertia and motion of the two pieces.
  SaveBody(&crush->saved_body, body, MassFactor(car));
  const tSaved_body& saved = crush->saved_body;
  half_body->matrix = body->matrix;
  half_body->surface_normal = body->surface_normal;
  half_body->surface_distance = body->surface_distance;
  half_body->special_volume = body->special_volume;
  half_body->step_weight = saved.gravity_step;
  half_body->face_stamp = uint16_t(ZoltGetWorld()->face_generation - 2);
  const tSplit_masses& m = plan.masses;
  const bool car_low = plane[plan.axis] < 0;
  const float car_mass = car_low ? m.low_mass : m.high_mass, half_mass = car_low ? m.high_mass : m.low_mass;
  const float car_centre = car_low ? m.low_centre : m.high_centre;
  const float half_centre = car_low ? m.high_centre : m.low_centre;
  GivePiece(body, saved, plan.axis, car_mass, car_centre, half_mass, half_centre);
  GivePiece(half_body, saved, plan.axis, half_mass, half_centre, car_mass, car_centre);
  ZoltSetTreeAsleep(body, 0);
  // 16-18. Shapes, wheel lines, suspension and bounds.
  DivideShapes(crush, body, half_body, plan.half_index, plane);
  crush->state_changed = 1;
  for (float& travel : car->susp_distance) travel = car->ride_height;
  ZoltCalcBodyBounds(body);
  ZoltCalcBodyBounds(half_body);
  car->lowest_point = GetCarLowestPoint(car);
  car->wheels_on_ground = 0;
  // 19, 20. Jointed parts of the lost side, and the half in the world.
  MoveJointedParts(body, half_body, plane);
  ActivateNonCarInTick(half);
  ZoltAddBodyMovingNow(half_body, &half_body->matrix, &half_body->velocity, &half_body->angular_velocity);
  if (half_body->child) ZoltRefreshBodyContacts(half_body);
  // 21-24.
  crush->split = 1;
  car->pristine = 0;
  std::copy(plane, plane + 4, crush->split_plane);
  if (plan.axis != 1) {
    // Cut upright: no wheels to drive on, and an opponent is out of the race.
    car->no_wheel_physics = 1;
    car->revs = 0;
    if (car->driver == kDriver_opponent) MarkCarWasted(car);
  }
  DamageAllUnits(car, gCrush_settings.split_damage_min, gCrush_settings.split_damage_max);
  PipeCarCut(car->car_ID, std::span<const float, 4>(plane, 4), 1);
  DiagnosticPrintf("Car %s is cut in two along %c at %.3f", car->name, "xyz"[plan.axis], double(plan.cut));
  return 1;
}

void ReleaseSplitHalf(tNon_car_spec* half) {
  if (!half) return;
  for (int h = 0; h < kCrush_half_slots; ++h) {
    if (gCrush_half_slots[h] != half) continue;
    tCollision_shape** link = &half->collision_object->shapes;
    for (tCollision_shape* shape : gCrush_half_shapes[h]) {
      *link = shape;
      link = &shape->next;
    }
    *link = nullptr;
  }
  ReleaseCrushPoolSlot(half);
  half->owner_car = nullptr;
}
