// The world step: 40 ms sub-steps (at most five per call) with the game's
// callbacks around each, weight, drag and buoyancy in a medium, queued
// changes applied, and moving bodies shown at the requested time.
#include <cmath>

#include "physics/zolt/zolt_local.h"
#include "services/world_scale.h"

namespace {

// 9.8 m/s^2 over a 40 ms sub-step, times the float of 1/6.9.
constexpr qv_scalar kWeight_per_sub_step = 9.8f * 0.04f * (1 / kWorld_scale);
constexpr qv_scalar kGravity = 9.8f / kWorld_scale;
constexpr qv_scalar kDrag_unit = 0.00002f;
constexpr qv_scalar kImpulse_to_spin = 1 / (kWorld_scale * kWorld_scale);
constexpr qv_scalar kDense_viscosity = 2.0f;  // above it a medium is dense
constexpr qv_scalar kMin_mass = 0.01f;        // what the pass gives a body without mass

tZolt_world& W() { return gZolt_world; }

// The game's slot 7 while a step runs with the library's wrapper in its place.
void (*gSaved_contact_notice)(tCollision_object* body, tCollision_object* other);

struct Medium {
  const tSpecial_volume* volume;  // none when the body is in no volume
  qv_scalar gravity;
  qv_scalar viscosity;
  bool Dense() const { return volume && viscosity > kDense_viscosity; }
};

Medium MediumOf(const tSpecial_volume* volume) {
  Medium m{nullptr, 1.0f, 1.0f};
  if (volume && ZoltServices().volume_medium) {
    m.volume = volume;
    ZoltServices().volume_medium(volume, &m.gravity, &m.viscosity);
  }
  return m;
}

// Each component shrinks by amount towards zero and never changes sign.
void ReduceTowardsZero(qv_vector3& v, const qv_vector3& amount) {
  for (int a = 0; a < 3; ++a) {
    qv_scalar old = v.v[a];
    v.v[a] -= amount.v[a];
    if (!(v.v[a] * old > 0)) v.v[a] = 0;
  }
}

// The sub-step's weight becomes the step weight of the root and every
// descendant and is added to the velocity of those awake.
void ZoltSetStepWeight(tCollision_object* root, const qv_vector3& weight) {
  ZoltForTree(root, [&](tCollision_object* body) {
    body->step_weight = weight;
    if (!body->asleep) body->velocity = zolt::Add(body->velocity, weight);
  });
}

// Weight w of the root (and its tree) for a sub-step, in its medium.
void ZoltApplyWeight(tCollision_object* root, qv_scalar w, qv_scalar b, const Medium& medium) {
  qv_scalar G = ZoltGravityMultiplier();
  qv_scalar dv;
  if (!medium.volume) {
    dv = -w * G * kWeight_per_sub_step;
  } else if (medium.Dense() && b != 0) {
    dv = ((1 - medium.gravity) * root->immersion * b - w * G * kGravity) * kZolt_sub_step_seconds;
  } else {
    dv = medium.gravity * root->immersion * w * G * -kWeight_per_sub_step;
  }
  ZoltSetStepWeight(root, zolt::Vec(0, dv, 0));
}

// Drag with factor k over the root and its descendants, each in its own volume.
void ZoltApplyMediumDrag(tCollision_object* root, qv_scalar k, qv_scalar b, bool medium_on) {
  ZoltForTree(root, [&](tCollision_object* body) {
    qv_scalar c = k * kDrag_unit;
    if (medium_on) {
      Medium m = MediumOf(body->special_volume);
      if (m.volume) c *= m.viscosity * body->immersion * (m.Dense() && b != 0 ? 0.5f : 1.0f);
    }
    qv_scalar mass = body->mass > 0 ? body->mass : kMin_mass;
    qv_scalar f = qv_scalar(c * zolt::Length(body->velocity) * kWorld_scale / mass);
    ReduceTowardsZero(body->velocity, zolt::Scale(body->velocity, f));
    qv_vector3 spin_drag = zolt::Scale(body->angular_velocity, c * zolt::Length(body->angular_velocity));
    ZoltDampAngularVelocity(body, &spin_drag);
  });
}

// Turns a body floating in a dense medium so that its main axis stands up
// out of the surface.
void ZoltApplyBuoyancyTorque(tCollision_object* body) {
  const qv_matrix34* m = ZoltActorMatrix(body);
  const qv_vector3& I = body->inertia;
  int row = I.v[0] > I.v[1] && I.v[0] > I.v[2] ? 0 : I.v[1] > I.v[2] && I.v[1] > I.v[0] ? 1 : 2;
  qv_vector3 p = zolt::Vec(-m->m[row][0], -m->m[row][1], -m->m[row][2]);
  const qv_vector3& n = body->surface_normal;
  double u = zolt::Dot(p, n);
  if (!(u > -0.99)) return;
  qv_vector3 v = zolt::Cross(n, p);
  // An axis along the normal gives no turning direction.
  if (!(zolt::Length(v) > kQvDegenerateLength)) return;
  double F = u + 1;
  // Each component takes the length of v as the components before it left
  // it, not one length for all three: the righting is tuned to that.
  for (int a = 0; a < 3; ++a) v.v[a] = qv_scalar(v.v[a] * F / zolt::Length(v));
  qv_vector3 local;
  QvMatrix34TransposeApplyVector(&local, &v, m);
  body->angular_velocity = zolt::Add(body->angular_velocity, local);
}

// Weight, drag and buoyancy of one awake moving root for a sub-step.
void ApplyForces(tCollision_object* root, const tZolt_body_slot& slot) {
  const tZolt_game_services& game = ZoltServices();
  bool medium_on = slot.flags & kZolt_slot_medium;
  qv_scalar w = slot.weight, k = slot.drag, b = slot.buoyancy;
  qv_scalar previous_immersion = root->immersion;
  const tSpecial_volume* previous_volume = root->special_volume;
  if (medium_on) {
    if (root->surface_distance != kZolt_no_surface && game.water_depth_fraction) game.water_depth_fraction(root);
    if (game.update_body_special_volume) game.update_body_special_volume(root);
  }
  Medium medium = medium_on ? MediumOf(root->special_volume) : Medium{nullptr, 1.0f, 1.0f};
  if (w != 0 || medium.volume) ZoltApplyWeight(root, w != 0 ? w : 1.0f, b, medium);
  if (k != 0 || medium.volume) ZoltApplyMediumDrag(root, k != 0 ? k : 1.0f, b, medium_on);
  if (medium_on) {
    Medium before = MediumOf(previous_volume);
    bool entering = medium.Dense() && root->immersion == 1.0f && (!before.Dense() || previous_immersion < 1.0f);
    if (entering || (!medium.Dense() && before.Dense())) ZoltApplyMediumDrag(root, 1.0f, b, true);
  }
  if (b != 0 && medium.Dense() && root->immersion < 1.0f) ZoltApplyBuoyancyTorque(root);
}

void ApplyForcesToRoots() {
  for (tCollision_object* root = W().roots; root; root = root->next) {
    tZolt_body_slot* slot = ZoltBodySlot(root);
    if (!slot) continue;
    if (!root->asleep && slot->state == kZolt_state_moving) {
      ApplyForces(root, *slot);
      if (slot->flags & kZolt_slot_align_children) ZoltAlignChildBodies(root);
    } else if (root->asleep && slot->state == kZolt_state_at_rest) {
      ZoltForTree(root, [](tCollision_object* b) { b->dormant = kZolt_dormant_resting; });
    }
  }
}

// The additions, then the removals, that waited for the pass to end.
void ApplyPendingChanges() {
  tZolt_world& w = W();
  for (int i = 0; i < w.pending_add_count; ++i) {
    tZolt_pending_add& r = w.pending_adds[i];
    tCollision_object* body = r.slot.body;
    if (!body || body->slot != &r.slot) continue;  // removed again, or added since
    body->slot = nullptr;
    body->membership = kZolt_member_none;
    if (ZoltAddBody(body)) continue;
    if (r.given & kZolt_given_matrix) ZoltSetBodyMatrix(body, &r.matrix);
    if (r.slot.state == kZolt_state_moving) {
      ZoltSetBodyMoving(body, (r.given & kZolt_given_velocity) ? &r.velocity : nullptr,
                        (r.given & kZolt_given_spin) ? &r.angular_velocity : nullptr, 0);
    }
    if (tZolt_body_slot* slot = ZoltBodySlot(body)) {
      slot->flags = uint16_t(r.slot.flags & ~kZolt_slot_halting_allowed);
      slot->drag = r.slot.drag;
      slot->weight = r.slot.weight;
      slot->buoyancy = r.slot.buoyancy;
    }
  }
  w.pending_add_count = 0;
  for (int i = 0; i < w.pending_removal_count; ++i) ZoltRemoveBody(w.pending_removals[i]);
  w.pending_removal_count = 0;
}

void ZoltWriteActorMatrices() {
  for (tCollision_object* root = W().roots; root; root = root->next) {
    ZoltForTree(root, [](tCollision_object* b) {
      qv_matrix34 m;
      QvMatrix34LPNormalise(&m, &b->matrix);
      ZoltSetActorMatrix(b->actor, &m);
    });
  }
}

// Moves a body and its descendants back from the simulated clock by t seconds.
void ZoltExtrapolateBody(tCollision_object* root, qv_scalar t) {
  ZoltForTree(root, [t](tCollision_object* b) {
    qv_matrix34* m = ZoltActorMatrix(b);
    for (int a = 0; a < 3; ++a) m->m[3][a] -= b->velocity.v[a] * t;
    qv_scalar spin = qv_scalar(zolt::Length(b->saved_spin));
    if (!b->asleep && spin * t >= 0.0001f) {
      qv_vector3 axis = zolt::Unit(b->saved_spin);
      ZoltTurnActor(b, -spin * t, &axis);
    }
  });
}

// Sets the extrapolated flag and moves the moving roots back to `end`.
void Extrapolate(uint32_t end) {
  qv_scalar t = qv_scalar(int32_t(W().clock - end)) * 0.001f;
  if (!(t >= 0 && t <= kZolt_sub_step_seconds)) t = 0;
  W().extrapolated = t > 0;
  for (tCollision_object* root = W().roots; root; root = root->next) {
    tZolt_body_slot* slot = ZoltBodySlot(root);
    if (slot && slot->state == kZolt_state_moving) ZoltExtrapolateBody(root, t);
  }
}

void ZoltReportMovedAndHalted(const tPhysics_callbacks* callbacks, uint32_t span) {
  tCollision_object* next;
  for (tCollision_object* root = W().roots; root; root = next) {
    next = root->next;
    tZolt_body_slot* slot = ZoltBodySlot(root);
    if (!slot || slot->state != kZolt_state_moving) continue;
    if (root->asleep) {
      if (!(slot->flags & kZolt_slot_halting_allowed)) continue;
      if (callbacks && callbacks->body_halted && !callbacks->body_halted(root)) continue;
      if ((slot = ZoltBodySlot(root))) {
        slot->state = kZolt_state_at_rest;
        root->flags |= kZolt_body_at_rest;
      }
      continue;
    }
    if (callbacks && callbacks->body_moved) callbacks->body_moved(root, int(span));
    slot = ZoltBodySlot(root);
    if (slot && (slot->flags & kZolt_slot_record_matrix) && ZoltServices().pipe_body_matrix) {
      ZoltServices().pipe_body_matrix(root);
    }
  }
}

// World slot 7 for the duration of a step: the game's own notice, then the
// bodies-collided question, which sets the body moving unless it says no.
void ZoltContactWrapper(tCollision_object* body, tCollision_object* other) {
  if (gSaved_contact_notice) gSaved_contact_notice(body, other);
  tPhysics_callbacks* callbacks = W().callbacks;
  if (!callbacks || !callbacks->bodies_collided || callbacks->bodies_collided(body, other)) {
    ZoltSetBodyMoving(body, nullptr, nullptr, 1);
  }
}

}  // namespace

