// The players of a network game: the join search, hosting and joining, the
// host's player list and its batches, statuses, silences, cars taken, leaving
// and parking.
#include "game/network/net_players.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "ai/peds/ped_impacts.h"
#include "cars/car_loading.h"
#include "cars/car_set_up.h"
#include "cars/crush/net_crush_items.h"
#include "cars/crush_data.h"
#include "cars/crush_set_up.h"
#include "cars/non_car_physics.h"
#include "cars/oil_spills.h"
#include "cars/powerups.h"
#include "effects/particles/flames.h"
#include "effects/render_detail.h"
#include "effects/smash/smash_queue.h"
#include "effects/smash_processing.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "game/data/opponents.h"
#include "game/data/render_options.h"
#include "game/drawing/graf_data.h"
#include "game/hooks/up_calls.h"
#include "game/net/net_messages.h"
#include "game/network/net_race_start.h"
#include "game/network/net_scoring.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/replay/replay_buffer.h"
#include "game/roster/race_cars.h"
#include "os/os.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/memory_classes.h"
#include "services/random.h"
#include "services/storage_spaces.h"
#include "sound/game_sound.h"

tNet_car_hooks gNet_car_hooks = {NetLoadPlayerCar, nullptr};
tNet_car_choice gNet_car_choices[kNet_max_car_choices];
bool gNet_cars_taken_received = false;

