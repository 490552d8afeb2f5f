// Physical scenery objects: activation into the 30 slots, free and held
// starts, names that are refused, letting loose, gravity, drag and tumble,
// the rest check and the collected faces.
#include "cars/non_car_physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cars/car_animation.h"
#include "cars/car_physics.h"
#include "cars/car_set_up.h"
#include "effects/track_smashables.h"
#include "engine/scene/qv_actor.h"
#include "game/hooks/up_calls.h"
#include "game/net/net_body_packing.h"
#include "game/records/root_actors.h"
#include "game/roster/non_car_list.h"
#include "game/world/track_columns.h"
#include "game/world/track_loading.h"
#include "support/driving_world.h"
#include "support/engine_fixture.h"

namespace {

constexpr int kTemplate = kActive_non_car_slots;  // the one type: number 00

class NonCarTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    world_ = std::make_unique<DrivingWorld>();
    CreateRootActors();
    cell_ = QvActorAdd(gRoot_actor, QvActorAllocate(QV_ACTOR_NONE, nullptr));
    specs_.assign(kActive_non_car_slots + 1, tNon_car_spec{});
    bodies_.assign(specs_.size(), tCollision_object{});
    for (size_t i = 0; i < specs_.size(); ++i) {
      specs_[i].collision_object = &bodies_[i];
      bodies_[i].owner = &specs_[i];
      bodies_[i].owner_kind = 1;
    }
    shape_ = ZoltNewBoxShape(QV_MEMORY_APPLICATION);
    shape_->bounds = {{{-0.3f, 0, -0.3f}}, {{0.3f, 0.8f, 0.3f}}};
    ZoltPrepareShape(shape_);
    tNon_car_spec& model = specs_[kTemplate];
    model.driver = kDriver_non_car;
    model.mass_when_free = 5;
    model.mass_when_fixed = 50;
    model.break_cosine = 1;
    model.inertia_factors = {{0.1f, 0.2f, 0.3f}};
    tCollision_object& body = bodies_[kTemplate];
    body.shapes = shape_;
    body.collide_mask = 0xFFFF;
    body.object_friction = 0.4f;
    body.centre_of_mass = {{0, 0.3f, 0}};
    ZoltCalcBodyBounds(&body);
    gNon_car_specs = specs_.data();
    gNon_car_spec_count = int(specs_.size());
    std::fill(std::begin(gNon_car_table), std::end(gNon_car_table), 0);
    gNon_car_table[0] = 1;
    ClearActiveNonCars();
    ResetPhysicalNonCars();
    gWorld_lowest_point = -10;
    // A grid of one cell holding the objects.
    grid_cell_.column_actor = cell_;
    grid_row_ = &grid_cell_;
    gTrack_columns.cells = &grid_row_;
    gTrack_columns.columns = gTrack_columns.rows = 1;
    gTrack_columns.cell_width = gTrack_columns.cell_depth = 1000;
    gTrack_columns.x_origin = gTrack_columns.z_origin = -500;
  }
  void TearDown() override {
    for (int i = 0; i < gActive_non_car_count; ++i) ZoltRemoveBody(gActive_non_car_list[i]->collision_object);
    ClearActiveNonCars();
    gNon_car_specs = nullptr;
    gNon_car_spec_count = 0;
    gNon_car_table[0] = 0;
    gTrack_columns = tTrack_columns{};
    world_.reset();
    DisposeRootActors();
    ZoltFreeShape(shape_);
    EngineTest::TearDown();
  }
  // An object's actor in the cell at x, z.
  qv_actor* Object(const char* name, float x = 0, float z = 0) {
    qv_actor* a = QvActorAdd(cell_, QvActorAllocate(QV_ACTOR_MODEL, nullptr));
    a->identifier = QvResStrDup(a, name);
    a->t.type = QV_TRANSFORM_TRANSLATION;
    a->t.t.translate.t = {{x, 0, z}};
    return a;
  }
  tNon_car_spec& Model() { return specs_[kTemplate]; }

  std::unique_ptr<DrivingWorld> world_;
  qv_actor* cell_ = nullptr;
  std::vector<tNon_car_spec> specs_;
  std::vector<tCollision_object> bodies_;
  tCollision_shape* shape_ = nullptr;
  tTrack_column_cell grid_cell_{};
  tTrack_column_cell* grid_row_ = nullptr;
};

