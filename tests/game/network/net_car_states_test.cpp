// Car states over a fake transport: send timing, what host and client send,
// the race clock rules, stale and own states, crush acknowledgements, and
// hostile states dropped without touching the car.
#include "game/network/net_car_states.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "cars/crush_data.h"
#include "game/net/net_body_packing.h"
#include "game/roster/non_car_list.h"
#include "game/roster/race_cars.h"
#include "services/binary_io.h"
#include "services/game_clock.h"
#include "support/net_game_fixture.h"

namespace {

uint32_t U32At(std::span<const uint8_t> bytes, size_t at) {
  tByte_reader r = ReaderFromMemory(bytes.subspan(at), "test");
  return ReadU32(&r);
}
void PutU32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  tByte_writer w = WriterToMemory(std::span(*bytes).subspan(at, 4));
  WriteU32(&w, value);
}

class NetCarStates : public NetGameTest {
 protected:
  void SetUp() override {
    NetGameTest::SetUp();
    gProgram_state.program_state = kProgram_racing;
    gGame_clock.race_start_stamp = OsClockMs();
    SetPlayers(2);
    for (int i = 0; i < 2; ++i) {
      bodies_[i].matrix.m[3][0] = float(i);
      tCar_spec* car = cars_[i].get();
      car->max_travel[0] = car->max_travel[1] = 0.1f;
      car->susp_distance[2] = 0.05f;
      car->max_curvature = 2;
      car->curvature = -1;
      car->net_applied_stamp = 5;
    }
    ResetNetCarStates();
  }
  // A car state of player's car as that player's machine would build it.
  std::vector<uint8_t> StateOf(int player, uint32_t physics_ms, uint32_t stamp) {
    std::vector<uint8_t> item(kNet_max_batched_item_size);
    const uint32_t size = NetBuildCarState(cars_[player].get(), gNet_players[player].id, physics_ms, item, false);
    item.resize(size);
    PutU32(&item, 20, stamp);
    return item;
  }
  // Hands item to its handler as if it came from player from in a message
  // sent at send_time and received at our race time receive_time.
  void Deliver(uint8_t type, const std::vector<uint8_t>& item, int from, uint32_t send_time = 0,
               uint32_t receive_time = 0) {
    tNet_message* m = NetAllocateMessage(uint32_t(kNet_header_size + item.size()));
    tByte_writer w = WriterToMemory({NetMessageBytes(m), kNet_header_size});
    WriteNetHeader(&w, {{},
                        {'X', 'P', ':', 'v'},
                        0,
                        gNet_players[from].id,
                        1,
                        send_time,
                        1,
                        uint16_t(kNet_header_size + item.size())});
    gNet_item_handlers[type](Received(item, from, m, receive_time));
    NetReleaseSentMessage(&gCurrent_net_game, m);
  }
};

TEST_F(NetCarStates, StatesGoOutEvery80MsOfRaceTimeAndAtOnceAfterTheClockWentBack) {
  const struct {
    uint32_t race_ms;
    bool due;
  } steps[] = {{1000, true}, {1079, false}, {1080, true}, {1100, false}, {500, true}, {579, false}, {580, true}};
  for (const auto& s : steps) EXPECT_EQ(NetCarStatesDue(s.race_ms), s.due) << s.race_ms;
}