namespace {

constexpr uint32_t kDetails_answer_ms = 10000;
constexpr uint32_t kJoin_answer_ms = 30000;
constexpr int kMax_grid_value = 99;
constexpr int kText_player_left = 74;
constexpr int kText_host_ended = 73;
constexpr int kText_player_silent = 90;
constexpr int kText_host_silent = 91;
constexpr int kText_game_full = 86;
constexpr int kText_closed_and_racing = 89;
constexpr size_t kCars_taken_name_size = 16;
constexpr int kCar_taken = 1;
constexpr int kCar_texturing_as_loaded = 2;  // a loaded car's pictures are all on

struct tPlayers_state {
  // The join search.
  tNet_join_list_callback join_callback = nullptr;
  int join_index = 0;
  tNet_game_details* examined = nullptr;
  bool ready_for_next = true;
  bool reply_received = false;
  uint32_t request_time = 0;
  // Our own part.
  bool host_ending = false;
  bool host_ended = false;
  bool host_silent = false;  // we gave up on a silent host (it may only be slow)
  bool join_refused = false;
  bool car_taken = false;
  // Host: the next batch to send; client: the batch being collected (-1 none).
  int32_t batch = 0;
  tNet_player staging[kMax_net_players] = {};
  // The game whose host we ask which cars are taken.
  tNet_game_details car_choice_game = {};
};
tPlayers_state gPlayers;

bool InNetworkGame() { return gNet_mode != eNet_mode_none; }
bool Racing() { return gProgram_state.program_state == kProgram_racing; }
int ListedCount() { return std::clamp(gNumber_of_net_players, 0, kMax_net_players); }

bool ValidCarIndex(int32_t index) { return index >= 0 && index < gOpponent_count && index < kNet_max_car_choices; }

bool RandomCarsFromHost() {
  const tNet_options& o = gCurrent_net_game.options;
  return o.random_car_selection && (o.car_choice_mode == 2 || o.car_choice_mode == 3);
}

int IndexOfID(const tNet_player* records, int count, uint32_t id) {
  for (int i = 0; i < count; ++i)
    if (records[i].id == id) return i;
  return -1;
}

// Our own player record as hosting and joining build it.
tNet_player MakeOwnRecord(int host, int car_index, const tNet_options& options) {
  tNet_player own{};
  own.host = host;
  own.id = gNet_own_player_id;
  StrCopyBounded(own.name, gProgram_state.net_name);
  own.made_time = OsClockMs();
  own.car_index = car_index;
  own.name_to_fit = 1;
  own.assigned_car =
      options.random_car_selection && (options.car_choice_mode == 2 || options.car_choice_mode == 3) ? -1 : 0;
  InitNetPlayerScore(&own);
  NetSetPlayerSystemInfo(&own, &PDNetLocalAddress());
  return own;
}

void HearEverybodyNow(int status) {
  const uint32_t now = OsClockMs();
  for (tNet_player& p : gNet_players) {
    p.last_heard_time = now;
    if (status) p.status = status;
  }
}

// ---------------------------------------------------------------- cars and grid rows

// Removes the race's opponent row holding car; the rows after it move down
// and the players' row indices above it with them.
void RemoveGridRowOfCar(const tCar_spec* car) {
  tRace_info& race = gRace_info;
  const int rows = std::clamp(race.opponent_count, 0, kMax_race_opponents);
  for (int r = 0; r < rows; ++r) {
    if (race.opponents[r].car != car) continue;
    std::copy(race.opponents + r + 1, race.opponents + rows, race.opponents + r);
    race.opponents[rows - 1] = {};
    race.opponent_count = rows - 1;
    for (tNet_player& p : gNet_players)
      if (p.grid_row > r) --p.grid_row;
    return;
  }
}

// Every other car forgets a departing car it remembers.
void ForgetCarInOthers(const tCar_spec* gone) {
  const auto forget = [gone](tCar_spec* car) {
    if (!car || car == gone) return;
    for (tCar_spec** ref : {&car->last_hit_by, &car->last_rammer, &car->last_contact_car})
      if (*ref == gone) *ref = nullptr;
    if (car->last_collision_car == gone) car->last_collision_car = nullptr;
  };
  forget(&gProgram_state.player_car);
  for (int r = 0; r < std::clamp(gRace_info.opponent_count, 0, kMax_race_opponents); ++r)
    forget(gRace_info.opponents[r].car);
}

// Whatever still remembers a car about to be freed mid-race forgets it: the
// next frames would read it (its record, its body, its parts) otherwise.
void ForgetFreedCar(tCar_spec* car) {
  if (Racing()) ForgetCarEffects(car);
  ForgetCarOilSpills(car);
  ForgetCarNetPartEvents(car);
  ForgetCarSmashRepairs(car);
  ForgetPedAttacker(car);
  ForgetNonCarToucher(car->collision_object);
  ForgetSmashStriker(car->collision_object);
  ReleaseCarSoundSource(car);
}

// The host's crush acknowledgement table of a car: a new player's entry, pending.
void AddCrushAck(tCar_spec* car, uint32_t id) {
  if (!car || !car->crush_data || !car->crush_data->net_acks) return;
  tCrush_ack* acks = car->crush_data->net_acks;
  for (int i = 0; i < kCrush_net_acks; ++i)
    if (acks[i].player_id == id) return;
  for (int i = 0; i < kCrush_net_acks; ++i)
    if (acks[i].player_id == 0) {
      acks[i] = {id, 1};
      return;
    }
}

void RemoveCrushAck(tCar_spec* car, uint32_t id) {
  if (!car || !car->crush_data || !car->crush_data->net_acks) return;
  for (int i = 0; i < kCrush_net_acks; ++i)
    if (car->crush_data->net_acks[i].player_id == id) car->crush_data->net_acks[i] = {};
}

void TakeCarChoice(int32_t index, const char* name) {
  if (!ValidCarIndex(index)) return;
  gNet_car_choices[index].state = kCar_taken;
  StrCopyBounded(gNet_car_choices[index].name, name);
}

// Loads the player's chosen car into car (nothing for a car index no opponent has).
void LoadChosenCar(tNet_player* player, tCar_spec* car, bool own) {
  if (!gNet_car_hooks.load_car || !ValidCarIndex(player->car_index)) return;
  gNet_car_hooks.load_car(player, car, own);
  // The new car comes as its files give it: the car texturing level in force
  // goes over the race's cars again (the others already have it).
  ChangeCarTexturingLevel(&gRace_car_storage, GetCarTexturingLevel(), kCar_texturing_as_loaded);
}

// A new player's car: our own in the game state, another's allocated here.
tCar_spec* MakePlayerCar(tNet_player* player) {
  const bool own = player->id == NetOwnPlayerID();
  tCar_spec* car = &gProgram_state.player_car;
  if (!own) {
    car = static_cast<tCar_spec*>(QvMemAllocate(sizeof(tCar_spec), kMem_net_car_spec));
    if (!car) return nullptr;
    *car = tCar_spec{};
  }
  LoadChosenCar(player, car, own);
  if (!own && car->driver_name[0]) ResetCar(car, 0);
  if (!own) AddRaceCar(kVehicle_net_player, car);
  if (player->status < eNet_status_racing) car->disabled = 1;
  return car;
}

// ---------------------------------------------------------------- messages

tNet_message* BuildListEntry(int32_t count, int32_t index, int32_t batch, const tNet_player* record) {
  tNet_message* message = NetBuildMessage(kNet_item_player_list, 0);
  if (!message) return nullptr;
  uint8_t* item = NetMessageItems(message);
  tByte_writer w = WriterToMemory({item + 4, NetContentsSize(kNet_item_player_list, 0) - 4});
  WriteS32(&w, count);
  WriteS32(&w, index);
  WriteS32(&w, batch);
  if (record) WriteNetPlayer(&w, *record);
  return message;
}

void RefuseJoin(const tNet_received_item& item, int32_t count) {
  if (tNet_message* message = BuildListEntry(count, 0, 0, nullptr))
    NetSendMessageToAddress(&gCurrent_net_game, message, item.sender);
}

tNet_message* BuildStatus(int32_t status) {
  tNet_message* message = NetBuildMessage(kNet_item_status, 0);
  if (!message) return nullptr;
  tByte_writer w = WriterToMemory({NetMessageItems(message) + 4, 4});
  WriteS32(&w, status);
  return message;
}

void SendItemGuaranteedToAll(uint8_t type) {
  if (tNet_message* message = NetBuildMessage(type, 0)) NetSendGuaranteedToAll(&gCurrent_net_game, message, nullptr);
}

// The staging slots of a list being collected, all empty.
void ClearStaging() {
  for (tNet_player& slot : gPlayers.staging) {
    slot = tNet_player{};
    slot.car_index = -1;
  }
}

void HostEnded(int text) {
  gPlayers.host_ended = true;
  ShowMessageScreenAndWait(text);
  gProgram_state.program_state = kProgram_main_menu;
}

}  // namespace

