// Contact solving: the matrix solver's row cases and a property test on
// random symmetric positive-definite systems, targets of approaching and
// resting contacts, the contact callbacks, friction, spin limits and helpers.
#include <cmath>
#include <vector>

#include "physics/zolt/zolt_local.h"
#include "physics_fixture.h"
#include "services/random.h"

namespace {

constexpr int kStride = kZolt_max_solver_rows;

class ZoltSolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    workspace_.resize(kZolt_workspace_bump_offset + kZolt_workspace_min_bump);
    ZoltInitWorkspace(workspace_.data(), workspace_.size());
    ZoltResetWorld();
  }
  void TearDown() override { ZoltResetWorld(); }
  // Solves the square system given row by row.
  std::vector<qv_scalar> Solve(const std::vector<std::vector<double>>& A, const std::vector<double>& targets,
                               int joint_rows = 0) {
    int n = int(A.size());
    matrix_.assign(size_t(kStride) * kStride, 0);
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < n; ++k) matrix_[size_t(i) * kStride + k] = qv_scalar(A[i][k]);
    }
    std::vector<qv_scalar> t(targets.begin(), targets.end()), x(size_t(n), -99);
    SolveContactMatrix(matrix_.data(), t.data(), x.data(), n, kStride, joint_rows);
    return x;
  }
  std::vector<uint8_t> workspace_;
  std::vector<qv_scalar> matrix_;
};

TEST_F(ZoltSolverTest, OneRowIsTargetOverItsDiagonal) {
  EXPECT_FLOAT_EQ(Solve({{2}}, {3})[0], 1.5f);
  EXPECT_EQ(Solve({{0.0001}}, {3})[0], 0.0f);
  EXPECT_EQ(Solve({{2}}, {-3})[0], -1.5f);  // a single row is taken as it is
}

TEST_F(ZoltSolverTest, RowCases) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> A;
    std::vector<double> targets;
    int joint_rows;
    std::vector<double> x;
  };
  const Case cases[] = {
      {"two independent contacts", {{1, 0}, {0, 2}}, {1, 1}, 0, {1, 0.5}},
      {"a coupled contact that would pull leaves", {{1, 0.9}, {0.9, 1}}, {1, 0.1}, 0, {1, 0}},
      {"a satisfied contact never enters", {{2, 1}, {1, 2}}, {2, -1}, 0, {1, 0}},
      {"a joint row may pull", {{1, 0.5}, {0.5, 1}}, {-1, 1}, 1, {-2, 2}},
      {"a repeated contact row is dependent", {{1, 1, 0}, {1, 1, 0}, {0, 0, 1}}, {1, 1, 1}, 0, {1, 0, 1}},
      {"every contact separating", {{1, 0.2, 0}, {0.2, 1, 0.2}, {0, 0.2, 1}}, {-1, -1, -1}, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<qv_scalar> x = Solve(c.A, c.targets, c.joint_rows);
    for (size_t i = 0; i < c.x.size(); ++i) EXPECT_NEAR(x[i], c.x[i], 1e-5) << c.what << " row " << i;
  }
}

// For random symmetric positive-definite systems the result meets the
// conditions of a contact solution: joint rows exact, contact impulses not
// pulling, every contact separated, and no impulse where it is over-separated.
TEST_F(ZoltSolverTest, RandomPositiveDefiniteSystemsAreSolved) {
  RandomSeed(20);
  for (int trial = 0; trial < 300; ++trial) {
    int n = RandomInt(2, 24), F = RandomInt(0, std::min(3, n - 1));
    std::vector<std::vector<double>> M(size_t(n), std::vector<double>(size_t(n), 0.0));
    for (auto& row : M) {
      for (double& v : row) v = RandomFloat(-1, 1);
    }
    std::vector<std::vector<double>> A(size_t(n), std::vector<double>(size_t(n), 0));
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < n; ++k) {
        for (int j = 0; j < n; ++j) A[i][k] += M[i][j] * M[k][j];
      }
      A[i][i] += 0.1;
    }
    std::vector<double> t(size_t(n), 0.0);
    for (double& v : t) v = RandomFloat(-1, 2);
    std::vector<qv_scalar> x = Solve(A, t, F);
    for (int i = 0; i < n; ++i) {
      double Ax = 0;
      for (int k = 0; k < n; ++k) Ax += A[i][k] * x[k];
      SCOPED_TRACE(testing::Message() << "trial " << trial << " n " << n << " row " << i);
      if (i < F) {
        EXPECT_NEAR(Ax, t[i], 1e-3);
        continue;
      }
      EXPECT_GE(x[i], -1e-4);
      EXPECT_GE(Ax - t[i], -2e-3);
      if (x[i] > 1e-3) {
        EXPECT_NEAR(Ax, t[i], 2e-3);
      }
    }
  }
}