TEST_F(NetCarStates, HostBroadcastsClockAndEveryCarClientSendsItsOwnAndAcks) {
  NetSendCarStates(1240);
  NetFlushContents();
  ASSERT_EQ(SentMessages().size(), 1u);
  EXPECT_TRUE(SentMessages()[0].to_all);
  auto items = Items(SentMessages()[0].bytes);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0][1], kNet_item_race_clock);
  EXPECT_EQ(U32At(items[0], 4), gGame_clock.race_start_stamp);
  const std::vector<uint8_t>& state = items[1];
  EXPECT_EQ(state[0], kNet_car_state_head_size + kNet_free_record_size);
  EXPECT_EQ(state[1], kNet_item_car_state);
  EXPECT_EQ(U32At(state, 4), gNet_players[0].id);
  EXPECT_EQ(U32At(state, 8), 1240u);
  EXPECT_EQ(state[12 + 2], 127);                           // front left wheel half way: 0.5 x 255
  EXPECT_EQ(int16_t(state[24] | state[25] << 8), -16383);  // curvature -1 of 2
  EXPECT_EQ(GetPackedTreeSize(std::span(state).subspan(kNet_car_state_head_size)), kNet_free_record_size);

  ClearSent();
  gNet_mode = eNet_mode_client;
  gThis_net_player_index = 1;
  ResetNetCarStates();
  NetSendCarStates(1280);
  NetFlushContents();
  const auto sent = SentMessages();
  ASSERT_EQ(sent.size(), 2u);  // the clock to all, our car and acknowledgements to the host
  const auto to_host = Items(sent[sent[0].to_all ? 1 : 0].bytes);
  ASSERT_EQ(to_host.size(), 2u);
  EXPECT_EQ(U32At(to_host[0], 4), gNet_players[1].id);
  EXPECT_EQ(to_host[1][1], kNet_item_crush_acks);
  EXPECT_EQ(to_host[1][8], 1);  // one other player
  EXPECT_EQ(U32At(to_host[1], 12), gNet_players[0].id);
}

// The host tells everybody where its police cars are: one item each, but none
// for a police car out of the race.
TEST_F(NetCarStates, HostSendsEveryPoliceCarStillInTheRace) {
  tCar_spec police[2] = {};
  qv_actor actors[2] = {};
  for (int i = 0; i < 2; ++i) {
    police[i].car_ID = uint16_t(kVehicle_police * 256 + i);
    police[i].car_master_actor = &actors[i];
    actors[i].t.t.mat = {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {7, 8, 9}}};
    police[i].susp_distance[3] = 0.25f;
    police[i].damage_units[11].level = 42;
    gPolice_specs[i] = {};
    gPolice_specs[i].car = &police[i];
  }
  gPolice_specs[1].flags = kOpponent_out_of_race;
  gPolice_spec_count = 2;
  NetSendCarStates(1240);
  NetFlushContents();
  gPolice_spec_count = 0;
  gPolice_specs[0] = gPolice_specs[1] = {};
  ASSERT_EQ(SentMessages().size(), 1u);
  std::vector<std::vector<uint8_t>> states;
  for (const auto& item : Items(SentMessages()[0].bytes))
    if (item[1] == kNet_item_police_state) states.push_back(item);
  ASSERT_EQ(states.size(), 1u);
  const std::vector<uint8_t>& state = states[0];
  EXPECT_EQ(state[0], 104);
  EXPECT_EQ(U32At(state, 4), uint32_t(kVehicle_police * 256));
  EXPECT_EQ(U32At(state, 8), 1240u);
  float rows[9];
  memcpy(rows, &state[12], sizeof rows);
  qv_matrix34 m{};
  UnpackMatrixTwoRows(&m, rows);
  for (int r = 0; r < 4; ++r)
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(m.m[r][a], actors[0].t.t.mat.m[r][a]) << r << a;
  float wheel;
  memcpy(&wheel, &state[76 + 12], 4);
  EXPECT_FLOAT_EQ(wheel, 0.25f);
  EXPECT_EQ(state[92 + 11], 42);
}

TEST_F(NetCarStates, ClockIsPulledForwardOnlyByAPeerMoreThan10MsAhead) {
  const struct {
    int32_t ahead;
    uint32_t moved;
  } cases[] = {{5, 0}, {10, 0}, {50, 50}, {-40, 0}};
  for (const auto& c : cases) {
    gGame_clock.race_start_stamp = 100000;
    const uint32_t ours = 7000;
    std::vector<uint8_t> item = {8, kNet_item_race_clock, 0, 0};
    item.resize(8);
    PutU32(&item, 4, 50000);  // the peer's race started at its 50000
    Deliver(kNet_item_race_clock, item, 1, 50000 + uint32_t(int32_t(ours) + c.ahead), ours);
    EXPECT_EQ(gGame_clock.race_start_stamp, 100000 - c.moved) << c.ahead;
  }
}

