// Ragdolls of the bone library: bodies set up from the bones' boxes, the
// answers of going physical, waking on a collision, the client's veto on
// leaving physics, detached bones kept for restoring, and a boned figure
// that falls onto the ground as one jointed tree and comes to rest with its
// joints inside their limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ai/quilm/quilm.h"
#include "ai/quilm/quilm_local.h"
#include "support/quilm_fixture.h"
#include "support/zolt_boxes.h"

namespace {

using quilm_fixture::QuilmData;

class QuilmRagdoll : public QuilmData {
 protected:
  void SetUp() override {
    QuilmData::SetUp();
    world_ = std::make_unique<ZoltBoxWorld>();
  }
  void TearDown() override {
    for (tQuilm_char_instance* i : instances_) {
      QuilmReleaseActorSet(i);
      QuilmFreeInstance(i);
    }
    world_.reset();
    QuilmData::TearDown();
  }
  tQuilm_char_instance* New(const char* personality, const qv_matrix34& at) {
    tQuilm_char_instance* i = QuilmNewInstance(personality, &at);
    instances_.push_back(i);
    EXPECT_EQ(QuilmTakeFreeActorSet(i), 0);
    EXPECT_EQ(QuilmStartMove(i, 0, -1, 0, 0, 1000), 0);
    return i;
  }
  std::unique_ptr<ZoltBoxWorld> world_;
  std::vector<tQuilm_char_instance*> instances_;
};

qv_matrix34 At(float x, float y, float z) {
  qv_matrix34 m;
  QvMatrix34Translate(&m, x, y, z);
  return m;
}

TEST_F(QuilmRagdoll, BonedBodiesAreSetUpFromTheBonesAndTiedIntoOneTree) {
  WriteAll();
  tQuilm_game_hooks hooks{};
  hooks.buoyancy = 0.5f;
  QuilmSetGameHooks(&hooks);
  tQuilm_char_instance* p = New("P1", At(0, 3, 0));
  ASSERT_EQ(QuilmGoPhysical(p, 1, 0, -1), 0);
  EXPECT_EQ(p->physics_mode, kQuilm_passive_boned);
  EXPECT_EQ(QuilmGoPhysical(p, 1, 0, -1), 23);
  const tQuilm_form* form = p->personality->form;
  tQuilm_body** bodies = form->boned_sets[p->physics_set].bodies;
  tQuilm_body* root = bodies[0];
  EXPECT_EQ(QuilmGetBonedBody(p), root);
  // The root: the 0.2 box of its model, mass 5, inertia m (e.y^2 + e.z^2) / 40.
  EXPECT_FLOAT_EQ(root->shapes->bounds.max.v[1], 0.1f);
  EXPECT_NEAR(root->inertia.v[0], 5 * 0.08f * 0.025f, 1e-7f);
  EXPECT_EQ(root->owner, p);
  EXPECT_EQ(root->owner_kind, kQuilm_owner_first_bones);
  EXPECT_EQ(bodies[2]->owner_kind, kQuilm_owner_bone);
  // The leg's sphere: radius (e.x + e.y + e.z) / 6 about the box's centre.
  EXPECT_NEAR(bodies[2]->shapes->sphere.radius, 0.1f, 1e-6f);
  // The arm has no model: its line runs from the box's middle to its anchor.
  EXPECT_NEAR(bodies[1]->shapes->wire.points[1].v[1], 0.5f, 1e-6f);
  // Only the first body is in the world; the others hang in its tree by their joints.
  EXPECT_EQ(ZoltGetBodyState(root), kZolt_state_at_rest);
  EXPECT_EQ(ZoltGetBodyState(bodies[1]), 0);
  EXPECT_EQ(bodies[1]->parent, root);
  EXPECT_EQ(bodies[2]->parent, root);
  ASSERT_TRUE(bodies[2]->joint);
  EXPECT_NE(bodies[2]->joint, p->personality->parts[2].joint);
  EXPECT_NEAR(bodies[2]->joint->friction, 25 * root->inertia.v[0], 1e-7f);
  struct Param {
    int index;
    float value;
  } params[] = {{kZolt_param_weight, 1},           {kZolt_param_no_world_faces, 1}, {kZolt_param_no_self_collision, 1},
                {kZolt_param_joint_limits_off, 1}, {kZolt_param_medium, 1},         {kZolt_param_buoyancy, 0.5f},
                {kZolt_param_align_children, 1}};
  for (const Param& q : params) EXPECT_FLOAT_EQ(ZoltGetBodyParam(root, q.index), q.value) << q.index;
  EXPECT_EQ(QuilmLeavePhysics(p), 0);
  EXPECT_EQ(ZoltGetBodyState(root), 0);
  EXPECT_EQ(bodies[2]->parent, nullptr);
  EXPECT_EQ(QuilmLeavePhysics(p), 31);
}

// A bone whose child comes earlier in the form: the child's body hangs from
// its own, and its line runs from its anchor to the child's.
TEST_F(QuilmRagdoll, AParentAfterItsChildTakesTheChildsAnchorAndBody) {
  WriteAll();
  std::string form = quilm_fixture::kForm;
  form.replace(form.find("BALLNSOCKET\n0"), 13, "BALLNSOCKET\n2");  // the arm hangs from the leg
  form.replace(form.find("SPHERE"), 6, "LINE");
  Write("FORMS/TWO.TXT", form);
  tQuilm_char_instance* p = New("P1", At(0, 3, 0));
  ASSERT_EQ(QuilmGoPhysical(p, 1, 0, -1), 0);
  tQuilm_body** bodies = p->personality->form->boned_sets[p->physics_set].bodies;
  EXPECT_EQ(bodies[1]->parent, bodies[2]);
  EXPECT_EQ(bodies[2]->parent, bodies[0]);
  const qv_vector3* line = bodies[2]->shapes->wire.points;
  EXPECT_FLOAT_EQ(line[0].v[1], 0.25f);  // the leg's own anchor
  EXPECT_FLOAT_EQ(line[1].v[1], -0.5f);  // the arm's anchor in the leg
}

TEST_F(QuilmRagdoll, GoingPhysicalAnswersAndFallsBackToASimpleBody) {
  WriteAll();
  tQuilm_char_instance* a = New("P1", At(0, 3, 0));
  tQuilm_char_instance* b = New("P1", At(2, 3, 0));
  const tQuilm_form* form = a->personality->form;
  for (int s = 0; s < form->boned_count; ++s) form->boned_sets[s].in_use = 1;
  EXPECT_EQ(QuilmGoPhysical(a, 1, 0, -1), 0);  // every boned set taken: a simple body
  EXPECT_EQ(a->physics_mode, kQuilm_passive_simple);
  EXPECT_EQ(QuilmGoPhysical(a, 0, 0, -1), 23);
  EXPECT_EQ(QuilmGoPhysical(b, 0, 0, -1), 21);  // the one simple body is a's
  for (int s = 0; s < form->boned_count; ++s) form->boned_sets[s].in_use = 0;
  // The simple body: the personality's box on the root actor, its mass the form's.
  tQuilm_body* body = form->simple_sets[0].body;
  EXPECT_EQ(body->owner_kind, kQuilm_owner_simple);
  EXPECT_FLOAT_EQ(body->shapes->bounds.min.v[2], -2);
  EXPECT_FLOAT_EQ(body->mass, 8);
  EXPECT_EQ(body->actor, QuilmGetInstanceActor(a));
}

TEST_F(QuilmRagdoll, ACollisionWakesAPassiveBodyAndTheClientMayKeepItPhysical) {
  WriteAll();
  static qv_vector3 velocity_at_impact;
  static int impacts, veto;
  impacts = 0, veto = 1;
  tQuilm_client_callbacks c{};
  c.impact = [](tQuilm_char_instance*, tQuilm_body* woken, int value) {
    ++impacts;
    EXPECT_EQ(value, 7);
    if (woken) velocity_at_impact = woken->velocity;
  };
  c.may_leave_physics = [](tQuilm_char_instance*, tQuilm_body*) { return veto ? 0 : 1; };
  quilm::gLibrary.callbacks = c;
  tQuilm_char_instance* p = New("P1", At(0, 3, 0));
  EXPECT_EQ(QuilmBodyCollided(p, 7), 1);  // not in physics
  ASSERT_EQ(QuilmGoPhysical(p, 0, 0, -1), 0);
  p->velocity = {{2, 0, 1}};
  EXPECT_EQ(QuilmBodyCollided(p, 7), 0);
  EXPECT_EQ(impacts, 1);
  EXPECT_EQ(velocity_at_impact.v[0], 2);
  EXPECT_EQ(p->physics_mode, kQuilm_active_simple);
  tQuilm_body* body = p->personality->form->simple_sets[0].body;
  EXPECT_EQ(ZoltGetBodyState(body), kZolt_state_moving);
  EXPECT_FLOAT_EQ(ZoltGetBodyParam(body, kZolt_param_no_world_faces), 0);
  // Halted, but the client says no: still active, and asked again next time.
  EXPECT_EQ(QuilmBodyHalted(p), 0);
  EXPECT_EQ(p->physics_mode, kQuilm_active_simple);
  veto = 0;
  EXPECT_EQ(QuilmBodyHalted(p), 1);
  EXPECT_EQ(p->physics_mode, kQuilm_passive_simple);
  EXPECT_FLOAT_EQ(ZoltGetBodyParam(body, kZolt_param_no_world_faces), 1);
}

// A passive body carries the animation's velocity only for what strikes it:
// the physics holds it still until it is woken.
TEST_F(QuilmRagdoll, APassiveBodyStaysWhereTheAnimationPutsItUntilWoken) {
  WriteAll();
  tQuilm_char_instance* p = New("P1", At(1, 3, 2));
  ASSERT_EQ(QuilmGoPhysical(p, 0, 0, -1), 0);
  tQuilm_body* body = p->personality->form->simple_sets[p->physics_set].body;
  body->velocity = {{2, 0, 1}};
  for (int i = 0; i < 3; ++i) world_->Step();
  const qv_matrix34& root = *QuilmGetInstanceMatrix(p);
  EXPECT_FLOAT_EQ(root.m[3][0], 1);
  EXPECT_FLOAT_EQ(root.m[3][1], 3);
  EXPECT_FLOAT_EQ(root.m[3][2], 2);
  p->velocity = body->velocity;
  ASSERT_EQ(QuilmGoActive(p), 0);
  world_->Step();
  EXPECT_GT(QuilmGetInstanceMatrix(p)->m[3][0], 1.01f);  // woken, it moves on
}

TEST_F(QuilmRagdoll, ADetachedBoneStillMovingIsRestoredAtTheNextActorSet) {
  WriteAll();
  tQuilm_char_instance* p = New("P1", At(0, 3, 0));
  QuilmSetPhysics(p, kQuilm_active_simple, 1);
  ASSERT_EQ(p->physics_mode, kQuilm_active_simple);
  const qv_vector3 fling{{0, 5, 0}}, spin{{1, 0, 0}};
  ASSERT_EQ(QuilmDetachBone(p, 2, &fling, &spin), 1);
  EXPECT_EQ(QuilmDetachBone(p, 2, &fling, &spin), 0);
  EXPECT_EQ(p->bone_mask, 1u << 2);
  tQuilm_body* limb = p->personality->form->boned_sets[p->limb_set].bodies[2];
  EXPECT_EQ(limb->owner_kind, kQuilm_owner_limb);
  EXPECT_EQ(ZoltGetBodyState(limb), kZolt_state_moving);
  EXPECT_EQ(limb->velocity.v[1], 5);
  world_->Step();
  qv_matrix34 flown = *QuilmGetBoneMatrix(p, 2);
  EXPECT_EQ(QuilmLeavePhysics(p), 0);
  EXPECT_EQ(p->restore_mask, 1u << 2);  // it was still moving
  EXPECT_EQ(p->limb_set, -1);
  ASSERT_EQ(QuilmReleaseActorSet(p), 0);
  ASSERT_TRUE(p->stored_pose);
  ASSERT_EQ(QuilmTakeFreeActorSet(p), 0);
  EXPECT_EQ(p->restore_mask, 0u);
  EXPECT_EQ(p->stored_pose, nullptr);
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(QuilmGetBoneMatrix(p, 2)->m[3][k], flown.m[3][k]);
}

TEST_F(QuilmRagdoll, ScalingEverythingScalesModelsAnchorsBoxesMassesAndBodies) {
  WriteAll();
  tQuilm_char_instance* p = New("P1", At(0, 3, 0));
  ASSERT_EQ(QuilmGoPhysical(p, 1, 0, -1), 0);
  tQuilm_personality* person = p->personality;
  tQuilm_body* leg = person->form->boned_sets[p->physics_set].bodies[2];
  const qv_vector3 twice{{2, 2, 2}};
  QuilmScaleAll(-1, &twice, 1);
  EXPECT_FLOAT_EQ(person->parts[0].models[0].copy->vertices[7].p.v[1], 0.2f);  // each part's own copy
  EXPECT_FLOAT_EQ(person->parts[2].anchor.v[1], 0.5f);
  EXPECT_FLOAT_EQ(person->parts[2].parent_anchor.v[0], 0.4f);
  EXPECT_FLOAT_EQ(person->parts[2].joint->parent_anchor.v[1], -1.0f);
  EXPECT_FLOAT_EQ(person->box.min.v[2], -4);
  EXPECT_FLOAT_EQ(person->centre.v[1], 1);  // the centre is not scaled
  EXPECT_FLOAT_EQ(person->mass, 64);
  EXPECT_FLOAT_EQ(person->extent, 4);
  EXPECT_FLOAT_EQ(person->moves[1].clearance, 0.5f);
  EXPECT_FLOAT_EQ(leg->mass, 8);
  // The leg's sphere from its model's new box (BOXA, scaled once for each bone that lists it).
  const qv_bounds3 box = quilm::ModelBounds(person->parts[2].models[0].model);
  EXPECT_NEAR(leg->shapes->sphere.radius, (box.max.v[0] - box.min.v[0]) * 0.5f, 1e-6f);
  EXPECT_FLOAT_EQ(person->form->simple_sets[0].body->mass, 64);
}

// A figure sized for the physics: a 0.4 x 0.6 x 0.2 body, two legs 0.5 long
// on hinges about x, a head on a ball joint; every joint's limit keeps the
// bone within 90 degrees of its parent's axis.
constexpr const char* kDoll_form = R"(1
1
1
1
NONE
START OF BONES
BODY
2000
BOX
NONE
NEXT BONE
LLEG
1000
BOX
HINGE
0
1
PLANE
0,-1,0
0,-1,0
90
1,0,0
NEXT BONE
RLEG
1000
BOX
HINGE
0
1
PLANE
0,-1,0
0,-1,0
90
1,0,0
NEXT BONE
HEAD
500
BOX
BALLNSOCKET
0
1
PLANE
0,1,0
0,1,0
90
END OF BONES
START OF MOVES
0
10
-
0,0,0
STAND
0
END OF MOVES
)";