TEST_F(NonCarTest, ThirtyObjectsBecomePhysicalTheNextStaysPlainForGood) {
  for (int i = 0; i < kActive_non_car_slots; ++i) {
    tNon_car_spec* object = MakeNonCarPhysical(Object(("&00C" + std::to_string(1000 + i)).c_str(), float(i)));
    ASSERT_NE(object, nullptr) << i;
    EXPECT_EQ(object->driver, kDriver_non_car);
    EXPECT_EQ(object->car_ID, i);  // characters 5 to 7
    EXPECT_EQ(object->car_master_actor->parent, gMoving_actors_root);
    EXPECT_EQ(object->collision_object->owner, object);
  }
  EXPECT_EQ(gActive_non_car_count, kActive_non_car_slots);
  qv_actor* last = Object("&00C0099", 40);
  EXPECT_EQ(MakeNonCarPhysical(last), nullptr);
  EXPECT_STREQ(last->identifier, "&x0C0099");
  EXPECT_EQ(last->parent, cell_);
  EXPECT_EQ(MakeNonCarPhysical(last), nullptr);  // not an object any more
}

TEST_F(NonCarTest, NamesThatAreNotAnObjectsAreLeftAlone) {
  for (const char* name : {"&00C01", "&0xC0001", "&x0C0001", "NAMED000", "&05C0001"}) {
    qv_actor* a = Object(name);
    EXPECT_EQ(MakeNonCarPhysical(a), nullptr) << name;
    EXPECT_STREQ(a->identifier, name);
    EXPECT_EQ(a->type_data, nullptr) << name;
  }
}

// A touch makes an object physical only while the world steps or the
// collision-normal query runs; the query also gives the body its world box at
// once. Once physical, its faces are never the world's.
TEST_F(NonCarTest, TheWorldMakesAnObjectPhysicalOnlyWhileItStepsOrTheNormalQueryRuns) {
  qv_actor* touched = Object("&00C0001", 3);
  EXPECT_EQ(NonCarActorFound(touched), 0);
  EXPECT_EQ(touched->type_data, nullptr);
  gCollision_normal_query = 1;
  tNon_car_spec* object = ActivateNonCarForPhysics(touched);
  gCollision_normal_query = 0;
  ASSERT_NE(object, nullptr);
  EXPECT_FLOAT_EQ(object->collision_object->swept_bounds.min.v[0], 2.7f);
  EXPECT_FLOAT_EQ(object->collision_object->tree_bounds.max.v[0], 3.3f);
  EXPECT_EQ(NonCarActorFound(touched), 1);
  // Inside a step (the drone counter's hook runs in the sub-step callback).
  static qv_actor *held, *other;
  static int answers[2];
  held = touched;
  other = Object("&00C0002", 6);
  const tAi_calls saved = gAi_calls;
  gAi_calls.advance_drone_frame_counter = [] {
    if (!held) return;
    answers[0] = ActivateNonCarForPhysics(held) != nullptr;
    answers[1] = NonCarActorFound(other);
    held = nullptr;
  };
  world_->Frame();
  gAi_calls = saved;
  EXPECT_EQ(answers[0], 0);  // already physical
  EXPECT_EQ(answers[1], 1);
  EXPECT_NE(other->type_data, nullptr);
}

