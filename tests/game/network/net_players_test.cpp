// The players of a network game over a fake transport and the stepped clock:
// the host's join handling (a resent request, a seventh machine, a taken
// car), joining, interleaved list batches, players leaving, statuses,
// silences, the ends of a game and what the player is told of them, a closed
// game, parking, the cars taken asked before joining, and hostile items
// dropped without changing anything.
#include "game/network/net_players.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cars/car_set_up.h"
#include "cars/crush_data.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "game/data/opponents.h"
#include "game/flow/wiring.h"
#include "game/hooks/up_calls.h"
#include "game/network/net_scoring.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/race_progress.h"
#include "os/os.h"
#include "platform/platform.h"
#include "services/binary_io.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "support/fake_net_transport.h"

namespace {

using namespace fake_net;

constexpr int kCars = 8;
tOpponent gTest_opponents[kCars];
// Each machine's car gets a crush record with an acknowledgement table.
tCar_crush gCrush[kCars];
tCrush_ack gAcks[kCars][kCrush_net_acks];
int gLoads = 0;
int gDisposals = 0;

void FakeLoad(tNet_player* player, tCar_spec* car, int) {
  ++gLoads;
  StrCopyBounded(car->driver_name, player->name);
  const int k = player->car_index;
  gCrush[k] = {};
  gCrush[k].net_acks = gAcks[k];
  std::fill(std::begin(gAcks[k]), std::end(gAcks[k]), tCrush_ack{});
  car->crush_data = &gCrush[k];
}
void FakeDispose(tCar_spec* car, int) {
  ++gDisposals;
  car->driver_name[0] = '\0';
  car->crush_data = nullptr;
}

uint32_t OwnAddressId() { return PDNetAddressID(PDNetLocalAddress()); }

tNet_player Record(uint32_t id, const char* name, int car) {
  tNet_player p{};
  p.id = id;
  StrCopyBounded(p.name, name);
  p.car_index = car;
  return p;
}
// The host's own entry of a list, as machine 0 sends it.
tNet_player HostRecord() {
  tNet_player p = Record(Id(0), "HOST", 0);
  p.host = 1;
  return p;
}

std::vector<uint8_t> JoinItem(const tNet_player& record) {
  std::vector<uint8_t> item = Item(kNet_item_join_request, 196);
  tByte_writer w = WriterToMemory(std::span(item).subspan(4));
  WriteNetPlayer(&w, record);
  return item;
}

std::vector<uint8_t> ListItem(int32_t count, int32_t index, int32_t batch, const tNet_player& record) {
  std::vector<uint8_t> item = Item(kNet_item_player_list, 208);
  tByte_writer w = WriterToMemory(std::span(item).subspan(4));
  WriteS32(&w, count);
  WriteS32(&w, index);
  WriteS32(&w, batch);
  WriteNetPlayer(&w, record);
  return item;
}

std::vector<uint8_t> IntItem(uint8_t type, size_t size, std::vector<int32_t> values) {
  std::vector<uint8_t> item = Item(type, size);
  tByte_writer w = WriterToMemory(std::span(item).subspan(4));
  for (int32_t v : values) WriteS32(&w, v);
  return item;
}

// Sent messages whose first item is of type.
std::vector<tSent> SentOfType(uint8_t type) {
  std::vector<tSent> found;
  for (const tSent& s : gSent)
    if (s.bytes.size() > kNet_header_size + 1 && s.bytes[kNet_header_size + 1] == type) found.push_back(s);
  return found;
}

int32_t S32At(const std::vector<uint8_t>& bytes, size_t at) { return static_cast<int32_t>(U32At(bytes, at)); }

class NetPlayers : public testing::Test {
 protected:
  void SetUp() override {
    InstallAllHooks();
    ASSERT_TRUE(StartFakeNetwork());
    OsClockAdvance(1000);
    NetResetPlayers();
    gNet_car_hooks = {FakeLoad, FakeDispose};
    gOpponents = gTest_opponents;
    gOpponent_count = kCars;
    gRace_info = {};
    gProgram_state.player_car = {};
    StrCopyBounded(gProgram_state.player_names[0], "ME");
    gLoads = gDisposals = 0;
    options_.open_game = 1;
  }
  void TearDown() override {
    NetDisposeGameDetails(game_);
    NetResetPlayers();
    StopFakeNetwork();
    gOpponents = nullptr;
    gOpponent_count = 0;
    gRace_info = {};
    gProgram_state.player_car = {};
    gProgram_state.program_state = 0;
  }

