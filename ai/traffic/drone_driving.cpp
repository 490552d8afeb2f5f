// The traffic's driving: state machine, driver, bodies near the viewpoint,
// physics callbacks, drone camera and what the replay records and restores
// (visibility and positions).
#include "ai/traffic/drone_driving.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ai_lifecycle.h"
#include "ai/traffic/drone_path_display.h"
#include "ai/traffic/drone_paths.h"
#include "ai/traffic/drone_types.h"
#include "engine/scene/qv_actor.h"
#include "game/hooks/up_calls.h"
#include "game/records/program_state.h"
#include "game/replay/replay_buffer.h"
#include "game/replay/replay_recording.h"
#include "physics/zolt/zolt.h"
#include "services/memory_classes.h"
#include "services/random.h"
#include "services/world_scale.h"

// Each frame ProcessDrones compares every drone's actor with a point ahead of the camera, decides
// whether it has a physics body and is drawn, then calls the handler of its state. While driving,
// the handler moves the actor matrix itself along straights and arcs between path nodes, and the
// distance moved becomes the velocity a body takes over when it is hit. Changes of state go
// through ChangeDroneState, which runs exit and enter phases, save for one direct return to
// driving in ProcessDrones. Nothing moves until StartDronesForRace has set the enabled flag, and
// FreeDroneBodies clears it again.
int gDrones_enabled = 0;
// Goes up only once the physics has accepted a body and down when one is removed; AddDroneBody
// refuses at kMax_drone_bodies.
int gDrone_bodies_in_world = 0;
int gDrones_shown = 0;
uint32_t gDrone_frame_counter = 0;

namespace {

constexpr float kTwo_pi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr uint32_t kBody_retry_ms = 1000;
// Bounds the loop in DriveDrone, since choosing a section or switching from straight to turn uses
// no time and could otherwise repeat without end.
constexpr int kMax_drive_steps = 100;
constexpr float kLeast_time = 0.0001f;
constexpr float kViewpoint_ahead = 5.0f;
// The body carries the first mask while it drives or has come to rest, and the second from a hit
// until it halts.
constexpr uint32_t kBody_mask_driving = 0x100000;
constexpr uint32_t kBody_mask_hit = 0x200000;
// The body's own weight per sub-step, as a loose car part's.
// The drone's phases a state handler is called with.
enum : int { kPhase_enter = 0, kPhase_frame = 1, kPhase_body_removed = 2, kPhase_body_added = 3, kPhase_exit = 4 };

int gDrone_cam = 0;
// Each drone's actor matrix as last recorded for the replay and the frames
// since (kRecord_again_frames: none recorded since the race began). A drone
// that stands is recorded again every kRecord_again_frames, so that a replay
// stepping back finds its place within the groups it searches.
constexpr int kRecord_again_frames = 8;
std::array<qv_matrix34, kMax_drones> gDrone_recorded;
std::array<int, kMax_drones> gDrone_frames_unrecorded;
// The drone whose body was hit in the current physics sub-step, if any.
uint8_t gDrone_hit_this_step = 0;

// ---------------------------------------------------------------- vectors
qv_vector3 Sub(const qv_vector3& a, const qv_vector3& b) {
  return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2]}};
}
float Dot(const qv_vector3& a, const qv_vector3& b) { return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2]; }
float Length(const qv_vector3& a) { return std::sqrt(Dot(a, a)); }
qv_vector3 Cross(const qv_vector3& a, const qv_vector3& b) {
  return {{a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2], a.v[0] * b.v[1] - a.v[1] * b.v[0]}};
}
// Row-major 3 x 3 in rows 0-2 of m: out = M v.
qv_vector3 Apply(const qv_matrix34& m, const qv_vector3& v) {
  return {{Dot({{m.m[0][0], m.m[0][1], m.m[0][2]}}, v), Dot({{m.m[1][0], m.m[1][1], m.m[1][2]}}, v),
           Dot({{m.m[2][0], m.m[2][1], m.m[2][2]}}, v)}};
}

// Row 3 of the matrix is the position. The result is a reference into the actor, so assigning to
// it moves the drone.
qv_vector3& Translation(qv_actor* actor) { return *reinterpret_cast<qv_vector3*>(actor->t.t.mat.m[3]); }

