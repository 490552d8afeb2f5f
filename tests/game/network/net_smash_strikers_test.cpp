// The strikers of network smashes: the key each kind of striking body is sent
// under, and the body each key names on the receiving machine, so that a
// smash is made by the same striker on both.
#include "game/network/net_smash_strikers.h"

#include <gtest/gtest.h>

#include <array>

#include "ai/peds/ped_spawn.h"
#include "ai/quilm/quilm.h"
#include "cars/crush_set_up.h"
#include "effects/smash/net_smashes.h"
#include "game/roster/race_cars.h"
#include "support/net_game_fixture.h"

namespace {

class NetSmashStrikers : public NetGameTest {
 protected:
  void SetUp() override {
    NetGameTest::SetUp();
    SetPlayers(3);
    for (int i = 0; i < 3; ++i) {
      bodies_[i].owner = cars_[i].get();
      bodies_[i].owner_kind = 1;
      // A car's id numbers it among this machine's network cars: not what a
      // receiver can go by.
      cars_[i]->car_ID = static_cast<uint16_t>(i == 0 ? 0 : 0x100 + 3 - i);
    }
    // Pedestrian 4 stands in the world as one simple body.
    simple_set_ = {1, &ped_body_};
    form_.simple_sets = &simple_set_;
    form_.simple_count = 1;
    personality_.form = &form_;
    instance_.personality = &personality_;
    instance_.physics_mode = kQuilm_passive_simple;
    instance_.physics_set = 0;
    peds_[4].instance = &instance_;
    ped_body_.owner = &instance_;
    ped_body_.owner_kind = 3;
    gPeds = peds_.data();
    gPed_count = static_cast<int>(peds_.size());
  }
  void TearDown() override {
    gPeds = nullptr;
    gPed_count = 0;
    NetGameTest::TearDown();
  }
  // The body of a car-like record of driver kind driver (one record each call).
  tCollision_object* ObjectBody(int32_t driver, uint16_t car_ID, tCar_spec* owner_car = nullptr) {
    tNon_car_spec& object = objects_.at(object_count_);
    tCollision_object& body = object_bodies_.at(object_count_++);
    object.driver = driver;
    object.car_ID = car_ID;
    object.owner_car = owner_car;
    body.owner = &object;
    body.owner_kind = 1;
    return &body;
  }

  std::array<tPed_record, 6> peds_{};
  tQuilm_char_instance instance_{};
  tQuilm_personality personality_{};
  tQuilm_form form_{};
  tQuilm_simple_set simple_set_{};
  tQuilm_body ped_body_{};
  std::array<tNon_car_spec, 8> objects_{};
  std::array<tCollision_object, 8> object_bodies_{};
  size_t object_count_ = 0;
};

TEST_F(NetSmashStrikers, EachStrikerIsSentUnderAKeyEveryMachineReadsAlike) {
  tCar_spec opponent{};
  opponent.driver = kDriver_opponent;
  opponent.car_ID = kVehicle_opponent * 256 + 3;
  tCollision_object opponent_body{};
  opponent_body.owner = &opponent;
  opponent_body.owner_kind = 1;
  tCollision_object drone_body{};
  drone_body.owner = &opponent;
  drone_body.owner_kind = 16;
  struct tCase {
    const char* what;
    const tCollision_object* body;
    uint32_t key;
  };
  const tCase cases[] = {
      {"our own car", &bodies_[0], 0},
      {"player 1's car: its place in the list, not its car id", &bodies_[1], 0x101},
      {"player 2's car", &bodies_[2], 0x102},
      {"an opponent", &opponent_body, 0x203},
      {"a track object", ObjectBody(kDriver_non_car, 7), 0x80000007},
      {"driver kind 5 is no car", ObjectBody(kDriver_non_car + 1, 9), 0x80000009},
      {"a part off player 2's car strikes as that car", ObjectBody(kPart_slot_detached, 0x101, cars_[2].get()), 0x102},
      {"a hanging part of our car", ObjectBody(kPart_slot_jointed, 0, cars_[0].get()), 0},
      {"a half of player 1's car", ObjectBody(kHalf_in_use, 0x102, cars_[1].get()), 0x101},
      {"a pedestrian", &ped_body_, 0x40000004},
      {"a traffic van", &drone_body, kNet_smash_no_striker},
      {"no body", nullptr, kNet_smash_no_striker},
  };
  for (const tCase& c : cases) EXPECT_EQ(NetSmashStrikerKey(c.body), c.key) << c.what;
}

TEST_F(NetSmashStrikers, AReceivedKeyNamesTheSameStrikerHere) {
  // We are player 1 now: the sender (player 0) named the cars by their places.
  gThis_net_player_index = 1;
  struct tCase {
    const char* what;
    uint32_t key;
    const tCollision_object* body;
  };
  const tCase cases[] = {
      {"the sender's player 2", 0x102, &bodies_[2]},
      {"the sender's player 1: our car", 0x101, &bodies_[1]},
      {"no player 3", 0x103, nullptr},
      {"a pedestrian in the world", 0x40000004, &ped_body_},
      {"a pedestrian without a body", 0x40000003, nullptr},
      {"no such pedestrian", 0x40000006, nullptr},
      {"an opponent we do not have", 0x203, nullptr},
      {"a drone", 0x400, nullptr},
  };
  for (const tCase& c : cases) EXPECT_EQ(NetSmashStrikerBody(c.key), c.body) << c.what;

  // The sender calls its own car by a key below 256: its place in our list.
  const std::vector<uint8_t> item(80);
  EXPECT_EQ(NetSmashSenderCarKey(Received(item, 2)), 0x102u);
  gNet_players[2].car = nullptr;
  EXPECT_EQ(NetSmashSenderCarKey(Received(item, 2)), kNet_smash_no_sender_car);
}

}  // namespace