  static void ReceiveFrom(int machine, std::vector<std::vector<uint8_t>> items, uint32_t guarantee = 0) {
    gIncoming_sender = PlayerAddress(machine);
    gIncoming.push_back(Datagram(guarantee, Id(machine), std::move(items)));
    NetReceiveMessages();
  }

  // Hosts with car 0, then machines 1..joiners join with cars 1..joiners.
  void Host(int joiners) {
    NetResetPlayers();
    NetDisposeGameDetails(game_);
    game_ = NetHostGame(0, &options_, 0, "HOST", 0);
    ASSERT_NE(game_, nullptr);
    for (int k = 1; k <= joiners; ++k) {
      char name[16];
      snprintf(name, sizeof name, "P%d", k);
      ReceiveFrom(k, {JoinItem(Record(Id(k), name, k))});
    }
    ASSERT_EQ(gNumber_of_net_players, joiners + 1);
  }

  // Joins the game hosted by machine 0, which answers with answer.
  int Join(std::vector<std::vector<uint8_t>> answer) {
    auto* game = static_cast<tNet_game_details*>(QvMemAllocate(sizeof(tNet_game_details), 0));
    *game = tNet_game_details{};
    game->host_address = PlayerAddress(0);
    gIncoming_sender = PlayerAddress(0);
    for (size_t i = 0; i < answer.size(); i += 2)  // two list entries fill a message
      gIncoming.push_back(Datagram(0, Id(0), {answer.begin() + i, answer.begin() + std::min(i + 2, answer.size())}));
    const int result = NetJoinGame(game, 1);
    if (result == 0 || result == kNet_join_car_taken) NetDisposeGameDetails(game);
    return result;
  }
  tNet_options options_{};
  tNet_game_details* game_ = nullptr;
};

TEST_F(NetPlayers, HostAddsEachJoinerOnceAndRefusesTakenCarsAndASeventhMachine) {
  Host(1);
  const std::vector<tSent> list = SentOfType(kNet_item_player_list);
  ASSERT_EQ(list.size(), 2u);  // entries 0 and 1 of batch 0, to the joiner
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(S32At(list[i].bytes, 32), 2);
    EXPECT_EQ(S32At(list[i].bytes, 36), i);
    EXPECT_EQ(S32At(list[i].bytes, 40), 0);
    EXPECT_EQ(PDNetAddressID(list[i].address), Id(1));
  }
  EXPECT_EQ(gNet_car_choices[1].state, 1);
  EXPECT_STREQ(gNet_players[1].name, "P1");
  EXPECT_EQ(gRace_info.opponent_count, 2);
  EXPECT_EQ(gRace_info.opponents[1].car, gNet_players[1].car);