// 5 units ahead of the camera.
qv_vector3 Viewpoint() {
  const qv_matrix34& c = gProgram_state.camera_world_matrix;
  // Row 2 is the camera's z axis and the view runs along its negative, hence the signs. A zero row
  // leaves the point at the camera.
  qv_vector3 ahead = {{-c.m[2][0], -c.m[2][1], -c.m[2][2]}};
  const float length = Length(ahead);
  qv_vector3 p = {{c.m[3][0], c.m[3][1], c.m[3][2]}};
  if (length > 0)
    for (int k = 0; k < 3; ++k) p.v[k] += ahead.v[k] / length * kViewpoint_ahead;
  return p;
}

// A box test, not a distance: with xz 15 and y 5, an offset of (14, 4, 14) is within, while
// exactly 15 along x is not.
bool Within(const qv_vector3& a, const qv_vector3& b, float xz, float y) {
  return std::fabs(a.v[0] - b.v[0]) < xz && std::fabs(a.v[1] - b.v[1]) < y && std::fabs(a.v[2] - b.v[2]) < xz;
}

bool Shown(const tDrone_spec* drone) { return drone->actor && drone->actor->render_style == QV_RSTYLE_FACES; }

// Counts without checking, so call it only for a drone that is not shown and has an actor;
// ProcessDrones tests both first.
void ShowDrone(tDrone_spec* drone) {
  ++gDrones_shown;
  drone->actor->render_style = QV_RSTYLE_FACES;
  PipeDroneVisibility(uint32_t(drone->index), 1);
}

void HideDrone(tDrone_spec* drone) {
  // Without this return a second call would lower gDrones_shown twice for one drone.
  if (!Shown(drone)) return;
  --gDrones_shown;
  drone->actor->render_style = QV_RSTYLE_NONE;
  PipeDroneVisibility(uint32_t(drone->index), 0);
}

// ---------------------------------------------------------------- states
void CallHandler(tDrone_spec* drone, int phase);

void ResetDrone(tDrone_spec* drone) {
  RemoveDroneBody(drone);
  const tDrone_node& start = gDrone_nodes[drone->start_node];
  drone->current_node = drone->start_node;
  // A negative next_node makes ChooseSection draw a fresh section from the start node instead of
  // continuing an old route.
  drone->next_node = drone->node_after = -1;
  drone->current_section = drone->next_section = nullptr;
  drone->velocity = {};
  drone->position = start.position;
  drone->sub_state = kDrone_choose_section;
  drone->speed = 1.0f;
  ReleaseDroneCrushCopy(drone->index);
  if (drone->actor) {
    drone->near_viewpoint = Within(Translation(drone->actor), Viewpoint(), 15, 5) ? 1 : 0;
    Translation(drone->actor) = start.position;
  }
}

void ResetHandler(tDrone_spec* drone, int phase) {
  // Entering puts the drone at its start; a later frame call sends it driving, but not while it
  // has a body in the world.
  if (phase == kPhase_enter)
    ResetDrone(drone);
  else if (phase == kPhase_frame && !drone->body_in_world)
    ChangeDroneState(drone, kDrone_state_driving);
}

// The drone advances only while it has a body in the world, so traffic far from the viewpoint
// stands still where it is.
void DrivingHandler(tDrone_spec* drone, int phase) {
  if (phase == kPhase_enter) {
    drone->sub_state = kDrone_choose_section;
    drone->speed = 0;
    drone->section_distance = 0;
  } else if (phase == kPhase_frame && drone->body_in_world) {
    DriveDrone(drone, gAI_period_s);
  }
}

// Hit or at rest: back to the start once the body has gone.
void FreeHandler(tDrone_spec* drone, int phase) {
  // ProcessDrones removes the body once the drone is outside the outer box round the viewpoint;
  // the next frame phase then resets it.
  if (phase == kPhase_frame && !drone->body_in_world) ChangeDroneState(drone, kDrone_state_reset);
}

using tDrone_handler = void (*)(tDrone_spec* drone, int phase);
// Indexed by the state's number, so the order must match the state constants. A null entry is a
// state in which nothing is done.
constexpr tDrone_handler kHandlers[] = {nullptr, ResetHandler, DrivingHandler, FreeHandler, FreeHandler, nullptr};

void CallHandler(tDrone_spec* drone, int phase) {
  if (drone->state >= 0 && drone->state < int32_t(std::size(kHandlers)) && kHandlers[drone->state])
    kHandlers[drone->state](drone, phase);
}

tDrone_spec* DroneOfBody(tCollision_object* body) {
  // The owner kind is checked before the cast, because the owner of another kind of body is not a
  // drone.
  return body && body->owner_kind == kDrone_body_owner ? static_cast<tDrone_spec*>(body->owner) : nullptr;
}