// ---------------------------------------------------------------- handlers

void NetReceiveDetailsRequest(const tNet_received_item& item) {
  if (!NetIsHost() || gPlayers.host_ending) return;
  tNet_message* message = NetBuildMessage(kNet_item_game_details, 0);
  if (!message) return;
  gCurrent_net_game.num_players = ListedCount();
  tByte_writer w = WriterToMemory({NetMessageItems(message) + 4, kNet_game_details_size});
  WriteNetGameDetails(&w, gCurrent_net_game);
  NetSendMessageToAddress(&gCurrent_net_game, message, item.sender);
}

void NetReceiveGameDetails(const tNet_received_item& item) {
  tNet_game_details* game = gPlayers.examined;
  if (!gNet_searching || !game || gPlayers.reply_received) return;
  if (!PDNetSameNode(*item.sender, game->host_address)) return NetLogDroppedItem(item, "not the host asked");
  tNet_game_details answer{};
  tByte_reader r = ReaderFromMemory(item.bytes.subspan(4), "game details");
  if (!ReadNetGameDetails(&r, &answer)) return NetLogDroppedItem(item, "short game details");
  answer.host_address = game->host_address;
  *game = answer;
  gPlayers.reply_received = true;
}

void NetReceiveJoinRequest(const tNet_received_item& item) {
  if (!NetIsHost()) return;
  tNet_player joiner{};
  tByte_reader r = ReaderFromMemory(item.bytes.subspan(4), "join request");
  if (!ReadNetPlayer(&r, &joiner)) return NetLogDroppedItem(item, "short join request");
  const int count = ListedCount();
  if ((!gCurrent_net_game.options.open_game && NetHostRaceStarted()) ||
      gCurrent_net_game.num_players >= kMax_net_players || count >= kMax_net_players || gPlayers.host_ending)
    return RefuseJoin(item, 0);
  if (IndexOfID(gNet_players, count, joiner.id) >= 0) return;  // a resent request
  if (joiner.car_index != -1 && !ValidCarIndex(joiner.car_index)) {
    NetLogDroppedItem(item, "no such car");
    return RefuseJoin(item, 0);
  }
  for (int i = 0; i < count; ++i)
    if (joiner.car_index >= 0 && gNet_players[i].car_index == joiner.car_index) return RefuseJoin(item, -1);
  if (joiner.car_index == -1) joiner.car_index = gFront_end_calls.pick_random_net_car();
  if (!ValidCarIndex(joiner.car_index)) return RefuseJoin(item, -1);
  TakeCarChoice(joiner.car_index, joiner.name);

  tNet_player list[kMax_net_players];
  std::copy(gNet_players, gNet_players + count, list);
  joiner.host = 0;  // the game has one host, and a joiner's record may not say otherwise
  joiner.status = eNet_status_in_menus;
  joiner.last_heard_time = OsClockMs();
  joiner.grid_placed = 0;
  joiner.car = nullptr;
  if (!joiner.name[0]) snprintf(joiner.name, sizeof joiner.name, "%s %d", "PLAYER", count);
  NetSetPlayerSystemInfo(&joiner, item.sender);
  list[count] = joiner;
  NetSetPlayerList(count + 1, list);
  NetSendPlayerList();
}

void NetReceivePlayerListItem(const tNet_received_item& item) {
  tByte_reader r = ReaderFromMemory(item.bytes.subspan(4), "player list");
  const int32_t count = ReadS32(&r);
  const int32_t index = ReadS32(&r);
  const int32_t batch = ReadS32(&r);
  if (gNet_mode != eNet_mode_client || !NetItemFromHost(item)) return NetLogDroppedItem(item, "not from our host");
  if (count <= 0) {
    gPlayers.join_refused = true;
    gPlayers.car_taken = count < 0;
    return;
  }
  tNet_player record{};
  if (count > kMax_net_players || index < 0 || index >= count || !ReadNetPlayer(&r, &record) ||
      !ValidCarIndex(record.car_index))
    return NetLogDroppedItem(item, "bad player list entry");
  if (batch < gPlayers.batch) return;
  if (batch > gPlayers.batch) {
    ClearStaging();
    gPlayers.batch = batch;
  }
  gPlayers.staging[index] = record;
  for (int i = 0; i < count; ++i)
    if (gPlayers.staging[i].car_index < 0) return;
  tNet_player list[kMax_net_players];
  std::copy(gPlayers.staging, gPlayers.staging + count, list);
  ClearStaging();
  // A list that leaves us out comes from no sound host: a host sends a list
  // only to the players in it, and a player it drops is sent nothing more.
  // Such a list is a peer's datagram, which must not end the program: the
  // game is over for us, as when the host ends it.
  if (IndexOfID(list, count, NetOwnPlayerID()) < 0) {
    if (ListedCount() == 0 || gPlayers.host_ended) return NetLogDroppedItem(item, "a player list without us");
    DiagnosticPrintf("Network: the host's player list leaves us out; leaving the game");
    return HostEnded(kText_host_ended);
  }
  NetSetPlayerList(count, list);
  gThis_net_player_index = IndexOfID(gNet_players, count, NetOwnPlayerID());
  gNet_players[0].last_heard_time = OsClockMs();
  gRace_info.opponent_count = count;
  if (gNet_race_start.grid_received) NetRepointGridRows();
}

