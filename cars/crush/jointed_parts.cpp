// Car parts that come loose: the pooled slots and joints they take, their
// joints, the transitions between attached, jointed and detached, the rules
// that knock them off, the per-car lists and the host's items 35 and 36.
#include "cars/crush/jointed_parts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cars/car_physics.h"
#include "cars/crush/crush_impacts.h"
#include "cars/crush/crush_parts_local.h"
#include "cars/crush/crush_replay.h"
#include "cars/crush/flaps.h"
#include "cars/crush/part_net_items.h"
#include "cars/crush_data.h"
#include "cars/crush_set_up.h"
#include "cars/crush_settings.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "game/net/net_messages.h"
#include "game/net/net_player_list.h"
#include "game/records/car.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_recording.h"
#include "game/roster/race_cars.h"
#include "game/world/actor_transforms.h"
#include "os/os.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "services/fatal_errors.h"
#include "services/random.h"
#include "services/world_scale.h"

namespace {

// Takes car parts through the states kept in their detach data: attached, hanging from the car's
// body on a joint, and free in the world. MakePartFlap takes a body slot and a joint from shared
// pools and hangs the part, DetachPart cuts it free and ReattachPart puts it back. DetachPart
// changes the state but not the per-car lists, so CompactCrushPartLists has to follow it.
// ProcessJointedParts and CheckPartDetach decide when a hanging part goes; as host of a network
// game they send an item instead, and on a client they take nothing off.
constexpr qv_angle kQuarter_turn = 16380;
constexpr float kLimit_lean = 0.01f;  // how far each limit record leans off its plane
constexpr int kJoint_limit_records = 2;
constexpr int kHull_vertex_budget = 8;
constexpr float kFling_speed = 8.0f / kWorld_scale;  // detach-all throws parts out this fast
constexpr uint32_t kAll_body_bits = 0xFFFF;
constexpr int kReattach_sound = 5251;
constexpr char kLoose_mark = '!';  // the fourth character of a part that came off
constexpr size_t kLoose_mark_at = 3;

qv_vector3 Unit(const qv_vector3& v) {
  qv_vector3 out;
  QvVector3Normalise(&out, &v);
  return out;
}

// Both anchors of a joint at the model point p.
void SetJointAnchors(tPhysics_joint* joint, const qv_vector3& p, const qv_matrix34* part_to_parent) {
  joint->anchor = p;
  // The parent's anchor is the same point carried into the parent's frame, so the two anchors
  // coincide when the joint is made.
  QvMatrix34ApplyPoint(&joint->parent_anchor, &p, part_to_parent);
}

// Each u of the limit records leans a little towards its own v.
void LeanLimitRecords(tZolt_joint_limit* limits) {
  for (int r = 0; r < kJoint_limit_records; ++r) {
    qv_vector3 leaned = limits[r].body_axis;
    qv_vector3 lean;
    // For a body axis along x and a partner axis along y the sum is (1, 0.01, 0), which is made
    // unit length again below.
    QvVector3Scale(&lean, &limits[r].partner_axis, kLimit_lean);
    QvVector3Accumulate(&leaned, &lean);
    limits[r].body_axis = Unit(leaned);
  }
}

// Appends a record to a list of room entries; 0 when it is full.
int AppendLoosePart(tLoose_part* list, int32_t* count, int room, const tLoose_part& part) {
  if (*count >= room) return 0;
  list[(*count)++] = part;
  return 1;
}

}  // namespace

void SetUpBallJoint(tPhysics_joint* joint, const tDetach_data* detach, const qv_model* model,
                    const qv_matrix34* part_to_parent) {
  joint->kind = kZolt_joint_ball_and_socket;
  SetJointAnchors(joint, model->vertices[detach->joint_vertex].p, part_to_parent);
  joint->limit_count = kJoint_limit_records;
  // The code packs a component and a sign: axis 5 gives component 2 with sign +1, axis 4 component
  // 2 with sign -1. The other two components, 0 and 1 here, carry the two limit records.
  const int a = detach->axis / 2;
  const float s = (detach->axis & 1) ? 1.0f : -1.0f;
  const int b = (a + 1) % 3, c = (a + 2) % 3;
  tZolt_joint_limit* limits = ZoltJointLimits(joint);
  for (int r = 0; r < kJoint_limit_records; ++r) {
    tZolt_joint_limit& limit = limits[r];
    limit.kind = 0;
    limit.threshold = 0;
    limit.partner_axis = {};
    limit.partner_axis.v[a] = s;
    qv_vector3 u{};
    const int side = r == 0 ? b : c;
    // A set bit of axis_signs turns that record's axis negative. The small share along the joint
    // axis makes its dot product with the partner axis about 0.01, not 0, while the two frames are
    // aligned.
    u.v[side] = (detach->axis_signs >> side & 1) ? -1.0f : 1.0f;
    u.v[a] = kLimit_lean * s;
    limit.body_axis = Unit(u);
  }
}