// The body of the drone's actor tree: a box of its bounds, with the type's
// mass and centre of mass, resting where the actor stands.
void BuildDroneBody(tDrone_spec* drone) {
  qv_bounds3 box;
  QvActorToBounds(&box, drone->actor);
  tCollision_object& body = drone->body;
  // Kept aside because the whole body is cleared below, which would lose the only pointer to the
  // shape. The shape is allocated once and reused for later bodies until FreeDroneBodies.
  tCollision_shape* shape = body.shapes;
  if (!drone->body_shape_made) {
    shape = AllocatedOrFatal(ZoltNewBoxShape(kMem_drone_collision_stuff), "drone body shape");
    drone->body_shape_made = 1;
  }
  body = {};
  body.shapes = shape;
  shape->bounds = box;
  body.owner_kind = kDrone_body_owner;
  body.owner = drone;
  body.actor = drone->actor;
  const tDrone_type* type = drone->type;
  body.mass = type->mass;
  qv_vector3 extent = Sub(box.max, box.min);
  // The percentages are given z, x, y.
  const float percent[3] = {type->centre_of_mass[1], type->centre_of_mass[2], type->centre_of_mass[0]};
  // Each percentage runs from the low side of the box: with a minimum of -2, an extent of 4 and 25
  // percent, the centre lies at -1.
  for (int k = 0; k < 3; ++k) body.centre_of_mass.v[k] = box.min.v[k] + extent.v[k] * percent[k] / 100;
  const float a = extent.v[0], b = extent.v[1], c = extent.v[2];
  // A solid box about its centre, mass / 12 times the sum of the two other extents squared: mass
  // 12 and extents 2, 1, 4 give 17, 20 and 5.
  body.inertia = {{type->mass * (b * b + c * c) * 0.083333336f, type->mass * (a * a + c * c) * 0.083333336f,
                   type->mass * (a * a + b * b) * 0.083333336f}};
  body.step_weight = {{0, kBody_weight_step, 0}};
  body.matrix = drone->actor->t.t.mat;
  body.collide_mask = kBody_mask_driving;
  body.flags |= kZolt_body_no_world_faces;
  // The body starts asleep; MyDroneHathCollideth wakes it when something hits it.
  body.asleep = 1;
  body.world_touch = 1;
  body.surface_distance = kZolt_no_surface;
  ZoltPrepareShape(shape);
  ZoltCalcBodyBounds(&body);
  body.query_bounds = body.local_bounds;
}

// ---------------------------------------------------------------- driving
void ChooseSection(tDrone_spec* drone) {
  // The section drawn on the last call is taken up here, because the arc just driven was worked
  // out to lead into it. Only a drone without a next node draws one for its current node.
  if (drone->next_node >= 0) {
    drone->current_node = drone->next_node;
    drone->current_section = drone->next_section;
  } else {
    tDrone_node& node = gDrone_nodes[drone->current_node];
    const int n = node.section_count;
    drone->current_section = n == 0 ? nullptr : &node.sections[RandomInt(0, n - 1)];
  }
  // A node without sections, or a section that links nowhere, ends the route. DriveDrone has to
  // check the state afterwards, since current_section may now be null.
  if (!drone->current_section || drone->current_section->link_node < 0) {
    ChangeDroneState(drone, kDrone_state_stopped);
    return;
  }
  drone->next_node = drone->current_section->link_node;
  tDrone_node& next = gDrone_nodes[drone->next_node];
  const int n = next.section_count;
  // The section after the coming node is drawn one step ahead, because the arc at that node needs
  // to know where it leads.
  drone->next_section = n == 0 ? nullptr : &next.sections[RandomInt(0, n - 1)];
  drone->node_after = drone->next_section ? drone->next_section->link_node : int16_t(-1);
  if (drone->next_section && drone->node_after >= 0 && drone->type->smooth) {
    CalcDroneTurnArc(drone);
  } else {
    // With radius 0 the drone drives right up to the node and DriveTurn passes straight on to the
    // next section.
    drone->radius = 0;
    drone->turn_distance = 0;
  }
  if (drone->type->speed != kDrone_variable_speed) {
    // A constant-speed drone keeps its speed round corners too.
    drone->speed = drone->type->speed;
    drone->corner_speed = drone->type->speed;
  } else {
    drone->corner_speed = 1.0f;
  }
  SetActorLookDirection(drone->actor, &drone->current_section->direction);
  // section_distance is left alone, because DriveTurn has already set it to where the arc ended on
  // this section.
  drone->sub_state = kDrone_straight;
}