// A box body of mass 1 at the origin with an actor, for contact rows.
class ZoltGroupTest : public ZoltSolverTest {
 protected:
  void SetUp() override {
    ZoltSolverTest::SetUp();
    b->inertia = V(0.5f, 0.5f, 0.5f);
    b->group_next = b.get();
    b->inertia_scale = 1;
  }
  // A world contact at the centre of mass pushing up.
  tCollision_contact Contact(qv_scalar time, qv_vector3 point = V(0, 0, 0)) {
    tCollision_contact c{};
    c.time = time;
    c.body = b.get();
    c.kind = kZolt_contact_vertex_face;
    c.point_a = point;
    c.normal_a = V(0, 1, 0);
    return c;
  }
  void Falling(float speed) {
    gZolt_world.friction_count = 0;
    b->velocity = b->local_velocity = V(0, -speed, 0);
    b->angular_velocity = b->saved_spin = V(0, 0, 0);
  }
  BodyWithActor b;
};

using ZoltGroupDeathTest = ZoltGroupTest;

// A solve before the game set a workspace ends through the error path.
TEST_F(ZoltGroupDeathTest, ASolveWithoutAWorkspaceIsAWorkspaceTooSmall) {
  Falling(1);
  tCollision_contact c = Contact(0.5f);
  EXPECT_EXIT(
      {
        *const_cast<tZolt_workspace*>(ZoltGetWorkspace()) = {};
        ZoltSolveGroup(b.get(), &c, 1, nullptr);
      },
      ::testing::ExitedWithCode(kZolt_error_workspace_too_small), "");
}

TEST_F(ZoltGroupTest, EarlyContactsStopAFastApproachAndLateOnesOnlyPartly) {
  struct Case {
    qv_scalar time;
    double soft;  // the approach the target answers
  };
  const Case cases[] = {{0.2f, 0.1 + 0.9 * 5.0}, {1.0f, 0.1 + 0.1 * 5.0}, {1.1f, 0.1 + 0.1 * 5.0}};
  for (const Case& k : cases) {
    Falling(5.1f);
    tCollision_contact c = Contact(k.time);
    ZoltSolveGroup(b.get(), &c, 1, nullptr);
    EXPECT_NEAR(b->velocity.v[1], -5.1 + 0.01 + 1.001 * k.soft, 1e-4) << k.time;
    EXPECT_NEAR(b->local_velocity.v[1], b->velocity.v[1], 1e-6);
  }
  // A still body resting on the ground gives 0.0099 back.
  Falling(0.05f);
  b->still_bits = 3;
  tCollision_contact c = Contact(1.0f);
  ZoltSolveGroup(b.get(), &c, 1, nullptr);
  EXPECT_NEAR(b->velocity.v[1], -0.05 + 0.01 + 1.001 * 0.05 - 0.0099, 1e-5);
}

TEST_F(ZoltGroupTest, WithoutApproachPenetrationIsPushedOutAtTwentyFiveTimesItsDepth) {
  tZolt_world* w = &gZolt_world;
  tCollision_face floor{};
  floor.normal = V(0, 1, 0);
  floor.corners[0] = V(0, 0.02f, 0);  // the centre is 0.02 below the face
  floor.offset = 0.02f;
  Falling(0);
  tCollision_contact c = Contact(0);
  c.face = &floor;
  ZoltSolveGroup(b.get(), &c, 1, nullptr);
  EXPECT_NEAR(b->velocity.v[1], 0.01 + 1.001 * (0.01 + 0.02 * 25), 1e-5);
  EXPECT_EQ(w->friction_count, 1);
  EXPECT_NEAR(w->friction_list[0].time, b->velocity.v[1], 1e-5);  // the impulse (mass 1)
  // Above the face and not approaching: the gentle push of 0.05.
  floor.corners[0] = V(0, -0.1f, 0);
  floor.offset = -0.1f;
  Falling(0);
  c = Contact(0);
  c.face = &floor;
  ZoltSolveGroup(b.get(), &c, 1, nullptr);
  EXPECT_NEAR(b->velocity.v[1], 0.05, 1e-6);
}

