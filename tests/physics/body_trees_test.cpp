// Body trees and joints: links and walks, joint row counts (the quick-hinge
// pair), rotation with the angular momentum kept, save and restore, and a
// hinge chain hanging from a world joint.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "physics/zolt/zolt_local.h"
#include "physics_fixture.h"
#include "support/zolt_boxes.h"

namespace {

TEST(ZoltCountJointRows, EachJointKindGivesItsRows) {
  struct Case {
    int kind, world_kind, rows;
  } cases[] = {
      {kZolt_joint_free, 0, 0},
      {kZolt_joint_hinge, 0, 5},
      {kZolt_joint_universal, 0, 4},
      {kZolt_joint_ball_and_socket, 0, 3},
      {kZolt_joint_quick_hinge, 0, 2},
      {kZolt_joint_ball_and_socket, kZolt_joint_universal, 3 + 4},
      {kZolt_joint_free, kZolt_joint_ball_and_socket, 3},
      {kZolt_joint_free, kZolt_joint_hinge, 3},  // its three point rows are written and counted
  };
  for (const Case& c : cases) {
    BodyWithActor root, child;
    JointPtr joint = Joint(c.kind), world = Joint(c.world_kind);
    child->joint = joint.get();
    child->world_joint = world.get();
    ZoltAttachChildBody(root.get(), child.get());
    EXPECT_EQ(ZoltCountJointRows(root.get()), c.rows) << c.kind << " " << c.world_kind;
    EXPECT_EQ(child->partner, root.get());
  }
}

TEST(ZoltCountJointRows, OneQuickHingePairsWithTheParentTheNextBecomesAHingeForGood) {
  BodyWithActor root, first, second;
  JointPtr j1 = Joint(kZolt_joint_quick_hinge), j2 = Joint(kZolt_joint_quick_hinge);
  second->joint = j2.get();
  first->joint = j1.get();
  ZoltAttachChildBody(root.get(), second.get());
  ZoltAttachChildBody(root.get(), first.get());  // first in the child list
  EXPECT_EQ(ZoltCountJointRows(root.get()), 2 + 5);
  EXPECT_EQ(j1->kind, kZolt_joint_quick_hinge);
  EXPECT_EQ(first->pair_block, -1);
  EXPECT_EQ(root->pair_block, -1);
  EXPECT_EQ(j2->kind, kZolt_joint_hinge);
  // In later passes it stays a hinge.
  EXPECT_EQ(ZoltCountJointRows(root.get()), 2 + 5);
  EXPECT_EQ(j2->kind, kZolt_joint_hinge);
}

TEST(ZoltCountJointRowsDeathTest, AnUnknownJointKindIsError8) {
  BodyWithActor root, child;
  JointPtr joint = Joint(7);
  child->joint = joint.get();
  ZoltAttachChildBody(root.get(), child.get());
  EXPECT_EXIT(ZoltCountJointRows(root.get()), ::testing::ExitedWithCode(kZolt_error_joint_count_kind), "");
}

// The count takes no rows for a world joint of another kind and goes on;
// the row writer stops at it.
TEST(ZoltCountJointRowsDeathTest, AWorldJointOfAnotherKindCountsNoRowsAndIsError5WhenWritten) {
  BodyWithActor root, child;
  JointPtr joint = Joint(kZolt_joint_ball_and_socket), world = Joint(7);
  child->joint = joint.get();
  child->world_joint = world.get();
  ZoltAttachChildBody(root.get(), child.get());
  EXPECT_EQ(ZoltCountJointRows(root.get()), 3);
  std::vector<uint8_t> workspace(kZolt_workspace_bump_offset + 100000);
  ZoltInitWorkspace(workspace.data(), workspace.size());
  ZoltResetWorkspace();
  EXPECT_EXIT(ZoltPrepareConstraints(root.get(), 0), ::testing::ExitedWithCode(kZolt_error_joint_kind), "");
}

// ---------------------------------------------------------------- constraint blocks
class ZoltBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    workspace_.resize(kZolt_workspace_bump_offset + 400000);
    ZoltInitWorkspace(workspace_.data(), workspace_.size());
    ZoltResetWorkspace();
  }
  std::vector<uint8_t> workspace_;
};