namespace {

// The answers to machines outside the game (about to join it) wait in the
// guarantee list like any, as a lost one would leave the asker without its
// list of cars; but never more than a few at once and only for a while, so
// that outsiders asking again and again cannot take the slots the game's own
// guaranteed messages need. Past that they go plainly.
constexpr int kMax_outsider_answers = 4;
constexpr uint32_t kOutsider_answer_ms = 3000;
int GiveUpOutsiderAnswer(uint32_t ms, tNet_message*) { return ms > kOutsider_answer_ms; }

bool ListedAddress(const tPD_net_address& address) {
  for (int i = 0; i < ListedCount(); ++i)
    if (PDNetSameNode(address, gNet_players[i].address)) return true;
  return false;
}

}  // namespace

void NetReceiveCarChoiceRequest(const tNet_received_item& item) {
  if (!NetIsHost()) return;
  tNet_message* message = NetBuildMessage(kNet_item_cars_taken, 0);
  if (!message) return;
  const int count = ListedCount();
  tByte_writer w = WriterToMemory({NetMessageItems(message) + 4, NetContentsSize(kNet_item_cars_taken, 0) - 4});
  WriteS32(&w, count);
  for (int i = 0; i < count; ++i) {
    char name[kCars_taken_name_size] = {};
    StrCopyBounded(name, gNet_players[i].name);
    WriteS32(&w, gNet_players[i].car_index);
    WriteBytes(&w, name, sizeof name);
  }
  if (ListedAddress(*item.sender))
    NetSendGuaranteed(&gCurrent_net_game, message, item.sender, nullptr);
  else if (NetGuaranteeCountFor(GiveUpOutsiderAnswer) < kMax_outsider_answers)
    NetSendGuaranteed(&gCurrent_net_game, message, item.sender, GiveUpOutsiderAnswer);
  else
    NetSendMessageToAddress(&gCurrent_net_game, message, item.sender);
}

void NetReceiveCarsTaken(const tNet_received_item& item) {
  if (!gNet_asking_host) return NetLogDroppedItem(item, "no car choice asked");
  if (!item.sender || !PDNetSameNode(*item.sender, gPlayers.car_choice_game.host_address))
    return NetLogDroppedItem(item, "not from the host asked");
  tByte_reader r = ReaderFromMemory(item.bytes.subspan(4), "cars taken");
  const int32_t count = ReadS32(&r);
  if (count < 0 || count > kMax_net_players) return NetLogDroppedItem(item, "bad player count");
  int32_t cars[kMax_net_players];
  char names[kMax_net_players][kCars_taken_name_size];
  for (int i = 0; i < count; ++i) {
    cars[i] = ReadS32(&r);
    ReadBytes(&r, names[i], kCars_taken_name_size);
    names[i][kCars_taken_name_size - 1] = '\0';
    if (!ValidCarIndex(cars[i])) return NetLogDroppedItem(item, "no such car");
  }
  // The cars of the game asked about: before joining, our own settings are not its.
  gFront_end_calls.exclude_cars_for_net_game(&gPlayers.car_choice_game.options);
  for (int i = 0; i < count; ++i) TakeCarChoice(cars[i], names[i]);
  gNet_cars_taken_received = true;
}

void NetReceivePlayerLeft(const tNet_received_item& item) {
  if (NetIsHost() && item.sender_id != NetOwnPlayerID()) NetPlayerLeft(item.sender_id);
}

void NetReceiveHostEnded(const tNet_received_item&) {
  if (NetIsHost() || gPlayers.host_ended) return;
  HostEnded(kText_host_ended);
}

void NetReceivePlayerStatus(const tNet_received_item& item) {
  if (item.sender_index < 0 || item.sender_id == NetOwnPlayerID()) return;
  tNet_player& player = gNet_players[item.sender_index];
  tByte_reader r = ReaderFromMemory(item.bytes.subspan(4), "status");
  player.status = ReadS32(&r);
  player.last_heard_time = OsClockMs();
  tCar_spec* car = player.car;
  if (!car) return;
  if (player.status < eNet_status_racing) {
    ParkCarOffWorld(car);
  } else if (player.status != eNet_status_recovering && car->disabled) {
    SendPowerupsToNewPlayer();
    UnparkCar(car);
  }
}

// ---------------------------------------------------------------- the list

