// The world step: the clock, sub-steps, extrapolation, the callbacks in
// order, weight, drag, buoyancy, and a body falling through empty space.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "physics/zolt/zolt_local.h"
#include "physics_fixture.h"

// The game's medium volumes, as the tests make them.
struct tSpecial_volume {
  float gravity;
  // The two volumes used below have the same gravity, so it is this value alone that makes one of
  // them dense.
  float viscosity;
};

namespace {

std::vector<std::string> gLog;
// What LogHalted and LogCollided return to the step. With 0 a sleeping body goes on moving and a
// touched resting body stays at rest; with 1 the first is put to rest and the second starts to
// move.
int gHalt_answer;
int gCollided_answer;

void LogSubStep() { gLog.push_back("sub-step"); }
void LogAfterCollisions() { gLog.push_back("after collisions"); }
void LogMoved(tCollision_object*, int span) { gLog.push_back("moved " + std::to_string(span)); }
int LogHalted(tCollision_object*) {
  gLog.push_back("halted");
  return gHalt_answer;
}
int LogCollided(tCollision_object*, tCollision_object* other) {
  gLog.push_back(other ? "collided with a body" : "collided with the world");
  return gCollided_answer;
}
void LogNotice(tCollision_object*, tCollision_object*) { gLog.push_back("game notice"); }
void LogPipe(tCollision_object*) { gLog.push_back("pipe"); }

// World and game services are global, so both are cleared before and after each test. A test often
// registers a services struct that is its own local, and that registration must not outlive it.
class ZoltStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZoltResetWorld();
    ZoltSetGameServices(nullptr);
    gLog.clear();
    gHalt_answer = 1;
    gCollided_answer = 1;
    world_.contact_notice = LogNotice;
    // Filled by position, so the order must follow the declaration of tPhysics_callbacks. It holds
    // the address of world_, which lets a test change world_ after SetUp and still have the step
    // see it.
    callbacks_ = {&world_, LogSubStep, LogAfterCollisions, LogMoved, LogHalted, LogCollided};
  }
  void TearDown() override {
    ZoltResetWorld();
    ZoltSetGameServices(nullptr);
  }
  // Adds a moving body with a velocity and no weight.
  void AddMoving(BodyWithActor& b, qv_vector3 velocity) {
    // A failed ASSERT returns from this helper only; the calling test carries on with a body that
    // was not added.
    ASSERT_EQ(ZoltAddBodyMoving(b.get(), nullptr, &velocity, nullptr), kZolt_ok);
  }
  // Steps from now over span milliseconds and returns how many sub-steps ran. The count comes from
  // the log, which is cleared first, so it is 0 when a test has put another function in place of
  // LogSubStep.
  int Step(uint32_t now, uint32_t span) {
    gLog.clear();
    ZoltStepWorld(&callbacks_, now, span);
    int sub_steps = 0;
    for (const std::string& s : gLog) sub_steps += s == "sub-step";
    return sub_steps;
  }
  tWorld_callbacks world_{};
  tPhysics_callbacks callbacks_{};
};

TEST_F(ZoltStepTest, TheClockJumpsToAMultipleOfFortyAndActorsAreShownAtTheEnd) {
  BodyWithActor b;
  AddMoving(b, V(1, 0, 0));
  // The start, 1005, is rounded down to 1000 and the end, 1035, is reached by whole sub-steps of
  // 40, so one sub-step carries the clock to 1040. The body is then 5 ms ahead of the time asked
  // for, and only its actor is moved back.
  EXPECT_EQ(Step(1005, 30), 1);
  EXPECT_EQ(ZoltGetWorld()->clock, 1040u);
  EXPECT_FLOAT_EQ(b->matrix.m[3][0], 0.04f);
  EXPECT_NEAR(b.ActorMatrix().m[3][0], 0.035f, 1e-6);  // moved back by 0.005 s
  EXPECT_EQ(ZoltGetWorld()->extrapolated, 1);
  EXPECT_EQ(ZoltGetWorld()->remaining, 1);
  EXPECT_EQ(ZoltGetWorld()->stepping, 0);
}