// A one-body row on b: a push along the world direction n at point p (body frame).
tCollision_contact Push(tCollision_object* b, qv_vector3 p, qv_vector3 n) {
  tCollision_contact c{};
  c.body = b;
  c.kind = kZolt_contact_vertex_face;
  c.point_a = p;
  c.normal_a = n;
  return c;
}

// A root and its quick-hinge child side by side along x, hinged about z
// where they meet. A push along z on the child at its centre reaches the
// root through the hinge: the two turn together about y as one body of mass
// 2, the root's centre at 0.4 and the child's at 0.6 (no pull of the hinge
// along z nor about x or y is left). The row matrix says the same as the
// impulse does.
TEST_F(ZoltBlockTest, AnImpulseOnAQuickHingeBodyMovesItsPartner) {
  BodyWithActor root, child;
  qv_matrix34 at = Translation(1, 0, 0);
  ZoltSetBodyAndActorMatrix(child.get(), &at);
  JointPtr joint = Joint(kZolt_joint_quick_hinge);
  joint->anchor = V(-0.5f, 0, 0);
  joint->parent_anchor = V(0.5f, 0, 0);
  child->joint = joint.get();
  ZoltAttachChildBody(root.get(), child.get());
  ZoltPrepareConstraints(root.get(), 0);
  ASSERT_NE(ZoltPairHalf(child.get()), nullptr);
  tCollision_contact rows[2] = {Push(child.get(), V(0, 0, 0.5f), V(0, 0, 1)),
                                Push(root.get(), V(0, 0, 0.5f), V(0, 0, 1))};
  tCollision_contact* pointers[2] = {&rows[0], &rows[1]};
  qv_scalar M[2][2], before[2], after[2];
  ZoltBuildRowMatrix(pointers, 2, &M[0][0], 2);
  ZoltJointVelocityErrors(pointers, 2, before);
  ZoltApplyImpulse(&rows[0], 1);
  ZoltJointVelocityErrors(pointers, 2, after);
  EXPECT_NEAR(root->velocity.v[2], 0.4f, 1e-5);
  EXPECT_NEAR(child->velocity.v[2], 0.6f, 1e-5);
  EXPECT_NEAR(root->angular_velocity.v[1], child->angular_velocity.v[1], 1e-5);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(before[i] - after[i], M[i][0], 1e-5) << i;
}

// A tree whose joints give no rows (a rigidly attached child) is still
// integrated when its block is refreshed at zero time: the rigid child is put
// back on its partner's actor and moves with it.
TEST_F(ZoltBlockTest, ATreeWithoutRowsIsIntegratedAtZeroTime) {
  BodyWithActor root, child;
  qv_matrix34 at = Translation(1, 0, 0);
  ZoltSetBodyAndActorMatrix(child.get(), &at);
  JointPtr joint = Joint(kZolt_joint_hinge);
  child->joint = joint.get();
  ZoltAttachChildBody(root.get(), child.get());
  ZoltFixRigidChild(child.get());
  ASSERT_EQ(ZoltCountJointRows(root.get()), 0);
  qv_matrix34 moved = Translation(0, 2, 0);
  ZoltSetActorMatrix(root->actor, &moved);
  root->velocity = V(0, 0, 3);
  ZoltPrepareConstraints(root.get(), 0);
  EXPECT_EQ(root->constraint_block, nullptr);
  EXPECT_EQ(root.ActorMatrix().m[3][1], 2.0f);
  EXPECT_EQ(child.ActorMatrix().m[3][0], 1.0f);
  EXPECT_EQ(child.ActorMatrix().m[3][1], 2.0f);
  EXPECT_EQ(child->velocity.v[2], 3.0f);
}

