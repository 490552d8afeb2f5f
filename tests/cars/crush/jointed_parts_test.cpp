// Loose car parts: the joints they hang by, the rules that knock them off and
// the routing between a car's jointed and detached lists.
#include "cars/crush/jointed_parts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cars/crush/flaps.h"
#include "cars/crush/net_crush_items.h"
#include "cars/crush_data.h"
#include "cars/crush_settings.h"
#include "crush_test_car.h"
#include "engine/scene/qv_model.h"
#include "game/net/net_messages.h"
#include "game/net/network.h"
#include "game/records/net_mode.h"
#include "game/records/root_actors.h"
#include "game/roster/non_car_list.h"
#include "game/roster/race_cars.h"
#include "physics/zolt/zolt.h"
#include "services/binary_io.h"
#include "services/random.h"
#include "support/driving_world.h"
#include "support/vector_literal.h"

namespace {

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

// ---------------------------------------------------------------- slots, joints and transitions

int NoFaces(tFace_query_box*, tCollision_face*, int, tWorld_callbacks*) { return 0; }

// The crush test car in a physics world without faces, under a world root,
// with the pools made and n small box parts that can come loose spread out
// along +x beyond the car (part i at x = 3 + i), and its door loose-able as
// a physical flap.
class LooseParts : public CrushCarTest {
 protected:
  struct Part {
    qv_actor* actor = nullptr;
    qv_model* model = nullptr;
    tCrush_data data{};
    tDetach_data detach{};
    tLod_table lod{};
  };

  void SetUp() override {
    CrushCarTest::SetUp();
    AllocateCrushPools();
    ResetCrushForRace();
    BeginCarTickWorld(NoFaces, &saved_world_, &saved_physics_);
    world_ = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    Identity(world_);
    QvActorAdd(world_, root_);
    saved_moving_root_ = gMoving_actors_root;
    gMoving_actors_root = world_;
    gNet_mode = eNet_mode_none;
    ClearActiveNonCars();
    gCrush_settings.contact_detach_factor = 2;
    gCrush_settings.detach_ramp_time = 1000;
    door_actor_->identifier = QvResStrDup(door_actor_, "RDOOR.ACT");
    door_part_.detach = &door_detach_;
    door_detach_.behaviour = kDetach_flap_joint;
    flap_.flap_flags = 1;
    body_.owner = &car_;
    body_.owner_kind = 1;
    QvMatrix34Identity(&body_.matrix);
  }

  void TearDown() override {
    EndCarTickWorld(saved_world_, saved_physics_);
    ClearActiveNonCars();
    gActive_car_count = 0;
    gNet_mode = eNet_mode_none;
    if (door_actor_->parent != body_actor_) {
      if (door_actor_->parent) QvActorRemove(door_actor_);
      QvActorAdd(body_actor_, door_actor_);
    }
    QvActorRemove(root_);
    for (auto& part : parts_)
      if (!part->actor->parent) QvActorFree(part->actor);
    QvActorFree(world_);
    for (auto& part : parts_) QvModelFree(part->model);
    gMoving_actors_root = saved_moving_root_;
    FreeCrushPools();
    CrushCarTest::TearDown();
  }

  void AddParts(int n, int behaviour = kDetach_normal) {
    for (int i = 0; i < n; ++i) {
      auto part = std::make_unique<Part>();
      const float x = 3.0f + float(parts_.size());
      part->model = QvModelAllocate("PANEL", 8, 0);
      for (int v = 0; v < 8; ++v)
        part->model->vertices[v].p = {{x + (v & 1 ? 0.2f : -0.2f), v & 2 ? 0.2f : -0.2f, v & 4 ? 0.2f : -0.2f}};
      part->model->bounds = {{{x - 0.2f, -0.2f, -0.2f}}, {{x + 0.2f, 0.2f, 0.2f}}};
      part->actor = QvActorAdd(body_actor_, QvActorAllocate(QV_ACTOR_MODEL, nullptr));
      Identity(part->actor);
      part->actor->identifier = QvResStrDup(part->actor, ("PANEL" + std::to_string(parts_.size())).c_str());
      part->actor->model = part->model;
      part->actor->user = &part->lod;
      part->lod.models[0] = part->model;
      part->lod.crush_data = &part->data;
      part->data.part_id = uint8_t(10 + parts_.size());
      part->data.mass = 10;
      part->data.detach = &part->detach;
      part->detach.behaviour = behaviour;
      part->detach.axis = 1;
      parts_.push_back(std::move(part));
    }
  }

