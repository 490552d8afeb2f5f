// A body against world faces: vertex sweeps with the skin, the earliest
// four contacts, edge against edge, spheres, special faces, edges already
// through faces, and the count of contacts whose normals agree.
#include <cmath>
#include <vector>

#include "engine/scene/qv_material.h"
#include "physics/zolt/zolt_local.h"
#include "physics_fixture.h"

namespace {

// A floor triangle facing up at height y covering -size..size around the origin.
tCollision_face Floor(float y, float size = 10, qv_material* material = nullptr) {
  return Face(V(-size, y, -size), V(-size, y, 3 * size), V(3 * size, y, -size), material);
}

class ZoltBodyWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZoltResetWorld();
    shape_ = ZoltNewBoxShape(QV_MEMORY_APPLICATION);
    shape_->bounds = {V(-0.5f, -0.5f, -0.5f), V(0.5f, 0.5f, 0.5f)};
    ZoltPrepareShape(shape_);
    b->shapes = shape_;
    ZoltCalcBodyBounds(b.get());
  }
  void TearDown() override {
    ZoltFreeShapeList(b->shapes);
    ZoltSetCentreMode(0);
  }
  void SetFaces(const std::vector<tCollision_face>& faces) {
    for (size_t i = 0; i < faces.size(); ++i) gZolt_world.faces[i] = faces[i];
    b->face_first = 0;
    b->face_last = uint16_t(faces.size());
  }
  // Start and end poses of the body.
  void Move(const qv_matrix34& start, const qv_matrix34& end) {
    b->matrix = start;
    b.actor.t.t.mat = end;
  }
  int Collide() {
    for (tCollision_contact& c : list_) c = {};
    return CollideBodyWithWorld(b.get(), list_, 0);
  }
  int Listed() const {
    int n = 0;
    while (n < 4 && list_[n].time < 2.0f) ++n;
    return n;
  }
  BodyWithActor b;
  tCollision_shape* shape_ = nullptr;
  tCollision_contact list_[4];
};

TEST_F(ZoltBodyWorldTest, ACornerStoppingWithinTheSkinTouchesAtTheEnd) {
  SetFaces({Floor(0)});
  Move(Translation(0, 0.6f, 0), Translation(0, 0.503f, 0));  // the bottom ends 0.003 above
  b->saved_spin = V(0, 0, 0);
  b->angular_velocity = V(0, 3, 0);
  int n = Collide();
  EXPECT_EQ(n, 4);  // four bottom corners, one normal
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list_[i].kind, kZolt_contact_vertex_face);
    EXPECT_FLOAT_EQ(list_[i].time, 1.0f);
    EXPECT_FLOAT_EQ(list_[i].normal_a.v[1], 1.0f);
    EXPECT_FLOAT_EQ(list_[i].point_a.v[1], -0.5f);
    EXPECT_EQ(list_[i].face, &gZolt_world.faces[0]);
  }
  EXPECT_EQ(b->angular_velocity.v[1], 0.0f);  // back to the spin before the step
  EXPECT_TRUE(b->flags & kZolt_body_touched_world);
  // 0.006 above: nothing.
  Move(Translation(0, 0.6f, 0), Translation(0, 0.506f, 0));
  EXPECT_EQ(Collide(), 0);
}

TEST_F(ZoltBodyWorldTest, FallingThroughInOneStepKeepsTheEarliestFourInOrder) {
  SetFaces({Floor(0)});
  qv_matrix34 tilted;
  qv_vector3 axis = zolt::Unit(V(1, 0, 0.3f));
  QvMatrix34Rotate(&tilted, 0x0800, &axis);
  qv_matrix34 start = tilted, end = tilted;
  start.m[3][1] = 1.2f;
  end.m[3][1] = -0.8f;
  Move(start, end);
  ASSERT_EQ(Collide(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list_[i].kind, kZolt_contact_vertex_face);
    EXPECT_GT(list_[i].time, 0.0f);
    EXPECT_LT(list_[i].time, 1.0f);
    if (i > 0) {
      EXPECT_LE(list_[i - 1].time, list_[i].time);
    }
  }
  // The lowest corner is the first.
  EXPECT_LT(list_[0].time, list_[3].time);
}

