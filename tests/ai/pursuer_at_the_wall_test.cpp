// A pursuer on the sample circuit that has run nose first into the outer
// wall of the corner where the back straight meets the near end, its quarry
// down the near end behind it: pressed against the wall it slides along it a
// little, and makes no headway. It backs out, turning, and drives on after
// its quarry.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/ai_lifecycle.h"
#include "ai/opponent_step.h"
#include "ai/opponents.h"
#include "cars/car_physics.h"
#include "game/data/opponents.h"
#include "game/records/race_progress.h"
#include "game/world/track_faces.h"
#include "support/driving_world.h"
#include "support/sample_grid.h"

namespace {

class PursuerAtTheWall : public SampleGridTest {
 protected:
  void SetUp() override {
    SampleGridTest::SetUp();
    BeginCarTickWorld(FindFacesInBox, &saved_world_, &saved_physics_);
  }
  void TearDown() override {
    EndCarTickWorld(saved_world_, saved_physics_);
    SampleGridTest::TearDown();
  }

  // Puts car standing at (x, z), its nose (-z axis) turned by degrees about
  // the vertical from -z.
  static void Place(tCar_spec* car, float x, float z, float degrees) {
    qv_matrix34 m;
    QvMatrix34RotateY(&m, static_cast<qv_angle>(static_cast<int>(degrees * 65536.0f / 360.0f) & 0xFFFF));
    m.m[3][0] = x, m.m[3][1] = 0.05f, m.m[3][2] = z;
    ZoltSetBodyAndActorMatrix(car->collision_object, &m);
    car->collision_object->velocity = car->collision_object->angular_velocity = {};
    QvMatrix34ApplyPoint(&car->pos, &car->collision_object->centre_of_mass, &m);
  }

  // One race frame of 40 ms: the AI step, then the car tick.
  void Frame(bool ai) {
    gAI_clock = now_;
    if (ai) ProcessOpponents(40);
    RunCarPhysics(now_, 40);
    now_ += 40;
  }

  uint32_t now_ = 10000;
  tWorld_callbacks saved_world_{};
  tPhysics_callbacks saved_physics_{};
};

TEST_F(PursuerAtTheWall, ItBacksOutAndDrivesOnWithinFiveSeconds) {
  ASSERT_NO_FATAL_FAILURE(LoadGrid());
  gAI_clock = now_;
  InitOpponents(&gRace_info);
  gRace_progress.start_countdown = 0;
  tCar_spec* player = &gProgram_state.player_car;
  ASSERT_EQ(gOpponent_spec_count, 3);
  tOpponent_spec* o = &gOpponent_specs[0];
  // The quarry stands down the near end; the other rivals are parked on the
  // start straight, held there.
  Place(player, -20.0f, 0.0f, 0.0f);
  Place(gOpponent_specs[1].car, 10.0f, -12.0f, 270.0f);
  Place(gOpponent_specs[2].car, 14.0f, -12.0f, 270.0f);
  // The pursuer against the outer wall (x = -22) 1.7 short of the corner,
  // its nose into the wall and towards the corner.
  Place(o->car, -21.6f, 10.3f, 120.0f);
  for (int f = 0; f < 50; ++f) Frame(false);
  gAI_step.released = 1;
  gAI_step.first_frame = 0;
  gOpponent_specs[1].hold_until = gOpponent_specs[2].hold_until = now_ + 1000000;
  o->hold_until = 0;
  o->flags &= ~kOpponent_must_choose;  // pursuing already, with a grudge that lasts
  OpponentDefinition(o)->grudge = 100;
  gAI_clock = now_;
  NewObjective(o, kObjective_pursue_and_twat, player);

  const qv_matrix34& m = o->car->collision_object->matrix;
  const float pinned_x = m.m[3][0];
  const float pinned_distance = std::hypot(m.m[3][0] - player->pos.v[0], m.m[3][2] - player->pos.v[2]);
  float farthest_from_wall = pinned_x;
  for (int f = 0; f < 125; ++f) {  // 5 s
    Frame(true);
    farthest_from_wall = std::max(farthest_from_wall, m.m[3][0]);
  }
  EXPECT_EQ(o->objective, kObjective_pursue_and_twat);
  EXPECT_EQ(o->pursuit_state, ePCS_following_line_of_sight);
  EXPECT_GT(farthest_from_wall - pinned_x, 0.3f) << "backed out from the wall";
  const qv_vector3& v = o->car->collision_object->velocity;
  const float headway = -(v.v[0] * m.m[2][0] + v.v[1] * m.m[2][1] + v.v[2] * m.m[2][2]) * 6.9f;
  EXPECT_GT(headway, 1.0f) << "driving on (m/s)";
  for (int f = 0; f < 125; ++f) Frame(true);
  const float distance = std::hypot(m.m[3][0] - player->pos.v[0], m.m[3][2] - player->pos.v[2]);
  EXPECT_LT(distance, pinned_distance - 5.0f) << "on its way to its quarry";
}

}  // namespace
