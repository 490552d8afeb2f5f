// Putting cars into a fresh state, placing them on the grid or at network
// start points, levels of detail and damage units.
#include "cars/car_set_up.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "game/data/general_parameters.h"
#include "game/data/options.h"
#include "game/net/net_messages.h"
#include "game/net/network.h"
#include "support/car_fixture.h"

namespace {

TEST(GridSlots, EightCarsStandInPairsTwoUnitsApart) {
  const tGrid_offset expected[8] = {{0, 0}, {-1, 0.4f}, {0, 2}, {-1, 2.4f}, {0, 4}, {-1, 4.4f}, {0, 6}, {-1, 6.4f}};
  for (int slot = 0; slot < 8; ++slot) {
    EXPECT_FLOAT_EQ(GridSlotOffset(slot).x, expected[slot].x) << slot;
    EXPECT_FLOAT_EQ(GridSlotOffset(slot).z, expected[slot].z) << slot;
  }
}

TEST(StartHeights, TheFaceAboveElseTheFaceBelowElseZero) {
  EXPECT_FLOAT_EQ(StartHeight(1.5f, 0.5f), 1.5f);
  EXPECT_FLOAT_EQ(StartHeight(kRay_nothing_above, 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(StartHeight(kRay_nothing_above, kRay_nothing_below), 0.0f);
}

TEST(DamageUnits, AddedAmountsStopAt99AndOthersChangeNothing) {
  struct Case {
    int level, amount, result;
  } const cases[] = {{50, 80, 99}, {50, 0, 50}, {50, -5, 50}, {10, 20, 30}, {98, INT_MAX, 99}};
  for (const Case& c : cases) {
    tCar_spec car{};
    car.damage_units[5].level = c.level;
    AddDamageToUnit(&car, 5, c.amount);
    EXPECT_EQ(car.damage_units[5].level, c.result) << c.level << " + " << c.amount;
  }
}

TEST(DamageUnits, TheFixedVariantsRaiseOneUnitOfThePlayersCar) {
  struct Case {
    void (*damage)(int);
    int unit;
  } const cases[] = {{DamageEngine, 0},  {DamageTransmission, 1}, {DamageSteering, 3}, {DamageLFWheel, 8},
                     {DamageLFBrake, 4}, {DamageLRBrake, 6},      {DamageLRWheel, 10}, {DamageRFWheel, 9},
                     {DamageRFBrake, 5}, {DamageRRBrake, 7},      {DamageRRWheel, 11}};
  for (const Case& c : cases) {
    gProgram_state.player_car = {};
    gProgram_state.player_car.driver = kDriver_local_player;
    c.damage(21);
    for (int unit = 0; unit < kDamage_unit_count; ++unit)
      EXPECT_EQ(gProgram_state.player_car.damage_units[unit].level, unit == c.unit ? 21 : 0) << c.unit;
    EXPECT_EQ(gProgram_state.player_car.damage_units[c.unit].level_at_last_effects, 21);  // effects ran
  }
  gProgram_state.player_car = {};
}

// Cars with only a root actor, on a race of their own.
class Placement : public CarTest {
 protected:
  void SetUp() override {
    CarTest::SetUp();
    for (int i = 0; i < 3; ++i) {
      cars_[i].car_master_actor = QvActorAdd(gMoving_actors_root, QvActorAllocate(QV_ACTOR_NONE, nullptr));
      cars_[i].driver = 7;
      gRace_info.opponents[i] = {-1, 0, i, &cars_[i]};
    }
    gRace_info.opponent_count = 3;
    gRace_info.start_point = {{10, 0, 20}};
    gRace_info.start_heading = 90;
  }
  void TearDown() override {
    gNet_mode = eNet_mode_none;
    gNumber_of_net_players = 0;
    gCurrent_net_game = {};
    gNet_settings[kCurrent_net_settings] = {};
    CarTest::TearDown();
  }
  qv_vector3 At(int car) const {
    const float* t = cars_[car].car_master_actor->t.t.mat.m[3];
    return {{t[0], t[1], t[2]}};
  }
  // A car parked off the world stands 1000 units away on every axis.
  void Stand(int car, float x, float z) {
    qv_matrix34& m = cars_[car].car_master_actor->t.t.mat;
    cars_[car].car_master_actor->t.type = QV_TRANSFORM_MATRIX34;
    QvMatrix34Identity(&m);
    m.m[3][0] = x;
    m.m[3][1] = x > 500 ? 1000 : 0;
    m.m[3][2] = z;
  }
  void NetworkRace(int points) {
    gNet_mode = eNet_mode_host;
    gNumber_of_net_players = 2;
    gCurrent_net_game.options.grid_start = 0;
    gRace_info.net_start_point_count = points;
  }
  tCar_spec cars_[3]{};
};

TEST_F(Placement, GridSlotsTurnWithTheStartHeading) {
  PlaceAllCarsAtStart(&gRace_info);
  for (int i = 0; i < 3; ++i) {
    tGrid_offset o = GridSlotOffset(i);
    qv_matrix34 turn;
    QvMatrix34RotateY(&turn, QvDegreesToAngle(90));
    qv_vector3 local{{o.x, 0, o.z}}, turned;
    QvMatrix34ApplyVector(&turned, &local, &turn);
    EXPECT_NEAR(At(i).v[0], 10 + turned.v[0], 1e-4f) << i;
    EXPECT_NEAR(At(i).v[2], 20 + turned.v[2], 1e-4f) << i;
    // The car's own axes are turned by the heading as well.
    const qv_matrix34& m = cars_[i].car_master_actor->t.t.mat;
    EXPECT_NEAR(m.m[2][0], turn.m[2][0], 1e-5f);
    EXPECT_NEAR(m.m[2][2], turn.m[2][2], 1e-5f);
  }
}

// A network start point is free when no other player's car stands within 4
// units (exactly 4 is free); a parked car counts 1000 units back.
TEST_F(Placement, NetworkStartPointsMustBeFree) {
  NetworkRace(1);
  gRace_info.net_start_points[0] = {{{100, 0, 100}}, 0};
  struct Case {
    float x, z;
    bool free;
  } const cases[] = {{104, 100, true}, {103.99f, 100, false}, {1102.5f, 1100, false}, {1104, 1100, true}};
  for (const Case& c : cases) {
    Stand(1, c.x, c.z);
    PlaceCarAtStart(&gRace_info, 0, 0);
    EXPECT_EQ(At(0).v[0] == 100, c.free) << c.x;
  }
}

TEST_F(Placement, WhenEveryPointIsTakenTheCarUsesItsGridSlot) {
  NetworkRace(2);
  gRace_info.net_start_points[0] = {{{100, 0, 100}}, 0};
  gRace_info.net_start_points[1] = {{{100, 0, 102}}, 0};
  Stand(1, 100, 101);
  PlaceCarAtStart(&gRace_info, 0, 0);
  EXPECT_FLOAT_EQ(At(0).v[0], 10);
  EXPECT_FLOAT_EQ(At(0).v[2], 20);
}

// The game joined decides between grid starts and the start points, not the
// settings this machine would host with.
TEST_F(Placement, TheJoinedGamesGridStartDecidesOverTheStartPoints) {
  NetworkRace(1);
  gNet_mode = eNet_mode_client;
  gRace_info.net_start_points[0] = {{{100, 0, 100}}, 0};
  Stand(1, 500, 500);
  for (const int game_grid_start : {1, 0}) {
    gCurrent_net_game.options.grid_start = game_grid_start;
    gNet_settings[kCurrent_net_settings].grid_start = !game_grid_start;
    PlaceCarAtStart(&gRace_info, 0, 0);
    EXPECT_FLOAT_EQ(At(0).v[0], game_grid_start ? 10 : 100) << game_grid_start;
  }
}

// In a network game the placed matrix is where the grid row's player comes
// back after being wasted; the grid rows name the players in any order.
TEST_F(Placement, ANetworkCarsPlaceIsItsPlayersSavedMatrix) {
  NetworkRace(0);
  gRace_info.opponents[0].grid_number = 1;
  gRace_info.opponents[1].grid_number = 0;
  for (tNet_player& p : gNet_players) p.saved_matrix = {};
  PlaceAllCarsAtStart(&gRace_info);
  for (int row = 0; row < 2; ++row) {
    const qv_matrix34& saved = gNet_players[gRace_info.opponents[row].grid_number].saved_matrix;
    EXPECT_EQ(memcmp(&saved, &cars_[row].car_master_actor->t.t.mat, sizeof saved), 0) << row;
  }
  // Outside network games the players' records are left alone.
  gNet_mode = eNet_mode_none;
  gNet_players[1].saved_matrix = {};
  PlaceCarAtStart(&gRace_info, 0, 2);
  EXPECT_EQ(gNet_players[1].saved_matrix.m[3][0], 0.0f);
}

// The car stands on the face the world's vertical ray finds at its slot.
TEST_F(Placement, CarsStandOnTheGround) {
  qv_model* ground = QvModelAllocate("GROUND", 4, 2);
  const qv_vector3 corners[4] = {{{0, 1.5f, 0}}, {{0, 1.5f, 40}}, {{40, 1.5f, 40}}, {{40, 1.5f, 0}}};
  for (int v = 0; v < 4; ++v) ground->vertices[v].p = corners[v];
  ground->faces[0] = {{0, 1, 2}, 1, nullptr, {}, 0, {}, 0};
  ground->faces[1] = {{0, 2, 3}, 1, nullptr, {}, 0, {}, 0};
  QvModelAdd(ground);
  qv_actor* world = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  world->model = ground;
  gProgram_state.track.world_actor = world;
  gRace_info.start_point = {{10, 1, 20}};
  PlaceAllCarsAtStart(&gRace_info);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(At(i).v[1], 1.5f) << i;
  gProgram_state.track.world_actor = nullptr;
  QvActorFree(world);
  QvModelRemove(ground);
  QvModelFree(ground);
}

TEST_F(CarFileTest, AResetCarIsFreshWhereItsActorStands) {
  WriteCar({});
  Load(6);
  tCar_spec other{};
  other.driver = 6;
  gRace_info.opponent_count = 2;
  gRace_info.opponents[0] = {3, 0, 0, &other};
  gRace_info.opponents[1] = {4, 0, 0, &car_};
  gProgram_state.difficulty = 1;
  gGeneral.upgrade_start_levels[2][1] = 7;
  gGeneral.upgrade_buy_levels[2][1] = 9;
  car_.powerup_end_times[42] = 1234;
  car_.mass_multiplier = car_.grip_multiplier = car_.engine_power = car_.hit_multiplier = 3;
  car_.wasted = car_.invulnerable = 1;
  car_.gear = 3;
  car_.collision_object->velocity = {{1, 2, 3}};
  // A parked car stands 1000 units away on each axis.
  qv_matrix34& m = car_.car_master_actor->t.t.mat;
  m.m[3][0] = 1005, m.m[3][1] = 1000, m.m[3][2] = 1007;
  ResetCar(&car_, 1);
  for (uint32_t t : car_.powerup_end_times) ASSERT_EQ(t, 0u);
  EXPECT_EQ(car_.mass_multiplier, 1.0f);
  EXPECT_EQ(car_.grip_multiplier, 1.0f);
  EXPECT_EQ(car_.engine_power, 1.0f);
  EXPECT_EQ(car_.hit_multiplier, 1.0f);
  EXPECT_EQ(car_.wasted, 0);
  EXPECT_EQ(car_.invulnerable, 0);
  EXPECT_EQ(car_.gear, 0);
  EXPECT_EQ(car_.car_ID, 512 + 1);
  EXPECT_EQ(car_.upgrade_levels[2], 7);
  EXPECT_EQ(car_.upgrade_maxima[2], 9);
  EXPECT_FLOAT_EQ(car_.step_time_override, -1.0f);
  EXPECT_EQ(car_.net_applied_stamp, 1u);
  EXPECT_FLOAT_EQ(car_.collision_object->surface_distance, 10000.0f);
  EXPECT_EQ(car_.collision_object->velocity.v[1], 0.0f);
  EXPECT_FLOAT_EQ(m.m[3][0], 1005);  // the actor stays parked; the car's body and records take the place
  EXPECT_FLOAT_EQ(car_.collision_object->matrix.m[3][2], 7);
  EXPECT_FLOAT_EQ(car_.saved_matrix.m[3][0], 5);
  EXPECT_FLOAT_EQ(car_.recovery_trail[4].m[3][1], 0);
  EXPECT_FLOAT_EQ(car_.direction.v[2], -1);
  for (float d : car_.susp_distance) EXPECT_FLOAT_EQ(d, car_.ride_height);
  EXPECT_GT(car_.max_travel[0], 0);  // the suspension is set up
  EXPECT_EQ(car_.pristine, 1);
}

// Without a model for a level an actor shows nothing at it.
TEST_F(CarFileTest, ModelLevelsSwitchEveryActorOfTheTree) {
  CarFiles c;
  c.lods = "1\n50";
  WriteCar(c);
  Load();
  qv_actor* body = car_.car_model_actor;
  SetCarModelLevel(&car_, 1);
  EXPECT_EQ(car_.current_lod, 1);
  EXPECT_EQ(body->type, QV_ACTOR_NONE);  // no "TESTCAR.DAT" of fewer vertices
  EXPECT_EQ(body->model, nullptr);
  SetCarModelLevel(&car_, 0);
  EXPECT_EQ(body->type, QV_ACTOR_MODEL);
  EXPECT_STREQ(body->model->identifier, "TESTCAR.DAT");
}

}  // namespace