// A tree with more joint rows than the solve's 100 fills its block with the
// joints that fit whole and writes nothing past the block.
TEST_F(ZoltBlockTest, ATreePastTheRowCapWritesNoRowPastIt) {
  // Enough hinges that rows written past the cap would run beyond the block's
  // two 100 x 100 matrices.
  const int past = int((2 * 100 * 100 * sizeof(qv_scalar) + 1024) / sizeof(tCollision_contact));
  const int children = (100 + past) / 5 + 1;
  BodyWithActor root;
  auto child = std::make_unique<BodyWithActor[]>(size_t(children));
  JointPtr hinge = Joint(kZolt_joint_hinge);
  for (int i = 0; i < children; ++i) {
    child[i]->joint = hinge.get();
    ZoltAttachChildBody(root.get(), child[i].get());
  }
  uint8_t* bump = static_cast<uint8_t*>(WorkspaceAlloc(0));
  std::fill(bump, workspace_.data() + workspace_.size(), uint8_t(0xAB));
  ZoltPrepareConstraints(root.get(), 0);
  ASSERT_NE(root->constraint_block, nullptr);
  EXPECT_EQ(root->constraint_block->row_count, 100);
  uint8_t* end = static_cast<uint8_t*>(WorkspaceAlloc(0));
  EXPECT_TRUE(std::all_of(end, workspace_.data() + workspace_.size(), [](uint8_t b) { return b == 0xAB; }));
}

// A body held by its world joint below a rigidly attached one: its joint
// refers to the body above that, whose own joint then pulls on the root. The
// walk up goes to the root, so the tree stays where the held body is.
TEST(ZoltIntegrateJointedTree, AHeldBodyPullsItsAncestorsUpToTheRoot) {
  BodyWithActor root, arm, block, held;
  BodyWithActor* chain[] = {&root, &arm, &block, &held};
  JointPtr joints[3];
  for (int i = 1; i < 4; ++i) {
    qv_matrix34 at = Translation(float(i), 0, 0);
    ZoltSetBodyAndActorMatrix(chain[i]->get(), &at);
    joints[i - 1] = Joint(kZolt_joint_ball_and_socket);
    joints[i - 1]->anchor = V(-0.5f, 0, 0);
    joints[i - 1]->parent_anchor = V(0.5f, 0, 0);
    (*chain[i])->joint = joints[i - 1].get();
    ZoltAttachChildBody(chain[i - 1]->get(), chain[i]->get());
  }
  ZoltFixRigidChild(block.get());
  JointPtr world = Joint(kZolt_joint_ball_and_socket);
  world->anchor = V(0.5f, 0, 0);
  held->world_joint = world.get();
  held->world_anchor = V(3.5f, -1, 0);
  ZoltCountJointRows(root.get());
  ZoltIntegrateJointedTree(root.get(), 0.04f);
  auto place = [](const qv_vector3& p, const qv_matrix34& m) {
    qv_vector3 out;
    QvMatrix34ApplyPoint(&out, &p, &m);
    return out;
  };
  EXPECT_LT(zolt::Length(zolt::Sub(place(world->anchor, held.ActorMatrix()), held->world_anchor)), 1e-5);
  EXPECT_LT(zolt::Length(zolt::Sub(place(joints[2]->anchor, held.ActorMatrix()),
                                   place(joints[2]->parent_anchor, arm.ActorMatrix()))),
            1e-5);
  EXPECT_LT(zolt::Length(zolt::Sub(place(joints[0]->anchor, arm.ActorMatrix()),
                                   place(joints[0]->parent_anchor, root.ActorMatrix()))),
            1e-5);
  EXPECT_NEAR(root.ActorMatrix().m[3][1], -1, 1e-5);
}

// ---------------------------------------------------------------- links and walks
struct Walk {
  tCollision_object* seen[8];
  int n = 0;
  tCollision_object* stop_at = nullptr;
};

