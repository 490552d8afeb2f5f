// The world and its bodies: the 100-entry body table, the root list, queued
// additions and removals, body states, parameters, masks and kinetic measures.
#include <cstring>

#include "physics/zolt/zolt_local.h"

tZolt_world gZolt_world;

namespace {

tZolt_game_services gServices;

tZolt_world& W() { return gZolt_world; }

tZolt_pending_add* PendingOf(tZolt_body_slot* slot) {
  // The slot fields open the pending record.
  return reinterpret_cast<tZolt_pending_add*>(slot);
}

void SetBit(uint16_t& flags, uint16_t bit, bool on) { flags = on ? uint16_t(flags | bit) : uint16_t(flags & ~bit); }
void SetBit(uint32_t& flags, uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }

void LinkRoot(tCollision_object* body) {
  tCollision_object* head = W().roots;
  body->prev = head;
  if (!head) {
    body->next = nullptr;
    W().roots = body;
    return;
  }
  body->next = head->next;
  if (head->next) head->next->prev = body;
  head->next = body;
}

// A body leaves its contact-group ring as it leaves the world: the ring the
// last pass left is walked before the next pass rebuilds it (a car's wheels
// wake their group from the car's sub-step), and a member that had gone and
// come back, still pointing into a ring that has since broken up, would lead
// that walk round a ring that never closes; one freed in between would lead
// it into freed memory.
void LeaveGroupRing(tCollision_object* body) {
  tCollision_object* before = body->group_next;
  for (int steps = 0; before && before != body && steps < kZolt_max_group_ring; ++steps) {
    if (before->group_next == body) {
      before->group_next = body->group_next;
      break;
    }
    before = before->group_next;
  }
  body->group_next = body;
}

void UnlinkRoot(tCollision_object* body) {
  if (W().roots == body) {
    W().roots = body->next;
    if (body->next) body->next->prev = nullptr;
    return;
  }
  for (tCollision_object* r = W().roots; r; r = r->next) {
    if (r->next == body) {
      r->next = body->next;
      if (body->next) body->next->prev = r;
      return;
    }
  }
}

bool Queueing() { return W().collision_pass_running && !W().add_now; }

template <typename Fn>
int Now(Fn&& fn) {
  int saved = W().add_now;
  if (W().collision_pass_running) W().add_now = 1;
  int r = fn();
  W().add_now = saved;
  return r;
}

}  // namespace

tZolt_body_slot* ZoltBodySlot(const tCollision_object* body) {
  tZolt_body_slot* s = body->slot;
  return s && s->body == body ? s : nullptr;
}

const tZolt_world* ZoltGetWorld() { return &gZolt_world; }

void ZoltSetGameServices(const tZolt_game_services* services) {
  gServices = services ? *services : tZolt_game_services{};
}
const tZolt_game_services& ZoltServices() { return gServices; }
qv_scalar ZoltGravityMultiplier() { return gServices.gravity_multiplier ? *gServices.gravity_multiplier : 1.0f; }

int ZoltResetWorld() {
  tZolt_world& w = W();
  std::memset(w.bodies, 0, sizeof w.bodies);
  w.body_count = 0;
  w.roots = nullptr;
  w.pending_add_count = 0;
  w.pending_removal_count = 0;
  w.clock = 0;
  w.remaining = 1;
  w.collision_pass_running = w.stepping = w.add_now = 0;
  w.contact_set_handled = w.list_changed = w.extrapolated = 0;
  w.callbacks = nullptr;
  w.suspended = 0;
  return 0;
}

void ZoltSuspendWorld() { W().suspended = 1; }

int ZoltGetFreeBodySlots() { return kZolt_max_bodies - W().body_count; }

int ZoltAddBody(tCollision_object* body) {
  tZolt_world& w = W();
  if (w.suspended) return 0;
  if (Queueing()) {
    // A body already in the world, or already waiting, is not queued again:
    // its slot would move to the new record, and a body the table holds
    // without its slot could never be removed (its owner would free it
    // while the step still walks it).
    if (ZoltBodySlot(body)) return kZolt_already_in_world;
    // The additions are applied before the removals: one that would not fit
    // the table then is reported now, never left out unseen.
    int waiting = 0;
    for (int i = 0; i < w.pending_add_count; ++i) waiting += w.pending_adds[i].slot.body ? 1 : 0;
    if (w.body_count + waiting >= kZolt_max_bodies || w.pending_add_count >= kZolt_max_bodies) {
      ZoltRaiseError(kZolt_error_table_full, "Physics body table full");
    }
    tZolt_pending_add& r = w.pending_adds[w.pending_add_count++];
    r = {};
    r.slot.body = body;
    r.slot.state = kZolt_state_at_rest;
    body->slot = &r.slot;
    body->membership = kZolt_member_queued;
    return 0;
  }
  tZolt_body_slot* entry = nullptr;
  for (tZolt_body_slot& s : w.bodies) {
    if (s.body == body) return kZolt_already_in_world;
    if (!s.body && !entry) entry = &s;
  }
  if (!entry) return kZolt_table_full;
  *entry = {};
  entry->body = body;
  entry->state = kZolt_state_at_rest;
  body->flags |= kZolt_body_at_rest;
  body->slot = entry;
  body->membership = kZolt_member_table;
  ++w.body_count;
  body->group_next = body;
  LinkRoot(body);
  if (w.stepping) ZoltInsertBodyIntoPass(body);
  return 0;
}