TEST_F(NonCarTest, ObjectsStartFreeWhenKnockedBeforeOrWithoutABreakAngle) {
  struct Case {
    const char* name;
    float break_cosine;
    bool free;
  } const cases[] = {
      {"&00C0001", 1.0f, true}, {"&00C0002", 0.8f, false}, {"&00!0003", 0.8f, true}, {"&00C0004", 1.5f, true}};
  for (const Case& c : cases) {
    Model().break_cosine = c.break_cosine;
    tNon_car_spec* object = MakeNonCarPhysical(Object(c.name, 3));
    ASSERT_NE(object, nullptr) << c.name;
    tCollision_object* body = object->collision_object;
    EXPECT_EQ(object->car_master_actor->identifier[3] == '!', c.free) << c.name;
    EXPECT_FLOAT_EQ(body->mass, c.free ? 5.0f : 50.0f) << c.name;
    EXPECT_FLOAT_EQ(body->inertia.v[2], 0.3f * body->mass) << c.name;
    // Down from the start: the rest test of its first pass reads it.
    EXPECT_FLOAT_EQ(body->step_weight.v[1], -0.4f / 6.9f) << c.name;
    EXPECT_EQ(body->after_move_hook == nullptr, c.free) << c.name;
    EXPECT_FLOAT_EQ(object->car_master_actor->t.t.mat.m[3][0], 3);  // its place kept, as a matrix
    EXPECT_EQ(object->car_master_actor->t.type, QV_TRANSFORM_MATRIX34);
  }
}

// Knocked over before, an object held by a world joint starts free: hit
// again, it moves instead of staying pinned where it fell.
TEST_F(NonCarTest, AKnockedObjectStartsWithoutItsJointAndMovesWhenHitAgain) {
  Model().break_cosine = 0.8f;
  tPhysics_joint joint{};
  joint.kind = kZolt_joint_ball_and_socket;
  bodies_[kTemplate].world_joint = &joint;
  tNon_car_spec* object = MakeNonCarPhysical(Object("&00!0003", 3));
  ASSERT_NE(object, nullptr);
  tCollision_object* body = object->collision_object;
  EXPECT_EQ(body->world_joint, nullptr);
  body->asleep = 0;
  body->velocity = {{2, 0, 0}};
  for (int i = 0; i < 5; ++i) world_->Frame();
  EXPECT_GT(object->car_master_actor->t.t.mat.m[3][0], 3.1f);
}

TEST_F(NonCarTest, AHeldObjectIsKeptAsleepAndAFreedOneLetLoose) {
  Model().break_cosine = 0.8f;
  tPhysics_joint joint{};
  joint.kind = kZolt_joint_ball_and_socket;
  bodies_[kTemplate].world_joint = &joint;
  tNon_car_spec* held = MakeNonCarPhysical(Object("&00C0001"));
  ASSERT_NE(held, nullptr);
  tCollision_object* body = held->collision_object;
  body->velocity = {{1, 2, 3}};
  body->angular_velocity = body->saved_spin = {{1, 1, 1}};
  body->asleep = 0;
  MoveNonCarObject(held, 0.04f);
  EXPECT_EQ(body->asleep, 1);
  EXPECT_EQ(body->velocity.v[1], 0);
  EXPECT_EQ(body->saved_spin.v[0], 0);
  EXPECT_EQ(held->car_master_actor->identifier[3], 'C');
  // Its joint gone, the next step lets it loose with the free mass.
  body->world_joint = nullptr;
  body->velocity = {{1, 2, 3}};
  MoveNonCarObject(held, 0.04f);
  EXPECT_EQ(held->car_master_actor->identifier[3], '!');
  EXPECT_FLOAT_EQ(body->mass, 5);
  EXPECT_EQ(body->velocity.v[0], 0);
}

