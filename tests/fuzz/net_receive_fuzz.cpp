// Fuzz target: the bytes as what peers send a racing machine. The first byte
// chooses host or client and the way in: the rest is either one received
// message (header and items, through the receive checks of NetHandleMessage)
// or a run of items each handed straight to its type's handler at the size
// the message layer guarantees it. Four players race, each car with a
// crush shape, a door part and the scoring records; whatever arrives, the
// records must keep their limits. Every item comes from player 2, who is not
// the host (player 0). The cars of the other players are the game's own (it
// frees them when a player leaves); ours is the player's car.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "cars/crush/net_crush_items.h"
#include "cars/crush_data.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "fuzz_folder.h"
#include "game/flow/lifetimes.h"
#include "game/flow/wiring.h"
#include "game/net/net_messages.h"
#include "game/net/network.h"
#include "game/network/net_players.h"
#include "game/network/net_scoring.h"
#include "game/records/car.h"
#include "game/records/game_flags.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_progress.h"
#include "os/os.h"
#include "physics/zolt/zolt.h"
#include "physics/zolt/zolt_types.h"
#include "platform/net_wire.h"
#include "platform/platform.h"
#include "services/binary_io.h"
#include "services/game_clock.h"
#include "services/memory_classes.h"

namespace {

constexpr int kPlayers = 4;
constexpr int kShape_room = 16;

struct tFuzz_car {
  tCar_spec* car;
  tCar_crush crush;
  tCrush_shape shape;
  tCrush_sample samples[kShape_room];
  tCollision_shape* hull;  // with its hull tables, as the game makes a car's shapes
  qv_vector3 points[kShape_room];
  tCollision_object body;
  qv_actor* root;
  qv_actor* door;
  tCrush_data door_part;
  tLod_table door_lod;
};
tFuzz_car* gCars;

tPD_net_address Address(int i) {
  return PDNetMakeAddress(0, 0x7F000001, static_cast<uint16_t>(33001 + i), kPD_default_socket);
}

// The fake network delivers nothing. A pause waits for an unpause, which
// the list the input left may no longer let through (the clock stands still,
// so no silence ends it either): the wait ends here as the unpause would.
tNet_message* NextMessage(tNet_game_details*, const tPD_net_address**) {
  if (gNet_scoring.pause_showing) gNet_scoring.pause_armed = 0;
  return nullptr;
}

const tNet_transport kDropped = {
    .send_to_address = [](tNet_game_details* g, tNet_message* m,
                          const tPD_net_address*) { return NetReleaseSentMessage(g, m), 0; },
    .send_to_all = [](tNet_game_details* g, tNet_message* m) { return NetReleaseSentMessage(g, m), 0; },
    .next_message = NextMessage,
};

void Begin() {
  fuzz_folder::BeginInFreshFolder();
  RegisterMemoryClasses();
  InstallAllHooks();
  gNet_car_hooks = {};  // the harness makes the cars: no files loaded or freed
  OsClockUseStepped(true);
  PDSetNetworkConfigPath("");
  if (NetInitialise() != 0) abort();
  gCars = new tFuzz_car[kPlayers]();
  for (int i = 0; i < kPlayers; ++i) {
    tFuzz_car& c = gCars[i];
    c.root = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    c.door = QvActorAdd(c.root, QvActorAllocate(QV_ACTOR_NONE, nullptr));
    c.door_part.part_id = 2;
    c.door_lod.crush_data = &c.door_part;
    c.door->user = &c.door_lod;
    c.hull = ZoltNewPolyhedronShape(kShape_room, kMem_collision_shape);
    if (!c.hull) abort();
  }
}

// Every player racing with a whole car of one 8-point shape, the game of type.
void ResetGame(int type, bool host) {
  // The last input's cars go as the game lets them go.
  for (int i = 0; i < std::min(gNumber_of_net_players, kMax_net_players); ++i) NetDisposePlayerCar(i);
  NetResetMessages();
  // As the network service does each frame: the messages the last input had
  // answered with, once sent, go (else the heap's list grows without end).
  NetFreeFinishedHeapMessages();
  gNet_transport = kDropped;
  ClearNetPartQueues();
  gNet_mode = host ? eNet_mode_host : eNet_mode_client;
  gProgram_state.program_state = kProgram_racing;
  gProgram_state.race_running = 1;
  gGame_clock.race_running = 1;
  gRace_progress = {};
  gRace_progress.checkpoints_per_lap = 3;
  gCurrent_net_game = {};
  gCurrent_net_game.type = type;
  gCurrent_net_game.options.target_value = 1000;
  gCurrent_net_game.host_address = Address(0);
  gNumber_of_net_players = kPlayers;
  gThis_net_player_index = host ? 0 : 1;
  for (int i = 0; i < kPlayers; ++i) {
    tFuzz_car& c = gCars[i];
    qv_actor* root = c.root;
    qv_actor* door = c.door;
    const bool own = i == gThis_net_player_index;
    c.car =
        own ? &gProgram_state.player_car : static_cast<tCar_spec*>(QvMemAllocate(sizeof(tCar_spec), kMem_net_car_spec));
    if (!c.car) abort();
    *c.car = tCar_spec{};
    c.crush = tCar_crush{};
    c.shape = tCrush_shape{};
    c.body = tCollision_object{};
    for (int p = 0; p < kShape_room; ++p) {
      c.points[p] = {{p & 1 ? 1.0f : -1.0f, p & 2 ? 0.5f : -0.5f, p & 4 ? 2.0f : -2.0f}};
      c.samples[p] = {};
      c.samples[p].initial = c.samples[p].current = c.samples[p].target = c.points[p];
    }
    c.hull->kind = kZolt_shape_polyhedron;
    std::copy(c.points, c.points + 8, c.hull->hull.points);
    c.hull->hull.point_count = 8;
    c.hull->hull.edge_count = c.hull->hull.face_count = 0;
    c.shape.shape = c.hull;
    c.shape.excluded = 1;
    c.shape.point_count = 8;
    c.shape.capacity = kShape_room;
    c.shape.samples = c.samples;
    c.crush.shape_count = 1;
    c.crush.shapes = &c.shape;
    c.crush.twist_low = -1;
    c.crush.twist_high = 1;
    c.body.actor = root;
    c.body.mass = 1000;
    c.body.local_bounds = {{{-1, -0.5f, -2}}, {{1, 0.5f, 2}}};
    c.car->car_master_actor = root;
    c.car->car_model_actor = door;
    c.car->collision_object = &c.body;
    c.car->crush_data = &c.crush;
    c.car->index = i;
    tNet_player& p = gNet_players[i];
    p = tNet_player{};
    p.address = Address(i);
    p.id = PDNetAddressID(p.address);
    p.name[0] = static_cast<char>('A' + i);
    p.status = eNet_status_racing;
    p.scoreboard_position = i;
    p.host = i == 0;
    p.car = c.car;
  }
  ResetNetScores();
}

// Players may join or leave (a joiner as host, player 2 itself), but the
// list, the tag and the queues keep their limits.
void Check() {
  if (gNumber_of_net_players < 0 || gNumber_of_net_players > kMax_net_players) abort();
  if (gNet_scoring.tagged < -1 || gNet_scoring.tagged >= kMax_net_players) abort();
  const tNet_part_queues& q = gNet_part_queues;
  if (q.flap_count > kNet_part_queue_size || q.detach_count > kNet_part_queue_size ||
      q.event_count > kNet_part_queue_size)
    abort();
  for (const tNet_player& p : gNet_players)
    if (!memchr(p.name, 0, sizeof p.name)) abort();
  for (int i = 0; i < kPlayers; ++i) {
    if (gCars[i].hull->hull.point_count > gCars[i].hull->hull.capacity) abort();
    if (gCars[i].shape.point_count != 8) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool begun = false;
  if (!begun) {
    Begin();
    begun = true;
  }
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  ResetGame(data[1] % 7, mode & 1);
  const std::span<const uint8_t> rest(data + 2, size - 2);
  const tPD_net_address sender = Address(2);
  if (mode & 2) {
    // One received message, header and all, that the transport would pass on.
    if (rest.size() > kNet_max_message_size) return 0;
    if (PDNetCheckDatagram(rest, rest.size()).kind != kPD_datagram_message) return 0;
    tNet_message* m = NetAllocateMessage(static_cast<uint32_t>(std::max<size_t>(rest.size(), kNet_header_size)));
    if (!m) return 0;
    memset(NetMessageBytes(m), 0, kNet_header_size);
    memcpy(NetMessageBytes(m), rest.data(), rest.size());
    NetHandleMessage(m, &sender, 1000);
    NetReleaseSentMessage(&gCurrent_net_game, m);
  } else {
    // Items straight to their handlers: a type byte, then the item's data.
    size_t at = 0;
    while (at + 2 <= rest.size()) {
      const uint8_t type = rest[at] % kNet_item_type_count;
      uint32_t item_size = NetContentsSize(type, rest[at + 1]);
      if (item_size < 2 || item_size > 255) item_size = rest[at + 1] < 2 ? 2 : rest[at + 1];
      if (at + item_size > rest.size()) break;
      uint8_t item[256] = {};
      memcpy(item, rest.data() + at, item_size);
      item[0] = static_cast<uint8_t>(item_size);
      item[1] = type;
      if (tNet_item_handler handler = gNet_item_handlers[type])
        handler({std::span<const uint8_t>(item, item_size), PDNetAddressID(sender), 2, &sender, nullptr, 1000});
      at += item_size;
    }
  }
  Check();
  return 0;
}
