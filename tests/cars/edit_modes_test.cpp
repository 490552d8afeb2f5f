// Edit modes and their key table, the shadow mode's four levels, and the
// typed codes that never match.
#include "game/race/edit_modes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "frontend/headup.h"
#include "game/data/headup_map.h"
#include "game/data/misc_text.h"
#include "game/data/options.h"
#include "game/data/render_options.h"
#include "game/data/view_options.h"
#include "game/drawing/fonts.h"
#include "game/race/frame_render.h"
#include "game/race/toggles_and_chat.h"
#include "game/records/net_mode.h"
#include "services/data_files.h"
#include "support/game_keys_fixture.h"

namespace {

using EditModes = GameKeysTest;

TEST_F(EditModes, EditKeysDoNothingWithoutPermission) {
  gEdit_mode = 3;
  const int level = GetCarSimplificationLevel();
  EditKey8();
  EXPECT_EQ(gEdit_mode, 0);
  EXPECT_EQ(GetCarSimplificationLevel(), level);
  gEdit_mode = 3;
  CycleEditMode();
  EXPECT_EQ(gEdit_mode, 0);
  // The second permission word does not reach network games.
  gEdit_permission = kEdit_permission_single;
  gNet_mode = eNet_mode_host;
  EditKey8();
  EXPECT_EQ(GetCarSimplificationLevel(), level);
  gNet_mode = eNet_mode_none;
  EditKey8();
  EXPECT_EQ(GetCarSimplificationLevel(), (level + 1) % 5);
}

TEST_F(EditModes, TheTableIsIndexedByModeKeyAndModifiers) {
  EXPECT_EQ(EditKeyHandler(0, 8, 0, 0, 0), CycleCarSimplification);
  EXPECT_EQ(EditKeyHandler(0, 8, 1, 0, 0), CycleCarTexturing);
  EXPECT_EQ(EditKeyHandler(0, 8, 0, 1, 0), nullptr);
  EXPECT_EQ(EditKeyHandler(0, 12, 1, 0, 0), ToggleAccessories);
  EXPECT_EQ(EditKeyHandler(0, 14, 1, 0, 0), nullptr);
  EXPECT_EQ(EditKeyHandler(1, 8, 0, 0, 0), nullptr);
  gEdit_permission = kEdit_permission_everywhere;
  const int level = GetCarTexturingLevel();
  Hold({kKey_shift});
  EditKey8();
  EXPECT_EQ(GetCarTexturingLevel(), (level + 1) % 3);
}

TEST_F(EditModes, TheShadowModeCyclesThroughItsFourLevelsShowingEach) {
  SetDataDirectory(RM_SAMPLE_DATA_DIR);
  LoadMiscText();
  SetShadowLevel(0);
  for (int level : {1, 2, 3, 0}) {
    CycleShadowMode();
    EXPECT_EQ(GetShadowLevel(), level);
    const int slot = FindHeadupSlot(4);
    ASSERT_GE(slot, 0);
    EXPECT_STRNE(GetMiscText(104 + level), "");
    EXPECT_STREQ(gHeadups[slot].text, GetMiscText(104 + level)) << level;
  }
  FreeMiscText();
}

TEST_F(EditModes, TypedCodesNeverMatchWhatTheKeyStateSupplies) {
  EXPECT_EQ(kCheat_codes[kCheat_code_rows].handler, nullptr);
  for (int i = 0; i < kCheat_code_rows; ++i) EXPECT_NE(kCheat_codes[i].code1, 0u) << i;
  CheckCheatCodes();
  EXPECT_EQ(gEdit_permission, 0u);
  EXPECT_EQ(gFlight_mode, 0);
  // Flight never comes on through its key without the code.
  ToggleLiftOff();
  EXPECT_EQ(gFlight_mode, 0);
  EnableLiftOff(1);
  EXPECT_EQ(gFlight_mode, 1);
  ToggleLiftOff();
  EXPECT_EQ(gFlight_mode, 0);
}

}  // namespace
