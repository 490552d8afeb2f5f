// The collision pass of a sub-step, as far as bodies move without touching
// anything: every tree is prepared and moved to its trial pose, the root
// list is sorted by position, and the trial poses are committed. Contacts
// with world faces and between bodies, their resolution and the sleep test
// belong here too.
#include <cmath>

#include "physics/zolt/zolt_local.h"
#include "services/fatal_errors.h"

namespace {

constexpr qv_scalar kSwept_margin = 0.0025f;
constexpr qv_scalar kStill_inertia_scale = 50.0f;

tZolt_world& W() { return gZolt_world; }

void Merge(qv_bounds3& into, const qv_bounds3& b) {
  for (int a = 0; a < 3; ++a) {
    into.min.v[a] = std::fmin(into.min.v[a], b.min.v[a]);
    into.max.v[a] = std::fmax(into.max.v[a], b.max.v[a]);
  }
}

// swept_bounds covers the start and trial poses; tree_bounds adds the
// descendants. A root also widens the pass's reach along x.
void CalcSweptBounds(tCollision_object* body, bool root) {
  qv_bounds3 end;
  ZoltTransformBounds(&body->swept_bounds, &body->local_bounds, &body->matrix);
  ZoltTransformBounds(&end, &body->local_bounds, ZoltActorMatrix(body));
  Merge(body->swept_bounds, end);
  for (int a = 0; a < 3; ++a) {
    body->swept_bounds.min.v[a] -= kSwept_margin;
    body->swept_bounds.max.v[a] += kSwept_margin;
  }
  body->tree_bounds = body->swept_bounds;
  for (tCollision_object* c = body->child; c; c = c->next) {
    CalcSweptBounds(c, false);
    Merge(body->tree_bounds, c->tree_bounds);
  }
  if (root) {
    qv_scalar x = body->matrix.m[3][0];
    W().reach_max_x = std::fmax(W().reach_max_x, body->tree_bounds.max.v[0] - x);
    W().reach_min_x = std::fmin(W().reach_min_x, body->tree_bounds.min.v[0] - x);
  }
}

bool SameMatrix(const qv_matrix34& a, const qv_matrix34& b) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (a.m[r][c] != b.m[r][c]) return false;
    }
  }
  return true;
}

void PrepareBodyForPass(tCollision_object* body) {
  bool root = !body->parent;
  if (body->mass == 0) {
    body->mass = 0.01f;
    body->inertia = zolt::Vec(0.01f, 0.01f, 0.01f);
  }
  body->flags &= ~kZolt_body_touched_world;
  body->group_id = 0;
  body->friction_bits = 0;
  body->pair_block = 0;
  body->inertia_scale = 1.0f;
  body->group_next = body;
  body->constraint_block = nullptr;
  body->was_asleep = body->asleep;
  QvMatrix34TransposeApplyVector(&body->local_velocity, &body->velocity, &body->matrix);
  body->saved_velocity = body->velocity;
  body->start_spin = body->angular_velocity;
  if (!root) body->asleep = body->parent->asleep;
  if (!body->asleep && body->still_bits) {
    // Still bodies are made rotation-stiff to settle stacks.
    body->inertia = zolt::Scale(body->inertia, kStill_inertia_scale);
    body->inertia_scale = kStill_inertia_scale;
  }
  qv_matrix34* actor = ZoltActorMatrix(body);
  if (body->dormant == kZolt_dormant_resting) {
    if (zolt::LengthSquared(zolt::Sub(zolt::Vec(actor->m[3][0], actor->m[3][1], actor->m[3][2]),
                                      zolt::Vec(body->matrix.m[3][0], body->matrix.m[3][1], body->matrix.m[3][2]))) >
        1.0) {
      DiagnosticPrintf("Stupid trial position");
    }
    // The game moved a body lying at rest: it takes part in this pass.
    if (!SameMatrix(*actor, body->matrix)) body->asleep = 0;
    for (tCollision_object* c = body->child; c; c = c->next) PrepareBodyForPass(c);
    if (root) CalcSweptBounds(body, true);
  } else if (body->asleep) {
    *actor = body->matrix;
    for (tCollision_object* c = body->child; c; c = c->next) PrepareBodyForPass(c);
    if (root) CalcSweptBounds(body, true);
  } else {
    if (body->dormant != kZolt_dormant_placed) QvMatrix34LPNormalise(actor, &body->matrix);
    for (tCollision_object* c = body->child; c; c = c->next) PrepareBodyForPass(c);
    if (root) {
      ZoltPrepareConstraints(body, kZolt_sub_step_seconds);
      CalcSweptBounds(body, true);
    }
  }
}

// Insertion sort of the root list by position x, equal keys in their order.
void SortRootsByX() {
  tCollision_object* sorted = nullptr;
  tCollision_object* next;
  for (tCollision_object* b = W().roots; b; b = next) {
    next = b->next;
    qv_scalar x = b->matrix.m[3][0];
    tCollision_object** at = &sorted;
    while (*at && (*at)->matrix.m[3][0] <= x) at = &(*at)->next;
    b->next = *at;
    *at = b;
  }
  tCollision_object* prev = nullptr;
  for (tCollision_object* b = sorted; b; b = b->next) {
    b->prev = prev;
    prev = b;
  }
  W().roots = sorted;
}

// Commits the trial poses (the full pass also decides here which bodies are still).
void CommitBody(tCollision_object* body) {
  if (body->inertia_scale != 1.0f) {
    for (qv_scalar& i : body->inertia.v) i /= body->inertia_scale;
  }
  if (body->dormant) {
    body->dormant = kZolt_not_dormant;
    body->asleep = (body->flags & kZolt_body_at_rest) ? 1 : 0;
  }
  if (body->flags & kZolt_body_touched_world) {
    body->flags |= kZolt_body_touched_world_before;
  } else {
    body->flags &= ~kZolt_body_touched_world_before;
  }
  body->matrix = *ZoltActorMatrix(body);
  QvMatrix34ApplyPoint(&body->world_centre, &body->centre_of_mass, &body->matrix);
  for (tCollision_object* c = body->child; c; c = c->next) CommitBody(c);
}

}  // namespace

void DoCollisions(tCollision_object* roots, tWorld_callbacks*) {
  tZolt_world& w = W();
  ZoltResetWorkspace();
  w.group_counter = 1;
  w.friction_count = 0;
  w.reach_max_x = w.reach_min_x = 0;
  for (tCollision_object* r = roots; r; r = r->next) PrepareBodyForPass(r);
  SortRootsByX();
  w.list_changed = 0;
  for (tCollision_object* r = w.roots; r; r = r->next) CommitBody(r);
}

void ZoltInsertBodyIntoPass(tCollision_object* body) {
  PrepareBodyForPass(body);
  W().list_changed = 1;
}

void ZoltPrepareConstraints(tCollision_object* root, qv_scalar step) {
  // Trees without joint rows: every body moves freely over the step.
  if (!(step > 0)) return;
  ZoltForTree(root, [step](tCollision_object* b) {
    qv_matrix34* m = ZoltActorMatrix(b);
    for (int a = 0; a < 3; ++a) m->m[3][a] += b->velocity.v[a] * step;
    ZoltIntegrateRotation(b, step);
  });
}