TEST_F(ZoltBodyWorldTest, SpecialFacesAreNeverCollidedWith) {
  qv_material water{};
  water.identifier = const_cast<char*>("!WATER");
  SetFaces({Floor(0, 10, &water)});
  Move(Translation(0, 0.6f, 0), Translation(0, 0.3f, 0));
  EXPECT_EQ(Collide(), 0);
  EXPECT_EQ(Listed(), 0);
}

TEST_F(ZoltBodyWorldTest, AFaceEdgeAcrossABoxEdgeGivesAnEdgeContact) {
  // The face covers x >= 0 only; its edge along z crosses under the box's bottom edge along x.
  SetFaces({Face(V(0, 0, -10), V(0, 0, 10), V(10, 0, -10))});
  qv_matrix34 turned;
  QvMatrix34RotateX(&turned, 0x2000);  // a bottom edge along x
  qv_matrix34 start = turned, end = turned;
  start.m[3][1] = 0.9f;
  end.m[3][1] = 0.6f;  // the edge at 0.707 below the centre ends 0.1 under the face
  Move(start, end);
  int n = Collide();
  ASSERT_GT(n, 0);
  bool edge = false;
  for (int i = 0; i < Listed(); ++i) {
    if (list_[i].kind != kZolt_contact_edge_edge) continue;
    edge = true;
    EXPECT_NEAR(list_[i].point_b.v[0], 0, 1e-4);   // on the face edge
    EXPECT_NEAR(list_[i].normal_b.v[1], 1, 1e-4);  // world normal, up
    EXPECT_GT(list_[i].time, 0.0f);
    EXPECT_LT(list_[i].time, 1.0f);
  }
  EXPECT_TRUE(edge);
}

TEST_F(ZoltBodyWorldTest, OnlyContactsAgreeingWithTheFirstAreCounted) {
  // A floor, and a slope rising at 30 degrees for x > 0.3.
  const float s = 0.57735027f;  // tan 30
  SetFaces({Floor(0), Face(V(0.3f, 0, -10), V(0.3f, 0, 30), V(0.3f + 20, 20 * s, -10))});
  ASSERT_GT(gZolt_world.faces[1].normal.v[1], 0.8f);
  Move(Translation(0, 0.8f, 0), Translation(0, 0.4f, 0));
  int n = Collide();
  int listed = Listed();
  EXPECT_EQ(listed, 4);
  EXPECT_GE(n, 1);
  EXPECT_LT(n, listed);
  for (int i = 1; i < n; ++i) EXPECT_GT(QvVector3Dot(&list_[i].normal_a, &list_[0].normal_a), 0.95f);
  EXPECT_LE(QvVector3Dot(&list_[n].normal_a, &list_[0].normal_a), 0.95f);
}

TEST_F(ZoltBodyWorldTest, AFullContactArraySkipsTheTest) {
  SetFaces({Floor(0)});
  Move(Translation(0, 0.6f, 0), Translation(0, 0.3f, 0));
  for (tCollision_contact& c : list_) c = {};
  EXPECT_EQ(CollideBodyWithWorld(b.get(), list_, 37), 0);
  EXPECT_EQ(CollideBodyWithWorld(b.get(), list_, 36), 4);
  b->face_last = 0;
  EXPECT_EQ(Collide(), 0);
}

TEST_F(ZoltBodyWorldTest, EdgesAlreadyThroughAFacePushBackAtTimeZero) {
  SetFaces({Floor(0)});
  // The box is sunk 0.2 into the floor at the start and stays there.
  Move(Translation(0, 0.3f, 0), Translation(0, 0.29f, 0));
  b->world_touch = 1;
  ASSERT_GT(Collide(), 0);
  EXPECT_EQ(b->world_touch, 1);  // still crossing
  EXPECT_EQ(list_[0].time, 0.0f);
  EXPECT_EQ(list_[0].kind, kZolt_contact_vertex_face);
  EXPECT_NEAR(list_[0].point_a.v[1], 0 - 0.3f, 1e-5);  // where the edge crosses the floor
  EXPECT_NEAR(list_[0].normal_a.v[1], 1, 1e-6);
  // Lifted clear, the edges no longer cross and the byte is cleared.
  Move(Translation(0, 2, 0), Translation(0, 2, 0));
  EXPECT_EQ(Collide(), 0);
  EXPECT_EQ(b->world_touch, 0);
}

