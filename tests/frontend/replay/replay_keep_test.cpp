// The race kept aside while the action replay plays: what the replay's
// records and frames change on it comes back when the replay is left.
#include "frontend/replay/replay_keep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "effects/particles/effects_state.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "game/records/frame_timing.h"
#include "game/records/program_state.h"
#include "game/roster/race_cars.h"
#include "game/world/special_volumes.h"
#include "physics/zolt/zolt.h"
#include "physics/zolt/zolt_types.h"
#include "services/game_clock.h"

namespace {

class ReplayKeep : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    actor_.t.type = QV_TRANSFORM_MATRIX34;
    QvMatrix34Identity(&actor_.t.t.mat);
    body_.actor = &actor_;
    ASSERT_EQ(ZoltAddBody(&body_), 0);
  }
  void TearDown() override { ResetAll(); }
  static void ResetAll() {
    ZoltResetWorld();
    FreeSpecialVolumes();
    ForgetKeptRace();
    ForgetKeptEffects();
    ResetEffectsState();
    ResetGameClock();
    ResetGameState();
    ClearRaceCars();
    gFrame_timing = {};
  }

  qv_actor actor_{};
  tCollision_object body_{};
};

// A body of the physics world comes back with its pose and its actor's, its
// motion, the water it is in and whether it rests: the replay sets up a
// severed limb it shows flying again as a body at rest, which the race's
// physics would then hold where it hung.
TEST_F(ReplayKeep, EveryBodyComesBackAsTheRaceLeftIt) {
  qv_matrix34 flying;
  QvMatrix34Translate(&flying, 1, 2, 3);
  ZoltSetBodyAndActorMatrix(&body_, &flying);
  body_.velocity = {{4, -5, 6}};
  body_.angular_velocity = {{0.5f, 0, 0}};
  body_.surface_distance = kZolt_no_surface;
  body_.asleep = 0;
  KeepRaceAside();

  // The replay's frames: the body where its records have it, still, resting
  // and in water.
  qv_matrix34 recorded;
  QvMatrix34Translate(&recorded, 7, 0, 7);
  ZoltSetBodyAndActorMatrix(&body_, &recorded);
  body_.velocity = body_.angular_velocity = {};
  body_.surface_distance = 0.5f;
  body_.asleep = 1;
  BringRaceBack();

  EXPECT_EQ(body_.matrix.m[3][1], 2.0f);
  EXPECT_EQ(actor_.t.t.mat.m[3][2], 3.0f);
  EXPECT_EQ(body_.velocity.v[1], -5.0f);
  EXPECT_EQ(body_.angular_velocity.v[0], 0.5f);
  EXPECT_EQ(body_.surface_distance, kZolt_no_surface);
  EXPECT_EQ(body_.asleep, 0);
}

// The placement editor may add a volume while the replay plays, which moves
// the race's volumes and the bodies' pointers into them: a body comes back in
// its volume where it now lies, not where it lay.
TEST_F(ReplayKeep, ABodyComesBackInItsVolumeWhereTheEditorMovedIt) {
  body_.special_volume = AddSpecialVolume(tSpecial_volume{});
  KeepRaceAside();
  AddSpecialVolume(tSpecial_volume{});
  ASSERT_EQ(body_.special_volume, &gProgram_state.special_volumes[0]);
  BringRaceBack();
  EXPECT_EQ(body_.special_volume, &gProgram_state.special_volumes[0]);
}

// An allocator that hands the block freed last back first, as a real one
// may: the editor's next array then lies where a freed one lay.
struct tReusing_allocator {
  static constexpr uint32_t kBlock = 4 * sizeof(tSpecial_volume);
  static inline std::vector<void*> freed;
  static void* Allocate(uint32_t size, int) {
    if (size > kBlock) return nullptr;
    if (freed.empty()) return std::malloc(kBlock);
    void* block = freed.back();
    freed.pop_back();
    return block;
  }
  static void Free(void* block) { freed.push_back(block); }
  static constexpr qv_allocator kAllocator{"reusing", Allocate, Free, nullptr, nullptr};
  tReusing_allocator() { QvAllocatorSet(&kAllocator); }
  ~tReusing_allocator() {
    FreeSpecialVolumes();
    QvAllocatorSet(nullptr);
    for (void* block : freed) std::free(block);
    freed.clear();
  }
};

// Removing and adding while the replay plays can leave the volumes at the
// address they had, with as many of them, but closed up: a body comes back
// in the volume the editor moved it to, not the one that now lies where its
// kept one lay.
TEST_F(ReplayKeep, ABodyKeepsItsMovedVolumeWhenTheArrayComesBackAtItsAddress) {
  tReusing_allocator allocator;
  tSpecial_volume first{}, second{}, added{};
  second.gravity_multiplier = 2;
  added.gravity_multiplier = 3;
  AddSpecialVolume(first);
  body_.special_volume = AddSpecialVolume(second);
  const tSpecial_volume* const kept_array = gProgram_state.special_volumes;
  KeepRaceAside();

  RemoveSpecialVolume(0);
  AddSpecialVolume(added);
  AddSpecialVolume(added);
  RemoveSpecialVolume(2);
  ASSERT_EQ(gProgram_state.special_volumes, kept_array);
  ASSERT_EQ(gProgram_state.special_volume_count, 2);
  ASSERT_EQ(body_.special_volume, &gProgram_state.special_volumes[0]);
  BringRaceBack();
  EXPECT_EQ(body_.special_volume, &gProgram_state.special_volumes[0]);
  EXPECT_EQ(body_.special_volume->gravity_multiplier, 2.0f);
}

}  // namespace
