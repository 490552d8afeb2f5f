// The network race start: grid arrangement and exchange, the race and world
// state for players coming into a running race, the all-ready wait.
#include "game/network/net_race_start.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cars/car_animation.h"
#include "cars/car_set_up.h"
#include "cars/crush/net_crush_items.h"
#include "cars/crush/repair.h"
#include "cars/powerups.h"
#include "effects/particles/flames.h"
#include "engine/scene/qv_actor.h"
#include "game/data/options.h"
#include "game/drawing/palettes.h"
#include "game/hooks/up_calls.h"
#include "game/net/net_messages.h"
#include "game/network/net_players.h"
#include "game/network/net_scoring.h"
#include "game/records/car.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "services/binary_io.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/random.h"
#include "services/vector_helpers.h"

// Gets the cars of a network game onto their start places and keeps the other machines in step.
// NetArrangeGrid fills the rows of gRace_info from the player list, NetSendGrid packs them into
// one fixed-size item, and NetReceiveGrid unpacks that into the same rows on a client. A machine
// asking for the race state of a started race gets the state first, then the full grid, then the
// object positions. gNet_race_start records which steps are done, so a repeated arrangement or a
// second full grid leaves placed cars where they are until ResetNetRaceStart.
tNet_race_start gNet_race_start = {0, 0, 0, 0, 0, -1};

namespace {

constexpr eFatal_error kFatal_net_self_check = 110;
constexpr int kGrid_value_range = 99;
constexpr int kWorld_state_complete = 4;
constexpr int kText_other_race = 128;
constexpr int kText_closed_game = 89;
constexpr uint8_t kNo_car = 255;

bool Host() { return gNet_mode == eNet_mode_host; }
bool Racing() { return gProgram_state.program_state == kProgram_racing; }
// Our race loop runs its frames (the race set-up before it is racing too).
bool RaceLoopRunning() { return gProgram_state.race_running != 0; }
// Clamped so that the result can bound loops over gNet_players and the fixed row arrays here.
int Players() { return std::clamp(gNumber_of_net_players, 0, kMax_net_players); }
// The options of the game joined (on the host, its own settings).
const tNet_options& Options() { return gCurrent_net_game.options; }

// Twelve floats of 4 bytes each, so a matrix takes 48 bytes of an item.
void WriteMatrix(tByte_writer* w, const qv_matrix34& m) {
  for (const auto& row : m.m)
    for (float c : row) WriteF32(w, c);
}
// A player without a car or actor yields the identity, so its row still carries a valid matrix;
// receivers drop the whole grid over one bad matrix.
qv_matrix34 CarMatrix(const tCar_spec* car) {
  qv_matrix34 m;
  QvMatrix34Identity(&m);
  if (car && car->car_master_actor) m = car->car_master_actor->t.t.mat;
  return m;
}

// The lowest start slot no placed player other than player holds, or -1.
int FreeStartSlot(int player) {
  // The player's own slot does not count as taken. With slots 0 and 2 held by others the result is
  // 1.
  for (int slot = 0; slot < kNet_start_slots; ++slot) {
    bool taken = false;
    for (int i = 0; i < Players(); ++i)
      taken = taken || (i != player && gNet_players[i].grid_placed && gNet_players[i].start_slot == slot);
    if (!taken) return slot;
  }
  return -1;
}

bool NetworkDriven(const tCar_spec* car) {
  return car->driver == kDriver_net_player || car->driver == kDriver_local_player;
}

}  // namespace

// Either condition is enough: the start grid may go out before the race loop runs, and the loop
// may run while the game still waits for players.
bool NetHostRaceStarted() { return Host() && (RaceLoopRunning() || !gCurrent_net_game.waiting_for_players); }