  struct tCase {
    const char* what;
    int machine;
    int car;
    int refusal;  // count of the refusal sent to the machine; 1 none
    int players;
    size_t lists_sent;  // list entries, each to every other player
  };
  const tCase cases[] = {
      {"resent request", 1, 1, 1, 2, 0},  {"car already chosen", 2, 1, -1, 2, 1},
      {"no such car", 2, kCars, 0, 2, 1}, {"third player", 2, 2, 1, 3, 3 * 2},
      {"fourth", 3, 3, 1, 4, 4 * 3},      {"fifth", 4, 4, 1, 5, 5 * 4},
      {"sixth", 5, 5, 1, 6, 6 * 5},       {"seventh, the game still open", 6, 6, 0, 6, 1},
  };
  for (const tCase& c : cases) {
    gSent.clear();
    ReceiveFrom(c.machine, {JoinItem(Record(Id(c.machine), "X", c.car))});
    EXPECT_EQ(gNumber_of_net_players, c.players) << c.what;
    const std::vector<tSent> sent = SentOfType(kNet_item_player_list);
    ASSERT_EQ(sent.size(), c.lists_sent) << c.what;
    if (c.refusal != 1) {
      EXPECT_EQ(S32At(sent[0].bytes, 32), c.refusal) << c.what;
      EXPECT_EQ(PDNetAddressID(sent[0].address), Id(c.machine)) << c.what;
    }
  }
  // The host's acknowledgement tables hold every other player, pending.
  for (int p = 0; p < 6; ++p)
    for (int k = 1; k < 6; ++k) {
      const tCrush_ack* acks = gNet_players[p].car->crush_data->net_acks;
      EXPECT_TRUE(std::any_of(acks, acks + kCrush_net_acks, [k](const tCrush_ack& a) { return a.player_id == Id(k); }))
          << p << " " << k;
    }
}

TEST_F(NetPlayers, JoinAnswersByTheHostsReply) {
  struct tCase {
    const char* what;
    std::vector<std::vector<uint8_t>> answer;
    int result;
    eNet_mode mode;
    int players;
  };
  const tCase cases[] = {
      {"refused", {ListItem(0, 0, 0, {})}, kNet_join_refused, eNet_mode_none, 0},
      {"car taken", {ListItem(-1, 0, 0, {})}, kNet_join_car_taken, eNet_mode_client, 0},
      {"no answer", {}, kNet_join_no_answer, eNet_mode_none, 0},
      {"joined",
       {ListItem(2, 0, 0, HostRecord()), ListItem(2, 1, 0, Record(OwnAddressId(), "ME", 1))},
       0,
       eNet_mode_client,
       2},
  };
  for (const tCase& c : cases) {
    NetResetPlayers();
    NetResetMessages();
    gNet_transport = kTransport;
    gNet_mode = eNet_mode_none;
    gSent.clear();
    EXPECT_EQ(Join(c.answer), c.result) << c.what;
    EXPECT_EQ(gNet_mode, c.mode) << c.what;
    EXPECT_EQ(gNumber_of_net_players, c.players) << c.what;
    ASSERT_FALSE(SentOfType(kNet_item_join_request).empty()) << c.what;
    EXPECT_EQ(SentOfType(kNet_item_join_request)[0].bytes.size(), kNet_header_size + 196) << c.what;
  }
  EXPECT_EQ(gThis_net_player_index, 1);
  EXPECT_EQ(gNet_players[1].car, &gProgram_state.player_car);
  EXPECT_EQ(gProgram_state.player_car.disabled, 1);  // in the menus: out of play
  EXPECT_EQ(gLoads, 2);

  // What the player is told of a join that failed, by the game's details.
  struct tText {
    const char* what;
    int result;
    int players;
    int open;
    int waiting;
    int text;
  };
  const tText texts[] = {
      {"no answer", kNet_join_no_answer, 1, 1, 1, 91},     {"refused, full", kNet_join_refused, 6, 1, 1, 86},
      {"no car left", kNet_join_car_taken, 2, 1, 1, 86},   {"closed, racing", kNet_join_refused, 2, 0, 0, 89},
      {"closed, waiting", kNet_join_refused, 2, 0, 1, 73}, {"open, ending", kNet_join_refused, 2, 1, 0, 73},
  };
  for (const tText& t : texts) {
    tNet_game_details game{};
    game.num_players = t.players;
    game.options.open_game = t.open;
    game.waiting_for_players = t.waiting;
    EXPECT_EQ(NetJoinFailureText(game, t.result), t.text) << t.what;
  }
}