TEST_F(ZoltStepTest, FiveSubStepsAtMostAndTheLagIsDropped) {
  BodyWithActor b;
  AddMoving(b, V(1, 0, 0));
  // The span asks for 1500, but five sub-steps end at 1200. The clock is now behind the time asked
  // for, and the actor is shown exactly where the body is instead of being carried forward.
  EXPECT_EQ(Step(1000, 500), 5);
  EXPECT_EQ(ZoltGetWorld()->clock, 1200u);
  EXPECT_EQ(ZoltGetWorld()->extrapolated, 0);
  EXPECT_NEAR(b.ActorMatrix().m[3][0], 0.2f, 1e-6);
  EXPECT_EQ(b.ActorMatrix().m[3][0], b->matrix.m[3][0]);
  // The next call starts from now, rounded down: 1480 to 1560 in two sub-steps.
  EXPECT_EQ(Step(1500, 40), 2);
  EXPECT_EQ(ZoltGetWorld()->clock, 1560u);
  // Seven sub-steps at speed 1 put the body at 0.28. The clock is 20 ms past the requested 1540,
  // which takes 0.02 off what the actor shows.
  EXPECT_NEAR(b.ActorMatrix().m[3][0], 0.28f - 0.02f, 1e-6);
}

TEST_F(ZoltStepTest, ASpanOfZeroOnlyShowsTheBodiesAgain) {
  BodyWithActor b;
  AddMoving(b, V(1, 0, 0));
  Step(1005, 30);
  b.actor.t.t.mat.m[3][0] = 50;  // whatever the actor showed is rewritten
  EXPECT_EQ(Step(1035, 0), 0);
  EXPECT_TRUE(gLog.empty());
  EXPECT_EQ(ZoltGetWorld()->clock, 1040u);
  EXPECT_NEAR(b.ActorMatrix().m[3][0], 0.035f, 1e-6);
  // The time asked for now equals the clock, so there is nothing to move back and the actor gets
  // the body's own place.
  EXPECT_EQ(Step(1040, 0), 0);
  EXPECT_FLOAT_EQ(b.ActorMatrix().m[3][0], 0.04f);
  EXPECT_EQ(ZoltGetWorld()->extrapolated, 0);
}

TEST_F(ZoltStepTest, ASuspendedWorldDoesNotStep) {
  BodyWithActor b;
  AddMoving(b, V(1, 0, 0));
  ZoltSuspendWorld();
  EXPECT_EQ(Step(1000, 40), 0);
  EXPECT_TRUE(gLog.empty());
  EXPECT_EQ(b->matrix.m[3][0], 0);
}

TEST_F(ZoltStepTest, WeightIsAddedEverySubStepByFactorAndGravity) {
  struct Case {
    double weight;
    float gravity;
    float dv;
  } cases[] = {{0, 1, 0}, {1, 1, -0.05681159f}, {1, 2, -0.11362318f}, {0.5, 1, -0.028405795f}};
  for (const Case& c : cases) {
    ZoltResetWorld();
    tZolt_game_services services{};
    services.gravity_multiplier = &c.gravity;
    // The multiplier is handed over as a pointer into the cases array, which lives as long as the
    // loop.
    ZoltSetGameServices(&services);
    BodyWithActor b;
    AddMoving(b, V(0, 0, 0));
    ZoltSetBodyParam(b.get(), kZolt_param_weight, c.weight);
    Step(1000, 80);
    // One sub-step of weight is 9.8 / 6.9 * 0.04 = 0.0568, and a span of 80 runs two of them. The
    // step_weight checked next holds the share of a single sub-step, not the sum.
    EXPECT_NEAR(b->velocity.v[1], 2 * c.dv, 1e-7) << c.weight << " " << c.gravity;
    EXPECT_NEAR(b->step_weight.v[1], c.weight ? c.dv : 0, 1e-7);
    // The game can add the same weight once more.
    ZoltApplyGravityStep(ZoltGetFirstBody());
    EXPECT_NEAR(b->velocity.v[1], 3 * c.dv, 1e-7);
  }
}

