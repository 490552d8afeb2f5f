// Cutting a car in two: the cutting plane and the side of a cut a point is on.
#include "cars/crush/car_splitting.h"

#include <algorithm>
#include <cmath>

#include "cars/crush/split_car.h"
#include "cars/crush_data.h"
#include "cars/crush_set_up.h"
#include "cars/crush_settings.h"
#include "cars/vehicle_model.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "game/records/car.h"
#include "physics/zolt/zolt.h"
#include "services/helpers.h"
#include "services/vector_helpers.h"

namespace {

// Cosine of 45 degrees: an axis is the main one when the unit normal lies within that angle of it.
constexpr float kMain_axis_component = 0.707107f;
// A line's normal component below this is too small to divide by, so the line is then solved for
// the other axis.
constexpr float kLeast_line_component = 0.001f;
constexpr float kShortest_normal = 2.3841858e-7f;  // 2^-22
constexpr float kNormal_range = 1;
constexpr float kDistance_range = 10;

// Normalises the horizontal normal (x, z); (1, 0, 0) when degenerate.
void UnitHorizontal(float plane[4], float x, float z) {
  // Fills the first three entries only; the plane's distance is left to the caller, who must work
  // it out from this unit normal.
  const float length = std::sqrt(x * x + z * z);
  if (length <= kShortest_normal) {
    plane[0] = 1;
    plane[2] = 0;
  } else {
    plane[0] = x / length;
    plane[2] = z / length;
  }
  plane[1] = 0;
}

// The two ends of the line u-coordinate = (c - nv v) / nu at v = lo and v =
// hi, snapped along u; their mean must lie in the middle half of the box.
int SnapLineEnds(float ends[2], float c, float nu, float nv, const qv_bounds3& box, int u, int v) {
  // nu must not be near zero, which FindSplitPlane checks before it chooses the axis to solve for.
  ends[0] = (c - nv * box.min.v[v]) / nu;
  ends[1] = (c - nv * box.max.v[v]) / nu;
  const float lo = box.min.v[u], hi = box.max.v[u];
  if (!SnapToSplitGrid(&ends[0], kSplit_grid_step, lo, hi) || !SnapToSplitGrid(&ends[1], kSplit_grid_step, lo, hi))
    return 0;
  // In a box from -2 to 2 the mean must lie between -1 and 1. A slanting cut may thus end near a
  // border as long as its middle is central.
  const float quarter = (hi - lo) / 4;
  const float mean = (ends[0] + ends[1]) / 2;
  return mean >= lo + quarter && mean <= hi - quarter;
}

}  // namespace

int SnapToSplitGrid(float* value, float step, float low, float high) {
  // The step is stretched so that a whole number of cells fills the range. From 0 to 1 with step
  // 0.3 there are 3 cells of 0.333, and 0.4 snaps to 0.333.
  float k = std::round((high - low) / step);
  // A range shorter than half a step would round to no cells and a division by zero.
  if (k < 1) k = 1;
  const float s = (high - low) / k;
  const float j = std::round((*value - low) / s);
  // A value less than half a cell outside is pulled to the border, one further out fails and stays
  // unchanged. The negated form also refuses a result that is not a number.
  if (!(j >= 0 && j <= k)) return 0;
  *value = low + s * j;
  return 1;
}

int SplitAxisOf(const float plane[4]) {
  if (std::fabs(plane[0]) > kMain_axis_component) return 0;
  // An exact diagonal between x and z passes neither test and counts as z.
  return std::fabs(plane[1]) > kMain_axis_component ? 1 : 2;
}

float PlaneCrossingAlong(const float plane[4], int a, const qv_bounds3* bounds) {
  // Solves the plane's equation for coordinate a, with the other two at the middle of the bounds.
  // Plane (0.6, 0, 0.8) at distance 1 and middle x 0.5 cross z at 0.7 / 0.8 = 0.875. The component
  // plane[a] must not be 0.
  float rest = plane[3];
  for (int b = 0; b < 3; ++b)
    if (b != a) rest -= plane[b] * (bounds->min.v[b] + bounds->max.v[b]) / 2;
  return rest / plane[a];
}