// Rows are rebuilt in player order each time, so the sorted order of a first arrangement is gone
// after a later one. The cars' places survive because start_slot and grid_placed live in the
// player records.
void NetMakeGridRows() {
  const int players = Players();
  for (int i = 0; i < players; ++i) {
    gRace_info.opponents[i] = {-1, RandomInt(0, kGrid_value_range), i, gNet_players[i].car};
    gNet_players[i].grid_row = i;
  }
  gRace_info.opponent_count = players;
}

void NetArrangeGrid() {
  // Held until the rows and the placing are finished, so that the network service does not run on
  // a half-built grid.
  NetBlockService();
  const bool first = !gNet_race_start.grid_arranged;
  const int players = Players();
  tRace_opponent_row* rows = gRace_info.opponents;
  if (first)
    for (int i = 0; i < players; ++i) {
      gNet_players[i].wasted_time = 0;
      gNet_players[i].grid_placed = 0;
      gNet_players[i].credited = 0;
    }
  NetMakeGridRows();
  if (first && Options().grid_start) {
    // Stable, so equal values keep player order: values 70, 12, 70 for players 0, 1, 2 give the
    // rows 1, 0, 2.
    std::stable_sort(rows, rows + players, [](const auto& a, const auto& b) { return a.value < b.value; });
    // NetMakeGridRows set grid_row to the player index, which the sort has made stale. In the
    // example above player 0 now gets row 1 and player 1 row 0.
    for (int r = 0; r < players; ++r) gNet_players[rows[r].grid_number].grid_row = r;
  }
  // The count grows with the loop, so PlaceCarAtStart sees a race that ends at the row being
  // placed. The full count comes back after the loop.
  if (first) gRace_info.opponent_count = 0;
  for (int r = 0; r < players; ++r) {
    tCar_spec* car = rows[r].car;
    tNet_player& player = gNet_players[rows[r].grid_number];
    // A later arrangement passes over cars not driven by a network player and players placed
    // before; a player without a car stays unplaced and can be placed by a later call.
    if (!car || (!first && (!NetworkDriven(car) || player.grid_placed))) continue;
    const int slot = FreeStartSlot(rows[r].grid_number);
    if (slot < 0) FatalError(kFatal_net_self_check);
    if (first) gRace_info.opponent_count = r + 1;
    PlaceCarAtStart(&gRace_info, r, slot);
    player.start_slot = slot;
    player.grid_placed = 1;
    if (!first) ResetCar(car, 0);
  }
  gRace_info.opponent_count = players;
  gNet_race_start.grid_arranged = 1;
  NetResumeService();
}

void NetSendStartGrid() {
  // Must come before the send: NetSendGrid writes NetHostRaceStarted() into the item, which would
  // still be 0 here if the race loop is not running.
  gCurrent_net_game.waiting_for_players = 0;
  NetSendGrid(-1);
}

