// The smash level readers of the general file's tail.
#include "effects/smash_specs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "effects/depth_effects.h"
#include "engine/scene/qv_material.h"
#include "support/game_fixture.h"
#include "support/text_stream.h"

namespace {

// Fixture for the readers that turn lines of text into smash records. Each test wraps its lines in
// a Text stream, runs one reader over it, and checks either the record filled in or that the
// process exits with code 15. The readers look materials and pictures up by name, so the names the
// texts use are registered before each test.
class SmashSpecs : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    // The queue outlives a single test, and tests below compare its exact count, so it has to
    // start empty.
    ResetQueuedMaterials();
    for (const char* name : {"OIL.MAT", "BLOOD.MAT", "SHARD.MAT", "BITS.MAT"}) QvMaterialAdd(QvMaterialAllocate(name));
    qv_pixelmap* frame = QvPixelmapAllocate(QV_PMT_RGB_565, 2, 2, nullptr, 0);
    // Explosion frames find their picture by this identifier; kLevel names it twice.
    frame->identifier = QvResStrDup(frame, "FLASH");
    QvMapAdd(frame);
  }
  void TearDown() override {
    // The level is read into the global gDefault_smashable, so what a test read is released here
    // before the base fixture shuts down.
    FreeDefaultSmashLevel();
    GameDataTest::TearDown();
  }
};

// A default smash level using every part of the grammar.
const char* const kLevel = R"(2
5000
5001
2
abstract
2
BITS.MAT
OIL.MAT
shards
1,2
0.5
0.25
0.125
0.0625
10
0.3,4
1
2
SHARD.MAT
1
2,3
0.5,1
0,0,0
-1,1
-1,1
-1,1
10,20
1,2
randomrotate
2
99
FLASH
98
FLASH
OIL.MAT
250,0.5,1.5
7,0.25,2.5
8,0
1
1,2
absolute
-3
0,0,0
1,1,1
1,2
0
0
0
0
10
1
2,3
*WALL.MAT
relative
0,0,0
1,1,1
away
-2
11,12
singleshot
500
10
77
3
2
5,-1
900,2
)";

TEST_F(SmashSpecs, DefaultLevelReadsEveryPart) {
  // The extra line marks where the level ends; the last check of this test reads it back.
  Text t(std::string(kLevel) + "AFTER\n");
  ReadDefaultSmashLevel(t, "TEST.TXT");
  const tSmash_level& l = gDefault_smashable.level;
  EXPECT_EQ(gDefault_smashable.object_type, 3);
  EXPECT_EQ(gDefault_smashable.kind, kSmash_kind_remove);
  EXPECT_EQ(l.sound_count, 2);
  EXPECT_EQ(l.sounds[1], 5001);
  ASSERT_EQ(l.debris_count, 2);
  EXPECT_EQ(l.debris[0].kind, kDebris_abstract);
  EXPECT_EQ(l.debris[0].material_count, 2);
  EXPECT_EQ(l.debris[0].materials[1], QvMaterialFind("OIL.MAT"));
  const tSmash_debris& shards = l.debris[1];
  EXPECT_EQ(shards.kind, kDebris_shards);
  EXPECT_FLOAT_EQ(shards.motion.radial_max, 2.0f);
  EXPECT_FLOAT_EQ(shards.motion.spin, 1.0f);  // the file value x 0.1
  EXPECT_EQ(shards.time.min_ms, 300);         // shards have a time range but no clumping
  EXPECT_EQ(shards.time.max_ms, 4000);
  EXPECT_FLOAT_EQ(shards.split_threshold, 1.0f);
  EXPECT_EQ(shards.shard_flags, 2u);
  // The whole flags word is compared, so any bit besides two sided would fail here.
  EXPECT_EQ(shards.shard_material->flags, static_cast<uint32_t>(QV_MATF_TWO_SIDED));
  ASSERT_EQ(l.explosion.count, 1);
  const tExplosion_data& e = l.explosion.entries[0];
  EXPECT_EQ(e.flash_count_max, 3);
  EXPECT_EQ(e.delay_max_ms, 1000);
  EXPECT_EQ(e.frame_period_min, 100);  // 1000 / 10 frames a second
  // The periods keep the order of the file's rates, 10,20, and are their inverses: 1000 / 20 is
  // 50, so the max period is the shorter of the two.
  EXPECT_EQ(e.frame_period_max, 50);
  EXPECT_EQ(e.rotation, 1);
  ASSERT_EQ(e.frame_count, 2);
  EXPECT_FLOAT_EQ(e.frames[0].value, 100.0f);  // the file's number is not kept
  EXPECT_EQ(e.frames[1].pixelmap, QvMapFind("FLASH"));
  EXPECT_EQ(l.spill.material, QvMaterialFind("OIL.MAT"));
  EXPECT_EQ(l.spill.delay_ms, 250);
  EXPECT_FLOAT_EQ(l.spill.growth_max, 1.5f);
  EXPECT_FLOAT_EQ(l.spill.size_max, 2.5f);
  EXPECT_FLOAT_EQ(l.spill.param_2, 8.0f);
  EXPECT_EQ(l.spill.material_2, nullptr);  // the third parameter is 0
  ASSERT_EQ(l.activation_count, 1);
  EXPECT_EQ(l.activations[0].delay_min_ms, 1000);
  EXPECT_EQ(l.activations[0].box_frame, 1);
  EXPECT_EQ(l.activations[0].actor_number, -3);
  ASSERT_EQ(l.chain_count, 1);
  EXPECT_STREQ(l.chains[0].target_name, "*WALL.MAT");
  EXPECT_EQ(l.chains[0].target_kind, 1);
  EXPECT_EQ(l.chains[0].direction, 2);
  EXPECT_FLOAT_EQ(l.chains[0].speed, -2.0f);
  EXPECT_EQ(l.reserved[1], 12);
  EXPECT_EQ(l.award_mode, kAward_singleshot);
  EXPECT_FLOAT_EQ(l.credits, 500.0f);
  EXPECT_EQ(l.announcement, 3);
  ASSERT_EQ(l.flag_operation_count, 2);
  EXPECT_EQ(l.flag_operations[0].index, 5);
  EXPECT_EQ(l.flag_operations[0].value, -1);
  EXPECT_EQ(l.flag_operations[1].index, 900);
  // OIL.MAT is queued once for the abstract debris and once for the spill: the queue does not
  // merge duplicates.
  EXPECT_EQ(QueuedMaterialCount(), 4);  // BITS, OIL, SHARD, OIL
  char line[16];
  // Getting the marker line next shows that the reader took exactly the level's lines and left the
  // stream at the start of what follows.
  ASSERT_NE(fgets(line, sizeof line, t), nullptr);
  EXPECT_STREQ(line, "AFTER\n");
}