TEST_F(ZoltStepTest, CallbacksComeInTheirOrder) {
  BodyWithActor a, b, c;
  AddMoving(a, V(0, 0, 0));
  AddMoving(b, V(1, 0, 0));
  ZoltAddBody(c.get());  // at rest: not reported
  ZoltSetBodyParam(a.get(), kZolt_param_record_matrix, 1);
  tZolt_game_services services{};
  services.pipe_body_matrix = LogPipe;
  ZoltSetGameServices(&services);
  // The span covers two sub-steps, yet each moving body is reported once, after the last of them,
  // with the whole 80. The pipe service is called only for the body that has matrix recording
  // switched on.
  Step(1000, 80);
  EXPECT_EQ(gLog, (std::vector<std::string>{"sub-step", "after collisions", "sub-step", "after collisions", "moved 80",
                                            "pipe", "moved 80"}));
}

TEST_F(ZoltStepTest, AnAsleepMovingBodyIsHaltedWhenTheGameAgrees) {
  BodyWithActor b, no_halting;
  qv_vector3 zero = V(0, 0, 0);
  ZoltAddBody(b.get());
  ZoltSetBodyMoving(b.get(), &zero, nullptr, 1);
  ZoltSetTreeAsleep(b.get(), 1);
  ZoltAddBody(no_halting.get());
  // The last argument forbids halting. This body sleeps just like the other, but the game is never
  // asked about it, so each step logs a single "halted" and it stays in the moving state.
  ZoltSetBodyMoving(no_halting.get(), &zero, nullptr, 0);
  ZoltSetTreeAsleep(no_halting.get(), 1);
  gHalt_answer = 0;
  Step(1000, 40);
  EXPECT_EQ(gLog, (std::vector<std::string>{"sub-step", "after collisions", "halted"}));
  EXPECT_EQ(ZoltGetBodyState(b.get()), kZolt_state_moving);
  // A refusal is not remembered: the body is still asleep and still moving, so the next step asks
  // again.
  gHalt_answer = 1;
  Step(1040, 40);
  EXPECT_EQ(gLog.back(), "halted");
  EXPECT_EQ(ZoltGetBodyState(b.get()), kZolt_state_at_rest);
  EXPECT_TRUE(b->flags & kZolt_body_at_rest);
  EXPECT_EQ(ZoltGetBodyState(no_halting.get()), kZolt_state_moving);
}

TEST_F(ZoltStepTest, TheContactNoticeIsWrappedForTheStep) {
  BodyWithActor b;
  ZoltAddBody(b.get());
  static tCollision_object* touched;
  touched = b.get();
  // During the step the world's contact_notice is a wrapper that calls the game's own notice first
  // and then the collided callback, whose answer decides whether the resting body starts to move.
  // The body is kept in a static because a lambda used as a plain function pointer cannot capture.
  // This function also takes the place of LogSubStep, so no "sub-step" is logged.
  callbacks_.per_sub_step = [] { ZoltGetWorld()->callbacks->world->contact_notice(touched, nullptr); };
  gCollided_answer = 0;
  Step(1000, 40);
  EXPECT_EQ(gLog, (std::vector<std::string>{"game notice", "collided with the world", "after collisions"}));
  EXPECT_EQ(ZoltGetBodyState(b.get()), kZolt_state_at_rest);
  EXPECT_EQ(world_.contact_notice, LogNotice);  // restored
  gCollided_answer = 1;
  Step(1040, 40);
  EXPECT_EQ(ZoltGetBodyState(b.get()), kZolt_state_moving);
  EXPECT_TRUE(b->slot->flags & kZolt_slot_halting_allowed);
}