void NetSendGrid(int row) {
  // Both flags change ahead of the early returns, so the wait ends even when no message is built.
  gNet_race_start.all_ready_wait = 0;
  gNet_race_start.full_grid_sent = 1;
  if (row >= Players()) return;
  const tRace_opponent_row* rows = gRace_info.opponents;
  // The full grid holds the rows of listed players only (a row naming none
  // would make every receiver drop the whole grid), and their players without
  // a car get one, in row order, before the message is built: so a failed
  // build leaves no player without, and no car is taken for an unlisted one.
  int grid_rows[kMax_net_players];
  int count = 0;
  if (row < 0)
    for (int r = 0; r < std::clamp(gRace_info.opponent_count, 0, kMax_race_opponents) && count < Players(); ++r)
      if (rows[r].grid_number >= 0 && rows[r].grid_number < Players()) {
        NetAssignRandomCar(&gNet_players[rows[r].grid_number]);
        grid_rows[count++] = r;
      }
  tNet_message* message = NetBuildMessage(kNet_item_grid, 0);
  if (!message) return;
  // The first 4 bytes of the item are left alone. With them the head is 16 bytes and a row is 1 +
  // 1 + 2 + 48 = 52, so six rows fill 16 + 6 * 52 = 328.
  tByte_writer w = WriterToMemory({NetMessageItems(message) + 4, kNet_grid_item_size - 4});
  if (row < 0) {
    // Picked once and then kept, so that repeated grids name the same next race.
    if (gNet_race_start.next_race < 0)
      gNet_race_start.next_race = gRace_calls.pick_next_race(gProgram_state.current_race, Options().race_order);
    WriteS32(&w, count);
    WriteS32(&w, NetHostRaceStarted() ? 1 : 0);
    WriteS32(&w, gNet_race_start.next_race);
    for (int r : std::span(grid_rows, size_t(count))) {
      const tNet_player& player = gNet_players[rows[r].grid_number];
      WriteU8(&w, uint8_t(rows[r].grid_number));
      // The car index travels in one byte, with 255 for none; NetReceiveGrid turns 255 back into
      // -1.
      WriteU8(&w, player.assigned_car < 0 ? kNo_car : uint8_t(player.assigned_car));
      WriteU16(&w, 0);
      WriteMatrix(&w, CarMatrix(rows[r].car));
    }
  } else {
    tNet_player& player = gNet_players[row];
    player.wasted_time = 0;
    player.credited = 0;
    // A count of -1 marks the single-row form. Its next-race field is a filler 0, as the receiver
    // returns before using that value.
    WriteS32(&w, -1);
    WriteS32(&w, NetHostRaceStarted() ? 1 : 0);
    WriteS32(&w, 0);
    WriteU8(&w, uint8_t(row));
    for (int i = 0; i < 3; ++i) WriteU8(&w, 0);
    const int grid_row = player.grid_row;
    // The row's car is preferred; a grid_row outside the table falls back to the car in the player
    // record.
    WriteMatrix(&w, CarMatrix(grid_row >= 0 && grid_row < kMax_race_opponents ? rows[grid_row].car : player.car));
  }
  NetSendGuaranteedToAll(&gCurrent_net_game, message, nullptr);
  if (Racing()) SendPowerupsToNewPlayer();
}

void NetCheckAllReady() {
  // Our own not_ready flag is left out below, since the ready items come from the other players.
  if (!Host() || !gNet_race_start.all_ready_wait) return;
  for (int i = 0; i < Players(); ++i)
    if (i != gThis_net_player_index && gNet_players[i].not_ready) return;
  NetSendStartGrid();
}

namespace {

// One item 27 for every track object that is not an active object of its
// own number, into the pending broadcast message.
void AppendObjectPositions() {
  const tTrack_columns& track = gProgram_state.track;
  for (int i = 0; i < track.non_car_count && track.non_cars; ++i) {
    const qv_actor* actor = track.non_cars[i];
    const auto* object = actor ? static_cast<const tNon_car_spec*>(actor->type_data) : nullptr;
    if (!object || (object->driver != kDriver_free && object->car_ID == i)) continue;
    uint8_t* item = NetGetBroadcastContents(kNet_item_object_position, 0);
    // No room for another item ends the loop; the items already added stay pending for the
    // caller's flush.
    if (!item) break;
    tByte_writer w = WriterToMemory({item + 8, 56});
    WriteS32(&w, i);
    WriteMatrix(&w, actor->t.t.mat);
    const char* id = actor->identifier;
    // The flag tells whether the fourth character of the identifier is '!'. The length test keeps
    // the index inside the string.
    WriteU16(&w, id && strlen(id) >= 4 && id[3] == '!' ? 1 : 0);
  }
}

}  // namespace

void NetSendObjectPositions() {
  AppendObjectPositions();
  NetFlushContents();
}