void NetLoadPlayerCar(tNet_player* player, tCar_spec* car, int own) {
  // A car is loaded in the race's mode; a player who joins while the menus
  // show (the host's start screen) leaves them in theirs.
  const int switched = UseRaceScreenMode();
  LoadCar(gOpponents[player->car_index].car_file_name, own ? kDriver_local_player : kDriver_net_player, car,
          player->car_index, player->name, &gRace_car_storage);
  if (switched) UseMenuScreenMode();
}

void NetSetPlayerList(int count, const tNet_player* records) {
  count = std::clamp(count, 0, kMax_net_players);
  tNet_player list[kMax_net_players];
  std::copy(records, records + count, list);
  const int old_count = ListedCount();
  // The tag games keep the tagged player as a place in the list, which the
  // new list may give to another player: it is found again by its id.
  const uint32_t tagged_id = NetPlayerID(gNet_scoring.tagged);
  const uint32_t previous_tagged_id = NetPlayerID(gNet_scoring.previous_tagged);

  // Players gone from the list lose their rows, cars and choices first, so
  // that a new player's row i is the row after those that stay.
  for (int i = old_count - 1; i >= 0; --i) {
    tNet_player& gone = gNet_players[i];
    if (IndexOfID(list, count, gone.id) >= 0) continue;
    if (gone.car) {
      RemoveGridRowOfCar(gone.car);
      ForgetCarInOthers(gone.car);
    }
    NetFreeCarChoice(gone.car_index);
    if (RandomCarsFromHost()) NetFreeCarChoice(gone.assigned_car);
    NetDisposePlayerCar(i);
    if (NetIsHost())
      for (int j = 0; j < old_count; ++j) RemoveCrushAck(gNet_players[j].car, gone.id);
    NetForgetReceipts(gone.id);  // back in the game, it may number its messages anew
  }
  for (int i = 0; i < count; ++i) {
    tNet_player& entry = list[i];
    const int old = IndexOfID(gNet_players, old_count, entry.id);
    if (old >= 0) {
      const tNet_player& kept = gNet_players[old];
      entry.wasted_time = kept.wasted_time;
      entry.status = kept.status;
      entry.car_index = kept.car_index;
      entry.score = kept.score;
      entry.credits = kept.credits;
      entry.wasted_notice_sent = kept.wasted_notice_sent;
      entry.credited = kept.credited;
      entry.assigned_car = kept.assigned_car;
      entry.car = kept.car;
      entry.grid_row = kept.grid_row;  // our own race's row, not the sender's
      continue;
    }
    entry.car = MakePlayerCar(&entry);
    const int row = std::min(i, kMax_race_opponents - 1);
    gRace_info.opponents[row] = {-1, RandomInt(0, kMax_grid_value), row, entry.car};
    entry.grid_row = row;
    gRace_info.opponent_count = count;
  }
  // The host's acknowledgement tables: every car, every player but the host.
  if (NetIsHost())
    for (int c = 0; c < count; ++c)
      for (int p = 0; p < count; ++p)
        if (list[p].id != NetOwnPlayerID()) AddCrushAck(list[c].car, list[p].id);
  gNumber_of_net_players = count;
  std::copy(list, list + count, gNet_players);
  std::fill(gNet_players + count, gNet_players + kMax_net_players, tNet_player{});
  const uint32_t now = OsClockMs();
  for (int i = 0; i < count; ++i) gNet_players[i].last_heard_time = now;
  const int own = IndexOfID(gNet_players, count, NetOwnPlayerID());
  if (own >= 0) gThis_net_player_index = own;
  if (IsTagGameType(gCurrent_net_game.type)) {
    gNet_scoring.tagged = tagged_id ? IndexOfID(gNet_players, count, tagged_id) : -1;
    gNet_scoring.previous_tagged = previous_tagged_id ? IndexOfID(gNet_players, count, previous_tagged_id) : -1;
  }
  if (gNet_race_start.grid_arranged) NetRepointGridRows();
  RefreshActiveCarList();
}

void NetRepointGridRows() {
  for (int r = 0; r < std::clamp(gRace_info.opponent_count, 0, kMax_race_opponents); ++r) {
    const int player = NetFindPlayerOfCar(gRace_info.opponents[r].car);
    if (player >= 0) gRace_info.opponents[r].grid_number = player;
  }
}

void NetAssignRandomCar(tNet_player* player) {
  if (!RandomCarsFromHost() || player->assigned_car >= 0) return;
  const int car = gFront_end_calls.pick_random_net_car();
  if (!ValidCarIndex(car)) return;
  player->assigned_car = car;
  TakeCarChoice(car, player->name);
}

void NetSendPlayerList() {
  const int count = ListedCount();
  gCurrent_net_game.num_players = count;
  for (int i = 0; i < count; ++i)
    if (tNet_message* message = BuildListEntry(count, i, gPlayers.batch, &gNet_players[i]))
      NetSendGuaranteedToAll(&gCurrent_net_game, message, nullptr);
  ++gPlayers.batch;
  if (gNet_race_start.grid_arranged) NetArrangeGrid();
  if (gNet_race_start.full_grid_sent) {
    gNet_race_start.all_ready_wait = 1;
    for (int i = 0; i < count; ++i) gNet_players[i].not_ready = i != gThis_net_player_index;
  }
}