// Only a body lying at rest is woken by a touch: one whose actor the game
// placed for the sub-step keeps going as the game set it.
TEST_F(ZoltStepTest, ATouchWakesARestingBodyNotOnePlacedByTheGame) {
  // The two bodies meet, so a contact is solved, and a solve without a workspace ends the process.
  // The memory is static because TearDown does not take the workspace back from the solver.
  static std::vector<uint8_t> workspace(200000);
  ZoltInitWorkspace(workspace.data(), workspace.size());
  tCollision_shape* spheres[2];
  for (tCollision_shape*& s : spheres) {
    s = ZoltNewSphereShape(QV_MEMORY_APPLICATION);
    s->sphere.radius = 0.5f;
    s->sphere.centre = V(0, 0, 0);
    ZoltPrepareShape(s);
  }
  BodyWithActor mover, placed;
  mover->shapes = spheres[0];
  placed->shapes = spheres[1];
  mover->matrix = mover.actor.t.t.mat = Translation(-1.5f, 0, 0);
  for (BodyWithActor* b : {&mover, &placed}) ZoltCalcBodyBounds(b->get());
  // At 30 units a second the mover covers 1.2 in a sub-step, which would take it from -1.5 to
  // -0.3. Two spheres of radius 0.5 touch when their centres are 1 apart, so it meets the one at
  // the origin at about -1.
  AddMoving(mover, V(30, 0, 0));
  AddMoving(placed, V(0, 0, 0));
  placed->dormant = kZolt_dormant_placed;
  Step(1000, 40);
  EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "collided with a body"), 0);
  // The body was already added as moving, so its state would not show a wake-up. Waking by touch
  // sets this flag, as the contact notice test checks, and its absence is the proof.
  EXPECT_FALSE(placed->slot->flags & kZolt_slot_halting_allowed);
  EXPECT_LT(mover->matrix.m[3][0], -0.4f);  // the two met: the mover fell short of -0.3
  // The world is emptied before the shapes are freed, since its bodies point at them.
  ZoltResetWorld();
  for (tCollision_shape* s : spheres) ZoltFreeShape(s);
}

TEST_F(ZoltStepTest, AGameMovedRestingBodyTakesItsNewPlace) {
  BodyWithActor b;
  ZoltAddBody(b.get());
  ZoltSetTreeAsleep(b.get(), 1);
  Step(1000, 40);
  EXPECT_EQ(b->asleep, 1);
  qv_matrix34 m = Translation(0, 3, 0);
  ASSERT_EQ(ZoltSetBodyMatrix(b.get(), &m), kZolt_ok);
  Step(1040, 40);
  EXPECT_EQ(b->matrix.m[3][1], 3);
  EXPECT_EQ(b->asleep, 1);  // still at rest
  EXPECT_EQ(b->dormant, 0);
}

TEST_F(ZoltStepTest, ASpinningBodyTurnsAboutItsCentreOfMassAndKeepsItsSpin) {
  BodyWithActor b;
  b->centre_of_mass = V(1, 0, 0);
  qv_vector3 zero = V(0, 0, 0), spin = V(0, 10, 0);
  ZoltAddBodyMoving(b.get(), nullptr, &zero, &spin);
  Step(1000, 40);
  // 0.4 radians about y, given to the engine in 16-bit angles.
  float angle = std::atan2(-b->matrix.m[0][2], b->matrix.m[0][0]);
  // Row 0 of the matrix is where the body's x axis points. A turn by t about y takes it to (cos t,
  // 0, -sin t), which is why the angle is read with the sign of m[0][2] reversed.
  EXPECT_NEAR(angle, 0.4f, 2e-3);
  EXPECT_NEAR(b->angular_velocity.v[1], 10, 1e-4);
  qv_vector3 centre;
  // The centre of mass is given in body space. For it to stay at x = 1 in the world while the body
  // turns, the body's origin has to travel around it, so the translation row changes too.
  QvMatrix34ApplyPoint(&centre, &b->centre_of_mass, &b->matrix);
  EXPECT_NEAR(centre.v[0], 1, 1e-5);
  EXPECT_NEAR(centre.v[2], 0, 1e-5);
  EXPECT_NEAR(b->world_centre.v[0], 1, 1e-5);
  // Extrapolated back by 0.005 s: turned back by 0.05 radians, centre in place.
  Step(1035, 0);
  const qv_matrix34& a = b.ActorMatrix();
  EXPECT_NEAR(std::atan2(-a.m[0][2], a.m[0][0]), angle - 0.05f, 2e-3);
  QvMatrix34ApplyPoint(&centre, &b->centre_of_mass, &a);
  EXPECT_NEAR(centre.v[0], 1, 1e-5);
}