void NetSendWorldState() {
  if (!Host()) return;
  for (int p = 1; p < Players(); ++p) {
    // The positions are broadcast, not addressed to p, so two players without the world state
    // cause two rounds. The flag keeps later calls from repeating them.
    if (gNet_players[p].world_state_sent) continue;
    AppendObjectPositions();
    NetSendDetachedPartPositions();
    NetFlushContents();
    gNet_players[p].world_state_sent = 1;
  }
  for (int p = 0; p < Players(); ++p) {
    if (p == gThis_net_player_index) continue;
    // Flushed first so that pending positions go out ahead of the notice that says the state is
    // complete.
    NetFlushContents();
    NetSendSpecialToPlayer(NetPlayerID(p), kWorld_state_complete);
  }
}

void ResetNetCar(tCar_spec* car) {
  StopCarFlames(car);
  const bool own = car->driver == kDriver_local_player;
  if (own) LosePlayerPowerups(car);
  ResetCar(car, 1);
  ResetCarCrush(car);
  if (!own) return;
  gNet_scoring.respawn_announce_time = GetGameTime() + kNet_respawn_announce_ms;
  ClearHeldPowerups();
}

void NetReceiveGrid(const tNet_received_item& item) {
  if (item.bytes.size() < kNet_grid_item_size) return NetLogDroppedItem(item, "short grid");
  tByte_reader r = ReaderFromMemory(item.bytes.first(kNet_grid_item_size), "grid");
  SkipBytes(&r, 4);
  const int32_t count = ReadS32(&r);
  const int32_t host_racing = ReadS32(&r);
  const int32_t next_race = ReadS32(&r);
  const int players = Players();
  // The single-row form puts one car back on the track, which makes sense only in a running race;
  // elsewhere it is ignored.
  if (count == -1) {
    if (!Racing()) return;
    const int p = ReadU8(&r);
    SkipBytes(&r, 3);
    qv_matrix34 m;
    if (p >= players || !ReadFiniteMatrix(&r, &m)) return NetLogDroppedItem(item, "bad grid row");
    if (tCar_spec* car = gNet_players[p].car) {
      // The matrix goes in before ResetNetCar, so the car is reset at its new place.
      if (car->car_master_actor) car->car_master_actor->t.t.mat = m;
      ResetNetCar(car);
      if (p == gThis_net_player_index) {
        if (!QuitQuestionShowing()) FadePaletteDown();
        ResetStuntTimers();
        gProgram_state.credits = NetStartingCredits();
        gRace_calls.reset_camera_direction();
      }
    }
    gNet_players[p].wasted_time = 0;
    gNet_players[p].credited = 0;
    return;
  }
  if (count < 0 || count > players) return NetLogDroppedItem(item, "bad grid row count");
  // Rows are decoded and checked here before any is applied, so a bad third row leaves the first
  // two without effect. The count check above keeps i inside the array.
  struct {
    int player;
    int car;
    qv_matrix34 matrix;
  } rows[kMax_net_players];
  for (int i = 0; i < count; ++i) {
    rows[i].player = ReadU8(&r);
    const uint8_t car = ReadU8(&r);
    rows[i].car = car == kNo_car ? -1 : car;
    SkipBytes(&r, 2);
    if (rows[i].player >= players || !ReadFiniteMatrix(&r, &rows[i].matrix))
      return NetLogDroppedItem(item, "bad grid row");
  }
  // A repeated full grid updates the assigned cars and nothing else; applying it whole would throw
  // moving cars back to their grid places.
  if (gNet_race_start.grid_received) {
    for (int i = 0; i < count; ++i) gNet_players[rows[i].player].assigned_car = rows[i].car;
    return;
  }
  for (int i = 0; i < count; ++i) {
    tNet_player& player = gNet_players[rows[i].player];
    // The host's row order is kept, but its random values are not sent, so the value is -1 here.
    gRace_info.opponents[i] = {-1, -1, rows[i].player, player.car};
    gRace_info.opponent_count = i + 1;
    player.wasted_time = 0;
    player.credited = 0;
    player.assigned_car = rows[i].car;
    tCar_spec* car = player.car;
    // Our own car keeps its place once our race runs; in the set-up it takes its grid place.
    if (!car || (RaceLoopRunning() && rows[i].player == gThis_net_player_index)) continue;
    if (car->car_master_actor) car->car_master_actor->t.t.mat = rows[i].matrix;
    ResetCar(car, 1);
  }
  gNet_race_start.next_race = next_race;
  gRace_info.opponent_count = count;
  gNet_race_start.grid_received = 1;
  // If the host has started and we are not racing yet, this grid leaves the wait on. A grid from a
  // host that has not started ends it at once.
  if (!host_racing || Racing()) gNet_race_start.waiting_to_start = 0;
}