// A closed game takes joiners while the host still loads and waits on its
// start screen (its program state racing all the while), and refuses them
// once its race began. The host starts when every other player is ready.
TEST_F(NetPlayers, ClosedGameTakesJoinersUntilTheRaceBeginsAndTheHostWaitsForEveryone) {
  options_.open_game = 0;
  Host(0);
  gProgram_state.program_state = kProgram_racing;
  EXPECT_TRUE(NetOtherPlayersReady());  // alone
  ReceiveFrom(1, {JoinItem(Record(Id(1), "A", 1))});
  ASSERT_EQ(gNumber_of_net_players, 2);
  EXPECT_FALSE(NetOtherPlayersReady());  // still in its menus and set-up
  ReceiveFrom(1, {IntItem(kNet_item_status, 8, {eNet_status_start_screen})});
  EXPECT_TRUE(NetOtherPlayersReady());
  gCurrent_net_game.waiting_for_players = 0;  // the start grid went out
  gSent.clear();
  ReceiveFrom(2, {JoinItem(Record(Id(2), "B", 2))});
  EXPECT_EQ(gNumber_of_net_players, 2);
  const std::vector<tSent> refusal = SentOfType(kNet_item_player_list);
  ASSERT_EQ(refusal.size(), 1u);
  EXPECT_EQ(S32At(refusal[0].bytes, 32), 0);
}

TEST_F(NetPlayers, ClientCollectsTheNewerBatchWhenBatchesInterleave) {
  ASSERT_EQ(Join({ListItem(2, 0, 0, HostRecord()), ListItem(2, 1, 0, Record(OwnAddressId(), "ME", 1))}), 0);
  const tNet_player host = HostRecord();
  const tNet_player me = Record(OwnAddressId(), "ME", 1);
  ReceiveFrom(0, {ListItem(3, 0, 1, host)});
  ReceiveFrom(0, {ListItem(3, 0, 2, host)});
  ReceiveFrom(0, {ListItem(3, 1, 1, me), ListItem(3, 2, 1, Record(Id(2), "OLD", 2))});
  EXPECT_EQ(gNumber_of_net_players, 2);  // batch 1 was abandoned
  ReceiveFrom(0, {ListItem(3, 1, 2, me)});
  EXPECT_EQ(gNumber_of_net_players, 2);
  ReceiveFrom(0, {ListItem(3, 2, 2, Record(Id(3), "NEW", 3))});
  ASSERT_EQ(gNumber_of_net_players, 3);
  EXPECT_STREQ(gNet_players[2].name, "NEW");
  EXPECT_EQ(gRace_info.opponent_count, 3);
  EXPECT_EQ(gRace_info.opponents[2].car, gNet_players[2].car);
}

TEST_F(NetPlayers, TwoPlayersLeavingAtOnceLoseRowsCarsChoicesAndAcknowledgements) {
  Host(3);
  tCar_spec* staying = gNet_players[2].car;
  const tNet_player list[] = {gNet_players[0], gNet_players[2]};
  NetSetPlayerList(2, list);
  ASSERT_EQ(gNumber_of_net_players, 2);
  EXPECT_EQ(gNet_players[1].car, staying);
  EXPECT_EQ(gDisposals, 2);
  EXPECT_EQ(gRace_info.opponent_count, 2);
  EXPECT_EQ(gRace_info.opponents[0].car, &gProgram_state.player_car);
  EXPECT_EQ(gRace_info.opponents[1].car, staying);
  EXPECT_EQ(gNet_players[1].grid_row, 1);
  EXPECT_EQ(gNet_car_choices[1].state, 0);
  EXPECT_EQ(gNet_car_choices[2].state, 1);
  EXPECT_EQ(gNet_car_choices[3].state, 0);
  for (tCar_spec* car : {&gProgram_state.player_car, staying})
    for (const tCrush_ack& a : gAcks[car == staying ? 2 : 0]) {
      EXPECT_NE(a.player_id, Id(1));
      EXPECT_NE(a.player_id, Id(3));
    }

  // A client's type-7 item removes it; silence removes another.
  Host(0);
  ReceiveFrom(1, {JoinItem(Record(Id(1), "A", 1))});
  ReceiveFrom(2, {JoinItem(Record(Id(2), "B", 4))});
  ReceiveFrom(1, {Item(kNet_item_player_left, 2)});
  ASSERT_EQ(gNumber_of_net_players, 2);
  EXPECT_EQ(gNet_players[1].id, Id(2));
  OsClockAdvance(kNet_silence_ms + 1);
  NetCheckSilence();
  EXPECT_EQ(gNumber_of_net_players, 1);
}

