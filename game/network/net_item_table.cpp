// The game's table of network item handlers: each item type to the module
// that owns it.
#include "game/network/net_item_table.h"

#include <array>
#include <span>

#include "cars/crush/crush_processing.h"
#include "cars/crush/net_crush_items.h"
#include "cars/crush/part_net_items.h"
#include "cars/oil_spills.h"
#include "cars/powerup_handlers.h"
#include "cars/powerups.h"
#include "effects/smash/net_smashes.h"
#include "game/net/net_messages.h"
#include "game/network/net_car_states.h"
#include "game/network/net_players.h"
#include "game/network/net_race_start.h"
#include "game/network/net_scoring.h"

namespace {

template <void (*Apply)(std::span<const uint8_t>)>
void HandleBytes(const tNet_received_item& item) {
  Apply(item.bytes);
}

constexpr std::array<tNet_item_handler, kNet_item_type_count> DefaultHandlers() {
  std::array<tNet_item_handler, kNet_item_type_count> handlers{};
  handlers[kNet_item_details_request] = NetReceiveDetailsRequest;
  handlers[kNet_item_game_details] = NetReceiveGameDetails;
  handlers[kNet_item_join_request] = NetReceiveJoinRequest;
  handlers[kNet_item_player_list] = NetReceivePlayerListItem;
  handlers[kNet_item_ack] = NetHandleAcknowledgement;
  handlers[kNet_item_car_choice_request] = NetReceiveCarChoiceRequest;
  handlers[kNet_item_cars_taken] = NetReceiveCarsTaken;
  handlers[kNet_item_player_left] = NetReceivePlayerLeft;
  handlers[kNet_item_host_ended] = NetReceiveHostEnded;
  handlers[kNet_item_status] = NetReceivePlayerStatus;
  handlers[kNet_item_text] = NetHandleText;
  handlers[kNet_item_powerup] = HandleBytes<HandlePowerupMessage>;
  handlers[kNet_item_oil_spill] = HandleBytes<NetApplyOilSpill>;
  handlers[kNet_item_smash] = [](const tNet_received_item& item) {
    if (QueueNetSmash(item.bytes) == kMax_net_smashes) NetLogDroppedItem(item, "smash not queued");
  };
  handlers[kNet_item_smash_actor] = HandleBytes<CreateRemoteSmashActor>;
  handlers[kNet_item_repulsion] = HandleBytes<NetApplyCarRepulsion>;
  handlers[kNet_item_grid] = NetReceiveGrid;
  handlers[kNet_item_race_state_request] = NetReceiveRaceStateRequest;
  handlers[kNet_item_race_state] = NetReceiveRaceState;
  handlers[kNet_item_car_state] = NetReceiveCarState;
  handlers[kNet_item_non_car_state] = NetReceiveNonCarState;
  handlers[kNet_item_race_clock] = NetReceiveRaceClock;
  handlers[kNet_item_player_ready] = NetReceivePlayerReady;
  handlers[kNet_item_car_recovering] = NetReceiveRecovery;
  handlers[kNet_item_object_position] = NetReceiveObjectPosition;
  handlers[kNet_item_police_state] = NetReceivePoliceState;
  handlers[kNet_item_crush_acks] = NetReceiveCrushAcks;
  handlers[kNet_item_race_over] = NetReceiveRaceOver;
  handlers[kNet_item_scores] = NetReceiveScoresItem;
  handlers[kNet_item_wasted_notice] = NetReceiveWastedNotice;
  handlers[kNet_item_special] = NetHandleSpecial;
  handlers[kNet_item_tallies] = NetReceiveTallies;
  handlers[kNet_crush_impact_item] = NetApplyCrushImpact;
  handlers[kNet_item_part_loose] = NetQueueFlapPart;
  handlers[kNet_item_part_off] = NetQueueDetachPart;
  handlers[kNet_item_part_event] = NetQueueCrushPartEvent;
  handlers[kNet_item_detached_part] = NetReceiveDetachedPart;
  handlers[kNet_item_part_position] = NetApplyDetachedPartPosition;
  handlers[kNet_item_split_half] = NetApplySplitHalf;
  return handlers;
}

}  // namespace

void InstallNetItemHandlers() { NetSetItemHandlers(DefaultHandlers()); }