// A world contact's depth is measured from its face's plane: a body that
// turned a little over the sub-step, resting on a large face whose first
// corner lies far away, is not taken as sunk deep into it.
TEST_F(ZoltGroupTest, ATurnedBodyIsNotTakenAsSunkIntoALargeFace) {
  tCollision_face floor = Face(V(-20, 0, -20), V(-20, 0, 20), V(20, 0, 20));
  for (float turn : {0.01f, -0.01f}) {
    Falling(0);
    QvMatrix34Translate(&b->matrix, 0, 0.505f, 0);
    qv_vector3 z = V(0, 0, 1);
    QvMatrix34Rotate(&b.actor.t.t.mat, QvRadiansToAngle(turn), &z);
    QvMatrix34PostTranslate(&b.actor.t.t.mat, 0, 0.505f, 0);
    tCollision_contact c = Contact(0, V(0, -0.5f, 0));  // 0.005 above the face
    c.face = &floor;
    ZoltSolveGroup(b.get(), &c, 1, nullptr);
    EXPECT_NEAR(b->velocity.v[1], 0.05, 1e-3) << turn;  // only the gentle push
  }
}

// How contact rows are met. A resting pair (approaching slower than 0.1) is
// only stopped, so a stack moves as one instead of every pair hopping apart;
// a row already separating asks for nothing more; the rest keep the minimum
// separation of 0.01 and a part of their approach.
TEST_F(ZoltGroupTest, RestingPairsStopAndSeparatingRowsAreLeftAlone) {
  BodyWithActor o;  // the body below a pair contact
  o->inertia = V(0.5f, 0.5f, 0.5f);
  struct Case {
    const char* what;
    bool pair;
    qv_scalar time;
    float approach;
    double separation;  // after the solve
  };
  const Case cases[] = {
      {"a pair under one sub-step of weight stops dead", true, 1, 0.0568f, 0},
      {"a pair touching without approach is not pushed apart", true, 1, 0, 0},
      {"a pair meeting fast keeps the minimum separation", true, 0, 1, 0.01 + 0.001},
      {"a pair already separating is left alone", true, 1, -0.05f, 0.05},
      {"a world contact keeps its minimum separation", false, 1, 0.0568f, 0.01 + 0.001 * 0.0568},
      {"a world contact already separating is left alone", false, 1, -0.05f, 0.05},
  };
  for (const Case& k : cases) {
    Falling(k.approach);
    o->velocity = o->local_velocity = o->angular_velocity = o->saved_spin = V(0, 0, 0);
    b->group_next = k.pair ? o.get() : b.get();
    o->group_next = b.get();
    tCollision_contact c = Contact(k.time);
    if (k.pair) {
      c.kind = kZolt_contact_point_shape;
      c.other = o.get();
      c.normal_b = V(0, 1, 0);
    }
    ZoltSolveGroup(b.get(), &c, 1, nullptr);
    EXPECT_NEAR(b->velocity.v[1] - o->velocity.v[1], k.separation, 1e-5) << k.what;
  }
}

// A body held by its world joint that slept at the start of the pass stays
// held unless its contacts turn it about the anchor hard enough; what its
// joint rows carry does not count.
TEST_F(ZoltGroupTest, AHeldBodyWeighsOnlyItsContactsMomentAboutItsAnchor) {
  JointPtr joint = Joint(kZolt_joint_ball_and_socket, 1);
  joint->anchor = V(1, 0, 0);  // one unit from the world anchor: its rows carry a moment about it
  tZolt_joint_limit& hold = ZoltJointLimits(joint.get())[0];
  hold.kind = kZolt_limit_hold;
  hold.threshold = 0.01f;
  b->world_joint = joint.get();
  b->world_anchor = V(0, 0, 0);
  BodyWithActor o;  // falls onto the held body at its anchor
  o->inertia = V(0.5f, 0.5f, 0.5f);
  o->velocity = o->local_velocity = V(0, -1, 0);
  o->group_next = b.get();
  b->group_next = o.get();
  b->velocity = b->local_velocity = V(0, -1, 0);  // the joint rows stop it: an impulse of 1 a unit away
  b->was_asleep = 1;
  ZoltPrepareConstraints(b.get(), 0);
  ASSERT_NE(b->constraint_block, nullptr);
  gZolt_world.world_joint_break = 1;
  tCollision_contact c{};
  c.time = 0.5f;
  c.body = o.get();
  c.other = b.get();
  c.kind = kZolt_row_one_sided;
  c.normal_a = c.normal_b = V(0, 1, 0);
  ZoltSolveGroup(b.get(), &c, 1, nullptr);
  EXPECT_EQ(b->was_asleep, 1);
  EXPECT_EQ(b->asleep, 1);
  EXPECT_EQ(c.kind, kZolt_row_one_sided);
  EXPECT_NEAR(o->velocity.v[1], -1 + 0.01 + 1.001 * (0.1 + 0.6 * 0.9), 1e-4);  // the contact still acts
}