// An object comes loose smashed when the body that touched it last is one of
// the car list's other than its own: a car, or another loose object.
TEST_F(NonCarTest, AnObjectFreedAfterAnotherBodyTouchedItSmashes) {
  tTrack_smashable entry{};
  entry.kind = kSmash_kind_remove;
  entry.actor_hit_flags = 2;  // smashed by objects
  gSmashable_by_actor[0] = &entry;
  tCar_spec* car = world_->AddCar(20, 0, kDriver_opponent);
  tNon_car_spec other{};
  other.driver = kDriver_non_car;
  tCollision_object other_body{};
  other_body.owner = &other;
  other_body.owner_kind = 1;
  tCollision_object plain_body{};  // owned by no car record
  Model().break_cosine = 0.8f;
  tPhysics_joint joint{};
  joint.kind = kZolt_joint_ball_and_socket;
  bodies_[kTemplate].world_joint = &joint;
  enum Toucher { kCar, kOther_object, kItself, kPlain_body, kNobody };
  struct Case {
    const char* what;
    Toucher toucher;
    bool smashed;
  } const cases[] = {{"a car", kCar, true},
                     {"another object", kOther_object, true},
                     {"itself", kItself, false},
                     {"a body of no car record", kPlain_body, false},
                     {"nobody", kNobody, false}};
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "&00C000" + std::to_string(++n);
    tNon_car_spec* object = MakeNonCarPhysical(Object(name.c_str(), float(n)));
    ASSERT_NE(object, nullptr) << c.what;
    tCollision_object* body = object->collision_object;
    body->world_joint = nullptr;
    tCollision_object* const touchers[] = {car->collision_object, &other_body, body, &plain_body, nullptr};
    object->last_toucher = touchers[c.toucher];
    MoveNonCarObject(object, 0.04f);
    EXPECT_EQ(object->car_master_actor->identifier[3], '!') << c.what;
    EXPECT_EQ(object->car_master_actor->render_style == QV_RSTYLE_NONE, c.smashed) << c.what;
  }
  gSmashable_by_actor[0] = nullptr;
}

// A car freed mid-race (a network player gone) takes its body along: the
// objects it touched last forget it, the others keep their toucher.
TEST_F(NonCarTest, ACarLeavingMidRaceIsForgottenAsTheObjectsToucher) {
  auto gone = std::make_unique<tCollision_object>();
  tCollision_object stays{};
  tNon_car_spec* touched = MakeNonCarPhysical(Object("&00C0001", 1));
  tNon_car_spec* other = MakeNonCarPhysical(Object("&00C0002", 2));
  ASSERT_NE(touched, nullptr);
  ASSERT_NE(other, nullptr);
  touched->last_toucher = gone.get();
  other->last_toucher = &stays;
  ForgetNonCarToucher(gone.get());
  gone.reset();
  EXPECT_EQ(touched->last_toucher, nullptr);
  EXPECT_EQ(other->last_toucher, &stays);
}

// A post freed where it was planted, its foot sunk into the road, stands on
// the road: its own edges are tested against the faces it already reaches
// into (a second of frames would otherwise take it 0.7 units down).
TEST_F(NonCarTest, AnObjectFreedWithItsFootInTheRoadDoesNotSinkThroughIt) {
  Model().break_cosine = 0.8f;
  tPhysics_joint joint{};
  joint.kind = kZolt_joint_ball_and_socket;
  bodies_[kTemplate].world_joint = &joint;
  qv_actor* actor = Object("&00C0001");
  actor->t.t.translate.t.v[1] = -0.1f;
  tNon_car_spec* post = MakeNonCarPhysical(actor);
  ASSERT_NE(post, nullptr);
  post->collision_object->world_joint = nullptr;
  post->collision_object->asleep = 0;
  for (int i = 0; i < 25; ++i) world_->Frame();
  EXPECT_EQ(post->car_master_actor->identifier[3], '!');
  EXPECT_GT(post->car_master_actor->t.t.mat.m[3][1], -0.11f);
}

// The car tick moves an object (here: lets it loose) unless its step time is
// held at 0; activation leaves the standard step (-1).
TEST_F(NonCarTest, TheCarTickStepsAnObjectUnlessItsStepTimeIsZero) {
  Model().break_cosine = 0.8f;
  for (float step_time : {0.0f, -1.0f}) {
    tNon_car_spec* object = MakeNonCarPhysical(Object(step_time == 0 ? "&00C0001" : "&00C0002", 3));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->step_time_override, -1.0f);
    object->step_time_override = step_time;
    object->collision_object->asleep = 0;
    world_->Frame();
    EXPECT_EQ(object->car_master_actor->identifier[3] == '!', step_time != 0) << step_time;
  }
}

