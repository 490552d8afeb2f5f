// Denting at contact points, the impact queue and the part and flap queues.
#include "cars/crush/crush_impacts.h"

#include <algorithm>
#include <cmath>

#include "cars/crush/impact_crush.h"
#include "cars/crush_data.h"
#include "cars/crush_set_up.h"
#include "cars/crush_settings.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "game/hooks/up_calls.h"
#include "game/records/car.h"
#include "game/records/net_mode.h"
#include "physics/zolt/zolt.h"
#include "services/world_scale.h"

// Turns contact points into dents and into work for later. For a dent, the points are reduced to
// distinct ones, a quick bounding-box test drops models too far away, and vertices near the points
// move along the push until the limit box stops them. Car-to-car hits, parts to loosen and flap
// changes only wait here, in fixed-size arrays filled from the front that ProcessCrush works
// through.
tCar_impacts gCrush_impacts[kMax_impacted_cars];
tLoose_entry gLoose_parts[kMax_loose_parts];
int gLoose_part_count;
tFlap_request gFlap_requests[kMax_flap_requests];
int gFlap_request_count;

namespace {

constexpr float kTiny_length = 2.3841858e-7f;  // 2^-22
// Squared world units to squared metres: 47.609997, the reciprocal of the
// float of 1/6.9^2, a step below the float of 6.9^2.
constexpr float kWorld_scale_squared = 1 / (1 / (kWorld_scale * kWorld_scale));
constexpr float kPerpendicular_dot = 0.001f;  // rectangle corner test
constexpr float kMain_axis_component = 0.707107f;

float DistanceSquared(const qv_vector3& a, const qv_vector3& b) {
  qv_vector3 d;
  QvVector3Sub(&d, &a, &b);
  return QvVector3LengthSquared(&d);
}

// The parameter of p along edge e from c, clamped to 0..1 (0 for a zero edge).
float EdgeParameter(const qv_vector3& p, const qv_vector3& c, const qv_vector3& e) {
  float length_squared = QvVector3LengthSquared(&e);
  if (length_squared <= 0) return 0;
  qv_vector3 d;
  QvVector3Sub(&d, &p, &c);
  return std::clamp(QvVector3Dot(&d, &e) / length_squared, 0.0f, 1.0f);
}

// Projects p on the triangle's plane and checks the projection against each edge in turn. Inside
// all three, the height above the plane is the distance; otherwise the first edge it lies beyond
// decides.
float TriangleDistanceSquared(const qv_vector3& p, const qv_vector3* t) {
  qv_vector3 e1, e2, n;
  QvVector3Sub(&e1, &t[1], &t[0]);
  QvVector3Sub(&e2, &t[2], &t[0]);
  QvVector3Cross(&n, &e1, &e2);
  float length = QvVector3Length(&n);
  // A triangle without area has no normal, so a fixed unit vector avoids dividing by a length near
  // zero.
  if (length > kTiny_length)
    QvVector3Scale(&n, &n, 1 / length);
  else
    n = {{1, 0, 0}};
  qv_vector3 d;
  QvVector3Sub(&d, &p, &t[0]);
  float height = QvVector3Dot(&d, &n);
  qv_vector3 q;  // p projected on the plane
  QvVector3Scale(&q, &n, -height);
  QvVector3Accumulate(&q, &p);
  for (int k = 0; k < 3; ++k) {
    const qv_vector3& a = t[k];
    const qv_vector3& b = t[(k + 1) % 3];
    const qv_vector3& c = t[(k + 2) % 3];
    qv_vector3 ab, aq, ac, side_q, side_c;
    QvVector3Sub(&ab, &b, &a);
    QvVector3Sub(&aq, &q, &a);
    QvVector3Sub(&ac, &c, &a);
    QvVector3Cross(&side_q, &ab, &aq);
    QvVector3Cross(&side_c, &ab, &ac);
    // The product is negative when q and the third corner lie on opposite sides of ab, whichever
    // way the triangle winds. The distance is measured from p, not q, so the height is included.
    if (QvVector3Dot(&side_q, &n) * QvVector3Dot(&side_c, &n) < 0) return PointSegmentDistanceSquared(&p, &a, &b);
  }
  return height * height;
}

// Clamps p's position along each edge separately, which gives the nearest point only because the
// edges are perpendicular. With corner (0,0,0), edges (2,0,0) and (0,1,0) and p (3,0.5,0), s is
// 1.5 clamped to 1 and t is 0.5, so q is (2,0.5,0) and the result is 1.
float RectangleDistanceSquared(const qv_vector3& p, const qv_vector3* r) {
  auto perpendicular = [&](int corner, int i, int j) {
    qv_vector3 e1, e2;
    QvVector3Sub(&e1, &r[i], &r[corner]);
    QvVector3Sub(&e2, &r[j], &r[corner]);
    return std::fabs(QvVector3Dot(&e1, &e2)) <= kPerpendicular_dot;
  };
  int corner = 2, i = 0, j = 1;
  if (perpendicular(0, 1, 2)) {
    corner = 0, i = 1, j = 2;
  } else if (perpendicular(1, 0, 2)) {
    corner = 1, i = 0, j = 2;
  }
  qv_vector3 e1, e2;
  QvVector3Sub(&e1, &r[i], &r[corner]);
  QvVector3Sub(&e2, &r[j], &r[corner]);
  float s = EdgeParameter(p, r[corner], e1);
  float t = EdgeParameter(p, r[corner], e2);
  qv_vector3 q = r[corner], step;
  QvVector3Scale(&step, &e1, s);
  QvVector3Accumulate(&q, &step);
  QvVector3Scale(&step, &e2, t);
  QvVector3Accumulate(&q, &step);
  return DistanceSquared(p, q);
}

// Looks at the actor alone, so a waiting request to open also blocks one to shut.
bool IsAlreadyRequested(const qv_actor* actor) {
  for (int i = 0; i < gFlap_request_count; ++i)
    if (gFlap_requests[i].actor == actor) return true;
  return false;
}

struct tDoor_walk {
  tCar_spec* car;
};

// Walks the actor and its descendants depth first. The open state is read now, while the change
// itself waits for ApplyFlapRequests.
void ToggleDoorsOfActorTree(qv_actor* actor, tCar_spec* car) {
  const tCrush_data* part = CrushPartOf(actor);
  if (part && part->flap && part->flap->door && gFlap_request_count < kMax_flap_requests &&
      !IsAlreadyRequested(actor)) {
    if (part->flap->open)
      QueueFlapRequest(actor, car, 0, 0.0f);
    else
      QueueFlapRequest(actor, car, 1, kDoor_open_spin);
  }
  for (qv_actor* child = actor->children; child; child = child->next) ToggleDoorsOfActorTree(child, car);
}

int ToggleDoorsOfBody(tCollision_object* body, void* user) {
  if (body->actor) ToggleDoorsOfActorTree(body->actor, static_cast<tDoor_walk*>(user)->car);
  return 0;
}

}  // namespace

