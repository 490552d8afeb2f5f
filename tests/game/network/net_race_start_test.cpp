// The network race start: six players on distinct slots, the grid start
// option's order, a late joiner on the lowest free slot, the grid item from
// host to client, and hostile grid items dropped without a change.
#include "game/network/net_race_start.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "engine/scene/qv_actor.h"
#include "game/data/options.h"
#include "game/flow/wiring.h"
#include "game/network/net_messages.h"
#include "game/records/car.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "os/os.h"
#include "platform/platform.h"
#include "services/binary_io.h"

namespace {

std::vector<std::vector<uint8_t>> gSent;  // each message's items

void Record(tNet_game_details* game, tNet_message* m) {
  const uint8_t* bytes = NetMessageBytes(m);
  gSent.emplace_back(bytes + kNet_header_size, bytes + NetMessageHeader(m).length);
  NetReleaseSentMessage(game, m);
}

const tNet_transport kFake = {
    .send_to_address =
        [](tNet_game_details* g, tNet_message* m, const tPD_net_address*) {
          Record(g, m);
          return 0;
        },
    .send_to_all =
        [](tNet_game_details* g, tNet_message* m) {
          Record(g, m);
          return 0;
        },
    .next_message = [](tNet_game_details*, const tPD_net_address**, uint32_t*) -> tNet_message* { return nullptr; },
};

tPD_net_address PlayerAddress(int i) {
  return PDNetMakeAddress(0, 0x7F000001, static_cast<uint16_t>(32001 + i), kPD_default_socket);
}

class NetRaceStart : public testing::Test {
 protected:
  void SetUp() override {
    InstallAllHooks();
    PDSetNetworkConfigPath("");
    PDNetSetPortRange(static_cast<uint16_t>(28000 + (getpid() % 4000) * kPD_port_range), kPD_port_range);
    ASSERT_EQ(NetInitialise(), 0);
    OsClockUseStepped(true);
    NetResetMessages();
    gNet_transport = kFake;
    gSent.clear();
    ResetNetRaceStart();
    gNet_mode = eNet_mode_host;
    gThis_net_player_index = 0;
    gNet_settings[kCurrent_net_settings].grid_start = 0;
    gRace_info = {};
    SetPlayers(kMax_net_players);
  }
  void TearDown() override {
    NetResetMessages();
    NetShutdown();
    OsClockUseStepped(false);
    PDNetSetPortRange(0, 0);
    gNet_mode = eNet_mode_none;
    gNumber_of_net_players = 0;
    for (tNet_player& p : gNet_players) p = {};
    gRace_info = {};
    gProgram_state.program_state = 0;
  }
  void SetPlayers(int n) {
    gNumber_of_net_players = n;
    for (int i = 0; i < n; ++i) {
      if (!cars_[i]) {
        cars_[i] = std::make_unique<tCar_spec>();
        actors_[i] = {};
        QvMatrix34Identity(&actors_[i].t.t.mat);
        cars_[i]->car_master_actor = &actors_[i];
        cars_[i]->driver = i == gThis_net_player_index ? kDriver_local_player : kDriver_net_player;
        gNet_players[i] = {};
        gNet_players[i].address = PlayerAddress(i);
        gNet_players[i].id = PDNetAddressID(PlayerAddress(i));
        gNet_players[i].assigned_car = -1;
        gNet_players[i].car = cars_[i].get();
      }
    }
  }
  static tNet_received_item Received(const std::vector<uint8_t>& item, int from) {
    return {{item.data(), item.size()}, gNet_players[from].id, from, &gNet_players[from].address, nullptr, 0};
  }
  std::unique_ptr<tCar_spec> cars_[kMax_net_players];
  qv_actor actors_[kMax_net_players];
};

TEST_F(NetRaceStart, SixPlayersTakeDistinctSlotsInPlayerOrderOrByGridValue) {
  for (int grid_start : {0, 1}) {
    ResetNetRaceStart();
    gNet_settings[kCurrent_net_settings].grid_start = grid_start;
    NetArrangeGrid();
    ASSERT_EQ(gRace_info.opponent_count, kMax_net_players);
    std::set<int> slots;
    for (int i = 0; i < kMax_net_players; ++i) {
      EXPECT_TRUE(gNet_players[i].grid_placed);
      slots.insert(gNet_players[i].start_slot);
      const tRace_opponent_row& row = gRace_info.opponents[gNet_players[i].grid_row];
      EXPECT_EQ(row.grid_number, i);
      EXPECT_EQ(row.car, cars_[i].get());
      if (!grid_start) {
        EXPECT_EQ(gNet_players[i].grid_row, i);
      }
    }
    EXPECT_EQ(slots, (std::set<int>{0, 1, 2, 3, 4, 5})) << grid_start;
    for (int r = 1; grid_start && r < kMax_net_players; ++r)
      EXPECT_LE(gRace_info.opponents[r - 1].value, gRace_info.opponents[r].value);
  }
}

TEST_F(NetRaceStart, LateJoinerTakesTheLowestFreeSlotAndOthersStay) {
  SetPlayers(2);
  NetArrangeGrid();
  gNet_players[0].start_slot = 2;  // as if the players before had left these
  gNet_players[1].start_slot = 0;
  actors_[0].t.t.mat.m[3][0] = 42;
  SetPlayers(3);
  NetArrangeGrid();
  EXPECT_EQ(gNet_players[0].start_slot, 2);
  EXPECT_EQ(gNet_players[1].start_slot, 0);
  EXPECT_EQ(gNet_players[2].start_slot, 1);
  EXPECT_TRUE(gNet_players[2].grid_placed);
  EXPECT_EQ(actors_[0].t.t.mat.m[3][0], 42);
  EXPECT_EQ(gRace_info.opponent_count, 3);
}

TEST_F(NetRaceStart, ClientTakesTheGridButKeepsItsOwnCarWhileRacing) {
  SetPlayers(3);
  NetArrangeGrid();
  for (int i = 0; i < 3; ++i) actors_[i].t.t.mat.m[3][2] = float(10 * (i + 1));
  gNet_players[2].assigned_car = 4;
  NetSendGrid(-1);
  ASSERT_EQ(gSent.size(), 2u);  // guaranteed to each other player
  const std::vector<uint8_t> grid = gSent[0];
  ASSERT_EQ(grid.size(), kNet_grid_item_size);

  // Now the client, player 1, racing already: its own car stays.
  gNet_mode = eNet_mode_client;
  gThis_net_player_index = 1;
  gProgram_state.program_state = kProgram_racing;
  gRace_info = {};
  for (int i = 0; i < 3; ++i) actors_[i].t.t.mat.m[3][2] = 0;
  gNet_players[2].assigned_car = -1;
  NetReceiveGrid(Received(grid, 0));
  EXPECT_TRUE(gNet_race_start.grid_received);
  EXPECT_EQ(gRace_info.opponent_count, 3);
  EXPECT_EQ(actors_[0].t.t.mat.m[3][2], 10);
  EXPECT_EQ(actors_[1].t.t.mat.m[3][2], 0);
  EXPECT_EQ(actors_[2].t.t.mat.m[3][2], 30);
  EXPECT_EQ(gNet_players[2].assigned_car, 4);
}

TEST_F(NetRaceStart, SingleRowOutsideARaceAndHostileGridsChangeNothing) {
  SetPlayers(3);
  NetArrangeGrid();
  NetSendGrid(2);
  ASSERT_FALSE(gSent.empty());
  const std::vector<uint8_t> single = gSent[0];
  gNet_mode = eNet_mode_client;
  gThis_net_player_index = 1;
  actors_[2].t.t.mat.m[3][0] = 7;
  NetReceiveGrid(Received(single, 0));  // not racing: ignored
  EXPECT_EQ(actors_[2].t.t.mat.m[3][0], 7);

  gSent.clear();
  gNet_mode = eNet_mode_host;
  NetSendGrid(-1);
  const std::vector<uint8_t> full = gSent[0];
  gNet_mode = eNet_mode_client;
  auto with_u32 = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> bytes = full;
    tByte_writer w = WriterToMemory(std::span(bytes).subspan(at, 4));
    WriteU32(&w, value);
    return bytes;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<uint8_t> nan_matrix = full;
  memcpy(&nan_matrix[16 + 4 + 36], &nan, 4);
  std::vector<uint8_t> bad_player = full;
  bad_player[16 + kNet_grid_row_size] = 9;
  const std::vector<std::vector<uint8_t>> hostile = {with_u32(4, 7), with_u32(4, 0x80000000u), bad_player, nan_matrix};
  gRace_info = {};
  for (const auto& bytes : hostile) {
    NetReceiveGrid(Received(bytes, 0));
    EXPECT_FALSE(gNet_race_start.grid_received);
    EXPECT_EQ(gRace_info.opponent_count, 0);
  }
  gProgram_state.program_state = kProgram_racing;
  std::vector<uint8_t> bad_single = single;
  bad_single[16] = 6;
  NetReceiveGrid(Received(bad_single, 0));
  EXPECT_EQ(actors_[2].t.t.mat.m[3][0], 7);
}

}  // namespace