// A step along the current section; the time it used.
float DriveStraight(tDrone_spec* drone, float time) {
  // The straight ends where the arc begins: a section of 20 with a turn distance of 3 is driven
  // straight up to 17.
  const float length = drone->current_section->length - drone->turn_distance;
  float& d = drone->section_distance;
  float& v = drone->speed;
  const float c = drone->corner_speed;
  const float a = drone->type->speed == kDrone_variable_speed ? drone->type->acceleration : 0.0f;
  // Takes no time, so DriveDrone spends what is left on the turn within the same frame.
  if (d >= length) {
    if (v > c) v = c;
    drone->sub_state = kDrone_turning;
    d = length;
    return 0;
  }
  float used = time;
  if (d + v * time > length) {
    // Faster than the corner allows: the rest of the straight at corner speed.
    if (v > c) {
      v = c;
      if (c > 0 && (length - d) / c < time) used = (length - d) / c;
    }
  } else if (const float brake_at = length - (v * v - c * c) / 2; v > c && d >= brake_at) {
    // From v² - c² = 2 · decel · distance. Braking starts where a deceleration of 1 suffices: with
    // length 100, v 5 and c 1 that is at 88. If it starts late, at 94, decel becomes 2 and the
    // slowing takes 2 s. The distance left cannot be 0, as d >= length returned above.
    const float decel = (v * v - c * c) / (2 * (length - d));
    const float to_corner_speed = (v - c) / decel;
    if (to_corner_speed > time) {
      v -= decel * time;
    } else {
      v = c;
      used = to_corner_speed;
    }
  } else if (!(v > c && d + v * time + 0.5f * a * time * time > brake_at)) {
    // Skipped when a drone above corner speed would pass its braking point within this step; it
    // then holds its speed.
    v += a * time;
  }
  d += used * v;
  // Placed afresh from the node each time rather than by adding steps, so rounding errors do not
  // build up along the section.
  const tDrone_node& node = gDrone_nodes[drone->current_node];
  for (int k = 0; k < 3; ++k)
    Translation(drone->actor).v[k] = node.position.v[k] + drone->current_section->direction.v[k] * d;
  return used;
}

// A step round the arc to the next section; the time it used.
float DriveTurn(tDrone_spec* drone, float time) {
  const float r = drone->radius;
  if (r <= 0) {
    drone->section_distance = 0;
    drone->sub_state = kDrone_choose_section;
    return 0;
  }
  const float v = drone->speed;
  // Arc length over radius: 0.1 s at speed 6 round a radius of 3 turns 0.2 radians.
  const float turn = time * v / r;
  float used = time;
  bool ended = false;
  const float before = drone->current_angle;
  // The plain comparisons with end_angle work because CalcDroneTurnArc has added full turns until
  // the end lies on the side the angle moves to.
  if (drone->turn_direction) {
    drone->current_angle += turn;
    if (drone->current_angle >= drone->end_angle) drone->current_angle = drone->end_angle, ended = true;
  } else {
    drone->current_angle -= turn;
    if (drone->current_angle <= drone->end_angle) drone->current_angle = drone->end_angle, ended = true;
  }
  // Only the part of the step up to the end of the arc is charged: 0.1 radians left at radius 3
  // and speed 6 use 0.05 s, and the rest goes to the next section.
  if (ended && v > 0) used = std::fabs(drone->current_angle - before) * r / v;
  const float angle = drone->current_angle;
  // The arc lies in a level plane with the corner at the origin; the inverse rotation tilts it
  // back to the road before the corner's position is added.
  const qv_vector3 on_plane = {
      {std::cos(angle) * r + drone->arc_centre[0], 0, std::sin(angle) * r + drone->arc_centre[1]}};
  const qv_vector3 world = Apply(drone->turn_rotation_inverse, on_plane);
  const qv_vector3& corner = gDrone_nodes[drone->next_node].position;
  for (int k = 0; k < 3; ++k) Translation(drone->actor).v[k] = world.v[k] + corner.v[k];
  const float span = drone->end_angle - drone->start_angle;
  // Runs from 0 to 1 over the arc, also for falling angles, where both differences are negative.
  // It blends the facing from the old section's direction to the new one's.
  const float f = span != 0 ? (angle - drone->start_angle) / span : 1.0f;
  const qv_vector3& from = drone->current_section->direction;
  const qv_vector3& to = drone->next_section->direction;
  qv_vector3 facing = {{from.v[0] + (to.v[0] - from.v[0]) * f, from.v[1] + (to.v[1] - from.v[1]) * f,
                        from.v[2] + (to.v[2] - from.v[2]) * f}};
  if (Length(facing) > 0) SetActorLookDirection(drone->actor, &facing);
  if (ended) {
    drone->sub_state = kDrone_choose_section;
    // The arc ends this far into the new section. It must be saved now, because ChooseSection
    // overwrites turn_distance with that of the next corner.
    drone->section_distance = drone->turn_distance;
  }
  return used;
}