  tCollision_object* Loosen(int i, int* undone = nullptr) {
    return MakePartFlap(&car_, parts_[size_t(i)]->actor, 0, undone);
  }
  // Loosens part i and knocks it off at once.
  void Knock(int i) {
    tCollision_object* body = Loosen(i);
    ASSERT_NE(body, nullptr) << i;
    DetachPart(&car_, body);
    CompactCrushPartLists(&crush_);
  }
  int State(int i) const { return parts_[size_t(i)]->detach.state; }
  tNon_car_spec* SlotOf(int i) const { return static_cast<tNon_car_spec*>(parts_[size_t(i)]->actor->type_data); }
  static int FreeJoints() {
    int n = 0;
    for (tPhysics_joint* joint : gPart_joints) n += joint->kind == kZolt_joint_free;
    return n;
  }

  tWorld_callbacks saved_world_{};
  tPhysics_callbacks saved_physics_{};
  qv_actor* world_ = nullptr;
  qv_actor* saved_moving_root_ = nullptr;
  tDetach_data door_detach_{};
  std::vector<std::unique_ptr<Part>> parts_;
};

// A loosened part hangs from the car's body by a ball joint in its own slot;
// detached it is a free object of the world; put back it is as it was.
TEST_F(LooseParts, APartGoesFromAttachedToJointedToDetachedAndBack) {
  AddParts(1);
  qv_actor* actor = parts_[0]->actor;
  tCollision_object* body = Loosen(0);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(State(0), kDetach_jointed);
  ASSERT_EQ(crush_.jointed_count, 1);
  EXPECT_EQ(crush_.jointed[0].actor, actor);
  EXPECT_EQ(crush_.jointed[0].parent, body_actor_);
  EXPECT_EQ(body->parent, &body_);
  EXPECT_EQ(body->joint->kind, kZolt_joint_ball_and_socket);
  EXPECT_EQ(actor->parent, world_);
  EXPECT_EQ(SlotOf(0), gPart_slots[0]);
  EXPECT_EQ(gPart_slots[0]->driver, kPart_slot_jointed);
  EXPECT_EQ(gPart_slots[0]->owner_car, &car_);
  EXPECT_GE(gPart_slots[0]->car_ID, kFirst_part_body_id);
  EXPECT_EQ(car_.pristine, 0);
  // A part already loose is refused.
  EXPECT_EQ(Loosen(0), nullptr);

  DetachPart(&car_, body);
  CompactCrushPartLists(&crush_);
  EXPECT_EQ(State(0), kDetach_detached);
  EXPECT_EQ(crush_.jointed_count, 0);
  EXPECT_EQ(crush_.detached_count, 1);
  EXPECT_EQ(body->parent, nullptr);
  EXPECT_EQ(body->joint, nullptr);
  EXPECT_EQ(FreeJoints(), kCrush_joints);
  EXPECT_NE(ZoltGetBodyState(body), 0);
  EXPECT_EQ(gActive_non_car_count, 1);
  EXPECT_EQ(gPart_slots[0]->driver, kPart_slot_detached);
  EXPECT_EQ(actor->identifier[3], '!');

  ReattachPart(&car_, body_actor_, actor, nullptr);
  CompactCrushPartLists(&crush_);
  EXPECT_EQ(State(0), kDetach_attached);
  EXPECT_EQ(crush_.detached_count, 0);
  EXPECT_EQ(actor->parent, body_actor_);
  EXPECT_EQ(SlotOf(0), nullptr);
  EXPECT_EQ(gPart_slots[0]->driver, kPart_slot_free);
  EXPECT_EQ(ZoltGetBodyState(body), 0);
  EXPECT_EQ(gActive_non_car_count, 0);
  qv_matrix34 identity;
  QvMatrix34Identity(&identity);
  EXPECT_EQ(std::memcmp(&actor->t.t.mat, &identity, sizeof identity), 0);
}

// A jointed part put back with its body frees its slot and joint at once.
TEST_F(LooseParts, AJointedPartPutBackFreesItsSlotAndJoint) {
  AddParts(1);
  tCollision_object* body = Loosen(0);
  ASSERT_NE(body, nullptr);
  ReattachPart(&car_, body_actor_, parts_[0]->actor, body);
  CompactCrushPartLists(&crush_);
  EXPECT_EQ(State(0), kDetach_attached);
  EXPECT_EQ(crush_.jointed_count, 0);
  EXPECT_EQ(body->parent, nullptr);
  EXPECT_EQ(gPart_slots[0]->driver, kPart_slot_free);
  EXPECT_EQ(FreeJoints(), kCrush_joints);
  EXPECT_EQ(parts_[0]->actor->parent, body_actor_);
}

// Three jointed parts are a car's most; with every slot jointed nothing
// comes loose; with detached parts about, the first from the recycling index
// on vanishes and its slot is taken, the index moving on by one.
TEST_F(LooseParts, SlotsAreTakenInOrderAndDetachedOnesRecycled) {
  AddParts(20);
  for (int i = 0; i < 3; ++i) ASSERT_NE(Loosen(i), nullptr);
  EXPECT_EQ(Loosen(3), nullptr);
  EXPECT_EQ(State(3), kDetach_attached);
  for (int i = 0; i < 3; ++i) ReattachPart(&car_, body_actor_, parts_[size_t(i)]->actor, crush_.jointed[i].body);
  CompactCrushPartLists(&crush_);

  for (tNon_car_spec* slot : gPart_slots) slot->driver = kPart_slot_jointed;
  EXPECT_EQ(Loosen(0), nullptr);
  EXPECT_EQ(State(0), kDetach_attached);
  EXPECT_EQ(FreeJoints(), kCrush_joints);
  for (tNon_car_spec* slot : gPart_slots) slot->driver = kPart_slot_free;

  for (int i = 0; i < kCrush_part_slots; ++i) Knock(i);
  ASSERT_EQ(crush_.detached_count, kCrush_part_slots);
  EXPECT_EQ(gActive_non_car_count, kCrush_part_slots);
  // Slot 0 is recycled: part 0 leaves the world but stays listed as detached.
  ASSERT_NE(Loosen(16), nullptr);
  EXPECT_EQ(SlotOf(16), gPart_slots[0]);
  EXPECT_EQ(parts_[0]->actor->parent, nullptr);
  EXPECT_EQ(SlotOf(0), nullptr);
  EXPECT_EQ(State(0), kDetach_detached);
  EXPECT_EQ(crush_.detached_count, kCrush_part_slots);
  EXPECT_EQ(gActive_non_car_count, kCrush_part_slots - 1);
  EXPECT_EQ(gNext_recycled_part, 1);
  ASSERT_NE(Loosen(17), nullptr);
  EXPECT_EQ(SlotOf(17), gPart_slots[1]);
  // Jointed slots are passed over; the index still moves by one.
  gNext_recycled_part = 0;
  ASSERT_NE(Loosen(18), nullptr);
  EXPECT_EQ(SlotOf(18), gPart_slots[2]);
  EXPECT_EQ(gNext_recycled_part, 1);
  // A vanished part put back on repair is linked under its parent again.
  ReattachPart(&car_, body_actor_, parts_[0]->actor, nullptr);
  EXPECT_EQ(parts_[0]->actor->parent, body_actor_);
  EXPECT_EQ(State(0), kDetach_attached);
}

// The detached list holds 24 parts: a 25th stays on its joint.
TEST_F(LooseParts, AFullDetachedListKeepsThePartOnItsJoint) {
  AddParts(1);
  tDetach_data off{};
  off.state = kDetach_detached;
  crush_.detached_count = kMax_detached_parts;
  for (tLoose_part& p : crush_.detached) p.detach = &off;
  tCollision_object* body = Loosen(0);
  ASSERT_NE(body, nullptr);
  DetachPart(&car_, body);
  CompactCrushPartLists(&crush_);
  EXPECT_EQ(State(0), kDetach_jointed);
  EXPECT_EQ(crush_.detached_count, kMax_detached_parts);
  EXPECT_EQ(crush_.jointed_count, 1);
  EXPECT_EQ(body->parent, &body_);
  EXPECT_EQ(gActive_non_car_count, 0);
}

// A new body overlapping another is put back at once and reported undone.
TEST_F(LooseParts, ALoosenedPartOverlappingABodyIsUndone) {
  AddParts(2);
  Knock(0);
  // Part 1 where part 0 lies.
  for (int v = 0; v < 8; ++v) parts_[1]->model->vertices[v].p.v[0] -= 1;
  parts_[1]->model->bounds = parts_[0]->model->bounds;
  int undone = -1;
  EXPECT_EQ(Loosen(1, &undone), nullptr);
  EXPECT_EQ(undone, 1);
  EXPECT_EQ(State(1), kDetach_attached);
  EXPECT_EQ(crush_.jointed_count, 0);
  EXPECT_EQ(parts_[1]->actor->parent, body_actor_);
  EXPECT_EQ(FreeJoints(), kCrush_joints);
  EXPECT_EQ(SlotOf(1), nullptr);
}

// The body: a hull of the detach points within 8 vertices (else the model's
// box), the part's mass and box inertia, its centre moved half way out
// towards the car's nearest side, and the car's motion at the part.
TEST_F(LooseParts, ThePartsBodyTakesItsShapeMassAndTheCarsMotion) {
  AddParts(2);
  Part& hulled = *parts_[0];
  hulled.detach.point_count = 8;
  for (int v = 0; v < 8; ++v) hulled.detach.points[v] = v;
  body_.angular_velocity = {{0, 1, 0}};
  body_.velocity = {{0, 0, -2}};
  tCollision_object* body = Loosen(0);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->shapes->kind, kZolt_shape_polyhedron);
  EXPECT_EQ(body->shapes->hull.point_count, 8);
  EXPECT_EQ(body->mass, 10);
  const float i = 10.0f * (0.4f * 0.4f * 2) / 12;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(body->inertia.v[k], i, 1e-5f) << k;
  // Beside the car at x 3, the part is nearest the car's top (0.5 away; the
  // floor would be too, but never counts): its centre moves half way up to
  // its own top.
  EXPECT_NEAR(body->centre_of_mass.v[0], 3, 1e-5f);
  EXPECT_NEAR(body->centre_of_mass.v[1], 0.1f, 1e-6f);
  // Spin (0, 1, 0) at an offset of (3, 0.1, -0.2) from the car's centre.
  EXPECT_NEAR(body->velocity.v[0], -0.2f, 1e-5f);
  EXPECT_NEAR(body->velocity.v[2], -2 - 3.0f, 1e-5f);
  EXPECT_NEAR(body->angular_velocity.v[1], 1, 1e-6f);
  EXPECT_NEAR(body->step_weight.v[1], -0.4f / 6.9f, 1e-7f);
  // No detach points: the model's box.
  tCollision_object* boxed = Loosen(1);
  ASSERT_NE(boxed, nullptr);
  EXPECT_EQ(boxed->shapes->kind, kZolt_shape_box);
  EXPECT_EQ(boxed->local_bounds.max.v[0], parts_[1]->model->bounds.max.v[0]);
}

