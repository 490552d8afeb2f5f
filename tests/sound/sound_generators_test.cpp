// The track's sound generators: the section of the track file, the triggers
// of sound specs and the tick that collects generators near the listener.
#include <limits>
#include <string>

#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "game_sound_fixture.h"
#include "physics/zolt/zolt_types.h"
#include "services/memory_classes.h"
#include "support/text_stream.h"

namespace game_sound_test {
namespace {

// The sound layer with a begun engine, so that the track's models can be found.
class SoundGeneratorTest : public GameSoundTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    GameSoundTest::SetUp();
    ASSERT_EQ(QvFullBegin(), QV_OK);
    RegisterMemoryClasses();
  }
  void TearDown() override {
    DisposeSoundGenerators();
    QvFullEnd();
    GameSoundTest::TearDown();
  }
  static qv_model* AddModel(const char* name) { return QvModelAdd(QvModelAllocate(name, 0, 0)); }
  static void Read(const std::string& text) {
    Text file(text);
    ReadSoundGenerators(file, "TRACK1.TXT", nullptr);
  }
  // Ready to race at level 1 with the listener at the origin, game time now.
  void StartRace(uint32_t now) {
    SetUpAt(1);
    ASSERT_EQ(StartCarSounds(), 1);
    SetGameTime(now);
  }
};

// The sample track's section: a barrel (NONCAR: still, moving and '!' sounds),
// a fountain on a two-letter model (ACTOR) and a point by the water.
constexpr const char* kSample_section = R"(# sound generators
3
NONCAR
BARREL
RANDOM
1.5, 3
10
2
5000
5001
PERIODIC
2
0
1
5002
CONTINUOUS
0
1
5350
ACTOR
FN
CONTINUOUS
5
1
5350
POINT
1, 0, 2
PERIODIC
3
0
1
5200
)";

TEST_F(SoundGeneratorTest, TheSampleSectionIsRead) {
  qv_model* barrel = AddModel("BARREL");
  qv_model* fountain = AddModel("FN");
  Read(kSample_section);
  ASSERT_EQ(gProgram_state.sound_generator_count, 3);
  const tSound_generator* g = gProgram_state.sound_generators;
  EXPECT_EQ(g[0].kind, kGenerator_noncar);
  EXPECT_EQ(g[0].model, barrel);
  EXPECT_STREQ(barrel->identifier, ")00");
  const tSound_spec& random = g[0].specs[0];
  EXPECT_EQ(random.timing, kSound_timing_random);
  EXPECT_EQ(random.min_interval, 1500);
  EXPECT_EQ(random.max_interval, 3000);
  EXPECT_EQ(random.pitch_deviation, 6553);
  EXPECT_EQ(random.count, 2);
  EXPECT_EQ(random.ids[1], 5001);
  EXPECT_EQ(g[0].specs[1].timing, kSound_timing_periodic);
  EXPECT_EQ(g[0].specs[1].min_interval, 2000);
  EXPECT_EQ(g[0].specs[2].timing, kSound_timing_continuous);
  EXPECT_EQ(g[0].specs[2].ids[0], 5350);
  // A two-letter name keeps its length: the mark is cut, the index kept apart.
  EXPECT_EQ(g[1].kind, kGenerator_actor);
  EXPECT_STREQ(fountain->identifier, ")0");
  EXPECT_EQ(g[1].specs[0].pitch_deviation, 3276);
  EXPECT_EQ(g[2].kind, kGenerator_point);
  EXPECT_FLOAT_EQ(g[2].position[2], 2.0f);
  EXPECT_EQ(g[2].specs[0].min_interval, 3000);

  qv_actor fountain_actor{};
  fountain_actor.model = fountain;
  EXPECT_EQ(SoundGeneratorOfActor(&fountain_actor), 1);
}

TEST_F(SoundGeneratorTest, TheEighthGeneratorMarksItsModelWithItsIndex) {
  qv_model* model = AddModel("LAMPPOST");
  std::string text = "8\n";
  for (int i = 0; i < 7; ++i) text += "POINT\n0,0,0\nNONE\n";
  text += "NONCAR\nLAMPPOST\nNONE\nNONE\nNONE\n";
  Read(text);
  ASSERT_EQ(gProgram_state.sound_generator_count, 8);
  EXPECT_STREQ(model->identifier, ")07");
  EXPECT_EQ(gProgram_state.sound_generators[7].specs[0].timing, kSound_timing_none);
}