TEST_F(NonCarTest, ALooseObjectFallsAndDragsButNeverPastStill) {
  struct Case {
    float mass;
    qv_vector3 velocity;
    float vx_after;
  } const cases[] = {
      // drag x = 2 x |v| x 6.9 x 0.0005 x 0.04 / 5
      {5, {{2, 0, 0}}, 2 - 2 * 2 * 6.9f * 0.0005f * 0.04f / 5},
      {1e-6f, {{2, 0, 0}}, 0},  // would pass zero
  };
  for (const Case& c : cases) {
    tNon_car_spec* object = MakeNonCarPhysical(Object("&00C0001"));
    ASSERT_NE(object, nullptr);
    tCollision_object* body = object->collision_object;
    body->asleep = 0;
    body->mass = c.mass;
    body->velocity = c.velocity;
    MoveNonCarObject(object, 0.04f);
    const float g = 1.44927536f * 0.04f;
    EXPECT_NEAR(body->step_weight.v[1], -g, 1e-7f);
    EXPECT_NEAR(body->velocity.v[0], c.vx_after, 1e-6f) << c.mass;
    if (c.mass > 1) {
      EXPECT_NEAR(body->velocity.v[1], -g * (1 - 2 * 6.9f * 0.0005f * 0.04f / 5), 1e-6f);
    }
    ZoltRemoveBody(body);
    ClearActiveNonCars();
    object->driver = kDriver_free;
  }
}

TEST_F(NonCarTest, TumbleOnlyWhenTouchingAndFastAboutTheGroundAxisAndNeverPast20) {
  tNon_car_spec* object = MakeNonCarPhysical(Object("&00C0001"));
  ASSERT_NE(object, nullptr);
  tCollision_object* body = object->collision_object;
  const qv_vector3 v{{1, 0, 0}};
  auto tumble = [&](uint32_t flags, qv_vector3 spin, float factor, float threshold) {
    body->asleep = 0;
    body->flags = flags;
    body->angular_velocity = spin;
    AddTumbleSpin(body, &v, factor, threshold);
    return body->angular_velocity;
  };
  // Not touching, or too slow: nothing.
  EXPECT_EQ(tumble(0, {}, 1, 0.5f).v[2], 0);
  EXPECT_EQ(tumble(kZolt_body_touched_world, {}, 1, 1.5f).v[2], 0);
  // No collected face: about the world's up crossed with v, -z, by
  // (box z size / 2 / inertia z) x mass x factor x 0.1 x (|v| - threshold).
  const float expected = -(0.6f * 0.5f / body->inertia.v[2]) * body->mass * 0.001f * 0.5f;
  qv_vector3 w = tumble(kZolt_body_touched_world, {}, 0.01f, 0.5f);
  EXPECT_NEAR(w.v[2], expected, 1e-6f);
  EXPECT_EQ(w.v[0], 0);
  // Touched by another body alone (hit in the air by a car) it tumbles too.
  body->friction_bits = 2;
  EXPECT_NEAR(tumble(0, {}, 0.01f, 0.5f).v[2], expected, 1e-6f);
  body->friction_bits = 0;
  // Already spinning faster than 1.5 about that axis: no more.
  EXPECT_EQ(tumble(kZolt_body_touched_world, {{0, 0, -1.6f}}, 0.01f, 0.5f).v[2], -1.6f);
  // A large factor stops at 20 radians a second.
  w = tumble(kZolt_body_touched_world, {}, 1000, 0.5f);
  EXPECT_NEAR(std::sqrt(w.v[0] * w.v[0] + w.v[1] * w.v[1] + w.v[2] * w.v[2]), 20, 1e-4f);
}