// Mid-race, the game goes on without a player who leaves: the tag stays with
// its player, and in a game that the last player in wins, the last one left wins.
TEST_F(NetPlayers, APlayerLeavingMidRaceIsCountedOutOfTheGame) {
  static std::vector<int> race_over;
  const tRace_calls saved = gRace_calls;
  gRace_calls.race_over = [](int reason) -> int32_t {
    race_over.push_back(reason);
    return 0;
  };
  gRace_calls.race_is_over = []() -> int { return 0; };
  gProgram_state.race_running = 1;
  for (int type : {kNet_type_tag_out, kNet_type_survival}) {
    race_over.clear();
    NetResetPlayers();
    NetDisposeGameDetails(game_);
    game_ = NetHostGame(type, &options_, 0, "HOST", 0);
    for (int k = 1; k <= 2; ++k) ReceiveFrom(k, {JoinItem(Record(Id(k), "P", k))});
    ResetNetScores();
    const bool tag = type == kNet_type_tag_out;
    if (tag) gNet_scoring.tagged = 2;
    ReceiveFrom(1, {Item(kNet_item_player_left, 2)});
    ASSERT_EQ(gNumber_of_net_players, 2);
    if (tag) {
      EXPECT_EQ(NetPlayerID(gNet_scoring.tagged), Id(2)) << "the tagged player's place moved up";
    }
    EXPECT_TRUE(race_over.empty()) << type << ": two players still race";
    ReceiveFrom(2, {Item(kNet_item_player_left, 2)});
    if (tag) {
      EXPECT_EQ(gNet_scoring.tagged, -1) << "the tagged player left";
    }
    EXPECT_EQ(race_over, std::vector<int>{kRace_over_net_won}) << type << ": we are the last one in";
    EXPECT_EQ(gNet_players[0].games_won, 1) << type;
  }
  gProgram_state.race_running = 0;
  gNet_scoring = {};
  gRace_calls = saved;
}

TEST_F(NetPlayers, StatusesParkAndBringBackCars) {
  Host(1);
  tCar_spec* car = gNet_players[1].car;
  EXPECT_EQ(car->disabled, 1);
  struct tCase {
    int status;
    int disabled;
  };
  for (tCase c : {tCase{6, 0}, {2, 1}, {8, 1}, {7, 0}, {8, 0}, {3, 1}}) {
    ReceiveFrom(1, {IntItem(kNet_item_status, 8, {c.status})});
    EXPECT_EQ(gNet_players[1].status, c.status);
    EXPECT_EQ(car->disabled, c.disabled) << c.status;
  }
  gSent.clear();
  NetSetPlayerStatus(eNet_status_racing);
  NetSetPlayerStatus(eNet_status_racing);
  const std::vector<tSent> sent = SentOfType(kNet_item_status);
  ASSERT_EQ(sent.size(), 1u);  // only a change goes out at once
  EXPECT_TRUE(sent[0].to_all);
  EXPECT_EQ(S32At(sent[0].bytes, 32), eNet_status_racing);
  EXPECT_EQ(gProgram_state.player_car.disabled, 0);
}