TEST_F(NetCarStates, OlderStatesAreIgnoredAndOurOwnStoredOnlyAfterAReset) {
  gNet_mode = eNet_mode_client;
  gThis_net_player_index = 1;
  tCar_spec* other = cars_[0].get();
  Deliver(kNet_item_car_state, StateOf(0, 1000, 5), 0);
  EXPECT_EQ(other->net_state_time, 1000u);
  EXPECT_EQ(other->net_state_pending, 15);
  other->net_state_pending = 0;
  Deliver(kNet_item_car_state, StateOf(0, 960, 5), 0);
  EXPECT_EQ(other->net_state_time, 1000u);
  EXPECT_EQ(other->net_state_pending, 0);

  tCar_spec* own = cars_[1].get();
  Deliver(kNet_item_car_state, StateOf(1, 1000, 5), 0);  // host echoes our car, not reset since
  EXPECT_EQ(own->net_state_pending, 0);
  Deliver(kNet_item_car_state, StateOf(1, 1040, 6), 0);  // after the host put it back
  EXPECT_EQ(own->net_state_pending, 15);
  EXPECT_EQ(own->net_state_stamp, 6u);
}

// A player's car takes the damage the state stored before carried. A joiner
// deals no damage to a car another car hits, so the host's ram reaches the
// joiner's own car this way: the host's state of it after the ram is stored
// (its reset stamp is newer), and the next one hands on its damage. That is
// taken once: the wall the car hits here after keeps its damage.
TEST_F(NetCarStates, AJoinersOwnCarTakesTheHostsRamDamageOnce) {
  gNet_mode = eNet_mode_client;
  gThis_net_player_index = 1;
  cars_[0]->driver = kDriver_net_player;
  tCar_spec* own = cars_[1].get();
  own->driver = kDriver_local_player;
  auto host_state = [&](uint32_t physics_ms, uint8_t damage) {
    std::vector<uint8_t> item = StateOf(1, physics_ms, 6);  // the host hit our car: stamp 6
    item[32] = damage;
    return item;
  };
  Deliver(kNet_item_car_state, host_state(1000, 60), 0);
  EXPECT_EQ(own->damage_units[0].level, 0);     // nothing stored before it
  SetNetResetStamp(own, own->net_state_stamp);  // taken at its sub-step
  Deliver(kNet_item_car_state, host_state(1040, 60), 0);
  EXPECT_EQ(own->damage_units[0].level, 60);
  own->damage_units[0].level = 80;  // a wall, here
  Deliver(kNet_item_car_state, host_state(1080, 60), 0);
  Deliver(kNet_item_car_state, host_state(1120, 60), 0);
  EXPECT_EQ(own->damage_units[0].level, 80);
}

// On the host, the damage it dealt a joiner's car stays while the joiner's
// states are from before the hit; from the first one after it on, the car
// takes the damage the joiner's states carry, one state behind.
TEST_F(NetCarStates, TheHostKeepsItsRamDamageAgainstTheJoinersStatesFromBeforeIt) {
  tCar_spec* joiner = cars_[1].get();
  auto joiner_state = [&](uint32_t physics_ms, uint32_t stamp, uint8_t damage) {
    std::vector<uint8_t> item = StateOf(1, physics_ms, stamp);
    item[32] = damage;
    return item;
  };
  Deliver(kNet_item_car_state, joiner_state(1000, 5, 0), 1);
  joiner->damage_units[0].level = 60;  // the host's ram
  SetNetResetStamp(joiner, 1100);
  const struct {
    uint32_t stamp;
    uint8_t damage;  // what the joiner's state says
    int level;       // the joiner's car on the host after it
  } steps[] = {{5, 0, 60}, {1100, 60, 60}, {1100, 70, 60}, {1100, 70, 70}};
  uint32_t physics_ms = 1000;
  for (const auto& s : steps) {
    Deliver(kNet_item_car_state, joiner_state(physics_ms += 40, s.stamp, s.damage), 1);
    EXPECT_EQ(joiner->damage_units[0].level, s.level) << physics_ms;
  }
}

// A client puts a state that came a sub-step early into the car's actors
// (mode 2); the next state it stores goes into the body again.
TEST_F(NetCarStates, AnEarlyStatesWayInLastsForThatStateOnly) {
  gNet_mode = eNet_mode_client;
  gThis_net_player_index = 1;
  cars_[0]->net_state_mode = 2;
  Deliver(kNet_item_car_state, StateOf(0, 1000, 5), 0);
  EXPECT_EQ(cars_[0]->net_state_pending, 15);
  EXPECT_EQ(cars_[0]->net_state_mode, 0);
}