int ZoltStepWorld(tPhysics_callbacks* callbacks, uint32_t now, uint32_t span) {
  tZolt_world& w = W();
  if (w.suspended) return 0;
  w.callbacks = callbacks;
  uint32_t end = now + span;
  tWorld_callbacks* table = callbacks ? callbacks->world : nullptr;
  if (table) {
    gSaved_contact_notice = table->contact_notice;
    table->contact_notice = ZoltContactWrapper;
  }
  // Time the world fell behind is dropped, not simulated.
  if (int32_t(w.clock - now) < 0) w.clock = now - now % kZolt_sub_step_ms;
  if (int32_t(end - w.clock) <= 0) {
    ZoltWriteActorMatrices();
    Extrapolate(end);
  } else {
    w.stepping = 1;
    w.remaining = int32_t(end - w.clock);
    for (int n = 0; n < kZolt_max_sub_steps && int32_t(w.clock - end) < 0; ++n) {
      if (callbacks && callbacks->per_sub_step) callbacks->per_sub_step();
      ApplyForcesToRoots();
      w.collision_pass_running = 1;
      if (w.roots) DoCollisions(w.roots, table);
      w.collision_pass_running = 0;
      if (callbacks && callbacks->after_collisions) callbacks->after_collisions();
      ApplyPendingChanges();
      w.clock += kZolt_sub_step_ms;
      w.remaining -= int32_t(kZolt_sub_step_ms);
    }
    Extrapolate(end);
    ZoltReportMovedAndHalted(callbacks, span);
    w.remaining = 1;
    w.stepping = 0;
  }
  if (table) table->contact_notice = gSaved_contact_notice;
  return 0;
}

void ZoltApplyGravityStep(tCollision_object* first) {
  for (tCollision_object* root = first; root; root = root->next) {
    ZoltForTree(root, [](tCollision_object* b) {
      if (!b->asleep) b->velocity = zolt::Add(b->velocity, b->step_weight);
    });
  }
}

void ZoltAddAngularImpulse(tCollision_object* body, const qv_vector3* impulse) {
  for (int a = 0; a < 3; ++a) body->angular_velocity.v[a] += impulse->v[a] * kImpulse_to_spin / body->inertia.v[a];
}

void ZoltDampAngularVelocity(tCollision_object* body, const qv_vector3* amount) {
  qv_vector3 change;
  for (int a = 0; a < 3; ++a) change.v[a] = amount->v[a] * kImpulse_to_spin / body->inertia.v[a];
  ReduceTowardsZero(body->angular_velocity, change);
}

void ZoltSetBodyAndActorMatrix(tCollision_object* body, const qv_matrix34* matrix) {
  body->matrix = *matrix;
  ZoltSetActorMatrix(body->actor, matrix);
}