// The second number of the fourth line decides whether more follows. Here 7,8 gives param_3 = 8,
// so the 9,10 line and a second material name are read too; in kLevel 8,0 ends the spill, and the
// next line is already the activation count.
TEST_F(SmashSpecs, SpillWithASecondMaterial) {
  Text t("OIL.MAT\n1,2,3\n4,5,6\n7,8\n9,10\nBLOOD.MAT\n");
  tSpill_spec spill;
  ReadSpillSpec(t, &spill);
  EXPECT_FLOAT_EQ(spill.param_3, 8.0f);
  EXPECT_FLOAT_EQ(spill.param_5, 10.0f);
  EXPECT_EQ(spill.material_2, QvMaterialFind("BLOOD.MAT"));
}

// Times a file gives as nan or past the int range (a fuzzed giblet part's
// lifetime once was) are held to whole milliseconds.
TEST_F(SmashSpecs, TimesOutsideWholeMillisecondsAreHeld) {
  // Files give seconds and the range holds milliseconds: 0.25 becomes 250, while 3e6 would be
  // 3,000,000,000, above INT32_MAX, and is held there. The ends are held separately and not
  // sorted, so the first case leaves min above max.
  const struct {
    const char* text;
    int32_t min_ms, max_ms;
  } cases[] = {{"1e30,-1e30\n", INT32_MAX, INT32_MIN}, {"0.25,3e6\n", 250, INT32_MAX}};
  for (const auto& c : cases) {
    Text t(c.text);
    tTime_range range{};
    ReadTimeRange(t, &range);
    EXPECT_EQ(range.min_ms, c.min_ms) << c.text;
    EXPECT_EQ(range.max_ms, c.max_ms) << c.text;
  }
  // A NaN or an infinity is no time at all: the file is refused at its line.
  for (const char* text : {"nan,-nan\n", "inf,-1e30\n"}) {
    Text t(text);
    tTime_range range{};
    // The refusal ends the process, so googletest runs the statement in a child process and
    // matches its error output. The message is a regular expression, hence the escaped brackets.
    EXPECT_EXIT(ReadTimeRange(t, &range), testing::ExitedWithCode(15), "\\(line 1\\) is corrupted") << text;
  }
  Text t("OIL.MAT\nnan,2,3\n4,5,6\n7,0\n");
  tSpill_spec spill;
  EXPECT_EXIT(ReadSpillSpec(t, &spill), testing::ExitedWithCode(15), "\\(line 2\\) is corrupted");
}

// The kind comes from the name's prefix and ending: .MAT gives 1 after a star and 4 without one,
// .DAT gives 2 and 5, & gives 3 before a star and 6 before a number, and a name with none of these
// gives 0.
TEST_F(SmashSpecs, ChainTargetKinds) {
  struct Case {
    const char* name;
    int kind;
  } cases[] = {{"*", 0}, {"*A.MAT", 1}, {"*A.DAT", 2}, {"&*", 3}, {"&12X", 6}, {"A.MAT", 4}, {"A.DAT", 5}, {"A", 0}};
  for (const Case& c : cases) {
    // The smallest level with a chain: no sounds, debris or explosions, no spill, no activations,
    // then one chain. An award mode of none has no credit lines after it, so the final 0 is the
    // flag operation count.
    Text t(std::string("0\n0\n0\nnone\n0\n1\n0,0\n") + c.name +
           "\nrelative\n0,0,0\n0,0,0\nparallel\n1\n0,0\nnone\n0\n");
    ReadDefaultSmashLevel(t, "TEST.TXT");
    ASSERT_EQ(gDefault_smashable.level.chain_count, 1);
    EXPECT_EQ(gDefault_smashable.level.chains[0].target_kind, c.kind) << c.name;
  }
}

