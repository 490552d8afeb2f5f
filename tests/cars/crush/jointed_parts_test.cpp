// Loose car parts: the joints they hang by, the rules that knock them off and
// the routing between a car's jointed and detached lists.
#include "cars/crush/jointed_parts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cars/crush_data.h"
#include "cars/crush_settings.h"
#include "engine/scene/qv_model.h"
#include "physics/zolt/zolt.h"
#include "services/random.h"

namespace {

qv_vector3 V(float x, float y, float z) { return {{x, y, z}}; }

void ExpectVector(const qv_vector3& v, qv_vector3 expected) {
  qv_vector3 unit;
  QvVector3Normalise(&unit, &expected);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(v.v[k], unit.v[k], 1e-5f) << k;
}

void ExpectPoint(const qv_vector3& p, qv_vector3 expected) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(p.v[k], expected.v[k], 1e-5f) << k;
}

// A model of the given points.
struct PointModel {
  std::vector<qv_vertex> vertices;
  qv_model model{};
  PointModel(std::initializer_list<qv_vector3> points) {
    for (const qv_vector3& p : points) vertices.push_back({p, {}, {}, {}});
    model.vertices = vertices.data();
    model.nvertices = uint16_t(vertices.size());
  }
};

class Joints : public testing::Test {
 protected:
  void SetUp() override {
    joint_ = ZoltNewJoint(3, 0);
    QvMatrix34Identity(&part_to_parent_);
    QvMatrix34Translate(&part_to_parent_, 0, 1, 0);
  }
  void TearDown() override { ZoltFreeJoint(joint_); }
  tZolt_joint_limit* Limits() { return ZoltJointLimits(joint_); }

  tPhysics_joint* joint_ = nullptr;
  qv_matrix34 part_to_parent_;
};

// The limit records face out of the car's side the part sits on, leaning
// off it towards the box corner nearest the part.
TEST_F(Joints, BallJointLimitsFaceOutOfThePartsSide) {
  PointModel part{V(0, 0, 0), V(0.5f, 0.25f, 0)};
  struct Case {
    uint8_t axis, signs;
    qv_vector3 v, u0, u1;
  } const cases[] = {
      {1, 0x2, V(1, 0, 0), V(0.01f, -1, 0), V(0.01f, 0, 1)},     // +x, the corner at max y
      {4, 0x1, V(0, 0, -1), V(-1, 0, -0.01f), V(0, 1, -0.01f)},  // -z, the corner at max x
      {3, 0x0, V(0, 1, 0), V(0, 0.01f, 1), V(1, 0.01f, 0)},      // +y
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.axis));
    tDetach_data detach{};
    detach.axis = c.axis;
    detach.axis_signs = c.signs;
    detach.joint_vertex = 1;
    SetUpBallJoint(joint_, &detach, &part.model, &part_to_parent_);
    EXPECT_EQ(joint_->kind, kZolt_joint_ball_and_socket);
    EXPECT_EQ(joint_->limit_count, 2);
    ExpectPoint(joint_->anchor, V(0.5f, 0.25f, 0));
    ExpectPoint(joint_->parent_anchor, V(0.5f, 1.25f, 0));
    for (int r = 0; r < 2; ++r) {
      EXPECT_EQ(Limits()[r].kind, 0);
      EXPECT_EQ(Limits()[r].threshold, 0);
      ExpectVector(Limits()[r].partner_axis, c.v);
    }
    ExpectVector(Limits()[0].body_axis, c.u0);
    ExpectVector(Limits()[1].body_axis, c.u1);
  }
}

// A flap hinged along z with its edge along x: record 0 closes it, record 1
// stops it at its opening limit.
TEST_F(Joints, HingeJointTurnsAboutTheHingeLine) {
  PointModel flap_model{V(0, 0, 0), V(0, 0, 2), V(1, 0.5f, 1)};
  tFlap_data flap{};
  flap.hinge_vertex_1 = 0;
  flap.hinge_vertex_2 = 1;
  flap.edge_vertex = 2;
  flap.max_angle = 16380;  // the limit square to the closed position
  SetUpHingeJoint(joint_, &flap, &flap_model.model, &part_to_parent_);
  EXPECT_EQ(joint_->kind, kZolt_joint_quick_hinge);
  ExpectPoint(joint_->anchor, V(0, 0, 0));
  ExpectPoint(joint_->parent_anchor, V(0, 1, 0));
  ExpectVector(joint_->hinge_axis, V(0, 0, 1));
  ExpectVector(joint_->partner_hinge_axis, V(0, 0, 1));
  ExpectVector(joint_->axis_1, V(-1, 0, 0));
  ExpectVector(joint_->axis_2, V(0, -1, 0));
  const qv_vector3 edge = V(1, 0.5f, 0);  // (C - A) square to the axis
  qv_vector3 unit_edge, v0;
  QvVector3Normalise(&unit_edge, &edge);
  const qv_vector3 axis = V(0, 0, 1);
  QvVector3Cross(&v0, &axis, &unit_edge);
  ExpectVector(Limits()[0].partner_axis, v0);
  ExpectVector(Limits()[1].partner_axis, unit_edge);
  ExpectVector(Limits()[0].body_axis, V(unit_edge.v[0] + 0.01f * v0.v[0], unit_edge.v[1] + 0.01f * v0.v[1], 0));
  ExpectVector(Limits()[1].body_axis, unit_edge);
  // A hinge along y takes (1, 0, 0) as its first perpendicular.
  PointModel upright{V(0, 0, 0), V(0, 1, 0), V(1, 0, 0)};
  SetUpHingeJoint(joint_, &flap, &upright.model, &part_to_parent_);
  ExpectVector(joint_->axis_1, V(1, 0, 0));
}

