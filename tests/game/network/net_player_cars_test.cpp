// A network player's car loaded into a game under way takes the car
// texturing level in force, as the cars loaded before it have: the level goes
// over the race's car storage again after each load.
#include <gtest/gtest.h>

#include "cars/car_loading.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_material.h"
#include "game/data/opponents.h"
#include "game/data/render_options.h"
#include "game/flow/wiring.h"
#include "game/network/net_players.h"
#include "game/records/program_state.h"
#include "services/helpers.h"
#include "services/storage_spaces.h"
#include "support/fake_net_transport.h"
#include "support/scene_fixture.h"

namespace {

using namespace fake_net;

tOpponent gCar_table[3];

// Loads a car of one solid picture and the material showing it into the
// race's car storage, as a car file does.
void LoadSolidCar(tNet_player* player, tCar_spec* car, int) {
  StrCopyBounded(car->driver_name, player->name);
  qv_pixelmap* picture = QvPixelmapAllocate(QV_PMT_RGB_565, 2, 2, nullptr, 0);
  QvPixelmapFill(picture, 0x1234);
  StoreAddPixelmap(&gRace_car_storage, picture);
  qv_material* body = QvMaterialAllocate(player->name);
  body->colour_map = picture;
  body->flags |= QV_MATF_PRELIT;
  QvMaterialAdd(body);
  StoreAddMaterial(&gRace_car_storage, body);
}

class NetPlayerCars : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    InstallAllHooks();
    ASSERT_TRUE(StartFakeNetwork());
    NetResetPlayers();
    gNet_car_hooks = {LoadSolidCar, [](tCar_spec*, int) {}};
    gOpponents = gCar_table;
    gOpponent_count = 3;
    InitStorageSpace(0, &gRace_car_storage, 4, 0, 4, 0, 0);
  }
  void TearDown() override {
    NetResetPlayers();
    EmptyStorageSpace(&gRace_car_storage);
    DisposeStorageSpace(&gRace_car_storage);
    StopFakeNetwork();
    gOpponents = nullptr;
    gOpponent_count = 0;
    gProgram_state.player_car = {};
    gProgram_state.net_name[0] = '\0';
    ResetRenderOptions();
    SceneTest::TearDown();
  }
};

TEST_F(NetPlayerCars, ACarLoadedMidGameTakesTheTexturingLevel) {
  SetCarTexturingLevel(0);
  StrCopyBounded(gProgram_state.net_name, "HOST");
  tNet_options options{};
  options.open_game = 1;
  tNet_game_details* game = NetHostGame(0, &options, 0, "HOST", 0);
  ASSERT_NE(game, nullptr);
  gIncoming_sender = PlayerAddress(1);
  tNet_player joiner{};
  joiner.id = Id(1);
  StrCopyBounded(joiner.name, "JOINER");
  joiner.car_index = 1;
  std::vector<uint8_t> join = Item(kNet_item_join_request, 196);
  tByte_writer w = WriterToMemory(std::span(join).subspan(4));
  WriteNetPlayer(&w, joiner);
  gIncoming.push_back(Datagram(0, Id(1), {join}));
  NetReceiveMessages();
  ASSERT_EQ(gNumber_of_net_players, 2);
  for (const char* name : {"HOST", "JOINER"}) {
    const qv_material* body = QvMaterialFind(name);
    ASSERT_NE(body, nullptr) << name;
    EXPECT_EQ(body->colour_map, nullptr) << name << "'s car keeps its picture";
  }
  NetDisposeGameDetails(game);
}

}  // namespace
