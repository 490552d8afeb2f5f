// The sample pedestrian of the data set: the personality BLOKE on the form
// HUMAN loads with its folder's assets, moves and settings.
#include <gtest/gtest.h>

#include "ai/quilm/quilm.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "services/data_files.h"
#include "services/storage_spaces.h"

namespace {

// Loads BLOKE from the sample data with the engine and one storage space set up, then checks the
// form, its moves and the models. The hooks must name the space before the personality is looked
// up, since the loaded models are counted there. At the end the personalities are freed while
// hooks and space still stand, and the engine goes last.
TEST(QuilmSample, BlokeLoadsOnTheHumanForm) {
  ASSERT_EQ(QvFullBegin(), QV_OK);
  SetDataDirectory(RM_SAMPLE_DATA_DIR);
  tStorage_space space{};
  InitStorageSpace(0, &space, 4, 4, 4, 16, 0);
  tQuilm_game_hooks hooks{};
  hooks.storage = &space;
  QuilmInit(nullptr);
  QuilmSetGameHooks(&hooks);
  tQuilm_personality* p = QuilmFindPersonality("BLOKE");
  ASSERT_TRUE(p);
  const tQuilm_form* form = p->form;
  EXPECT_STREQ(form->name, "HUMAN");
  ASSERT_EQ(form->bone_count, 7);
  EXPECT_STREQ(form->bones[0].name, "PELVIS");
  EXPECT_EQ(form->bones[6].parent, 0);
  EXPECT_EQ(form->move_count, 12);
  // One model for each of the seven bones.
  EXPECT_EQ(space.models_count, 7);
  for (int b = 0; b < 7; ++b) {
    EXPECT_TRUE(p->parts[b].models[0].model) << b;
    EXPECT_TRUE(p->parts[b].models[0].copy) << b;
  }
  // Found by id, as the order of the moves is not fixed here.
  const tQuilm_move* walk = nullptr;
  for (int i = 0; i < form->move_count; ++i)
    if (form->moves[i].id == 40) walk = form->moves[i].move;
  ASSERT_TRUE(walk);
  EXPECT_STREQ(walk->name, "WALK");
  EXPECT_EQ(walk->frame_count, 8);
  EXPECT_EQ(walk->stationary, 0);
  EXPECT_NEAR(walk->travel.v[2], 1, 1e-5f);
  EXPECT_EQ(p->moves[0].placement, kQuilm_placement_ground);
  QuilmFreeAll();
  QuilmSetGameHooks(nullptr);
  EmptyStorageSpace(&space);
  DisposeStorageSpace(&space);
  QvFullEnd();
}

}  // namespace