TEST_F(SoundGeneratorTest, NamesDecodeOnlyToGeneratorsThatExist) {
  Read("3\nPOINT\n0,0,0\nNONE\nPOINT\n0,0,0\nNONE\nPOINT\n0,0,0\nNONE\n");
  struct Case {
    const char* name;
    int index;
  };
  const Case cases[] = {{")02", 2},  {")00", 0}, {")03", -1}, {")99", -1}, {")9x", -1},
                        {")x1", -1}, {")", -1},  {"(01", -1}, {"", -1}};
  for (const Case& c : cases) {
    char name[8];
    snprintf(name, sizeof name, "%s", c.name);
    qv_model model{};
    model.identifier = name;
    qv_actor actor{};
    actor.model = &model;
    EXPECT_EQ(SoundGeneratorOfActor(&actor), c.index) << c.name;
  }
  EXPECT_EQ(SoundGeneratorOfActor(nullptr), -1);
}

TEST_F(SoundGeneratorTest, TheSectionsFatalErrors) {
  EXPECT_EXIT(Read("1\nPOINT\n0,0,0\nRANDOM\n1,2\n0\n6\n1\n2\n3\n4\n5\n6\n"), testing::ExitedWithCode(15),
              "Too many envuironmental sound alternatives");
  EXPECT_EXIT(Read("1\nACTOR\nNOPE\nNONE\n"), testing::ExitedWithCode(15),
              "Can't find model 'NOPE' referenced in sound generator list");
  EXPECT_EXIT(Read("101\n"), testing::ExitedWithCode(15),
              "File TRACK1.TXT \\(line 1: a count of 101, more than the rest of the file holds\\) is corrupted");
  // A count larger than the generators given reads the next section's lines.
  EXPECT_EXIT(Read("2\nPOINT\n0,0,0\nNONE\n1\nBOX\n"), testing::ExitedWithCode(15),
              "File TRACK1.TXT \\(line 5: an unknown generator kind\\) is corrupted");
  // Past the hundredth generator only points: a model's mark has two digits.
  std::string points = "101\n";
  for (int i = 0; i < 100; ++i) points += "POINT\n0,0,0\nNONE\n";
  Read(points + "POINT\n0,0,0\nNONE\n");
  EXPECT_EQ(gProgram_state.sound_generator_count, 101);
  EXPECT_EXIT(Read(points + "ACTOR\nCONE\nNONE\n"), testing::ExitedWithCode(15),
              "File TRACK1.TXT \\(line 302: a model's generator past the hundredth\\) is corrupted");
  Read("0\n");
  EXPECT_EQ(gProgram_state.sound_generators, nullptr);
}

tSound_spec Spec(int32_t timing, int32_t min, int32_t max, int32_t next, int id = 5000) {
  tSound_spec spec{};
  spec.timing = timing;
  spec.min_interval = min;
  spec.max_interval = max;
  spec.next_trigger = next;
  spec.count = 1;
  spec.ids[0] = static_cast<int16_t>(id);
  return spec;
}

TEST_F(SoundGeneratorTest, APeriodicSpecBehindCatchesUpOnce) {
  StartRace(4500);
  const float here[3] = {1, 2, 3};  // the replay tells a positional sound by a non-zero position
  tSound_spec spec = Spec(kSound_timing_periodic, 1000, 0, 1000);
  EXPECT_NE(TriggerSoundSpec(&spec, &spec, 200, here), 0u);
  EXPECT_EQ(spec.next_trigger, 5500);
  EXPECT_EQ(TriggerSoundSpec(&spec, &spec, 200, here), 0u);
  EXPECT_EQ(RecordedSounds().size(), 1u);
  // On time: the next firing keeps the rhythm.
  SetGameTime(5700);
  TriggerSoundSpec(&spec, &spec, 200, here);
  EXPECT_EQ(spec.next_trigger, 6500);
  EXPECT_EQ(RecordedSounds().size(), 2u);
  EXPECT_EQ(RecordedSounds()[0], (Recorded{kSound_outlet_ambient, 5000, 200, 0, 65536, true}));

  tSound_spec random = Spec(kSound_timing_random, 100, 300, 0);
  TriggerSoundSpec(&random, &random, 200, here);
  EXPECT_GE(random.next_trigger, 5800);
  EXPECT_LE(random.next_trigger, 6000);
  tSound_spec empty = Spec(kSound_timing_random, 100, 300, 0);
  empty.count = 0;
  EXPECT_EQ(TriggerSoundSpec(&empty, &empty, 200, here), 0u);
}

