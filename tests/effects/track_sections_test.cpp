// The effects' sections of a track file: smashables, smoke colours, splashes
// and the depth-cue sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "effects/depth_effects.h"
#include "effects/smash/texture_tiles.h"
#include "effects/track_effects.h"
#include "effects/track_smashables.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene_files.h"
#include "services/storage_spaces.h"
#include "support/game_fixture.h"
#include "support/text_stream.h"

namespace {

// Fixture for tests that hand a piece of a track file to its reader as text and then look at the
// globals the reader filled. The materials, pixelmaps and model that the texts name are registered
// first, because the smashables reader exits the process on a name it can't find.
class TrackSections : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    ResetQueuedMaterials();
    for (const char* name : {"SIGN.MAT", "PANEL.MAT", "X.MAT"}) QvMaterialAdd(QvMaterialAllocate(name));
    for (const char* name : {"PANEL", "PANEL2"}) {
      qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_RGB_565, 2, 2, nullptr, 0);
      pm->identifier = QvResStrDup(pm, name);
      QvMapAdd(pm);
    }
    QvModelAdd(QvModelAllocate("POST.DAT", 3, 1));
  }
  // These calls run after each test whatever it loaded, so they have to cope with nothing loaded
  // and with a second call: the splash test has already disposed of the track effects itself.
  void TearDown() override {
    DisposeTrackSmashables();
    FreeSmashNonCarNames();
    DisposeTrackEffects();
    GameDataTest::TearDown();
  }
};

// An inline level with nothing in it: no sounds, debris, explosion, spill,
// activations or chains; reserved; no award; no flag operations.
const std::string kEmptyEffects = "0\n0\n0\nnone\n0\n0\n0,0\nnone\n0\n";

TEST_F(TrackSections, SmashablesOfEachObjectKind) {
  // Each entry opens with its flags, then the name that decides the kind of object: a material, a
  // model, or & and two characters for an actor number. The closing NEXT line belongs to no entry.
  // It is there to show that the reader stops exactly at the end of its section, since one line
  // too many or too few would shift it.
  const std::string text =
      "4\n"
      // a material that changes texture once
      "0\nPANEL.MAT\ntexturechange\nPANEL\n1\n100\n0\nsolid\n" +
      kEmptyEffects + "1\nPANEL2\n0\n0\n0\n0\n" +
      // a material that is removed
      "1\nSIGN.MAT\nremove\n50\n" + kEmptyEffects + "0\n0\n0\n0\n" +
      // a model replaced, and an actor by number
      "0\nPOST.DAT\nreplacemodel\n10\n" + kEmptyEffects + "POST.DAT\n1\n3\n4,5\n0\n0\n0\n0\n" +
      "2\n&07\n3\nnochange\n0\n" + kEmptyEffects + "0\n0\n0\n0\nNEXT\n";
  Text t(text);
  ReadTrackSmashables(t, "TRACK.TXT", "DATA");
  ASSERT_EQ(gTrack_smashable_count, 4);
  // Tiles cut later are appended behind the entries read, so the table is larger than the count: 4
  // entries give 34 x 5 = 170 slots. gSmashable_by_actor keeps pointers into this table, which
  // would dangle if it were moved.
  EXPECT_EQ(gTrack_smashable_capacity, (4 + 30) * 5);
  const tTrack_smashable* s = gTrack_smashables;
  EXPECT_EQ(s[0].kind, kSmash_kind_texturechange);
  // The text gives one level but the entry has two: the level read lands at index 1, and index 0
  // stands before it.
  ASSERT_EQ(s[0].info.level_count, 2);
  EXPECT_EQ(s[0].info.levels[1].texture_count, 1);
  EXPECT_FLOAT_EQ(s[0].info.levels[1].threshold, 100.0f);
  EXPECT_EQ(s[1].hit_flags, 1u);
  EXPECT_FLOAT_EQ(s[1].level.threshold, 50.0f);
  EXPECT_EQ(s[2].object_type, kSmash_object_model);
  EXPECT_EQ(s[2].flame_count, 3);
  EXPECT_EQ(s[3].object_type, kSmash_object_actor);
  EXPECT_EQ(gSmashable_by_actor[7], &s[3]);
  EXPECT_EQ(s[3].actor_hit_flags, 3);
  EXPECT_EQ(gTrack_smashables[4].object_type, kSmash_object_unused);
  char rest[16] = "";
  ASSERT_NE(fgets(rest, sizeof rest, t), nullptr);
  EXPECT_STREQ(rest, "NEXT\n");

  EXPECT_TRUE(IsGeometrySmashMaterial(QvMaterialFind("PANEL.MAT")));
  EXPECT_TRUE(IsGeometrySmashMaterial(QvMaterialFind("SIGN.MAT")));
  EXPECT_FALSE(IsGeometrySmashMaterial(QvMaterialFind("X.MAT")));
  // The pointer is fetched before tagging because tagging rewrites the identifier in place. The 01
  // in the new name is the entry's index in the table.
  qv_material* sign = QvMaterialFind("SIGN.MAT");
  TagSmashableModels();
  EXPECT_STREQ(sign->identifier, "SIGN |01.MAT");
}