// Once a frame: a fully_detach part comes off on the first pass, a normal
// one hanging still does not; nothing on a client.
TEST_F(LooseParts, AFullyDetachPartComesOffOnTheFirstPass) {
  AddParts(1, kDetach_fully);
  AddParts(1, kDetach_normal);
  gActive_car_list[0] = &car_;
  gActive_car_count = 1;
  ASSERT_NE(Loosen(0), nullptr);
  ASSERT_NE(Loosen(1), nullptr);
  gNet_mode = eNet_mode_client;
  ProcessJointedParts();
  EXPECT_EQ(State(0), kDetach_jointed);
  gNet_mode = eNet_mode_none;
  ProcessJointedParts();
  EXPECT_EQ(State(0), kDetach_detached);
  EXPECT_EQ(State(1), kDetach_jointed);
  EXPECT_EQ(crush_.jointed_count, 1);
  EXPECT_EQ(crush_.detached_count, 1);
}

// A physical flap comes off only from a knock against its hinge harder than
// its mass times the detach factor, and only on a single machine.
TEST_F(LooseParts, AHardKnockAgainstTheHingeKnocksAPhysicalFlapOff) {
  struct Case {
    const char* what;
    int kind;
    float impulse;
    float along_axis;
    int net_mode;
    int off;
  } const cases[] = {
      {"a hard knock", kZolt_row_angular, 41, -1, eNet_mode_none, 1},
      {"at the limit", kZolt_row_angular, 40, -1, eNet_mode_none, 0},
      {"along the axis", kZolt_row_angular, 41, 1, eNet_mode_none, 0},
      {"another kind", kZolt_row_point, 41, -1, eNet_mode_none, 0},
      {"on a client", kZolt_row_angular, 41, -1, eNet_mode_client, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenFlap(door_actor_, &car_, 0);
    tCollision_object* body = flap_.body;
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(door_detach_.state, kDetach_jointed);
    tCollision_contact contacts[2]{};
    contacts[0].body = &body_;  // the car's own contact comes first
    contacts[1].body = body;
    contacts[1].kind = c.kind;
    QvVector3Scale(&contacts[1].normal_a, &body->joint->hinge_axis, c.along_axis);
    qv_scalar impulses[2] = {5, c.impulse};
    gNet_mode = eNet_mode(c.net_mode);
    EXPECT_EQ(CheckPartDetach(contacts, impulses, 2), c.off);
    gNet_mode = eNet_mode_none;
    EXPECT_EQ(door_detach_.state, c.off ? kDetach_detached : kDetach_jointed);
    if (c.off) {
      EXPECT_EQ(impulses[0], 0);
      EXPECT_EQ(impulses[1], 40);
      ReattachPart(&car_, body_actor_, door_actor_, nullptr);
    } else {
      ReattachPart(&car_, body_actor_, door_actor_, body);
    }
    CompactCrushPartLists(&crush_);
    flap_.open = 0;
    ASSERT_EQ(door_detach_.state, kDetach_attached);
  }
}

// A jointed part on a body that is recycled is lost: its actor is kept in
// the car's lost parts, its slot and joint are free for others, and the car's
// record no longer names the body, so nothing later acts on the part that
// takes the slot next; repair puts the lost part back.
TEST_F(LooseParts, APartHangingOnARecycledBodyIsLostNotLeaked) {
  AddParts(2, kDetach_fully);
  gActive_car_list[0] = &car_;
  gActive_car_count = 1;
  tCollision_object* body = Loosen(0);
  ASSERT_NE(body, nullptr);
  LoseHangingPart(body);
  EXPECT_EQ(crush_.lost_count, 1);
  EXPECT_EQ(crush_.lost_parts[0], parts_[0]->actor);
  EXPECT_EQ(parts_[0]->actor->parent, nullptr);
  EXPECT_EQ(crush_.jointed[0].body, nullptr);
  EXPECT_EQ(body->parent, nullptr);
  EXPECT_EQ(FreeJoints(), kCrush_joints);
  EXPECT_EQ(gPart_slots[0]->driver, kPart_slot_free);
  // Part 1 takes the slot; the pass knocks off part 1 alone.
  ASSERT_EQ(Loosen(1), body);
  ProcessJointedParts();
  EXPECT_EQ(State(1), kDetach_detached);
  EXPECT_EQ(State(0), kDetach_jointed);
  ReattachPart(&car_, body_actor_, parts_[0]->actor, crush_.jointed[0].body);
  EXPECT_EQ(parts_[0]->actor->parent, body_actor_);
  EXPECT_EQ(State(0), kDetach_attached);
  EXPECT_EQ(gPart_slots[0]->driver, kPart_slot_detached);
  crush_.lost_count = 0;  // the car's repair empties the list as it relinks them
}

// Detaching everything: every part that can come loose comes off (the
// door too), flung away from the car's centre on top of the car's motion.
TEST_F(LooseParts, DetachAllFlingsEveryPartOutwards) {
  AddParts(3);
  body_.velocity = {{0, 0, -1}};
  DetachAllCarParts(&car_);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(State(i), kDetach_detached) << i;
    const tCollision_object* body = SlotOf(i)->collision_object;
    EXPECT_GT(body->velocity.v[0], 1.0f) << i;  // out along +x at 8 m/s
    EXPECT_NEAR(body->velocity.v[2], -2, 0.2f) << i;
  }
  EXPECT_EQ(door_detach_.state, kDetach_detached);
  EXPECT_EQ(crush_.detached_count, 4);
  EXPECT_EQ(crush_.jointed_count, 0);
}