void NetPlayerLeft(uint32_t id) {
  const int count = ListedCount();
  const int index = IndexOfID(gNet_players, count, id);
  if (index < 0) return;
  tNet_player list[kMax_net_players];
  int kept = 0;
  for (int i = 0; i < count; ++i)
    if (i != index) list[kept++] = gNet_players[i];
  DiagnosticPrintf("Network: %s left the game, %d players", gNet_players[index].name, kept);
  NetSetPlayerList(kept, list);
  NetSendPlayerList();
  NetRefereeDeparture();
}

void NetDisposePlayerCar(int index) {
  if (index < 0 || index >= kMax_net_players) return;
  tNet_player& player = gNet_players[index];
  tCar_spec* car = std::exchange(player.car, nullptr);
  if (!car) return;
  RemoveGridRowOfCar(car);
  RemoveRaceCar(car);
  ForgetFreedCar(car);
  if (gNet_car_hooks.dispose_car) gNet_car_hooks.dispose_car(car, player.car_index);
  if (car != &gProgram_state.player_car) QvMemFree(car);
  if (ActionReplayPlaying()) gFront_end_calls.toggle_action_replay();
  EmptyPipeBuffer();
}

void NetLoadRaceCar(int index) {
  if (index < 0 || index >= ListedCount()) return;
  tNet_player& player = gNet_players[index];
  // Only the random car modes assign cars; elsewhere the field holds the 0
  // the record was made with, which would give every player the first car.
  if (RandomCarsFromHost() && player.assigned_car >= 0) player.car_index = std::exchange(player.assigned_car, -1);
  // The record the player's car was made in when it joined (none when it
  // could not be made: nothing to load into).
  if (player.car) LoadChosenCar(&player, player.car, player.id == NetOwnPlayerID());
}

void NetFreeCarChoice(int32_t index) {
  if (ValidCarIndex(index) && gNet_car_choices[index].state == kCar_taken) gNet_car_choices[index] = {};
}

// ---------------------------------------------------------------- searching

void NetStartProducingJoinList(tNet_join_list_callback callback) {
  gPlayers.join_callback = callback;
  gNet_searching = true;
  gPlayers.ready_for_next = true;
  gPlayers.reply_received = false;
  gPlayers.join_index = 0;
  gPlayers.examined = nullptr;
  PDNetStartProducingJoinList();
}

namespace {

void LeaveExamined() {
  if (NetIsHost())
    PDNetHostFinishGame(gPlayers.examined);
  else
    PDNetLeaveGame(gPlayers.examined);
}

}  // namespace

void NetEndJoinList() {
  gNet_searching = false;
  if (gPlayers.examined) {
    LeaveExamined();
    NetDisposeGameDetails(std::exchange(gPlayers.examined, nullptr));
  }
  gPlayers.ready_for_next = true;
  PDNetEndJoinList();
}

void NetPollJoinList() {
  if (gPlayers.ready_for_next) {
    auto* game = static_cast<tNet_game_details*>(QvMemAllocate(sizeof(tNet_game_details), kMem_net_pid_details));
    if (!game) return;
    *game = tNet_game_details{};
    if (!PDNetGetNextJoinGame(game, gPlayers.join_index)) {
      gPlayers.join_index = 0;
      QvMemFree(game);
      return;
    }
    ++gPlayers.join_index;
    if (PDNetJoinGame(game, "!TEMP!") != 0) {
      QvMemFree(game);
      return;
    }
    gPlayers.examined = game;
    gPlayers.ready_for_next = false;
    gPlayers.reply_received = false;
    gPlayers.request_time = OsClockMs();
    if (tNet_message* message = NetBuildMessage(kNet_item_details_request, 0))
      NetSendMessageToAddress(game, message, &game->host_address);
  } else if (gPlayers.reply_received) {
    tNet_game_details* game = std::exchange(gPlayers.examined, nullptr);
    // Left on the platform before the callback takes the record: the
    // callback may dispose of it at once (a full game list).
    LeaveExamined();
    gPlayers.ready_for_next = true;
    if (gPlayers.join_callback)
      gPlayers.join_callback(game);
    else
      NetDisposeGameDetails(game);
  } else if (OsClockMs() - gPlayers.request_time > kDetails_answer_ms) {
    LeaveExamined();
    NetDisposeGameDetails(std::exchange(gPlayers.examined, nullptr));
    gPlayers.ready_for_next = true;
  }
}

void NetDisposeGameDetails(tNet_game_details* game) {
  if (!game) return;
  PDNetDisposeGameDetails(game);
  QvMemFree(game);
}

uint32_t NetExtractGameID(tNet_game_details* game) { return PDNetExtractGameID(game); }

void NetSetPlayerSystemInfo(tNet_player* player, const tPD_net_address* address) {
  PDNetSetPlayerSystemInfo(player, address);
}
void NetDisposePlayer(tNet_player* player) { PDNetDisposePlayer(player); }
int NetInitClient(tNet_game_details* game) { return PDNetInitClient(game); }
uint32_t NetExtractPlayerID() { return PDNetExtractPlayerID(); }