int Visit(tCollision_object* body, void* user) {
  auto* w = static_cast<Walk*>(user);
  w->seen[w->n++] = body;
  return body == w->stop_at ? 7 : 0;
}

TEST(ZoltBodyTree, WalksGoDepthFirstAndStopAtTheFirstNonZeroResult) {
  BodyWithActor root, a, b, a1;
  ZoltAttachChildBody(root.get(), b.get());
  ZoltAttachChildBody(root.get(), a.get());
  ZoltAttachChildBody(a.get(), a1.get());
  Walk all;
  EXPECT_EQ(ZoltForEachBodyInTree(root.get(), Visit, &all), 0);
  ASSERT_EQ(all.n, 4);
  EXPECT_EQ(all.seen[0], root.get());
  EXPECT_EQ(all.seen[1], a.get());
  EXPECT_EQ(all.seen[2], a1.get());
  EXPECT_EQ(all.seen[3], b.get());

  Walk stopped;
  stopped.stop_at = a.get();
  EXPECT_EQ(ZoltForEachBodyInTree(root.get(), Visit, &stopped), 7);
  EXPECT_EQ(stopped.n, 2);  // root, then the first child; nothing after it

  Walk below;
  EXPECT_EQ(ZoltForEachDescendantBody(root.get(), Visit, &below), 0);
  EXPECT_EQ(below.n, 3);
  EXPECT_EQ(below.seen[0], a.get());
}

TEST(ZoltBodyTree, DetachingAMiddleChildKeepsItsSiblingsAndAChainAttachesInFront) {
  BodyWithActor root, a, b, c, x, y;
  ZoltAttachChildBody(root.get(), c.get());
  ZoltAttachChildBody(root.get(), b.get());
  ZoltAttachChildBody(root.get(), a.get());
  ZoltDetachBody(b.get());
  EXPECT_EQ(root->child, a.get());
  EXPECT_EQ(a->next, c.get());
  EXPECT_EQ(c->next, nullptr);
  EXPECT_EQ(b->parent, nullptr);
  EXPECT_EQ(b->next, nullptr);

  x->next = y.get();
  EXPECT_EQ(ZoltAttachChildList(root.get(), x.get()), y.get());
  EXPECT_EQ(root->child, x.get());
  EXPECT_EQ(y->next, a.get());
  EXPECT_EQ(x->parent, root.get());
  EXPECT_EQ(y->parent, root.get());
}

TEST(ZoltBodyTree, SaveAndRestoreCopyTheListAndItsDescendants) {
  BodyWithActor r1, r2, child;
  r1->next = r2.get();
  ZoltAttachChildBody(r1.get(), child.get());
  r1->velocity = V(1, 0, 0), child->velocity = V(2, 0, 0), r2->velocity = V(3, 0, 0);
  tCollision_object saved[4];
  EXPECT_EQ(ZoltSaveBodyTree(r1.get(), saved, 4), 1);
  EXPECT_EQ(saved[1].velocity.v[0], 2.0f);  // depth first: the child before the second root
  EXPECT_EQ(saved[2].velocity.v[0], 3.0f);
  r1->velocity = child->velocity = r2->velocity = V(0, 0, 0);
  EXPECT_EQ(ZoltRestoreBodyTree(r1.get(), saved, 4), 1);
  EXPECT_EQ(r1->velocity.v[0], 1.0f);
  EXPECT_EQ(child->velocity.v[0], 2.0f);
  EXPECT_EQ(r2->velocity.v[0], 3.0f);
  EXPECT_EQ(ZoltSaveBodyTree(r1.get(), saved, 2), 0);  // stops at the capacity
}

