// Twisting a car: which impacts twist, the quantised and limited angles,
// where points go, the steering bias, the full saved list and the untwist.
#include "cars/crush/twisting.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "cars/car_damage.h"
#include "cars/crush/crush_impacts.h"
#include "cars/crush/crush_processing.h"
#include "crush_test_car.h"
#include "game/data/general_parameters.h"
#include "game/hooks/up_calls.h"
#include "game/records/program_state.h"
#include "os/os.h"
#include "services/random.h"

namespace {

class Twisting : public CrushCarTest {
 protected:
  tCrush_impact Impact(float centre_z, qv_vector3 direction, float amount, int32_t seed = 1) {
    tCrush_impact impact{};
    impact.count = 1;
    impact.centre = impact.points[0] = {{0, 0, centre_z}};
    impact.direction = direction;
    impact.amount = amount;
    impact.seed = seed;
    return impact;
  }
  // A side blow on the rear (z above twist_high) of the given strength.
  int SideBlow(float centre_z, float amount) {
    const tCrush_impact impact = Impact(centre_z, {{1, 0, 0}}, amount);
    return TwistCarFromImpact(&car_, &impact);
  }
};

TEST_F(Twisting, OnlyImpactsBeyondAThresholdPlaneTwist) {
  const auto before = Vertices(body_model_);
  for (float z : {-1.0f, 0.0f, 1.0f}) {
    EXPECT_EQ(SideBlow(z, 5), 0) << z;
    EXPECT_EQ(crush_.twisted, 0);
  }
  EXPECT_EQ(Vertices(body_model_)[0].v[0], before[0].v[0]);
  EXPECT_EQ(SideBlow(1.5f, 5), 1);
  EXPECT_EQ(crush_.twisted, 1);
  EXPECT_EQ(car_.pristine, 0);
}

TEST(TwistAngles, AreQuantisedAndLimitedOnBothSides) {
  struct Case {
    uint16_t angle, limit, quantised;
  } cases[] = {
      {0, 12740, 0},
      {3639, 12740, 0},
      {3640, 12740, 3640},
      {12000, 12740, 10920},
      {12741, 12740, 12740},
      {16000, 12740, 12740},
      {40000, 12740, 52796},
      {52795, 12740, 52796},
      // Negative angles within the limit keep their truncation, which can
      // round them a step past it.
      {52796, 12740, 50960},
      {53000, 12740, 50960},
      {54600, 12740, 54600},
      {65000, 12740, 61880},
      {56436, 9100, 54600},
      {58000, 9100, 54600},
      {9101, 9100, 9100},
      {60000, 9100, 58240},
  };
  for (const Case& c : cases) EXPECT_EQ(QuantiseTwistAngle(c.angle, c.limit), c.quantised) << c.angle;
}

TEST_F(Twisting, AHardSideBlowBendsByTheLimitAndAtTheLowEndSetsASteeringBias) {
  ASSERT_EQ(SideBlow(1.5f, 100), 1);
  EXPECT_EQ(crush_.twist.angles[1], 9100);  // 50 degrees
  EXPECT_EQ(crush_.twist.angles[0], 0);
  EXPECT_EQ(car_.steering_bias, 0);  // the high end
  UntwistCar(&car_);
  ASSERT_EQ(SideBlow(-1.5f, 100), 1);
  const float degrees = crush_.twist.angles[1] * 360.0f / 65536;
  EXPECT_FLOAT_EQ(car_.steering_bias, (degrees >= 180 ? degrees - 360 : degrees) * 0.03f);
  EXPECT_NE(car_.steering_bias, 0);
}

TEST_F(Twisting, ACarTwistsOnceAFrameAndNeverWhileTwisted) {
  ClearCrushQueues();
  crush_.impact_factor = 1;
  car_.damage_multiplier = 1;
  gCrush_settings.twist_chance = 100;
  gCrush_settings.car_impact_threshold = 0.0004f;
  const qv_vector3 rear = {{0, 0, 1.5f}}, side = {{5, 0, 0}}, end_on = {{0, 0, 5}};
  CrushFromCarImpact(&car_, 1, &rear, &side, 10);
  CrushFromCarImpact(&car_, 1, &rear, &end_on, 11);
  ProcessCrush();
  EXPECT_EQ(crush_.twisted, 1);
  EXPECT_EQ(crush_.twist.angles[1], 9100);  // the side blow's
  EXPECT_EQ(crush_.twist.angles[0], 0);     // the end-on blow did not twist again
  CrushFromCarImpact(&car_, 1, &rear, &end_on, 12);
  ProcessCrush();
  EXPECT_EQ(crush_.twist.angles[0], 0);
  EXPECT_EQ(crush_.twist.angles[1], 9100);
  ClearCrushQueues();
}

TEST_F(Twisting, PointsTurnRigidlyBeyondThePivotAndBlendToTheFarEnd) {
  const auto before = Vertices(body_model_);
  const qv_vector3 pivot = {{-1, 0, 1}};
  TwistCar(&car_, 0, 8190, 0, &pivot, -2);
  const tTwist& twist = crush_.twist;
  // A point behind the pivot plane turns with the twist matrix.
  qv_vector3 rear = {{1, 0, 2}};
  TwistPoint(&rear, &twist);
  qv_matrix34 m;
  QvMatrix34Translate(&m, 1, 0, -1);
  QvMatrix34PostRotateY(&m, 8190);
  QvMatrix34PostTranslate(&m, -1, 0, 1);
  qv_vector3 expected, at = {{1, 0, 2}};
  QvMatrix34ApplyPoint(&expected, &at, &m);
  EXPECT_NEAR(Distance(rear, expected), 0, 1e-5f);
  // The blend is continuous at the pivot plane and fades to nothing at the far end.
  qv_vector3 on_plane = {{1, 0.5f, 1}}, just_in = {{1, 0.5f, 0.9999f}};
  TwistPoint(&on_plane, &twist);
  TwistPoint(&just_in, &twist);
  EXPECT_NEAR(Distance(on_plane, just_in), 0, 1e-3f);
  qv_vector3 far = {{1, 0.5f, -2}}, beyond = {{0.3f, 0.2f, -2.5f}};
  TwistPoint(&far, &twist);
  TwistPoint(&beyond, &twist);
  EXPECT_NEAR(Distance(far, {{1, 0.5f, -2}}), 0, 1e-6f);
  EXPECT_EQ(beyond.v[2], -2.5f);
  // Vertices: the rear corners turned rigidly, the front ones (at far z) not moved.
  for (int v = 0; v < 8; ++v) {
    const uint8_t flags = body_vertices_[size_t(v)].flags;
    if (v & 4) {
      EXPECT_EQ(flags & (kCrush_vertex_twisted | kCrush_vertex_rigid), kCrush_vertex_twisted | kCrush_vertex_rigid);
      EXPECT_GT(Distance(body_model_->vertices[v].p, before[v]), 0.1f);
    } else {
      EXPECT_EQ(flags & kCrush_vertex_rigid, 0);
      EXPECT_NEAR(Distance(body_model_->vertices[v].p, before[v]), 0, 1e-6f);
    }
  }
  // The crush box is the body's box inset by 15 %.
  EXPECT_FLOAT_EQ(crush_.crush_box[2], -2 + 0.6f);
  EXPECT_FLOAT_EQ(crush_.crush_box[3], 1 - 0.3f);
}

TEST_F(Twisting, UntwistingStepsBackAndEndsWhereTheCarStarted) {
  const auto body = Vertices(body_model_);
  const auto door = Vertices(door_model_);
  const qv_vector3 wheels[4] = {car_.wheel_pos[0], car_.wheel_pos[1], car_.wheel_pos[2], car_.wheel_pos[3]};
  const qv_vector3 centre = body_.centre_of_mass;
  const qv_vector3 pivot = {{0, 0.5f, -1}};
  TwistCar(&car_, uint16_t(65536 - 7280), 0, 0, &pivot, 2);
  EXPECT_EQ(crush_shape_.point_count, 12);  // the four edges along z crossing the pivot plane
  EXPECT_NE(Distance(body_.centre_of_mass, centre), 0);
  float remaining = 0;
  const float turned = UntwistCarStep(&car_, 100, &remaining);
  EXPECT_FLOAT_EQ(turned, 800.0f / 65536);
  EXPECT_FLOAT_EQ(remaining, 2 * 7280.0f / 65536);
  EXPECT_EQ(crush_.twist.angles[0], 65536 - 7280 + 800);
  EXPECT_EQ(crush_.twisted, 1);
  UntwistCar(&car_);
  EXPECT_EQ(crush_.twist.angles[0], 0);
  EXPECT_EQ(crush_.twisted, 0);
  EXPECT_EQ(crush_shape_.point_count, 8);
  for (int v = 0; v < kBody_vertices; ++v) EXPECT_NEAR(Distance(body_model_->vertices[v].p, body[v]), 0, 1e-3f) << v;
  for (int v = 0; v < kDoor_vertices; ++v) EXPECT_NEAR(Distance(door_model_->vertices[v].p, door[v]), 0, 1e-3f) << v;
  for (int w = 0; w < 4; ++w) EXPECT_EQ(Distance(car_.wheel_pos[w], wheels[w]), 0);
  for (int s = 0; s < 8; ++s) EXPECT_EQ(Distance(samples_[s].target, hull_points_[s]), 0);
  EXPECT_EQ(Distance(body_.centre_of_mass, centre), 0);
  EXPECT_EQ(car_.steering_bias, 0);
}

TEST_F(Twisting, BlendedVerticesBeyondTheSavedListsRoomAreNotPutBack) {
  crush_.saved_vertex_capacity = 0;
  const auto before = Vertices(body_model_);
  const qv_vector3 pivot = {{0, 0.5f, -1}};
  TwistCar(&car_, 7280, 0, 0, &pivot, 2);
  EXPECT_EQ(crush_.saved_vertex_count, 0);
  const qv_vector3 blended = body_model_->vertices[9].p;  // z 0.5: in the blend
  EXPECT_GT(Distance(blended, before[9]), 1e-3f);
  EXPECT_EQ(body_vertices_[9].flags & kCrush_vertex_twisted, 0);
  UntwistCar(&car_);
  EXPECT_EQ(Distance(body_model_->vertices[9].p, blended), 0);
  EXPECT_NEAR(Distance(body_model_->vertices[0].p, before[0]), 0, 1e-4f);  // rigid: turned back
}

// An opponent the player rammed a moment ago is twisted: its twist's damage
// is paid to the player like a crash, and a twist that wastes it is
// announced and paid as a wasting.
TEST_F(Twisting, ATwistSoonAfterThePlayersRamIsPaidToThePlayer) {
  static std::vector<int> announced, credits, seconds;
  const tHeadup_calls saved = gHeadup_calls;
  gHeadup_calls.new_announcement = [](int n) { announced.push_back(n); };
  gHeadup_calls.award_credits = [](int amount) { credits.push_back(amount); };
  gHeadup_calls.award_time = [](int s) { seconds.push_back(s); };
  gProgram_state.difficulty = 0;
  gProgram_state.player_car.driver = kDriver_local_player;
  gGeneral.damage_credit_factor[0] = 1;
  gGeneral.damage_time_factor[0] = 0.1f;
  gGeneral.wasted_credits[0] = 1000;
  gGeneral.wasted_time_award[0] = 30;
  gWasted_explosion_chance = 0;
  struct Case {
    int damage;
    bool wasted;
  } const cases[] = {{20, false}, {99, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    announced.clear();
    credits.clear();
    seconds.clear();
    UntwistCar(&car_);
    for (tDamage_unit& unit : car_.damage_units) unit = {};
    car_.driver = kDriver_opponent;
    car_.damage_multiplier = 0.7f;
    gCrush_settings.twist_damage_min = gCrush_settings.twist_damage_max = c.damage;
    SnapshotCarForCrash(&car_);
    car_.last_hit_by = &gProgram_state.player_car;
    car_.last_hit_time = OsClockMs() - 100;
    const qv_vector3 pivot = {{0, 0.5f, -1}};
    TwistCar(&car_, 7280, 0, 0, &pivot, 2);
    EXPECT_EQ(car_.wasted, c.wasted ? 1 : 0);
    if (c.wasted) {
      EXPECT_EQ(announced, std::vector<int>{20});
      EXPECT_EQ(credits, std::vector<int>{1000});
      EXPECT_EQ(seconds, std::vector<int>{30});
    } else {
      // Each of the twelve units rose by 20, doubled for the victim: 480 points.
      EXPECT_EQ(car_.damage_units[kUnit_engine].level, 40);
      EXPECT_EQ(credits, std::vector<int>{500});
      EXPECT_EQ(seconds, std::vector<int>{50});
    }
  }
  gHeadup_calls = saved;
}

TEST_F(Twisting, ACarWithNoExtentToBendIsNotTwisted) {
  // A tree of no models has an inside-out box: the blend would divide by a
  // negative width and send the wheels to infinity.
  body_actor_->type = door_actor_->type = QV_ACTOR_NONE;
  qv_vector3 wheels[4];
  std::copy(car_.wheel_pos, car_.wheel_pos + 4, wheels);
  const qv_vector3 pivot = {{0, 0.5f, -1}};
  EXPECT_EQ(TwistCar(&car_, 7280, 0, 0, &pivot, 2), 0);
  body_actor_->type = door_actor_->type = QV_ACTOR_MODEL;
  EXPECT_EQ(crush_.twisted, 0);
  for (int w = 0; w < 4; ++w)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(car_.wheel_pos[w].v[k], wheels[w].v[k]) << w << k;
}

}  // namespace