TEST_F(TrackSections, SmashSoundsAreLoadedIntoTheTracksSpace) {
  // One sound of a texture-change level, two of a removal (one again).
  const std::string text = "2\n0\nPANEL.MAT\ntexturechange\nPANEL\n1\n100\n0\nsolid\n1\n5000\n" +
                           kEmptyEffects.substr(2) + "1\nPANEL2\n0\n0\n0\n0\n" +
                           "0\nSIGN.MAT\nremove\n50\n2\n5001\n5000\n" + kEmptyEffects.substr(2) + "0\n0\n0\n0\n";
  tStorage_space sounds{};
  InitStorageSpace(0, &sounds, 0, 0, 0, 0, 4);
  Text t(text);
  ReadTrackSmashables(t, "TRACK.TXT", "DATA", &sounds);
  ASSERT_EQ(gTrack_smashable_count, 2);
  EXPECT_EQ(gTrack_smashables[0].info.levels[1].sounds[0], 5000);
  EXPECT_EQ(gTrack_smashables[1].level.sound_count, 2);
  // Three sound lines leave two sounds in the space: 5000 is named by both entries but stored
  // once, while each level still lists the ids it was given.
  ASSERT_EQ(sounds.sounds_count, 2);
  EXPECT_EQ(sounds.sound_ids[0], 5000);
  EXPECT_EQ(sounds.sound_ids[1], 5001);
  EXPECT_TRUE(IsTrackSmashableMaterial(QvMaterialFind("PANEL.MAT")));
  EXPECT_FALSE(IsTrackSmashableMaterial(QvMaterialFind("X.MAT")));
  DisposeStorageSpace(&sounds);
}

TEST_F(TrackSections, NonCarDebrisCollectsTheNonCarNames) {
  // An actor file of the track's folder with two template actors.
  qv_actor* root = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  root->identifier = QvResStrDup(root, "ROOT");
  for (const char* name : {"CONE", "BARREL"}) {
    qv_actor* a = QvActorAdd(root, QvActorAllocate(QV_ACTOR_NONE, nullptr));
    a->identifier = QvResStrDup(a, name);
  }
  Data("TRACK/BITS.ACT", "");
  ASSERT_EQ(QvActorSave((tmp_.path() + "/DATA/TRACK/BITS.ACT").c_str(), root), 1);
  // The tree is freed once saved, so the templates checked below can come only from the file.
  QvActorFree(root);
  const std::string debris =
      "1\nnoncars\n1,2\n0\n0\n0\n0\n0\nactorbased\n1,2\n0\nBITS.ACT\n3\n"
      "CONE\nCONE.TXT\nBARREL\nBARREL.TXT\nCONE\nCONE.TXT\n";
  Text t("1\n0\nSIGN.MAT\nremove\n50\n0\n" + debris + "0\nnone\n0\n0\n0,0\nnone\n0\n0\n0\n0\n0\n");
  // The folder passed here is the one BITS.ACT was saved in, unlike the plain DATA of the other
  // tests.
  ReadTrackSmashables(t, "TRACK.TXT", "DATA/TRACK");
  // CONE is listed twice. The names are collected without repeats, giving two, while the debris
  // keeps all three template slots, with the first and third pointing at one actor.
  ASSERT_EQ(GetSmashNonCarNameCount(), 2);
  EXPECT_STREQ(GetSmashNonCarName(0), "CONE.TXT");
  EXPECT_STREQ(GetSmashNonCarName(1), "BARREL.TXT");
  const tSmash_debris& d = gTrack_smashables[0].level.debris[0];
  ASSERT_EQ(d.template_count, 3);
  EXPECT_EQ(d.templates[0], d.templates[2]);  // shared, not loaded twice
  EXPECT_STREQ(d.templates[1]->identifier, "&BA!bbbb.ACT");
}