void SetUpHingeJoint(tPhysics_joint* joint, const tFlap_data* flap, const qv_model* model,
                     const qv_matrix34* part_to_parent) {
  joint->kind = kZolt_joint_quick_hinge;
  const qv_vector3& a = model->vertices[flap->hinge_vertex_1].p;
  const qv_vector3& b = model->vertices[flap->hinge_vertex_2].p;
  const qv_vector3& c = model->vertices[flap->edge_vertex].p;
  SetJointAnchors(joint, a, part_to_parent);
  qv_vector3 along;
  QvVector3Sub(&along, &b, &a);
  const qv_vector3 axis = Unit(along);
  joint->hinge_axis = joint->partner_hinge_axis = axis;
  qv_vector3 p{{1, 0, 0}};
  // (-z, 0, x) is square to any axis, but vanishes for one along y, which therefore keeps (1, 0,
  // 0). An axis of (1, 0, 0) gives (0, 0, 1) here and (0, -1, 0) as the second.
  if (axis.v[0] != 0 || axis.v[2] != 0) p = Unit({{-axis.v[2], 0, axis.v[0]}});
  joint->axis_1 = p;
  qv_vector3 second;
  QvVector3Cross(&second, &axis, &p);
  joint->axis_2 = Unit(second);
  joint->limit_count = kJoint_limit_records;

  // The edge's direction square to the axis: the flap's closed position.
  qv_vector3 edge, on_axis;
  QvVector3Sub(&edge, &c, &a);
  // Taking away the share along the hinge leaves the part square to it: with axis (1, 0, 0) an
  // edge of (2, 0, 3) becomes (0, 0, 3), so u is (0, 0, 1).
  QvVector3Scale(&on_axis, &axis, QvVector3Dot(&edge, &axis));
  QvVector3Sub(&edge, &edge, &on_axis);
  const qv_vector3 u = Unit(edge);
  tZolt_joint_limit* limits = ZoltJointLimits(joint);
  limits[0].body_axis = limits[1].body_axis = u;
  qv_vector3 v;
  QvVector3Cross(&v, &axis, &u);
  limits[0].partner_axis = Unit(v);
  qv_matrix34 turn;
  // The second partner axis lies a quarter turn short of the widest opening. With a max_angle of
  // 60 degrees it is at -30, so it is square to the edge when the flap stands fully open.
  QvMatrix34Rotate(&turn, qv_angle(flap->max_angle - kQuarter_turn), &axis);
  QvMatrix34ApplyVector(&limits[1].partner_axis, &u, &turn);
  // Must come last, as it needs both partner axes. Closed, u is exactly square to the first one;
  // the lean makes their dot product about 0.01.
  LeanLimitRecords(limits);
}

int IsPartOverJointLimit(const tLoose_part* part) {
  const tCollision_object* body = part->body;
  // The body can be missing from a listed part: LoseHangingPart clears it when the slot is given
  // up.
  if (!body || !body->joint || !body->parent) return 0;
  tZolt_joint_limit* limits = ZoltJointLimits(body->joint);
  for (int r = 0; r < body->joint->limit_count; ++r) {
    qv_vector3 world, in_parent;
    // The body axis goes through the world into the parent's frame, where the partner axis is
    // kept, so turning car and part together changes nothing. One record over the cosine is
    // enough.
    QvMatrix34ApplyVector(&world, &limits[r].body_axis, &body->matrix);
    QvMatrix34TransposeApplyVector(&in_parent, &world, &body->parent->matrix);
    if (QvVector3Dot(&in_parent, &limits[r].partner_axis) > kJoint_limit_cosine) return 1;
  }
  return 0;
}

int ShouldDetachJointedPart(const tLoose_part* part, uint32_t now) {
  switch (part->detach->behaviour) {
    case kDetach_fully:
      return 1;
    case kDetach_normal:
    case kDetach_stubborn: {
      if (!IsPartOverJointLimit(part)) return 0;
      const float ramp = gCrush_settings.detach_ramp_time;
      // The unsigned difference stays right when the millisecond clock wraps round.
      const uint32_t age = now - part->time;
      // Once over its limit, a part goes with a chance that grows with its time on the joint: at
      // 500 ms of a 2000 ms ramp it is 25 percent for each call. A ramp of 0 returns here, before
      // the division.
      if (float(age) >= ramp) return 1;
      return PercentageChance(int(float(age) * 100 / ramp));
    }
    default:
      return 0;
  }
}