TEST_F(SoundGeneratorTest, IntervalsNoGameTimeReachesFireOnceAndNeverWrap) {
  // Seconds whose milliseconds no int holds, and a percentage whose 16.16
  // deviation would leave the pitch's range.
  Read(
      "2\nPOINT\n0,0,0\nPERIODIC\n1e30\n2147483647\n1\n5200\n"
      "POINT\n1,0,0\nRANDOM\n3e6,1e30\n0\n1\n5201\n");
  const tSound_generator* g = gProgram_state.sound_generators;
  EXPECT_EQ(g[0].specs[0].min_interval, INT32_MAX);
  EXPECT_EQ(g[1].specs[0].min_interval, INT32_MAX);
  EXPECT_EQ(g[1].specs[0].max_interval, INT32_MAX);
  EXPECT_LE(int64_t{65536} + g[0].specs[0].pitch_deviation, INT32_MAX);
  StartRace(1000);
  for (uint32_t t = 1000; t <= 3000; t += 200) {
    SetGameTime(t);
    TickSoundGenerators();
  }
  EXPECT_EQ(RecordedSounds().size(), 2u) << "each fired once, not every collection";
  EXPECT_EQ(GeneratorVolume(std::numeric_limits<float>::infinity()), INT32_MIN);
  EXPECT_EQ(GeneratorVolume(std::numeric_limits<float>::quiet_NaN()), 0);
}

// Past 10 units the volume goes negative, and a negative volume plays a
// one-shot at the bank's volume as far as the library's range reaches
// (a squared distance of 150: about 12.2 units).
TEST_F(SoundGeneratorTest, PastTenUnitsASoundTakesTheBanksVolume) {
  const struct {
    float distance;
    int volume;
  } volumes[] = {{0, 255}, {5, 127}, {10, 0}, {11, -25}, {90, -2040}};
  for (const auto& v : volumes) EXPECT_EQ(GeneratorVolume(v.distance), v.volume) << v.distance;
  Read("2\nPOINT\n11,0,0\nPERIODIC\n1\n0\n1\n5200\nPOINT\n0,0,13\nPERIODIC\n1\n0\n1\n5201\n");
  StartRace(1000);
  TickSoundGenerators();
  EXPECT_EQ(CollectedSoundGeneratorCount(), 2);
  ASSERT_EQ(RecordedSounds().size(), 2u);
  EXPECT_EQ(RecordedSounds()[0].left, 0);  // the replay plays it at the bank's volume too
  tN7_outlet* ambient = GetSoundOutlet(kSound_outlet_ambient);
  ASSERT_EQ(N7CountPlayingInOutlet(ambient), 1) << "the point 11 units away plays, the one 13 away does not";
  const tN7_channel* playing = ambient->channels;
  while (!playing->active) playing = playing->next;
  EXPECT_EQ(playing->descriptor->id, 5200);
  EXPECT_EQ(playing->base_volume, 200);  // the bank's, attenuated by distance from there
  EXPECT_GT(playing->left_volume + playing->right_volume, 0);
}

TEST_F(SoundGeneratorTest, CollectionsCatchUpWithTheGameTimeOnePerFrame) {
  std::string text = "12\n";
  for (int i = 0; i < 12; ++i) text += "POINT\n" + std::to_string(i) + ",0,0\nNONE\n";
  Read(text);
  StartRace(1000);
  EXPECT_EQ(SoundGeneratorCollectionTime(), 0u);
  for (uint32_t expected = 200; expected <= 1000; expected += 200) {
    TickSoundGenerators();
    EXPECT_EQ(SoundGeneratorCollectionTime(), expected);
  }
  TickSoundGenerators();
  EXPECT_EQ(SoundGeneratorCollectionTime(), 1000u);
  // Twelve points are near; the list holds ten.
  EXPECT_EQ(CollectedSoundGeneratorCount(), kGenerator_list_size);
  // A paused game collects nothing.
  SetGameTime(2000);
  gProgram_state.paused = 1;
  TickSoundGenerators();
  EXPECT_EQ(SoundGeneratorCollectionTime(), 1000u);
}

