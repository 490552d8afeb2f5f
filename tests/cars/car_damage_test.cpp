// Damage units, impact sides and clauses, wasting, crash attribution and
// credits, fire stages and health.
#include "cars/car_damage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/smash_specs.h"
#include "game/data/general_parameters.h"
#include "game/flow/wiring.h"
#include "game/hooks/up_calls.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/race_progress.h"
#include "game/roster/race_cars.h"
#include "os/os.h"
#include "physics/zolt/zolt_types.h"
#include "services/random.h"

namespace {

// Checks how hits become damage, who is blamed and what the player is paid, against worked
// figures. The fixture resets the game's global state, puts in a clock the tests move by hand and
// gives three cars the same body box. One group of tests sends single hits through DamageUnit and
// DamageCar and reads the unit levels, the impact side and the screen shake. The other sets up the
// state a step leaves behind, with Moving and Rise, and calls DoCarCrashDamage to see the damage
// shifted and credits paid. Fire stages and health are plain functions of the levels and need no
// fixture.
uint32_t gNow = 100000;
// Time stands still until a test moves gNow, which lets a limit be tried to the millisecond.
uint32_t TestClock() { return gNow; }

class CarDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The global state is reset before Prepare fills in the cars, because player_ lives inside
    // gProgram_state.
    InstallAllHooks();  // the race ends and pays through the wiring
    ResetGameState();
    ResetRaceProgress();
    ClearRaceCars();
    saved_clock_ = OsClockSet(TestClock);
    // A test may have moved the clock on, so each one starts again from the same time.
    gNow = 100000;
    // A fixed seed makes the random draws, such as those of the screen shake, the same on each
    // run.
    RandomSeed(3);
    gWasted_explosion_chance = 0;
    // The payments the tests expect follow from these factors: with 10 credits and 1 second per
    // point, 20 points of damage come to 200 credits and 20 s after rounding.
    gGeneral.damage_credit_factor[0] = 10;
    gGeneral.damage_time_factor[0] = 1;
    gGeneral.wasted_credits[0] = 1000;
    gGeneral.wasted_time_award[0] = 30;
    gRace_info.race_value = 0;
    Prepare(&player_, kDriver_local_player);
    Prepare(&opponent_, kDriver_opponent);
    Prepare(&other_, kDriver_opponent);
  }
  // The test clock is taken out again and the roster emptied, since opponent_ may be in it and is
  // destroyed with the fixture.
  void TearDown() override {
    OsClockSet(saved_clock_);
    ClearRaceCars();
    ResetRaceProgress();
    ResetGameState();
  }
  // A car whose body box is 2 x 2 x 4 about its origin.
  void Prepare(tCar_spec* car, int driver) {
    car->driver = driver;
    car->damage_multiplier = 0.7f;
    // Sides run from 0 to 5, so 7 stands for no impact yet and lets the next hit record its own
    // side.
    car->impact_side = 7;
    car->gear = 1;
    // Each of the fixture's cars has its own body. Any car other than player_ and opponent_ gets
    // the third, so a fourth car would share it with other_.
    tCollision_object& body = bodies_[car == &player_ ? 0 : car == &opponent_ ? 1 : 2];
    body.local_bounds = {{{-1, -1, -2}}, {{1, 1, 2}}};
    car->collision_object = &body;
  }
  // The clauses lie in static storage shared by all cars, with room for four a side. A car whose
  // count is zero overwrites the earlier car's clauses from slot 0, so one car at a time can use
  // them.
  static void AddClause(tCar_spec* car, int side, tDamage_clause clause) {
    static tDamage_clause storage[kImpact_sides][4];
    const int n = car->damage_clause_count[side]++;
    storage[side][n] = clause;
    car->damage_clauses[side] = storage[side];
  }
  // The car has struck (or been struck on) side at fraction z, moving along
  // local velocity at speed, under power when its accelerate bit is set.
  static void Moving(tCar_spec* car, int side, float z, qv_vector3 velocity, float speed, bool power) {
    // Side 4 is the front, at low z, and side 5 the back. Without power the accelerate bit is left
    // as it was, not cleared.
    car->impact_side = side;
    car->impact_position[2] = z;
    car->step_local_velocity = velocity;
    car->step_speed = speed;
    car->impact_energy = 1;
    if (power) car->control_flags |= kControl_accelerate;
  }
  // Crash damage is worked out from the rise during the step, not from the level itself: from 10
  // to 30 counts as 20.
  static void Rise(tCar_spec* car, int unit, int from, int to) {
    car->damage_units[unit].level_at_step_start = from;
    car->damage_units[unit].level = to;
  }

  // This is the game's own player car, so changes to it outlast the fixture, while opponent_ and
  // other_ are new for each test.
  tCar_spec& player_ = gProgram_state.player_car;
  tCar_spec opponent_{};
  tCar_spec other_{};
  tCollision_object bodies_[3]{};
  OsClockFn saved_clock_ = nullptr;
};