TEST_F(SmashSpecs, RefusedLevels) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"4\n", "Mysterious \"4\" in TEST.TXT"},     // four sounds
      {"0\n3\n", "Mysterious \"3\" in TEST.TXT"},  // three debris entries
      {"0\n1\nabstract\n1\nNOPE.MAT\n", "Can't find smash material 'NOPE.MAT'"},
      {"0\n1\nghostparts\n0,0,0\n0\n0\n0\n0\n0\nsphereclumped\n1\nimpact\n0,1\n1,2\n0\nPARTS.ACT\n",
       "Can't find smash actor/model 'PARTS.ACT'"},
      {"0\n0\n1\n1,1\n0,0\n0,0,0\n0,0\n0,0\n0,0\n0,20\n1,1\nnorotate\n0\n", "Mysterious \"0\" in TEST.TXT"},
      {"0\n0\n1\n1,1\n0,0\n0,0,0\n0,0\n0,0\n0,0\n10,20\n1,1\nnorotate\n11\n", "Mysterious \"11\" in TEST.TXT"},
      {"0\n0\n1\n1,1\n0,0\n0,0,0\n0,0\n0,0\n0,0\n10,20\n1,1\nnorotate\n1\n1\nNOPIX\n", "Can't load smash pix 'NOPIX'"},
      {"0\n0\n0\nnone\n0\n0\n0,0\nnone\n6\n", "Mysterious \"6\" in TEST.TXT \\(line 9\\)"},  // six flag operations
      {"0\n0\n-1\n", "File TEST.TXT \\(line 3: a count below 0\\) is corrupted"},  // a negative explosion count
      // More entries than the rest of the file holds: refused before they are allocated.
      {"0\n0\n1001\n", "File TEST.TXT \\(line 3: a count of 1001, more than the rest of the file holds\\)"},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    EXPECT_EXIT(ReadDefaultSmashLevel(t, "TEST.TXT"), testing::ExitedWithCode(15), c.message) << c.text;
  }
}

TEST_F(SmashSpecs, WastedExplosionLoadsItsFolder) {
  Picture("COMMON/BANG/PIX16/BANG0.PIX", "a");
  Picture("COMMON/BANG/PIX16/BANG1.PIX", "b");
  // A chance, a sound and a folder come first, then an explosion list in the same form as a
  // level's. The frames name BANG1 before BANG0, so they must follow the text's order and not the
  // folder's.
  Text t("40\n5002\nBANG.PIX\n1\n1,1\n0,0\n0,0,0\n0,0\n0,0\n0,0\n10,10\n1,1\nnorotate\n2\n1\nBANG1\n2\nBANG0\n");
  int32_t chance = 0, sound = 0;
  tExplosion_list list;
  ReadWastedExplosion(t, "TEST.TXT", &chance, &sound, &list);
  EXPECT_EQ(chance, 40);
  EXPECT_EQ(sound, 5002);
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.entries[0].frames[0].pixelmap, QvMapFind("BANG1"));
  EXPECT_EQ(list.entries[0].frames[1].pixelmap, QvMapFind("BANG0"));
  // This list belongs to the test, and TearDown frees just the default level. Freeing also sets
  // the count back to 0.
  FreeExplosionList(&list);
  EXPECT_EQ(list.count, 0);
}

TEST_F(SmashSpecs, TheQueueHoldsFifty) {
  qv_material* m = QvMaterialFind("OIL.MAT");
  // The same material is queued 60 times; each call takes a slot until the limit, and the calls
  // past it are dropped without an error.
  for (int i = 0; i < 60; ++i) QueueMaterialForPreparation(m);
  EXPECT_EQ(QueuedMaterialCount(), kMax_queued_materials);
  ResetQueuedMaterials();
  EXPECT_EQ(QueuedMaterialCount(), 0);
}

TEST_F(SmashSpecs, PreparedMaterialsTakeTheTracksFog) {
  // Shards, shrapnel and spills hang in no tree the track's depth cue walks:
  // on a fogged track they are fogged when the race's materials are prepared.
  InitRaceDepthEffects(1, nullptr, 10, 0, 0, 0, 0);
  qv_material* shard = QvMaterialFind("SHARD.MAT");
  QueueMaterialForPreparation(shard);
  // Preparing works on the queued materials themselves, setting the fog flag on each one here, and
  // leaves the queue empty.
  PrepareQueuedMaterials();
  EXPECT_NE(shard->flags & QV_MATF_FOG_LOCAL, 0u);
  EXPECT_EQ(QueuedMaterialCount(), 0);
  // The fog set up above is global state and would otherwise carry over into later tests.
  ResetDepthEffectState();
}

}  // namespace
