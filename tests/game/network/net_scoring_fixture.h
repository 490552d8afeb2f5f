// A network game of a few players over a fake transport: the host (or a
// client) with player records, cars and the game clock in the test's hands;
// every item sent is kept with its destination.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/flow/lifetimes.h"
#include "game/flow/wiring.h"
#include "game/network/net_messages.h"
#include "game/network/net_scoring.h"
#include "game/network/network.h"
#include "game/records/car.h"
#include "game/records/game_flags.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_progress.h"
#include "os/os.h"
#include "platform/platform.h"
#include "services/binary_io.h"
#include "services/game_clock.h"

namespace net_scoring_test {

struct tSent_item {
  std::vector<uint8_t> bytes;
  bool to_all;
  uint32_t to;  // the address's id when not to all
};
inline std::vector<tSent_item> gSent;

inline void Record(tNet_message* message, bool to_all, const tPD_net_address* address) {
  const uint8_t* bytes = NetMessageBytes(message);
  const tNet_header h = NetMessageHeader(message);
  size_t at = kNet_header_size;
  for (int i = 0; i < h.count && at + 2 <= h.length; ++i) {
    const size_t size = bytes[at];
    if (size < 2 || at + size > h.length) break;
    gSent.push_back({{bytes + at, bytes + at + size}, to_all, address ? PDNetAddressID(*address) : 0});
    at += size;
  }
}

inline const tNet_transport kFake = {
    .send_to_address =
        [](tNet_game_details* g, tNet_message* m, const tPD_net_address* a) {
          Record(m, false, a);
          NetReleaseSentMessage(g, m);
          return 0;
        },
    .send_to_all =
        [](tNet_game_details* g, tNet_message* m) {
          Record(m, true, nullptr);
          NetReleaseSentMessage(g, m);
          return 0;
        },
    .next_message = [](tNet_game_details*, const tPD_net_address**, uint32_t*) -> tNet_message* { return nullptr; },
};

inline tPD_net_address PlayerAddress(int i) {
  return PDNetMakeAddress(0, 0x7F000001, static_cast<uint16_t>(31001 + i), kPD_default_socket);
}

inline int32_t S32At(const std::vector<uint8_t>& bytes, size_t at) {
  tByte_reader r = ReaderFromMemory(std::span(bytes).subspan(at), "test");
  return ReadS32(&r);
}

class NetGameTest : public testing::Test {
 protected:
  void SetUp() override {
    InstallAllHooks();
    ResetAllForTests();
    PDSetNetworkConfigPath("");
    PDNetSetPortRange(static_cast<uint16_t>(24000 + (getpid() % 4000) * kPD_port_range), kPD_port_range);
    ASSERT_EQ(NetInitialise(), 0);
    OsClockUseStepped(true);
    NetResetMessages();
    gNet_transport = kFake;
    gSent.clear();
    SetMiscTexts(kTexts);
    gNet_mode = eNet_mode_host;
    gProgram_state.program_state = kProgram_racing;
    gRace_progress = {};
    gGame_clock.frame_time_stamp = 1000;
    gGame_clock.frame_period = 40;
  }
  void TearDown() override {
    NetResetMessages();
    NetShutdown();
    OsClockUseStepped(false);
    PDNetSetPortRange(0, 0);
    SetMiscTexts({});
    gNet_mode = eNet_mode_none;
    gNumber_of_net_players = 0;
    gThis_net_player_index = 0;
    for (tNet_player& p : gNet_players) p = {};
    gCurrent_net_game = {};
    gNet_scoring = {};
    gProgram_state.program_state = 0;
    gProgram_state.race_running = 0;
    gRace_progress = {};
    gGame_clock = {};
  }

  // n racing players of game type, named A, B, C...; player 0 is us.
  void Players(int n, int type, int32_t target = 0) {
    gCurrent_net_game.type = type;
    gCurrent_net_game.options.target_value = target;
    gNumber_of_net_players = n;
    gThis_net_player_index = 0;
    for (int i = 0; i < n; ++i) {
      tNet_player& p = gNet_players[i];
      p = {};
      p.address = PlayerAddress(i);
      p.id = Id(i);
      p.name[0] = static_cast<char>('A' + i);
      p.status = eNet_status_racing;
      p.scoreboard_position = i;
      cars_[i] = std::make_unique<tCar_spec>();
      cars_[i]->index = i;
      p.car = cars_[i].get();
    }
    ResetNetScores();
  }
  static uint32_t Id(int player) { return PDNetAddressID(PlayerAddress(player)); }
  static tNet_player& P(int i) { return gNet_players[i]; }
  static void At(uint32_t game_ms) { gGame_clock.frame_time_stamp = game_ms - gGame_clock.frame_period; }
  // The items of type sent so far.
  static std::vector<tSent_item> Sent(uint8_t type) {
    std::vector<tSent_item> out;
    for (const tSent_item& s : gSent)
      if (s.bytes[1] == type) out.push_back(s);
    return out;
  }
  // The items of type sent to player i.
  static std::vector<tSent_item> SentTo(uint8_t type, int i) {
    std::vector<tSent_item> out;
    for (const tSent_item& s : Sent(type))
      if (s.to == Id(i)) out.push_back(s);
    return out;
  }
  // The race-over reason sent to player i (-1 none).
  static int RaceOverSentTo(int i) {
    int reason = -1;
    for (const tSent_item& s : Sent(9))
      if (s.to == Id(i)) reason = S32At(s.bytes, 4);
    return reason;
  }
  // Delivers an item as if player sender sent it.
  static void Deliver(int sender, std::vector<uint8_t> item) {
    std::vector<uint8_t> bytes(kNet_header_size);
    bytes.insert(bytes.end(), item.begin(), item.end());
    tNet_header h{{}, {'X', 'P', ':', 'v'}, 0, Id(sender), 1, 0, 1, static_cast<uint16_t>(bytes.size())};
    tByte_writer w = WriterToMemory(bytes);
    WriteNetHeader(&w, h);
    tNet_message* m = NetAllocateMessage(static_cast<uint32_t>(bytes.size()));
    memcpy(NetMessageBytes(m), bytes.data(), bytes.size());
    const tPD_net_address from = PlayerAddress(sender);
    NetHandleMessage(m, &from, OsClockMs());
    NetReleaseSentMessage(&gCurrent_net_game, m);
  }
  static std::vector<uint8_t> Item(uint8_t type, std::vector<int32_t> fields) {
    std::vector<uint8_t> item(NetContentsSize(type, 0));
    item[0] = static_cast<uint8_t>(item.size());
    item[1] = type;
    tByte_writer w = WriterToMemory(std::span(item).subspan(4));
    for (int32_t f : fields) WriteS32(&w, f);
    return item;
  }

  std::array<std::unique_ptr<tCar_spec>, kMax_net_players> cars_;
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