// A rise below 5 is dropped. One that would pass 98 needs at least 10 points: 95 + 6 leaves 95,
// but 95 + 10 gives 99. Invulnerability does not cover an opponent's driver unit, and a player's
// driver unit takes no damage at all.
TEST_F(CarDamage, UnitsRiseByFiveOrMoreAndReachNinetyNineOnlyByTen) {
  struct Case {
    int driver, unit, level, amount, invulnerable, expected;
  } cases[] = {
      {kDriver_opponent, 0, 0, 4, 0, 0},
      {kDriver_opponent, 0, 0, 5, 0, 5},
      {kDriver_opponent, 0, 95, 6, 0, 95},
      {kDriver_opponent, 0, 95, 10, 0, 99},
      {kDriver_opponent, 3, 90, 8, 0, 98},
      {kDriver_opponent, 0, 0, 50, 1, 0},
      {kDriver_opponent, kUnit_driver, 0, 50, 0, 50},
      {kDriver_local_player, kUnit_driver, 0, 50, 0, 0},
      {kDriver_net_player, kUnit_driver, 0, 50, 0, 0},
  };
  for (const Case& c : cases) {
    tCar_spec car{};
    car.driver = c.driver;
    car.invulnerable = c.invulnerable;
    car.damage_units[c.unit].level = c.level;
    DamageUnit(&car, c.unit, c.amount);
    EXPECT_EQ(car.damage_units[c.unit].level, c.expected)
        << c.driver << " " << c.unit << " " << c.level << "+" << c.amount;
  }
}

TEST_F(CarDamage, FourRuinedWheelsWasteACarThreeDoNot) {
  // Units 8 to 11 are the four wheels, and 99 is the level of a ruined one.
  for (int wheel = 8; wheel < 11; ++wheel) opponent_.damage_units[wheel].level = 99;
  EXPECT_EQ(CheckCarWasted(&opponent_), 0);
  EXPECT_EQ(opponent_.wasted, 0);
  opponent_.damage_units[11].level = 99;
  EXPECT_EQ(CheckCarWasted(&opponent_), 1);
  EXPECT_EQ(opponent_.wasted, 1);
  // The check returns 1 on the call that marks the car, so a caller can act on the wasting once.
  EXPECT_EQ(CheckCarWasted(&opponent_), 0) << "already marked";
  // The last opponent wasted ends the race.
  AddRaceCar(kVehicle_opponent, &opponent_);
  // opponent_ is the one car in the roster and is wasted already, so no listed opponent is left
  // running and the race ends with reason 2.
  MarkCarWasted(&other_);
  EXPECT_EQ(gRace_progress.race_over_reason, 2);
}

TEST_F(CarDamage, ARuinedEngineWastesThePlayerAndEndsTheRace) {
  player_.damage_units[kUnit_engine].level = 90;
  // 90 + 20 takes the engine to its limit, and DamageUnit itself goes on to waste the car; no
  // separate check is called.
  DamageUnit(&player_, kUnit_engine, 20);
  EXPECT_EQ(player_.wasted, 1);
  EXPECT_NE(gRace_progress.race_over_countdown, 0);
  EXPECT_EQ(gRace_progress.race_over_reason, 5);
}

// The distance is measured in the body's units, not as a fraction of the box: at the centre x and
// y are 1 from a face and z is 2. The recorded position is a fraction from the low face, so z =
// -1.9 gives (-1.9 + 2) / 4 = 0.025.
TEST_F(CarDamage, TheImpactSideIsTheNearestFaceWithTiesToTheHighFace) {
  struct Case {
    qv_vector3 point;
    int side;
    float fraction_z;
  } cases[] = {
      {{{0, 0, -1.9f}}, 4, 0.025f}, {{{0, 0, 1.9f}}, 5, 0.975f}, {{{-0.9f, 0, 0}}, 2, 0.5f},
      {{{0.9f, 0.2f, 0}}, 3, 0.5f}, {{{0, -0.9f, 0}}, 1, 0.5f},  {{{0.2f, 0.9f, 0}}, 0, 0.5f},
      {{{0, 0, 0}}, 3, 0.5f},    // x and y tie, nearer than z: x's high face
      {{{0, 0, -1}}, 4, 0.25f},  // every axis 1 away: z goes first
  };
  const qv_vector3 none{};
  for (const Case& c : cases) {
    // Without this the side of the case before would stay, as the last check of the test shows.
    opponent_.impact_side = 7;
    DamageCar(&opponent_, &c.point, &none, 1);
    EXPECT_EQ(opponent_.impact_side, c.side) << c.point.v[0] << " " << c.point.v[1] << " " << c.point.v[2];
    EXPECT_FLOAT_EQ(opponent_.impact_position[2], c.fraction_z);
  }
  // The first impact of the step with a car stays.
  const qv_vector3 back{{0, 0, 1.9f}};
  DamageCar(&opponent_, &back, &none, 1);
  EXPECT_EQ(opponent_.impact_side, 4);
}