// Sorts both lists by the state in the detach data. For jointed entries in states jointed,
// attached, detached, the first stays, the second is dropped and the third moves over. An entry
// the other list has no room for stays where it is, so it is not lost.
void CompactCrushPartLists(tCar_crush* crush) {
  int32_t kept = 0;
  for (int i = 0; i < crush->jointed_count; ++i) {
    // A copy, because the packing writes into the same array; kept never passes i, so no unread
    // entry is overwritten.
    const tLoose_part part = crush->jointed[i];
    if (part.detach->state == kDetach_jointed ||
        (part.detach->state == kDetach_detached &&
         !AppendLoosePart(crush->detached, &crush->detached_count, kMax_detached_parts, part)))
      crush->jointed[kept++] = part;
  }
  // The count has to be settled before the second loop, which may append to this list.
  crush->jointed_count = kept;
  kept = 0;
  for (int i = 0; i < crush->detached_count; ++i) {
    const tLoose_part part = crush->detached[i];
    if (part.detach->state == kDetach_detached ||
        (part.detach->state == kDetach_jointed &&
         !AppendLoosePart(crush->jointed, &crush->jointed_count, kMax_jointed_parts, part)))
      crush->detached[kept++] = part;
  }
  crush->detached_count = kept;
}

// ---------------------------------------------------------------- slots and transitions

namespace {

// A loose part's actor links to its slot through its type data.
tNon_car_spec* SlotOfActor(const qv_actor* actor) {
  return actor ? static_cast<tNon_car_spec*>(actor->type_data) : nullptr;
}

void SetSlotOfActor(qv_actor* actor, tNon_car_spec* slot) {
  if (actor) actor->type_data = slot;
}

// The part slot owning the body, or NULL (cars own their bodies with the same kind).
tNon_car_spec* SlotOfBody(const tCollision_object* body) {
  if (!body || body->owner_kind != 1 || !body->owner) return nullptr;
  for (tNon_car_spec* slot : gPart_slots)
    if (slot == body->owner) return slot;
  return nullptr;
}

void FreeJointOf(tCollision_object* body) {
  // The kind is what returns the joint to the pool, as FirstFreeJoint looks for nothing else.
  // Clearing the body's pointer keeps it from using a joint that another part may take.
  if (body->joint) body->joint->kind = kZolt_joint_free;
  body->joint = nullptr;
}

tPhysics_joint* FirstFreeJoint() {
  // The joint found is not reserved: it counts as free until SetUpBallJoint or SetUpHingeJoint
  // sets its kind.
  for (tPhysics_joint* joint : gPart_joints)
    if (joint && joint->kind == kZolt_joint_free) return joint;
  return nullptr;
}

// The first free slot; else a detached part's slot from the recycling index
// on, recycled; NULL when every slot holds a jointed part.
tNon_car_spec* TakePartSlot() {
  for (tNon_car_spec* slot : gPart_slots)
    if (slot && slot->driver == kPart_slot_free) return slot;
  tNon_car_spec* taken = nullptr;
  for (int k = 0; k < kCrush_part_slots && !taken; ++k) {
    // The search goes once round the ring. With the index at 3, slots 3 and 4 jointed and 5
    // detached, slot 5 is taken.
    tNon_car_spec* slot = gPart_slots[(gNext_recycled_part + k) % kCrush_part_slots];
    if (slot && slot->driver != kPart_slot_jointed) taken = slot;
  }
  if (!taken) return nullptr;
  // The index moves on by one from where it stood, not from the slot taken: in that case from 3 to
  // 4.
  gNext_recycled_part = (gNext_recycled_part + 1) % kCrush_part_slots;
  RecyclePartSlot(taken);
  return taken;
}

// The world's root for loose parts: where the cars move.
qv_actor* LoosePartRoot() { return gMoving_actors_root ? gMoving_actors_root : gRoot_actor; }

void StoreBodyVertexPositions(tDetach_data* detach, const qv_actor* parent) {
  const qv_model* model = parent ? Level0ModelOf(parent) : nullptr;
  if (!model) model = parent ? parent->model : nullptr;
  if (!model) return;
  const auto store = [model](uint16_t v, float* out) {
    // A vertex number beyond the model leaves the stored position as it was.
    if (v >= model->nvertices) return;
    for (int k = 0; k < 3; ++k) out[k] = model->vertices[v].p.v[k];
  };
  store(detach->body_vertex_1, detach->body_vertex_1_pos);
  store(detach->body_vertex_2, detach->body_vertex_2_pos);
}

// A non-physical flap put back: at angle 0 on its hinge, asking to open
// again, its limits from the geometry.
void RehangFlap(qv_actor* actor, tCar_spec* car, tFlap_data* flap) {
  // Recorded before the angle is cleared, as a signed 16-bit change: angle 4096 gives 61440, which
  // reads as -4096.
  PipeCrushSampleChange(actor, static_cast<int16_t>(uint16_t(0 - flap->angle)));
  flap->angle = 0;
  SetFlapMatrix(actor);
  QueueFlapRequest(actor, car, 1, 0.0f);
  UpdateFlapLimits(actor);
}

void SendPartItem(uint8_t type, tCar_spec* car, uint8_t part_id) {
  const int player = NetFindPlayerOfCar(car);
  // A car without a network player sends nothing.
  if (player < 0) return;
  const size_t size = PartItemSize(type);
  tNet_message* message = NetBuildMessage(type, static_cast<uint32_t>(size));
  if (!message) return;
  // The item carries a time kPart_item_delay_ms ahead of the physics clock. The part itself is not
  // changed here.
  const tNet_part_item item{NetPlayerID(player), part_id, ZoltGetWorld()->clock + kPart_item_delay_ms};
  PackPartItem(type, item, std::span<uint8_t>(NetMessageItems(message), size));
  NetSendGuaranteedToEverybody(&gCurrent_net_game, message, nullptr);
}

// How many of the car's parts are detached or about to be listed so.
int DetachedPartCount(const tCar_crush* crush) {
  int count = crush->detached_count;
  // Between DetachPart and CompactCrushPartLists a detached part still sits in the jointed list.
  // Counting it keeps several detaches in one pass from promising the same free place: with 9
  // listed and 1 waiting, the count is 10.
  for (int i = 0; i < crush->jointed_count; ++i)
    if (crush->jointed[i].detach->state == kDetach_detached) ++count;
  return count;
}

qv_vector3 Centre(const qv_bounds3& b) {
  qv_vector3 c;
  for (int k = 0; k < 3; ++k) c.v[k] = (b.min.v[k] + b.max.v[k]) * 0.5f;
  return c;
}

// The part's shape: the hull of its detach points within the vertex budget
// (a solid or a flat one), else the model's box. Returns its bounds.
qv_bounds3 SetUpPartShape(tCollision_shape* shape, const tDetach_data* detach, const qv_model* model) {
  const int n = std::clamp<int>(detach->point_count, 0, kMax_crush_sample_points);
  if (n > 0 && shape->hull.capacity >= kHull_vertex_budget) {
    qv_vertex points[kMax_crush_sample_points] = {};
    int used = 0;
    for (int i = 0; i < n; ++i)
      if (detach->points[i] >= 0 && detach->points[i] < model->nvertices)
        points[used++] = model->vertices[detach->points[i]];
    qv_model hull_model{};
    hull_model.vertices = points;
    hull_model.nvertices = static_cast<uint16_t>(used);
    int indices[kMax_crush_sample_points];
    const int result = used >= 3 ? ZoltBuildHullWithVertexBudget(&shape->hull, &hull_model, kHull_vertex_budget,
                                                                 kHull_vertex_budget, indices)
                                 : kZolt_hull_no_model;
    if ((result == kZolt_hull_solid || result == kZolt_hull_flat) && shape->hull.point_count > 0) {
      shape->kind = result == kZolt_hull_solid ? kZolt_shape_polyhedron : kZolt_shape_polygon;
      ZoltCalcPointBounds(shape->hull.points, shape->hull.point_count, &shape->bounds);
      return shape->bounds;
    }
  }
  shape->kind = kZolt_shape_box;
  shape->bounds = model->bounds;
  return shape->bounds;
}

}  // namespace

