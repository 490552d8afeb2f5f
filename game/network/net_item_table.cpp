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
#include "game/net/net_player_list.h"
#include "game/network/net_car_states.h"
#include "game/network/net_players.h"
#include "game/network/net_race_start.h"
#include "game/network/net_scoring.h"
#include "game/network/net_smash_strikers.h"
#include "game/roster/race_cars.h"

namespace {

template <void (*Apply)(std::span<const uint8_t>)>
void HandleBytes(const tNet_received_item& item) {
  Apply(item.bytes);
}

// Gives type its handler. Each type has one owner: a second claim is not a
// constant expression, so the table below does not compile.
void TwoHandlersClaimOneItem() {}
constexpr void Claim(std::array<tNet_item_handler, kNet_item_type_count>& handlers, tNet_item_type type,
                     tNet_item_handler handler) {
  if (handlers[type]) TwoHandlersClaimOneItem();
  handlers[type] = handler;
}

constexpr std::array<tNet_item_handler, kNet_item_type_count> DefaultHandlers() {
  std::array<tNet_item_handler, kNet_item_type_count> handlers{};
  Claim(handlers, kNet_item_details_request, NetReceiveDetailsRequest);
  Claim(handlers, kNet_item_game_details, NetReceiveGameDetails);
  Claim(handlers, kNet_item_join_request, NetReceiveJoinRequest);
  Claim(handlers, kNet_item_player_list, NetReceivePlayerListItem);
  Claim(handlers, kNet_item_ack, NetHandleAcknowledgement);
  Claim(handlers, kNet_item_car_choice_request, NetReceiveCarChoiceRequest);
  Claim(handlers, kNet_item_cars_taken, NetReceiveCarsTaken);
  Claim(handlers, kNet_item_player_left, NetReceivePlayerLeft);
  Claim(handlers, kNet_item_host_ended, NetReceiveHostEnded);
  Claim(handlers, kNet_item_status, NetReceivePlayerStatus);
  Claim(handlers, kNet_item_text, NetHandleText);
  Claim(handlers, kNet_item_powerup, HandleBytes<HandlePowerupMessage>);
  Claim(handlers, kNet_item_oil_spill, HandleBytes<NetApplyOilSpill>);
  Claim(handlers, kNet_item_smash, [](const tNet_received_item& item) {
    if (QueueNetSmash(item.bytes, NetSmashSenderCarKey(item)) == kMax_net_smashes)
      NetLogDroppedItem(item, "smash not queued");
  });
  Claim(handlers, kNet_item_smash_actor, HandleBytes<CreateRemoteSmashActor>);
  Claim(handlers, kNet_item_repulsion, HandleBytes<NetApplyCarRepulsion>);
  Claim(handlers, kNet_item_grid, NetReceiveGrid);
  Claim(handlers, kNet_item_race_state_request, NetReceiveRaceStateRequest);
  Claim(handlers, kNet_item_race_state, NetReceiveRaceState);
  Claim(handlers, kNet_item_car_state, NetReceiveCarState);
  Claim(handlers, kNet_item_non_car_state, NetReceiveNonCarState);
  Claim(handlers, kNet_item_race_clock, NetReceiveRaceClock);
  Claim(handlers, kNet_item_player_ready, NetReceivePlayerReady);
  Claim(handlers, kNet_item_car_recovering, NetReceiveRecovery);
  Claim(handlers, kNet_item_object_position, NetReceiveObjectPosition);
  Claim(handlers, kNet_item_police_state, NetReceivePoliceState);
  Claim(handlers, kNet_item_crush_acks, NetReceiveCrushAcks);
  Claim(handlers, kNet_item_race_over, NetReceiveRaceOver);
  Claim(handlers, kNet_item_scores, NetReceiveScoresItem);
  Claim(handlers, kNet_item_wasted_notice, NetReceiveWastedNotice);
  Claim(handlers, kNet_item_special, NetHandleSpecial);
  Claim(handlers, kNet_item_tallies, NetReceiveTallies);
  Claim(handlers, kNet_item_crush_impact, NetApplyCrushImpact);
  Claim(handlers, kNet_item_part_loose, NetQueueFlapPart);
  Claim(handlers, kNet_item_part_off, NetQueueDetachPart);
  Claim(handlers, kNet_item_part_event, NetQueueCrushPartEvent);
  Claim(handlers, kNet_item_detached_part, NetReceiveDetachedPart);
  Claim(handlers, kNet_item_part_position, NetApplyDetachedPartPosition);
  Claim(handlers, kNet_item_split_half, NetApplySplitHalf);
  return handlers;
}

constexpr std::array<tNet_item_handler, kNet_item_type_count> kHandlers = DefaultHandlers();

// Who may send what: the host referees, starts the race and moves the world's
// objects and loose parts, so those items come from it alone; a car's state,
// its recovery, its power-ups and its crush acknowledgements come from the
// car's own driver, or from the host, which passes every car's on; the
// special events are the host's, but one tells the wasting of the sender's
// own car. The rest speak for their sender (its status, its readiness, its
// clock, its text). Any listed player sending any item, a joiner could end
// the others' races, set the scores or move another player's car.
constexpr std::array<tNet_item_sender, kNet_item_type_count> Senders() {
  std::array<tNet_item_sender, kNet_item_type_count> senders{};
  for (tNet_item_type type :
       {kNet_item_host_ended, kNet_item_race_over, kNet_item_grid, kNet_item_race_state, kNet_item_non_car_state,
        kNet_item_scores, kNet_item_wasted_notice, kNet_item_object_position, kNet_item_police_state, kNet_item_tallies,
        kNet_item_part_loose, kNet_item_part_off, kNet_item_part_event, kNet_item_detached_part,
        kNet_item_part_position, kNet_item_split_half})
    senders[type] = kNet_sent_by_host;
  for (tNet_item_type type :
       {kNet_item_car_state, kNet_item_powerup, kNet_item_car_recovering, kNet_item_repulsion, kNet_item_crush_acks})
    senders[type] = kNet_sent_for_own_car;
  senders[kNet_item_special] = kNet_sent_by_host_but_own_wasting;
  return senders;
}

constexpr std::array<tNet_item_sender, kNet_item_type_count> kSenders = Senders();

}  // namespace

void InstallNetItemHandlers() { NetSetItemHandlers(kHandlers, kSenders); }