void ClearLooseParts() { gLoose_part_count = 0; }
void ClearFlapRequests() { gFlap_request_count = 0; }

void ClearCrushQueues() {
  for (tCar_impacts& entry : gCrush_impacts) entry = {};
  ClearLooseParts();
  ClearFlapRequests();
}

// Only the first four inputs are examined, not the first four different ones: A, A, B, C, D gives
// A, B, C. out needs room for kMax_impact_points.
int MakeDistinctPoints(int n, const qv_vector3* points, qv_vector3* out) {
  int kept = 0;
  for (int i = 0; i < std::min(n, kMax_impact_points); ++i) {
    const qv_vector3& p = points[i];
    bool seen = std::any_of(
        out, out + kept, [&](const qv_vector3& q) { return q.v[0] == p.v[0] && q.v[1] == p.v[1] && q.v[2] == p.v[2]; });
    if (!seen) out[kept++] = p;
  }
  return kept;
}

float PointSetDistanceSquared(const qv_vector3* p, int n, const qv_vector3* points) {
  switch (n) {
    case 0:
      return 0;
    case 1:
      return DistanceSquared(*p, points[0]);
    case 2:
      return PointSegmentDistanceSquared(p, &points[0], &points[1]);
    case 3:
      return TriangleDistanceSquared(*p, points);
    default:
      return RectangleDistanceSquared(*p, points);
  }
}

int IsModelOutOfCrushReach(const qv_model* model, int n, const qv_vector3* points, float radius_squared) {
  const qv_vector3& lo = model->bounds.min;
  const qv_vector3& hi = model->bounds.max;
  float limit = DistanceSquared(hi, lo) + radius_squared;
  return PointSetDistanceSquared(&lo, n, points) > limit || PointSetDistanceSquared(&hi, n, points) > limit;
}

// Points, push and limits must be in the model's own coordinates, since they are compared with its
// vertices directly.
void CrushModelAtPoints(qv_model* model, int n, const qv_vector3* points, const qv_vector3* push,
                        const float limits[6]) {
  if (!model || n < 1) return;
  qv_vector3 distinct[kMax_impact_points];
  n = MakeDistinctPoints(n, points, distinct);
  const float radius_squared = gCrush_settings.impact_radius_squared;
  if (IsModelOutOfCrushReach(model, n, distinct, radius_squared)) return;
  qv_vector3 u{{1, 0, 0}};
  float length = QvVector3Length(push);
  if (length > kTiny_length) QvVector3Scale(&u, push, 1 / length);
  // The threshold lies just above the square root of one half, so at most one component of a unit
  // vector can exceed it; (0.8, 0.6, 0) gives axis 0.
  int a = std::fabs(u.v[0]) > kMain_axis_component ? 0 : std::fabs(u.v[1]) > kMain_axis_component ? 1 : 2;
  // No push along the dominant axis (a push along the x-y diagonal leaves z
  // dominant with a zero component): the room below would divide by zero
  // (0/0 for a vertex on a face of the box), and vertices beyond one face
  // would get an unbounded room and be pushed sideways. Nothing moves.
  if (push->v[a] == 0) return;
  for (int v = 0; v < model->nvertices; ++v) {
    qv_vector3& p = model->vertices[v].p;
    float d = PointSetDistanceSquared(&p, n, distinct);
    if (d > radius_squared) continue;
    float f = 1 - std::sqrt(d * kWorld_scale_squared);
    if (f == 0) continue;
    // Each quotient is the share of the push that brings the vertex to one of the box's two faces
    // on this axis; the smaller belongs to the nearer face. With faces at -0.8 and 0.8, a vertex
    // at -1 and a push of 0.5, the shares are 3.6 and 0.4, so it moves at most 0.2 and stops at
    // -0.8. A vertex already between the faces gets zero or less and stays put.
    float room = std::min((limits[3 + a] - p.v[a]) / push->v[a], (limits[a] - p.v[a]) / push->v[a]);
    f = room > 0 ? std::min(f, room) : 0;
    if (f == 0) continue;
    qv_vector3 move;
    QvVector3Scale(&move, push, f);
    QvVector3Accumulate(&p, &move);
  }
  DeferModelUpdate(model);
}