TEST_F(NetPlayers, ParkingMovesACarAcrossX500OnlyOnce) {
  struct tCase {
    bool park;
    float x;
    float moved_x;
  };
  const tCase cases[] = {{true, 0, 1000},  {true, 499, 1499}, {true, 600, 600},
                         {false, 1000, 0}, {false, 500, 500}, {false, 400, 400}};
  for (const tCase& c : cases) {
    qv_actor actor{};
    tCar_spec car{};
    StrCopyBounded(car.driver_name, "D");
    car.car_master_actor = &actor;
    actor.t.t.mat.m[3][0] = c.x;
    c.park ? ParkCarOffWorld(&car) : UnparkCar(&car);
    EXPECT_EQ(actor.t.t.mat.m[3][0], c.moved_x) << c.park << " " << c.x;
    EXPECT_EQ(car.pos.v[0], c.moved_x != c.x ? c.moved_x : 0.0f);
    EXPECT_EQ(car.disabled, c.park ? 1 : 0);
  }
}

TEST_F(NetPlayers, EndsOfTheGame) {
  // A host leaving tells everybody; the clients see the game end.
  Host(2);
  gSent.clear();
  NetLeaveGame();
  std::vector<uint32_t> told;  // each is resent until acknowledged
  for (const tSent& sent : SentOfType(kNet_item_host_ended)) told.push_back(PDNetAddressID(sent.address));
  std::sort(told.begin(), told.end());
  told.erase(std::unique(told.begin(), told.end()), told.end());
  EXPECT_EQ(told, (std::vector<uint32_t>{Id(1), Id(2)}));
  EXPECT_EQ(gNet_mode, eNet_mode_none);
  EXPECT_EQ(gNumber_of_net_players, 0);
  EXPECT_EQ(gDisposals, 3);

  // Each end shows the player why (the message screen), except another
  // player's end, which is not the host's to give. Leaving afterwards tells
  // the host: guaranteed while the game goes on, once plainly when the host
  // only fell silent (it may just be slow), not at all when the host ended the
  // game or left us out of its list.
  enum { kNot_told, kTold_once, kTold_until_answered };
  struct tCase {
    const char* what;
    void (*end)();
    bool host_ended;
    const char* message;
    int told;
  };
  const tCase cases[] = {
      {"the host ends it", [] { ReceiveFrom(0, {Item(kNet_item_host_ended, 2)}); }, true, "ENDED", kNot_told},
      {"the host falls silent",
       [] {
         OsClockAdvance(kNet_silence_ms + 1);
         NetCheckSilence();
       },
       true, "SILENT", kTold_once},
      {"the host sends a list without us",
       [] {
         ReceiveFrom(0, {ListItem(2, 0, 1, HostRecord()), ListItem(2, 1, 1, Record(Id(2), "OTHER", 2))});
       },
       true, "ENDED", kNot_told},
      {"another player sends an end", [] { ReceiveFrom(2, {Item(kNet_item_host_ended, 2)}); }, false, "",
       kTold_until_answered},
  };
  std::vector<const char*> texts(92, nullptr);
  texts[73] = "ENDED";
  texts[90] = "OUT";
  texts[91] = "SILENT";
  SetMiscTexts(texts);
  static std::string shown;
  const tMessage_screen old_screen = SetMessageScreen([](const char* text, int) { shown = text; });
  for (const tCase& c : cases) {
    NetResetPlayers();
    shown.clear();
    gProgram_state.program_state = kProgram_racing;
    ASSERT_EQ(Join({ListItem(3, 0, 0, HostRecord()), ListItem(3, 1, 0, Record(OwnAddressId(), "ME", 1)),
                    ListItem(3, 2, 0, Record(Id(2), "OTHER", 2))}),
              0);
    c.end();
    EXPECT_EQ(NetHostEndedGame(), c.host_ended) << c.what;
    EXPECT_EQ(gProgram_state.program_state, c.host_ended ? kProgram_main_menu : kProgram_racing) << c.what;
    EXPECT_EQ(shown, c.message) << c.what;
    gSent.clear();
    NetLeaveGame();
    const std::vector<tSent> left = SentOfType(kNet_item_player_left);
    EXPECT_EQ(left.empty(), c.told == kNot_told) << c.what;
    if (c.told == kTold_once) {
      EXPECT_EQ(left.size(), 1u) << c.what;
    }
    for (const tSent& sent : left) EXPECT_EQ(PDNetAddressID(sent.address), Id(0)) << c.what;
  }
  SetMessageScreen(old_screen);
  SetMiscTexts({});
}