TEST_F(ZoltBodyWorldTest, SpheresTouchFacesAndTheirEdges) {
  ZoltFreeShapeList(b->shapes);
  shape_ = ZoltNewSphereShape(QV_MEMORY_APPLICATION);
  shape_->sphere.radius = 0.5f;
  shape_->sphere.centre = V(0, 0, 0);
  ZoltPrepareShape(shape_);
  b->shapes = shape_;
  ZoltCalcBodyBounds(b.get());
  SetFaces({Floor(0)});
  Move(Translation(0, 1.5f, 0), Translation(0, 0.0f, 0));
  ASSERT_EQ(Collide(), 1);
  EXPECT_EQ(list_[0].kind, kZolt_contact_sphere_face);
  EXPECT_NEAR(list_[0].time, 2 / 3.0f, 1e-5);
  EXPECT_NEAR(list_[0].point_a.v[1], -0.5f, 1e-6);
  EXPECT_NEAR(list_[0].normal_a.v[1], 1, 1e-6);
  // Dropped beside the face onto its edge along z at x = 0 (face on x >= 0).
  SetFaces({Face(V(0, 0, -10), V(0, 0, 10), V(10, 0, -10))});
  Move(Translation(-0.3f, 1.5f, 0), Translation(-0.3f, 0.0f, 0));
  ASSERT_EQ(Collide(), 1);
  EXPECT_EQ(list_[0].kind, kZolt_contact_sphere_edge);
  EXPECT_NEAR(list_[0].normal_a.v[0], -0.6f, 1e-4);  // from the edge towards the centre
  EXPECT_NEAR(list_[0].normal_a.v[1], 0.8f, 1e-4);
  EXPECT_NEAR(list_[0].point_a.v[0], 0.3f, 1e-4);
}

TEST(ZoltSweepSphereFace, HitsInsideTheTriangleWithinTheSkin) {
  tCollision_face f = Face(V(0, 0, 0), V(0, 0, 1), V(1, 0, 0));
  struct Case {
    const char* what;
    qv_vector3 start, end;
    float t;
  };
  const Case cases[] = {
      {"halfway", V(0.2f, 1.5f, 0.2f), V(0.2f, -0.5f, 0.2f), 0.5f},
      {"ending within the skin", V(0.2f, 1.5f, 0.2f), V(0.2f, 0.5015f, 0.2f), 1},
      {"ending beyond the skin", V(0.2f, 1.5f, 0.2f), V(0.2f, 0.503f, 0.2f), 100},
      {"starting inside", V(0.2f, 0.4f, 0.2f), V(0.2f, -0.5f, 0.2f), 100},
      {"beside the triangle", V(0.8f, 1.5f, 0.8f), V(0.8f, -0.5f, 0.8f), 100},
  };
  for (const Case& c : cases) {
    qv_vector3 n{};
    qv_scalar t;
    ZoltSweepSphereFace(&f, &c.start, &c.end, 0.5f, &n, &t);
    EXPECT_NEAR(t, c.t, 1e-5) << c.what;
  }
}

TEST(ZoltWorldToLocalPoint, UndoesTheMatrix) {
  qv_matrix34 m;
  QvMatrix34RotateY(&m, 0x4000);
  QvMatrix34PostTranslate(&m, 1, 2, 3);
  qv_vector3 local = V(0.5f, -1, 2), world, back;
  QvMatrix34ApplyPoint(&world, &local, &m);
  ZoltWorldToLocalPoint(&back, &world, &m);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(back.v[a], local.v[a], 1e-5);
}

}  // namespace