// ---------------------------------------------------------------- hosting and joining

tNet_game_details* NetHostGame(int game_type, const tNet_options* options, int start_race, const char* name,
                               int car_index) {
  auto* game = static_cast<tNet_game_details*>(QvMemAllocate(sizeof(tNet_game_details), kMem_net_pid_details));
  if (!game) return nullptr;
  *game = tNet_game_details{};
  NetBlockService();
  const tPD_net_address* address = nullptr;
  if (!PDNetHostGame(game, &address) || !address) {
    QvMemFree(game);
    // Nothing is hosted, and no game will resume the service: held, it
    // would answer nothing until the network is shut down.
    NetResumeService();
    return nullptr;
  }
  game->host_address = *address;
  snprintf(game->host_name, sizeof game->host_name, "%s", name && name[0] ? name : "HOST");
  gNet_own_player_id = NetExtractPlayerID();
  NetForgetAllReceipts();
  game->host_id = gNet_own_player_id;
  game->num_players = 1;
  game->start_race = start_race;
  game->waiting_for_players = 1;
  game->options = *options;
  game->type = game_type;
  gNet_race_start.all_ready_wait = 0;
  gPlayers.batch = 0;
  gPlayers.host_ended = false;
  gPlayers.host_silent = false;
  gNumber_of_net_players = 0;
  gThis_net_player_index = 0;
  gCurrent_net_game = *game;
  gNet_mode = eNet_mode_host;

  tNet_player own = MakeOwnRecord(1, car_index, *options);
  own.status = eNet_status_in_menus;
  TakeCarChoice(car_index, own.name);
  NetSetPlayerList(1, &own);
  HearEverybodyNow(eNet_status_in_menus);
  if (gProgram_state.player_car.crush_data) SetUpCarCrushNetState(gProgram_state.player_car.crush_data);
  gPlayers.host_ending = false;
  return game;
}

int NetJoinGame(tNet_game_details* game, int car_index) {
  if (const int error = PDNetJoinGame(game, gProgram_state.net_name)) return error;
  NetBlockService();
  gNet_mode = eNet_mode_client;
  gCurrent_net_game = *game;
  gNet_own_player_id = NetExtractPlayerID();
  NetForgetAllReceipts();
  gNumber_of_net_players = 0;
  gPlayers.batch = -1;
  ClearStaging();
  gPlayers.join_refused = false;
  gPlayers.car_taken = false;
  gPlayers.host_ended = false;
  gPlayers.host_silent = false;

  tNet_message* message = NetBuildMessage(kNet_item_join_request, 0);
  if (message) {
    tNet_player own = MakeOwnRecord(0, car_index, game->options);
    tByte_writer w = WriterToMemory({NetMessageItems(message) + 4, kNet_player_size});
    WriteNetPlayer(&w, own);
  }
  NetResumeService();
  if (message) NetSendGuaranteedToHost(&gCurrent_net_game, message, nullptr);
  const uint32_t start = OsClockMs();
  while (gNumber_of_net_players == 0 && OsClockMs() - start < kJoin_answer_ms && !gPlayers.join_refused &&
         !gPlayers.host_ended) {
    NetService(0);
    OsSleepMs(1);
  }
  NetBlockService();
  HearEverybodyNow(eNet_status_in_menus);
  if (gNumber_of_net_players > 0) return 0;
  NetResumeService();
  if (gPlayers.car_taken) return kNet_join_car_taken;
  const int result = gPlayers.join_refused ? kNet_join_refused : kNet_join_no_answer;
  gNet_mode = eNet_mode_none;
  gCurrent_net_game = tNet_game_details{};
  NetDisposeGameDetails(game);
  return result;
}

int NetJoinFailureText(const tNet_game_details& game, int result) {
  // No car left to give the joiner counts as full.
  if (result == kNet_join_car_taken || game.num_players >= kMax_net_players) return kText_game_full;
  if (result != kNet_join_refused) return kText_host_silent;
  if (!game.options.open_game && !game.waiting_for_players) return kText_closed_and_racing;
  return kText_host_ended;
}