// A body released in empty space falls under the weight of 9.8 m/s^2 at the
// world scale of 6.9 and, with drag, towards its terminal speed.
TEST_F(ZoltStepTest, AReleasedBodyFallsWithGravityAndDrag) {
  struct Case {
    double drag;
    float mass;
  } cases[] = {{0, 1}, {500, 1}, {500, 4}};
  for (const Case& c : cases) {
    ZoltResetWorld();
    BodyWithActor b;
    b->mass = c.mass;
    qv_matrix34 start = Translation(0, 100, 0);
    ZoltSetBodyAndActorMatrix(b.get(), &start);
    ASSERT_EQ(ZoltAddBodyMoving(b.get(), &start, nullptr, nullptr), kZolt_ok);
    ZoltSetBodyParam(b.get(), kZolt_param_weight, 1.0);
    ZoltSetBodyParam(b.get(), kZolt_param_drag, c.drag);
    // The same sub-steps worked by hand: weight, then drag, then the move.
    double v = 0, y = 100, k = c.drag * 0.00002;
    for (uint32_t frame = 0; frame < 75; ++frame) {  // three seconds at 25 frames a second
      // Each call starts where the last one ended and spans exactly 40, so every frame is one
      // sub-step and the hand-worked loop stays in time with the world.
      ZoltStepWorld(&callbacks_, 1000 + 40 * frame, 40);
      v -= 0.05681159;
      // The factor is capped at 1, so drag can at most stop the body within a sub-step and never
      // turn it back.
      v -= v * std::min(1.0, k * std::fabs(v) * 6.9 / c.mass);
      y += v * 0.04;
    }
    EXPECT_NEAR(b->velocity.v[1], v, 1e-4 * std::fabs(v)) << c.drag;
    EXPECT_NEAR(b->matrix.m[3][1], y, 1e-3) << c.drag;
    EXPECT_EQ(b->velocity.v[0], 0);
    if (c.drag == 0) {
      EXPECT_NEAR(v, -3 * 9.8 / 6.9, 1e-3);  // g t at the world scale
      // The move uses the speed already raised by this sub-step's weight, so the distances add up
      // as 1 + 2 + ... + 75 = 2850 parts, about 6.48 units in all.
      EXPECT_NEAR(100 - y, 0.04 * 0.05681159 * 75 * 76 / 2, 1e-3);
    } else {
      double terminal = std::sqrt(0.05681159 * c.mass / (6.9 * k));
      // This formula gives the speed at which drag takes off exactly one sub-step of weight,
      // measured before the drag. The stored speed is taken after it and settles one weight lower:
      // for mass 1 about 0.851 against 0.907. The tolerance of a tenth covers that and the last of
      // the approach.
      EXPECT_NEAR(-b->velocity.v[1], terminal, 0.1 * terminal) << c.drag;
    }
  }
}

// ---------------------------------------------------------------- media
tSpecial_volume gWater{0.5f, 3.0f};  // dense
tSpecial_volume gMist{0.5f, 1.0f};   // not dense
tSpecial_volume* gInside;
float gDepth;

void VolumeMedium(const tSpecial_volume* v, qv_scalar* gravity, qv_scalar* viscosity) {
  *gravity = v->gravity;
  *viscosity = v->viscosity;
}
// Where the body lies plays no part in these tests: it gets whatever volume and depth the test has
// put in gInside and gDepth before the step.
void UpdateVolume(tCollision_object* b) { b->special_volume = gInside; }
void DepthFraction(tCollision_object* b) { b->immersion = gDepth; }