TEST_F(NonCarTest, ARestingObjectGoesBackToItsCellUnlessItLiesOnAnAwakeCar) {
  tNon_car_spec* alone = MakeNonCarPhysical(Object("&00C0001", 50, 50));
  tNon_car_spec* on_car = MakeNonCarPhysical(Object("&00C0002", 0, 0));
  ASSERT_TRUE(alone && on_car);
  tCar_spec* car = world_->AddCar(0, 0, kDriver_opponent, DrivingWorld::BuildSampleCar, 0.02f);
  car->collision_object->asleep = 0;
  alone->collision_object->asleep = on_car->collision_object->asleep = 1;
  RunPhysicalNonCars(999);
  EXPECT_EQ(gActive_non_car_count, 2);  // the check runs once a second
  RunPhysicalNonCars(1);
  ASSERT_EQ(gActive_non_car_count, 1);
  EXPECT_EQ(gActive_non_car_list[0], on_car);
  EXPECT_EQ(alone->driver, kDriver_free);
  qv_actor* actor = alone->car_master_actor;
  EXPECT_EQ(actor->type_data, nullptr);
  EXPECT_NE(actor->parent, gMoving_actors_root);
  EXPECT_EQ(ZoltGetBodyState(alone->collision_object), kZolt_state_none);
  // Back in its cell it can be made physical again.
  EXPECT_NE(MakeNonCarPhysical(actor), nullptr);
}

TEST_F(NonCarTest, AnObjectBelowTheWorldOrLostSleeps) {
  tNon_car_spec* low = MakeNonCarPhysical(Object("&00C0001"));
  tNon_car_spec* lost = MakeNonCarPhysical(Object("&00C0002"));
  ASSERT_TRUE(low && lost);
  low->car_master_actor->t.t.mat.m[3][1] = -11;
  lost->car_master_actor->t.t.mat.m[3][1] = NAN;
  for (tNon_car_spec* o : {low, lost}) o->collision_object->asleep = 0;
  RunPhysicalNonCars(1000);
  // Both fell asleep; alone, they went back at once.
  EXPECT_EQ(gActive_non_car_count, 0);
  EXPECT_FLOAT_EQ(lost->car_master_actor->t.t.mat.m[3][0], 2000);
  EXPECT_FLOAT_EQ(lost->car_master_actor->t.t.mat.m[3][1], 0);
  EXPECT_FLOAT_EQ(lost->car_master_actor->t.t.mat.m[1][1], 1);
}

// A state received for an object goes into its body at the sub-step it is
// stamped with; one stamped a sub-step ahead moves only its actor, the body
// held asleep by the network for that sub-step.
TEST_F(NonCarTest, AStateOneSubStepEarlyMovesTheActorOnly) {
  for (uint32_t ahead : {0u, 40u}) {
    SCOPED_TRACE(ahead);
    tNon_car_spec* object = MakeNonCarPhysical(Object(ahead ? "&00C0002" : "&00C0001"));
    ASSERT_NE(object, nullptr);
    tCollision_object* body = object->collision_object;
    body->asleep = 0;
    tCollision_object moved = *body;
    moved.matrix.m[3][0] += 2;
    const int size = PackBodyTreePhysics(&moved, object->net_state_tree);
    ASSERT_GT(size, 0);
    object->net_state_tree_size = uint8_t(size);
    object->net_state_time = ZoltGetWorld()->clock + ahead;
    object->net_state_pending = 1;
    const float body_x = body->matrix.m[3][0];
    BeforePhysicsStep();
    EXPECT_EQ(object->net_state_pending, 0);
    EXPECT_FLOAT_EQ(body->matrix.m[3][0], ahead ? body_x : body_x + 2);
    if (ahead) {
      EXPECT_FLOAT_EQ(object->car_master_actor->t.t.mat.m[3][0], body_x + 2);
      EXPECT_NE(body->asleep & 2, 0);
    }
  }
}

// An object a car touches during the frame's step joins the tick's list at
// once: the step's end gives it a direction like every other.
TEST_F(NonCarTest, AnObjectMadePhysicalDuringTheStepIsTreatedLikeTheOthersAtItsEnd) {
  static qv_actor* touched;
  touched = Object("&00C0001", 3);
  const tAi_calls saved = gAi_calls;
  gAi_calls.advance_drone_frame_counter = [] {
    if (touched && !touched->type_data) MakeNonCarPhysical(touched);
  };
  world_->Frame();
  gAi_calls = saved;
  auto* object = static_cast<tNon_car_spec*>(touched->type_data);
  ASSERT_NE(object, nullptr);
  EXPECT_FLOAT_EQ(object->direction.v[2], -1);  // at rest: the actor's forward
  touched = nullptr;
}