// A joiner asks the host of the game it is about to join which cars are
// taken, before it is in the game: the host answers any machine, the joiner
// takes only the asked host's answer, and asks again after each answer until
// it has chosen.
TEST_F(NetPlayers, AJoinerAsksTheHostWhichCarsAreTakenBeforeChoosing) {
  Host(1);
  gSent.clear();
  ReceiveFrom(3, {Item(kNet_item_car_choice_request, 2)}, 1);  // a machine not in the game
  const std::vector<tSent> answer = SentOfType(kNet_item_cars_taken);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(PDNetAddressID(answer[0].address), Id(3));
  const size_t at = kNet_header_size + 4;
  EXPECT_EQ(S32At(answer[0].bytes, at), 2);       // two players
  EXPECT_EQ(S32At(answer[0].bytes, at + 4), 0);   // the host's car
  EXPECT_EQ(S32At(answer[0].bytes, at + 24), 1);  // the joiner's

  // Outsiders asking again and again are all answered, but take only a few
  // of the guarantee list's slots, and only for a while: the game's own
  // guaranteed messages still go out.
  OsClockAdvance(kNet_guarantee_give_up_ms + 1);
  NetProcessGuarantees();
  ASSERT_EQ(NetGuaranteeCount(), 0);
  gSent.clear();
  for (uint32_t n = 2; n < 122; ++n) ReceiveFrom(3 + n % 3, {Item(kNet_item_car_choice_request, 2)}, n);
  EXPECT_EQ(SentOfType(kNet_item_cars_taken).size(), 120u);
  EXPECT_LE(NetGuaranteeCount(), 4);
  NetSendTextToPlayer("for the joiner", Id(1));
  EXPECT_EQ(SentOfType(kNet_item_text).size(), 1u);
  OsClockAdvance(3001);
  NetProcessGuarantees();
  EXPECT_EQ(NetGuaranteeCount(), 1);  // the text, still waiting for its acknowledgement
  // A player of the game is answered guaranteed whatever the outsiders do.
  gSent.clear();
  ReceiveFrom(1, {Item(kNet_item_car_choice_request, 2)}, 200);
  ASSERT_EQ(SentOfType(kNet_item_cars_taken).size(), 1u);
  EXPECT_NE(U32At(SentOfType(kNet_item_cars_taken)[0].bytes, kNet_guarantee_offset), 0u);

  NetResetPlayers();
  NetResetMessages();
  gNet_transport = kTransport;
  gNet_mode = eNet_mode_none;
  gSent.clear();
  tNet_game_details game{};
  game.host_address = PlayerAddress(0);
  NetRequestCarChoices(&game);
  ASSERT_EQ(SentOfType(kNet_item_car_choice_request).size(), 1u);
  EXPECT_EQ(PDNetAddressID(SentOfType(kNet_item_car_choice_request)[0].address), Id(0));
  std::vector<uint8_t> taken = IntItem(kNet_item_cars_taken, 128, {1, 2});
  memcpy(taken.data() + 12, "HOST", 4);
  ReceiveFrom(2, {taken}, 1);
  EXPECT_FALSE(gNet_cars_taken_received) << "the answer of a host not asked";
  ReceiveFrom(0, {taken}, 2);
  EXPECT_TRUE(gNet_cars_taken_received);
  EXPECT_EQ(gNet_car_choices[2].state, 1);
  EXPECT_STREQ(gNet_car_choices[2].name, "HOST");
  EXPECT_NE(gNet_car_choices[1].state, 1);
  gSent.clear();
  ResendCarChoiceRequest();
  EXPECT_FALSE(gNet_cars_taken_received);
  EXPECT_EQ(SentOfType(kNet_item_car_choice_request).size(), 1u);
  NetEndCarChoices();
  ReceiveFrom(0, {taken}, 3);
  EXPECT_FALSE(gNet_cars_taken_received) << "an answer once the car is chosen";
}