void NetLeaveGame() {
  if (!InNetworkGame()) return;
  NetSetLeaving(true);
  if (NetIsHost()) {
    gPlayers.host_ending = true;
    SendItemGuaranteedToAll(kNet_item_host_ended);
  } else if (!gPlayers.host_ended) {
    // The text goes first: once the host has our leaving, it takes nothing
    // more of ours, and it would never show the others why we went.
    char text[kNet_text_field_size];
    snprintf(text, sizeof text, "%s %s", gProgram_state.net_name, GetMiscText(kText_player_left));
    NetSendTextToAll(text);
    NetFlushContents();
    if (tNet_message* message = NetBuildMessage(kNet_item_player_left, 0))
      NetSendGuaranteedToHost(&gCurrent_net_game, message, nullptr);
  } else if (gPlayers.host_silent) {
    // A host that was only slow must not go on listing us (nor start a race
    // with our car); once sent, not resent to a host that may be gone.
    if (tNet_message* message = NetBuildMessage(kNet_item_player_left, 0))
      NetSendMessageToHost(&gCurrent_net_game, message);
  }
  for (int i = 0; i < ListedCount(); ++i) NetDisposePlayerCar(i);
  EmptyStorageSpace(&gRace_car_storage);
  EmptyStorageSpace(&gOpponent_car_storage);
  NetFlushContents();
  NetWaitForGuarantees();
  if (NetIsHost())
    PDNetHostFinishGame(&gCurrent_net_game);
  else
    PDNetLeaveGame(&gCurrent_net_game);
  gProgram_state.program_state = kProgram_main_menu;
  gCurrent_net_game = tNet_game_details{};
  gNet_mode = eNet_mode_none;
  gNumber_of_net_players = 0;
  NetSetLeaving(false);
}

bool NetHostEndedGame() { return gPlayers.host_ended; }

// ---------------------------------------------------------------- status and silence

void NetSetPlayerStatus(int status) {
  if (!InNetworkGame() || gThis_net_player_index >= ListedCount()) return;
  tNet_player& own = gNet_players[gThis_net_player_index];
  if (own.status != status) {
    own.status = status;
    if (tNet_message* message = BuildStatus(status)) NetSendMessageToAllPlayers(&gCurrent_net_game, message);
  }
  tCar_spec* car = own.car;
  if (!car) return;
  if (status < eNet_status_racing && !car->disabled)
    ParkCarOffWorld(car);
  else if (status >= eNet_status_racing && status != eNet_status_recovering && car->disabled)
    UnparkCar(car);
}

int NetGetPlayerStatus() {
  return gThis_net_player_index >= 0 && gThis_net_player_index < ListedCount()
             ? gNet_players[gThis_net_player_index].status
             : 0;
}

bool NetOtherPlayersReady() {
  for (int i = 0; i < ListedCount(); ++i)
    if (i != gThis_net_player_index && gNet_players[i].status != eNet_status_start_screen) return false;
  return true;
}

void NetSetCarPlayerStatus(const tCar_spec* car, int status) {
  const int player = NetFindPlayerOfCar(car);
  if (player < 0) return;
  if (player == gThis_net_player_index)
    NetSetPlayerStatus(status);
  else
    gNet_players[player].status = status;
}

void NetSendStatusToAll() {
  if (!InNetworkGame() || ListedCount() == 0) return;
  if (tNet_message* message = BuildStatus(NetGetPlayerStatus()))
    NetSendMessageToAllPlayers(&gCurrent_net_game, message);
}

void NetCheckSilence() {
  const uint32_t now = OsClockMs();
  if (NetIsHost()) {
    for (int i = 0; i < ListedCount(); ++i) {
      const tNet_player& p = gNet_players[i];
      if (p.host || i == gThis_net_player_index || !p.last_heard_time || now - p.last_heard_time <= kNet_silence_ms)
        continue;
      char text[kNet_text_field_size];
      snprintf(text, sizeof text, "%s %s", p.name, GetMiscText(kText_player_silent));
      NetBroadcastAndShowText(text);
      NetPlayerLeft(p.id);
      i = -1;  // the list changed: look again from its start
    }
  } else if (gNet_mode == eNet_mode_client && ListedCount() > 0 && !gPlayers.host_ended &&
             now - gNet_players[0].last_heard_time > kNet_silence_ms) {
    gPlayers.host_silent = true;
    HostEnded(kText_host_silent);
  }
}

namespace {

void SendCarChoiceRequest() {
  gNet_cars_taken_received = false;
  if (tNet_message* message = NetBuildMessage(kNet_item_car_choice_request, 0))
    NetSendGuaranteed(&gPlayers.car_choice_game, message, PDNetGameAddress(&gPlayers.car_choice_game), nullptr);
}

}  // namespace

void NetRequestCarChoices(const tNet_game_details* game) {
  gPlayers.car_choice_game = *game;
  gNet_asking_host = true;
  SendCarChoiceRequest();
}

void ResendCarChoiceRequest() {
  if (gNet_asking_host && gNet_cars_taken_received) SendCarChoiceRequest();
}

void NetEndCarChoices() { gNet_asking_host = false; }

void NetResetPlayers() {
  for (tNet_player& player : gNet_players)
    if (player.car && player.car != &gProgram_state.player_car) {
      RemoveRaceCar(player.car);
      QvMemFree(player.car);
    }
  if (gPlayers.examined) QvMemFree(gPlayers.examined);
  gPlayers = {};
  gNet_own_player_id = 0;
  ClearStaging();
  std::fill(std::begin(gNet_players), std::end(gNet_players), tNet_player{});
  gNumber_of_net_players = 0;
  gThis_net_player_index = 0;
  std::fill(std::begin(gNet_car_choices), std::end(gNet_car_choices), tNet_car_choice{});
  gNet_cars_taken_received = false;
}