// The rotation about the unit axis by angle, row-major.
void AxisRotation(qv_matrix34* m, const qv_vector3& k, float angle) {
  const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  const float x = k.v[0], y = k.v[1], z = k.v[2];
  const float r[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                         {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                         {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
  *m = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m->m[i][j] = r[i][j];
}

// The angle of a point about the centre, 0 to 2 pi.
float AngleAbout(float x, float z, float r) {
  float c = x / r;
  // Rounding can push the quotient just beyond 1, for which acos gives no number.
  c = c < -1 ? -1 : c > 1 ? 1 : c;
  const float angle = std::acos(c);
  // acos covers only 0 to pi, so a negative z takes the other half: x = 0, z = -r gives 2 pi - pi
  // / 2, three quarters of a turn.
  return z < 0 ? kTwo_pi - angle : angle;
}

}  // namespace

// ---------------------------------------------------------------- interface
void ChangeDroneState(tDrone_spec* drone, int32_t state) {
  // Asking for the current state does nothing, so its enter phase is not repeated. Otherwise the
  // exit phase runs with the old state still set, and the enter phase sees the new state and the
  // updated history.
  if (state == drone->state) return;
  CallHandler(drone, kPhase_exit);
  drone->state_change_time = gAI_clock;
  drone->last_but_one_state = drone->last_state;
  drone->last_state = drone->state;
  drone->state = state;
  CallHandler(drone, kPhase_enter);
}

void CalcDroneTurnArc(tDrone_spec* drone) {
  // Cleared first, so that each early return below leaves a corner without an arc, which DriveTurn
  // handles.
  drone->radius = 0;
  drone->turn_distance = 0;
  const qv_vector3& corner = gDrone_nodes[drone->next_node].position;
  const qv_vector3 u3 = Sub(gDrone_nodes[drone->current_node].position, corner);
  const qv_vector3 w3 = Sub(gDrone_nodes[drone->node_after].position, corner);
  // A node on top of its neighbour, or three nodes in a line, gives no plane.
  qv_vector3 n = Cross(w3, u3);
  const float n_length = Length(n);
  if (Length(u3) == 0 || Length(w3) == 0 || n_length <= 1e-12f) return;
  for (float& c : n.v) c /= n_length;
  const float ny = n.v[1] < -1 ? -1 : n.v[1] > 1 ? 1 : n.v[1];
  const float tilt_angle = std::acos(ny);
  // The cross product of the normal and the upward axis: turning about it by tilt_angle brings the
  // normal upright, so both roads become level and the arc can be worked out in x and z alone.
  qv_vector3 axis = {{-n.v[2], 0, n.v[0]}};
  const float axis_length = Length(axis);
  if (axis_length > 1e-6f) {
    for (float& c : axis.v) c /= axis_length;
  } else {
    axis = {{1, 0, 0}};  // level: turned about any horizontal axis (by 0 or pi)
  }
  AxisRotation(&drone->turn_rotation, axis, tilt_angle);
  drone->turn_rotation_inverse = {};
  // The inverse of a rotation is its transpose.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) drone->turn_rotation_inverse.m[i][j] = drone->turn_rotation.m[j][i];
  // A normal pointing down counts as its opposite, so tilt stays within 0 to pi / 2. The clearance
  // below falls from 0.5 on level ground to 0.02 in a vertical plane.
  float tilt = tilt_angle > kPi / 2 ? kPi - tilt_angle : tilt_angle;
  const qv_vector3 u = Apply(drone->turn_rotation, u3), w = Apply(drone->turn_rotation, w3);
  const float clearance = 0.02f + (1 - tilt * 0.63661977f) * 0.48f;
  const float lu = std::sqrt(u.v[0] * u.v[0] + u.v[2] * u.v[2]), lw = std::sqrt(w.v[0] * w.v[0] + w.v[2] * w.v[2]);
  if (lu == 0 || lw == 0) return;
  const float cosine = (u.v[0] * w.v[0] + u.v[2] * w.v[2]) / (lu * lw);
  float sine = -(u.v[0] * w.v[2] - u.v[2] * w.v[0]) / (lu * lw);
  drone->turn_direction = sine > 0 ? 1 : 0;
  sine = std::fabs(sine);
  // The roads are within about 6 degrees of one line, either straight on or doubling back, and get
  // no arc. This also keeps cosine + 1 below away from 0.
  if (sine < 0.1f) return;
  // The tangent of half the angle between the roads, which relates the radius to the distance d
  // from the corner at which the arc touches them. A level right angle gives k = 1, d = 0.5 ·
  // 3.414 = 1.707 and the same radius.
  const float k = sine / (cosine + 1);
  float d = clearance * (std::sqrt(k * k + 1) + k + 1 / k);
  // At most a third of either road, so the arcs at both ends of one section cannot overlap: a road
  // of 3 cuts a d of 1.707 down to 1.
  if (9 * d * d > lu * lu) d = lu / 3;
  if (9 * d * d > lw * lw) d = lw / 3;
  const float r = k * d;
  const float wx = w.v[0] / lw, wz = w.v[2] / lw;
  // A unit vector square to the outgoing road, on the side given by turn_direction. The centre
  // lies r along it from the point where the arc meets that road.
  const float px = drone->turn_direction ? -wz : wz, pz = drone->turn_direction ? wx : -wx;
  drone->arc_centre[0] = d * wx + r * px;
  drone->arc_centre[1] = d * wz + r * pz;
  drone->radius = r;
  drone->turn_distance = d;
  drone->start_angle = AngleAbout(d * u.v[0] / lu - drone->arc_centre[0], d * u.v[2] / lu - drone->arc_centre[1], r);
  drone->end_angle = AngleAbout(d * wx - drone->arc_centre[0], d * wz - drone->arc_centre[1], r);
  // Unwinds the angles so that the arc runs one way without a jump at 2 pi. With turn_direction 0,
  // a start of 1 and an end of 5 become 7.28 and 5, and the angle falls by 2.28.
  if (drone->turn_direction)
    while (drone->end_angle < drone->start_angle) drone->end_angle += kTwo_pi;
  else
    while (drone->start_angle < drone->end_angle) drone->start_angle += kTwo_pi;
  drone->current_angle = drone->start_angle;
}

void DriveDrone(tDrone_spec* drone, float period) {
  // One frame's time is shared among the steps, so a drone may finish a straight, take the corner
  // and start the next section in a single call.
  float time = period;
  for (int step = 0; step < kMax_drive_steps && time > kLeast_time; ++step) {
    switch (drone->sub_state) {
      case kDrone_choose_section:
        ChooseSection(drone);
        // The route ended and current_section may be null, which DriveStraight would read.
        if (drone->state != kDrone_state_driving) return;
        break;
      case kDrone_straight:
        time -= DriveStraight(drone, time);
        break;
      default:
        time -= DriveTurn(drone, time);
        break;
    }
  }
}

void AddDroneBody(tDrone_spec* drone) {
  if (drone->body_in_world || gDrone_bodies_in_world >= kMax_drone_bodies) return;
  // The unsigned difference read as signed stays right when the clock wraps round. More than 1000
  // ms must have passed.
  if (int32_t(gAI_clock - drone->last_body_attempt) <= int32_t(kBody_retry_ms)) return;
  // Stamped before the overlap test, so a failed attempt also waits out the delay.
  drone->last_body_attempt = gAI_clock;
  BuildDroneBody(drone);
  // A drone never gets its body inside another one; it stays without and tries again later.
  for (tCollision_object* other = ZoltGetFirstBody(); other; other = ZoltGetNextBody(other))
    if (ZoltBodiesIntersect(&drone->body, other)) return;
  if (ZoltAddBody(&drone->body) != 0) return;
  ZoltSetBodyParam(&drone->body, kZolt_param_weight, 1.0);
  ZoltSetBodyParam(&drone->body, kZolt_param_no_world_faces, 1);
  ZoltSetBodyParam(&drone->body, kZolt_param_medium, 1);
  drone->body.matrix = drone->actor->t.t.mat;
  drone->body_in_world = 1;
  ++gDrone_bodies_in_world;
  CallHandler(drone, kPhase_body_added);
}

void RemoveDroneBody(tDrone_spec* drone) {
  // Comes before the return below, so a drone without a body is hidden too.
  if (drone->actor) HideDrone(drone);
  if (!drone->body_in_world) return;
  drone->body_in_world = 0;
  --gDrone_bodies_in_world;
  ZoltRemoveBody(&drone->body);
  CallHandler(drone, kPhase_body_removed);
}

void StartDronesForRace() {
  gDrones_enabled = 1;
  gDrones_shown = 0;
  gDrone_bodies_in_world = 0;
  gDrone_cam = 0;
  // Starting at the limit makes the first recorded frame store every drone that has an actor.
  gDrone_frames_unrecorded.fill(kRecord_again_frames);
  for (int i = 0; i < gDrone_count; ++i)
    if (gDrone_specs[i].state != kDrone_state_reset) ChangeDroneState(&gDrone_specs[i], kDrone_state_reset);
}

// Beside the visibility chunks, which alone left a replayed drone standing
// where it was when the replay began.
void RecordDronePositions() {
  if (!IsPipeRecording()) return;
  bool open = false;
  for (int i = 0; i < gDrone_count; ++i) {
    const qv_actor* actor = gDrone_specs[i].actor;
    if (!actor) continue;
    const qv_matrix34& m = actor->t.t.mat;
    // The count goes up on every call, whether or not the matrix changed. A standing drone is
    // skipped for 7 calls and stored on the 8th.
    if (++gDrone_frames_unrecorded[i] < kRecord_again_frames && memcmp(&gDrone_recorded[i], &m, sizeof m) == 0)
      continue;
    // Opened by the first drone that needs storing, so a frame without changes writes no empty
    // group.
    if (!open) OpenPipeGroup(ePipe_chunk_actor_matrix);
    open = true;
    // The kind is in the bits above the low byte and the index within it, so drone 3 becomes
    // kVehicle_drone * 256 + 3. An index must stay below 256.
    AddActorMatrixToPipe(static_cast<uint32_t>(kVehicle_drone * 256 + i), gDrone_specs[i].actor);
    gDrone_recorded[i] = m;
    gDrone_frames_unrecorded[i] = 0;
  }
  if (open) EndPipeGroup();
}

void ProcessDrones() {
  UpdateDronePathDisplay();
  if (!gDrones_enabled) return;
  const qv_vector3 viewpoint = Viewpoint();
  for (int i = 0; i < gDrone_count; ++i) {
    tDrone_spec* drone = &gDrone_specs[i];
    // Placed by the path loader, a drone gets its actor with its type's
    // models; until then there is nothing to move or show.
    if (!drone->actor) continue;
    const qv_vector3& at = Translation(drone->actor);
    if (at.v[1] < gLowest_world_y - 5) {
      if (drone->state != kDrone_state_lost) ChangeDroneState(drone, kDrone_state_lost);
    } else {
      const bool near = Within(at, viewpoint, 15, 5);
      // Between the two boxes a drone has a body but is not drawn, so it is already solid when it
      // comes into view. At 16 units along x it is hidden with a body, at 14 it may be shown, at
      // 20 it loses the body.
      const bool in_band = Within(at, viewpoint, 18, 6);
      if (!near && !in_band) {
        RemoveDroneBody(drone);
      } else if (!near) {
        AddDroneBody(drone);
        HideDrone(drone);
      } else if (!Shown(drone)) {
        // A drone that is near without a body, or when enough are shown, goes back to its start
        // instead of appearing.
        if (drone->body_in_world && gDrones_shown < kMax_drones_shown)
          ShowDrone(drone);
        else
          ChangeDroneState(drone, kDrone_state_reset);
      }
    }
    if (drone->state == kDrone_state_lost) continue;
    // Taken before the handler runs, so that the difference afterwards is the movement of this
    // frame alone.
    drone->position = Translation(drone->actor);
    CallHandler(drone, kPhase_frame);
    qv_vector3 moved = Sub(Translation(drone->actor), drone->position);
    if (drone->body_in_world) {
      const qv_matrix34& a = drone->actor->t.t.mat;
      const qv_matrix34& b = drone->body.matrix;
      bool turned = false;
      // For unit rows, a dot product below 0.92 means the axes are more than about 23 degrees
      // apart.
      for (int row = 0; row < 3; ++row)
        if (a.m[row][0] * b.m[row][0] + a.m[row][1] * b.m[row][1] + a.m[row][2] * b.m[row][2] < 0.92f) turned = true;
      if (turned || Length(moved) > 1) {
        drone->body.matrix = a;
        // Set directly, because the enter phase of driving would clear the speed and the distance
        // along the section.
        drone->state = kDrone_state_driving;
      }
    }
    // A frame that took no time would divide the move by 0 and give the body
    // an infinite velocity when it is hit: a tenth of a second stands in.
    const float period = gAI_period_s > 0 ? gAI_period_s : 0.1f;
    for (float& c : moved.v) c /= period;
    drone->velocity = moved;
  }
}

void FreeDroneBodies() {
  for (int i = 0; i < gDrone_count; ++i) {
    tDrone_spec& drone = gDrone_specs[i];
    // The body leaves the physics before its shape is freed. Clearing the flag and pointer then
    // lets BuildDroneBody allocate a new shape.
    if (drone.body_in_world) ZoltRemoveBody(&drone.body);
    drone.body_in_world = 0;
    if (drone.body_shape_made && drone.body.shapes) ZoltFreeShape(drone.body.shapes);
    drone.body.shapes = nullptr;
    drone.body_shape_made = 0;
  }
  gDrone_bodies_in_world = 0;
  gDrones_shown = 0;
  gDrones_enabled = 0;
}

void MoveMyDroneBaby(tCollision_object*) {}

// Puts back the mask and the world face setting of a driving drone. In the stopped state it stays
// where it came to rest until its body is removed, then resets.
int MyDroneHathHalteth(tCollision_object* body) {
  body->collide_mask = kBody_mask_driving;
  ZoltSetBodyParam(body, kZolt_param_no_world_faces, 1);
  if (tDrone_spec* drone = DroneOfBody(body)) ChangeDroneState(drone, kDrone_state_stopped);
  return 1;
}

int MyDroneHathCollideth(tCollision_object* body) {
  tDrone_spec* drone = DroneOfBody(body);
  if (!drone) return 0;
  body->asleep = 0;
  body->world_touch = 1;
  body->collide_mask = kBody_mask_hit;
  // While driving, the actor is placed by its matrix, so the body gets its speed only here, from
  // the last movement measured by ProcessDrones.
  body->velocity = drone->velocity;
  ZoltSetBodyMoving(body, nullptr, nullptr, 1);
  ZoltSetBodyParam(body, kZolt_param_no_world_faces, 0);
  gDrone_hit_this_step = 1;
  // The physical state has no driving in its handler, so the path no longer moves the drone from
  // here on.
  ChangeDroneState(drone, kDrone_state_physical);
  return 0;
}

void AdvanceDroneFrameCounter() {
  ++gDrone_frame_counter;
  gDrone_hit_this_step = 0;
}

int IsDroneCamAvailable() { return gDrone_count > 0 && gProgram_state.race_running; }

int GetDroneCamMatrix(qv_matrix34* out) {
  if (gDrone_cam < 0 || gDrone_cam >= gDrone_count || !gDrone_specs[gDrone_cam].actor) return 0;
  *out = gDrone_specs[gDrone_cam].actor->t.t.mat;
  return 1;
}

int GetDroneCamVelocity(qv_vector3* out) {
  if (gDrone_cam < 0 || gDrone_cam >= gDrone_count) return 0;
  *out = gDrone_specs[gDrone_cam].velocity;
  // A standing drone reports a unit vector along -z, so the caller does not get a zero vector on
  // success.
  if (out->v[0] == 0 && out->v[1] == 0 && out->v[2] == 0) *out = {{0, 0, -1}};
  return 1;
}

namespace {

void StepDroneCam(int step) {
  if (gDrone_count <= 0) return;
  // The remainder of a negative number is negative, so the count is added once more: from 0 back
  // among 5 drones, -1 becomes 4.
  gDrone_cam = ((gDrone_cam + step) % gDrone_count + gDrone_count) % gDrone_count;
  char text[32];
  snprintf(text, sizeof text, "Drone %d", gDrone_cam);
  gHeadup_calls.new_queueable_text(kHeadup_key_message, 0, 3000, -4, text);
}

}  // namespace

void NextDroneCam() { StepDroneCam(1); }
void PreviousDroneCam() { StepDroneCam(-1); }

void ApplyDroneVisibility(int drone, int shown) {
  if (drone < 0 || drone >= gDrone_count || !gDrone_specs[drone].actor) return;
  // Played backwards, a recorded change is undone: passing the moment a drone appeared must hide
  // it.
  if (ActionReplayPlaying() && GetReplaySpeed() < 0.0f) shown = !shown;
  gDrone_specs[drone].actor->render_style = shown ? QV_RSTYLE_FACES : QV_RSTYLE_NONE;
}
