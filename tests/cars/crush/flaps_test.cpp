// Hinged flaps: the matrix against the hinge angle, the crease of a push,
// the seeded kick, the push limit, the limits with wrapping angles, opening,
// closing and swinging.
#include "cars/crush/flaps.h"

#include <gtest/gtest.h>

#include "cars/crush/crush_impacts.h"
#include "cars/crush/crush_processing.h"
#include "crush_test_car.h"
#include "physics/zolt/zolt.h"
#include "services/random.h"

namespace {

class Flaps : public CrushCarTest {
 protected:
  void SetUp() override {
    CrushCarTest::SetUp();
    ClearFlapRequests();
  }
  void TearDown() override {
    ClearFlapRequests();
    CrushCarTest::TearDown();
  }
  // A push towards the hinge along the door's face at its free edge.
  void PushEdge(float moved, int32_t seed, qv_vector3 dir = {{0, 0, -1}}) {
    PushFlapAtImpact(&car_, door_actor_, &dir, moved, kDoor_edge, seed);
  }
  void Open() {
    OpenFlap(door_actor_, &car_, 0);
    flap_.moved = 1;
  }
};

TEST_F(Flaps, PositiveAnglesTurnTheFreeEdgeOutwards) {
  for (uint16_t angle : {uint16_t(0), uint16_t(4096), uint16_t(16380), uint16_t(61440)}) {
    flap_.angle = angle;
    SetFlapMatrix(door_actor_);
    const qv_vector3 hinge = DoorPointInBody(kDoor_hinge_a);
    const qv_vector3 edge = DoorPointInBody(kDoor_edge);
    const float radians = angle * 6.2831853f / 65536;
    EXPECT_NEAR(Distance(hinge, body_model_->vertices[8].p), 0, 1e-5f) << angle;
    EXPECT_NEAR(edge.v[0], 1 + std::sin(radians), 1e-4f) << angle;  // the door's normal is +x
    EXPECT_NEAR(edge.v[2], -0.5f + std::cos(radians), 1e-4f) << angle;
  }
}

TEST_F(Flaps, APushAlongTheFaceCreasesAndAShallowOneDoesNot) {
  const auto before = Vertices(door_model_);
  // p . dir = 0.2 exactly: not across the face.
  const qv_vector3 shallow = {{0.9797959f, 0, -0.2f}};
  PushEdge(0.1f, 7, shallow);
  EXPECT_EQ(Vertices(door_model_)[4].v[0], before[4].v[0]);
  EXPECT_EQ(flap_.moved, 0);
  EXPECT_EQ(flap_.push, 0);

  PushEdge(0.1f, 7);
  const auto after = Vertices(door_model_);
  EXPECT_EQ(flap_.moved, 1);
  for (int v = 0; v < kDoor_vertices; ++v) {
    // Only along the door's normal, and not the hit row (s = 0) or the hinge row (beyond the crease, t = 0).
    EXPECT_EQ(after[v].v[1], before[v].v[1]);
    EXPECT_EQ(after[v].v[2], before[v].v[2]);
    if (v / 3 != 1) {
      EXPECT_EQ(after[v].v[0], before[v].v[0]) << v;
    }
  }
  // The crease row takes all of the push (s within q, or beyond it with t > 0).
  EXPECT_NE(after[4].v[0], before[4].v[0]);
  EXPECT_NEAR(std::fabs(flap_.push), 0.5f * std::sqrt(1.1f * 1.1f - 1), 1e-5f);
  // A closed flap asks once to open.
  ASSERT_EQ(gFlap_request_count, 1);
  EXPECT_EQ(gFlap_requests[0].actor, door_actor_);
  EXPECT_EQ(gFlap_requests[0].open, 1);
  PushEdge(0.1f, 8);
  EXPECT_EQ(gFlap_request_count, 1);
}

TEST_F(Flaps, TheKickDirectionFollowsTheSeedAlone) {
  const auto start = Vertices(door_model_);
  auto push_with = [&](int32_t seed) {
    for (int v = 0; v < kDoor_vertices; ++v) door_model_->vertices[v].p = start[v];
    flap_.push = 0;
    PushEdge(0.1f, seed);
    return flap_.push;
  };
  bool outwards = false, inwards = false;
  for (int32_t seed = 1000; seed < 60000; seed += 4099) {
    const float push = push_with(seed);
    EXPECT_EQ(push_with(seed), push) << seed;
    (push > 0 ? outwards : inwards) = true;
  }
  EXPECT_TRUE(outwards && inwards);
}

TEST_F(Flaps, PushesPastTheLimitEndTheFlapsFreedom) {
  flap_.push_limit = 0.1f;
  PushEdge(0.1f, 3);
  const float w = 0.5f * std::sqrt(1.1f * 1.1f - 1);
  EXPECT_EQ(flap_.free, 0);
  EXPECT_NEAR(std::fabs(flap_.push), w, 1e-5f);  // the full sum is kept
  const auto creased = Vertices(door_model_);
  PushEdge(0.3f, 4);
  EXPECT_NEAR(std::fabs(flap_.push), w, 1e-5f);
  const auto after = Vertices(door_model_);
  for (int v = 0; v < kDoor_vertices; ++v) EXPECT_EQ(after[v].v[0], creased[v].v[0]);
}

TEST_F(Flaps, LimitsFromTheGeometryClampTheAngleAcrossTheWrap) {
  // A flat door turned by its angle sees the body's edge vertex at minus that
  // angle, so its limits are 0..16380 whatever the angle.
  struct Case {
    uint16_t angle, clamped;
  } cases[] = {{8000, 8000}, {20000, 16380}, {40000, 16380}, {50000, 0}, {60000, 0}, {65535, 0}};
  Open();
  for (const Case& c : cases) {
    flap_.angle = c.angle;
    SetFlapMatrix(door_actor_);
    UpdateFlapLimits(door_actor_);
    EXPECT_LE(std::abs(int16_t(uint16_t(flap_.min_angle - 0))), 2) << c.angle;
    EXPECT_LE(std::abs(int16_t(uint16_t(flap_.max_angle - 16380))), 2) << c.angle;
    EXPECT_LE(std::abs(int16_t(uint16_t(flap_.angle - c.clamped))), 2) << c.angle;
  }
}

TEST_F(Flaps, OpeningAndClosingANonPhysicalFlap) {
  RequestFlapClose(door_actor_, &car_);  // closed: nothing to ask
  EXPECT_EQ(gFlap_request_count, 0);
  OpenFlap(door_actor_, &car_, 20);
  EXPECT_EQ(flap_.open, 1);
  EXPECT_EQ(crush_.open_flaps, 1);
  EXPECT_EQ(car_.pristine, 0);
  CloseBodyFlaps(&body_, &car_);
  ASSERT_EQ(gFlap_request_count, 1);
  EXPECT_EQ(gFlap_requests[0].open, 0);
  flap_.angle = 9000;
  flap_.min_angle = 100;
  SetFlapMatrix(door_actor_);
  // Its closing sound's pitch is the race's draw, heard or not.
  RandomSeed(5);
  CloseFlap(door_actor_, &car_);
  uint32_t one_on = 5;
  RandomNextOf(&one_on);
  EXPECT_EQ(RandomState(), one_on);
  EXPECT_EQ(flap_.open, 0);
  EXPECT_EQ(crush_.open_flaps, 0);
  EXPECT_EQ(flap_.angle, 0);
  EXPECT_EQ(flap_.min_angle, 0);
  EXPECT_EQ(flap_.max_angle, 16380);
  EXPECT_EQ(flap_.angle_range, 16380);
  qv_matrix34 identity;
  QvMatrix34Identity(&identity);
  EXPECT_EQ(0, memcmp(&door_actor_->t.t.mat, &identity, sizeof identity));
}

TEST_F(Flaps, AnOpenFlapSwingsWithTheCarsAccelerationUpToItsLimit) {
  Open();
  flap_.angle = 4000;
  const uint32_t now = ZoltGetWorld()->clock;
  // The car speeds up towards -x: the door on its +x side lags, outwards.
  gFlap_sample_time = now - 40;
  body_.velocity = {{-1, 0, 0}};
  SwingCarFlaps(&car_);
  EXPECT_GT(int16_t(uint16_t(flap_.angle - 4000)), 0);
  EXPECT_EQ(crush_.last_velocity[0], -1);
  for (int i = 0; i < 40; ++i) {
    body_.velocity.v[0] -= 50;
    SwingCarFlaps(&car_);
  }
  EXPECT_EQ(flap_.angle, flap_.max_angle);
  // No time passed: nothing swings, the velocity is still taken.
  gFlap_sample_time = now;
  const uint16_t held = flap_.angle;
  body_.velocity = {{100, 0, 0}};
  SwingCarFlaps(&car_);
  EXPECT_EQ(flap_.angle, held);
  EXPECT_EQ(crush_.last_velocity[0], 100);
  // A non-car object is left alone.
  car_.driver = kDriver_non_car;
  gFlap_sample_time = now - 40;
  body_.velocity = {{1000, 0, 0}};
  SwingCarFlaps(&car_);
  EXPECT_EQ(flap_.angle, held);
}

}  // namespace
