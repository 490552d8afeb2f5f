// Peers speak only for themselves: through the whole receive path, a joiner
// cannot send another player's car state or recovery, nor an item only the
// host sends (scores, tallies, wasted notices, race over, special events);
// each such item is dropped unhandled and logged in the one log of drops. The
// same items from their rightful senders take effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/network/net_car_states.h"
#include "game/network/net_race_start.h"
#include "game/network/net_scoring.h"
#include "game/records/race_progress.h"
#include "services/binary_io.h"
#include "services/fatal_errors.h"
#include "support/net_game_fixture.h"

namespace {

class NetItemSenders : public NetGameTest {
 protected:
  void SetUp() override {
    NetGameTest::SetUp();
    gProgram_state.program_state = kProgram_racing;
    SetPlayers(3);
    gNet_scoring = {};
    setenv("ROADMANGLER_LOG", "1", 1);
    OpenDiagnostics();
  }
  void TearDown() override {
    CloseDiagnostics();
    unsetenv("ROADMANGLER_LOG");
    gNet_scoring = {};
    NetGameTest::TearDown();
  }
  // The lines of what the log wrote while f ran.
  static std::string Logged(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Player's car state as its driver's machine builds it, naming driver.
  std::vector<uint8_t> StateOf(int player, uint32_t driver) {
    std::vector<uint8_t> item(kNet_max_batched_item_size);
    item.resize(NetBuildCarState(cars_[player].get(), gNet_players[player].id, 100, item, false));
    tByte_writer w = WriterToMemory(std::span(item).subspan(4, 4));
    WriteU32(&w, driver);
    return item;
  }
};

constexpr const char* kDropped = "dropped";

TEST_F(NetItemSenders, TheHostTakesFromAJoinerOnlyWhatSpeaksForTheJoinersOwnCar) {
  // We host; player 1 sends what names player 2's car, then its own.
  const std::string log = Logged([&] {
    Deliver(1, StateOf(2, Id(2)));
    Deliver(1, ItemOf(kNet_item_car_recovering, {static_cast<int32_t>(Id(2)), 5000}));
  });
  EXPECT_EQ(cars_[2]->net_state_pending, 0) << "another player's state was stored";
  EXPECT_EQ(cars_[2]->recovery_due_time, 0u) << "another player's car was recovered";
  EXPECT_EQ(Count(log, kDropped), 1) << log;  // once a second, however many it sends
  EXPECT_NE(log.find("speaks for another player"), std::string::npos) << log;

  Deliver(1, StateOf(1, Id(1)));
  Deliver(1, ItemOf(kNet_item_car_recovering, {static_cast<int32_t>(Id(1)), 5000}));
  EXPECT_NE(cars_[1]->net_state_pending, 0) << "the joiner's own state was not stored";
  EXPECT_EQ(cars_[1]->recovery_due_time, 5000u);
}

TEST_F(NetItemSenders, AJoinerTakesTheHostsItemsFromTheHostAlone) {
  // We are player 1 of player 0's game; player 2 is another joiner.
  gNet_mode = eNet_mode_client;
  gThis_net_player_index = 1;
  struct tCase {
    const char* what;
    std::vector<uint8_t> item;
    std::function<bool()> took_effect;
  };
  const tCase cases[] = {
      {"scores", ItemOf(kNet_item_scores, {0, 77}), [] { return gNet_players[0].score == 77; }},
      {"tallies", ItemOf(kNet_item_tallies, {5}), [] { return gNet_players[0].games_played == 5; }},
      {"wasted notice", ItemOf(kNet_item_wasted_notice, {static_cast<int32_t>(Id(2)), kNet_culprit_self}),
       [this] { return cars_[2]->wasted != 0; }},
      {"race over", ItemOf(kNet_item_race_over, {kRace_over_net_lost}), [] { return !gNet_scoring.local_race_over; }},
      {"world state complete", ItemOf(kNet_item_special, {kNet_special_world_complete}),
       [] { return !gNet_race_start.waiting_to_start; }},
  };
  for (int sender : {2, 0}) {
    const std::string log = Logged([&] {
      for (const tCase& c : cases) {
        gNet_scoring.local_race_over = 1;
        gNet_race_start.waiting_to_start = 1;
        Deliver(sender, c.item);
        EXPECT_EQ(c.took_effect(), sender == 0) << c.what << " from player " << sender;
      }
    });
    EXPECT_EQ(Count(log, kDropped), sender == 0 ? 0 : 1) << log;
  }
  // Its own car's wasting is any player's to tell.
  Deliver(2, ItemOf(kNet_item_special, {kNet_special_car_wasted}));
  EXPECT_NE(cars_[2]->wasted, 0);
}

// Every item type the table gives to a car's own driver or to the host alone,
// sent by a joiner to the host: speaking for another player's car, or being
// the host's, it never reaches its handler; speaking for the joiner's own car
// it does. Each type is counted at its handler, so a type left out of the
// table, or put in the wrong row, shows by name.
int gHandled_by_type[kNet_item_type_count];
template <int type>
void CountByType(const tNet_received_item&) {
  ++gHandled_by_type[type];
}
template <size_t... types>
constexpr std::array<tNet_item_handler, kNet_item_type_count> CountersByType(std::index_sequence<types...>) {
  return {CountByType<types>...};
}

TEST_F(NetItemSenders, NoItemOfTheHostsOrOfAnotherCarReachesItsHandlerFromAJoiner) {
  const auto saved = gNet_item_handlers;
  gNet_item_handlers = CountersByType(std::make_index_sequence<kNet_item_type_count>());
  // An item of the type naming the car of player `driver` in its first field;
  // at least a field long where the type's size varies.
  const auto item_naming = [](int type, int driver) {
    std::vector<uint8_t> item(std::max<uint32_t>(NetContentsSize(type, 0), 8));
    item[0] = static_cast<uint8_t>(item.size());
    item[1] = static_cast<uint8_t>(type);
    tByte_writer w = WriterToMemory(std::span(item).subspan(4));
    WriteU32(&w, Id(driver));
    return item;
  };
  int own_car_types = 0, host_types = 0;
  for (int type = 0; type < kNet_item_type_count; ++type) {
    const tNet_item_sender sender = gNet_item_senders[type];
    if (sender != kNet_sent_for_own_car && sender != kNet_sent_by_host) continue;
    (sender == kNet_sent_by_host ? host_types : own_car_types)++;
    gHandled_by_type[type] = 0;
    Logged([&] { Deliver(1, item_naming(type, 2)); });
    EXPECT_EQ(gHandled_by_type[type], 0) << "item " << type << " naming another car reached its handler";
    Logged([&] { Deliver(1, item_naming(type, 1)); });
    EXPECT_EQ(gHandled_by_type[type], sender == kNet_sent_for_own_car ? 1 : 0)
        << "item " << type << (sender == kNet_sent_by_host ? " of the host's" : " of the joiner's own car");
  }
  // Car states, recoveries, power-ups, repulsions and crush acknowledgements;
  // the host's sixteen.
  EXPECT_EQ(own_car_types, 5);
  EXPECT_EQ(host_types, 16);
  // The special events are the host's, but for the wasting of the sender's own car.
  for (const auto& [event, handled] :
       {std::pair{kNet_special_world_complete, 0}, std::pair{kNet_special_car_wasted, 1}}) {
    gHandled_by_type[kNet_item_special] = 0;
    const auto code = event;  // clang 14 cannot capture a structured binding
    Logged([&] { Deliver(1, ItemOf(kNet_item_special, {code})); });
    EXPECT_EQ(gHandled_by_type[kNet_item_special], handled) << "special event " << code;
  }
  gNet_item_handlers = saved;
}

// Every item dropped, whether its sender may not send it or its handler
// cannot take it, goes to the one log of drops: a line at once, then at most
// one a second saying how many more came.
TEST_F(NetItemSenders, AllDropsGoToOneLogThatCountsAFlood) {
  const std::vector<uint8_t> impostor = StateOf(2, Id(2));  // player 1 sends player 2's state
  std::vector<uint8_t> bad_acks = {12, kNet_item_crush_acks, 0, 0, 0, 0, 0, 0, 200, 0, 0,
                                   0};  // 200 entries: none there
  tByte_writer w = WriterToMemory(std::span(bad_acks).subspan(4, 4));
  WriteU32(&w, Id(1));
  std::string log = Logged([&] {
    Deliver(1, impostor);
    Deliver(1, bad_acks);
    Deliver(1, impostor);
  });
  EXPECT_EQ(Count(log, kDropped), 1) << log;
  OsClockAdvance(1000);
  log = Logged([&] { Deliver(1, impostor); });
  EXPECT_EQ(Count(log, kDropped), 1) << log;
  EXPECT_NE(log.find("(and 2 more like it"), std::string::npos) << log;
}

}  // namespace
