// The collision pass: face gathering and the face table's generations, the
// sleep rules (settling, sleeping, waking when moved, wake distances) and
// the cap on resolution rounds.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/scene/qv_material.h"
#include "physics/zolt/zolt_local.h"
#include "physics_fixture.h"

namespace {

// The world the tests' faces-in-box slot answers from.
std::vector<tCollision_face> gFaces;
int gQueries;
int gFaces_per_query;  // when set, answers this many copies of the first face
tCollision_face* gSurface;
int gSurface_calls;
int gContact_calls;
int gZero_impulses;
int gTake_impulses;
// The body pairs of the first contact call.
std::vector<std::pair<tCollision_object*, tCollision_object*>> gFirst_pairs;

int FacesInBox(tFace_query_box*, tCollision_face* out, int room, tWorld_callbacks*) {
  ++gQueries;
  int n = gFaces_per_query ? gFaces_per_query : int(gFaces.size());
  for (int i = 0; i < n && i < room; ++i) out[i] = gFaces[gFaces_per_query ? 0 : size_t(i)];
  return n;  // may claim more than the room: the library keeps to the room
}
void Surface(tCollision_object*, tCollision_face* face) {
  gSurface = face;
  ++gSurface_calls;
}
void Contacts(tCollision_contact* contacts, qv_scalar* impulses, int count) {
  if (gContact_calls++ == 0) {
    for (int i = 0; i < count; ++i) gFirst_pairs.emplace_back(contacts[i].body, contacts[i].other);
  }
  if (gZero_impulses) {
    for (int i = 0; i < count; ++i) impulses[i] = 0;
  }
  if (gTake_impulses) {
    // The game takes every contact's response on itself: the library applies none.
    int all[kZolt_max_solver_rows];
    for (int i = 0; i < count && i < kZolt_max_solver_rows; ++i) all[i] = i;
    ZoltCapContactImpulses(contacts, impulses, count, all, std::min(count, kZolt_max_solver_rows), 0);
  }
}

class ZoltPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    workspace_.resize(200000);
    ZoltInitWorkspace(workspace_.data(), workspace_.size());
    ZoltResetWorld();
    gZolt_world.faces_used = 0;
    gFaces = {Face(V(-10, 0, -10), V(-10, 0, 30), V(30, 0, -10))};
    gQueries = gFaces_per_query = gSurface_calls = gContact_calls = gZero_impulses = gTake_impulses = 0;
    gSurface = nullptr;
    gFirst_pairs.clear();
    world_ = {};
    world_.faces_in_box = FacesInBox;
    world_.surface = Surface;
    world_.contact = Contacts;
    callbacks_ = {};
    callbacks_.world = &world_;
  }
  void TearDown() override {
    ZoltResetWorld();
    for (tCollision_shape* s : shapes_) ZoltFreeShapeList(s);
  }
  // A unit-mass cube of half size h at x, y (not in the world: a child).
  void MakeBox(BodyWithActor& b, float x, float y, float h) {
    tCollision_shape* s = ZoltNewBoxShape(QV_MEMORY_APPLICATION);
    s->bounds = {V(-h, -h, -h), V(h, h, h)};
    ZoltPrepareShape(s);
    shapes_.push_back(s);
    b->shapes = s;
    float I = (2 * h) * (2 * h) / 6;
    b->inertia = V(I, I, I);
    ZoltCalcBodyBounds(b.get());
    qv_matrix34 m = Translation(x, y, 0);
    ZoltSetBodyAndActorMatrix(b.get(), &m);
  }
  // A unit-mass ball of radius r at x, y (not in the world: a child).
  void MakeBall(BodyWithActor& b, float x, float y, float r) {
    tCollision_shape* s = ZoltNewSphereShape(QV_MEMORY_APPLICATION);
    s->sphere.radius = r;
    s->sphere.centre = V(0, 0, 0);
    ZoltPrepareShape(s);
    shapes_.push_back(s);
    b->shapes = s;
    float I = 0.4f * r * r;
    b->inertia = V(I, I, I);
    ZoltCalcBodyBounds(b.get());
    qv_matrix34 m = Translation(x, y, 0);
    ZoltSetBodyAndActorMatrix(b.get(), &m);
  }
  // Hangs the ball 0.4 above the root's top face, hinged about z there, and
  // swings it sideways (+x for a positive speed) about its anchor.
  void HangSwinging(BodyWithActor& root, BodyWithActor& ball, JointPtr& joint, float x, float speed) {
    float top = root->matrix.m[3][1] + 0.25f;
    MakeBall(ball, x, top + 0.4f, 0.2f);
    joint = Joint(kZolt_joint_hinge);
    joint->anchor = V(0, -0.4f, 0);
    joint->parent_anchor = V(x - root->matrix.m[3][0], 0.25f, 0);
    ball->joint = joint.get();
    ZoltAttachChildBody(root.get(), ball.get());
    ball->velocity = V(speed, 0, 0);
    ball->angular_velocity = V(0, 0, -speed / 0.4f);  // the anchor stays put
  }
  // The same in the world, resting (or not) at height y with weight.
  void AddBox(BodyWithActor& b, float x, float y, float h = 0.25f, bool moving = true) {
    MakeBox(b, x, y, h);
    qv_vector3 zero = V(0, 0, 0);
    if (moving) {
      ASSERT_EQ(ZoltAddBodyMoving(b.get(), nullptr, &zero, &zero), kZolt_ok);
      ZoltSetBodyParam(b.get(), kZolt_param_weight, 1.0);
    } else {
      ASSERT_EQ(ZoltAddBody(b.get()), kZolt_ok);
    }
  }
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      ZoltStepWorld(&callbacks_, now_, kZolt_sub_step_ms);
      now_ += kZolt_sub_step_ms;
    }
  }
  std::vector<uint8_t> workspace_;
  std::vector<tCollision_shape*> shapes_;
  tWorld_callbacks world_;
  tPhysics_callbacks callbacks_;
  uint32_t now_ = 4000;
};

