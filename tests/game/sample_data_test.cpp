// The sample data set loads through every loader of the game's records, in
// the order the program loads them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "ai/ai_lifecycle.h"
#include "ai/opponent_paths.h"
#include "ai/peds/ped_spawn.h"
#include "ai/traffic/drone_paths.h"
#include "ai/traffic/drone_types.h"
#include "effects/depth_effects.h"
#include "effects/funk_groove.h"
#include "effects/smash_specs.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "game/data/general_parameters.h"
#include "game/data/key_map.h"
#include "game/data/misc_text.h"
#include "game/data/net_defaults.h"
#include "game/data/opponents.h"
#include "game/data/options.h"
#include "game/data/race_images.h"
#include "game/data/races.h"
#include "game/data/registries.h"
#include "game/drawing/palettes.h"
#include "game/flow/lifetimes.h"
#include "game/records/root_actors.h"
#include "game/world/special_volumes.h"
#include "game/world/track_columns.h"
#include "game/world/track_loading.h"
#include "physics/zolt/zolt.h"
#include "sample_start_up.h"
#include "services/game_clock.h"
#include "sound/game_sound.h"
#include "sound/game_sound_local.h"
#include "sound/sound_generators.h"
#include "support/game_fixture.h"

namespace {

class SampleData : public GameDataTest {
 protected:
  // The first race's track, as start-up and the race set-up load it.
  static void LoadFirstTrack() {
    LoadSampleStartUp();
    LoadFirstRaceTrack();
  }
  // What is left once the race's end (EndRaceAll) has freed the track.
  static void FreeAfterTheRace() {
    DisposeStorageSpace(&gTrack_storage);
    DisposeRootActors();
    DisposeRaceInfo(&gRace_info);
    FreeExplosionList(&gWasted_explosion);
    ResetDepthEffectState();
    ResetFunkGroove();
  }
};

TEST_F(SampleData, EveryFileLoads) {
  SetDataDirectory(RM_SAMPLE_DATA_DIR);
  LoadGeneralParameters();
  EXPECT_EQ(LoadNetDefaults(), 1);
  LoadKeyMap();
  EXPECT_EQ(KeyMapSlot(0), 63);  // quit on Escape
  LoadMiscText();
  EXPECT_STRNE(GetMiscText(299), "");
  LoadRegistries();
  EXPECT_NE(gRender_palette, nullptr);
  EXPECT_NE(QvTableFind("IDENTITY.TAB"), nullptr);
  EXPECT_NE(QvMapFind("GIBSLICK"), nullptr);
  LoadAIDefinitions();
  EXPECT_EQ(gOpponent_count, 5);
  EXPECT_EQ(FindDroneType("VAN"), 0);
  LoadRaceList(gRace_list, &gRace_count, -1);
  ASSERT_EQ(gRace_count, 2);
  EXPECT_EQ(gRace_list[0].rank_required, 99);
  EXPECT_EQ(gRace_list[1].rank_required, 1);
  CreateTrackStorage();  // the default smash level's sounds go there
  FinishLoadingGeneral();
  EXPECT_EQ(gWasted_explosion.count, 1);

  // The start-race screen: the race's pictures and its grid's mug shots.
  gRace_info.opponent_count = 3;
  for (int row = 0; row < 3; ++row) gRace_info.opponents[row].index = gGeneral.race_opponents[row];
  LoadRaceInfo(0, &gRace_info);
  for (void* picture : gRace_info.race_images) EXPECT_NE(picture, nullptr);
  for (int row = 0; row < 3; ++row) EXPECT_NE(gOpponents[gGeneral.race_opponents[row]].mug_shot, nullptr);
  EXPECT_EQ(gRace_info.page_count, 1);
  CopyRaceTrackName(&gRace_info);
  EXPECT_STREQ(gProgram_state.track_file_name, "TRACK1.TXT");
  for (int kind : {0, 2}) {
    int count = 0;
    LoadRaceList(gRace_list, &count, kind);
    EXPECT_EQ(count, 1) << kind;
  }

  // The menus' cursors and the race's pop-up images.
  gScreen_mode = 0;
  LoadInterfaceCursors();
  EXPECT_NE(gCursor_giblets[17], nullptr);
  gScreen_mode = 1;
  LoadRacePopupImages();
  for (int i = 0; i < kRace_popup_count; ++i)
    EXPECT_EQ(gRace_popup_images[i] != nullptr, RacePopupWanted(i, false)) << RacePopupName(i);
  DisposeRaceInfo(&gRace_info);
  FreeExplosionList(&gWasted_explosion);
  DisposeStorageSpace(&gTrack_storage);
}

// Every screen text the game can fetch reads as words, never as an empty
// line or a "Text N" placeholder, and the two texts the game fills in carry
// the mark their filler looks for.
TEST_F(SampleData, EveryScreenTextIsWritten) {
  SetDataDirectory(RM_SAMPLE_DATA_DIR);
  LoadMiscText();
  for (int n = 0; n < kMisc_text_count; ++n) {
    const std::string_view text = GetMiscText(n);
    EXPECT_FALSE(text.empty()) << "screen text " << n;
    const bool placeholder = text.starts_with("Text ") && text.size() > 5 &&
                             text.find_first_not_of("0123456789", 5) == std::string_view::npos;
    EXPECT_FALSE(placeholder) << "screen text " << n << " is " << text;
  }
  const struct {
    int number;
    const char* mark;  // what the code replaces
  } kFilled[] = {{119, "%d"}, {179, "%"}};
  for (const auto& f : kFilled) EXPECT_NE(strstr(GetMiscText(f.number), f.mark), nullptr) << f.number;
  EXPECT_EQ(strstr(GetMiscText(179), "%d"), nullptr) << "179 is filled by substitution, not printf";
  FreeMiscText();
}

// The first race's track, as start-up loads it.
TEST_F(SampleData, TheTrackLoads) {
  LoadFirstTrack();

  EXPECT_EQ(gTrack_file_version, 8);
  EXPECT_EQ(gRace_info.laps, 2);
  EXPECT_EQ(gRace_info.checkpoint_count, 3);
  EXPECT_EQ(gRace_info.net_start_point_count, 6);
  EXPECT_EQ(gProgram_state.special_volume_count, 1);
  // The sky is an animation of 8 frames of 128 x 32, paler down to the
  // horizon, whose bands of haze move down a row each frame, 66 ms a frame.
  qv_pixelmap* sky = gProgram_state.sky_pixelmap;
  ASSERT_NE(sky, nullptr);
  EXPECT_EQ(sky, QvMapFind("SKY.FLI"));
  EXPECT_EQ(gSky_horizon_angle, static_cast<qv_angle>((32 - 16) * static_cast<int>(gSky_vertical_angle) / 32));
  auto band_at_row_7 = [](int frame) {
    return static_cast<uint32_t>(150 + 7 * 80 / 32 + ((7 + frame) / 4 % 2 ? 0 : 24));
  };
  const struct {
    uint32_t game_time;
    int frame;  // the frame shown afterwards
  } steps[] = {{1000, 0},
               {1000 + 66, 1},
               {1000 + 66 + 3 * 66, 4},
               {1000 + 66 + 3 * 66 + 8 * 66, 4},
               {1000 + 66 + 3 * 66 + 9 * 66 + 10, 5},
               {1000, 2}};  // backwards: 13 periods on, past the end
  // The horizon's material takes the sky's pixels after every frame decoded:
  // 1, 1, 3, none (a whole loop), 1 and 5.
  static int refreshes;
  refreshes = 0;
  const auto refresh = std::exchange(gTrack_hooks.refresh_sky_texture, [] { ++refreshes; });
  for (const auto& step : steps) {
    gGame_clock.frame_time_stamp = step.game_time;
    AnimateSkyFlic();
    EXPECT_EQ(QvPixelmapPixelQuery(sky, 0, 7), band_at_row_7(step.frame)) << step.game_time;
  }
  gTrack_hooks.refresh_sky_texture = refresh;
  EXPECT_EQ(refreshes, 11);
  EXPECT_EQ(gPath_network.section_count, 8);
  // The van's loop: one van, every node on the road (the ring between the
  // rectangles 44 x 28 and 36 x 20), each leading to the next and the last
  // back to the first; some section crosses the race's line (x = +-20 or
  // z = +-12, the opponents' path).
  ASSERT_EQ(gDrone_count, 1);
  ASSERT_EQ(gDrone_node_count, 7);
  int crossings = 0;
  for (int i = 0; i < gDrone_node_count; ++i) {
    const tDrone_node& node = gDrone_nodes[i];
    const float x = std::fabs(node.position.v[0]), z = std::fabs(node.position.v[2]);
    EXPECT_TRUE(x < 22 && z < 14 && (x > 18 || z > 10)) << "node " << i;
    ASSERT_EQ(node.section_count, 1);
    const int next = node.sections[0].link_node;
    EXPECT_EQ(next, (i + 1) % gDrone_node_count);
    const tDrone_node& to = gDrone_nodes[next];
    const float z0 = std::fabs(node.position.v[2]) - 12, z1 = std::fabs(to.position.v[2]) - 12;
    if (z0 * z1 < 0 && std::fabs(node.position.v[0]) < 18) ++crossings;
  }
  EXPECT_GE(crossings, 1);
  EXPECT_FLOAT_EQ(gRace_info.material_modifiers[2].tyre_road_friction, 0.6f);
  const tTrack_columns& track = gProgram_state.track;
  EXPECT_EQ(track.columns, 2);
  EXPECT_EQ(track.rows, 1);
  ASSERT_EQ(track.non_car_count, 3);
  // Each object's actor is bound to the record its object file loaded into,
  // after the 30 active slots: the cones to the first, the barrel to the
  // second; the third is the sign's chunks', which its smash makes.
  ASSERT_EQ(gNon_car_spec_count, kActive_non_car_slots + 3);
  EXPECT_EQ(gNon_car_specs[kActive_non_car_slots].collision_object->actor, track.non_cars[0]);
  EXPECT_EQ(gNon_car_specs[kActive_non_car_slots + 1].collision_object->actor, track.non_cars[1]);
  EXPECT_STREQ(track.non_cars[0]->identifier, "&00C0000");
  EXPECT_STREQ(track.non_cars[1]->identifier, "&01B0001");
  EXPECT_STREQ(track.non_cars[2]->identifier, "&00C0002");
  // The barrel stands held by its joint; the cone is free.
  EXPECT_NE(gNon_car_specs[kActive_non_car_slots + 1].joint, nullptr);
  EXPECT_GE(gNon_car_specs[kActive_non_car_slots].break_cosine, 1.0f);
  // The walls' rolling stripes and the spinner.
  ASSERT_GE(gFunk_spec_count, 1);
  EXPECT_EQ(gFunk_specs[0].owner, kFunk_owner_track);
  EXPECT_EQ(gFunk_specs[0].material, QvMaterialFind("0WALL.MAT"));
  EXPECT_EQ(gFunk_specs[0].mapping_kind, kFunk_roll);
  EXPECT_FLOAT_EQ(gFunk_specs[0].mapping[0], 4000.0f);
  EXPECT_EQ(gFunk_specs[0].mapping[1], 0.0f);
  ASSERT_GE(gGroove_spec_count, 1);
  ASSERT_NE(gGroove_specs[0].actor, nullptr);
  EXPECT_STREQ(gGroove_specs[0].actor->identifier, "SPINNER");
  EXPECT_EQ(gGroove_specs[0].object_kind, kGroove_spin);
  EXPECT_FLOAT_EQ(gGroove_specs[0].object[0], 500.0f);
  EXPECT_EQ(gGroove_specs[0].object_axis, 1);

  EndRaceAll(&gProgram_state);
  EXPECT_EQ(gFunk_specs[0].owner, kFunk_owner_free);
  EXPECT_EQ(gGroove_specs[0].owner, kFunk_owner_free);
  EXPECT_EQ(gProgram_state.sky_pixelmap, nullptr);
  EXPECT_EQ(QvMapFind("SKY"), nullptr);
  EXPECT_EQ(QvMapFind("SKY.FLI"), nullptr);
  FreeAfterTheRace();
}

// The ford's volume as the race's sound hears it: a listener within 10 units
// of the water hears a splash from it each 1.5 to 4 s, one farther off
// nothing, and a car in the water has its engine sound as engine kind 1.
TEST_F(SampleData, TheFordSplashesNearTheListenerAndLowersTheEngineInIt) {
  LoadFirstTrack();
  ASSERT_EQ(gProgram_state.special_volume_count, 1);
  tSpecial_volume& ford = gProgram_state.special_volumes[0];
  const qv_vector3 in_the_water{{20, -0.2f, 0}};
  ASSERT_EQ(FindSpecialVolume(&in_the_water, 0), &ford);
  ASSERT_NE(GetSoundWorldHooks().engine_kind, nullptr);
  EXPECT_EQ(GetSoundWorldHooks().engine_kind(&ford), 1);
  ASSERT_EQ(ford.sound_spec.count, 1);
  EXPECT_EQ(ford.sound_spec.ids[0], 5400);
  const struct {
    float x;  // the listener's, level with the ford's middle; its side is at x 22
    bool heard;
  } listeners[] = {{40, false}, {26, true}};
  uint32_t now = 5000;
  for (const auto& l : listeners) {
    ford.sound_spec.next_trigger = 0;
    gGame_sound.listener_position[0] = l.x;
    gGame_sound.listener_position[1] = 0.5f;
    gGame_sound.listener_position[2] = 0;
    gGame_clock.frame_time_stamp = now += 1000;
    TickSoundGenerators();
    if (l.heard) {
      EXPECT_GE(ford.sound_spec.next_trigger, static_cast<int32_t>(now + 1500)) << l.x;
      EXPECT_LE(ford.sound_spec.next_trigger, static_cast<int32_t>(now + 4000)) << l.x;
    } else {
      EXPECT_EQ(ford.sound_spec.next_trigger, 0) << l.x;
    }
  }
  EndRaceAll(&gProgram_state);
  FreeAfterTheRace();
}

}  // namespace
