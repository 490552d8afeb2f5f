// The network game's own records and message pools, as far as the datagram
// transport needs them: the network mode, the game and player records and
// their list, and the messages it sends and receives; the default network
// name and the calls the program loop makes of the network game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct tCar_spec;

#include "engine/math/qv_math.h"
#include "game/data/options.h"
#include "game/records/net_mode.h"
#include "platform/net_transport.h"
#include "services/binary_io.h"

// ---------------------------------------------------------------- mode
// The mode itself is a record the loaders read (game/records/net_mode.h).
static_assert(eNet_mode_host == kPD_net_mode_host);

// ---------------------------------------------------------------- records
// A found or hosted game (120 bytes on the wire, in this order). The address
// comes first: the transport reads it there.
constexpr size_t kNet_host_name_size = 34;
constexpr size_t kNet_game_details_size = 120;
struct tNet_game_details {
  tPD_net_address host_address;
  char host_name[kNet_host_name_size];  // zero-terminated; "HOST" when the host gave none
  uint32_t host_id;
  int32_t num_players;
  int32_t start_race;           // index into the network race list
  int32_t waiting_for_players;  // 1 from hosting until the host sends the start grid
  int32_t reserved;             // 0
  tNet_options options;
  int32_t type;  // network game type 0..6
};

// A player's status; below eNet_status_racing its car is out of play.
enum eNet_player_status : int32_t {
  eNet_status_none = 0,
  eNet_status_start_screen = 1,
  eNet_status_in_menus = 2,
  eNet_status_lineup = 3,
  eNet_status_silent = 5,  // not heard from for a while, as the network start screen shows it
  eNet_status_racing = 6,
  eNet_status_race_menu = 7,
  eNet_status_recovering = 8,  // car parked for a network recovery
};

// A player of the list (192 bytes on the wire, in this order, 2 bytes after
// the address; the car pointer travels as 4 zero bytes). The address comes
// first: the transport reads it there.
constexpr size_t kNet_player_name_size = 32;
constexpr size_t kNet_player_size = 192;
struct tNet_player {
  tPD_net_address address;   // filled in by the host from the join request's source
  uint32_t made_time;        // creator's clock when the record was made
  uint32_t last_heard_time;  // our clock when a message of this player last arrived
  uint32_t respawn_time;     // game time a respawn is due; 0 none
  uint32_t wasted_time;      // game time the car was wasted; 0 none
  int32_t host;              // 1 in the host's own record
  uint32_t id;
  char name[kNet_player_name_size];  // zero-terminated
  int32_t status;                    // eNet_player_status
  int32_t car_index;                 // chosen car: opponent-table index; -1 the host chooses
  int32_t start_slot;                // 0..5
  int32_t grid_placed;
  int32_t grid_row;   // index of the race's opponent row holding the car
  int32_t not_ready;  // the host waits for this player
  int32_t score;
  int32_t credits;
  int32_t wasted_notice_sent;  // host: a wasted notice went out for this car
  int32_t credited;            // the last wasting was credited to another player
  int32_t name_to_fit;         // the scoreboard still has to shorten the name
  int32_t world_state_sent;    // host: the world state went to this player
  int32_t games_played;
  int32_t games_won;
  int32_t assigned_car;  // car the host assigned in the random modes; -1 none
  int32_t championship_points;
  int32_t scoreboard_position;
  qv_matrix34 saved_matrix;  // for respawning
  tCar_spec* car;            // local only
};
// The transport reads the address at the start of each record.
static_assert(std::is_standard_layout_v<tNet_game_details> && offsetof(tNet_game_details, host_address) == 0);
static_assert(std::is_standard_layout_v<tNet_player> && offsetof(tNet_player, address) == 0);

// The records as they travel. The readers terminate the names within their
// fields and leave the car pointer NULL; false when fewer bytes remain.
void WriteNetGameDetails(tByte_writer* w, const tNet_game_details& game);
bool ReadNetGameDetails(tByte_reader* r, tNet_game_details* game);
void WriteNetPlayer(tByte_writer* w, const tNet_player& player);
// false when the record is short or its saved matrix holds infinity or NaN.
bool ReadNetPlayer(tByte_reader* r, tNet_player* player);

constexpr int kMax_net_players = 6;
extern tNet_player gNet_players[kMax_net_players];
extern int gNumber_of_net_players;
extern int gThis_net_player_index;

// ---------------------------------------------------------------- messages
// Pool capacities in bytes; each slot keeps 4 spare bytes after its message.
constexpr uint32_t kNet_min_message_size = 32;
constexpr uint32_t kNet_mid_message_size = 128;
constexpr uint32_t kNet_max_message_bytes = static_cast<uint32_t>(kNet_max_message_size);
constexpr int kNet_min_message_slots = 20;
constexpr int kNet_mid_message_slots = 10;
constexpr int kNet_max_message_slots = 20;

// A message able to hold bytes bytes, header included: from the smallest pool
// that fits and has a free slot (each pool searched round robin from its
// cursor), else from the heap (at least a small message's size). The header
// gets the magic "XP:v", guarantee number 0 and format word 1; byte 29 is
// cleared so the slot is busy until released. NULL when the heap is exhausted
// or bytes is beyond any message.
tNet_message* NetAllocateMessage(uint32_t bytes);
// Called after every send: a message with a guarantee number is kept for its
// acknowledgement (-1); any other is released, '*' into byte 29 (0).
int NetReleaseSentMessage(tNet_game_details* game, tNet_message* message);
// Frees heap messages from the head of their list while they are released.
void NetFreeFinishedHeapMessages();

// What the transport asks of the game: the message pools and the player list.
extern const tPD_net_game_hooks gNet_transport_hooks;

// Allocates the pools (every slot free) and opens the transport, then loads
// the network's assets (gNet_service_hooks). 0 on success, 1 when the
// transport could not be opened.
int NetInitialise();
// Closes the transport when initialised, and frees the assets, the pools and
// the heap messages.
void NetShutdown();

// ---------------------------------------------------------------- players
// The network name option becomes the system's user name cut to 9 characters
// (left as it was when there is none).
void NetObtainDefaultName();
