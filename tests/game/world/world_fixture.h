// A begun scene with a renderer and the game's memory classes, with the
// world's module state (the game state with its track grid and special
// volumes, the simple materials) put back before and after each test. The
// track's world actor, when set, is freed with the test.
#pragma once

#include <gtest/gtest.h>

#include "engine/scene/qv_actor.h"
#include "game/flow/lifetimes.h"
#include "game/records/program_state.h"
#include "game/world/non_car_files.h"
#include "game/world/special_volumes.h"
#include "game/world/track_columns.h"
#include "services/memory_classes.h"
#include "support/scene_fixture.h"

class WorldTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "fast");
    RegisterMemoryClasses();
    ResetWorldState();
  }
  void TearDown() override {
    DisposeTrackColumns(&gTrack_columns);
    if (gTrack_columns.world_actor) QvActorFree(gTrack_columns.world_actor);
    ResetWorldState();
    SceneTest::TearDown();
  }
  static void ResetWorldState() { ResetAllForTests(); }
};