int ZoltRemoveBody(tCollision_object* body) {
  tZolt_world& w = W();
  // A suspended world still lets its bodies go (answering 0 as every call
  // does then): the owner frees a body once it is out, and the race's end
  // still walks the suspended table (the special volumes clear every listed
  // body's volume after the cars are disposed of): a table that kept the
  // body would hand that walk a freed body.
  tZolt_body_slot* slot = ZoltBodySlot(body);
  if (slot && body->membership == kZolt_member_queued) {
    slot->body = nullptr;
    body->slot = nullptr;
    body->membership = kZolt_member_none;
    return 0;
  }
  if (Queueing()) {
    // Only a body in the table has anything to remove; each is queued once.
    if (!slot) return 0;
    for (int i = 0; i < w.pending_removal_count; ++i) {
      if (w.pending_removals[i] == body) return 0;
    }
    if (w.pending_removal_count < kZolt_max_bodies) w.pending_removals[w.pending_removal_count++] = body;
    return 0;
  }
  if (!slot) return w.suspended ? 0 : kZolt_not_in_world;
  slot->body = nullptr;
  body->slot = nullptr;
  body->membership = kZolt_member_none;
  --w.body_count;
  LeaveGroupRing(body);
  UnlinkRoot(body);
  return 0;
}

tCollision_object* ZoltGetFirstBody() { return W().suspended ? nullptr : W().roots; }

tCollision_object* ZoltGetNextBody(tCollision_object* body) { return W().suspended ? nullptr : body->next; }

int ZoltGetBodyState(tCollision_object* body) {
  if (W().suspended) return 0;
  tZolt_body_slot* slot = ZoltBodySlot(body);
  return slot ? slot->state : kZolt_state_none;
}

int ZoltSetBodyAtRest(tCollision_object* body) {
  if (W().suspended) return 0;
  tZolt_body_slot* slot = ZoltBodySlot(body);
  if (!slot) return kZolt_not_in_world;
  slot->state = kZolt_state_at_rest;
  body->flags |= kZolt_body_at_rest;
  return 0;
}

int ZoltSetBodyMoving(tCollision_object* body, const qv_vector3* velocity, const qv_vector3* angular_velocity,
                      int halting_allowed) {
  if (W().suspended) return 0;
  tZolt_body_slot* slot = ZoltBodySlot(body);
  if (!slot) return kZolt_not_in_world;
  slot->state = kZolt_state_moving;
  SetBit(slot->flags, kZolt_slot_halting_allowed, halting_allowed != 0);
  if (body->membership == kZolt_member_queued) {
    tZolt_pending_add* r = PendingOf(slot);
    if (velocity) r->velocity = *velocity, r->given |= kZolt_given_velocity;
    if (angular_velocity) r->angular_velocity = *angular_velocity, r->given |= kZolt_given_spin;
    return 0;
  }
  body->flags &= ~kZolt_body_at_rest;
  if (velocity) body->velocity = *velocity;
  if (angular_velocity) body->angular_velocity = *angular_velocity;
  if (gServices.check_body_under_special_face) gServices.check_body_under_special_face(body);
  return 0;
}

int ZoltSetBodyMatrix(tCollision_object* body, const qv_matrix34* matrix) {
  if (W().suspended) return 0;
  tZolt_body_slot* slot = ZoltBodySlot(body);
  if (!slot) return kZolt_not_in_world;
  if (slot->state != kZolt_state_at_rest) return kZolt_not_at_rest;
  if (body->membership == kZolt_member_queued) {
    PendingOf(slot)->matrix = *matrix;
    PendingOf(slot)->given |= kZolt_given_matrix;
    return 0;
  }
  ZoltSetActorMatrix(body->actor, matrix);
  return 0;
}

int ZoltAddBodyMoving(tCollision_object* body, const qv_matrix34* matrix, const qv_vector3* velocity,
                      const qv_vector3* angular_velocity) {
  if (int r = ZoltAddBody(body)) return r;
  if (matrix) {
    if (int r = ZoltSetBodyMatrix(body, matrix)) return r;
  }
  return ZoltSetBodyMoving(body, velocity, angular_velocity, 0);
}

int ZoltAddBodyNow(tCollision_object* body) {
  return Now([&] { return ZoltAddBody(body); });
}

