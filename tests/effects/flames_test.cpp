// Flames: who shows flame sprites, the ring of ten records, a weaker fire
// cutting the stronger ones short, weak gravity, dousing and stopping, and
// the smoke of a thrown object's fire.
#include "effects/particles/flames.h"

#include <gtest/gtest.h>

#include <memory>

#include "effects/particles/effects_state.h"
#include "game/data/render_options.h"
#include "game/records/car.h"
#include "game/world/special_volumes.h"
#include "physics/zolt/zolt_types.h"
#include "support/game_fixture.h"

namespace {

class FlamesTest : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    ResetEffectsState();
    SetSmokeOn(1);
    player_ = std::make_unique<tCar_spec>();
    player_->driver = kDriver_local_player;
    rival_ = std::make_unique<tCar_spec>();
    rival_->driver = kDriver_opponent;
  }
  void TearDown() override {
    ResetEffectsState();
    GameDataTest::TearDown();
  }
  int FiresOf(const tCar_spec* car) const {
    int n = 0;
    for (int i = 0; i < kMax_flames; ++i) n += gEffects.flames.InUse(i) && gEffects.flames.slots[i].car == car;
    return n;
  }

  std::unique_ptr<tCar_spec> player_, rival_;
};

TEST_F(FlamesTest, OnlyThePlayersFiercestFireShowsFlames) {
  BurnDamagedCar(player_.get(), 0, 0);
  BurnDamagedCar(rival_.get(), 0, 0);
  EXPECT_EQ(gEffects.flames.slots[0].smoke_colour, 0);
  EXPECT_EQ(gEffects.flames.slots[1].smoke_colour, 1);  // smoke only
  EXPECT_EQ(gEffects.flames.slots[0].time_left, 10000000u);
}

TEST_F(FlamesTest, AWeakerFireIsRefusedAndAFiercerOneCutsTheOldToTwoSeconds) {
  BurnDamagedCar(rival_.get(), 0, 2);
  BurnDamagedCar(rival_.get(), 1, 2);  // as strong: nothing new
  EXPECT_EQ(FiresOf(rival_.get()), 1);
  BurnDamagedCar(rival_.get(), 1, 1);
  EXPECT_EQ(FiresOf(rival_.get()), 2);
  EXPECT_EQ(gEffects.flames.slots[0].time_left, 2000u);
  EXPECT_EQ(gEffects.flames.slots[1].smoke_colour, 1);
}

TEST_F(FlamesTest, EleventhFireTakesTheFirstRecord) {
  for (int i = 0; i < 10; ++i) SetCarBurning(1, nullptr, rival_.get(), 1, 0, 5000);
  SetCarBurning(1, nullptr, player_.get(), 1, 0, 5000);
  EXPECT_EQ(gEffects.flames.slots[0].car, player_.get());
  EXPECT_EQ(gEffects.flames.ring, 1);
  EXPECT_EQ(FiresOf(rival_.get()), 9);
}

TEST_F(FlamesTest, NoFireInWeakGravityOrWithSmokeOff) {
  tSpecial_volume volume{};
  volume.gravity_multiplier = 0.5f;
  tCollision_object body{};
  body.special_volume = &volume;
  rival_->collision_object = &body;
  BurnWastedCar(rival_.get(), 0, 20000);
  BurnDamagedCar(rival_.get(), 0, 1);
  EXPECT_EQ(gEffects.flames.mask, 0u);
  rival_->collision_object = nullptr;
  SetSmokeOn(0);
  BurnWastedCar(rival_.get(), 0, 20000);
  EXPECT_EQ(gEffects.flames.mask, 0u);
}

TEST_F(FlamesTest, DousedFiresBurnTwoMoreSecondsAndStoppedOnesEndAtTheNextUpdate) {
  BurnWastedCar(rival_.get(), 0, 180000);
  BurnWastedCar(player_.get(), 0, 1000);
  DouseCarFlames(rival_.get());
  DouseCarFlames(player_.get());
  EXPECT_EQ(gEffects.flames.slots[0].time_left, 2000u);
  EXPECT_EQ(gEffects.flames.slots[1].time_left, 1000u);  // less than two seconds left already
  StopCarFlames(rival_.get());
  UpdateFlames(40);
  EXPECT_FALSE(IsCarBurning(rival_.get()));
  EXPECT_TRUE(IsCarBurning(player_.get()));
}

// A thrown object's smoke moves with its body while its object record holds
// it; once the record has gone to another object, the smoke only rises.
TEST_F(FlamesTest, AThrownObjectsSmokeFollowsItsBodyWhileItsRecordHoldsIt) {
  qv_actor object{}, other{};
  QvMatrix34Identity(&object.t.t.mat);
  tCollision_object body{};
  body.velocity = {{1, 0, 0}};
  tNon_car_spec record{};
  record.driver = kDriver_non_car;
  record.collision_object = &body;
  record.car_master_actor = &object;
  SetCarBurning(2, &object, &record, 1, 0, 100000);
  EXPECT_FALSE(IsCarBurning(rival_.get()));
  const auto puff_speed_x = [] {
    gEffects.smoke.mask = 0;
    gEffects.smoke.ring = 0;
    UpdateFlames(250);
    EXPECT_TRUE(gEffects.smoke.InUse(0));
    return gEffects.smoke.slots[0].velocity.v[0];
  };
  EXPECT_FLOAT_EQ(puff_speed_x(), 1.0f);
  record.car_master_actor = &other;
  EXPECT_FLOAT_EQ(puff_speed_x(), 0.0f);
  record.car_master_actor = &object;
  record.driver = kDriver_free;
  EXPECT_FLOAT_EQ(puff_speed_x(), 0.0f);
}

}  // namespace