// Mode 1 asks for a level cut at height input[0]; otherwise input is the upright plane nx x + nz z
// = c. Both are in the body's frame, and plane is written only on success.
int FindSplitPlane(tCar_spec* car, int mode, const float input[3], float plane[4]) {
  const tCar_crush* crush = car->crush_data;
  // A car can be cut once, and not when it is twisted.
  if (!crush || crush->twisted || crush->split || !car->collision_object) return 0;
  const qv_bounds3& box = car->collision_object->local_bounds;
  float p[4];
  if (mode == 1) {
    p[0] = p[2] = 0;
    p[1] = 1;
    p[3] = input[0];
    if (!SnapToSplitGrid(&p[3], kSplit_grid_step, box.min.v[1], box.max.v[1])) return 0;
  } else {
    const float nx = input[0], nz = input[1], c = input[2];
    float ends[2];
    if (std::fabs(nx) > kLeast_line_component) {
      if (!SnapLineEnds(ends, c, nx, nz, box, 0, 2)) return 0;
      // The normal is rebuilt at right angles to the line between the snapped ends, so the angle
      // is snapped too. Ends 0.2 and 0.2 give normal (-1, 0, 0) and distance -0.2, the plane x =
      // 0.2.
      UnitHorizontal(p, -(box.max.v[2] - box.min.v[2]), ends[1] - ends[0]);
      p[3] = p[0] * ends[0] + p[2] * box.min.v[2];
    } else if (std::fabs(nz) > kLeast_line_component) {
      if (!SnapLineEnds(ends, c, nz, nx, box, 2, 0)) return 0;
      UnitHorizontal(p, ends[1] - ends[0], -(box.max.v[0] - box.min.v[0]));
      p[3] = p[0] * box.min.v[0] + p[2] * ends[0];
    } else {
      return 0;
    }
  }
  const qv_model* model = Level0ModelOf(car->car_model_actor);
  if (model) {
    const int a = SplitAxisOf(p);
    const float crossing = PlaneCrossingAlong(p, a, &model->bounds);
    // The cut must leave at least the margin at both ends of the model along the plane's main
    // axis. Without a model this test is passed over.
    if (!(crossing >= model->bounds.min.v[a] + kSplit_end_margin &&
          crossing <= model->bounds.max.v[a] - kSplit_end_margin))
      return 0;
  }
  const qv_vector3& keep = crush->keep_point;
  // Negating all four numbers keeps the plane but swaps its sides. The keep point must end on the
  // side that is not negative, as IsPointBeyondSplitPlane takes negative for beyond.
  if (p[0] * keep.v[0] + p[1] * keep.v[1] + p[2] * keep.v[2] - p[3] < 0)
    for (float& value : p) value = -value;
  // Quantised as a peer receives it, so every machine cuts alike.
  tPacked_vector3 packed;
  const qv_vector3 normal{{p[0], p[1], p[2]}};
  PackVectorTo16Bit(&packed, &normal, -kNormal_range, kNormal_range);
  qv_vector3 unpacked;
  UnpackVectorFrom16Bit(&unpacked, &packed, -kNormal_range, kNormal_range);
  for (int k = 0; k < 3; ++k) plane[k] = unpacked.v[k];
  plane[3] = UnpackFloatFrom16Bit(PackFloatTo16Bit(p[3], -kDistance_range, kDistance_range), -kDistance_range,
                                  kDistance_range);
  return 1;
}

namespace {

// A squared distance: the point must lie within about 0.00035 of the edge.
constexpr float kOn_edge_squared = 1.1920929e-7f;

// v made unit; (1, 0, 0) when no longer than 2^-22.
void UnitOrX(qv_vector3* v) {
  const float length = QvVector3Length(v);
  if (length > kShortest_normal)
    QvVector3InvScale(v, v, length);
  else
    *v = {{1, 0, 0}};
}

// The car a contact's body belongs to when a blow may cut it: a car in the
// race with crush data, whole and not invulnerable.
tCar_spec* CuttableCar(const tCollision_contact& contact) {
  const tCollision_object* body = contact.body;
  if (!body || body->owner_kind != 1 || !body->owner) return nullptr;
  auto* head = static_cast<tPhysical_head*>(body->owner);
  if (head->driver <= kDriver_non_car + 1) return nullptr;
  auto* car = static_cast<tCar_spec*>(head);
  if (!car->crush_data || car->crush_data->split || car->invulnerable) return nullptr;
  return car;
}

bool OnWorld(const tCollision_contact& contact, float impulse) {
  // Weaker contacts and those with another body neither cut a car nor count in the sum of a level
  // cut.
  return impulse >= kLeast_split_impulse && !contact.other;
}

// The impulse a blow needs to cut the car, for a settings factor.
float SplitThreshold(const tCar_spec* car, float factor) {
  // A heavier car needs a stronger blow, while a higher damage_multiplier or split_ease needs
  // less: mass 2, factor 3, multiplier 1 and ease 2 give 3.
  return car->collision_object->mass * factor / (car->damage_multiplier * car->crush_data->split_ease);
}

// The edge through point of the body's first two world faces that have one
// (the later face's edge kept), and the two faces' normals; false when fewer
// than two faces have such an edge.
bool FindWorldEdgeAt(const tCollision_object* body, const qv_vector3& point, qv_vector3* edge, qv_vector3 normals[2]) {
  // The indices kept in the body are of use only while its face range is current.
  if (!BodyFaceRangeCurrent(body)) return false;
  const tZolt_world* world = ZoltGetWorld();
  int found = 0;
  for (int f = body->face_first; f < body->face_last && f < kZolt_face_table_size && found < 2; ++f) {
    const tCollision_face& face = world->faces[f];
    for (int k = 0; k < 3; ++k) {
      const qv_vector3& a = face.corners[k];
      const qv_vector3& b = face.corners[(k + 1) % 3];
      if (PointSegmentDistanceSquared(&point, &a, &b) < kOn_edge_squared) {
        QvVector3Sub(edge, &a, &b);
        normals[found++] = face.normal;
        // One face counts once, even when the point is at a corner where two of its edges meet.
        break;
      }
    }
  }
  return found == 2;
}

}  // namespace