// The player's screen shakes along the struck end: upwards by 50u..150u for
// the front, anywhere from -50u to 150u for the back.
TEST_F(CarDamage, AHitOnAnEndShakesTheScreenWithinItsSidesRange) {
  // Static, because a lambda that captures nothing can still reach it and be stored as a plain
  // function pointer.
  static std::vector<double> shakes;
  const tRace_calls saved = gRace_calls;
  gRace_calls.add_screen_shake = [](double, double y, double) { shakes.push_back(y); };
  struct Case {
    float z;
    double low, high;
  } const cases[] = {{-1.9f, 50, 150}, {1.9f, -50, 150}};
  const qv_vector3 impulse{{0, 0, 2}};  // u = 2
  for (const Case& c : cases) {
    shakes.clear();
    const qv_vector3 point{{0, 0, c.z}};
    // Twenty draws are enough to show both ends of the range: with u = 2 the front gives 100 to
    // 300 and the back -100 to 300, so a quarter of the back's range lies below zero.
    for (int i = 0; i < 20; ++i) DamageCar(&player_, &point, &impulse, 1);
    ASSERT_EQ(shakes.size(), 20u);
    bool below = false, above = false;
    for (double y : shakes) {
      EXPECT_GE(y, c.low * 2) << c.z;
      EXPECT_LE(y, c.high * 2) << c.z;
      below |= y < 0;
      above |= y > 0;
    }
    EXPECT_TRUE(above) << c.z;
    EXPECT_EQ(below, c.low < 0) << c.z;
  }
  gRace_calls = saved;
}

// Conditions compare the place of the hit as a fraction of the box: x = 0.5 gives (0.5 + 1) / 2 =
// 0.75 and passes, while x = 0 gives exactly 0.5 and fails. Levels are whole numbers, so 10 x (1 +
// 0.05 x 0.5) = 10.25 becomes 10.
TEST_F(CarDamage, ClausesApplyOnStrictConditionsAndScaleByDriver) {
  tDamage_clause front{};
  front.condition_count = 1;
  front.conditions[0] = {0, 1, 0.5f};  // x > 0.5
  front.effect_count = 2;
  front.effects[0] = {kUnit_engine, 1.0f};
  front.effects[1] = {kUnit_steering, 0.5f};
  tDamage_clause bottom{};
  bottom.effect_count = 1;
  bottom.effects[0] = {kUnit_transmission, 1.0f};
  struct Case {
    int driver;
    eNet_mode net;
    int race_value;
    qv_vector3 point;
    float impulse;
    int other_car;
    int unit;
    int expected;
  } cases[] = {
      // Others: 10 N (1 + 0.05 P), P the race value from 10 on, else 0.5.
      {kDriver_opponent, eNet_mode_none, 0, {{0.5f, 0, -1.9f}}, 1, 0, kUnit_engine, 10},
      {kDriver_opponent, eNet_mode_none, 20, {{0.5f, 0, -1.9f}}, 1, 0, kUnit_engine, 20},
      {kDriver_opponent, eNet_mode_none, 20, {{0.5f, 0, -1.9f}}, 1, 0, kUnit_steering, 10},
      {kDriver_opponent, eNet_mode_none, 0, {{0, 0, -1.9f}}, 1, 0, kUnit_engine, 0},  // x exactly 0.5
      // A bottom hit by the world counts half; by a car in full.
      {kDriver_opponent, eNet_mode_none, 0, {{0, -0.9f, 0}}, 2, 0, kUnit_transmission, 10},
      {kDriver_opponent, eNet_mode_none, 0, {{0, -0.9f, 0}}, 2, 1, kUnit_transmission, 20},
      // Players: 30 N in single player (the chance is then certain), 15 N in a network game.
      {kDriver_local_player, eNet_mode_none, 0, {{0.5f, 0, -1.9f}}, 1, 0, kUnit_engine, 30},
      {kDriver_net_player, eNet_mode_host, 0, {{0.5f, 0, -1.9f}}, 1, 0, kUnit_engine, 15},
  };
  for (const Case& c : cases) {
    // A new car for each case starts with no damage and no clauses, so nothing adds up between
    // cases.
    tCar_spec car{};
    tCollision_object body{};
    body.local_bounds = {{{-1, -1, -2}}, {{1, 1, 2}}};
    car.collision_object = &body;
    car.driver = c.driver;
    car.damage_multiplier = 0.7f;
    car.impact_side = 7;
    AddClause(&car, 4, front);
    AddClause(&car, 1, bottom);
    gNet_mode = c.net;
    gRace_info.race_value = c.race_value;
    const qv_vector3 impulse{{0, c.impulse, 0}};
    DamageCar(&car, &c.point, &impulse, c.other_car);
    EXPECT_EQ(car.damage_units[c.unit].level, c.expected) << &c - cases;
  }
  gNet_mode = eNet_mode_none;
}

