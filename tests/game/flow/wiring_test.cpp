// The wiring fills every hook slot the lower layers call.
#include "game/flow/wiring.h"

#include <gtest/gtest.h>

#include "cars/car_physics.h"
#include "game/data/data_hooks.h"
#include "physics/physics_glue.h"

namespace {

TEST(Wiring, FillsTheDataHooksAndTheCarTicksPhysicsSlots) {
  const tPhysics_callbacks saved_physics = gPhysics_callbacks;
  const tWorld_callbacks saved_world = gWorld_callbacks;
  InstallAllHooks();
  struct Slot {
    const char* name;
    bool set;
  } slots[] = {
      {"crush settings", gData_hooks.read_crush_settings != nullptr},
      {"default volume", gData_hooks.read_default_volume != nullptr},
      {"default volume texture", gData_hooks.find_default_volume_texture != nullptr},
      {"general tail", gData_hooks.read_general_tail != nullptr},
      {"palettes", gData_hooks.init_palettes != nullptr},
      {"per sub-step", gPhysics_callbacks.per_sub_step == BeforePhysicsStep},
      {"after collisions", gPhysics_callbacks.after_collisions == AfterPhysicsStep},
      {"body moved", gPhysics_callbacks.body_moved == BodyMovedDispatch},
      {"body halted", gPhysics_callbacks.body_halted == BodyHaltedDispatch},
      {"bodies collided", gPhysics_callbacks.bodies_collided == BodyCollidedDispatch},
      {"ground plane", gWorld_callbacks.surface == SetBodyGroundPlane},
      {"faces in a box", gWorld_callbacks.faces_in_box == FindFacesInBox},
      {"surface friction", gWorld_callbacks.friction == GetFaceFriction},
      {"the world table", gPhysics_callbacks.world == &gWorld_callbacks},
  };
  for (const Slot& s : slots) EXPECT_TRUE(s.set) << s.name;
  ResetDataHooks();
  gPhysics_callbacks = saved_physics;
  gWorld_callbacks = saved_world;
}

}  // namespace
