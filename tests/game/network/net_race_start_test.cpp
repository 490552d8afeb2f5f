// The network race start: six players on distinct slots, the grid start
// option's order, a late joiner on the lowest free slot, the grid item from
// host to client, the host's answer to a race state request before and after
// its race began, hostile grid items dropped without a change, the track
// objects' positions, the start grid again once every player is ready, and
// the world state a late joiner gets.
#include "game/network/net_race_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "cars/crush_data.h"
#include "game/data/opponents.h"
#include "game/data/options.h"
#include "game/hooks/up_calls.h"
#include "game/network/net_players.h"
#include "game/network/net_scoring.h"
#include "game/records/race_info.h"
#include "game/records/race_progress.h"
#include "services/binary_io.h"
#include "support/net_game_fixture.h"

namespace {

class NetRaceStart : public NetGameTest {
 protected:
  void SetUp() override {
    NetGameTest::SetUp();
    ResetNetRaceStart();
    gCurrent_net_game.options.grid_start = 0;
    gRace_info = {};
    SetPlayers(kMax_net_players);
  }
  void TearDown() override {
    gRace_info = {};
    NetGameTest::TearDown();
  }
};

TEST_F(NetRaceStart, SixPlayersTakeDistinctSlotsInPlayerOrderOrByGridValue) {
  for (int grid_start : {0, 1}) {
    ResetNetRaceStart();
    gCurrent_net_game.options.grid_start = grid_start;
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

TEST_F(NetRaceStart, ClientTakesTheGridButKeepsItsOwnCarOnceItsRaceRuns) {
  SetPlayers(3);
  NetArrangeGrid();
  for (int i = 0; i < 3; ++i) actors_[i].t.t.mat.m[3][2] = float(10 * (i + 1));
  gNet_players[2].assigned_car = 4;
  NetSendGrid(-1);
  ASSERT_EQ(SentMessages().size(), 2u);  // guaranteed to each other player
  const std::vector<uint8_t> grid = SentMessages()[0].bytes;
  ASSERT_EQ(grid.size(), kNet_grid_item_size);

  // Now the client, player 1: in its race set-up its own car takes its grid
  // place; once its race runs, its own car stays.
  gNet_mode = eNet_mode_client;
  gThis_net_player_index = 1;
  gProgram_state.program_state = kProgram_racing;
  for (int race_running : {0, 1}) {
    gProgram_state.race_running = race_running;
    gNet_race_start.grid_received = 0;
    gRace_info = {};
    for (int i = 0; i < 3; ++i) actors_[i].t.t.mat.m[3][2] = 0;
    gNet_players[2].assigned_car = -1;
    NetReceiveGrid(Received(grid, 0));
    EXPECT_TRUE(gNet_race_start.grid_received);
    EXPECT_EQ(gRace_info.opponent_count, 3);
    EXPECT_EQ(actors_[0].t.t.mat.m[3][2], 10);
    EXPECT_EQ(actors_[1].t.t.mat.m[3][2], race_running ? 0 : 20) << race_running;
    EXPECT_EQ(actors_[2].t.t.mat.m[3][2], 30);
    EXPECT_EQ(gNet_players[2].assigned_car, 4);
  }
  gProgram_state.race_running = 0;
}

// In the random car modes the full grid gives every player without a car one
// of the free cars, each its own and marked taken; the host's wait for every
// player's readiness ends with the grid and with the race.
TEST_F(NetRaceStart, FullGridAssignsFreeCarsAtRandomAndTheReadyWaitEnds) {
  SetPlayers(3);
  NetArrangeGrid();
  gCurrent_net_game.options.random_car_selection = 1;
  gCurrent_net_game.options.car_choice_mode = 2;
  const int saved_count = gOpponent_count;
  const tFront_end_calls saved_calls = gFront_end_calls;
  gOpponent_count = 4;
  for (tNet_car_choice& c : gNet_car_choices) c = {};
  gNet_car_choices[1].state = 1;  // taken before the game
  gFront_end_calls.pick_random_net_car = [] {
    for (int i = gOpponent_count - 1; i >= 0; --i)
      if (!gNet_car_choices[i].state) return i;
    return -1;
  };
  gNet_players[1].assigned_car = 0;
  // A row left over for a record past the listed players (player 5): it
  // takes no car and goes into no grid.
  gRace_info.opponents[3] = {-1, 0, 5, nullptr};
  gRace_info.opponent_count = 4;
  gNet_players[5].assigned_car = -1;
  gNet_race_start.all_ready_wait = 1;
  NetSendGrid(-1);
  EXPECT_EQ(gNet_race_start.all_ready_wait, 0);
  EXPECT_EQ(gNet_players[0].assigned_car, 3);
  EXPECT_EQ(gNet_players[1].assigned_car, 0);  // it had one
  EXPECT_EQ(gNet_players[2].assigned_car, 2);
  EXPECT_EQ(gNet_players[5].assigned_car, -1);
  const std::vector<uint8_t> grid = SentMessages()[0].bytes;
  EXPECT_EQ(grid[4], 3);  // the row count
  for (int r = 0; r < 3; ++r) EXPECT_EQ(grid[16 + r * kNet_grid_row_size + 1], gNet_players[r].assigned_car) << r;
  EXPECT_EQ(gNet_car_choices[0].state, 0);
  EXPECT_EQ(gNet_car_choices[2].state, 1);
  EXPECT_EQ(gNet_car_choices[3].state, 1);
  gNet_race_start.all_ready_wait = 1;
  NetSendRaceOver(kRace_over_laps_done);
  EXPECT_EQ(gNet_race_start.all_ready_wait, 0);
  for (tNet_car_choice& c : gNet_car_choices) c = {};
  gFront_end_calls = saved_calls;
  gOpponent_count = saved_count;
}

// A client on its start screen asks for the race state. The host's program
// state says racing from its race set-up on; it tells the client the race has
// begun, and sends the grid that starts the client's race, only once its start
// grid went out or its race loop runs: before, the client would race alone.
TEST_F(NetRaceStart, HostAnswersARaceStateRequestAsStartedOnlyOnceItsRaceBegan) {
  SetPlayers(2);
  gProgram_state.program_state = kProgram_racing;
  const std::vector<uint8_t> request = {2, kNet_item_race_state_request};
  struct tCase {
    const char* what;
    int race_running;
    int waiting_for_players;
    int32_t started;
  };
  const tCase cases[] = {
      {"race set-up and start screen", 0, 1, 0},
      {"start grid sent", 0, 0, 1},
      {"race loop running", 1, 1, 1},
  };
  for (const tCase& c : cases) {
    gProgram_state.race_running = c.race_running;
    gCurrent_net_game.waiting_for_players = c.waiting_for_players;
    ClearSent();
    NetReceiveRaceStateRequest(Received(request, 1));
    const std::vector<tSent_bytes> items = SentItems();
    ASSERT_FALSE(items.empty()) << c.what;
    ASSERT_EQ(items[0].bytes[1], kNet_item_race_state) << c.what;
    EXPECT_EQ(items[0].to, Id(1)) << c.what;
    EXPECT_EQ(static_cast<int32_t>(fake_net::U32At(items[0].bytes, 4)), c.started) << c.what;
    // The grid is a message of its own (its item too long for a size byte).
    const std::vector<tSent_bytes> messages = SentMessages();
    const bool grid = std::any_of(messages.begin(), messages.end(), [](const tSent_bytes& m) {
      return m.bytes.size() > 1 && m.bytes[1] == kNet_item_grid;
    });
    EXPECT_EQ(grid, c.started != 0) << c.what;
  }
  gProgram_state.race_running = 0;
}

TEST_F(NetRaceStart, SingleRowOutsideARaceAndHostileGridsChangeNothing) {
  SetPlayers(3);
  NetArrangeGrid();
  NetSendGrid(2);
  ASSERT_FALSE(SentMessages().empty());
  const std::vector<uint8_t> single = SentMessages()[0].bytes;
  gNet_mode = eNet_mode_client;
  gThis_net_player_index = 1;
  actors_[2].t.t.mat.m[3][0] = 7;
  NetReceiveGrid(Received(single, 0));  // not racing: ignored
  EXPECT_EQ(actors_[2].t.t.mat.m[3][0], 7);

  ClearSent();
  gNet_mode = eNet_mode_host;
  NetSendGrid(-1);
  const std::vector<uint8_t> full = SentMessages()[0].bytes;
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
  // A whole grid, but from a player who is not the host.
  Deliver(2, full);
  EXPECT_FALSE(gNet_race_start.grid_received);
  // Nor may such a player tell us the host races another race.
  std::vector<uint8_t> race_state(16);
  race_state[0] = 16;
  race_state[1] = kNet_item_race_state;
  race_state[8] = 5;  // race 5
  Deliver(2, race_state);
  EXPECT_EQ(gNumber_of_net_players, 3);
  gProgram_state.program_state = kProgram_racing;
  std::vector<uint8_t> bad_single = single;
  bad_single[16] = 6;
  NetReceiveGrid(Received(bad_single, 0));
  EXPECT_EQ(actors_[2].t.t.mat.m[3][0], 7);
}

// The track's objects reach a player coming into the race where they lie:
// one item for each object that is not an active object of its own number,
// whose '!' (knocked) mark the receiver puts on its own object.
TEST_F(NetRaceStart, ObjectPositionsCarryTheKnockedMark) {
  char knocked_name[] = "&01!bollard";
  char active_name[] = "&02 cone";
  tNon_car_spec knocked{}, active{};
  active.driver = kDriver_non_car;
  active.car_ID = 1;
  qv_actor objects[2]{};
  objects[0].identifier = knocked_name;
  objects[1].identifier = active_name;
  objects[0].type_data = &knocked;
  objects[1].type_data = &active;
  for (qv_actor& a : objects) QvMatrix34Identity(&a.t.t.mat);
  objects[0].t.t.mat.m[3][0] = 12;
  qv_actor* list[] = {&objects[0], &objects[1]};
  const tTrack_columns saved_track = gProgram_state.track;
  gProgram_state.track.non_cars = list;
  gProgram_state.track.non_car_count = 2;

  NetSendObjectPositions();
  std::vector<std::vector<uint8_t>> positions;
  for (const tSent_bytes& item : SentItems())
    if (item.bytes[1] == kNet_item_object_position) positions.push_back(item.bytes);
  ASSERT_EQ(positions.size(), 1u) << "the active object of its own number is left out";
  EXPECT_EQ(fake_net::U32At(positions[0], 8), 0u);

  gNet_mode = eNet_mode_client;
  gThis_net_player_index = 1;
  objects[0].t.t.mat.m[3][0] = 0;
  knocked_name[3] = 'x';
  NetReceiveObjectPosition(Received(positions[0], 0));
  EXPECT_EQ(objects[0].t.t.mat.m[3][0], 12);
  EXPECT_EQ(knocked_name[3], '!');
  gProgram_state.track = saved_track;
}

// After the player list changed once the grid went out, the host waits for
// every other player's ready item and then sends the start grid again.
TEST_F(NetRaceStart, TheStartGridGoesAgainOnceEveryPlayerIsReady) {
  SetPlayers(3);
  NetArrangeGrid();
  NetSendGrid(-1);
  NetSendPlayerList();
  ASSERT_TRUE(gNet_race_start.all_ready_wait);
  auto grid_sent = [] {
    const std::vector<tSent_bytes> messages = SentMessages();
    return std::any_of(messages.begin(), messages.end(),
                       [](const tSent_bytes& m) { return m.bytes.size() > 1 && m.bytes[1] == kNet_item_grid; });
  };
  for (int player : {1, 2}) {
    ClearSent();
    NetCheckAllReady();
    EXPECT_FALSE(grid_sent()) << "player " << player << " is not ready yet";
    NetReceivePlayerReady(Received(ItemOf(kNet_item_player_ready, {int32_t(Id(player))}), player));
  }
  ClearSent();
  NetCheckAllReady();
  EXPECT_TRUE(grid_sent());
  EXPECT_FALSE(gNet_race_start.all_ready_wait);
  EXPECT_FALSE(gCurrent_net_game.waiting_for_players);
}

// The world state holds where the parts that came off the players' cars lie
// (item 39, the car's player id, the part's id, its matrix), sent before the
// notice that the state is complete, once to each player.
TEST_F(NetRaceStart, TheWorldStateSendsThePartsThatCameOffCars) {
  SetPlayers(3);
  tCrush_data door{};
  door.part_id = 2;
  tLod_table lod{};
  lod.crush_data = &door;
  qv_actor door_actor{};
  door_actor.user = &lod;
  QvMatrix34Identity(&door_actor.t.t.mat);
  door_actor.t.t.mat.m[3][0] = 5;
  auto crush = std::make_unique<tCar_crush>();
  crush->detached_count = 1;
  crush->detached[0].actor = &door_actor;
  cars_[2]->crush_data = crush.get();

  NetSendWorldState();
  const std::vector<tSent_bytes> sent = SentItems();
  std::vector<std::vector<uint8_t>> positions;
  size_t first_notice = sent.size();
  for (size_t i = 0; i < sent.size(); ++i) {
    if (sent[i].bytes[1] == kNet_item_part_position) positions.push_back(sent[i].bytes);
    if (sent[i].bytes[1] == kNet_item_special && first_notice == sent.size()) first_notice = i;
  }
  ASSERT_EQ(positions.size(), 2u);  // one for each player yet to have it, as broadcasts
  for (const std::vector<uint8_t>& item : positions) {
    ASSERT_EQ(item.size(), 60u);
    EXPECT_EQ(fake_net::U32At(item, 4), Id(2));
    EXPECT_EQ(item[8], 2);
    float x;
    memcpy(&x, &item[12 + 36], 4);
    EXPECT_EQ(x, 5.0f);
  }
  EXPECT_LT(first_notice, sent.size());
  EXPECT_EQ(sent[first_notice - 1].bytes[1], kNet_item_part_position);

  ClearSent();
  NetSendWorldState();  // both have had it: only the notices again
  for (const tSent_bytes& item : SentItems()) EXPECT_NE(item.bytes[1], kNet_item_part_position);
  cars_[2]->crush_data = nullptr;
}

}  // namespace