// Softness scales the push before the limits are applied, so it changes how far a vertex moves but
// not the face it stops at.
int CrushCrushableModel(const tCrushable_model* crushable, int n, const qv_vector3* points, const qv_vector3* push) {
  if (!crushable) return 0;
  qv_vector3 scaled;
  QvVector3Scale(&scaled, push, crushable->softness);
  CrushModelAtPoints(crushable->model, n, points, &scaled, crushable->limits);
  return 0;
}

void CrushDroneModel(tCollision_object* body, int n, const qv_vector3* points, const qv_vector3* push) {
  CrushCrushableModel(gAi_calls.drone_crush_target(body), n, points, push);
}

void CrushFromCarImpact(tCar_spec* car, int n, const qv_vector3* points, const qv_vector3* impact, int32_t seed) {
  tCar_crush* crush = car ? car->crush_data : nullptr;
  if (!crush || crush->split || n < 1) return;
  float length = QvVector3Length(impact);
  float amount = length * car->damage_multiplier;
  // The negated comparison refuses a NaN amount as well, and the length test guards the division
  // below.
  if (!(amount > gCrush_settings.car_impact_threshold) || length <= 0) return;
  tCrush_impact hit{};
  hit.amount = std::min(amount, kMax_impact_amount);
  QvVector3Scale(&hit.direction, impact, 1 / length);
  hit.count = MakeDistinctPoints(n, points, hit.points);
  for (int i = 0; i < hit.count; ++i) QvVector3Accumulate(&hit.centre, &hit.points[i]);
  QvVector3Scale(&hit.centre, &hit.centre, 1.0f / float(hit.count));
  hit.seed = seed;
  // Takes the car's own entry or the first free one. Entries are freed all together, so a free one
  // never has the car's entry behind it.
  for (tCar_impacts& entry : gCrush_impacts) {
    if (entry.car && entry.car != car) continue;
    if (!entry.car) {
      entry.car = car;
      entry.count = 1;
      entry.impacts[0] = hit;
    } else if (entry.count < kMax_car_impacts) {
      entry.impacts[entry.count++] = hit;
    } else {
      // All four places are full. With 3, 5, 2 and 7 queued, a new 4 replaces the 2, while a new 2
      // is dropped because an equal amount does not replace.
      tCrush_impact* weakest = &entry.impacts[0];
      for (tCrush_impact& queued : entry.impacts)
        if (queued.amount < weakest->amount) weakest = &queued;
      if (hit.amount > weakest->amount) *weakest = hit;
    }
    return;
  }
}

// With no car the jointed check is skipped and the entry is still queued; LoosenOnePart then
// throws it away.
void QueuePartToLoosen(qv_actor* actor, tCar_spec* car) {
  if (gNet_mode != eNet_mode_none && gNet_mode != eNet_mode_host) return;
  if (gLoose_part_count >= kMax_loose_parts) return;
  const tCrush_data* part = CrushPartOf(actor);
  if (!part || !part->detach) return;
  for (int i = 0; i < gLoose_part_count; ++i)
    if (gLoose_parts[i].actor == actor) return;
  if (const tCar_crush* crush = car ? car->crush_data : nullptr)
    for (int i = 0; i < crush->jointed_count; ++i)
      if (crush->jointed[i].actor == actor) return;
  gLoose_parts[gLoose_part_count++] = {actor, car};
}

void QueueFlapRequest(qv_actor* actor, tCar_spec* car, int open, float spin) {
  if (gFlap_request_count >= kMax_flap_requests || IsAlreadyRequested(actor)) return;
  gFlap_requests[gFlap_request_count++] = {actor, car, open, spin};
}

void ToggleCarDoors() {
  tCar_spec* car = gRace_calls.get_viewed_car();
  if (!car || !car->collision_object) return;
  tDoor_walk walk{car};
  ZoltForEachBodyInTree(car->collision_object, ToggleDoorsOfBody, &walk);
}