// A joined machine steps only the other cars near its own; one beyond that
// range still goes where its state says, or it would stand where it left the
// range, out of the picture's truth and never coming back into range.
TEST_F(NetCarStates, ClientMovesAnotherCarWhereItsStateSaysSimulatedOrNot) {
  gNet_mode = eNet_mode_client;
  gThis_net_player_index = 1;
  tCar_spec* other = cars_[0].get();
  for (int not_simulated : {1, 0}) {
    other->not_simulated = not_simulated;
    other->net_state_time = 0;
    bodies_[0].matrix.m[3][0] = 40;  // where the host's machine has it
    bodies_[0].matrix.m[3][2] = -25;
    const std::vector<uint8_t> state = StateOf(0, 1000, 5);
    bodies_[0].matrix.m[3][0] = bodies_[0].matrix.m[3][2] = 0;  // where we had it
    other->pos = {};
    Deliver(kNet_item_car_state, state, 0);
    EXPECT_FLOAT_EQ(bodies_[0].matrix.m[3][0], 40) << not_simulated;
    EXPECT_FLOAT_EQ(bodies_[0].matrix.m[3][2], -25) << not_simulated;
    if (not_simulated) {
      // The range test measures from car->pos.
      EXPECT_FLOAT_EQ(other->pos.v[0], 40);
      EXPECT_FLOAT_EQ(other->pos.v[2], -25);
    }
  }
}

TEST_F(NetCarStates, HostClearsTheSendersAcknowledgementOfTheCurrentCrushSequence) {
  auto crush = std::make_unique<tCar_crush>();
  tCrush_ack acks[kCrush_net_acks] = {{gNet_players[1].id, 1}, {12345, 1}};
  crush->net_acks = acks;
  crush->crush_sequence = 7;
  cars_[0]->crush_data = crush.get();
  std::vector<uint8_t> item(20);
  item[0] = 20;
  item[1] = kNet_item_crush_acks;
  PutU32(&item, 4, gNet_players[1].id);
  item[8] = 1;
  PutU32(&item, 12, gNet_players[0].id);
  item[16] = 6;  // an older sequence: still pending
  Deliver(kNet_item_crush_acks, item, 1);
  EXPECT_EQ(acks[0].pending, 1);
  item[16] = 7;
  Deliver(kNet_item_crush_acks, item, 1);
  EXPECT_EQ(acks[0].pending, 0);
  EXPECT_EQ(acks[1].pending, 1);
  acks[0].pending = 1;
  item[8] = 200;  // more entries than players or bytes
  Deliver(kNet_item_crush_acks, item, 1);
  EXPECT_EQ(acks[0].pending, 1);
  cars_[0]->crush_data = nullptr;
}

TEST_F(NetCarStates, HostileStatesAreDroppedAndChangeNothing) {
  gNet_mode = eNet_mode_client;
  gThis_net_player_index = 1;
  const std::vector<uint8_t> good = StateOf(0, 1000, 5);
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> bytes = good;
    bytes[at] = value;
    return bytes;
  };
  const std::vector<std::vector<uint8_t>> hostile = {
      with(48, kNet_state_wheel_wobble),                         // wobble values that are not there
      with(48, kNet_state_crush_samples),                        // a crush block that is not there
      with(kNet_car_state_head_size, 9),                         // a joint kind above 3
      with(kNet_car_state_head_size, kNet_record_has_children),  // a child that is not there
      with(kNet_car_state_head_size + 1, 9),                     // another body's part number
  };
  for (const auto& bytes : hostile) {
    Deliver(kNet_item_car_state, bytes, 0);
    EXPECT_EQ(cars_[0]->net_state_pending, 0);
    EXPECT_EQ(cars_[0]->net_state_time, 0u);
  }
  std::vector<uint8_t> unknown = good;
  PutU32(&unknown, 4, 0xDEADBEEF);  // no such player
  Deliver(kNet_item_car_state, unknown, 0);
  EXPECT_EQ(cars_[0]->net_state_pending, 0);
}