TEST_F(SoundGeneratorTest, AContinuousSoundFallsSilentWhenItsOwnerLeavesTheList) {
  Read("1\nPOINT\n2,0,0\nCONTINUOUS\n0\n1\n5350\n");
  StartRace(1000);
  TickSoundGenerators();
  const tSound_generator* point = &gProgram_state.sound_generators[0];
  const tContinuous_slot* slot = nullptr;
  for (const tContinuous_slot& s : gGame_sound.continuous)
    if (s.active) slot = &s;
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot, &gGame_sound.continuous.back());  // the last free slot
  EXPECT_EQ(slot->owner, point);
  EXPECT_EQ(slot->source->volume, GeneratorVolume(2));
  EXPECT_FLOAT_EQ(slot->position[0], 2.0f);
  // The listener moves away: the next collection leaves the point out.
  gGame_sound.listener_position[0] = 500;
  SetGameTime(1200);
  for (int i = 0; i < 7; ++i) TickSoundGenerators();
  EXPECT_EQ(CollectedSoundGeneratorCount(), 0);
  EXPECT_FALSE(slot->active);
  EXPECT_EQ(slot->source->volume, 0);
}

// Each tick, after the generators, the special volumes near the listener play
// their sounds: the world hook is handed the listener's position (and a
// continuous sound it keeps is not let go in the same tick). Paused, nothing.
float gHeard_at[3];
int gVolume_ticks;

TEST_F(SoundGeneratorTest, TheVolumesNearTheListenerPlayAtEachTick) {
  StartRace(1000);
  static constexpr tSound_world_hooks kWorld = {
      .play_sounds_near =
          [](const float* listener) {
            ++gVolume_ticks;
            std::copy(listener, listener + 3, gHeard_at);
            static tSound_spec lapping = [] {
              tSound_spec spec{};
              spec.timing = kSound_timing_continuous;
              spec.count = 1;
              spec.ids[0] = 5350;
              return spec;
            }();
            TriggerSoundSpec(&lapping, &lapping, 100, listener);
          },
      .engine_kind = nullptr,
  };
  SetSoundWorldHooks(&kWorld);
  gVolume_ticks = 0;
  gGame_sound.listener_position[0] = 3;
  gGame_sound.listener_position[2] = -4;
  for (int tick = 1; tick <= 2; ++tick) {
    TickSoundGenerators();
    EXPECT_EQ(gVolume_ticks, tick);
    EXPECT_EQ(gHeard_at[0], 3.0f);
    EXPECT_EQ(gHeard_at[2], -4.0f);
    int playing = 0;
    for (const tContinuous_slot& slot : gGame_sound.continuous) playing += slot.active && slot.source->volume == 100;
    EXPECT_EQ(playing, 1) << "tick " << tick;
  }
  gProgram_state.paused = 1;
  TickSoundGenerators();
  EXPECT_EQ(gVolume_ticks, 2);
}

std::vector<qv_actor*> gNear_actors;

int VisitNearActors(const float*, float, char, tSound_actor_visit visit, void* data) {
  for (qv_actor* actor : gNear_actors)
    if (int result = visit(actor, data)) return result;
  return 0;
}

TEST_F(SoundGeneratorTest, ActorsAndMovingObjectsChooseTheirSpecs) {
  AddModel("BARREL");
  std::string spec_of = "PERIODIC\n1\n0\n1\n";
  Read("1\nNONCAR\nBARREL\n" + spec_of + "5000\n" + spec_of + "5001\n" + spec_of + "5002\n");
  qv_model* barrel = gProgram_state.sound_generators[0].model;
  char plain_name[] = "BAR";
  char marked_name[] = "BAR!";
  qv_actor plain{}, marked{}, rolling{};
  plain.model = marked.model = rolling.model = barrel;
  plain.identifier = plain_name;
  marked.identifier = marked_name;
  plain.t.t.mat.m[3][0] = 1;
  marked.t.t.mat.m[3][0] = 2;
  rolling.t.t.mat.m[3][0] = 3;
  gNear_actors = {&plain, &marked};
  SetNearActorSearch(VisitNearActors);
  tCollision_object body{};
  body.velocity = {{0, 0, 1}};
  tNon_car_spec object{};
  object.car_master_actor = &rolling;
  object.collision_object = &body;
  AddActiveNonCar(&object);
  StartRace(1000);
  TickSoundGenerators();
  ASSERT_EQ(CollectedSoundGeneratorCount(), 3);
  ASSERT_EQ(RecordedSounds().size(), 3u);
  EXPECT_EQ(RecordedSounds()[0].id, 5000);  // still
  EXPECT_EQ(RecordedSounds()[1].id, 5002);  // '!' as the fourth character
  EXPECT_EQ(RecordedSounds()[2].id, 5001);  // moving
  EXPECT_EQ(RecordedSounds()[0].left, GeneratorVolume(1));
  gNear_actors.clear();
}

}  // namespace
}  // namespace game_sound_test