// A stage comes when a rise crosses its level: 40, 60 and 80 for the engine, 70, 80 and 90 for
// brakes and wheels, with 0 the last stage. Going from 40 to 59 crosses nothing and gives -1, and
// so does a fall from 50 to 40.
TEST(CarDamageEffects, FireStagesComeAtFixedLevels) {
  struct Case {
    int unit, level, previous, stage;
  } cases[] = {
      {kUnit_engine, 39, 0, -1},  {kUnit_engine, 40, 0, 2},   {kUnit_engine, 60, 40, 1},   {kUnit_engine, 80, 60, 0},
      {kUnit_engine, 59, 40, -1}, {kUnit_lf_brake, 70, 0, 2}, {kUnit_lf_brake, 80, 70, 1}, {11, 90, 85, 0},
      {kUnit_driver, 99, 0, -1},  {kUnit_engine, 40, 50, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DamageFireStage(c.unit, c.level, c.previous), c.stage) << c.unit << " " << c.previous << "->" << c.level;
}

// Health is 100 less the worst figure, and the wheel mean drops its fraction: 99 + 99 + 99 + 2 =
// 299, a quarter of which is 74, leaving 26. A wasted car has 0 whatever its levels.
TEST(CarDamageHealth, HealthIsTheWorstOfEngineTransmissionDriverAndTheWheelMean) {
  struct Case {
    int engine, transmission, driver, wheels[4], wasted, health;
  } cases[] = {
      {0, 0, 0, {0, 0, 0, 0}, 0, 100},   {30, 10, 0, {0, 0, 0, 0}, 0, 70},   {0, 0, 45, {0, 0, 0, 0}, 0, 55},
      {10, 0, 0, {99, 99, 0, 3}, 0, 50}, {10, 0, 0, {99, 99, 99, 2}, 0, 26}, {0, 0, 0, {0, 0, 0, 0}, 1, 0},
  };
  for (const Case& c : cases) {
    tCar_spec car{};
    car.damage_units[kUnit_engine].level = c.engine;
    car.damage_units[kUnit_transmission].level = c.transmission;
    car.damage_units[kUnit_driver].level = c.driver;
    for (int i = 0; i < 4; ++i) car.damage_units[kFirst_wheel_unit + i].level = c.wheels[i];
    car.wasted = c.wasted;
    EXPECT_EQ(CarHealthPercent(&car), c.health) << &c - cases;
  }
}

// The rammer keeps a tenth of its rise, 10 becoming 1, and the victim's rise doubles from 10 to
// 20. Payment is worked out on the doubled figure.
TEST_F(CarDamage, ThePlayersRamShiftsDamageAndPaysCreditsAndTime) {
  // The player drives forwards (-z) into the opponent's back.
  Moving(&player_, 4, 0.1f, {{0, 0, -1}}, 1, true);
  Moving(&opponent_, 5, 0.9f, {{0, 0, 0}}, 0, false);
  Rise(&opponent_, kUnit_engine, 0, 10);
  Rise(&player_, kUnit_engine, 0, 10);
  const int time_before = gRace_progress.time_left;
  EXPECT_EQ(DoCarCrashDamage(&player_, &opponent_), 1);
  EXPECT_EQ(opponent_.damage_units[kUnit_engine].level, 20);
  EXPECT_EQ(player_.damage_units[kUnit_engine].level, 1);
  // D = 20: credits 100 x trunc((10 x 20 + 50) / 100), time 5 x trunc((20 + 2.5) / 5) s.
  EXPECT_EQ(gProgram_state.credits, 200);
  EXPECT_EQ(gRace_progress.time_left - time_before, 20000);
  EXPECT_EQ(opponent_.last_hit_by, &player_);
  EXPECT_EQ(opponent_.last_rammer, &player_);
  EXPECT_EQ(player_.impact_energy, 0);
  // The start level is moved up to the new level, so a second pass in the same step finds no rise
  // to pay for.
  EXPECT_EQ(opponent_.damage_units[kUnit_engine].level_at_step_start, 20) << "paid once";
}

// A null second car means the world was hit. Within 5 s of the ram the damage is doubled and paid
// as if the player had struck again; at 5000 ms exactly it stays at 10 and pays nothing.
TEST_F(CarDamage, AWallHitSoonAfterThePlayersRamIsPaidToThePlayer) {
  struct Case {
    uint32_t after_ms;
    int level, credits;
  } cases[] = {{4999, 20, 200}, {5000, 10, 0}};
  for (const Case& c : cases) {
    gProgram_state.credits = 0;
    // The stamps are renewed for each case because gNow keeps moving on. Hit and ram get the same
    // time, so the test does not tell their limits apart.
    opponent_.last_hit_time = gNow;
    opponent_.last_hit_by = &player_;
    opponent_.last_ram_time = gNow;
    opponent_.last_rammer = &player_;
    gNow += c.after_ms;
    Rise(&opponent_, kUnit_engine, 0, 10);
    opponent_.impact_energy = 1;
    EXPECT_EQ(DoCarCrashDamage(&opponent_, nullptr), 1);
    EXPECT_EQ(opponent_.damage_units[kUnit_engine].level, c.level) << c.after_ms;
    EXPECT_EQ(gProgram_state.credits, c.credits) << c.after_ms;
  }
}

// The shift works on the rise, not on the level: 10 to 30 is a rise of 20 and ends at 50, while
// the rammer's 20 becomes 2. No rammer is recorded, as the player had no part in it.
TEST_F(CarDamage, TwoOpponentsShiftDamageButEarnNobodyCredits) {
  Moving(&opponent_, 4, 0.1f, {{0, 0, -1}}, 1, false);
  Moving(&other_, 5, 0.9f, {{0, 0, 0}}, 0, false);
  Rise(&other_, kUnit_steering, 10, 30);
  Rise(&opponent_, kUnit_steering, 0, 20);
  EXPECT_EQ(DoCarCrashDamage(&opponent_, &other_), 1);
  EXPECT_EQ(other_.damage_units[kUnit_steering].level, 50);
  EXPECT_EQ(opponent_.damage_units[kUnit_steering].level, 2);
  EXPECT_EQ(gProgram_state.credits, 0);
  EXPECT_EQ(other_.last_rammer, nullptr);
}

TEST_F(CarDamage, AHeadOnRamPaysDouble) {
  struct Case {
    float direction_dot;
    int credits;
  } cases[] = {{-0.8f, 400}, {-0.6f, 200}};
  for (const Case& c : cases) {
    gProgram_state.credits = 0;
    Moving(&player_, 4, 0.1f, {{0, 0, -1}}, 1, true);
    Moving(&opponent_, 4, 0.1f, {{0, 0, -0.5f}}, 0.5f, false);
    player_.step_direction = {{0, 0, -1}};
    // A unit vector built so that its dot product with the player's (0, 0, -1) is direction_dot:
    // for -0.8 it is (0.6, 0, 0.8). The limit for a head-on ram lies between the two cases.
    opponent_.step_direction = {{std::sqrt(1 - c.direction_dot * c.direction_dot), 0, -c.direction_dot}};
    Rise(&opponent_, kUnit_engine, 0, 10);
    DoCarCrashDamage(&player_, &opponent_);
    EXPECT_EQ(gProgram_state.credits, c.credits) << c.direction_dot;
  }
}

// The return value tells the two cases apart: 0 for something that is no car, 1 for a crash with a
// car already paid for, whose damage is left unshifted.
TEST_F(CarDamage, CrashesOfCarsOutOfTheRaceCountNothing) {
  tCar_spec scenery{};
  scenery.driver = kDriver_non_car;
  EXPECT_EQ(DoCarCrashDamage(&scenery, nullptr), 0);
  // A car already credited as wasted keeps its energy and pays nothing.
  Moving(&player_, 4, 0.1f, {{0, 0, -1}}, 1, true);
  opponent_.wasted_credited = 1;
  Rise(&opponent_, kUnit_engine, 0, 10);
  EXPECT_EQ(DoCarCrashDamage(&player_, &opponent_), 1);
  EXPECT_EQ(opponent_.damage_units[kUnit_engine].level, 10);
  EXPECT_EQ(player_.impact_energy, 1);
}

}  // namespace