void LoseHangingPart(tCollision_object* part_body) {
  tNon_car_spec* slot = SlotOfBody(part_body);
  qv_actor* actor = part_body->actor;
  // The link goes first, as the slot is about to serve another part and ReattachPart would
  // otherwise find it through this actor.
  SetSlotOfActor(actor, nullptr);
  tCar_crush* crush = slot && slot->owner_car ? slot->owner_car->crush_data : nullptr;
  // The actor leaves the scene only when the lost list has room for it; otherwise it stays where
  // it is in the tree.
  if (crush && actor && crush->lost_count < kMax_lost_parts) {
    PipeActorRelink(actor, nullptr);
    if (actor->parent) QvActorRemove(actor);
    crush->lost_parts[crush->lost_count++] = actor;
  }
  // The car's records keep the part but not the body, which its slot's next
  // part will use.
  if (crush)
    for (int i = 0; i < crush->jointed_count; ++i)
      if (crush->jointed[i].body == part_body) crush->jointed[i].body = nullptr;
  if (slot) slot->driver = kPart_slot_free;
  // Its joint goes back to the pool with it.
  FreeJointOf(part_body);
  // Taking the body off its parent also ends the loop in RecyclePartSlot, which runs for as long
  // as the recycled body has a child.
  ZoltDetachBody(part_body);
}