class ZoltMediumTest : public ZoltStepTest {
 protected:
  void SetUp() override {
    ZoltStepTest::SetUp();
    services_.volume_medium = VolumeMedium;
    services_.update_body_special_volume = UpdateVolume;
    services_.water_depth_fraction = DepthFraction;
    // This has to follow the base SetUp, which clears the services.
    ZoltSetGameServices(&services_);
  }
  void AddInMedium(BodyWithActor& b, double weight, double buoyancy) {
    AddMoving(b, V(0, 0, 0));
    ZoltSetBodyParam(b.get(), kZolt_param_medium, 1);
    ZoltSetBodyParam(b.get(), kZolt_param_weight, weight);
    ZoltSetBodyParam(b.get(), kZolt_param_buoyancy, buoyancy);
    // The surface is level and passes through height 0. The righting test depends on this normal
    // being straight up.
    b->surface_normal = V(0, 1, 0);
    b->surface_distance = 0;
  }
  tZolt_game_services services_{};
};

TEST_F(ZoltMediumTest, WeightTakesTheVolumesGravityAndBuoyancy) {
  struct Case {
    tSpecial_volume* volume;
    float depth;
    double buoyancy;
    float dv;
  } cases[] = {
      {&gMist, 1.0f, 0, 0.5f * -0.05681159f},
      {&gMist, 0.5f, 0, 0.5f * 0.5f * -0.05681159f},
      {&gWater, 0.5f, 2, ((1 - 0.5f) * 0.5f * 2 - 1.4202899f) * 0.04f},
      {nullptr, 1.0f, 2, -0.05681159f},
  };
  for (const Case& c : cases) {
    ZoltResetWorld();
    gInside = c.volume;
    gDepth = c.depth;
    BodyWithActor b;
    AddInMedium(b, 1, c.buoyancy);
    Step(1000, 40);
    // In the mist, weight is scaled by the volume's gravity and again by the depth: half of 0.0568
    // when fully under, a quarter at half depth. In the dense volume the full weight stays and
    // buoyancy works against it: (0.5 - 1.4203) * 0.04 = -0.0368. With no volume, depth and
    // buoyancy change nothing.
    EXPECT_NEAR(b->step_weight.v[1], c.dv, 1e-6) << c.depth << " " << c.buoyancy;
    EXPECT_EQ(b->immersion, c.depth);
  }
}

TEST_F(ZoltMediumTest, EnteringADenseMediumBrakesOnce) {
  gInside = &gWater;
  gDepth = 1;
  BodyWithActor b;
  // Without weight or buoyancy, drag is all that can change the speed.
  AddInMedium(b, 0, 0);
  qv_vector3 fast = V(10, 0, 0);
  ZoltSetBodyMoving(b.get(), &fast, nullptr, 0);
  Step(1000, 40);  // entering: the medium's drag and the entry drag
  float first = 10 - b->velocity.v[0];
  // The speed is put back to 10 so that both sub-steps brake from the same speed and their losses
  // can be compared.
  b->velocity = fast;
  Step(1040, 40);  // inside: the medium's drag alone
  float second = 10 - b->velocity.v[0];
  EXPECT_GT(first, 1.5f * second);
  EXPECT_GT(second, 0);
}

TEST_F(ZoltMediumTest, TheRightingTorqueStandsTheMainAxisUpAndSkipsAnAxisAlongTheNormal) {
  gInside = &gWater;
  gDepth = 0.5f;
  BodyWithActor tilted, upside_down;
  for (BodyWithActor* b : {&tilted, &upside_down}) (*b)->inertia = V(1, 2, 1);  // y is the main axis
  AddInMedium(tilted, 0, 1);
  qv_matrix34 turn;
  QvMatrix34RotateZ(&turn, 8192);  // 45 degrees
  ZoltSetBodyAndActorMatrix(tilted.get(), &turn);
  AddInMedium(upside_down, 0, 1);
  // A half turn about x. The main axis then lies along the surface normal, only reversed, which
  // leaves no direction to turn it in, so the spin must stay exactly zero. The other body, tilted
  // about z, must gain spin about z.
  qv_matrix34 flipped{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 0}}};  // its y axis points straight down
  ZoltSetBodyAndActorMatrix(upside_down.get(), &flipped);
  Step(1000, 40);
  for (qv_scalar s : upside_down->angular_velocity.v) EXPECT_EQ(s, 0);
  EXPECT_GT(std::fabs(tilted->saved_spin.v[2]), 0.1f);
}

}  // namespace