TEST_F(ZoltPassTest, ABoxOnAFaceSettlesAndSleepsAndAMoveByTheGameWakesIt) {
  BodyWithActor b;
  AddBox(b, 0, 0.26f);  // 0.01 above the face
  int still_at = -1;
  for (int i = 0; i < 60 && !b->asleep; ++i) {
    Step();
    if (still_at < 0 && b->still_bits) still_at = i;
  }
  ASSERT_EQ(b->asleep, 1);
  EXPECT_EQ(b->still_bits, 0);  // cleared when its ring went to sleep
  EXPECT_NEAR(b->matrix.m[3][1], 0.25f, 0.01f);
  EXPECT_EQ(b->velocity.v[1], 0.0f);
  // Asleep it costs no faces and keeps its place, and the commit leaves it
  // no still bits (set here as a body put to sleep in a solve may keep them):
  // woken later, it is not stiffened as a still body is.
  int queries = gQueries;
  b->still_bits = 3;
  Step(5);
  EXPECT_EQ(gQueries, queries);
  EXPECT_EQ(b->still_bits, 0);
  // At rest, the game moves it sideways and a little into the face: it takes
  // part in the next pass, is touched and set moving.
  ASSERT_EQ(ZoltSetBodyAtRest(b.get()), kZolt_ok);
  qv_matrix34 moved = b->matrix;
  moved.m[3][0] += 1;
  moved.m[3][1] -= 0.02f;
  ASSERT_EQ(ZoltSetBodyMatrix(b.get(), &moved), kZolt_ok);
  Step();
  EXPECT_EQ(b->asleep, 0);
  EXPECT_EQ(ZoltGetBodyState(b.get()), kZolt_state_moving);
  // Moved by the game in the air, a resting body takes its new place and sleeps on.
  BodyWithActor c;
  AddBox(c, 5, 3, 0.25f, false);
  Step();
  EXPECT_EQ(c->asleep, 0);  // a new body is awake until a pass finds it still
  c->asleep = 1;
  qv_matrix34 up = Translation(5, 4, 0);
  ASSERT_EQ(ZoltSetBodyMatrix(c.get(), &up), kZolt_ok);
  Step();
  EXPECT_EQ(c->matrix.m[3][1], 4.0f);
  EXPECT_EQ(c->asleep, 1);
  EXPECT_EQ(ZoltGetBodyState(c.get()), kZolt_state_at_rest);
}

// A body the game puts back into the world between passes of a step (here
// from the per-sub-step callback) is prepared once, by the pass: a body that
// was still when it left keeps its own inertia.
BodyWithActor* gPut_back;
void PutBack() {
  if (!gPut_back) return;
  ASSERT_EQ(ZoltAddBody(gPut_back->get()), kZolt_ok);
  gPut_back = nullptr;
}