int CheckEdgeSplitFromContacts(tCollision_contact* contacts, float* impulses, int count) {
  count = std::min(count, kMax_split_contacts);
  for (int i = 0; i < count; ++i) {
    const tCollision_contact& contact = contacts[i];
    if (!OnWorld(contact, impulses[i]) || contact.kind != kZolt_contact_edge_edge) continue;
    tCar_spec* car = CuttableCar(contact);
    if (!car) continue;
    const tCollision_object* body = contact.body;
    const float threshold = SplitThreshold(car, gCrush_settings.edge_split_factor);
    if (!(impulses[i] >= threshold)) continue;
    qv_vector3 edge{}, normals[2] = {};
    if (!FindWorldEdgeAt(body, contact.point_b, &edge, normals)) continue;
    // Normals that point nearly the same way mean an almost flat seam between two faces, which
    // must not cut a car.
    if (QvVector3Dot(&normals[0], &normals[1]) > kSharp_edge_cosine) continue;
    qv_vector3 local_edge, n;
    QvMatrix34TransposeApplyVector(&local_edge, &edge, &body->actor->t.t.mat);
    // At right angles to both the world's edge and the contact normal, so the cut follows the edge
    // and the direction of the blow.
    QvVector3Cross(&n, &local_edge, &contact.normal_a);
    UnitOrX(&n);
    // Only a mostly horizontal normal, along x or z, gives an upright cut.
    if (!(std::fabs(n.v[0]) > kMain_axis_component || std::fabs(n.v[2]) > kMain_axis_component)) continue;
    qv_vector3 p;
    QvVector3Add(&p, &contact.point_a, &body->centre_of_mass);
    float unit[4];
    UnitHorizontal(unit, n.v[0], n.v[2]);
    const float line[3] = {unit[0], unit[2], unit[0] * p.v[0] + unit[2] * p.v[2]};
    float plane[4];
    if (!FindSplitPlane(car, 0, line, plane) || !SplitCar(car, plane)) continue;
    // The contact keeps just the impulse that was needed to break the car. This comes after
    // SplitCar, so a failed cut leaves the impulses as they were.
    ZoltCapContactImpulses(contacts, impulses, count, &i, 1, threshold);
    return 1;
  }
  return 0;
}

int CheckSplitFromContacts(tCollision_contact* contacts, float* impulses, int count) {
  if (CheckEdgeSplitFromContacts(contacts, impulses, count)) return 1;
  count = std::min(count, kMax_split_contacts);
  bool used[kMax_split_contacts] = {};
  int chosen[kMax_split_contacts];
  for (int i = 0; i < count; ++i) {
    const tCollision_contact& contact = contacts[i];
    if (used[i] || !OnWorld(contact, impulses[i])) continue;
    tCar_spec* car = CuttableCar(contact);
    if (!car) continue;
    const tCollision_object* body = contact.body;
    // The split height is measured from the body's origin, contact points from the centre of mass:
    // height 0.5 with the centre at 0.1 gives 0.4.
    const float line = car->crush_data->split_height - body->centre_of_mass.v[1];
    used[i] = true;
    bool above = contact.point_a.v[1] >= line;
    int chosen_count = 0;
    float sum = impulses[i];
    if (above) chosen[chosen_count++] = i;
    for (int j = i + 1; j < count; ++j) {
      if (used[j] || contacts[j].body != body || !OnWorld(contacts[j], impulses[j])) continue;
      used[j] = true;
      // The loop runs on after a low contact has ruled the cut out, so that the body's remaining
      // contacts are marked used and do not start a group of their own.
      if (!above) continue;
      if (contacts[j].point_a.v[1] >= line) {
        chosen[chosen_count++] = j;
        // Blows add up: 0.6 and 0.5 on the same car pass a threshold of 1 together, though neither
        // does alone.
        sum += impulses[j];
      } else {
        above = false;
      }
    }
    const float threshold = SplitThreshold(car, gCrush_settings.height_split_factor);
    const float height[3] = {car->crush_data->split_height, 0, 0};
    float plane[4];
    // Short-circuiting keeps the order: SplitCar, which changes the car, runs only once the blow
    // is strong enough and a plane was found.
    if (!above || !(sum > threshold) || !FindSplitPlane(car, 1, height, plane) || !SplitCar(car, plane)) continue;
    ZoltCapContactImpulses(contacts, impulses, count, chosen, chosen_count, threshold);
    return 1;
  }
  return 0;
}

int IsPointBeyondSplitPlane(const tCar_spec* car, const qv_vector3* point) {
  const tCar_crush* crush = car->crush_data;
  if (!crush || !crush->split) return 0;
  const float* n = crush->split_plane;
  // A point exactly on the plane is not beyond it. The point must be in the same body frame as the
  // plane.
  return n[0] * point->v[0] + n[1] * point->v[1] + n[2] * point->v[2] - n[3] < 0;
}
