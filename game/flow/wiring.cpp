// The game's wiring: every hook table of the lower layers filled in one place.
#include "game/flow/wiring.h"

#include "cars/car_physics.h"
#include "cars/crush_settings.h"
#include "effects/smash_specs.h"
#include "frontend/palettes.h"
#include "game/data/data_hooks.h"
#include "game/world/special_volumes.h"
#include "physics/physics_glue.h"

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

// The car tick's callbacks around each physics sub-step and the ground-plane slot.
void InstallPhysicsHooks() {
  gPhysics_callbacks.per_sub_step = BeforePhysicsStep;
  gPhysics_callbacks.after_collisions = AfterPhysicsStep;
  gPhysics_callbacks.body_moved = BodyMovedDispatch;
  gPhysics_callbacks.body_halted = BodyHaltedDispatch;
  gPhysics_callbacks.bodies_collided = BodyCollidedDispatch;
  gWorld_callbacks.surface = SetBodyGroundPlane;
}

}  // namespace

void InstallAllHooks() {
  InstallDataHooks();
  InstallPhysicsHooks();
}
