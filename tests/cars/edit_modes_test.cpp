// Edit modes and their key table, the shadow mode's four levels, and the
// typed codes that never match.
#include "game/race/edit_modes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "effects/depth_effects.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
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
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/world/scene_set_up.h"
#include "game/world/track_loading.h"
#include "services/data_files.h"
#include "services/game_clock.h"
#include "support/game_keys_fixture.h"

namespace {

using EditModes = GameKeysTest;

// Both keys put the edit mode back to 0 when refused. The mode is therefore set to 3 again before
// CycleEditMode, whose check would otherwise pass on the 0 that EditKey8 left behind.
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
  // There are five simplification levels and the step wraps, so a start at 4 ends at 0. The start
  // is read rather than assumed.
  EXPECT_EQ(GetCarSimplificationLevel(), (level + 1) % 5);
}

// The arguments are the mode, the key and three modifier flags, and an empty entry gives nullptr.
// The first flag is shift: the entry it selects for key 8 is the one EditKey8 runs below with
// shift held.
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
  // Starting from 0 makes the four presses visit 1, 2 and 3 and then wrap to 0.
  SetShadowLevel(0);
  for (int level : {1, 2, 3, 0}) {
    CycleShadowMode();
    EXPECT_EQ(GetShadowLevel(), level);
    const int slot = FindHeadupSlot(4);
    // A negative slot means no headup was found, so the test must stop here before using it as an
    // index.
    ASSERT_GE(slot, 0);
    EXPECT_STRNE(GetMiscText(104 + level), "");
    // The message number follows the new level: level 1 shows text 105, and the wrap to 0 shows
    // text 104.
    EXPECT_STREQ(gHeadups[slot].text, GetMiscText(104 + level)) << level;
  }
  FreeMiscText();
}

// The sky and depth-cue keys switch with the stashed alternatives and say
// which is now in force; the draw-distance keys say the race camera's yon.
TEST_F(EditModes, TheSkyDepthAndYonKeysChangeTheRaceAndSayHow) {
  SetDataDirectory(RM_SAMPLE_DATA_DIR);
  LoadMiscText();
  gRoot_actor = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  InitDepthEffects();
  // Between races the keys change nothing: the sets still name the last track's sky.
  ToggleSkyTexture();
  EXPECT_EQ(GetSkyTextureOn(), 0);
  EXPECT_EQ(GetStashedSky(), nullptr);
  // The press above left the flag at 0, so it is set again to make the first press in the race a
  // switch to off.
  SetSkyTextureOn(1);
  gProgram_state.track.world_actor = gRoot_actor;
  qv_pixelmap* sky = QvPixelmapAllocate(QV_PMT_INDEX_8, 4, 4, nullptr, 0);
  // Each text comes well after the last, so none waits in the queue.
  auto shown = [] {
    const int slot = FindHeadupSlot(4);
    return slot >= 0 ? std::string(gHeadups[slot].text) : std::string();
  };
  auto press = [](void (*key)()) {
    gGame_clock.frame_time_stamp += 5000;
    key();
  };

  // The race starts with depth-cue mode 1, this sky and a start of 10, the values the second press
  // of each key must bring back.
  InitRaceDepthEffects(1, sky, 10, 0, 0, 0, 0);
  press(ToggleSkyTexture);
  EXPECT_EQ(GetSkyTextureOn(), 0);
  EXPECT_EQ(gDepth_cue_current.sky, nullptr);
  EXPECT_EQ(shown(), GetMiscText(109));  // stashed
  press(ToggleSkyTexture);
  EXPECT_EQ(gDepth_cue_default.sky, sky);
  EXPECT_EQ(GetHorizonMaterial()->colour_map, sky);
  EXPECT_EQ(shown(), GetMiscText(108));
  press(ToggleDepthCueing);
  EXPECT_EQ(gDepth_cue_current.mode, -1);
  // The default set changes along with the current one: its start goes from 10 to 3 here and back
  // to 10 on the next press.
  EXPECT_EQ(gDepth_cue_default.start, 3);
  EXPECT_EQ(shown(), GetMiscText(112));
  press(ToggleDepthCueing);
  EXPECT_EQ(gDepth_cue_default.mode, 1);
  EXPECT_EQ(gDepth_cue_default.start, 10);
  EXPECT_EQ(shown(), GetMiscText(111));

  // A track with neither says so, either way round.
  InitRaceDepthEffects(-1, nullptr, 0, 0, 0, 0, 0);
  press(ToggleSkyTexture);
  EXPECT_EQ(shown(), GetMiscText(110));
  press(ToggleDepthCueing);
  EXPECT_EQ(shown(), GetMiscText(113));

  gRace_camera = QvActorAllocate(QV_ACTOR_CAMERA, nullptr);
  const float scale = gTrack_scale_factor;
  SetYon(10);
  // The yon moves by 5 and stops at 5. From 10 the first press gives 5, the second leaves 5 but
  // still shows its text, and the increase returns to 10.
  const struct {
    void (*key)();
    int yon, text;
  } steps[] = {{DecreaseYon, 5, 115}, {DecreaseYon, 5, 115}, {IncreaseYon, 10, 114}};
  for (const auto& [key, yon, text] : steps) {
    press(key);
    EXPECT_EQ(GetYon(), static_cast<float>(yon));
    // The camera holds the yon multiplied by the track scale, and the headup shows that product
    // cut to a whole number. At a scale of 2, a yon of 5 would read 10.
    const int camera_yon = static_cast<int>(static_cast<qv_camera*>(gRace_camera->type_data)->yon_z);
    EXPECT_EQ(camera_yon, static_cast<int>(scale * static_cast<float>(yon)));
    EXPECT_EQ(shown(), std::string(GetMiscText(text)) + " " + std::to_string(camera_yon));
  }
  QvActorFree(gRace_camera);
  gRace_camera = nullptr;
  QvPixelmapFree(sky);
  // This points to the same actor as gRoot_actor, so it is cleared before the actor is freed.
  gProgram_state.track.world_actor = nullptr;
  QvActorFree(gRoot_actor);
  gRoot_actor = nullptr;
  FreeMiscText();
}

TEST_F(EditModes, TypedCodesNeverMatchWhatTheKeyStateSupplies) {
  // The row just past the counted ones has no handler and ends the table.
  EXPECT_EQ(kCheat_codes[kCheat_code_rows].handler, nullptr);
  for (int i = 0; i < kCheat_code_rows; ++i) EXPECT_NE(kCheat_codes[i].code1, 0u) << i;
  CheckCheatCodes();
  EXPECT_EQ(gEdit_permission, 0u);
  EXPECT_EQ(gFlight_mode, 0);
  // Flight never comes on through its key without the code.
  ToggleLiftOff();
  EXPECT_EQ(gFlight_mode, 0);
  // Turning flight on directly shows that the key works one way here: it leaves 0 at 0 but takes 1
  // back to 0.
  EnableLiftOff(1);
  EXPECT_EQ(gFlight_mode, 1);
  ToggleLiftOff();
  EXPECT_EQ(gFlight_mode, 0);
}

}  // namespace