// One released during the step leaves the tick's list at once: the step's end
// no longer walks it.
TEST_F(NonCarTest, AnObjectDeactivatedDuringTheStepIsNotWalkedAtItsEnd) {
  static qv_actor* released;
  released = Object("&00C0001", 3);
  tNon_car_spec* object = MakeNonCarPhysical(released);
  ASSERT_NE(object, nullptr);
  object->direction = {{1, 0, 0}};
  const tAi_calls saved = gAi_calls;
  gAi_calls.advance_drone_frame_counter = [] {
    if (released && released->type_data) DeactivateNonCar(released);
  };
  world_->Frame();
  gAi_calls = saved;
  released = nullptr;
  EXPECT_EQ(gActive_non_car_count, 0);
  EXPECT_FLOAT_EQ(object->direction.v[0], 1);  // not turned to the actor's forward
}

// A debris clone waiting under the run-time root has no replay key; at rest
// it goes back there, not into the cell it lies in.
TEST_F(NonCarTest, ADebrisCloneHasNoReplayKeyAndRestsUnderTheRunTimeRoot) {
  qv_actor* clone = Object("&00C0012.ACT");
  QvActorRelink(gUnrendered_actors_root, clone);
  qv_actor* placed = Object("&00C0013.ACT", 0, 20);
  tNon_car_spec* debris = MakeNonCarPhysical(clone);
  tNon_car_spec* object = MakeNonCarPhysical(placed);
  ASSERT_TRUE(debris && object);
  EXPECT_EQ(debris->car_ID, 0xFFFF);
  EXPECT_EQ(object->car_ID, 13);
  EXPECT_EQ(clone->parent, gMoving_actors_root);
  debris->collision_object->asleep = object->collision_object->asleep = 1;
  RunPhysicalNonCars(1000);
  EXPECT_EQ(gActive_non_car_count, 0);
  EXPECT_EQ(clone->parent, gUnrendered_actors_root);
  EXPECT_EQ(placed->parent, cell_);
}

// The replay's matrix moves an object's actor; one outside the world root
// goes under the cell that now holds it, one under the world root stays.
TEST_F(NonCarTest, AReplayedMatrixMovesAnObjectIntoTheCellThatHoldsIt) {
  qv_matrix34 m;
  QvMatrix34Identity(&m);
  m.m[3][0] = 7;
  for (qv_actor* parent : {gUnrendered_actors_root, gMoving_actors_root, cell_}) {
    qv_actor* actor = Object("&00C0001");
    QvActorRelink(parent, actor);
    MoveNonCarActor(actor, &m);
    EXPECT_FLOAT_EQ(actor->t.t.mat.m[3][0], 7);
    EXPECT_EQ(actor->t.type, QV_TRANSFORM_MATRIX34);
    EXPECT_EQ(actor->parent, parent == gMoving_actors_root ? gMoving_actors_root : cell_);
  }
}

TEST_F(NonCarTest, TheFacesCollectedAreTheBodysOnlyWhileStillItsOwn) {
  tNon_car_spec* object = MakeNonCarPhysical(Object("&00C0001"));
  ASSERT_NE(object, nullptr);
  tCollision_object* body = object->collision_object;
  tCollision_face* first = nullptr;
  EXPECT_EQ(GetCarFaceList(object, &first), 0);  // made stale on activation
  body->face_first = 0;
  body->face_last = 2;
  body->face_stamp = uint16_t(ZoltGetWorld()->face_generation);
  EXPECT_EQ(GetCarFaceList(object, &first), 2);
  EXPECT_EQ(first, &ZoltGetWorld()->faces[0]);
}

}  // namespace
