// The players of a network game and the life of a game on one machine:
// searching for games, hosting, joining, the host's player list and its
// sending in batches, status broadcasts, silent peers, the cars already taken,
// leaving.
#pragma once

#include <cstdint>

#include "game/net/net_items.h"
#include "game/net/net_messages.h"
#include "game/net/net_player_list.h"
#include "game/net/network.h"

// What loading and disposing a player's car does; the game wires the real
// ones, tests fakes. load fills car for player (driver kind 8 for our own car,
// 7 for another's); dispose frees what loading made.
struct tNet_car_hooks {
  void (*load_car)(tNet_player* player, tCar_spec* car, int own);
  void (*dispose_car)(tCar_spec* car, int owner);
};
extern tNet_car_hooks gNet_car_hooks;
// The loader the game uses: the car file of the chosen opponent's record, in
// the race screen mode (the menus' mode put back after it), into the race
// car storage.
void NetLoadPlayerCar(tNet_player* player, tCar_spec* car, int own);

// Installs a new list (host: after a join or a departure; client: a complete
// batch). Players already listed keep their local values; new ones get their
// cars loaded and a grid row; departed ones lose theirs. count is clamped to 0..6.
void NetSetPlayerList(int count, const tNet_player* records);
// Host: sends every entry of the list, one guaranteed type-3 message each,
// and steps the batch number.
void NetSendPlayerList();
// Host: removes the player with this id and sends the shorter list.
void NetPlayerLeft(uint32_t id);
// Removes the grid row holding the player's car and disposes of the car.
void NetDisposePlayerCar(int index);
// A race after the first: in the random car modes the car the host assigned
// the player with the grid becomes its car and the assignment is cleared;
// that car is loaded into the player's record (driver kind 8 for our own, 7
// for another's), which the last race's disposal (DisposeNetRaceCars) kept.
void NetLoadRaceCar(int index);
// The car of that opponent index is no longer taken (nothing for a car not allowed in the game).
void NetFreeCarChoice(int32_t index);
// Each of the race's rows holding a player's car takes that player's list
// index as its grid number.
void NetRepointGridRows();
// Host, in the game's random car modes (random car selection with car choice
// mode 2 or 3): a player without an assigned car gets a free car at random,
// marked taken in its name. Nothing otherwise, or when no car is free.
void NetAssignRandomCar(tNet_player* player);

// ---------------------------------------------------------------- the game
// Searching for games: callback gets each game record that answered (and
// takes it over).
using tNet_join_list_callback = void (*)(tNet_game_details* game);
void NetStartProducingJoinList(tNet_join_list_callback callback);
void NetEndJoinList();
void NetPollJoinList();
void NetDisposeGameDetails(tNet_game_details* game);
uint32_t NetExtractGameID(tNet_game_details* game);
// The transport's side of a player: its address written into its record,
// its record disposed of, the client set up for a joined game (0), our own
// player id. The transport keeps nothing per player or per client, so
// the game calls neither of the middle two.
void NetSetPlayerSystemInfo(tNet_player* player, const tPD_net_address* address);
void NetDisposePlayer(tNet_player* player);
int NetInitClient(tNet_game_details* game);
uint32_t NetExtractPlayerID();

// Hosts a game: a new game record (owned by the caller) or NULL when the
// transport cannot host. The service stays blocked until resumed.
tNet_game_details* NetHostGame(int game_type, const tNet_options* options, int start_race, const char* name,
                               int car_index);
constexpr int kNet_join_no_answer = -1;
constexpr int kNet_join_refused = -2;
constexpr int kNet_join_car_taken = -4;
// Joins the game: 0 joined (the service stays blocked until resumed), or one
// of the results above, or the transport's error.
int NetJoinGame(tNet_game_details* game, int car_index);
// The screen text that tells the player why a join of game (its details as
// listed) failed with result: no answer, or the host's refusal as the details
// explain it (full or no car left, closed and racing, else ending).
int NetJoinFailureText(const tNet_game_details& game, int result);
// Leaves the current network game (host: ends it for everybody).
void NetLeaveGame();
// Whether the host ended the game (or fell silent).
bool NetHostEndedGame();

// Our own status: sent to everybody when it changes; parks or brings back our car.
void NetSetPlayerStatus(int status);
int NetGetPlayerStatus();
// Whether every player but us waits on its start screen (status 1).
bool NetOtherPlayersReady();
// The status of the player driving car (a recovery parking another player's
// car marks that player recovering); our own car's as NetSetPlayerStatus.
void NetSetCarPlayerStatus(const tCar_spec* car, int status);
// Every second from the service: our status to everybody.
void NetSendStatusToAll();
// In every service pass: the host drops players silent for 20000 ms; a
// client gives up on a host silent that long.
void NetCheckSilence();
constexpr uint32_t kNet_silence_ms = 20000;

// Asks the host of game (one to join, or ours) which cars are taken, sent
// guaranteed to its address; the answer, from that host only, marks them in
// the car-choice table over the cars the game's options offer and sets
// gNet_cars_taken_received. Until NetEndCarChoices the network is serviced
// for the answers outside a game, and ResendCarChoiceRequest asks again
// after each answer, so that a car another player takes meanwhile shows.
void NetRequestCarChoices(const tNet_game_details* game);
void ResendCarChoiceRequest();
void NetEndCarChoices();
// The car-choice table: one row per opponent car.
constexpr int kNet_car_choice_name_size = 16;
struct tNet_car_choice {
  int32_t state;  // 0 free, 1 taken, 3 not allowed in this game
  char name[kNet_car_choice_name_size];
};
constexpr int kNet_max_car_choices = 64;
extern tNet_car_choice gNet_car_choices[kNet_max_car_choices];
extern bool gNet_cars_taken_received;

// ---------------------------------------------------------------- items received
// The handlers of this module's items (every one checked, a bad one logged
// with its sender and dropped): the host answers a details request (0), a
// join request (2), a car-choice request (5) and a player leaving (7); a
// searching machine takes game details (1); a client collects the host's
// list entries (3), cars taken (6) and the host's end of the game (8);
// everybody takes a listed player's status (10).
void NetReceiveDetailsRequest(const tNet_received_item& item);
void NetReceiveGameDetails(const tNet_received_item& item);
void NetReceiveJoinRequest(const tNet_received_item& item);
void NetReceivePlayerListItem(const tNet_received_item& item);
void NetReceiveCarChoiceRequest(const tNet_received_item& item);
void NetReceiveCarsTaken(const tNet_received_item& item);
void NetReceivePlayerLeft(const tNet_received_item& item);
void NetReceiveHostEnded(const tNet_received_item& item);
void NetReceivePlayerStatus(const tNet_received_item& item);

// Clears every player and the list state (tests, a new session); the hooks stay.
void NetResetPlayers();