void RecyclePartSlot(tNon_car_spec* slot) {
  if (!slot) return;
  tCollision_object* body = slot->collision_object;
  if (qv_actor* actor = slot->car_master_actor) {
    SetSlotOfActor(actor, nullptr);
    // The last matrix is recorded while the actor is still in the scene, before the relink to
    // nothing.
    PipeActorMatrix(slot->car_ID, actor);
    PipeActorRelink(actor, nullptr);
    if (actor->parent) QvActorRemove(actor);
  }
  while (tCollision_object* child = body->child) LoseHangingPart(child);
  // The slot may be released only after the parts hanging from its body are gone.
  ReleaseCrushPoolSlot(slot);
}

void SetUpPartBody(tCollision_object* body, tCar_spec* car, qv_actor* actor, const qv_model* model) {
  const tCrush_data* part = CrushPartOf(actor);
  const tCollision_object* car_body = car->collision_object;
  const qv_bounds3 bounds = SetUpPartShape(body->shapes, part->detach, model);
  body->local_bounds = body->query_bounds = bounds;
  body->mass = part->mass;

  // The centre of mass moves halfway out to the part's bound on the side of
  // the car it is nearest to (never the floor).
  qv_vector3 centre = Centre(bounds);
  qv_matrix34 to_car;
  ActorToActorTransform(&to_car, actor, car_body->actor);
  qv_vector3 in_car;
  QvMatrix34ApplyPoint(&in_car, &centre, &to_car);
  struct tSide {
    int axis;
    bool max;
  } constexpr kSides[] = {{0, false}, {0, true}, {1, true}, {2, false}, {2, true}};
  const qv_bounds3& box = car_body->local_bounds;
  const tSide* nearest = &kSides[0];
  float best = 0;
  for (const tSide& side : kSides) {
    const float face = side.max ? box.max.v[side.axis] : box.min.v[side.axis];
    const float d = std::fabs(in_car.v[side.axis] - face);
    // The first side is taken whatever its distance, so the starting value of best is never
    // compared.
    if (&side == &kSides[0] || d < best) best = d, nearest = &side;
  }
  const int a = nearest->axis;
  // With bounds from -1 to 1 on the axis and the max side nearest, the centre moves from 0 to 0.5.
  // Only centre changes; in_car keeps the middle of the bounds for the velocity below.
  centre.v[a] = (centre.v[a] + (nearest->max ? bounds.max.v[a] : bounds.min.v[a])) * 0.5f;
  body->centre_of_mass = centre;

  const float dx = bounds.max.v[0] - bounds.min.v[0];
  const float dy = bounds.max.v[1] - bounds.min.v[1];
  const float dz = bounds.max.v[2] - bounds.min.v[2];
  // The inertia of a solid box about its middle: mass 12 and sides 1, 2 and 3 give (13, 10, 5).
  const float m = body->mass / 12;
  body->inertia = {{m * (dy * dy + dz * dz), m * (dx * dx + dz * dz), m * (dx * dx + dy * dy)}};

  // The car body's motion at the part: its spin in the part's frame, its
  // velocity plus the spin's sweep at the part's centre.
  qv_vector3 spin_world;
  // Angular velocity is kept in each body's own frame, so the spin goes through the world.
  // body->matrix must be set before the call, as MakePartFlap does.
  QvMatrix34ApplyVector(&spin_world, &car_body->angular_velocity, &car_body->matrix);
  QvMatrix34TransposeApplyVector(&body->angular_velocity, &spin_world, &body->matrix);
  qv_vector3 offset, sweep, sweep_world;
  QvVector3Sub(&offset, &in_car, &car_body->centre_of_mass);
  // Spin cross offset, in the car's frame: a spin of (0, 2, 0) and an offset of (0, 0, 3) give (6,
  // 0, 0). It is turned to the world because velocity is kept there.
  QvVector3Cross(&sweep, &car_body->angular_velocity, &offset);
  QvMatrix34ApplyVector(&sweep_world, &sweep, &car_body->matrix);
  QvVector3Add(&body->velocity, &car_body->velocity, &sweep_world);

  body->step_weight = {{0, kBody_weight_step, 0}};
  body->dormant = kZolt_not_dormant;
  // The part already hangs from the car here, so the climb ends at the top of the car's tree and
  // all of it is woken.
  tCollision_object* root = body;
  while (root->parent) root = root->parent;
  ZoltSetTreeAsleep(root, 0);
  // Its contacts start afresh, as a reset car's do.
  body->fallback_volume = nullptr;
  body->surface_distance = kZolt_no_surface;
  // Two behind the world's count and wrapped to 16 bits, so generation 1 gives 65535 and the stamp
  // cannot equal the current one.
  body->face_stamp = static_cast<uint16_t>(ZoltGetWorld()->face_generation - 2);
  body->flags |= kZolt_body_touched_world_before;
  body->special_volume = car_body->special_volume;
}