TEST_F(TrackSections, SplitRoomGrowsWithTheTiles) {
  qv_model* model = QvModelAllocate("TILES", 3, 2);
  model->vertices[1].map = {{1.5f, 0.0f}};
  model->vertices[2].map = {{0.0f, 1.5f}};
  model->faces[0].vertices[1] = 1;
  model->faces[0].vertices[2] = 2;
  // Whole cells each way: trunc(1.5 + 0.9) x trunc(1.5 + 0.9) = 4 for the
  // first face, trunc(0.9) x trunc(0.9) = 0 for the empty one.
  EXPECT_EQ(EstimateSmashSplitSize(model), 54);
  model->vertices[1].map = {{400.0f, 0.0f}};
  // Now the first face spans trunc(400.9) x trunc(2.4) = 800 cells, and the estimate stops at its
  // upper limit of 250.
  EXPECT_EQ(EstimateSmashSplitSize(model), 250);
  // A span too wide for an int still gives the most room, not a negative.
  model->vertices[1].map = {{1e30f, 0.0f}};
  // C++ leaves the conversion of a float beyond the int range undefined, so the limit has to take
  // effect before the span becomes an int.
  EXPECT_EQ(EstimateSmashSplitSize(model), 250);
  QvModelFree(model);
}

TEST_F(TrackSections, RefusedSmashables) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"1\n0\nGONE.MAT\n", "Can't find smash material 'GONE.MAT' in TRACK.TXT \\(line 3\\)"},
      {"1\n0\nGONE.DAT\n", "Can't find smash model 'GONE.DAT' in TRACK.TXT \\(line 3\\)"},
      {"1\n0\n&A0\n", "File TRACK.TXT \\(line 3: an actor number past 99\\)"},  // actor number 170
      {"-1\n", "File TRACK.TXT \\(line 1: a count below 0\\)"},
      {"1\n0\nPANEL.MAT\ndecal\nNOPIX\n", "Can't load smash pix 'NOPIX' in TRACK.TXT \\(line 5\\)"},
  };
  for (const Case& c : cases) {
    // The lines an entry takes at least follow, past the fault.
    Text t(std::string(c.text) + "0\n0\n0\n0\n0\n0\n0\n");
    // EXPECT_EXIT runs the reader in a child process, so its exit with code 15 ends neither the
    // test nor the loop, and nothing it read before the fault reaches the next case.
    EXPECT_EXIT(ReadTrackSmashables(t, "TRACK.TXT", "DATA"), testing::ExitedWithCode(15), c.message) << c.text;
  }
}

// The characters are not checked for being digits; what is refused is a number past 99. The same
// letter in first place, &A0, makes 17 x 10 + 0 = 170 and is turned away in RefusedSmashables.
TEST_F(TrackSections, AnActorNumberIsItsTwoCharactersTakenAsDigits) {
  Text t("1\n0\n&0A\n1\nnochange\n0\n" + kEmptyEffects + "0\n0\n0\n0\n");
  ReadTrackSmashables(t, "TRACK.TXT", "DATA");
  EXPECT_EQ(gTrack_smashables[0].actor_number, 17);  // 0 x 10 + ('A' - '0')
  EXPECT_EQ(gSmashable_by_actor[17], &gTrack_smashables[0]);
}