TEST_F(ZoltPassTest, ABodyAddedBetweenPassesKeepsItsInertia) {
  BodyWithActor b;
  MakeBox(b, 0, 3, 0.25f);
  b->still_bits = 3;
  qv_vector3 inertia = b->inertia;
  gPut_back = &b;
  callbacks_.per_sub_step = PutBack;
  Step();
  callbacks_.per_sub_step = nullptr;
  ASSERT_EQ(ZoltGetBodyState(b.get()), kZolt_state_at_rest);
  for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(b->inertia.v[a], inertia.v[a]) << a;
}

TEST_F(ZoltPassTest, ASleepingBodyIsWokenOnlyWithinTheWakeDistance) {
  struct Case {
    float gap;
    int woken;
  };
  const Case cases[] = {{0.005f, 1}, {0.02f, 0}};
  for (const Case& k : cases) {
    ZoltResetWorld();
    BodyWithActor a, b, c;
    AddBox(a, 0, 5, 0.25f, false);
    AddBox(b, 0.5f + k.gap, 5, 0.25f, false);
    AddBox(c, 1.0f + 2 * k.gap, 5, 0.25f, false);  // woken through b
    for (BodyWithActor* x : {&a, &b, &c}) {
      ZoltTransformBounds(&(*x)->swept_bounds, &(*x)->local_bounds, &(*x)->matrix);
      (*x)->tree_bounds = (*x)->swept_bounds;
      (*x)->asleep = 1;
    }
    uint16_t stamp = b->face_stamp;
    ZoltWakeBody(a.get());
    EXPECT_EQ(a->asleep, 0);
    EXPECT_EQ(a->face_stamp, uint16_t(gZolt_world.face_generation - 2));  // faces gathered anew
    EXPECT_EQ(b->asleep, 1 - k.woken) << k.gap;
    EXPECT_EQ(c->asleep, 1 - k.woken) << k.gap;
    if (!k.woken) {
      EXPECT_EQ(b->face_stamp, stamp);
    }
  }
}

TEST_F(ZoltPassTest, FacesAreGatheredAgainOnlyWhenTheBodyLeavesItsBox) {
  BodyWithActor b;
  AddBox(b, 0, 2);
  b->velocity = V(0, -1, 0);
  Step();
  EXPECT_EQ(gQueries, 1);
  EXPECT_EQ(b->face_last - b->face_first, 1);
  EXPECT_EQ(b->face_stamp, uint16_t(gZolt_world.face_generation));
  Step(2);  // a little further down: still inside the box, which looks three sub-steps ahead
  EXPECT_EQ(gQueries, 1);
  // The surface slot is told after each query (of the last '!' face taken: none here).
  EXPECT_EQ(gSurface_calls, 1);
  EXPECT_EQ(gSurface, nullptr);
  b->flags |= kZolt_body_query_along_velocity;
  b->face_stamp = uint16_t(gZolt_world.face_generation - 2);
  Step();
  EXPECT_EQ(gQueries, 2);
  EXPECT_EQ(gSurface_calls, 2);
  // No world faces: an empty range and no query.
  ZoltSetBodyParam(b.get(), kZolt_param_no_world_faces, 1);
  Step();
  EXPECT_EQ(gQueries, 2);
  EXPECT_EQ(b->face_first, b->face_last);
}