TEST(ZoltBodyTree, MovingTheRootsActorCarriesTheTreeAndARigidChildKeepsItsPlace) {
  BodyWithActor root, child, grandchild;
  JointPtr ball = Joint(kZolt_joint_ball_and_socket), hinge = Joint(kZolt_joint_hinge);
  child->joint = ball.get();
  grandchild->joint = hinge.get();
  hinge->parent_anchor = V(0, 1, 0);
  ZoltAttachChildBody(root.get(), child.get());
  ZoltAttachChildBody(child.get(), grandchild.get());
  child->matrix = Translation(2, 0, 0);
  grandchild->matrix = Translation(2, 1, 0);
  // The game turns the root a quarter about y and moves it up by 5.
  qv_vector3 y = V(0, 1, 0);
  QvMatrix34Rotate(&root.actor.t.t.mat, 0x4000, &y);
  QvMatrix34PostTranslate(&root.actor.t.t.mat, 0, 5, 0);
  ZoltMoveTreeWithActor(root.get(), nullptr);
  EXPECT_NEAR(child->matrix.m[3][0], 0, 1e-5);
  EXPECT_NEAR(std::fabs(child->matrix.m[3][2]), 2, 1e-5);
  EXPECT_NEAR(child->matrix.m[3][1], 5, 1e-5);
  EXPECT_NEAR(grandchild->matrix.m[3][1], 6, 1e-5);
  EXPECT_EQ(root->matrix.m[3][1], 5.0f);

  // Fixed rigidly, the child's own child now refers to the root: its parent
  // anchor is re-expressed in the root's frame.
  ZoltFixRigidChild(child.get());
  EXPECT_TRUE(child->flags & kZolt_body_rigid);
  qv_vector3 anchor;
  QvMatrix34ApplyPoint(&anchor, &hinge->parent_anchor, &root->matrix);
  EXPECT_NEAR(anchor.v[1], 6, 1e-4);
  EXPECT_NEAR(std::fabs(anchor.v[2]), 2, 1e-4);
  EXPECT_EQ(ZoltCountJointRows(root.get()), 5);  // the rigid child gives none, the hinge refers to the root
  EXPECT_EQ(grandchild->partner, root.get());
}

// ---------------------------------------------------------------- rotation
TEST(ZoltIntegrateRotation, ASpinAboutAPrincipalAxisTurnsTheBodyAndIsKept) {
  BodyWithActor body;
  body->inertia = V(1, 2, 3);
  body->angular_velocity = V(0, 10, 0);
  // 0.04^2 x 100 = 0.16 needs sub-rotations (0.16 x 31.25 = 5, 3 of them).
  ZoltIntegrateRotation(body.get(), 0.04f);
  const qv_matrix34& m = body.ActorMatrix();
  EXPECT_NEAR(m.m[0][0], std::cos(0.4), 2e-4);
  EXPECT_NEAR(std::fabs(m.m[0][2]), std::sin(0.4), 2e-4);
  EXPECT_NEAR(m.m[1][1], 1, 1e-6);
  EXPECT_NEAR(body->angular_velocity.v[1], 10, 1e-4);
  EXPECT_NEAR(body->angular_velocity.v[0], 0, 1e-4);
  EXPECT_EQ(body->saved_spin.v[1], 10.0f);
}

TEST(ZoltIntegrateRotation, ATumblingBodyKeepsItsAngularMomentumInTheWorld) {
  BodyWithActor body;
  body->inertia = V(1, 2, 3);
  body->angular_velocity = V(3, 0.2f, 4);
  auto world_momentum = [&] {
    qv_vector3 L = V(body->inertia.v[0] * body->angular_velocity.v[0], body->inertia.v[1] * body->angular_velocity.v[1],
                     body->inertia.v[2] * body->angular_velocity.v[2]),
               w;
    QvMatrix34ApplyVector(&w, &L, &body.ActorMatrix());
    return w;
  };
  qv_vector3 before = world_momentum();
  for (int i = 0; i < 10; ++i) ZoltIntegrateRotation(body.get(), 0.04f);
  qv_vector3 after = world_momentum();
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(after.v[a], before.v[a], 0.05f) << a;
}

