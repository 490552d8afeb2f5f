// The network game fixture for the referee: racing players with names and
// scores, screen texts, the game clock in the test's hands, and the sent items
// by type and destination.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/flow/lifetimes.h"
#include "game/flow/wiring.h"
#include "game/net/net_messages.h"
#include "game/net/network.h"
#include "game/network/net_scoring.h"
#include "game/records/car.h"
#include "game/records/game_flags.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_progress.h"
#include "os/os.h"
#include "platform/platform.h"
#include "services/binary_io.h"
#include "services/game_clock.h"
#include "support/net_game_fixture.h"

namespace net_scoring_test {

inline int32_t S32At(const std::vector<uint8_t>& bytes, size_t at) {
  tByte_reader r = ReaderFromMemory(std::span(bytes).subspan(at), "test");
  return ReadS32(&r);
}

class NetScoringTest : public NetGameTest {
 protected:
  void SetUp() override {
    InstallAllHooks();
    ResetAllForTests();  // before the fake network, which it would take down
    NetGameTest::SetUp();
    SetMiscTexts(kTexts);
    gProgram_state.program_state = kProgram_racing;
    gRace_progress = {};
    gGame_clock.frame_time_stamp = 1000;
    gGame_clock.frame_period = 40;
  }
  void TearDown() override {
    NetGameTest::TearDown();
    SetMiscTexts({});
    gCurrent_net_game = {};
    gNet_scoring = {};
    gProgram_state.race_running = 0;
    gRace_progress = {};
    gGame_clock = {};
  }

  // n racing players of game type, named A, B, C...; player 0 is us.
  void Players(int n, int type, int32_t target = 0) {
    gCurrent_net_game.type = type;
    gCurrent_net_game.options.target_value = target;
    gThis_net_player_index = 0;
    ForgetPlayers();
    SetPlayers(n);
    for (int i = 0; i < n; ++i) {
      tNet_player& p = gNet_players[i];
      p.name[0] = static_cast<char>('A' + i);
      p.status = eNet_status_racing;
      p.scoreboard_position = i;
    }
    ResetNetScores();
  }
  static tNet_player& P(int i) { return gNet_players[i]; }
  static void At(uint32_t game_ms) { gGame_clock.frame_time_stamp = game_ms - gGame_clock.frame_period; }
  // The items of type sent so far.
  static std::vector<tSent_bytes> Sent(uint8_t type) {
    std::vector<tSent_bytes> out;
    for (const tSent_bytes& s : SentItems())
      if (s.bytes[1] == type) out.push_back(s);
    return out;
  }
  // The items of type sent to player i.
  static std::vector<tSent_bytes> SentTo(uint8_t type, int i) {
    std::vector<tSent_bytes> out;
    for (const tSent_bytes& s : Sent(type))
      if (s.to == Id(i)) out.push_back(s);
    return out;
  }
  // The race-over reason sent to player i (-1 none).
  static int RaceOverSentTo(int i) {
    int reason = -1;
    for (const tSent_bytes& s : Sent(9))
      if (s.to == Id(i)) reason = S32At(s.bytes, 4);
    return reason;
  }
  static std::vector<uint8_t> Item(uint8_t type, std::vector<int32_t> fields) { return ItemOf(type, fields); }

  // Screen texts by number: "T<n>".
  static inline std::vector<std::string> kText_store = [] {
    std::vector<std::string> t(300);
    for (size_t i = 0; i < t.size(); ++i) t[i] = "T" + std::to_string(i);
    return t;
  }();
  static inline std::vector<const char*> kTexts = [] {
    std::vector<const char*> t;
    for (const std::string& s : kText_store) t.push_back(s.c_str());
    return t;
  }();
};

}  // namespace net_scoring_test