// A player who joined after parts came off the host's cars gets their places
// in the host's world state (item 39): a part still on the car here comes
// off, one hanging on its joint comes off, one off already moves; each with
// its body, so that the next step keeps it there.
TEST_F(LooseParts, AWorldStatesPartPositionTakesThePartOffHereToo) {
  AddParts(3);
  ASSERT_NE(Loosen(1), nullptr);
  Knock(2);
  gNet_mode = eNet_mode_client;
  gNumber_of_net_players = 2;
  gNet_players[1] = {};
  gNet_players[1].id = 0x2345;
  gNet_players[1].car = &car_;
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> item(60);
    item[0] = 60;
    item[1] = kNet_item_part_position;
    item[4] = 0x45, item[5] = 0x23;
    item[8] = parts_[size_t(i)]->data.part_id;
    tByte_writer w = WriterToMemory(std::span(item).subspan(12));
    qv_matrix34 m;
    QvMatrix34Identity(&m);
    m.m[3][0] = 20.0f + float(i);
    for (int row = 0; row < 4; ++row)
      for (int k = 0; k < 3; ++k) WriteF32(&w, m.m[row][k]);
    NetApplyDetachedPartPosition({item, 0x1234, 0, nullptr, nullptr, 0});
    EXPECT_EQ(State(i), kDetach_detached) << i;
    EXPECT_EQ(parts_[size_t(i)]->actor->t.t.mat.m[3][0], 20.0f + float(i)) << i;
    EXPECT_EQ(SlotOf(i)->collision_object->matrix.m[3][0], 20.0f + float(i)) << i;
  }
  EXPECT_EQ(crush_.detached_count, 3);
  EXPECT_EQ(crush_.jointed_count, 0);
  gNet_players[1] = {};
  gNumber_of_net_players = 0;
}

}  // namespace
