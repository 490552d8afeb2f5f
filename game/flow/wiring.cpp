// The game's wiring: every hook table of the lower layers filled in one place.
#include "game/flow/wiring.h"

#include "cars/crush_settings.h"
#include "effects/smash_specs.h"
#include "frontend/palettes.h"
#include "game/data/data_hooks.h"
#include "game/world/special_volumes.h"

namespace {

// The sections of GENERAL.TXT and the registries' palette step, read by their owners.
void InstallDataHooks() {
  gData_hooks = {
      .read_crush_settings = LoadCrushSettings,
      .read_default_volume = ReadGeneralDefaultVolume,
      .find_default_volume_texture = FindGeneralDefaultVolumeTexture,
      .read_general_tail = ReadGeneralTail,
      .init_palettes = InitPalettes,
  };
}

}  // namespace

void InstallAllHooks() { InstallDataHooks(); }