TEST(ZoltJointLimits, AConePassedAtTheTrialPoseAddsOneAngularRow) {
  BodyWithActor root, child;
  JointPtr joint = ConeLimitedJoint();
  child->joint = joint.get();
  ZoltAttachChildBody(root.get(), child.get());
  ZoltCountJointRows(root.get());
  // Turned 100 degrees about z by the trial pose: past the cone's 90.
  qv_vector3 z = V(0, 0, 1);
  QvMatrix34Rotate(&child.actor.t.t.mat, QvRadiansToAngle(1.745f), &z);
  tCollision_contact rows[kZolt_contact_buffer_size];
  ASSERT_EQ(ZoltAddJointLimitRows(root.get(), rows, 0), 1);
  EXPECT_EQ(rows[0].kind, kZolt_row_angular);
  EXPECT_EQ(rows[0].body, child.get());
  EXPECT_EQ(rows[0].other, root.get());
  EXPECT_NEAR(rows[0].time, std::cos(1.745f) - 1, 1e-3);   // the violation
  EXPECT_NEAR(std::fabs(rows[0].normal_b.v[2]), 1, 1e-5);  // about z
  // Turned less, or with the limits off, nothing.
  child->flags |= kZolt_body_joint_limits_off;
  EXPECT_EQ(ZoltAddJointLimitRows(root.get(), rows, 0), 0);
  child->flags = 0;
  QvMatrix34Rotate(&child.actor.t.t.mat, QvRadiansToAngle(1.2f), &z);
  EXPECT_EQ(ZoltAddJointLimitRows(root.get(), rows, 0), 0);
}

TEST(ZoltJointFriction, SlowsTheSpinAcrossAJointByAtMostItsFrictionPerSubStep) {
  BodyWithActor root, child;
  JointPtr joint = Joint(kZolt_joint_ball_and_socket);
  joint->friction = 5;  // at most 0.2 of spin impulse a sub-step
  child->joint = joint.get();
  ZoltAttachChildBody(root.get(), child.get());
  ZoltCountJointRows(root.get());
  child->angular_velocity = V(0, 1, 0);
  ZoltJointFriction(root.get());
  EXPECT_NEAR(child->angular_velocity.v[1], 0.8f, 1e-5);  // unit inertias: 0.2 taken off
  EXPECT_NEAR(root->angular_velocity.v[1], 0.2f, 1e-5);   // and given to the partner
  // A small relative spin is stopped outright: both end with the mean.
  child->angular_velocity = V(0, 0.3f, 0), root->angular_velocity = V(0, 0.1f, 0);
  ZoltJointFriction(root.get());
  EXPECT_NEAR(child->angular_velocity.v[1], 0.2f, 1e-5);
  EXPECT_NEAR(root->angular_velocity.v[1], 0.2f, 1e-5);
}

TEST(ZoltJointLimits, ATwistPassedAtTheTrialPoseAddsOneAngularRow) {
  BodyWithActor root, child;
  JointPtr joint(ZoltNewJoint(2, QV_MEMORY_APPLICATION));
  joint->kind = kZolt_joint_ball_and_socket;
  tZolt_joint_limit* twist = ZoltJointLimits(joint.get());
  twist[0].kind = kZolt_limit_twist;
  twist[0].threshold = 0.5f;  // at most 60 degrees of twist about y
  twist[0].body_axis = twist[0].partner_axis = V(0, 1, 0);
  twist[1].body_axis = twist[1].partner_axis = V(1, 0, 0);  // the reference vectors
  child->joint = joint.get();
  ZoltAttachChildBody(root.get(), child.get());
  ZoltCountJointRows(root.get());
  qv_vector3 y = V(0, 1, 0);
  tCollision_contact rows[kZolt_contact_buffer_size];
  QvMatrix34Rotate(&child.actor.t.t.mat, QvRadiansToAngle(0.8f), &y);  // 46 degrees: inside
  EXPECT_EQ(ZoltAddJointLimitRows(root.get(), rows, 0), 0);
  QvMatrix34Rotate(&child.actor.t.t.mat, QvRadiansToAngle(1.2f), &y);  // 69 degrees: past it
  ASSERT_EQ(ZoltAddJointLimitRows(root.get(), rows, 0), 1);
  EXPECT_EQ(rows[0].kind, kZolt_row_angular);
  EXPECT_NEAR(rows[0].time, std::cos(1.2f) - 1, 1e-3);
  EXPECT_NEAR(std::fabs(rows[0].normal_b.v[1]), 1, 1e-5);  // about the twist axis
}

