// The wiring: after InstallAllHooks every slot of every hook table the lower
// layers expose is set, except the slots whose modules have not joined yet,
// which are listed here so that a new slot left unset, or one filled without
// this list knowing, shows.
#include "game/flow/wiring.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "cars/car_physics.h"
#include "effects/effects_hooks.h"
#include "frontend/screens/main_menu.h"
#include "game/data/data_hooks.h"
#include "game/drawing/flics.h"
#include "game/flow/game.h"
#include "game/net/net_items.h"
#include "game/net/net_messages.h"
#include "game/network/net_players.h"
#include "game/world/special_volumes.h"
#include "game/world/track_columns.h"
#include "game/world/track_faces.h"
#include "game/world/track_loading.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt_local.h"
#include "platform/net_transport.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/loader_hooks.h"
#include "sound/game_sound.h"
#include "sound/sound_generators.h"

namespace {

// The offsets of the pointer-sized words of table that are NULL. Hook tables
// are records of pointers only, so every word is one slot.
template <typename T>
std::vector<size_t> EmptySlots(const T& table) {
  static_assert(sizeof(T) % sizeof(void*) == 0, "a hook table holds pointers only");
  std::vector<size_t> empty;
  for (size_t at = 0; at < sizeof(T); at += sizeof(void*)) {
    void* word = nullptr;
    std::memcpy(&word, reinterpret_cast<const char*>(&table) + at, sizeof word);
    if (!word) empty.push_back(at);
  }
  return empty;
}

// Each swapping setter returns the hook it replaces: put it back at once.
template <typename Hook>
Hook Swap(Hook (*set)(Hook)) {
  Hook old = set(nullptr);
  set(old);
  return old;
}

struct Table {
  const char* name;
  std::vector<size_t> empty;
  std::vector<size_t> still_to_join;
};

class Wiring : public testing::Test {
 protected:
  void SetUp() override {
    saved_physics_ = gPhysics_callbacks;
    saved_world_ = gWorld_callbacks;
    InstallAllHooks();
  }
  void TearDown() override {
    gPhysics_callbacks = saved_physics_;
    gWorld_callbacks = saved_world_;
    ResetLoaderHooks();
    ResetDataHooks();
    ZoltSetGameServices(nullptr);
    SetTrackColumnHooks(nullptr);
    SetSpecialVolumeHooks(nullptr);
    SetNearActorSearch(nullptr);
    SetSoundWorldHooks(nullptr);
    PDNetSetGameHooks(nullptr);
    gNet_car_hooks = {};
    SetMusicServiceHook(nullptr);
    SetMessageScreen(nullptr);
    SetQuitScreenHook(nullptr);
    SetQuitGameHook(nullptr);
    SetNetServiceHook(nullptr);
    SetFlicHooks(nullptr);
  }
  tPhysics_callbacks saved_physics_{};
  tWorld_callbacks saved_world_{};
};

TEST_F(Wiring, EverySlotIsSetButThoseStillToJoin) {
  ASSERT_NE(PDNetGetGameHooks(), nullptr);
  ASSERT_NE(Swap(SetFlicHooks), nullptr);
  const Table tables[] = {
      {"loader hooks", EmptySlots(gLoader_hooks), {}},
      {"data hooks", EmptySlots(gData_hooks), {}},
      {"physics services", EmptySlots(ZoltServices()), {}},
      {"physics world slots", EmptySlots(gWorld_callbacks), {offsetof(tWorld_callbacks, contact_notice)}},
      {"physics step callbacks", EmptySlots(gPhysics_callbacks), {}},
      {"column grid", EmptySlots(GetTrackColumnHooks()), {}},
      {"track loading", EmptySlots(gTrack_hooks), {}},
      {"special volumes", EmptySlots(GetSpecialVolumeHooks()), {}},
      {"sound and the volumes", EmptySlots(GetSoundWorldHooks()), {}},
      {"network transport", EmptySlots(*PDNetGetGameHooks()), {}},
      {"network cars", EmptySlots(gNet_car_hooks), {}},
      {"animations", EmptySlots(*Swap(SetFlicHooks)), {}},
      {"world effects", EmptySlots(gEffects_hooks), {}},
  };
  for (const Table& t : tables) EXPECT_EQ(t.empty, t.still_to_join) << t.name;
}

// Every setter of a hook the lower layers offer, each with what shows that
// InstallAllHooks filled it, or where it is filled instead, or why nobody
// fills it yet. .ci/check_hooks_listed.sh fails when a setter declared in the
// tree is missing here.
struct Setter {
  const char* name;
  bool (*installed)();   // what InstallAllHooks left; NULL when filled elsewhere or not yet
  const char* not_here;  // where it is filled instead, or why not yet
  bool still_to_join;    // nothing fills it yet
};

const Setter kSetters[] = {
    {"SetFlicHooks", [] { return Swap(SetFlicHooks)->idle_service == &ServiceWhileIdle; }, nullptr, false},
    {"SetMusicServiceHook", [] { return Swap(SetMusicServiceHook) == &ServiceMusic; }, nullptr, false},
    {"SetNetServiceHook", [] { return Swap(SetNetServiceHook) == &NetService; }, nullptr, false},
    {"SetQuitScreenHook", [] { return Swap(SetQuitScreenHook) == &RunQuitScreen; }, nullptr, false},
    {"SetQuitGameHook", [] { return Swap(SetQuitGameHook) != nullptr; }, nullptr, false},
    {"SetMessageScreen", [] { return Swap(SetMessageScreen) != nullptr; }, nullptr, false},
    {"SetCarTickCallbacks", [] { return gPhysics_callbacks.per_sub_step == &BeforePhysicsStep; }, nullptr, false},
    {"SetNearActorSearch", [] { return GetNearActorSearch() != nullptr; }, nullptr, false},
    {"SetSoundWorldHooks", [] { return EmptySlots(GetSoundWorldHooks()).empty(); }, nullptr, false},
    {"SetTrackColumnHooks", [] { return EmptySlots(GetTrackColumnHooks()).empty(); }, nullptr, false},
    {"SetSpecialVolumeHooks", [] { return GetSpecialVolumeHooks().play_game_sound != nullptr; }, nullptr, false},
    {"PDNetSetGameHooks", [] { return PDNetGetGameHooks() != nullptr; }, nullptr, false},
    {"ZoltSetGameServices", [] { return ZoltServices().volume_medium != nullptr; }, nullptr, false},
    {"NetSetItemHandlers", [] { return gNet_item_handlers[kNet_item_grid] != nullptr; }, nullptr, false},
    {"SetBeginGameHook", nullptr, "filled by InstallAllHooks; the front end keeps it to itself", false},
    {"SetEditModeHooks", nullptr, "filled by InstallAllHooks; the edit modes keep it to themselves", false},
    {"ZoltSetErrorCallback", nullptr, "InitPhysics, when the physics library starts", false},
    {"QuilmSetGameHooks", nullptr, "the pedestrians' start, when the bone library joins the race", false},
    {"SetLoopScreens", nullptr, "the front end's screens by default; tests put their own", false},
};

TEST_F(Wiring, EverySetterIsFilledOrSaysWhyNot) {
  for (const Setter& s : kSetters) {
    if (s.still_to_join)
      EXPECT_FALSE(s.installed()) << s.name << " is filled now: take it off the list still to join";
    else if (s.installed)
      EXPECT_TRUE(s.installed()) << s.name;
    else
      EXPECT_NE(s.not_here, nullptr) << s.name;
  }
}

TEST_F(Wiring, TheCarTickAndTheWorldAnswerThePhysicsStep) {
  struct Slot {
    const char* name;
    bool set;
  } slots[] = {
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
}

TEST_F(Wiring, TheLibraryReadsTheWorldsVolumeServicesAndTheRaceGravity) {
  const tZolt_game_services& s = ZoltServices();
  EXPECT_EQ(s.update_body_special_volume, &UpdateBodySpecialVolume);
  EXPECT_EQ(s.water_depth_fraction, &WaterDepthFraction);
  EXPECT_EQ(s.check_body_under_special_face, &CheckBodyUnderSpecialFace);
  EXPECT_EQ(s.volume_medium, &GetVolumeMedium);
  gGravity_multiplier = 0.25f;
  EXPECT_FLOAT_EQ(ZoltGravityMultiplier(), 0.25f);
  gGravity_multiplier = 1.0f;
  // The medium of a volume is its first two parameters.
  tSpecial_volume water{};
  water.gravity_multiplier = 0.5f;
  water.viscosity_multiplier = 3.0f;
  qv_scalar g = 0, v = 0;
  s.volume_medium(&water, &g, &v);
  EXPECT_EQ(g, 0.5f);
  EXPECT_EQ(v, 3.0f);
}

}  // namespace
