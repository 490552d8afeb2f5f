// Fuzz target: the bytes as a received smash item (type 32) or remote smash
// actor item (type 33), chosen by the first byte, for a track of 4 x 3 cells
// and 20 object slots. What is accepted must lie inside those limits, end its
// name inside its field and write back to the same bytes; what is queued
// stays within the 50 slots.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "effects/smash/net_smashes.h"
#include "game/records/program_state.h"
#include "game/world/track_columns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  gProgram_state.track.columns = 4;
  gProgram_state.track.rows = 3;
  gNon_car_capacity = 20;
  const bool actor_item = data[0] & 1;
  std::vector<uint8_t> item(data + 1, data + size);
  if (!actor_item) {
    tNet_smash s;
    if (UnpackNetSmash(item, &s)) {
      if (item.size() != kNet_smash_size || s.column >= 4 || s.row >= 3 || s.apply_time == 0) abort();
      if (memchr(s.name, 0, sizeof s.name) == nullptr || (s.name[0] && s.name[0] != '&')) abort();
      if (!std::isfinite(s.energy) || s.by_object > 1) abort();
      uint8_t again[kNet_smash_size];
      PackNetSmash(s, std::span<uint8_t, kNet_smash_size>(again, kNet_smash_size));
      // The two spare bytes and the name's bytes past its end are not kept.
      const size_t name_end = 15 + strlen(s.name) + 1;
      for (size_t i = 0; i < kNet_smash_size; ++i)
        if ((i < 2 || (i >= 4 && i < name_end) || i >= 32) && again[i] != item[i]) abort();
    }
    const int slot = QueueNetSmash(item, 0x100);  // the first network player's car
    if (slot < 0 || slot > kMax_net_smashes || QueuedNetSmashCount() > kMax_net_smashes) abort();
    if (QueuedNetSmashCount() == kMax_net_smashes) ClearNetSmashes();
  } else {
    tRemote_smash_actor a;
    if (UnpackRemoteSmashActor(item, &a)) {
      if (item.size() != kNet_smash_actor_size || a.actor_number >= 20) abort();
      if (a.type[0] < '0' || a.type[0] > '9' || a.type[1] < '0' || a.type[1] > '9') abort();
      uint8_t again[kNet_smash_actor_size];
      PackRemoteSmashActor(a, std::span<uint8_t, kNet_smash_actor_size>(again, kNet_smash_actor_size));
      if (memcmp(again, item.data(), 2) != 0 || memcmp(again + 4, item.data() + 4, kNet_smash_actor_size - 4) != 0)
        abort();
    }
    CreateRemoteSmashActor(item);  // no track objects: nothing is made, nothing is written
  }
  return 0;
}