TEST_F(NetCarStates, ObjectStatesPlaceObjectsOrWaitForTheirSubStep) {
  gNet_mode = eNet_mode_client;
  gThis_net_player_index = 1;
  cars_[1]->pos = {{500, 0, 500}};  // far from the object: it is not made physical
  char name[] = "&01x0007";
  qv_actor object{};
  object.identifier = name;
  QvMatrix34Identity(&object.t.t.mat);
  qv_actor* objects[] = {&object};
  const tTrack_columns saved_track = gProgram_state.track;
  gProgram_state.track = {};
  gProgram_state.track.non_cars = objects;
  gProgram_state.track.non_car_count = 1;

  tCollision_object sender{};
  sender.matrix = {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {3, 4, 5}}};
  std::vector<uint8_t> item(18 + kNet_free_record_size);
  item[0] = uint8_t(item.size());
  item[1] = kNet_item_non_car_state;
  PutU32(&item, 4, 7);
  PutU32(&item, 8, 1200);
  item[16] = 1;  // disturbed
  ASSERT_EQ(PackBodyTreePhysics(&sender, std::span(item).subspan(18)), kNet_free_record_size);
  Deliver(kNet_item_non_car_state, item, 0);
  EXPECT_EQ(name[3], '!');
  EXPECT_FLOAT_EQ(object.t.t.mat.m[3][2], 5.0f);
  EXPECT_NEAR(object.t.t.mat.m[0][2], -1.0f, 1e-3f);

  tNon_car_spec record{};  // now an active object here: the state waits for its sub-step
  tCollision_object body{};
  record.driver = kDriver_non_car;
  record.car_ID = 7;
  record.collision_object = &body;
  object.type_data = &record;
  item[16] = 0;
  Deliver(kNet_item_non_car_state, item, 0);
  EXPECT_EQ(name[3], 'x');
  EXPECT_EQ(record.net_state_pending, 16);
  EXPECT_EQ(record.net_state_time, 1200u);
  EXPECT_EQ(record.net_state_tree_size, kNet_free_record_size);

  record.net_state_pending = 0;
  for (const auto& [at, value] : {std::pair{18, 7},     // a joint kind above 3
                                  std::pair{19, 5}}) {  // another body's part number
    std::vector<uint8_t> bad = item;
    bad[size_t(at)] = uint8_t(value);
    Deliver(kNet_item_non_car_state, bad, 0);
    EXPECT_EQ(record.net_state_pending, 0) << at;
  }
  gProgram_state.track = saved_track;
}

// The trees we send are our own bodies': one past the room its item keeps
// for it is no peer's fault but ours, fatal error 114 naming whose it is.
using NetCarStatesDeathTest = NetCarStates;
TEST_F(NetCarStatesDeathTest, OurOwnTreeTooBigForItsItemIsFatal114) {
  // Six hinged parts: 40 + 6 x 12 = 112 bytes, past a car's 104.
  tCollision_object parts[6] = {};
  tPhysics_joint hinge{};
  hinge.kind = kZolt_joint_hinge;
  for (tCollision_object& part : parts) {
    part.joint = &hinge;
    part.parent = &bodies_[0];
    part.next = &part + 1 == std::end(parts) ? nullptr : &part + 1;
  }
  bodies_[0].child = parts;
  std::vector<uint8_t> item(kNet_max_batched_item_size);
  EXPECT_EXIT(NetBuildCarState(cars_[0].get(), Id(0), 100, item, true), testing::ExitedWithCode(15),
              "Net contents too big in car object data");
  bodies_[0].child = nullptr;

  // An object with three: 76 bytes, past an object's 72.
  tNon_car_spec object{};
  tCollision_object body{};
  body.child = parts + 3;
  object.driver = kDriver_non_car;
  object.collision_object = &body;
  gActive_non_car_list[0] = &object;
  gActive_non_car_count = 1;
  EXPECT_EXIT(NetSendCarStates(100), testing::ExitedWithCode(15), "Net contents too big in non_car object data");
  gActive_non_car_count = 0;
  gActive_non_car_list[0] = nullptr;
}

}  // namespace