tCollision_object* MakePartFlap(tCar_spec* car, qv_actor* actor, float spin, int* undone) {
  tCrush_data* part = CrushPartOf(actor);
  tCar_crush* crush = car ? car->crush_data : nullptr;
  // Only an attached part can be hung. A refusal here leaves *undone unwritten, so a caller that
  // reads it has to set it beforehand.
  if (!part || !part->detach || part->detach->state != kDetach_attached || !crush || !car->collision_object ||
      crush->jointed_count >= kMax_jointed_parts)
    return nullptr;
  if (undone) *undone = 0;
  const qv_model* model = Level0ModelOf(actor);
  if (!model) model = actor->model;
  // The joint is looked for before the slot: TakePartSlot may recycle another part, which would be
  // wasted if no joint were free.
  tPhysics_joint* joint = FirstFreeJoint();
  if (!model || !joint) return nullptr;
  tNon_car_spec* slot = TakePartSlot();
  if (!slot) return nullptr;

  tCollision_object* body = slot->collision_object;
  SetSlotOfActor(actor, slot);
  slot->driver = kPart_slot_jointed;
  slot->car_master_actor = actor;
  body->actor = actor;
  slot->step_time_override = -1.0f;
  // This number goes with the part's matrix records in the replay: the car's own in a network
  // game, otherwise one from NextPartBodyId.
  slot->car_ID = gNet_mode != eNet_mode_none ? car->car_ID : NextPartBodyId();
  slot->owner_car = car;
  body->owner = slot;
  body->owner_kind = 1;
  body->collide_mask = kAll_body_bits;
  body->ignore_mask = 0;
  body->joint = joint;
  body->part_id = part->part_id;  // finds the part's record in its car's network state
  // Kept before the actor is moved to the world's root, because the list entry and the undo below
  // both need the old parent.
  qv_actor* parent = actor->parent;
  StoreBodyVertexPositions(part->detach, parent);
  ZoltAttachChildBody(car->collision_object, body);
  part->detach->state = kDetach_jointed;
  // The time stored here is the start of the ramp in ShouldDetachJointedPart.
  crush->jointed[crush->jointed_count++] = {actor, parent, body, part->detach, OsClockMs()};

  PipeActorMatrixReset(actor);
  PipeActorRelink(actor, LoosePartRoot());
  if (LoosePartRoot()) RelinkKeepingWorldPosition(LoosePartRoot(), actor);
  // After the relink the actor's own matrix is its place under the moving root, which the body
  // takes over. SetUpPartBody reads it, so it has to come first.
  body->matrix = actor->t.t.mat;
  PipeActorMatrix(slot->car_ID, actor);
  SetUpPartBody(body, car, actor, model);

  qv_matrix34 part_to_parent;
  ActorToActorTransform(&part_to_parent, actor, car->collision_object->actor);
  if (part->flap) {
    SetUpHingeJoint(joint, part->flap, model, &part_to_parent);
    part->flap->body = body;
  } else {
    SetUpBallJoint(joint, part->detach, model, &part_to_parent);
  }
  // Added after SetUpPartBody, which overwrites the angular velocity with the car's.
  if (spin != 0) {
    qv_vector3 turn;
    QvVector3Scale(&turn, &joint->hinge_axis, spin);
    QvVector3Accumulate(&body->angular_velocity, &turn);
  }
  if (MakeModelTwoSided(model)) PipeMaterialToggle(model, 1);
  actor->model = const_cast<qv_model*>(model);

  qv_vector3 way_out;
  if (ZoltFindCollisionNormal(body, ZoltGetWorld()->roots, &way_out, &gWorld_callbacks) == 0) {
    // The part is put back at once. Passing the body makes ReattachPart free the slot and joint
    // without a sound, and lowering the count drops the entry, which is still the last one.
    ReattachPart(car, parent, actor, body);
    --crush->jointed_count;
    if (undone) *undone = 1;
    return nullptr;
  }
  car->pristine = 0;
  DiagnosticPrintf("Part %s of car %s comes loose", actor->identifier ? actor->identifier : "?", car->name);
  return body;
}

