// Body against body: spheres, a box corner into a sphere, a sphere onto a box
// face, box edges crossing, outcode rejection and the interpenetration test;
// then the static overlap tests and the way out for a stuck body.
#include <cmath>

#include "physics/zolt/zolt_local.h"
#include "physics_fixture.h"

namespace {

struct ShapeDeleter {
  void operator()(tCollision_shape* s) const { ZoltFreeShape(s); }
};
using ShapePtr = std::unique_ptr<tCollision_shape, ShapeDeleter>;

ShapePtr Box(float hx, float hy, float hz) {
  ShapePtr s(ZoltNewBoxShape(QV_MEMORY_APPLICATION));
  s->bounds = {V(-hx, -hy, -hz), V(hx, hy, hz)};
  ZoltPrepareShape(s.get());
  return s;
}

ShapePtr Sphere(float r) {
  ShapePtr s(ZoltNewSphereShape(QV_MEMORY_APPLICATION));
  s->sphere.radius = r;
  s->sphere.centre = V(0, 0, 0);
  ZoltPrepareShape(s.get());
  return s;
}

qv_matrix34 Turned(qv_angle angle, qv_vector3 axis, float x, float y, float z) {
  qv_matrix34 m;
  QvMatrix34Rotate(&m, angle, &axis);
  QvMatrix34PostTranslate(&m, x, y, z);
  return m;
}

// A body moving from `from` (its matrix) to `to` (its actor) over the sub-step.
void Pose(BodyWithActor& b, tCollision_shape* shape, const qv_matrix34& from, const qv_matrix34& to) {
  b->shapes = shape;
  ZoltCalcBodyBounds(b.get());
  b->matrix = from;
  b.actor.t.t.mat = to;
}

qv_vector3 WorldNormal(const tCollision_contact& c) {
  qv_vector3 w;
  QvMatrix34ApplyVector(&w, &c.normal_a, &c.body->matrix);
  return w;
}

struct Pair {
  BodyWithActor a, b;
  tCollision_contact list[kZolt_contact_list_size];
  int Collide() { return CollideBodies(a.get(), b.get(), list, 0); }
};

TEST(CollideBodies, TwoSpheresGiveOneContactWithTheNormalFromBToA) {
  Pair p;
  ShapePtr s1 = Sphere(0.5f), s2 = Sphere(0.5f);
  Pose(p.a, s1.get(), Translation(0, 0, 0), Translation(0, 0, 0));
  Pose(p.b, s2.get(), Translation(1.5f, 0, 0), Translation(0.9f, 0, 0));
  p.b->saved_spin = V(0, 3, 0);
  ASSERT_EQ(p.Collide(), 1);
  EXPECT_EQ(p.list[0].kind, kZolt_contact_spheres);
  EXPECT_EQ(p.list[0].body, p.a.get());
  EXPECT_NEAR(p.list[0].time, 0.833f, 0.01f);
  EXPECT_NEAR(WorldNormal(p.list[0]).v[0], -1, 1e-5);
  EXPECT_NEAR(p.list[0].point_a.v[0], 0.5f, 1e-5);   // A's surface facing B
  EXPECT_NEAR(p.list[0].point_b.v[0], -0.5f, 1e-5);  // B's surface facing A
  EXPECT_EQ(p.b->angular_velocity.v[1], 3.0f);       // spins go back to the saved ones
  EXPECT_EQ(p.list[1].time, kZolt_contact_empty_time);
}

TEST(CollideBodies, ABoxCornerEnteringASphereGivesKind5OnTheSphere) {
  Pair p;
  ShapePtr sphere = Sphere(1), box = Box(0.5f, 0.5f, 0.5f);
  Pose(p.a, sphere.get(), Translation(0, 0, 0), Translation(0, 0, 0));
  Pose(p.b, box.get(), Translation(1.2f, 1.2f, 1.2f), Translation(1.0f, 1.0f, 1.0f));
  ASSERT_GE(p.Collide(), 1);
  const tCollision_contact& c = p.list[0];
  EXPECT_EQ(c.kind, kZolt_contact_point_shape);
  EXPECT_EQ(c.body, p.a.get());  // the sphere
  EXPECT_EQ(c.other, p.b.get());
  EXPECT_NEAR(c.point_b.v[0], -0.5f, 1e-5);  // the leading corner
  EXPECT_NEAR(c.point_b.v[1], -0.5f, 1e-5);
  qv_vector3 n = WorldNormal(c);  // into the sphere, towards its centre
  EXPECT_NEAR(n.v[0], -0.577f, 0.01f);
  EXPECT_NEAR(n.v[1], -0.577f, 0.01f);
}

TEST(CollideBodies, ASphereOntoABoxFaceGivesKind8WithTheFaceNormal) {
  Pair p;
  ShapePtr box = Box(1, 1, 1), sphere = Sphere(0.5f);
  Pose(p.a, box.get(), Translation(0, 0, 0), Translation(0, 0, 0));
  Pose(p.b, sphere.get(), Translation(0.2f, 2.0f, 0), Translation(0.2f, 1.4f, 0));
  ASSERT_GE(p.Collide(), 1);
  const tCollision_contact& c = p.list[0];
  EXPECT_EQ(c.kind, kZolt_contact_sphere_shape);
  EXPECT_EQ(c.body, p.a.get());  // the box is body A
  EXPECT_EQ(c.other, p.b.get());
  EXPECT_NEAR(c.time, 0.833f, 0.01f);
  EXPECT_NEAR(c.normal_a.v[1], -1, 1e-5);  // the top face's inward normal
  EXPECT_NEAR(c.point_a.v[1], 1, 1e-4);
  EXPECT_NEAR(c.point_b.v[1], -0.5f, 1e-4);  // the sphere's lowest point
  EXPECT_NEAR(c.extra, 0.6f, 1e-4);          // its approach along the normal
}

// Two unit cubes: A turned 45 degrees about z, its top an edge along z at
// height h; B, turned 45 degrees about x, has its bottom edge along x and
// comes down on A's.
struct EdgeOnEdge : Pair {
  static constexpr float h = 0.70710678f;
  ShapePtr a_box = Box(0.5f, 0.5f, 0.5f), b_box = Box(0.5f, 0.5f, 0.5f);
  EdgeOnEdge() {
    qv_matrix34 at = Turned(0x2000, V(0, 0, 1), 0, 0, 0);
    Pose(a, a_box.get(), at, at);
  }
  void MoveB(const qv_matrix34& from, const qv_matrix34& to) { Pose(b, b_box.get(), from, to); }
};

TEST(CollideBodies, BoxEdgesCrossingWithoutCornersGiveKind6) {
  EdgeOnEdge p;
  const float h = EdgeOnEdge::h;
  p.MoveB(Turned(0x2000, V(1, 0, 0), 0, 2 * h + 0.1f, 0), Turned(0x2000, V(1, 0, 0), 0, 2 * h - 0.05f, 0));
  ASSERT_GE(p.Collide(), 1);
  const tCollision_contact& c = p.list[0];
  EXPECT_EQ(c.kind, kZolt_contact_body_edges);
  EXPECT_NEAR(c.time, 0.667f, 0.02f);
  qv_vector3 n = WorldNormal(c);  // B's edge is pushed up from A's
  EXPECT_NEAR(std::fabs(n.v[1]), 1, 0.01f);
  EXPECT_GT(c.body == p.b.get() ? n.v[1] : -n.v[1], 0);
}

// Two edges that only graze at the end pose (0.0005 apart) give a kind 6
// contact of time 1.1, whose normal blends B's end and start rotations by
// that time: 1.1 parts start, -0.1 parts end.
TEST(CollideBodies, AGrazeAtTheEndBlendsBsRotationsByItsTime) {
  EdgeOnEdge p;
  const float h = EdgeOnEdge::h;
  // B comes down from 0.1 above, tilted about z at the start and level at the end.
  qv_matrix34 level = Turned(0x2000, V(1, 0, 0), 0, 0, 0), tilt = Turned(0x0400, V(0, 0, 1), 0, 0, 0), start;
  QvMatrix34Mul(&start, &level, &tilt);
  QvMatrix34PostTranslate(&start, 0, 2 * h + 0.1f, 0);
  p.MoveB(start, Turned(0x2000, V(1, 0, 0), 0, 2 * h + 0.0005f, 0));
  ASSERT_GE(p.Collide(), 1);
  const tCollision_contact& c = p.list[0];
  EXPECT_EQ(c.kind, kZolt_contact_body_edges);
  EXPECT_FLOAT_EQ(c.time, 1.1f);
  // The end pose's normal is up; the same direction of B's frame at B's start pose is tilted.
  qv_vector3 up = V(0, c.body == p.b.get() ? 1.0f : -1.0f, 0), in_b, tilted;
  QvMatrix34TransposeApplyVector(&in_b, &up, &p.b.ActorMatrix());
  QvMatrix34ApplyVector(&tilted, &in_b, &p.b->matrix);
  const qv_vector3 blend = zolt::Unit(zolt::Sub(zolt::Scale(tilted, 1.1), zolt::Scale(up, 0.1)));
  const qv_vector3 n = WorldNormal(c);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(n.v[k], blend.v[k], 1e-4) << k;
  EXPECT_GT(zolt::Length(zolt::Sub(n, tilted)), 0.005);  // not the start rotation's alone
}

TEST(CollideBodies, ShapesBeyondOneFaceOfTheOthersBoundsGiveNothing) {
  Pair p;
  ShapePtr a = Box(0.5f, 0.5f, 0.5f), b = Box(0.5f, 0.5f, 0.5f);
  Pose(p.a, a.get(), Translation(0, 0, 0), Translation(0, 0, 0));
  // 0.01 apart all the way, though moving fast sideways.
  Pose(p.b, b.get(), Translation(1.01f, -3, 0), Translation(1.01f, 3, 0));
  p.a->saved_spin = V(1, 0, 0);
  EXPECT_EQ(p.Collide(), 0);
  EXPECT_EQ(p.list[0].time, kZolt_contact_empty_time);
  EXPECT_EQ(p.a->angular_velocity.v[0], 0.0f);  // untouched without contacts
}

TEST(CollideBodies, InterpenetratingBodiesArePushedApartUnlessTheyAreSiblings) {
  for (bool siblings : {false, true}) {
    SCOPED_TRACE(siblings ? "siblings" : "strangers");
    BodyWithActor parent;
    Pair p;
    ShapePtr a = Box(0.5f, 0.5f, 0.5f), b = Box(0.5f, 0.5f, 0.5f);
    qv_matrix34 at = Turned(0x1000, V(0, 0, 1), 0, 0, 0);
    Pose(p.a, a.get(), at, at);
    // B sits 0.2 deep in A's top and keeps coming down.
    Pose(p.b, b.get(), Translation(0, 0.75f, 0), Translation(0, 0.7f, 0));
    p.b->local_velocity = p.b->velocity = V(0, -1.25f, 0);
    p.b->flags |= kZolt_body_touched_world_before;
    if (siblings) p.a->parent = p.b->parent = parent.get();
    int n = p.Collide();
    EXPECT_TRUE(p.a->flags & kZolt_body_touched_world);
    EXPECT_TRUE(p.b->flags & kZolt_body_touched_world);
    if (siblings) {
      EXPECT_EQ(n, 0);
      continue;
    }
    ASSERT_GE(n, 1);
    EXPECT_EQ(p.list[0].kind, kZolt_contact_body_edges);
    EXPECT_EQ(p.list[0].time, 0.0f);
    EXPECT_EQ(p.list[0].extra, 0.0f);  // no push by depth: the edge index is not one
  }
}

TEST(CollideBodiesDeathTest, AnUnknownShapeKindIsError1) {
  Pair p;
  ShapePtr a = Box(0.5f, 0.5f, 0.5f), b = Box(0.5f, 0.5f, 0.5f);
  Pose(p.a, a.get(), Translation(0, 0, 0), Translation(0, 0, 0));
  Pose(p.b, b.get(), Translation(0.5f, 0, 0), Translation(0.5f, 0, 0));
  b->kind = 5;
  EXPECT_EXIT(p.Collide(), ::testing::ExitedWithCode(kZolt_error_unknown_shape), "");
}

// ---------------------------------------------------------------- overlap tests
TEST(ZoltBoundsOverlap, TouchingCountsAndNotANumberNeverOverlaps) {
  qv_bounds3 a{V(0, 0, 0), V(1, 1, 1)}, b{V(1, 0, 0), V(2, 1, 1)}, c{V(1.001f, 0, 0), V(2, 1, 1)};
  EXPECT_EQ(ZoltBoundsOverlap(&a, &b), 1);
  EXPECT_EQ(ZoltBoundsOverlap(&a, &c), 0);
  for (int k = 0; k < 6; ++k) {
    qv_bounds3 n = b;
    (k < 3 ? n.min : n.max).v[k % 3] = NAN;
    EXPECT_EQ(ZoltBoundsOverlap(&a, &n), 0) << k;
    EXPECT_EQ(ZoltBoundsOverlap(&n, &a), 0) << k;
  }
  qv_bounds3 inf{V(-INFINITY, 0, 0), V(1, 1, 1)};
  EXPECT_EQ(ZoltBoundsOverlap(&a, &inf), 0);
}

TEST(ZoltBodiesIntersect, ASecondShapeAloneOverlappingIsFound) {
  BodyWithActor a, b;
  ShapePtr first = Box(0.5f, 0.5f, 0.5f), second = Box(0.5f, 0.5f, 0.5f), other = Box(0.5f, 0.5f, 0.5f);
  second->bounds = {V(2, -0.5f, -0.5f), V(3, 0.5f, 0.5f)};  // a second box further along x
  first->next = second.get();
  Pose(a, first.get(), Translation(0, 0, 0), Translation(0, 0, 0));
  Pose(b, other.get(), Translation(3.2f, 0.3f, 0), Translation(3.2f, 0.3f, 0));
  a->swept_bounds = {V(-0.5f, -0.5f, -0.5f), V(3, 0.5f, 0.5f)};
  b->swept_bounds = {V(2.7f, -0.2f, -0.5f), V(3.7f, 0.8f, 0.5f)};
  EXPECT_EQ(ZoltBodiesIntersect(a.get(), b.get()), 1);
  b->matrix = Translation(3.6f, 0.3f, 0);  // now 0.1 clear of the second box
  EXPECT_EQ(ZoltBodiesIntersect(a.get(), b.get()), 0);
  b->matrix = Translation(3.2f, 0.3f, 0);
  b->ignore_mask = a->collide_mask = 4;  // the masks forbid contact
  EXPECT_EQ(ZoltBodiesIntersect(a.get(), b.get()), 0);
  first->next = nullptr;
}

TEST(ZoltSegmentsCross, CrossingParallelAndOffPlane) {
  struct Case {
    qv_vector3 a0, a1, b0, b1;
    int expected;
  } cases[] = {
      {V(-1, 0, 0), V(1, 0, 0), V(0, 0, -1), V(0, 0, 1), 1},            // a plain cross
      {V(-1, 0, 0), V(1, 0, 0), V(0, 0.001f, -1), V(0, 0.001f, 1), 1},  // within 0.002 of one plane
      {V(-1, 0, 0), V(1, 0, 0), V(0, 0.003f, -1), V(0, 0.003f, 1), 0},  // too far apart
      {V(-1, 0, 0), V(1, 0, 0), V(-1, 0, 1), V(1, 0, 1), 0},            // parallel
      {V(-1, 0, 0), V(1, 0, 0), V(2, 0, -1), V(2, 0, 1), 0},            // the lines cross past a's end
      {V(-1, 0, 0), V(1, 0, 0), V(0, 0, 0.5f), V(0, 0, 1), 0},          // past b's start
  };
  for (const Case& c : cases) EXPECT_EQ(ZoltSegmentsCross(&c.a0, &c.a1, &c.b0, &c.b1), c.expected);
}

TEST(ZoltAnyBoxEdgesCross, TwoBoxesWithCrossingEdges) {
  BodyWithActor a, b;
  ShapePtr s1 = Box(0.5f, 0.5f, 0.5f), s2 = Box(0.5f, 0.5f, 0.5f);
  const float h = 0.70710678f;
  qv_matrix34 at = Turned(0x2000, V(0, 0, 1), 0, 0, 0), bt = Turned(0x2000, V(1, 0, 0), 0, 2 * h, 0);
  Pose(a, s1.get(), at, at);
  Pose(b, s2.get(), bt, bt);
  a->swept_bounds = {V(-1, -1, -1), V(1, 1, 1)};
  b->swept_bounds = {V(-1, 0, -1), V(1, 2.5f, 1)};
  a->next = b.get();
  EXPECT_EQ(ZoltAnyBoxEdgesCross(a.get()), 1);
  b.actor.t.t.mat.m[3][1] += 0.01f;
  EXPECT_EQ(ZoltAnyBoxEdgesCross(a.get()), 0);
}

// The world of one big upward face at y = 0 for the way-out tests.
int OneFloor(tFace_query_box*, tCollision_face* faces, int capacity, tWorld_callbacks*) {
  if (capacity < 2) return 0;
  faces[0] = Face(V(-20, 0, -20), V(-20, 0, 20), V(20, 0, 20));
  faces[1] = Face(V(-20, 0, -20), V(20, 0, 20), V(20, 0, -20));
  return 2;
}

class ZoltFindCollisionNormalTest : public ::testing::Test {
 protected:
  void SetUp() override { ZoltResetWorld(); }
  void TearDown() override { ZoltResetWorld(); }
  tWorld_callbacks world{};
};

TEST_F(ZoltFindCollisionNormalTest, ABodyHalfInTheFloorIsToldToGoUp) {
  world.faces_in_box = OneFloor;
  BodyWithActor car;
  ShapePtr s = Box(1, 0.5f, 2);
  qv_matrix34 at = Turned(0x0400, V(0, 1, 0), 3, 0.1f, 2);  // its bottom 0.4 below the floor
  Pose(car, s.get(), at, at);
  car->face_stamp = uint16_t(ZoltGetWorld()->face_generation - 2);
  car->angular_velocity = V(1, 2, 3);
  car->saved_spin = V(0.5f, 0, 0);
  qv_vector3 out = V(9, 9, 9);
  ASSERT_EQ(ZoltFindCollisionNormal(car.get(), nullptr, &out, &world), 0);
  EXPECT_NEAR(out.v[1], 1, 1e-4);
  // As every world contact does, the test sets its spin back to the saved one.
  EXPECT_EQ(car->angular_velocity.v[0], 0.5f);
  EXPECT_EQ(car->angular_velocity.v[2], 0.0f);
}

// Asked for every body of a list after the first: the one half in the floor
// finds its way out, the two high in the air find none.
TEST_F(ZoltFindCollisionNormalTest, TheListInquiryCountsTheBodiesWithNoWayOut) {
  world.faces_in_box = OneFloor;
  BodyWithActor first, sunk, high, higher;
  ShapePtr s[4] = {Box(0.5f, 0.5f, 0.5f), Box(0.5f, 0.5f, 0.5f), Box(0.5f, 0.5f, 0.5f), Box(0.5f, 0.5f, 0.5f)};
  Pose(first, s[0].get(), Translation(-8, 0.1f, 0), Translation(-8, 0.1f, 0));  // also sunk, but first
  Pose(sunk, s[1].get(), Translation(0, 0.2f, 0), Translation(0, 0.2f, 0));
  Pose(high, s[2].get(), Translation(4, 5, 0), Translation(4, 5, 0));
  Pose(higher, s[3].get(), Translation(8, 9, 0), Translation(8, 9, 0));
  BodyWithActor* list[] = {&first, &sunk, &high, &higher};
  for (int i = 0; i < 4; ++i) {
    (*list[i])->face_stamp = uint16_t(ZoltGetWorld()->face_generation - 2);
    (*list[i])->next = i < 3 ? list[i + 1]->get() : nullptr;
  }
  EXPECT_EQ(ZoltFindCollisionNormalAll(first.get(), &world), 2);
  EXPECT_EQ(ZoltFindCollisionNormalAll(higher.get(), &world), 0);  // nothing after it
}

TEST_F(ZoltFindCollisionNormalTest, InsideAnotherBodyTheWayOutIsAwayFromItsCentre) {
  BodyWithActor stuck, other, far;
  ShapePtr s1 = Box(0.5f, 0.5f, 0.5f), s2 = Box(1, 1, 1), s3 = Box(1, 1, 1);
  Pose(stuck, s1.get(), Translation(0.5f, 5, 0), Translation(0.5f, 5, 0));
  Pose(other, s2.get(), Translation(0, 5, 0), Translation(0, 5, 0));
  Pose(far, s3.get(), Translation(10, 5, 0), Translation(10, 5, 0));
  stuck->tree_bounds = {V(0, 4.5f, -0.5f), V(1, 5.5f, 0.5f)};
  other->tree_bounds = other->swept_bounds = {V(-1, 4, -1), V(1, 6, 1)};
  far->tree_bounds = far->swept_bounds = {V(9, 4, -1), V(11, 6, 1)};
  far->next = other.get();
  qv_vector3 out = V(9, 9, 9);
  ASSERT_EQ(ZoltFindCollisionNormal(stuck.get(), far.get(), &out, &world), 0);
  EXPECT_NEAR(out.v[0], 1, 1e-5);
  EXPECT_NEAR(out.v[1], 0, 1e-5);

  // Touching nothing: -1 and the direction stays as it was.
  other->matrix = Translation(-5, 5, 0);
  other->swept_bounds = {V(-6, 4, -1), V(-4, 6, 1)};
  out = V(9, 9, 9);
  EXPECT_EQ(ZoltFindCollisionNormal(stuck.get(), far.get(), &out, &world), -1);
  EXPECT_EQ(out.v[0], 9.0f);
}

}  // namespace