void NetReceiveRaceStateRequest(const tNet_received_item& item) {
  // The request is the host's to answer: a client answering a peer would
  // send its own view of the grid as the race's.
  if (!Host()) return;
  tNet_message* message = NetBuildMessage(kNet_item_race_state, 0);
  if (!message) return;
  tByte_writer w = WriterToMemory({NetMessageItems(message) + 4, 12});
  const bool started = NetHostRaceStarted();
  WriteS32(&w, started ? 1 : 0);
  WriteS32(&w, gProgram_state.current_race);
  WriteS32(&w, gNet_race_start.next_race);
  NetSendGuaranteedToPlayer(&gCurrent_net_game, message, item.sender_id, nullptr);
  // Before the start the answer is enough, because NetSendStartGrid sends the grid to everybody
  // later.
  if (!started) return;
  // This goes to all the other players, not just the one asking; those that hold a grid take just
  // the assigned cars from it.
  NetSendGrid(-1);
  NetSendWorldState();
}

void NetReceiveRaceState(const tNet_received_item& item) {
  // Only a client asks; a peer's answer must not make the host leave its game.
  if (Host()) return;
  tByte_reader r = ReaderFromMemory(item.bytes.subspan(4), "race state");
  const int32_t host_racing = ReadS32(&r);
  const int32_t race = ReadS32(&r);
  const int32_t next_race = ReadS32(&r);
  if (race != gProgram_state.current_race) {
    NetLeaveGame();
    ShowMessageScreenAndWait(kText_other_race);
    gProgram_state.program_state = kProgram_main_menu;
  } else if (host_racing) {
    if (gCurrent_net_game.options.open_game) {
      gNet_race_start.next_race = next_race;
    } else {
      ShowMessageScreenAndWait(kText_closed_game);
      gProgram_state.program_state = kProgram_main_menu;
    }
  }
}

void NetReceivePlayerReady(const tNet_received_item& item) {
  // Clears the flag that NetCheckAllReady tests; the grid goes out from there, not from this
  // handler.
  if (item.sender_index >= 0 && item.sender_index < kMax_net_players) gNet_players[item.sender_index].not_ready = 0;
}

void NetReceiveObjectPosition(const tNet_received_item& item) {
  // The host is the source of these positions and keeps its own.
  if (Host()) return;
  // Skips the same 8 bytes that AppendObjectPositions leaves in front of the object number.
  tByte_reader r = ReaderFromMemory(item.bytes.subspan(8), "object position");
  const int32_t number = ReadS32(&r);
  qv_matrix34 m;
  const bool finite = ReadFiniteMatrix(&r, &m);
  const uint16_t disturbed = ReadU16(&r);
  const tTrack_columns& track = gProgram_state.track;
  if (!finite || number < 0 || number >= track.non_car_count || !track.non_cars)
    return NetLogDroppedItem(item, "bad object position");
  qv_actor* actor = track.non_cars[number];
  if (!actor) return;
  actor->t.t.mat = m;
  // The mark is only ever set: an item with flag 0 leaves an existing '!' in place.
  if (disturbed && actor->identifier && strlen(actor->identifier) >= 4) actor->identifier[3] = '!';
}

void ResetNetRaceStart() { gNet_race_start = {0, 0, 0, 0, 0, -1}; }