TEST_F(ZoltPassTest, TheFaceTableRestartsWithANewGenerationAndOldRangesStayValid) {
  tZolt_world& w = gZolt_world;
  int generation = w.face_generation;
  gFaces_per_query = 120;
  BodyWithActor a, b, c;
  AddBox(a, 0, 2);
  AddBox(b, 3, 2);
  AddBox(c, 6, 2);
  tWorld_callbacks* cb = &world_;
  ZoltGatherWorldFaces(a.get(), cb);
  ZoltGatherWorldFaces(b.get(), cb);
  EXPECT_EQ(b->face_first, 120);
  EXPECT_EQ(w.faces_used, 240);
  // c's 80 faces would pass 300 (the slot claims 80 with room for 60): the
  // table restarts at 0 for c.
  gFaces_per_query = 80;
  ZoltGatherWorldFaces(c.get(), cb);
  EXPECT_EQ(c->face_first, 0);
  EXPECT_EQ(c->face_last, 80);
  EXPECT_EQ(w.faces_used, 80);
  EXPECT_EQ(w.face_generation, generation + 1);
  // b's range (from 120) is still valid while the table has not reached it;
  // a's (from 0) was overwritten.
  int queries = gQueries;
  ZoltGatherWorldFaces(b.get(), cb);
  EXPECT_EQ(gQueries, queries);
  ZoltGatherWorldFaces(a.get(), cb);
  EXPECT_EQ(gQueries, queries + 1);
  EXPECT_EQ(a->face_first, 80);
  ZoltGatherWorldFaces(b.get(), cb);  // the table (160 used) has passed b's first face
  EXPECT_EQ(gQueries, queries + 2);
  // The stamp is 16 bits: the generation wraps with it.
  w.face_generation = 0x1FFFF;
  w.faces_used = 0;
  ZoltGatherWorldFaces(a.get(), cb);
  EXPECT_EQ(a->face_stamp, 0xFFFF);
  queries = gQueries;
  ZoltGatherWorldFaces(a.get(), cb);
  EXPECT_EQ(gQueries, queries);
}

// Two floors at y = 0 of their own materials, one for bodies left of x = 5
// and one for those right of it, each query claiming 200 copies: the second
// body's gathering fills the table and it restarts within the pass.
qv_material gRough{}, gIce{};
std::vector<const qv_material*> gFriction_faces;
int FloorsByPlace(tFace_query_box* query, tCollision_face* out, int room, tWorld_callbacks*) {
  qv_material* m = query->matrix->m[3][0] < 5 ? &gRough : &gIce;
  for (int i = 0; i < room && i < 200; ++i) out[i] = Face(V(-10, 0, -10), V(-10, 0, 30), V(30, 0, -10), m);
  return 200;
}
qv_scalar SeeFriction(tCollision_face* face) {
  gFriction_faces.push_back(face->material);
  return 1;
}

TEST_F(ZoltPassTest, FrictionComesFromTheFaceTheContactWasFoundOn) {
  world_.faces_in_box = FloorsByPlace;
  world_.friction = SeeFriction;
  gFriction_faces.clear();
  BodyWithActor rough, icy;
  AddBox(rough, 0, 0.26f);
  AddBox(icy, 10, 0.26f);
  rough->velocity = icy->velocity = V(0.5f, -1, 0);
  int generation = gZolt_world.face_generation;
  Step();
  ASSERT_EQ(gZolt_world.face_generation, generation + 1);  // the table restarted in the pass
  int seen_rough = 0, seen_ice = 0;
  for (const qv_material* m : gFriction_faces) (m == &gRough ? seen_rough : seen_ice) += 1;
  EXPECT_GT(seen_rough, 0);  // not the icy face that took over the rough one's entry
  EXPECT_GT(seen_ice, 0);
}

// After every round the game throws the box back down at 1 unit per second
// from where it was: the contacts never go.
int ThrowBackDown(tCollision_object* b) {
  b->velocity = b->local_velocity = V(0, -1, 0);
  qv_matrix34 trial = b->matrix;
  trial.m[3][1] -= kZolt_sub_step_seconds;
  *ZoltActorMatrix(b) = trial;
  return 0;
}

