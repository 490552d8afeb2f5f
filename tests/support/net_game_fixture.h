// A fixture for the network game's modules: the fake network of
// fake_net_transport.h (every sent message kept, on the stepped clock), and a
// player list whose entries have addresses, ids and cars of their own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/scene/qv_actor.h"
#include "game/flow/wiring.h"
#include "game/net/net_messages.h"
#include "game/records/car.h"
#include "game/records/game_flags.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "physics/zolt/zolt_types.h"
#include "platform/platform.h"
#include "support/fake_net_transport.h"

class NetGameTest : public testing::Test {
 protected:
  void SetUp() override {
    InstallAllHooks();
    ASSERT_TRUE(fake_net::StartFakeNetwork());
    gNet_mode = eNet_mode_host;
    gThis_net_player_index = 0;
    gCurrent_net_game.host_address = PlayerAddress(0);  // player 0 hosts
  }
  void TearDown() override {
    fake_net::StopFakeNetwork();
    gCurrent_net_game = {};
    gNumber_of_net_players = 0;
    gThis_net_player_index = 0;
    for (tNet_player& p : gNet_players) p = {};
    gProgram_state.program_state = 0;
  }

  static tPD_net_address PlayerAddress(int i) { return fake_net::PlayerAddress(i); }
  static uint32_t Id(int i) { return fake_net::Id(i); }

  // n players; each one not set up yet gets a car with a body and an actor at
  // the identity (ours, gThis_net_player_index, the local player's car).
  void SetPlayers(int n) {
    gNumber_of_net_players = n;
    for (int i = 0; i < n; ++i) {
      if (cars_[i]) continue;
      cars_[i] = std::make_unique<tCar_spec>();
      bodies_[i] = {};
      actors_[i] = {};
      QvMatrix34Identity(&bodies_[i].matrix);
      QvMatrix34Identity(&actors_[i].t.t.mat);
      tCar_spec* car = cars_[i].get();
      car->index = i;
      car->collision_object = &bodies_[i];
      car->car_master_actor = &actors_[i];
      car->driver = i == gThis_net_player_index ? kDriver_local_player : kDriver_net_player;
      gNet_players[i] = {};
      gNet_players[i].address = PlayerAddress(i);
      gNet_players[i].id = Id(i);
      gNet_players[i].assigned_car = -1;
      gNet_players[i].car = car;
    }
  }
  // Forgets every player's car, so that SetPlayers makes them anew.
  void ForgetPlayers() {
    for (auto& car : cars_) car.reset();
  }

  // An item as its handler gets it from player from (message: for its header's send time).
  static tNet_received_item Received(const std::vector<uint8_t>& item, int from, const tNet_message* message = nullptr,
                                     uint32_t receive_time = 0) {
    return {
        {item.data(), item.size()}, gNet_players[from].id, from, &gNet_players[from].address, message, receive_time};
  }
  // An item of type, its size the type's, its 32-bit fields from offset 4 on.
  static std::vector<uint8_t> ItemOf(uint8_t type, std::vector<int32_t> fields) {
    std::vector<uint8_t> item(NetContentsSize(type, 0));
    item[0] = static_cast<uint8_t>(item.size());
    item[1] = type;
    tByte_writer w = WriterToMemory(std::span(item).subspan(4));
    for (int32_t f : fields) WriteS32(&w, f);
    return item;
  }
  // Hands item to the message layer in a message of its own from player
  // sender's address, through the receive checks and the dispatch.
  static void Deliver(int sender, const std::vector<uint8_t>& item) {
    const std::vector<uint8_t> bytes = fake_net::Datagram(0, Id(sender), {item});
    tNet_message* m = NetAllocateMessage(static_cast<uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), NetMessageBytes(m));
    const tPD_net_address from = PlayerAddress(sender);
    NetHandleMessage(m, &from, OsClockMs());
    NetReleaseSentMessage(&gCurrent_net_game, m);
  }

  // What was sent: a message's items (the bytes after its header) or one
  // item, whether it went to all, and otherwise the id of its destination.
  struct tSent_bytes {
    std::vector<uint8_t> bytes;
    bool to_all;
    uint32_t to;
  };
  static std::vector<tSent_bytes> SentMessages() {
    std::vector<tSent_bytes> out;
    for (const fake_net::tSent& s : fake_net::gSent)
      out.push_back({{s.bytes.begin() + long(kNet_header_size), s.bytes.end()},
                     s.to_all,
                     s.to_all ? 0 : PDNetAddressID(s.address)});
    return out;
  }
  static void ClearSent() { fake_net::gSent.clear(); }
  // The items of a message's item bytes, one vector each.
  static std::vector<std::vector<uint8_t>> Items(const std::vector<uint8_t>& bytes) {
    std::vector<std::vector<uint8_t>> items;
    for (size_t at = 0; at + 2 <= bytes.size() && bytes[at] >= 2 && at + bytes[at] <= bytes.size(); at += bytes[at])
      items.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + bytes[at]));
    return items;
  }
  // Every item sent so far with its message's destination, in order.
  static std::vector<tSent_bytes> SentItems() {
    std::vector<tSent_bytes> out;
    for (const tSent_bytes& m : SentMessages())
      for (std::vector<uint8_t>& item : Items(m.bytes)) out.push_back({std::move(item), m.to_all, m.to});
    return out;
  }

  std::unique_ptr<tCar_spec> cars_[kMax_net_players];
  tCollision_object bodies_[kMax_net_players];
  qv_actor actors_[kMax_net_players];
};