std::vector<float> gSeen_impulses;
int gCap;
int gJoint_calls;
void SeeContacts(tCollision_contact* contacts, qv_scalar* impulses, int count) {
  gSeen_impulses.assign(impulses, impulses + count);
  if (gCap) {
    const int chosen[1] = {0};
    ZoltCapContactImpulses(contacts, impulses, count, chosen, 1, 0.001f);
  }
}
int SeeJointRows(tCollision_contact**, qv_scalar*, int) { return ++gJoint_calls; }

TEST_F(ZoltGroupTest, TheGameSeesTheImpulsesAndMayTakeOverTheResponse) {
  tWorld_callbacks cb{};
  cb.contact = SeeContacts;
  cb.joint_rows = SeeJointRows;
  gCap = 0;
  gJoint_calls = 0;
  Falling(1);
  tCollision_contact c[2] = {Contact(0.5f, V(0.5f, -0.5f, 0)), Contact(0.5f, V(-0.5f, -0.5f, 0))};
  EXPECT_EQ(ZoltSolveGroup(b.get(), c, 2, &cb), 2);
  ASSERT_EQ(gSeen_impulses.size(), 2u);
  EXPECT_NEAR(gSeen_impulses[0], gSeen_impulses[1], 1e-5);  // symmetric corners share the load
  EXPECT_NEAR(b->velocity.v[1], -1 + 0.01 + 1.001 * (0.1 + 0.6 * 0.9), 1e-5);
  EXPECT_NEAR(b->angular_velocity.v[2], 0, 1e-5);
  EXPECT_EQ(gJoint_calls, 1);
  EXPECT_EQ(gZolt_world.friction_count, 2);
  // The game caps the impulses and applies its own response: nothing is applied.
  gCap = 1;
  Falling(1);
  c[0] = Contact(0.5f, V(0.5f, -0.5f, 0));
  c[1] = Contact(0.5f, V(-0.5f, -0.5f, 0));
  ZoltSolveGroup(b.get(), c, 2, &cb);
  EXPECT_EQ(b->velocity.v[1], -1.0f);
  EXPECT_EQ(gJoint_calls, 1);  // the joint rows are left to the game too
  EXPECT_EQ(c[0].kind, kZolt_contact_consumed);
  EXPECT_EQ(gZolt_world.friction_count, 0);
}

TEST_F(ZoltGroupTest, ContactsThatNeedNoImpulseAreConsumed) {
  Falling(1);
  tCollision_contact two[2] = {Contact(0.5f), Contact(0.5f)};  // the second is met by the first's impulse
  ZoltSolveGroup(b.get(), two, 2, nullptr);
  EXPECT_EQ(two[0].kind, kZolt_contact_vertex_face);
  EXPECT_EQ(two[1].kind, kZolt_contact_consumed);
  EXPECT_EQ(gZolt_world.friction_count, 1);
}

TEST_F(ZoltGroupTest, WorldFrictionStopsSlidingWithinItsLimit) {
  tCollision_contact c = Contact(0, V(0, -0.5f, 0));
  c.kind = kZolt_contact_sphere_face;
  struct Case {
    float slide, impulse, surface, expected;
  };
  // Limit 0.35 x impulse x surface; below it the contact point stops sliding,
  // the inertia taking part through the lever of the contact point.
  const Case cases[] = {{1.0f, 1.0f, 1.0f, 1.0f - 0.35f}, {1.0f, 1.0f, 2.0f, -1}, {0.01f, 1.0f, 1.0f, -1}};
  for (const Case& k : cases) {
    b->velocity = b->local_velocity = V(k.slide, 0, 0);
    b->angular_velocity = V(0, 0, 0);
    c.time = k.impulse;
    tWorld_callbacks cb{};
    static float surface;
    surface = k.surface;
    cb.friction = [](tCollision_face*) { return surface; };
    tCollision_face face{};
    c.face = &face;
    ZoltApplyContactFriction(&c, &cb);
    if (k.expected >= 0) {
      EXPECT_NEAR(b->velocity.v[0], k.expected, 1e-5);
    } else {
      // Stopped at the contact point: sliding turned into rolling.
      double point_speed = b->local_velocity.v[0] + (-0.5 * -b->angular_velocity.v[2]);
      EXPECT_NEAR(point_speed, 0, 1e-5);
    }
    EXPECT_EQ(b->friction_bits & 1, 1);
  }
}