// The rounds end when a round finds no contact, or when its solve changed no
// body (the next round would repeat it as it was); otherwise they go on to the
// cap of 30.
TEST_F(ZoltPassTest, ResolutionStopsAfterThirtyRounds) {
  struct Case {
    const char* what;
    int (*hook)(tCollision_object*);
    int zero_impulses;
    int rounds;
  };
  const Case cases[] = {
      {"the game throws the box back down after every round", ThrowBackDown, 0, 30},
      {"the game takes every impulse away: nothing changes, one round", nullptr, 1, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    BodyWithActor b;
    AddBox(b, 0, 0.26f);
    b->velocity = V(0, -1, 0);
    b->after_move_hook = k.hook;
    gZero_impulses = k.zero_impulses;
    gContact_calls = 0;
    Step();
    EXPECT_EQ(gContact_calls, k.rounds);
    b->after_move_hook = nullptr;
    gZero_impulses = 0;
    gContact_calls = 0;
    Step();
    EXPECT_LT(gContact_calls, 30);
    ZoltRemoveBody(b.get());
  }
}

// The world velocity of a body's point p (body coordinates).
qv_vector3 PointVelocity(tCollision_object* b, const qv_vector3& p) {
  qv_vector3 spin = zolt::Turn(b->angular_velocity, b->matrix);
  return zolt::Add(b->velocity, zolt::Cross(spin, zolt::Turn(zolt::Sub(p, b->centre_of_mass), b->matrix)));
}

// What the root's after-move hook saw of its joint after each round.
const tPhysics_joint* gHeld_joint;
double gWorst_joint_gap;
double gFirst_spin;
int HeldJointGap(tCollision_object* root) {
  tCollision_object* child = root->child;
  double gap = zolt::Length(
      zolt::Sub(PointVelocity(child, gHeld_joint->anchor), PointVelocity(root, gHeld_joint->parent_anchor)));
  gWorst_joint_gap = std::max(gWorst_joint_gap, gap);
  if (gFirst_spin < 0) gFirst_spin = zolt::Length(root->angular_velocity);
  return 0;
}

// A root spinning too fast lands and has its spin and its child's capped:
// the joint is solved again for the spins left, and its two ends go on
// moving together, not each at what the joint gave the spins before.
TEST_F(ZoltPassTest, AJointIsSolvedAgainWhenSpinsAreCapped) {
  BodyWithActor root, child;
  AddBox(root, 0, 0.251f);
  MakeBox(child, 0.35f, 0.601f, 0.1f);
  JointPtr joint = Joint(kZolt_joint_ball_and_socket);
  joint->anchor = V(-0.1f, -0.1f, 0);         // the child's lower -x edge
  joint->parent_anchor = V(0.25f, 0.25f, 0);  // on the root's upper +x edge
  child->joint = joint.get();
  ZoltAttachChildBody(root.get(), child.get());
  root->angular_velocity = child->angular_velocity = V(0, 60, 0);  // 2.4 radians a sub-step
  root->after_move_hook = HeldJointGap;
  gHeld_joint = joint.get();
  gWorst_joint_gap = 0;
  gFirst_spin = -1;
  Step();
  root->after_move_hook = nullptr;
  ASSERT_GT(gContact_calls, 0);
  EXPECT_LT(gFirst_spin, 20) << "capped";
  EXPECT_LT(gWorst_joint_gap, 0.01);
}

int gCollided_calls;
tCollision_object* gCollided_root;
tCollision_object* gCollided_other;
int Collided(tCollision_object* root, tCollision_object* other) {
  ++gCollided_calls;
  gCollided_root = root, gCollided_other = other;
  return 1;
}

// A tree lying at rest that the game moves into a pose past a joint's limit
// gains a limit row with no contact: it is set going as a touched body is.
// With its limits off it gains nothing and stays at rest.
TEST_F(ZoltPassTest, ARestingTreeThatGainsJointLimitRowsIsSetGoing) {
  callbacks_.bodies_collided = Collided;
  for (bool limits_off : {false, true}) {
    BodyWithActor root, child;
    AddBox(root, 0, 5, 0.25f, false);
    qv_matrix34 at = Translation(0, 5, 0);
    ZoltSetBodyAndActorMatrix(child.get(), &at);
    JointPtr joint = ConeLimitedJoint();
    child->joint = joint.get();
    ZoltAttachChildBody(root.get(), child.get());
    ZoltCountJointRows(root.get());
    root->asleep = 1;
    ZoltSetBodyParam(root.get(), kZolt_param_joint_limits_off, limits_off);
    // The game lifts the tree a little and turns the child 100 degrees about
    // z: past its cone of 90.
    qv_matrix34 lifted = Translation(0, 5.01f, 0);
    ASSERT_EQ(ZoltSetBodyMatrix(root.get(), &lifted), kZolt_ok);
    qv_vector3 z = V(0, 0, 1);
    QvMatrix34Rotate(&child.actor.t.t.mat, QvRadiansToAngle(1.745f), &z);
    child.actor.t.t.mat.m[3][1] = 5.01f;
    gCollided_calls = gContact_calls = 0;
    Step();
    if (limits_off) {
      EXPECT_EQ(gContact_calls, 0);
      EXPECT_EQ(gCollided_calls, 0);
      EXPECT_EQ(ZoltGetBodyState(root.get()), kZolt_state_at_rest);
      EXPECT_EQ(root->asleep, 1);
    } else {
      EXPECT_GE(gContact_calls, 1);
      EXPECT_EQ(gCollided_calls, 1);
      EXPECT_EQ(gCollided_root, root.get());
      EXPECT_EQ(gCollided_other, nullptr);
      EXPECT_EQ(ZoltGetBodyState(root.get()), kZolt_state_moving);
      EXPECT_EQ(root->asleep, 0);
    }
    ZoltRemoveBody(root.get());
  }
}

// Two hinged children of one root swing into each other: their pair is
// tried once, from the first child's side, and gives its contact once.
TEST_F(ZoltPassTest, TwoChildrenOfOneTreeMeetOnce) {
  gFaces.clear();
  BodyWithActor root, left, right;
  AddBox(root, 0, 5, 0.25f);
  JointPtr j1, j2;
  HangSwinging(root, left, j1, -0.21f, 1.2f);
  HangSwinging(root, right, j2, 0.21f, -1.2f);
  Step();
  ASSERT_GE(gContact_calls, 1);
  EXPECT_EQ(gFirst_pairs.size(), 1u);
  for (auto [a, b] : gFirst_pairs) {
    EXPECT_TRUE((a == left.get() && b == right.get()) || (a == right.get() && b == left.get()));
  }
}

// A free ball that only a root's hinged child hits, on either side of the
// root in the pass's order: it is resolved with the tree, so it is moved on
// by the push it got, and the solve holds the tree's joint while the child
// takes the hit.
TEST_F(ZoltPassTest, ABodyHitOnlyByAHingedChildIsResolvedWithItsTree) {
  gFaces.clear();
  for (float side : {1.0f, -1.0f}) {
    SCOPED_TRACE(side > 0 ? "ball after the root" : "ball before the root");
    BodyWithActor root, child, ball;
    AddBox(root, 0, 5, 0.25f);
    JointPtr joint;
    HangSwinging(root, child, joint, 0, 1.2f * side);
    MakeBall(ball, 0.41f * side, 5.65f, 0.2f);  // 0.01 beside the child
    qv_vector3 zero = V(0, 0, 0);
    ASSERT_EQ(ZoltAddBodyMoving(ball.get(), nullptr, &zero, &zero), kZolt_ok);
    root->after_move_hook = HeldJointGap;
    gHeld_joint = joint.get();
    gWorst_joint_gap = 0;
    gFirst_spin = -1;
    gContact_calls = 0;
    Step();
    root->after_move_hook = nullptr;
    ASSERT_GE(gContact_calls, 1);
    EXPECT_GT(ball->velocity.v[0] * side, 0.1f);
    EXPECT_GT((ball->matrix.m[3][0] - 0.41f * side) * side, 0.004f) << "moved on";
    EXPECT_LT(gWorst_joint_gap, 0.01);
    ZoltRemoveBody(ball.get());
    ZoltRemoveBody(root.get());
  }
}

// Still bodies keep their still bits from pass to pass while they lie on
// another body (a body alone loses them and must settle again). A hinged
// child counts what it met itself, though its tree is joined to others
// through the root. Weightless bodies: the first settling's test never finds
// one still (no weight to push against), so only bits it kept leave it still;
// the game's contact response takes the impulses, so nothing moves.
TEST_F(ZoltPassTest, AStillChildLyingOnAnotherBodyKeepsItsStillBits) {
  gFaces.clear();
  gTake_impulses = 1;
  for (bool touching : {true, false}) {
    SCOPED_TRACE(touching ? "child on a box" : "child alone");
    BodyWithActor root, child, box;
    AddBox(root, 0, 5, 0.25f, false);
    JointPtr joint;
    HangSwinging(root, child, joint, 0, 0);
    AddBox(box, touching ? 0.451f : 3.0f, 5.65f, 0.25f, false);  // 0.001 beside the child
    for (tCollision_object* b : {root.get(), child.get(), box.get()}) b->still_bits = 3;
    Step();
    EXPECT_EQ(child->still_bits, touching ? 3 : 0);
    EXPECT_EQ(box->still_bits, touching ? 3 : 0);
    ZoltRemoveBody(box.get());
    ZoltRemoveBody(root.get());
  }
}

}  // namespace