// ---------------------------------------------------------------- a hinge chain
class ZoltHingeChain : public ::testing::TestWithParam<int> {};

TEST_P(ZoltHingeChain, HangsFromAWorldJointWithItsAnchorsTogether) {
  ZoltBoxWorld world;
  constexpr int kLinks = 4;
  const float half = 0.4f;  // each link 0.8 long along x, hinged about z at its ends
  tCollision_object* link[kLinks];
  JointPtr hinges[kLinks];
  JointPtr held = Joint(kZolt_joint_ball_and_socket);
  held->anchor = V(-half, 0, 0);
  for (int i = 0; i < kLinks; ++i) {
    // Laid out straight along x, level, at height 10: the chain swings down.
    link[i] = world.NewBox(V(half, 0.05f, 0.05f), 1, Translation(2 * half * float(i), 10, 0));
    if (i == 0) continue;
    hinges[i] = Joint(GetParam());
    hinges[i]->anchor = V(-half, 0, 0);
    hinges[i]->parent_anchor = V(half, 0, 0);
    link[i]->joint = hinges[i].get();
    ZoltAttachChildBody(link[i - 1], link[i]);
  }
  link[0]->world_joint = held.get();
  link[0]->world_anchor = V(-half, 10, 0);
  qv_vector3 still = V(0, 0, 0);
  ASSERT_EQ(ZoltAddBodyMoving(link[0], nullptr, &still, &still), kZolt_ok);
  ZoltSetBodyParam(link[0], kZolt_param_weight, 1.0);

  auto gap = [](const qv_vector3& a, const qv_matrix34& ma, const qv_vector3& b, const qv_matrix34& mb) {
    qv_vector3 pa, pb;
    QvMatrix34ApplyPoint(&pa, &a, &ma);
    QvMatrix34ApplyPoint(&pb, &b, &mb);
    return zolt::Length(zolt::Sub(pa, pb));
  };
  double worst = 0, lowest = 10;
  for (int step = 0; step < 100; ++step) {
    world.Step();
    qv_vector3 top;
    QvMatrix34ApplyPoint(&top, &held->anchor, &link[0]->matrix);
    worst = std::max(worst, zolt::Length(zolt::Sub(top, link[0]->world_anchor)));
    for (int i = 1; i < kLinks; ++i) {
      worst = std::max(worst, gap(hinges[i]->anchor, link[i]->matrix, hinges[i]->parent_anchor, link[i - 1]->matrix));
      // A hinge about z keeps every link in the plane z = 0.
      EXPECT_NEAR(link[i]->matrix.m[3][2], 0, 1e-3);
    }
    lowest = std::min(lowest, double(link[kLinks - 1]->matrix.m[3][1]));
  }
  EXPECT_LT(worst, 1e-3);
  EXPECT_LT(lowest, 8.0);  // it swung down under its weight
  for (int i = 0; i < kLinks; ++i) EXPECT_TRUE(std::isfinite(link[i]->matrix.m[3][1]));
  std::printf("anchor gap at most %.2g over 100 sub-steps; the last link's centre went down to %.3f\n", worst, lowest);
}

// Quick hinges pair along the chain; every second one becomes a hinge.
INSTANTIATE_TEST_SUITE_P(Kinds, ZoltHingeChain, ::testing::Values(kZolt_joint_hinge, kZolt_joint_quick_hinge));

}  // namespace