// Two cars touching: the friction's impulse, bit for bit, is the one the code
// gives with every rounding to float it writes (g++ builds once kept the
// slip in double and turned the first car one unit in the last place less).
TEST_F(ZoltGroupTest, PairFrictionRoundsAsWritten) {
  BodyWithActor other;
  b->inertia = V(1, 1, 1);
  b->velocity = b->local_velocity = V(-0.8f, 0.3f, 0.9f);
  b->angular_velocity = V(0, 0, 0);
  tCollision_contact c{};
  c.body = b.get();
  c.other = other.get();
  c.kind = kZolt_contact_vertex_face;
  c.time = 1;
  c.normal_a = V(0.6f, 0.8f, 0);
  c.point_a = c.point_b = V(0.2f, 1, -0.2f);
  ZoltApplyContactFriction(&c, nullptr);
  const qv_vector3 velocity = V(-0x1.47ff16p-1f, 0x1.7196dap-3f, 0x1.5cd808p-1f);
  const qv_vector3 spin = V(-0x1.f0c964p-3f, 0x1.848336p-7f, -0x1.776062p-3f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b->velocity.v[i], velocity.v[i]) << i;
    EXPECT_EQ(b->angular_velocity.v[i], spin.v[i]) << i;
  }
}

TEST_F(ZoltGroupTest, SpinIsLimitedAndCapped) {
  b->angular_velocity = V(0, 60, 0);
  b->inertia_scale = 1;
  EXPECT_EQ(ZoltLimitSpin(b.get()), 1);
  EXPECT_NEAR(b->angular_velocity.v[1], 0.3925 / 0.04, 1e-3);
  double d = 60 * 0.04 * 1.2738853;
  EXPECT_NEAR(b->inertia.v[0], 0.5 * d * d, 1e-4);
  EXPECT_NEAR(b->inertia_scale, d * d, 1e-4);
  b->angular_velocity = V(0, 39, 0);  // 1.56 radians a sub-step: left alone
  EXPECT_EQ(ZoltLimitSpin(b.get()), 0);
  EXPECT_EQ(b->angular_velocity.v[1], 39);
  b->angular_velocity = V(60, 0, 0);
  ZoltCapSpin(b.get());
  EXPECT_NEAR(b->angular_velocity.v[0], 0.785 / 0.04, 1e-2);
}

TEST(ZoltCapContactImpulses, ScalesTheChosenToTheLimit) {
  ZoltResetWorld();
  tCollision_contact c[3] = {};
  qv_scalar impulses[3] = {3, 1, 2};
  const int chosen[2] = {0, 2};
  ZoltCapContactImpulses(c, impulses, 3, chosen, 2, 2.5f);
  EXPECT_FLOAT_EQ(impulses[0], 1.5f);
  EXPECT_FLOAT_EQ(impulses[1], 0);
  EXPECT_FLOAT_EQ(impulses[2], 1.0f);
  for (const tCollision_contact& k : c) EXPECT_EQ(k.kind, kZolt_contact_consumed);
  EXPECT_EQ(gZolt_world.contact_set_handled, 1);
  gZolt_world.contact_set_handled = 0;
  qv_scalar small[3] = {1, 1, 1};
  tCollision_contact d[3] = {};
  ZoltCapContactImpulses(d, small, 3, chosen, 2, 2.5f);
  EXPECT_EQ(small[1], 1);
  EXPECT_EQ(d[0].kind, 0);
  EXPECT_EQ(gZolt_world.contact_set_handled, 0);
}

TEST(ZoltInvert3x3, GivesTheInverse) {
  const qv_scalar m[3][3] = {{2, 1, 0}, {0, 3, 1}, {1, 0, 4}};
  qv_scalar inv[3][3];
  ZoltInvert3x3(inv, m);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += double(m[r][k]) * inv[k][c];
      EXPECT_NEAR(sum, r == c ? 1 : 0, 1e-6);
    }
  }
}

}  // namespace