constexpr const char* kDoll = R"(DOLL
DOLLMOVES
START OF BONES
BODY
DOLLBODY
LLEG
DOLLLEG
0,0,0
-0.1,-0.3,0
RLEG
DOLLLEG
0,0,0
0.1,-0.3,0
HEAD
DOLLHEAD
0,0,0
0,0.3,0
END OF BONES
START OF MOVES
END OF MOVES
-0.2,-0.8,-0.1
0.2,0.5,0.1
0,-0.15,0
)";

qv_model* BoxModel(const char* name, qv_vector3 lo, qv_vector3 hi) {
  qv_model* m = quilm_fixture::BoxModel(name, nullptr);
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) m->vertices[i].p.v[k] = m->vertices[i].p.v[k] < 0 ? lo.v[k] : hi.v[k];
  return m;
}

TEST_F(QuilmRagdoll, ABonedFigureFallsOntoTheGroundAndRestsInOnePieceWithinItsLimits) {
  Write("FORMS/DOLL.TXT", kDoll_form);
  Write("PEEPS/DOLL/DOLL.TXT", kDoll);
  Write("MOVES/DOLLMOVES.TXT", "START OF MOVES\nEND OF MOVES\n");
  quilm_fixture::WriteMove(Path("MOVES/STAND"), {"BODY"}, {quilm_fixture::Pose(0, 0, 0, 0)});
  BoxModel("DOLLBODY", {{-0.2f, -0.3f, -0.1f}}, {{0.2f, 0.3f, 0.1f}});
  BoxModel("DOLLLEG", {{-0.08f, -0.5f, -0.08f}}, {{0.08f, 0, 0.08f}});
  BoxModel("DOLLHEAD", {{-0.1f, 0, -0.1f}}, {{0.1f, 0.2f, 0.1f}});
  // Standing 1.5 up, leaning 30 degrees forward: it falls and tips over.
  tQuilm_char_instance* doll = New("DOLL", At(0, 1.5f, 0));
  const qv_vector3 forward{{0, 0, 1}}, up{{0, 0.8660254f, 0.5f}};
  QuilmSetInstanceDirection(doll, &forward, &up);
  ASSERT_NEAR(QuilmGetInstanceMatrix(doll)->m[1][2], 0.5f, 1e-4f);
  QuilmSetPhysics(doll, kQuilm_active_boned, 1);
  ASSERT_EQ(doll->physics_mode, kQuilm_active_boned);
  tQuilm_body** bodies = doll->personality->form->boned_sets[doll->physics_set].bodies;
  int in_world = 0;
  for (tCollision_object* b = ZoltGetFirstBody(); b; b = ZoltGetNextBody(b)) ++in_world;
  EXPECT_EQ(in_world, 1);

  auto lowest = [&] {
    float y = 1e9f;
    for (int b = 0; b < 4; ++b) {
      qv_bounds3 box;
      ZoltTransformBounds(&box, &bodies[b]->shapes->bounds, &bodies[b]->matrix);
      y = std::min(y, box.min.v[1]);
    }
    return y;
  };
  auto worst_gap = [&] {
    float worst = 0;
    for (int b = 1; b < 4; ++b) {
      const tPhysics_joint* j = bodies[b]->joint;
      qv_vector3 p, q;
      QvMatrix34ApplyPoint(&p, &j->anchor, &bodies[b]->matrix);
      QvMatrix34ApplyPoint(&q, &j->parent_anchor, &bodies[0]->matrix);
      qv_vector3 d;
      QvVector3Sub(&d, &p, &q);
      worst = std::max(worst, QvVector3Length(&d));
    }
    return worst;
  };
  float deepest = 1e9f, widest_gap = 0, bend = 1;  // bend: the least cosine between a leg and the body
  int steps = 0;
  for (; steps < 400 && !bodies[0]->asleep; ++steps) {
    world_->Step();
    deepest = std::min(deepest, lowest());
    widest_gap = std::max(widest_gap, worst_gap());
    for (int b = 1; b < 3; ++b) {
      qv_vector3 a, c, down{{0, -1, 0}};
      QvMatrix34ApplyVector(&a, &down, &bodies[b]->matrix);
      QvMatrix34ApplyVector(&c, &down, &bodies[0]->matrix);
      bend = std::min(bend, QvVector3Dot(&a, &c));
    }
  }
  printf("rest after %d steps: body at %.3f, lowest point %.3f, widest joint gap %.4f, legs bent to %.3f\n", steps,
         bodies[0]->matrix.m[3][1], deepest, widest_gap, bend);
  EXPECT_LT(steps, 400);                       // it came to rest
  EXPECT_LT(bodies[0]->matrix.m[3][1], 0.5f);  // lying down, not standing
  EXPECT_GT(deepest, -0.05f);                  // on the face, not through it
  EXPECT_LT(widest_gap, 0.02f);                // the bones stayed joined
  EXPECT_LT(bend, 0.95f);                      // and the legs swung on their hinges as it fell
  // Every limit: the bone's axis within 90 degrees of its parent's.
  for (int b = 1; b < 4; ++b) {
    const tPhysics_joint* j = bodies[b]->joint;
    const tZolt_joint_limit& l = ZoltJointLimits(const_cast<tPhysics_joint*>(j))[0];
    qv_vector3 a, c;
    QvMatrix34ApplyVector(&a, &l.body_axis, &bodies[b]->matrix);
    QvMatrix34ApplyVector(&c, &l.partner_axis, &bodies[0]->matrix);
    EXPECT_GT(QvVector3Dot(&a, &c), -0.05f) << b;
  }
  // The pose follows the bodies: each bone's actor is its body.
  for (int b = 0; b < 4; ++b)
    for (int k = 0; k < 3; ++k)
      EXPECT_FLOAT_EQ(QuilmGetBoneMatrix(doll, b)->m[3][k], bodies[b]->actor->t.t.mat.m[3][k]);
}

}  // namespace