void DetachPart(tCar_spec* car, tCollision_object* body) {
  const tCrush_data* part = body ? CrushPartOf(body->actor) : nullptr;
  tNon_car_spec* slot = SlotOfBody(body);
  // Only a part on a joint can be detached; an attached one has to go through MakePartFlap first,
  // as in TakePartOff.
  if (!part || !part->detach || part->detach->state != kDetach_jointed || !slot || !car || !car->crush_data) return;
  // The detached list has no room: the part stays on its joint.
  if (DetachedPartCount(car->crush_data) >= kMax_detached_parts) return;
  ZoltDetachBody(body);
  FreeJointOf(body);
  if (ZoltGetWorld()->collision_pass_running && car->collision_object) ZoltRefreshBodyContacts(car->collision_object);
  body->flags |= kZolt_body_touched_world_before;
  // From now on TakePartSlot may recycle this slot for another part.
  slot->driver = kPart_slot_detached;
  ActivateNonCarInTick(slot);
  ZoltAddBodyMovingNow(body, &body->matrix, &body->velocity, &body->angular_velocity);
  qv_actor* actor = body->actor;
  PipeActorMatrix(slot->car_ID, actor);
  // Named as loaded in the log, before the mark of a part that came off.
  DiagnosticPrintf("Part %s of car %s comes off", actor->identifier ? actor->identifier : "?", car->name);
  // The mark replaces the fourth character, so "DOOR" becomes "DOO!". A name of three characters
  // or fewer is left as it is.
  if (actor->identifier && std::strlen(actor->identifier) > kLoose_mark_at)
    actor->identifier[kLoose_mark_at] = kLoose_mark;
  // The part stays in the jointed list until the caller runs CompactCrushPartLists. Not doing it
  // here lets ProcessJointedParts detach while it steps through that list.
  part->detach->state = kDetach_detached;
  car->pristine = 0;
}

tCollision_object* TakePartOff(tCar_spec* car, qv_actor* actor) {
  const tCrush_data* part = CrushPartOf(actor);
  if (!part || !part->detach || !car || !car->crush_data) return nullptr;
  tCollision_object* body = nullptr;
  if (part->detach->state == kDetach_attached) {
    body = MakePartFlap(car, actor, 0, nullptr);
  } else if (part->detach->state == kDetach_jointed) {
    const tNon_car_spec* slot = SlotOfActor(actor);
    body = slot ? slot->collision_object : nullptr;
  }
  if (!body) return nullptr;
  DetachPart(car, body);
  CompactCrushPartLists(car->crush_data);
  // DetachPart may refuse when the detached list is full. The state tells, and the part then hangs
  // on its joint while the caller gets NULL.
  return part->detach->state == kDetach_detached ? body : nullptr;
}

void ReattachPart(tCar_spec* car, qv_actor* parent, qv_actor* actor, tCollision_object* body) {
  tCrush_data* part = CrushPartOf(actor);
  if (!part || !part->detach || part->detach->state == kDetach_attached) return;
  if (tNon_car_spec* slot = SlotOfActor(actor)) {
    // With a body given, the slot is freed and the body and joint are let go here. Without one,
    // the final matrix is recorded and the whole slot is released. A part with no slot, such as a
    // lost one, skips both.
    if (body) {
      SetSlotOfActor(actor, nullptr);
      slot->driver = kPart_slot_free;
      ZoltDetachBody(body);
      FreeJointOf(body);
    } else {
      PipeActorMatrix(slot->car_ID, actor);
      ReleaseCrushPoolSlot(slot);
    }
  }
  PipeActorRelink(actor, parent);
  // An actor still in the scene is moved under its parent; one that recycling took out of the
  // scene is simply added.
  if (actor->parent)
    RelinkKeepingWorldPosition(parent, actor);
  else if (parent)
    QvActorAdd(parent, actor);
  tFlap_data* flap = part->flap;
  if (flap && flap->body == body) flap->body = nullptr;
  // A part without a flap, or with a physical one, returns to the identity matrix. A swinging flap
  // is hung on its hinge at angle 0 instead.
  if (!flap || flap->flap_flags) {
    QvMatrix34Identity(&actor->t.t.mat);
    actor->t.type = QV_TRANSFORM_MATRIX34;
    PipeActorMatrixReset(actor);
  } else {
    RehangFlap(actor, car, flap);
  }
  const qv_model* model = Level0ModelOf(actor);
  MakeModelOneSided(model);
  if (model) actor->model = const_cast<qv_model*>(model);
  // No sound when a body is given, so the undo in MakePartFlap is silent.
  if (!body && gProgram_state.race_running && car && car->collision_object && car->collision_object->actor) {
    const qv_vector3 at = CarRootPosition(car);
    PlayCrushSoundAt(kReattach_sound, &at);
  }
  part->detach->state = kDetach_attached;
}