TEST_F(TrackSections, TagsNeedFourCharacters) {
  QvMaterialAdd(QvMaterialAllocate("AB"));
  Text t("1\n0\nAB\nremove\n0\n" + kEmptyEffects + "0\n0\n0\n0\n");
  // Reading accepts the two-character name and has to succeed here, outside EXPECT_EXIT. The
  // refusal comes from the tagging step.
  ReadTrackSmashables(t, "TRACK.TXT", "DATA");
  EXPECT_EXIT(TagSmashableModels(), testing::ExitedWithCode(15), "File AB is corrupted");
}

TEST_F(TrackSections, SmokeColoursFillTheTrackEntriesAndSkipTheSurplus) {
  std::string text = "9\n";
  // A colour takes two lines, and the second must be consumed even for a surplus colour or the
  // reader would lose its place.
  for (int i = 0; i < 9; ++i) text += std::to_string(i) + ",16,255\n1,2,3\n";
  text += "AFTER\n";
  Text t(text);
  ReadSmokeColours(t);
  // The track's colours start at index 8 and are packed as 0xRRGGBB: the first, 0,16,255, becomes
  // 0x0010FF, and the eighth, 7,16,255, fills index 15.
  EXPECT_EQ(gSmoke_colours[8], 0x0010FFu);
  EXPECT_EQ(gSmoke_colours[15], 0x0710FFu);
  char line[32] = "";
  ASSERT_NE(fgets(line, sizeof line, t), nullptr);
  EXPECT_STREQ(line, "AFTER\n");  // eight colours kept, the ninth's lines skipped
  EXPECT_EQ(gTrack_smoke_colour_count, 8);
}

TEST_F(TrackSections, SplashImagesComeFromCommon) {
  Picture("COMMON/SPLASH/PIX16/SPLASH.PIX", "SPLASH");
  FlameFrames();
  Text t("1\nSPLASH.PIX\n");
  LoadTrackEffects(t);
  EXPECT_EQ(gSplash_image_count, 1);
  EXPECT_NE(QvMapFind("SPLASH"), nullptr);
  DisposeTrackEffects();
  // Disposal has to take the image out of the map registry as well, or a later lookup by name
  // would still find it.
  EXPECT_EQ(QvMapFind("SPLASH"), nullptr);
  LoadTrackEffects(nullptr);  // an older track: the SPLSHBLU images when present
  EXPECT_EQ(gSplash_image_count, 0);
  Text missing("1\nGONE.PIX\n");
  EXPECT_EXIT(LoadTrackEffects(missing), testing::ExitedWithCode(15),
              "Can't load pixelmap file 'GONE.PIX' \\(or it's empty\\) in .* \\(line 2\\)");
}

TEST_F(TrackSections, DepthCueResetKeepsTheColour) {
  InitRaceDepthEffects(-1, nullptr, 10, 20, 1, 2, 3);
  // With mode -1, start and end both come out as 3, not as the 10 or 20 passed in.
  EXPECT_EQ(gDepth_cue_current.start, 3);
  EXPECT_EQ(gDepth_cue_current.end, 3);
  // Values that differ from the initial ones make the reset visible: mode goes from 2 back to -1
  // and start from 7 back to 3, while red stays at 9.
  gDepth_cue_current = {2, 7, 8, 9, 9, 9, nullptr};
  ResetDepthEffects();
  EXPECT_EQ(gDepth_cue_current.mode, -1);
  EXPECT_EQ(gDepth_cue_current.start, 3);
  EXPECT_EQ(gDepth_cue_current.red, 9);
  // The depth state is global and this fixture's own TearDown has no call for it, so the test
  // clears it here.
  ResetDepthEffectState();
}

}  // namespace