TEST_F(NetPlayers, HostileItemsAreDroppedAndChangeNothing) {
  ASSERT_EQ(Join({ListItem(2, 0, 0, HostRecord()), ListItem(2, 1, 0, Record(OwnAddressId(), "ME", 1))}), 0);
  const tNet_player host = HostRecord();
  struct tCase {
    const char* what;
    int machine;
    std::vector<uint8_t> item;
  };
  const tCase cases[] = {
      {"list entry index beyond the count", 0, ListItem(2, 2, 5, host)},
      {"negative list entry index", 0, ListItem(2, -1, 5, host)},
      {"list of seven", 0, ListItem(7, 0, 5, host)},
      {"chosen car beyond the table", 0, ListItem(1, 0, 5, Record(Id(0), "HOST", kCars))},
      {"list from another machine", 2, ListItem(1, 0, 5, Record(OwnAddressId(), "ME", 1))},
      {"refusal from another machine", 2, ListItem(0, 0, 5, host)},
      {"cars taken for seven players", 0, IntItem(kNet_item_cars_taken, 128, {7})},
      {"cars taken beyond the table", 0, IntItem(kNet_item_cars_taken, 128, {1, kCars})},
      {"host ended from a player", 2, Item(kNet_item_host_ended, 2)},
  };
  tNet_player before[kMax_net_players];
  memcpy(before, gNet_players, sizeof before);
  for (const tCase& c : cases) {
    ReceiveFrom(c.machine, {c.item});
    EXPECT_EQ(gNumber_of_net_players, 2) << c.what;
    EXPECT_EQ(memcmp(before, gNet_players, sizeof before), 0) << c.what;
    EXPECT_FALSE(gNet_cars_taken_received) << c.what;
    EXPECT_FALSE(NetHostEndedGame()) << c.what;
  }
  // Names arrive terminated within their fields.
  tNet_player long_name = Record(OwnAddressId(), "", 1);
  memset(long_name.name, 'N', sizeof long_name.name);
  ReceiveFrom(0, {ListItem(2, 0, 6, host), ListItem(2, 1, 6, long_name)});
  EXPECT_EQ(strlen(gNet_players[1].name), kNet_player_name_size - 1);
}

TEST_F(NetPlayers, HostileJoinRequestsAreIgnoredOrTerminated) {
  Host(0);
  ReceiveFrom(1, {JoinItem(Record(NetOwnPlayerID(), "THE HOST AGAIN", 2))});  // a listed id claimed
  EXPECT_EQ(gNumber_of_net_players, 1);
  tNet_player joiner = Record(Id(1), "", 2);
  memset(joiner.name, 'J', sizeof joiner.name);
  joiner.address = PlayerAddress(5);  // the source counts, not what the record says
  ReceiveFrom(1, {JoinItem(joiner)});
  ASSERT_EQ(gNumber_of_net_players, 2);
  EXPECT_EQ(strlen(gNet_players[1].name), kNet_player_name_size - 1);
  EXPECT_EQ(memcmp(gNet_players[1].address.bytes, PlayerAddress(1).bytes, kPD_net_address_size), 0);
  // Items of a listed player's id from another machine are not its.
  gIncoming_sender = PlayerAddress(2);
  gIncoming.push_back(Datagram(0, Id(1), {Item(kNet_item_player_left, 2)}));
  NetReceiveMessages();
  EXPECT_EQ(gNumber_of_net_players, 2);
}

}  // namespace