int CheckPartDetach(tCollision_contact* contacts, qv_scalar* impulses, int count) {
  for (int i = 0; i < count; ++i) {
    tCollision_contact& contact = contacts[i];
    tCollision_object* body = contact.body;
    if (contact.kind != kZolt_row_angular || !SlotOfBody(body) || !body->parent || !body->joint) continue;
    // Part slots own their bodies with the same kind as cars, so the owner is read as a
    // tPhysical_head and cast to a car only after its driver has been checked.
    auto* owner = static_cast<tPhysical_head*>(body->parent->owner_kind == 1 ? body->parent->owner : nullptr);
    const tCrush_data* part = CrushPartOf(body->actor);
    if (!owner || owner->driver < kDriver_opponent || !part || !part->flap || !part->flap->flap_flags) continue;
    const float limit = body->mass * gCrush_settings.contact_detach_factor;
    // With mass 10 and a factor of 3 the limit is 30, and only an impulse above it counts. The
    // contact's normal must also point against the hinge axis.
    if (!(impulses[i] > limit) || !(QvVector3Dot(&contact.normal_a, &body->joint->hinge_axis) < 0)) continue;
    auto* car = static_cast<tCar_spec*>(owner);
    if (gNet_mode == eNet_mode_none) {
      // The impulses are capped at the limit before the part goes. The return follows at once, so
      // no further contact is handled in a pass where a part came off.
      ZoltCapContactImpulses(contacts, impulses, count, &i, 1, limit);
      DetachPart(car, body);
      CompactCrushPartLists(car->crush_data);
      return 1;
    }
    // The host only announces the part and goes on with the other contacts, so the result stays 0.
    if (gNet_mode == eNet_mode_host) SendPartItem(kNet_item_part_off, car, part->part_id);
  }
  return 0;
}

void ProcessJointedParts() {
  if (gNet_mode == eNet_mode_client) return;
  const uint32_t now = OsClockMs();
  for (int c = 0; c < gActive_car_count; ++c) {
    tCar_spec* car = gActive_car_list[c];
    tCar_crush* crush = car ? car->crush_data : nullptr;
    if (!crush || car->driver < kDriver_opponent) continue;
    for (int i = 0; i < crush->jointed_count; ++i) {
      const tLoose_part& part = crush->jointed[i];
      // A part detached but not yet moved to the other list is passed over by its state.
      if (part.detach->state != kDetach_jointed || !ShouldDetachJointedPart(&part, now)) continue;
      if (gNet_mode == eNet_mode_host)
        NetSendDetachPart(car, part.actor);
      else
        DetachPart(car, part.body);
    }
    // Run after the loop, since it reorders the list that the loop is stepping through.
    CompactCrushPartLists(crush);
  }
}

void NetSendFlapPart(tCar_spec* car, qv_actor* actor) {
  if (const tCrush_data* part = CrushPartOf(actor)) SendPartItem(kNet_item_part_loose, car, part->part_id);
}

void NetSendDetachPart(tCar_spec* car, qv_actor* actor) {
  if (const tCrush_data* part = CrushPartOf(actor)) SendPartItem(kNet_item_part_off, car, part->part_id);
}

void NetSendCrushPartEvent(tCar_spec* car, qv_actor* actor) {
  if (const tCrush_data* part = CrushPartOf(actor)) SendPartItem(kNet_item_part_event, car, part->part_id);
}

void DetachAllCarParts(tCar_spec* car) {
  if (!car || !car->car_model_actor || !car->collision_object) return;
  // Children first, each list in order, then the car's model actor; gathered
  // before any part moves out of the tree.
  qv_actor* parts[kMax_crush_datas];
  int count = 0;
  struct tGather {
    qv_actor** parts;
    int* count;
    void Walk(qv_actor* actor) const {
      // Stepping on through child->next needs the tree intact, which is why nothing is taken off
      // during the walk.
      for (qv_actor* child = actor->children; child; child = child->next) Walk(child);
      const tCrush_data* part = CrushPartOf(actor);
      // Parts beyond kMax_crush_datas are left out, and so stay on the car.
      if (part && part->detach && *count < kMax_crush_datas) parts[(*count)++] = actor;
    }
  } const gather{parts, &count};
  gather.Walk(car->car_model_actor);
  const tCollision_object* car_body = car->collision_object;
  for (int i = 0; i < count; ++i) {
    // A part that already hangs or lies loose gives NULL here and gets no throw.
    tCollision_object* body = MakePartFlap(car, parts[i], 0, nullptr);
    if (!body) continue;
    DetachPart(car, body);
    // Run for each part, so that the jointed list has its place back before the next one needs it.
    CompactCrushPartLists(car->crush_data);
    qv_vector3 car_centre, part_centre, out;
    QvMatrix34ApplyPoint(&car_centre, &car_body->centre_of_mass, &car_body->matrix);
    QvMatrix34ApplyPoint(&part_centre, &body->centre_of_mass, &body->matrix);
    // The throw runs from the car's centre of mass to the part's, both in the world: an offset of
    // (3, 0, 4) gives the direction (0.6, 0, 0.8).
    QvVector3Sub(&out, &part_centre, &car_centre);
    QvVector3Normalise(&out, &out);
    QvVector3Scale(&out, &out, kFling_speed);
    QvVector3Accumulate(&body->velocity, &out);
    QvVector3Accumulate(&body->velocity, &car_body->velocity);
  }
}

void DetachAllPlayerCarParts() { DetachAllCarParts(&gProgram_state.player_car); }