// A part swung by 50 degrees towards a limit record is over it; by 40, or
// away from it, it is not.
TEST_F(Joints, APartSwungPast45DegreesIsOverItsLimit) {
  PointModel part{V(0, 0, 0)};
  tDetach_data detach{};
  detach.axis = 1;
  detach.axis_signs = 0x2;
  SetUpBallJoint(joint_, &detach, &part.model, &part_to_parent_);
  tCollision_object car_body{}, part_body{};
  QvMatrix34Identity(&car_body.matrix);
  QvMatrix34Translate(&car_body.matrix, 3, 0, 0);
  part_body.parent = &car_body;
  part_body.joint = joint_;
  tLoose_part loose{nullptr, nullptr, &part_body, &detach, 0};
  auto over_at = [&](float degrees) {
    QvMatrix34RotateZ(&part_body.matrix, qv_angle(int(std::lround(degrees * 65536 / 360)) & 0xFFFF));
    return IsPartOverJointLimit(&loose);
  };
  EXPECT_EQ(over_at(0), 0);
  EXPECT_EQ(over_at(40) + over_at(-40), 0);
  EXPECT_EQ(over_at(50) + over_at(-50), 1);
  part_body.parent = nullptr;
  EXPECT_EQ(over_at(50) + over_at(-50), 0);
}

TEST_F(Joints, DetachRulesByBehaviourAndAge) {
  gCrush_settings = {};
  gCrush_settings.detach_ramp_time = 1000;
  PointModel part{V(0, 0, 0)};
  tDetach_data detach{};
  detach.axis = 1;
  detach.axis_signs = 0x2;
  SetUpBallJoint(joint_, &detach, &part.model, &part_to_parent_);
  tCollision_object car_body{}, part_body{};
  QvMatrix34Identity(&car_body.matrix);
  part_body.parent = &car_body;
  part_body.joint = joint_;
  const uint32_t came_loose = 0xFFFFFF00u;  // the clock wraps during the ramp
  tLoose_part loose{nullptr, nullptr, &part_body, &detach, came_loose};
  // Swung a quarter turn one way or the other, the part is over its limit.
  qv_matrix34 rest, over;
  QvMatrix34Identity(&rest);
  QvMatrix34RotateZ(&over, 16384);
  part_body.matrix = over;
  if (!IsPartOverJointLimit(&loose)) QvMatrix34RotateZ(&over, uint16_t(65536 - 16384));
  part_body.matrix = over;
  ASSERT_EQ(IsPartOverJointLimit(&loose), 1);
  RandomSeed(7);
  struct Case {
    int behaviour, over;
    uint32_t age;
    int result;
  } const cases[] = {
      {kDetach_fully, 0, 0, 1},         {kDetach_normal, 1, 1000, 1},  {kDetach_stubborn, 1, 5000, 1},
      {kDetach_normal, 0, 5000, 0},     {kDetach_normal, 1, 9, 0},     {kDetach_joint_index, 1, 5000, 0},
      {kDetach_flap_joint, 1, 5000, 0}, {kDetach_unknown, 1, 5000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.behaviour << " over " << c.over << " age " << c.age);
    detach.behaviour = c.behaviour;
    part_body.matrix = c.over ? over : rest;
    EXPECT_EQ(ShouldDetachJointedPart(&loose, came_loose + c.age), c.result);
  }
  // Half way through the ramp, about half the passes knock it off.
  detach.behaviour = kDetach_normal;
  part_body.matrix = over;
  int off = 0;
  for (int i = 0; i < 1000; ++i) off += ShouldDetachJointedPart(&loose, came_loose + 500);
  EXPECT_GT(off, 400);
  EXPECT_LT(off, 600);
}

// Each record goes to the list of its state; reattached ones are dropped; a
// record that finds the detached list full stays jointed.
TEST(CrushPartLists, RecordsFollowTheirDetachState) {
  tDetach_data d[6]{};
  const int states[6] = {kDetach_jointed,  kDetach_detached, kDetach_attached,
                         kDetach_detached, kDetach_jointed,  kDetach_attached};
  for (int i = 0; i < 6; ++i) d[i].state = states[i];
  tCar_crush crush{};
  crush.jointed_count = 3;
  crush.detached_count = 3;
  for (int i = 0; i < 3; ++i) {
    crush.jointed[i].detach = &d[i];
    crush.detached[i].detach = &d[3 + i];
  }
  CompactCrushPartLists(&crush);
  ASSERT_EQ(crush.jointed_count, 2);
  EXPECT_EQ(crush.jointed[0].detach, &d[0]);
  EXPECT_EQ(crush.jointed[1].detach, &d[4]);
  ASSERT_EQ(crush.detached_count, 2);
  EXPECT_EQ(crush.detached[0].detach, &d[3]);
  EXPECT_EQ(crush.detached[1].detach, &d[1]);

  tDetach_data off{};
  off.state = kDetach_detached;
  crush.detached_count = kMax_detached_parts;
  for (tLoose_part& p : crush.detached) p.detach = &off;
  crush.jointed_count = 1;
  crush.jointed[0].detach = &d[1];
  CompactCrushPartLists(&crush);
  EXPECT_EQ(crush.detached_count, kMax_detached_parts);
  ASSERT_EQ(crush.jointed_count, 1);
  EXPECT_EQ(crush.jointed[0].detach, &d[1]);
}

}  // namespace