int ZoltAddBodyMovingNow(tCollision_object* body, const qv_matrix34* matrix, const qv_vector3* velocity,
                         const qv_vector3* angular_velocity) {
  return Now([&] { return ZoltAddBodyMoving(body, matrix, velocity, angular_velocity); });
}

int ZoltSetBodyParam(tCollision_object* body, int index, double value) {
  if (W().suspended) return 0;
  tZolt_body_slot* slot = ZoltBodySlot(body);
  if (!slot) return kZolt_not_in_world;
  bool on = value != 0;
  switch (index) {
    case kZolt_param_weight:
      slot->weight = qv_scalar(value);
      break;
    case kZolt_param_align_children:
      SetBit(slot->flags, kZolt_slot_align_children, on);
      if (on) ZoltAlignChildBodies(body);
      break;
    case kZolt_param_drag:
      slot->drag = qv_scalar(value);
      break;
    case kZolt_param_no_world_faces:
      SetBit(body->flags, kZolt_body_no_world_faces, on);
      if (!on) body->face_stamp = uint16_t(W().face_generation - 2);  // gather faces anew
      break;
    case kZolt_param_no_self_collision:
      SetBit(body->flags, kZolt_body_tree_no_self_collision, on);
      break;
    case kZolt_param_joint_limits_off:
      SetBit(body->flags, kZolt_body_joint_limits_off, on);
      break;
    case kZolt_param_record_matrix:
      SetBit(slot->flags, kZolt_slot_record_matrix, on);
      break;
    case kZolt_param_medium:
      SetBit(slot->flags, kZolt_slot_medium, on);
      if (on) body->surface_distance = kZolt_no_surface;
      break;
    case kZolt_param_buoyancy:
      slot->buoyancy = qv_scalar(value);
      break;
    default:
      return kZolt_bad_parameter;
  }
  return 0;
}

qv_scalar ZoltGetBodyParam(tCollision_object* body, int index) {
  if (W().suspended) return 0;
  const tZolt_body_slot* slot = ZoltBodySlot(body);
  if (!slot) return 0;
  auto flag = [](uint32_t flags, uint32_t bit) { return (flags & bit) ? 1.0f : 0.0f; };
  switch (index) {
    case kZolt_param_weight:
      return slot->weight;
    case kZolt_param_align_children:
      return flag(slot->flags, kZolt_slot_align_children);
    case kZolt_param_drag:
      return slot->drag;
    case kZolt_param_no_world_faces:
      return flag(body->flags, kZolt_body_no_world_faces);
    case kZolt_param_no_self_collision:
      return flag(body->flags, kZolt_body_tree_no_self_collision);
    case kZolt_param_joint_limits_off:
      return flag(body->flags, kZolt_body_joint_limits_off);
    case kZolt_param_record_matrix:
      return flag(slot->flags, kZolt_slot_record_matrix);
    case kZolt_param_medium:
      return flag(slot->flags, kZolt_slot_medium);
    case kZolt_param_buoyancy:
      return slot->buoyancy;
    default:
      return 5.0f;
  }
}

int ZoltBodiesMayCollide(const tCollision_object* a, const tCollision_object* b) {
  if ((a->flags | b->flags) & kZolt_body_no_body_contacts) return 0;
  if ((a->collide_mask & b->ignore_mask) || (b->collide_mask & a->ignore_mask)) return 0;
  return 1;
}

qv_scalar ZoltBodyKineticMeasure(const tCollision_object* body) {
  double sum = 0;
  for (int a = 0; a < 3; ++a) {
    double v = body->velocity.v[a], s = body->angular_velocity.v[a];
    sum += body->mass * v * v + body->inertia.v[a] * s * s;
  }
  return qv_scalar(sum);
}

qv_scalar ZoltTreeKineticMeasure(const tCollision_object* first) {
  double sum = 0;
  for (auto* b = const_cast<tCollision_object*>(first); b; b = b->next) {
    ZoltForTree(b, [&](tCollision_object* t) { sum += ZoltBodyKineticMeasure(t); });
  }
  return qv_scalar(sum);
}

void ZoltSetTreeAsleep(tCollision_object* body, int value) {
  ZoltForTree(body, [&](tCollision_object* b) {
    b->asleep = uint8_t(value);
    b->still_bits = 0;
  });
}

void ZoltSetGroupAsleep(tCollision_object* body, int value) {
  tCollision_object* b = body;
  int steps = 0;
  do {
    if (++steps > kZolt_max_group_ring) ZoltRaiseError(kZolt_error_corrupt_group, "Corrupt group");
    ZoltSetTreeAsleep(b, value);
    b = b->group_next;
  } while (b && b != body);
}

void ZoltRefreshBodyContacts(tCollision_object* body) {
  tCollision_object* root = body;
  while (root->parent) root = root->parent;
  root->constraint_block = nullptr;
  ZoltPrepareConstraints(root, 0);
  W().contact_set_handled = 1;
}
