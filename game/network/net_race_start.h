// The start of a network race: the host arranges the grid (one row per
// player, each car on its own start slot) and sends it; a client that comes
// into a running race asks for the race state and gets the grid and the
// positions of the track's movable objects; the host's wait for every player
// to be ready after the player list changed; and a car put back on the track.
#pragma once

#include <cstdint>

#include "game/net/net_items.h"

struct tCar_spec;
struct tNet_received_item;

// The grid item: a head, then one row per car.
constexpr uint32_t kNet_grid_item_size = 328;
constexpr uint32_t kNet_grid_head_size = 16;
constexpr uint32_t kNet_grid_row_size = 52;
// The start slots of a network grid.
constexpr int kNet_start_slots = 6;

// What the host and the clients know of the race start.
struct tNet_race_start {
  int32_t grid_arranged;     // host: set by the first arrangement, kept for the race
  int32_t full_grid_sent;    // host
  int32_t all_ready_wait;    // host: waiting for every player's ready item
  int32_t grid_received;     // client
  int32_t waiting_to_start;  // client: set by a new game, cleared by the grid or the world state
  int32_t next_race;         // the race to come; -1 none chosen
};
extern tNet_race_start gNet_race_start;

// Host: whether its race has begun for the players: the start grid went out
// (the game no longer waits for players) or its race loop runs. Its program
// state says racing from the start of its race set-up on, while it still
// loads and waits on its start screen; a client told then would start alone.
bool NetHostRaceStarted();

// The race's grid rows are the players': row i = {no opponent, a random grid
// value 0..99, player i, that player's car}, and the row count the player count.
void NetMakeGridRows();
// Host: every player gets grid row i with a random grid value (sorted by it
// on the first arrangement when the grid start option is set) and its car on
// the lowest start slot no placed player holds; later arrangements place only
// players not placed yet, leaving the others where they are. Fatal 110 when
// no slot is free.
void NetArrangeGrid();
// Host: the game no longer waits for players; the full grid to everybody.
void NetSendStartGrid();
// Sends the full grid (row < 0) or the row of player row, guaranteed to every
// other player; ends the all-ready wait. The full grid holds the rows of the
// listed players, each given a car first in the random car modes.
void NetSendGrid(int row);
// Host, every service pass: once no player is waited for, the start grid
// again. NetSendPlayerList starts the wait when the list changes after the
// full grid went out.
void NetCheckAllReady();
// Host: the positions of the track's objects and of the parts that came off
// the players' cars to every player that has not had them, then the
// world-state-complete notice to every other player.
void NetSendWorldState();
// The positions of the track's non-car objects, broadcast to everybody and
// flushed.
void NetSendObjectPositions();
// A car put back on the track: flames out, power-ups ended, reset into play
// and its crush undone; our own car also loses its held power-ups, and the
// game type's respawn text shows 2000 ms later.
void ResetNetCar(tCar_spec* car);

// Handlers of the grid (11), race state request (13) and answer (14), player
// ready (18) and object position (27) items.
void NetReceiveGrid(const tNet_received_item& item);
void NetReceiveRaceStateRequest(const tNet_received_item& item);
void NetReceiveRaceState(const tNet_received_item& item);
void NetReceivePlayerReady(const tNet_received_item& item);
void NetReceiveObjectPosition(const tNet_received_item& item);

// Everything back to no grid and no next race (a new network game, tests).
void ResetNetRaceStart();
