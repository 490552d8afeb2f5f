// The pedestrians on the sample personality BLOKE: the settings file and its
// refusals, spawning on marked faces, the move starter's remaps and fatal
// cases, the process-record pool, the face-cache slots, the obstacle probe,
// the threat check and the bone library's move-end callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ai/ai_storage.h"
#include "ai/peds/ped_behaviour.h"
#include "ai/peds/ped_callbacks.h"
#include "ai/peds/ped_effects.h"
#include "ai/peds/ped_face_cache.h"
#include "ai/peds/ped_impacts.h"
#include "ai/peds/ped_lifecycle.h"
#include "ai/peds/ped_replay.h"
#include "ai/peds/ped_spawn.h"
#include "effects/particles/line_drawing.h"
#include "effects/smash/debris.h"
#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "game/data/registries.h"
#include "game/hooks/up_calls.h"
#include "game/records/car.h"
#include "game/records/powerup_effects.h"
#include "game/records/program_state.h"
#include "game/records/race_progress.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_buffer.h"
#include "game/world/scene_set_up.h"
#include "game/world/special_volumes.h"
#include "physics/zolt/zolt.h"
#include "services/data_files.h"
#include "services/game_clock.h"
#include "services/random.h"
#include "services/storage_spaces.h"
#include "support/text_stream.h"

namespace {

// The settings file with its giblet part down to one bleed-spray model.
std::string PedSettingsText(const std::string& speed = "0.3", const std::string& divisor = "2",
                            const std::string& models = "0", const std::string& name = "BLOKE") {
  return "20\n1.5\n40\n0.3\n3\n1.0\n100,200,300\n5,4,3\n30\n20\n" + divisor +
         "\n0.02\n"
         "0\nsphereclumped\n0.05\nimpact\n0.1,0.3\n0.2\n0.3\n0.5\n0.2\n30\n1,2\n"
         "1\n0\n0.1\n0.1\n6\n" +
         models +
         "\n"
         "0\n0\n0\nnone\n3\n200\n10\n"
         "sphereclumped\n0.02\nimpact\n0.05,0.1\n0.1\n0.1\n0.2\n0.1\n10\n0.5,1\n"
         "1\n0\n200,10,10\nSPRAY\n"
         "1\n2\n5\n60\n" +
         speed + "\n0.36\n1\n1\n" + name + "\n";
}

// The settings text with its line'th line (from 1) replaced by value.
std::string WithLine(std::string text, int line, const std::string& value) {
  size_t at = 0;
  for (int i = 1; i < line; ++i) at = text.find('\n', at) + 1;
  return text.replace(at, text.find('\n', at) - at, value);
}

// The first lines of text.
std::string FirstLines(const std::string& text, int lines) {
  size_t at = 0;
  for (int i = 0; i < lines; ++i) at = text.find('\n', at) + 1;
  return text.substr(0, at);
}

class Peds : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    ASSERT_EQ(QvFullBegin(), QV_OK);
    SetDataDirectory(RM_SAMPLE_DATA_DIR);
    // The personality's picture.
    qv_pixelmap* picture = QvPixelmapAllocate(QV_PMT_RGB_565, 4, 4, nullptr, 0);
    picture->identifier = QvResStrDup(picture, "BLOKEB");
    QvMapAdd(picture);
    CreateTrafficAndPedStorage();
    QvModelAdd(QvModelAllocate("SPRAY", 0, 0));
    QuilmInit(&gPed_client_callbacks);
    Text t(PedSettingsText());
    ReadPedSettingsFile(t, "SETTINGS.TXT");
    InstallPedGameHooks();
    InitPedFaceCaches();
    ClearPedsForRace();
    ResetGameClock();
    ZoltResetWorld();
    pavement_ = QvMaterialAdd(QvMaterialAllocate("PAVEMENT.MAT"));
    road_ = QvMaterialAdd(QvMaterialAllocate("ROAD.MAT"));
    Text spawn("1\nPAVEMENT.MAT\n0\n0\n-1\n1\n0,ROAD.MAT\n0\n");
    ReadPedSpawnMaterials(spawn, "TRACK.TXT");
  }
  void TearDown() override {
    SetPedFaceSource(nullptr);
    ReleasePeds();
    FreePedSettings();
    FreePedFaceCaches();
    ZoltResetWorld();
    DisposeStorageSpace(&gPed_storage);
    DisposeStorageSpace(&gTraffic_storage);
    QvFullEnd();
  }
  // A flat square of two triangles from (x0, z0) to (x1, z1) at height 0.
  qv_model* Square(float x0, float z0, float x1, float z1, qv_material* m, float tilt = 0) {
    qv_model* model = QvModelAllocate("SQUARE", 4, 2);
    const float xs[4] = {x0, x0, x1, x1}, zs[4] = {z0, z1, z1, z0};
    for (int i = 0; i < 4; ++i) model->vertices[i].p = {{xs[i], tilt * xs[i], zs[i]}};
    const uint16_t tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int f = 0; f < 2; ++f) {
      for (int k = 0; k < 3; ++k) model->faces[f].vertices[k] = tri[f][k];
      model->faces[f].material = m;
    }
    return model;
  }
  tPed_record* MakePed(float x, float z) {
    tPed_record* ped = &gPeds[gPed_count++];
    CreatePedInstance(ped, "BLOKE", {{x, 0.145f, z}}, {{0, 0, 1}}, &gPed_settings.move_styles[0],
                      &gPed_spawn_materials[0]);
    return ped;
  }
  // Pedestrians at (x, 0) for each x (the first returned), on flat ground 5
  // units from the viewpoint, after the step at time 1000 that makes them active.
  tPed_record* ActivePedInView(const std::vector<float>& xs = {0});
  qv_material* pavement_ = nullptr;
  qv_material* road_ = nullptr;
};

TEST_F(Peds, SettingsAreStoredAsTheGameUsesThem) {
  const tPed_settings& s = gPed_settings;
  EXPECT_FLOAT_EQ(s.activation_height, 12.0f);
  EXPECT_NEAR(s.walkable_cosine, std::cos(QvAngleToRadians(qv_angle(40 * 182))), 1e-6f);
  EXPECT_FLOAT_EQ(s.steer_far_squared, 9.0f);
  ASSERT_EQ(s.move_style_count, 1);
  EXPECT_EQ(s.move_styles[0].turn_max_ms, 5000);
  EXPECT_EQ(s.move_styles[0].speed_min, 111);  // 1000 / (0.3 x 30)
  EXPECT_EQ(s.move_styles[0].speed_max, 92);
  ASSERT_EQ(s.group_count, 1);
  EXPECT_STREQ(s.groups[0].names[0], "BLOKE");
  EXPECT_EQ(s.giblets.bleed_counter, 10);
  EXPECT_EQ(s.giblets.kinds[0].max_pieces, 6);
}

TEST_F(Peds, SettingsRefuseWhatWouldBreakTheGame) {
  struct Case {
    std::string text;
    const char* message;
  } const cases[] = {
      {PedSettingsText("0"), "SETTINGS.TXT \\(line 55: a walking speed of 0\\)"},
      {PedSettingsText("0.3", "0"), "SETTINGS.TXT \\(line 11: an impact divisor of 0\\)"},
      {PedSettingsText("0.3", "2", "4"), "SETTINGS.TXT \\(line 29: more than 3 giblet models\\)"},
      {PedSettingsText("0.3", "2", "0", "SEVENTEENCHARACTR"), "SETTINGS.TXT \\(line 59: a personality name"},
      // Values that become whole units (angles, milliseconds) must fit them.
      {WithLine(PedSettingsText(), 3, "inf"), "\\(line 3\\) is corrupted"},  // no number at all
      {WithLine(PedSettingsText(), 3, "nan"), "\\(line 3\\) is corrupted"},
      {WithLine(PedSettingsText(), 52, "inf"), "\\(line 52\\) is corrupted"},
      {WithLine(PedSettingsText(), 52, "1e30"), "SETTINGS.TXT \\(line 52: a turn interval outside -1000000 to 1000000"},
      {WithLine(PedSettingsText(), 52, "-1e30"),
       "SETTINGS.TXT \\(line 52: a turn interval outside -1000000 to 1000000"},
      {WithLine(PedSettingsText(), 53, "inf"), "\\(line 53\\) is corrupted"},
      {WithLine(PedSettingsText(), 53, "1e30"), "SETTINGS.TXT \\(line 53: a turn interval outside -1000000 to 1000000"},
      {WithLine(PedSettingsText(), 54, "inf"), "\\(line 54\\) is corrupted"},
      {WithLine(PedSettingsText(), 54, "-inf"), "\\(line 54\\) is corrupted"},
      {WithLine(PedSettingsText(), 54, "nan"), "\\(line 54\\) is corrupted"},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    EXPECT_EXIT(ReadPedSettingsFile(t, "SETTINGS.TXT"), testing::ExitedWithCode(15), c.message);
  }
  // A file that ends where the move styles' or the groups' count is due
  // reads it as an empty line: none of them.
  struct Cut {
    int lines, move_styles;
  } const cuts[] = {{50, 0}, {56, 1}};
  for (const Cut& c : cuts) {
    Text cut(FirstLines(PedSettingsText(), c.lines));
    ReadPedSettingsFile(cut, "SETTINGS.TXT");
    EXPECT_EQ(gPed_settings.move_style_count, c.move_styles) << c.lines;
    EXPECT_EQ(gPed_settings.group_count, 0) << c.lines;
  }
  // The ends of those ranges are kept, and a name of the 16 characters a
  // group's names hold.
  Text t(WithLine(
      WithLine(WithLine(WithLine(PedSettingsText("0.3", "2", "0", "SIXTEENCHARACTER"), 3, "90"), 52, "-1000000"), 53,
               "1000000"),
      54, "360"));
  ReadPedSettingsFile(t, "SETTINGS.TXT");
  EXPECT_EQ(gPed_settings.move_styles[0].turn_min_ms, -1000000000);
  EXPECT_EQ(gPed_settings.move_styles[0].turn_max_ms, 1000000000);
  EXPECT_EQ(gPed_settings.move_styles[0].max_turn, 65520);
  EXPECT_NEAR(gPed_settings.walkable_cosine, 0.0f, 1e-3f);
  EXPECT_STREQ(gPed_settings.groups[0].names[0], "SIXTEENCHARACTER");
  // Any walkable slope has its cosine (past 90 degrees walls are ground),
  // and a huge one still gives an angle.
  struct Slope {
    const char* degrees;
    float cosine;
  } const slopes[] = {{"100", std::cos(QvAngleToRadians(18200))},  // below 0: upright walls are ground
                      {"-10", std::cos(QvAngleToRadians(1820))},
                      {"400", std::cos(QvAngleToRadians(72800 - 65536))}};
  for (const Slope& slope : slopes) {
    Text text(WithLine(PedSettingsText(), 3, slope.degrees));
    ReadPedSettingsFile(text, "SETTINGS.TXT");
    EXPECT_NEAR(gPed_settings.walkable_cosine, slope.cosine, 1e-4f) << slope.degrees;
  }
  Text huge(WithLine(PedSettingsText(), 3, "1e30"));
  ReadPedSettingsFile(huge, "SETTINGS.TXT");
  EXPECT_LE(std::fabs(gPed_settings.walkable_cosine), 1.0f);
  // Any largest turn is its 16-bit angle too, wrapping past a full turn and
  // below 0; a huge one is still read.
  struct Turn {
    const char* degrees;
    int units;
  } const turns[] = {{"400", 72800 - 65536}, {"-10", 65536 - 1820}};
  for (const Turn& turn : turns) {
    Text text(WithLine(PedSettingsText(), 54, turn.degrees));
    ReadPedSettingsFile(text, "SETTINGS.TXT");
    EXPECT_EQ(gPed_settings.move_styles[0].max_turn, turn.units) << turn.degrees;
  }
  Text huge_turn(WithLine(PedSettingsText(), 54, "1e30"));
  ReadPedSettingsFile(huge_turn, "SETTINGS.TXT");
  EXPECT_EQ(gPed_settings.move_style_count, 1);
}

// The sound lists a personality names: a name that leaves the folder, or a
// file that is not there, is named with the personality's line.
TEST_F(Peds, ASoundListIsNamedWithTheLineThatNamesIt) {
  tQuilm_personality personality{};
  Text outside("C:BLOKE\n");
  EXPECT_EXIT(ReadPedSoundLists(&personality, outside), testing::ExitedWithCode(15),
              "Can't find ped sound file 'C:BLOKE' in .* \\(line 1\\)");
  Text missing("// the sounds\nGONE\n");
  EXPECT_EXIT(ReadPedSoundLists(&personality, missing), testing::ExitedWithCode(15),
              "Can't find ped sound file 'DATA/PEDS/SOUND/GONE' in .* \\(line 2\\)");
}

// The smear material is only looked up: without it the game starts, and
// the bodies lay no blood trails.
TEST_F(Peds, TheSettingsStartWithoutTheSmearMaterial) {
  CreateGeneralStorage();                             // the giblets' folder is loaded into it
  QvMaterialAdd(QvMaterialAllocate("GIBSMEAR.MAT"));  // the pool's, loaded with the registries
  ASSERT_EQ(QvMaterialFind("PEDSMEAR"), nullptr);
  ReadPedSettings();
  EXPECT_EQ(gPed_smear_material, nullptr);
  DisposeStorageSpace(&gGeneral_storage);
}

TEST_F(Peds, SpawningFollowsDensityCarryAndSlope) {
  gPed_spawn_materials[0].density = -3;  // three on every face
  qv_model* flat = Square(0, 0, 1, 1, pavement_);
  SpawnPedsOnFace(flat, 0);
  SpawnPedsOnFace(flat, 1);
  EXPECT_EQ(gPed_count, 6);
  qv_model* steep = Square(0, 0, 1, 1, pavement_, 2.0f);
  SpawnPedsOnFace(steep, 0);
  EXPECT_EQ(gPed_count, 6);
  qv_model* road = Square(0, 0, 1, 1, road_);
  SpawnPedsOnFace(road, 0);
  EXPECT_EQ(gPed_count, 6);
  // 0.4 of a pedestrian a face: the carry brings one on every second or third face.
  gPed_spawn_materials[0].density = 0.4f / (0.5f * 47.61f * 0.001f);
  int spawned_on[5] = {};
  for (int& n : spawned_on) {
    const int before = gPed_count;
    SpawnPedsOnFace(flat, 0);
    n = gPed_count - before;
  }
  EXPECT_EQ(std::vector<int>(spawned_on, spawned_on + 5), (std::vector<int>{0, 0, 1, 0, 1}));
  // The 2001st is never made, even for a count beyond an int.
  gPed_spawn_materials[0].density = -1e30f;
  gPed_count = kMax_peds - 2;
  SpawnPedsOnFace(flat, 0);
  EXPECT_EQ(gPed_count, kMax_peds);
  for (int i = 11; i < kMax_peds - 2; ++i) gPeds[i] = {};
  for (qv_model* m : {flat, steep, road}) QvModelFree(m);
}

TEST_F(Peds, SpawnPointsLieInsideTheirTriangle) {
  const qv_vector3 a{{0, 0, 0}}, b{{4, 0, 0}}, c{{0, 0, 2}};
  RandomSeed(7);
  for (int i = 0; i < 500; ++i) {
    const qv_vector3 p = PedSpawnPoint(a, b, c, RandomFloat(0.1f, 0.9f), RandomFloat(0.1f, 0.9f));
    EXPECT_GE(p.v[0], 0);
    EXPECT_GE(p.v[2], 0);
    EXPECT_LE(p.v[0] / 4 + p.v[2] / 2, 1.0f + 1e-6f) << p.v[0] << "," << p.v[2];
  }
}

TEST_F(Peds, MovesFallBackThroughTheRemapTable) {
  tPed_record* ped = MakePed(0, 0);
  EXPECT_EQ(ped->state, kPed_walking);
  EXPECT_EQ(QuilmGetCurrentMoveId(ped->instance) - 1, 30);
  struct Case {
    int move;
    int crowd_a;
    int played;
    int state;
  } const cases[] = {
      {41, 0, 40, kPed_running},    // BLOKE has no move 41
      {2, 0, 0, kPed_panicking},    // 2, 1, then standing
      {93, 0, 94, kPed_impacting},  // lying alive falls back to lying dead
      {30, 1, 111, kPed_running},   // crowd mode A: 31, whose fallback is 30... 31 runs
  };
  for (const Case& c : cases) {
    gPeds_moves_a = c.crowd_a;
    StartPedMove(ped, c.move, -1, 0, 0, 1000,
                 c.move == 2    ? kPed_panicking
                 : c.move == 93 ? kPed_impacting
                                : kPed_running);
    gPeds_moves_a = 0;
    const int id = QuilmGetCurrentMoveId(ped->instance) - 1;
    if (c.crowd_a)
      EXPECT_TRUE(id == 30 || id == 111) << id;
    else
      EXPECT_EQ(id, c.played) << c.move;
    EXPECT_EQ(ped->state, c.state) << c.move;
  }
  // Every row of the table: the never-asked moves and the core ones.
  int core = 0, never = 0;
  for (const auto& row : kPed_move_remaps) core += row[0] == -2, never += row[0] == -3;
  EXPECT_EQ(core, 12);
  EXPECT_EQ(never, 63);
  EXPECT_EXIT(StartPedMove(ped, 7, -1, 0, 0, 0, -1), testing::ExitedWithCode(15),
              "Bad move \\(7\\) attempted for BLOKE");
  tQuilm_form* form = ped->instance->personality->form;
  for (int i = 0; i < form->move_count; ++i)
    if (form->moves[i].id == 72) form->moves[i].id = 99;
  EXPECT_EXIT(StartPedMove(ped, 72, -1, 0, 0, 0, -1), testing::ExitedWithCode(15),
              "Core move \\(72\\) missing for BLOKE");
  for (int i = 0; i < form->move_count; ++i)
    if (form->moves[i].id == 99) form->moves[i].id = 72;
}

TEST_F(Peds, TheHundredAndFirstRecordTakesTheLeastRecentlyUsed) {
  std::vector<tPed_record> peds(101);
  for (int i = 0; i < 100; ++i) TakePedProcessRecord(&peds[static_cast<size_t>(i)], 1000u + static_cast<uint32_t>(i));
  TakePedProcessRecord(&peds[3], 2000);  // used again
  peds[0].process->trail_open = 1;       // its owner's blood trail was open
  tPed_process_data* taken = TakePedProcessRecord(&peds[100], 2001);
  EXPECT_EQ(taken->trail_open, 0);  // the new owner starts a trail of its own
  EXPECT_EQ(taken, peds[100].process);
  EXPECT_EQ(peds[0].process, nullptr);  // the oldest lost it
  EXPECT_NE(peds[3].process, nullptr);
  EXPECT_EQ(taken->owner, &peds[100]);
  EXPECT_EQ(taken->scream_list, -1);
}

// Faces the cache tests hand out: count copies of a flat triangle under the origin.
int gTest_face_count = 1;
int FlatFaces(const qv_vector3&, const qv_vector3&, tCollision_face* faces, int capacity) {
  const int n = std::min(gTest_face_count, capacity);
  for (int i = 0; i < n; ++i) {
    tCollision_face& f = faces[i];
    f = {};
    f.corners[0] = {{-50, 0, -50}};
    f.corners[1] = {{-50, 0, 50}};
    f.corners[2] = {{50, 0, 0}};
    f.normal = {{0, 1, 0}};
  }
  return n;
}

tPed_record* Peds::ActivePedInView(const std::vector<float>& xs) {
  SetPedFaceSource(FlatFaces);
  gTest_face_count = 1;
  for (float x : xs) MakePed(x, 0);
  ShrinkPedArray();
  QvMatrix34Identity(&gProgram_state.camera_world_matrix);
  gProgram_state.camera_world_matrix.m[3][0] = 5.0f;
  gGame_clock.frame_time_stamp = 1000;
  StepAllPeds(40);
  return &gPeds[0];
}

TEST_F(Peds, CacheSlotsFollowTheFaceCountAndRunOut) {
  SetPedFaceSource(FlatFaces);
  std::vector<tPed_record*> peds;
  for (int i = 0; i < 42; ++i) peds.push_back(MakePed(0.5f * float(i % 6), 0));
  int looked = 0, changed = 0;
  qv_vector3 point{};
  gTest_face_count = 76;
  TakePedProcessRecord(peds[0], 10);
  tFace_cache_slot* big = RefreshPedFaceCache(peds[0], &looked, &changed, &point, 10);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->capacity, 75);
  EXPECT_EQ(big->count, 75);
  EXPECT_TRUE(gPed_cache_flags & kPed_cache_overflow);
  EXPECT_NE(big->ground, nullptr);
  EXPECT_EQ(looked, 1);
  // Staying inside the box on the same ground: no new query.
  EXPECT_EQ(RefreshPedFaceCache(peds[0], &looked, &changed, &point, 11), big);
  EXPECT_EQ(looked, 0);
  gTest_face_count = 3;
  for (int i = 1; i <= 40; ++i) {
    TakePedProcessRecord(peds[static_cast<size_t>(i)], 20);
    RefreshPedFaceCache(peds[static_cast<size_t>(i)], &looked, &changed, &point, 20);
    EXPECT_EQ(peds[static_cast<size_t>(i)]->process->face_cache->capacity, 5);
  }
  EXPECT_FALSE(gPed_cache_flags & kPed_cache_saturated);
  TakePedProcessRecord(peds[41], 20);
  RefreshPedFaceCache(peds[41], &looked, &changed, &point, 20);
  EXPECT_TRUE(gPed_cache_flags & kPed_cache_saturated);
  EXPECT_EQ(peds[1]->process->face_cache, nullptr);  // the least recently filled
}

// A wall across the probe, one parallel to it, and a boundary strip ahead.
tCollision_face gProbe_faces[3];
int ProbeFaces(const qv_vector3&, const qv_vector3&, tCollision_face* faces, int capacity) {
  const int n = std::min(3, capacity);
  std::copy(gProbe_faces, gProbe_faces + n, faces);
  return n;
}
tCollision_face Face(qv_vector3 a, qv_vector3 b, qv_vector3 c, qv_vector3 n, qv_material* m) {
  tCollision_face f{};
  f.corners[0] = a, f.corners[1] = b, f.corners[2] = c;
  f.normal = n;
  f.offset = QvVector3Dot(&n, &a);
  f.material = m;
  return f;
}

TEST_F(Peds, TheProbeFindsWallsAndBoundaries) {
  SetPedFaceSource(ProbeFaces);
  gProbe_faces[0] = Face({{-50, 0, -50}}, {{-50, 0, 50}}, {{50, 0, 0}}, {{0, 1, 0}}, pavement_);
  // A wall parallel to the probe (along +z), just beside the pedestrian.
  gProbe_faces[1] = Face({{0.02f, 0, 0.5f}}, {{0.02f, 1, 0.5f}}, {{0.02f, 0, 3}}, {{-1, 0, 0}}, pavement_);
  gProbe_faces[2] = Face({{-5, 0.001f, 2}}, {{5, 0.001f, 2}}, {{0, 0.001f, 4}}, {{0, 1, 0}}, road_);
  tPed_record* ped = MakePed(0, 0);
  TakePedProcessRecord(ped, 10);
  int looked = 0, changed = 0;
  qv_vector3 point{};
  RefreshPedFaceCache(ped, &looked, &changed, &point, 10);
  const qv_vector3 ahead{{0, 0, 1}};
  // The road is a boundary for a walker: its edge 2 units ahead.
  EXPECT_NEAR(ProbePedObstacles(ped, &ahead), 2.0f, 1e-4f);
  EXPECT_TRUE(ped->process->avoid_flags & kAvoid_boundary);
  // A non-zero value lets a runner through; the parallel wall then counts as 20 ahead.
  gPed_spawn_materials[0].boundaries[0].value = 2;
  ped->state = kPed_running;
  EXPECT_NEAR(ProbePedObstacles(ped, &ahead), 20.0f, 1e-4f);
  EXPECT_FALSE(ped->process->avoid_flags & kAvoid_boundary);
}

// Walking head on into a wall in a corner, a pedestrian tries one way along
// the wall and, finding the corner's other wall there, the other way round:
// whichever way it first drew, it turns to the open side.
TEST_F(Peds, HeadOnAtAWallTheOtherWayRoundIsTheFirstSideNegated) {
  SetPedFaceSource(ProbeFaces);
  gProbe_faces[0] = Face({{-50, 0, -50}}, {{-50, 0, 50}}, {{50, 0, 0}}, {{0, 1, 0}}, pavement_);
  gProbe_faces[1] = Face({{-5, 0, 1}}, {{5, 0, 1}}, {{0, 1, 1}}, {{0, 0, -1}}, pavement_);    // ahead
  gProbe_faces[2] = Face({{-1, 0, -5}}, {{-1, 0, 5}}, {{-1, 1, 0}}, {{1, 0, 0}}, pavement_);  // to the left (-x)
  MakePed(0, 0);
  ShrinkPedArray();
  tPed_record* ped = &gPeds[0];
  QvMatrix34Identity(&gProgram_state.camera_world_matrix);
  gProgram_state.camera_world_matrix.m[3][0] = 5.0f;
  uint32_t now = 1000;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    if (ped->process) {
      ped->process->turn_start = 0;
      ped->process->probe_direction = {};
      TurnPedNow(ped, {{0, 0, 1}}, nullptr);
    }
    SeedPedRandom(seed);
    gGame_clock.frame_time_stamp = now += 40;
    StepAllPeds(40);
    ASSERT_NE(ped->process, nullptr);
    EXPECT_GT(ped->process->heading_target.v[0], 0.9f) << seed;
  }
}

TEST_F(Peds, OnlyAFastBodyOnCourseFrightens) {
  SetPedFaceSource(FlatFaces);
  gTest_face_count = 1;
  tPed_record* ped = MakePed(0, 0);
  TakePedProcessRecord(ped, 10);
  int looked = 0, changed = 0;
  qv_vector3 point{};
  RefreshPedFaceCache(ped, &looked, &changed, &point, 10);
  tCollision_object body{};
  body.shapes = ZoltNewBoxShape(0);
  body.local_bounds = {{{-0.2f, 0, -0.4f}}, {{0.2f, 0.2f, 0.4f}}};
  body.mass = 1;
  QvMatrix34Identity(&body.matrix);
  body.matrix.m[3][0] = -3;
  body.matrix.m[3][1] = 1;  // a body riding above the pedestrian's middle
  ASSERT_EQ(ZoltAddBody(&body), 0);
  body.radius_squared = 0.2f;
  struct Case {
    float speed;
    int state;
  } const cases[] = {{0.99f, kPed_walking}, {8.0f, kPed_panicking}};
  for (const Case& c : cases) {
    body.velocity = {{c.speed, 0, 0}};
    CheckPedThreats(ped, 100);
    EXPECT_EQ(ped->state, c.state) << c.speed;
  }
  EXPECT_TRUE(ped->process->avoid_flags & kAvoid_threat);
  // What it avoids lies along the unit vector from the body to it, height and all.
  const float* root = QuilmGetInstanceMatrix(ped->instance)->m[3];
  qv_vector3 away{{root[0] + 3, root[1] - 1, root[2]}};
  QvVector3Normalise(&away, &away);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(ped->process->avoid_normal.v[k], away.v[k], 1e-5f) << k;
  // It faces the car as it panics.
  EXPECT_LT(PedFacing(ped).v[0], -0.9f);
  ZoltRemoveBody(&body);
  ZoltFreeShapeList(body.shapes);
}

TEST_F(Peds, MoveEndsLeadToTheNextMove) {
  tPed_record* ped = MakePed(0, 0);
  TakePedProcessRecord(ped, 10);
  struct Case {
    int ended;
    int alive;
    int next;  // as BLOKE plays it
    int state;
    int run_speed;
  } const cases[] = {
      {2, 1, 40, kPed_running, 100},                                   // 41, played as 40
      {13, 1, 40, kPed_running, 100}, {90, 1, 72, kPed_impacting, 0},  // 97, played as 72
      {97, 1, 94, kPed_impacting, 0},                                  // 93, played as 94
      {97, 0, 94, kPed_impacting, 0}, {30, 1, 30, kPed_walking, 0},    // no change
  };
  for (const Case& c : cases) {
    ped->hit_points = static_cast<int8_t>(c.alive ? 100 : 0);
    StartPedMove(ped, c.ended, -1, 0, 0, 10, kPed_walking);
    ped->state = kPed_walking;
    ped->process->run_speed = 0;
    ChooseNextPedMove(ped->instance);
    EXPECT_EQ(QuilmGetCurrentMoveId(ped->instance) - 1, c.next) << c.ended;
    EXPECT_EQ(ped->state, c.state) << c.ended;
    EXPECT_EQ(ped->process->run_speed, c.run_speed) << c.ended;
  }
}

TEST_F(Peds, ActivityWaitsOutsideTheNoPopBoxUnlessRescanned) {
  SetPedFaceSource(FlatFaces);
  gTest_face_count = 1;
  tPed_record* ped = MakePed(0, 0);
  ShrinkPedArray();
  ped = &gPeds[0];
  QvMatrix34Identity(&gProgram_state.camera_world_matrix);
  gProgram_state.camera_world_matrix.m[3][0] = 1.0f;  // inside the no-pop box (1.5)
  gGame_clock.frame_time_stamp = 1000;
  StepAllPeds(40);
  EXPECT_FALSE(ped->flags & kPed_flag_active);
  RequestPedRescan();
  StepAllPeds(40);
  EXPECT_TRUE(ped->flags & kPed_flag_active);
  EXPECT_EQ(gActive_ped_count, 1);
  // A car's blow and a wall pin it only within one frame.
  ped->flags |= kPed_flag_car_hit | kPed_flag_hit_wall;
  StepAllPeds(40);
  EXPECT_FALSE(ped->flags & (kPed_flag_car_hit | kPed_flag_hit_wall));
  // Running: the speed value falls by 0.09 a millisecond to 30, about 0.8 s.
  StartPedMove(ped, 41, 100, 0, 0, 1040, kPed_running);
  ped->process->run_speed = 100;
  ped->process->run_decay = 0.09f;
  int frames = 0;
  while (ped->process->run_speed != 0 && frames < 100) {
    gGame_clock.frame_time_stamp += 40;
    StepAllPeds(40);
    ++frames;
    if (frames == 1) {
      EXPECT_EQ(ped->process->run_speed, 96);
    }
  }
  EXPECT_EQ(frames, 18);  // 0.72 s: 96.4 is 96, 92.4 is 92...
  EXPECT_EQ(ped->instance->frame_period, 30);
  // Far from the viewpoint it is given up again.
  gProgram_state.camera_world_matrix.m[3][0] = 100.0f;
  gGame_clock.frame_time_stamp += 40;
  StepAllPeds(40);
  EXPECT_FALSE(ped->flags & kPed_flag_active);
  EXPECT_EQ(ped->instance->actor_set, -1);
}

// Under the time scale every move plays at its speed over the divisor, one
// at its own period too (move 2 plays as standing, 0); a divisor of 0 leaves
// the value to the frozen library.
TEST_F(Peds, TheTimeScaleDividesEveryMovesPeriod) {
  tPed_record* ped = MakePed(0, 0);
  StartPedMove(ped, 0, -1, 0, 0, 1000, -1);
  const int own = ped->instance->frame_period;
  ASSERT_GT(own, 1);
  struct Case {
    float divisor;
    int speed;
    int period;
  } const cases[] = {
      {0.5f, -1, 2 * own}, {2.0f, -1, own / 2}, {4.0f, 100, 25}, {0.5f, 100, 200}, {0.0f, 100, 100}, {1.0f, -1, own},
  };
  for (const Case& c : cases) {
    gPed_time_scale = c.divisor;
    StartPedMove(ped, 30, 50, 0, 0, 1000, -1);  // another move first, so the next one starts afresh
    StartPedMove(ped, 2, c.speed, 0, 0, 1000, -1);
    EXPECT_EQ(QuilmGetCurrentMoveId(ped->instance) - 1, 0);
    EXPECT_EQ(ped->instance->frame_period, c.period) << c.divisor << " " << c.speed;
  }
  gPed_time_scale = 1.0f;
}

// A turn at once that swings the body's rows round gives the physics the new
// rows and tells it so; a slight one leaves them.
TEST_F(Peds, ATurnThatSwingsTheBodyRoundRenewsItsRows) {
  tPed_record* ped = ActivePedInView();
  tQuilm_body* body = QuilmGetMainBody(ped->instance);
  ASSERT_NE(body, nullptr);
  ASSERT_NE(body->actor, nullptr);
  const qv_vector3 facing = PedFacing(ped);
  struct Case {
    float degrees;
    bool renewed;
  } const cases[] = {{10, false}, {180, true}};
  for (const Case& c : cases) {
    body->flags &= ~kZolt_body_touched_world_before;
    const qv_matrix34 before = body->matrix;
    const float a = c.degrees * 3.14159265f / 180.0f;
    const qv_vector3 d{{facing.v[0] * std::cos(a) + facing.v[2] * std::sin(a), 0,
                        facing.v[2] * std::cos(a) - facing.v[0] * std::sin(a)}};
    SetPedHeading(ped, d, 0, 1040);
    EXPECT_EQ((body->flags & kZolt_body_touched_world_before) != 0, c.renewed) << c.degrees;
    const qv_matrix34& expected = c.renewed ? body->actor->t.t.mat : before;
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(body->matrix.m[r][k], expected.m[r][k]) << c.degrees;
  }
}

// A pedestrian out of range for a frame keeps its working record: coming
// back it still bleeds from its stumps, the player's hits and the rewards
// paid for it stand, and a drowning goes on from when it began.
TEST_F(Peds, AWorkingRecordOutlivesAFrameOutOfRange) {
  tPed_record* ped = ActivePedInView();
  tPed_process_data* p = ped->process;
  ASSERT_NE(p, nullptr);
  p->stump_bleed[3] = 7;
  p->reward_flags = 4;
  p->player_hits = 33;
  gProgram_state.camera_world_matrix.m[3][0] = 100.0f;
  gGame_clock.frame_time_stamp += 40;
  StepAllPeds(40);
  ASSERT_FALSE(ped->flags & kPed_flag_active);
  EXPECT_EQ(ped->process, p);
  gProgram_state.camera_world_matrix.m[3][0] = 5.0f;
  gGame_clock.frame_time_stamp += 40;
  StepAllPeds(40);
  ASSERT_TRUE(ped->flags & kPed_flag_active);
  EXPECT_EQ(ped->process, p);
  EXPECT_EQ(p->stump_bleed[3], 7);
  EXPECT_EQ(p->reward_flags, 4);
  EXPECT_EQ(p->player_hits, 33);
}

// The sample form has bodies for 30 figures. One that leaves the range gives
// its body back only after the frame's active pedestrians have stepped, so
// one coming near in the same frame waits for the next to take it.
TEST_F(Peds, AFigureLeftBehindServesAnotherTheNextFrame) {
  std::vector<float> xs{-10};
  for (int i = 1; i < 30; ++i) xs.push_back(0.1f * float(i));
  xs.push_back(26);
  ActivePedInView(xs);
  tPed_record& leaving = gPeds[0];
  tPed_record& coming = gPeds[30];
  ASSERT_EQ(gActive_ped_count, 30);
  ASSERT_FALSE(coming.flags & kPed_flag_active);
  gProgram_state.camera_world_matrix.m[3][0] = 11.0f;
  gGame_clock.frame_time_stamp += 40;
  StepAllPeds(40);
  EXPECT_EQ(gActive_ped_count, 29);
  EXPECT_EQ(leaving.instance->actor_set, -1);
  EXPECT_FALSE(coming.flags & kPed_flag_active);
  EXPECT_EQ(coming.instance->actor_set, -1);
  gGame_clock.frame_time_stamp += 40;
  StepAllPeds(40);
  EXPECT_EQ(gActive_ped_count, 30);
  EXPECT_TRUE(coming.flags & kPed_flag_active);
  EXPECT_EQ(coming.instance->physics_mode, kQuilm_passive_simple);
}

// In the replay a figure whose working record went to another borrows the
// dummy for its step, which keeps it on the ground; one that finds no ground
// there neither falls nor leaves play, and a crowd power-up of the race's
// present starts it no move. Back in the race it takes a record of the pool
// again, and the pedestrians' random numbers are where the race left them.
TEST_F(Peds, TheReplayStepKeepsFiguresOnTheGroundWithTheDummyRecord) {
  tPed_record* ped = ActivePedInView();
  ASSERT_TRUE(ped->flags & kPed_flag_active);
  ped->process->owner = nullptr;
  ped->process = nullptr;
  const uint32_t random = PedRandomState();
  PedsEnterReplay();
  float& height = QuilmGetInstanceMatrix(ped->instance)->m[3][1];
  const float on_ground = height;
  const int gone = gGone_ped_count;
  const int move = ped->move;
  gPeds_moves_a = 1;
  gGame_clock.replay_playing = 1;
  gGame_clock.replay_clock = 1040;
  struct Case {
    float raised;
    float expected;
  } const cases[] = {{0.2f, on_ground}, {2.0f, on_ground + 2.0f}};
  for (const Case& c : cases) {
    height = on_ground + c.raised;
    gGame_clock.replay_clock += 40;
    StepAllPeds(40);
    EXPECT_NEAR(height, c.expected, 1e-3f) << c.raised;
    EXPECT_EQ(ped->process, &gPed_dummy_process) << c.raised;
    EXPECT_FALSE(ped->flags & kPed_flag_gone) << c.raised;
    EXPECT_EQ(ped->instance->physics_mode, kQuilm_passive_simple) << c.raised;
    EXPECT_EQ(ped->move, move) << c.raised;
  }
  gPeds_moves_a = 0;
  EXPECT_EQ(gGone_ped_count, gone);
  for (const tPed_process_data& p : gPed_process_pool) EXPECT_NE(p.owner, ped);
  gGame_clock.replay_playing = 0;
  PedsLeaveReplay();
  EXPECT_EQ(PedRandomState(), random);
  height = on_ground;
  gGame_clock.frame_time_stamp += 40;
  StepAllPeds(40);
  ASSERT_NE(ped->process, nullptr);
  EXPECT_NE(ped->process, &gPed_dummy_process);
  EXPECT_EQ(ped->process->owner, ped);
}

// Left, the replay gives each pedestrian back its record and its figure's
// place, facing and motion as the race had them: the replay's records set
// the move the figure played (the personality's fallback for the one the
// race asked for) and a facing with the world's up, and its frames step the
// moves by the replay's own periods, a fraction of a frame elsewhere.
TEST_F(Peds, LeftTheReplayGivesEachPedestrianBackAsTheRaceHadIt) {
  tPed_record* ped = ActivePedInView();
  tQuilm_char_instance* inst = ped->instance;
  gGame_clock.frame_time_stamp += 13;
  StepAllPeds(13);
  ped->flags |= kPed_flag_hit_wall;
  const tPed_record record = *ped;
  const tQuilm_char_instance figure = *inst;
  const qv_matrix34 root = *QuilmGetInstanceMatrix(inst);
  PedsEnterReplay();
  gGame_clock.replay_playing = 1;
  // Back a few frames and forwards to where the race stood, playing the
  // facing and the move the race recorded.
  const uint32_t now = gGame_clock.frame_time_stamp;
  gGame_clock.replay_clock = now;
  for (const int32_t period : {-27, -27, 27, 27}) {
    gGame_clock.replay_clock += static_cast<uint32_t>(period);
    StepAllPeds(static_cast<uint32_t>(std::abs(period)));
  }
  const tPipe_ped_direction facing{figure.direction};
  RestorePedChunk(ePipe_chunk_ped_direction, 0, &facing, 0);
  tPipe_ped_move move{};
  move.new_move = static_cast<int16_t>(QuilmGetCurrentMoveId(inst) - 1);
  move.previous_move = -1;
  move.new_state = -1;
  move.new_position = move.previous_position = record.position;
  move.matrix = root;
  RestorePedChunk(ePipe_chunk_ped_move, reinterpret_cast<uintptr_t>(ped), &move, 0);
  gGame_clock.replay_playing = 0;
  PedsLeaveReplay();
  EXPECT_EQ(ped->move, record.move);
  EXPECT_EQ(ped->flags, record.flags);
  EXPECT_EQ(inst->frame_fraction, figure.frame_fraction);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(inst->direction.v[k], figure.direction.v[k]) << k;
    EXPECT_EQ(inst->up.v[k], figure.up.v[k]) << k;
    EXPECT_EQ(inst->velocity.v[k], figure.velocity.v[k]) << k;
    for (int r = 0; r < 4; ++r) EXPECT_EQ(QuilmGetInstanceMatrix(inst)->m[r][k], root.m[r][k]) << r << k;
  }
}

// A race's set-up asks for the rescan before it clears the pedestrians: the
// request waits for the race's first step, which takes in a pedestrian
// already inside the no-pop box round the camera.
TEST_F(Peds, TheRescanAskedForAtSetUpOutlivesTheClearing) {
  SetPedFaceSource(FlatFaces);
  gTest_face_count = 1;
  RequestPedRescan();
  ClearPedsForRace();
  MakePed(0, 0);
  ShrinkPedArray();
  QvMatrix34Identity(&gProgram_state.camera_world_matrix);
  gProgram_state.camera_world_matrix.m[3][0] = 1.0f;  // inside the no-pop box (1.5)
  gGame_clock.frame_time_stamp = 1000;
  StepAllPeds(40);
  EXPECT_TRUE(gPeds[0].flags & kPed_flag_active);
}

// A rescan asked for while the track holds no pedestrians is used up by the
// next step all the same: it does not wait for pedestrians to take in.
TEST_F(Peds, TheRescanLastsOneStepWithNoPedestrians) {
  SetPedFaceSource(FlatFaces);
  gTest_face_count = 1;
  QvMatrix34Identity(&gProgram_state.camera_world_matrix);
  gProgram_state.camera_world_matrix.m[3][0] = 1.0f;  // inside the no-pop box (1.5)
  gGame_clock.frame_time_stamp = 1000;
  RequestPedRescan();
  StepAllPeds(40);  // no pedestrians
  MakePed(0, 0);
  ShrinkPedArray();
  gGame_clock.frame_time_stamp += 40;
  StepAllPeds(40);
  EXPECT_FALSE(gPeds[0].flags & kPed_flag_active);
}

// Panic spreads on a panic-scan frame from a running pedestrian to a walking
// one within 3 units: it panics and runs from now, but has not turned to a
// threat itself, so its last flight stays as it was.
TEST_F(Peds, PanicCaughtFromANeighbourIsNoFlightOfItsOwn) {
  tPed_record* walker = ActivePedInView({0, 1});
  ASSERT_TRUE(gPeds[0].flags & gPeds[1].flags & kPed_flag_active);
  gPeds[1].state = kPed_running;
  walker->last_flee = 7;
  gGame_clock.frame_time_stamp = 1300;  // the next panic scan
  StepAllPeds(40);
  EXPECT_EQ(walker->state, kPed_panicking);
  EXPECT_EQ(walker->running_since, GetGameTime());
  EXPECT_EQ(walker->last_flee, 7u);
}

// A random turn is through an angle from 10 degrees to the move style's
// largest turn, which may be smaller.
TEST_F(Peds, RandomTurnsReachTheStylesLargestTurnBelowTenDegrees) {
  gPed_settings.move_styles[0].max_turn = 910;  // 5 degrees
  tPed_record* ped = ActivePedInView();
  ASSERT_TRUE(ped->flags & kPed_flag_active);
  float smallest = 180;
  for (int i = 0; i < 8; ++i) {
    const qv_vector3 before = PedFacing(ped);
    ped->process->turn_start = 0;
    ped->process->next_random_turn = GetGameTime();
    gGame_clock.frame_time_stamp += 40;
    StepAllPeds(40);
    ASSERT_TRUE(ped->process->turn_start) << i;
    const float degrees =
        std::acos(std::clamp(QvVector3Dot(&before, &ped->process->heading_target), -1.0f, 1.0f)) * 180.0f / 3.14159265f;
    EXPECT_GE(degrees, 4.9f) << i;
    EXPECT_LE(degrees, 10.1f) << i;
    smallest = std::min(smallest, degrees);
  }
  EXPECT_LT(smallest, 9.0f);
}

// Each step stops a corpse's move, or while the dead twitch is set starts it
// again at minus that value; the electrocution move plays on to its end.
TEST_F(Peds, TheDeadLieStillOrTwitchButTheElectrocutedPlayOn) {
  tPed_record* ped = ActivePedInView();
  ASSERT_TRUE(ped->flags & kPed_flag_active);
  const auto step = [&] {
    gGame_clock.frame_time_stamp += 40;
    StepAllPeds(40);
  };
  ped->hit_points = 0;
  StartPedMove(ped, 94, -1, 0, 0, 1000, kPed_dead);
  ped->state = kPed_dead;
  ASSERT_NE(ped->instance->frame_period, 0);
  step();
  EXPECT_EQ(ped->instance->frame_period, 0);
  gPed_dead_twitch = 3;
  step();
  const int own = ped->instance->personality->form->moves[ped->instance->current_move].move->frame_period;
  EXPECT_EQ(ped->instance->frame_period, std::clamp(3 * own, 0, 65535));
  gPed_dead_twitch = 0;
  step();
  EXPECT_EQ(ped->instance->frame_period, 0);
  StartPedMove(ped, 113, -1, 0, 0, gGame_clock.frame_time_stamp, kPed_dead);
  const int electrocuted = ped->instance->frame_period;
  ASSERT_NE(electrocuted, 0);
  step();
  EXPECT_EQ(ped->instance->frame_period, electrocuted);
  // The living are left alone.
  ped->hit_points = 50;
  ped->state = kPed_walking;
  StartPedMove(ped, 30, 40, 0, 0, gGame_clock.frame_time_stamp, kPed_walking);
  step();
  EXPECT_NE(ped->instance->frame_period, 0);
}

// The last collision pass held body up against a face of normal (world
// frame): the contact the physics keeps for its friction until the next pass.
void RestOn(tCollision_object* body, const qv_vector3* normal) {
  auto* world = const_cast<tZolt_world*>(ZoltGetWorld());
  world->friction_count = 0;
  if (!normal) return;
  tCollision_contact& c = world->friction_list[0];
  c = {};
  c.body = body;
  for (int k = 0; k < 3; ++k)
    c.normal_a.v[k] = QvVector3Dot(normal, reinterpret_cast<const qv_vector3*>(body->matrix.m[k]));
  world->friction_count = 1;
}

// A ragdoll the physics lets go of: upright it gets up (unless both legs
// are gone), lying on what holds it up it rolls over, and after its rolls
// it dies where it lies, except under the no-kill power-up. With nothing
// under it, it is not lying on anything: it gets up.
TEST_F(Peds, ComingToRestRollsDiesOrGetsUp) {
  const qv_vector3 up{{0, 1, 0}};
  qv_matrix34 upright, on_side;
  QvMatrix34Identity(&upright);
  QvMatrix34RotateZ(&on_side, QvDegreesToAngle(90));
  float x = 0;
  auto Ragdoll = [&] {
    tPed_record* ped = MakePed(x++, 0);
    TakePedProcessRecord(ped, 10);
    EXPECT_EQ(QuilmTakeFreeActorSet(ped->instance), 0);
    SetPedPhysicsMode(ped, kQuilm_active_simple, 10);
    return ped;
  };
  // Comes to rest in pose m on support (none: NULL): 1 when let go.
  auto Halt = [&](tPed_record* ped, const qv_matrix34& m, const qv_vector3* support) {
    tQuilm_body* body = QuilmGetMainBody(ped->instance);
    qv_matrix34 at = m;
    for (int k = 0; k < 3; ++k) at.m[3][k] = ped->position.v[k];
    ZoltSetBodyAndActorMatrix(body, &at);
    body->flags |= kZolt_body_touched_world;
    body->angular_velocity = {};
    RestOn(body, support);
    return QuilmBodyHalted(ped->instance);
  };
  tPed_record* ped = Ragdoll();
  const qv_bounds3& b = QuilmGetMainBody(ped->instance)->local_bounds;
  ASSERT_GT(b.max.v[1] - b.min.v[1], b.max.v[0] - b.min.v[0]);  // long along y
  EXPECT_EQ(Halt(ped, upright, &up), 1);
  EXPECT_EQ(ped->state, kPed_getting_up);
  EXPECT_EQ(ped->move, 81);
  EXPECT_EQ(ped->instance->physics_mode, kQuilm_passive_simple);
  tPed_record* legless = Ragdoll();
  legless->instance->bone_mask = kPed_bone_3_detached | kPed_bone_5_detached;
  EXPECT_EQ(Halt(legless, upright, &up), 1);
  EXPECT_EQ(legless->move, 93);
  EXPECT_EQ(legless->state, kPed_impacting);
  legless->instance->bone_mask = 0;
  tPed_record* unsupported = Ragdoll();
  EXPECT_EQ(Halt(unsupported, on_side, nullptr), 1);
  EXPECT_EQ(unsupported->state, kPed_getting_up);
  // Lying on its side: three rolls, each a spin from the body's long axis.
  tPed_record* lying = Ragdoll();
  for (int roll = 0; roll < 3; ++roll) {
    EXPECT_EQ(Halt(lying, on_side, &up), 0) << roll;
    EXPECT_TRUE(lying->instance->physics_mode & kQuilm_physics_active) << roll;
    EXPECT_GT(QvVector3Length(&QuilmGetMainBody(lying->instance)->angular_velocity), 0.0f) << roll;
    EXPECT_EQ(QuilmGetMainBody(lying->instance)->asleep, 0) << roll;
  }
  EXPECT_EQ(lying->process->roll_count, 3);
  EXPECT_EQ(Halt(lying, on_side, &up), 1);
  EXPECT_EQ(lying->hit_points, 0);
  EXPECT_EQ(lying->state, kPed_dead);
  EXPECT_EQ(lying->move, 93);  // it dies lying as the living lie
  // Unkillable, it gets up after its rolls instead.
  gPeds_unkillable = 1;
  tPed_record* tough = Ragdoll();
  for (int roll = 0; roll < 3; ++roll) EXPECT_EQ(Halt(tough, on_side, &up), 0) << roll;
  EXPECT_EQ(Halt(tough, on_side, &up), 1);
  gPeds_unkillable = 0;
  EXPECT_EQ(tough->hit_points, 100);
  EXPECT_EQ(tough->state, kPed_getting_up);
  RestOn(nullptr, nullptr);
  for (int i = 0; i < gPed_count; ++i) SetPedPhysicsMode(&gPeds[i], kQuilm_physics_off, 0);
}

// The root body moving: it tumbles from its own velocity above 0.1; the
// lying move keeps pace with it, half as slow again in water; there the
// living struggle, spinning and pushed back under the surface, while the
// dead float as they are.
TEST_F(Peds, AMovingBodyTumblesAndTheLivingStruggleInWater) {
  tSpecial_volume water{};
  water.kind = kVolume_plane;
  water.matrix[0][1] = 1;
  water.matrix[1][0] = 10;  // everything below y = 10
  water.gravity_multiplier = 0.5f;
  tPed_record* ped = MakePed(0, 0);
  TakePedProcessRecord(ped, 10);
  ASSERT_EQ(QuilmTakeFreeActorSet(ped->instance), 0);
  SetPedPhysicsMode(ped, kQuilm_active_simple, 10);
  tQuilm_body* body = QuilmGetMainBody(ped->instance);
  body->flags |= kZolt_body_touched_world;
  auto Moved = [&](const qv_vector3& v) {
    body->velocity = v;
    body->angular_velocity = {};
    PedBodyMoved(ped->instance, body, 0);
    return QvVector3Length(&body->angular_velocity);
  };
  EXPECT_EQ(Moved({{0.09f, 0, 0}}), 0.0f);
  EXPECT_GT(Moved({{2, 0, 0}}), 0.0f);
  StartPedMove(ped, 93, -1, 0, 0, 10, kPed_impacting);
  for (int wet = 0; wet < 2; ++wet) {
    gProgram_state.special_volume_count = wet;
    gProgram_state.special_volumes = wet ? &water : nullptr;
    for (int i = 0; i < 20; ++i) {
      Moved({{0, 0, -1}});  // the lying move's value: 25 x 0.6..1.4 over the speed, at least 20
      const int period = ped->instance->frame_period;
      EXPECT_GE(period, wet ? 30 : 20) << wet;
      EXPECT_LE(period, wet ? 52 : 35) << wet;
    }
  }
  Moved({});
  EXPECT_EQ(ped->instance->frame_period, 0);  // at rest
  // In the water (still, partly above the surface) the living struggle.
  body->immersion = 0.5f;
  EXPECT_GT(Moved({}), 0.0f);
  EXPECT_LE(body->velocity.v[1], 0.0f);
  EXPECT_GE(body->velocity.v[1], -0.3f);
  ped->hit_points = 0;
  EXPECT_EQ(Moved({}), 0.0f);
  EXPECT_EQ(body->velocity.v[1], 0.0f);
  gProgram_state.special_volume_count = 0;
  gProgram_state.special_volumes = nullptr;
  SetPedPhysicsMode(ped, kQuilm_physics_off, 0);
}

// What the pedestrians tell the head-up display and the race.
struct tPed_award_log {
  std::vector<int> announcements;
  int credits = 0;
  int race_over = -1;
  int race_over_calls = 0;
} gPed_awards;

class PedImpacts : public Peds {
 protected:
  void SetUp() override {
    Peds::SetUp();
    gPed_awards = {};
    gHeadup_calls.new_announcement = [](int n) { gPed_awards.announcements.push_back(n); };
    gHeadup_calls.award_credits = [](int c) { gPed_awards.credits += c; };
    gRace_calls.race_over = [](int reason) -> int32_t {
      gPed_awards.race_over = reason;
      ++gPed_awards.race_over_calls;
      return 1;
    };
    car_.driver = kDriver_local_player;
    car_body_.owner_kind = 1;
    car_body_.owner = static_cast<tPhysical_head*>(&car_);
    QvMatrix34Identity(&car_body_.matrix);
  }
  void TearDown() override {
    ResetUpCalls();
    Peds::TearDown();
  }
  // Two pedestrians 3 units apart, the array shrunk to them (a replay key
  // names one of the array).
  std::pair<tPed_record*, tPed_record*> TwoPeds() {
    MakePed(0, 0);
    MakePed(3, 0);
    ShrinkPedArray();
    return {&gPeds[0], &gPeds[1]};
  }
  // A pedestrian with its working record, killed by the player's car at time t.
  tPed_record* Victim(float x, uint32_t t) {
    tPed_record* ped = MakePed(x, 0);
    TakePedProcessRecord(ped, t);
    ped->process->attacker = &car_;
    return ped;
  }
  // A camera of 90 degrees at the origin, seeing from 1 to 100 ahead.
  static qv_actor* BoltCamera() {
    qv_actor* camera = QvActorAllocate(QV_ACTOR_CAMERA, nullptr);
    auto* lens = static_cast<qv_camera*>(camera->type_data);
    lens->field_of_view = QvDegreesToAngle(90);
    lens->hither_z = 1;
    lens->yon_z = 100;
    lens->aspect = 1;
    return camera;
  }
  tCar_spec car_{};
  tCollision_object car_body_{};
};

TEST_F(PedImpacts, LimbsComeOffByWholeDamageUnitsWithTheirChildren) {
  gPed_settings.limb_loss_chance = 100;
  gPed_settings.damage_unit = 30;
  tPed_record* ped = MakePed(0, 0);
  ASSERT_EQ(QuilmTakeFreeActorSet(ped->instance), 0);
  auto Bones = [&] { return __builtin_popcount(ped->instance->bone_mask); };
  // Just under one unit: nothing; exactly one: one bone (and those below it).
  EXPECT_EQ(DamagePed(ped, 29, -1, -1, &car_body_), 0);
  EXPECT_EQ(Bones(), 0);
  EXPECT_EQ(ped->hit_points, 71);
  DamagePed(ped, 30, -1, -1, &car_body_);
  EXPECT_TRUE(Bones() == 1 || Bones() == 4) << Bones();  // one limb, or the torso with its three
  // The torso takes the head and both arms along: four in all.
  tPed_record* other = MakePed(1, 0);
  ASSERT_EQ(QuilmTakeFreeActorSet(other->instance), 0);
  EXPECT_EQ(SeverPedLimb(other, 1), 4);
  EXPECT_EQ(other->instance->bone_mask, 0x1Eu);
  EXPECT_EQ(SeverPedLimb(other, 2), 0);  // already off
  // Without the head a humanoid dies whatever the damage.
  EXPECT_EQ(DamagePed(other, 1, -1, 94, nullptr), 1);
  EXPECT_EQ(other->hit_points, 0);
  // The dead lose limbs as the living do: hit again, the corpse comes apart.
  const int bones = other->instance->personality->form->bone_count;
  EXPECT_EQ(DamagePed(other, 30 * 200, -1, 94, &car_body_), 1);
  EXPECT_EQ(other->instance->bone_mask, (1u << bones) - 2);
  // Damage beyond an int is clamped, not wrapped.
  tPed_record* third = MakePed(2, 0);
  HitPedWithCar(nullptr, nullptr, nullptr, 1e30f, nullptr);
  EXPECT_EQ(third->hit_points, 100);
}

// A car's first blow knocks a standing figure over: the physics reports it
// to the bone library, whose impact damages the figure, and the contact
// deals its own damage besides.
TEST_F(PedImpacts, TheFirstHitOfACarDamagesByTheImpactAndTheContact) {
  gPed_settings.limb_loss_chance = 0;
  tPed_record* ped = Victim(0, 10);
  ASSERT_EQ(QuilmTakeFreeActorSet(ped->instance), 0);
  ASSERT_NE(QuilmGoPhysical(ped->instance, 0, 0, -1), 21);
  ped->flags |= kPed_flag_active | kPed_flag_active_one_frame | kPed_flag_active_frames;
  tCollision_object bone{};
  bone.owner_kind = kQuilm_owner_simple;
  bone.owner = ped->instance;
  car_body_.mass = 1;
  car_body_.velocity = {{0.5f, 0, 0}};  // a blow of 12.5
  const qv_vector3 at{{0, 0.1f, 0}};
  EXPECT_EQ(PedBodyCollided(ped->instance, &car_body_), 0);  // its bodies set moving here
  ASSERT_TRUE(ped->instance->physics_mode & kQuilm_physics_active);
  EXPECT_EQ(ped->hit_points, 100 - 12);
  HitPedWithCar(&bone, &car_body_, nullptr, 3000, &at);  // the contact's own damage: 60
  EXPECT_EQ(ped->hit_points, 100 - 12 - 60);
  // The contact deals its damage whatever the figure's mode; waking it is
  // the physics' report, not the contact's.
  tPed_record* standing = Victim(5, 10);
  ASSERT_EQ(QuilmTakeFreeActorSet(standing->instance), 0);
  ASSERT_NE(QuilmGoPhysical(standing->instance, 0, 0, -1), 21);
  standing->flags |= kPed_flag_active | kPed_flag_active_one_frame | kPed_flag_active_frames;
  bone.owner = standing->instance;
  HitPedWithCar(&bone, &car_body_, nullptr, 3000, &at);
  EXPECT_EQ(standing->hit_points, 100 - 60);
  EXPECT_FALSE(standing->instance->physics_mode & kQuilm_physics_active);
  SetPedPhysicsMode(ped, kQuilm_physics_off, 0);
  SetPedPhysicsMode(standing, kQuilm_physics_off, 0);
}

// A push and the end of an electrocution launch the body: its rest flag is
// cleared and its time stamp is the end of the physics sub-step.
TEST_F(PedImpacts, PushedAndElectrocutedBodiesTakeTheSubStepsEnd) {
  tPed_record* pushed = ActivePedInView({0, 2});
  tPed_record* shocked = &gPeds[1];
  tQuilm_body* body = QuilmGetMainBody(pushed->instance);
  ASSERT_TRUE(body);
  auto* world = const_cast<tZolt_world*>(ZoltGetWorld());
  world->clock = 4000;
  car_.pos = {{-0.5f, 0, 0}};
  ASSERT_TRUE(PushPedsNear(&car_, 1, 1, 0.2f, 1));  // only the first is in reach
  EXPECT_TRUE(pushed->instance->physics_mode & kQuilm_physics_active);
  EXPECT_EQ(body->asleep, 0);
  EXPECT_EQ(body->step_stamp, 4040u);
  EXPECT_FALSE(shocked->instance->physics_mode & kQuilm_physics_active);
  // The electrocution's end throws the second down.
  world->clock = 8000;
  body = QuilmGetMainBody(shocked->instance);
  ASSERT_TRUE(body);
  StartPedMove(shocked, 113, -1, 0, 0, 1000, kPed_dead);
  ChooseNextPedMove(shocked->instance);
  EXPECT_TRUE(shocked->instance->physics_mode & kQuilm_physics_active);
  EXPECT_EQ(body->asleep, 0);
  EXPECT_EQ(body->step_stamp, 8040u);
  for (int i = 0; i < gPed_count; ++i) SetPedPhysicsMode(&gPeds[i], kQuilm_physics_off, 0);
}

// A dead body coming to rest: its move stops (or runs slowly backwards
// while the dead twitch), it is out of the water, and three bodies in four
// get a pool of blood under their root, never a second one.
TEST_F(PedImpacts, ADeadBodyAtRestLiesStillOutOfTheWaterOverItsPool) {
  static std::vector<const qv_actor*> pools;
  pools.clear();
  gCar_calls.queue_oil_spill = [](tCar_spec* car, qv_actor* actor, qv_model*, uint32_t, float, float, float, float,
                                  float, float, float, float, float, qv_material* material, qv_material*) {
    EXPECT_EQ(car, nullptr);
    EXPECT_EQ(material, QvMaterialFind("ROAD.MAT"));
    pools.push_back(actor);
  };
  gPed_settings.giblets.spill.material = road_;
  // A figure at rest in the world as it stands: upright, no rolling.
  auto Body = [](tPed_record* ped) -> tQuilm_body& {
    EXPECT_EQ(QuilmTakeFreeActorSet(ped->instance), 0);
    EXPECT_EQ(QuilmGoPhysical(ped->instance, 0, 0, -1), 0);
    return *QuilmGetMainBody(ped->instance);
  };
  constexpr int kBodies = 20;
  for (int i = 0; i < kBodies; ++i) {
    tPed_record* ped = Victim(static_cast<float>(i), 10);
    tQuilm_body& body = Body(ped);
    StartPedMove(ped, 94, -1, 0, 0, 10, kPed_dead);
    ped->hit_points = 0;
    ped->state = kPed_dead;
    body.surface_normal = {{0, 1, 0}};
    body.surface_distance = 0;
    const size_t before = pools.size();
    ASSERT_EQ(PedBodiesHalted(ped->instance, &body), 1);
    EXPECT_EQ(ped->instance->frame_period, 0) << i;
    EXPECT_EQ(body.surface_distance, kZolt_no_surface) << i;
    if (pools.size() > before) {
      EXPECT_EQ(pools.back(), GetPedRootActor(ped)) << i;
    }
    // At rest again: no second chance of a pool.
    const size_t after = pools.size();
    gPed_dead_twitch = 3;
    for (int again = 0; again < 5; ++again) PedBodiesHalted(ped->instance, &body);
    EXPECT_EQ(pools.size(), after) << i;
    EXPECT_GT(ped->instance->frame_period, 0) << i;  // twitching: the move runs on, slowly
    gPed_dead_twitch = 0;
    QuilmReleaseActorSet(ped->instance);
  }
  EXPECT_GT(pools.size(), 0u);
  EXPECT_LT(pools.size(), static_cast<size_t>(kBodies));
  // Without a pool in the settings nothing is queued.
  gPed_settings.giblets.spill.material = nullptr;
  tPed_record* dry = Victim(50, 10);
  tQuilm_body& body = Body(dry);
  dry->hit_points = 0;
  dry->state = kPed_dead;
  const size_t before = pools.size();
  for (int again = 0; again < 5; ++again) PedBodiesHalted(dry->instance, &body);
  EXPECT_EQ(pools.size(), before);
  QuilmReleaseActorSet(dry->instance);
}

// Taken out of the physics by the step itself (flung out of range), a
// ragdoll is only let go: no pool under a figure about to vanish.
TEST_F(PedImpacts, ARagdollFlungOutOfRangeIsOnlyLetGo) {
  gPed_settings.giblets.spill.material = road_;
  tPed_record* ped = ActivePedInView();
  ASSERT_TRUE(ped->flags & kPed_flag_active);
  KillPed(ped, nullptr);
  SetPedPhysicsMode(ped, kQuilm_active_simple, 1000);
  const auto serial = ped->serial;
  gProgram_state.camera_world_matrix.m[3][0] = 100.0f;
  gGame_clock.frame_time_stamp += 40;
  StepAllPeds(40);
  EXPECT_TRUE(ped->flags & kPed_flag_gone);
  EXPECT_EQ(ped->instance->physics_mode, kQuilm_physics_off);
  EXPECT_FALSE(ped->flags & kPed_flag_pool_chance);
  EXPECT_EQ(ped->serial, serial);
}

// A living pedestrian flung out of range dies once its body has left the
// world: the flight of that body earns no punt.
TEST_F(PedImpacts, AFlungPedestrianDiesAfterItsBodyHasLeft) {
  tPed_record* ped = ActivePedInView();
  ped->process->attacker = &car_;
  SetPedPhysicsMode(ped, kQuilm_active_simple, 1000);
  tQuilm_body* body = QuilmGetMainBody(ped->instance);
  ASSERT_NE(body, nullptr);
  body->velocity = {{3, 0, 0}};
  gProgram_state.camera_world_matrix.m[3][0] = 100.0f;
  gGame_clock.frame_time_stamp += 40;
  StepAllPeds(40);
  EXPECT_EQ(ped->hit_points, 0);
  EXPECT_EQ(ped->instance->physics_mode, kQuilm_physics_off);
  EXPECT_EQ(std::count(gPed_awards.announcements.begin(), gPed_awards.announcements.end(), kPed_announce_punt), 0);
  EXPECT_GT(gPed_awards.credits, 0);
}

// A car with a radius of effect on people shocks those in its way, or
// under the attraction power-up those near it, instead of frightening them.
TEST_F(PedImpacts, ACarThatShocksKillsThoseOnItsWay) {
  SetPedFaceSource(FlatFaces);
  gTest_face_count = 1;
  car_.driver = kDriver_opponent;
  car_.ped_effect_radius_squared = 1.0f;
  car_body_.shapes = ZoltNewBoxShape(0);
  car_body_.local_bounds = {{{-0.2f, 0, -0.4f}}, {{0.2f, 0.2f, 0.4f}}};
  car_body_.mass = 1;
  car_body_.radius_squared = 0.2f;
  ASSERT_EQ(ZoltAddBody(&car_body_), 0);
  struct Case {
    float x, speed, z;  // where the car is, its speed along x, the person's z
    int drawn;          // the attraction power-up
    bool shocked;
    float y = 0;  // the car's height
  } const cases[] = {
      {-3, 8, 0, 0, true},            // on its way
      {-3, 8, 1.5f, 0, false},        // passing 1.5 off: a threat, not shocked
      {-0.5f, 0, 0, 0, true},         // standing within reach
      {-3, 0, 0, 0, false},           // standing out of reach
      {-0.8f, 0, 0.5f, 1, true},      // drawn to it, within reach
      {-2, 0, 0, 1, false},           // drawn to it, out of reach
      {-0.3f, 0, 0, 1, false, 1.5f},  // drawn to it, out of reach above
  };
  float x = 0;
  for (const Case& c : cases) {
    tPed_record* ped = MakePed(x, c.z);
    TakePedProcessRecord(ped, 10);
    int looked = 0, changed = 0;
    qv_vector3 point{};
    RefreshPedFaceCache(ped, &looked, &changed, &point, 10);
    car_body_.matrix.m[3][0] = x + c.x;
    car_body_.matrix.m[3][1] = c.y;
    car_body_.matrix.m[3][2] = 0;
    car_body_.velocity = {{c.speed, 0, 0}};
    gPeds_drawn_to_cars = c.drawn;
    CheckPedThreats(ped, 100);
    EXPECT_EQ(ped->hit_points == 0, c.shocked) << c.x << " " << c.z;
    EXPECT_EQ(PedAttacker(ped) == &car_, c.shocked) << c.x << " " << c.z;
    x += 20;
  }
  // Drawn to the cars, a shock that cannot kill ends the search with no
  // threat: one that has run its ten seconds walks again.
  gPeds_drawn_to_cars = 1;
  gPeds_unkillable = 1;
  tPed_record* runner = MakePed(x, 0);
  TakePedProcessRecord(runner, 10);
  runner->state = kPed_running;
  car_body_.matrix.m[3][0] = x - 0.5f;
  car_body_.matrix.m[3][1] = 0;
  CheckPedThreats(runner, 20000);
  EXPECT_EQ(PedAttacker(runner), &car_);
  EXPECT_EQ(runner->state, kPed_walking);
  gPeds_unkillable = 0;
  gPeds_drawn_to_cars = 0;
  ZoltRemoveBody(&car_body_);
  ZoltFreeShapeList(car_body_.shapes);
  car_body_.shapes = nullptr;
}

// Which scream plays is no business of the crowd's: choosing one draws
// none of the numbers the pedestrians walk by.
TEST_F(PedImpacts, AScreamDrawsNoneOfTheCrowdsNumbers) {
  tPed_record* ped = MakePed(0, 0);
  TakePedProcessRecord(ped, 10);
  const uint32_t random = PedRandomState();
  PlayPedScream(ped, 6, 0, nullptr);
  EXPECT_EQ(ped->process->scream_list, 6);
  EXPECT_EQ(PedRandomState(), random);
}

// A network player's car freed mid-race is no pedestrian's attacker any more:
// a death scored later would read the freed car.
TEST_F(PedImpacts, ACarLeavingMidRaceIsForgottenAsAttacker) {
  auto gone = std::make_unique<tCar_spec>();
  gone->driver = kDriver_net_player;
  tCollision_object gone_body{};
  gone_body.owner_kind = 1;
  gone_body.owner = static_cast<tPhysical_head*>(gone.get());
  tPed_record* hit = MakePed(0, 0);
  TakePedProcessRecord(hit, 10);
  NotePedAttacker(hit, &gone_body);
  ASSERT_EQ(PedAttacker(hit), gone.get());
  tPed_record* other = Victim(3, 10);

  ForgetPedAttacker(gone.get());
  gone.reset();
  EXPECT_EQ(PedAttacker(hit), nullptr);
  EXPECT_EQ(PedAttacker(other), &car_);
  ScorePedDeath(hit, 0);
  EXPECT_EQ(gPed_awards.credits, 0);
}

TEST_F(PedImpacts, QuickKillsComboUpToTenAndTheLastEndsTheRace) {
  gProgram_state.difficulty = 0;  // 100 credits a kill
  const uint32_t times[] = {1000, 1900, 3000};
  const int combos[] = {1, 2, 1};
  for (int i = 0; i < 3; ++i) {
    gGame_clock.frame_time_stamp = times[i];
    ScorePedDeath(Victim(static_cast<float>(i), times[i]), 0);
    EXPECT_EQ(gPed_scoring.combo, combos[i]) << i;
  }
  EXPECT_EQ(gPed_awards.announcements, (std::vector<int>{kPed_announce_combo + 2}));
  EXPECT_EQ(gPed_awards.credits, 100 + 200 + 100);
  for (int i = 0; i < 11; ++i) {
    gPed_scoring.last_kill = 5000;
    gGame_clock.frame_time_stamp = 5500;
    ScorePedDeath(Victim(10, 5500), 0);
  }
  EXPECT_EQ(gPed_scoring.combo, kMax_ped_combo);
  EXPECT_EQ(gPed_awards.announcements.back(), kPed_announce_combo + kMax_ped_combo);
  // 14 people now; killing each counts, and the 14th ends the race once.
  for (int i = 0; i < gPed_count; ++i) {
    EXPECT_EQ(gPed_awards.race_over_calls, 0) << i;
    KillPed(&gPeds[i], nullptr);
  }
  EXPECT_EQ(gPed_awards.race_over_calls, 1);
  EXPECT_EQ(gPed_awards.race_over, kRace_over_peds_killed);
}

// A kill by a blow to the side (the person at least half as far across the
// car as along it) while the car slides sideways or turns hard, or by a
// blow ahead while it goes forwards, is extra style: double credits. Right
// beside the car the ratio is unbounded, as is the turn of a car with no
// forward speed.
TEST_F(PedImpacts, AKillBesideASlidingOrTurningCarIsExtraStyle) {
  gProgram_state.difficulty = 0;  // 100 credits a kill
  car_.collision_object = &car_body_;
  struct Case {
    float x, z;       // where the person is in the car's frame
    qv_vector3 v, w;  // the car's own velocity and its spin
    bool extra;
  } const cases[] = {
      {1, 0, {{1, 0, 0.5f}}, {}, true},    // right beside, sliding
      {1, 0, {}, {{0, 1, 0}}, true},       // right beside, turning on the spot
      {0, 1, {{0, 0, 1}}, {}, true},       // ahead, going forwards
      {0.2f, 1, {{0, 0, -1}}, {}, false},  // ahead, backing away
      {0, 0, {{1, 0, 0}}, {}, false},      // where the car is: no side to it
  };
  uint32_t now = 10000;
  for (const Case& c : cases) {
    gPed_awards = {};
    now += 5000;
    gGame_clock.frame_time_stamp = now;
    car_body_.local_velocity = c.v;
    car_body_.angular_velocity = c.w;
    tPed_record* ped = Victim(c.x, now);
    ped->position = {{c.x, 0, c.z}};
    ScorePedDeath(ped, 0);
    EXPECT_EQ(gPed_awards.credits, c.extra ? 200 : 100) << c.x << " " << c.z;
    EXPECT_EQ(gPed_awards.announcements, c.extra ? std::vector<int>{kPed_announce_extra_style} : std::vector<int>{})
        << c.x << " " << c.z;
  }
  car_.collision_object = nullptr;
}

TEST_F(PedImpacts, APinnedCorpsePaysThePileDriverOnce) {
  gProgram_state.difficulty = 0;
  gGame_clock.frame_time_stamp = 2000;
  tPed_record* ped = Victim(0, 2000);
  ScorePedDeath(ped, 0);
  const int paid = gPed_awards.credits;
  tCollision_object bone{};
  bone.owner_kind = kQuilm_owner_simple;
  bone.owner = ped->instance;
  tCollision_face wall{};
  wall.normal = {{1, 0, 0}};
  const qv_vector3 at{{0, 0.1f, 0}};
  gGame_clock.frame_time_stamp = 2500;
  HitPedWithCar(&bone, nullptr, &wall, 100, &at);
  HitPedWithCar(&bone, &car_body_, nullptr, 100, &at);
  EXPECT_TRUE(ped->flags & kPed_flag_pinned);
  EXPECT_EQ(gPed_awards.credits, 2 * paid);
  EXPECT_EQ(gPed_awards.announcements.back(), kPed_announce_pile_driver);
  ped->flags &= static_cast<uint8_t>(~kPed_flag_pinned);
  HitPedWithCar(&bone, &car_body_, nullptr, 100, &at);
  EXPECT_EQ(gPed_awards.credits, 2 * paid);
  // A kill worth nothing still leaves its bonus to pay, and its announcement.
  gPed_settings.kill_credits[0] = 0;
  gGame_clock.frame_time_stamp = 5000;
  tPed_record* free_kill = Victim(1, 5000);
  ScorePedDeath(free_kill, 0);
  gPed_awards.announcements.clear();
  bone.owner = free_kill->instance;
  HitPedWithCar(&bone, nullptr, &wall, 100, &at);
  HitPedWithCar(&bone, &car_body_, nullptr, 100, &at);
  EXPECT_EQ(gPed_awards.announcements, (std::vector<int>{kPed_announce_pile_driver}));
  EXPECT_EQ(gPed_awards.credits, 2 * paid);
}

// A sliding corpse's blood trail opens on a frame of two contacts or more,
// is left as it is by a frame of one and closes on a frame of none.
TEST_F(PedImpacts, ABloodTrailOutlastsAFrameOfOneContact) {
  gPed_smear_material = QvMaterialAdd(QvMaterialAllocate("PEDSMEAR"));
  tPed_record* ped = MakePed(0, 0);
  TakePedProcessRecord(ped, 10);
  ped->flags |= kPed_flag_active;
  tPed_process_data* p = ped->process;
  const struct { uint8_t contacts, open; } frames[] = {{2, 1}, {1, 1}, {0, 0}};
  for (const auto& f : frames) {
    p->smear_count = f.contacts;
    p->smear_sum = {{0, 0, static_cast<float>(f.contacts)}};
    LayPedBloodTrails();
    EXPECT_EQ(p->trail_open, f.open) << int(f.contacts);
  }
  gPed_smear_material = nullptr;
}

TEST_F(PedImpacts, LimbSpinIsDampedWithoutTurningRound) {
  tCollision_object limb{};
  limb.owner_kind = kQuilm_owner_limb;
  limb.mass = 1;
  limb.inertia = {{1, 1, 1}};
  limb.shapes = ZoltNewBoxShape(0);
  limb.local_bounds = {{{-0.1f, -0.1f, -0.1f}}, {{0.1f, 0.1f, 0.1f}}};
  QvMatrix34Identity(&limb.matrix);
  ASSERT_EQ(ZoltAddBody(&limb), 0);
  // The loss grows with the square of the spin and never turns it round.
  limb.angular_velocity = {{-10, 0, 0}};
  DampLimbSpin();
  const float slow = limb.angular_velocity.v[0] + 10;
  limb.angular_velocity = {{-30, 0, 0.01f}};
  DampLimbSpin();
  const float fast = limb.angular_velocity.v[0] + 30;
  EXPECT_GT(slow, 0);
  EXPECT_GT(fast / slow, 3.0f);  // faster than in proportion
  EXPECT_GT(limb.angular_velocity.v[2], 0);
  ZoltRemoveBody(&limb);
  ZoltFreeShapeList(limb.shapes);
}

TEST_F(PedImpacts, GibletsFromOneSeedAreTheSame) {
  InitDebrisPieces();
  qv_model* lump = QvModelAllocate("LUMP", 0, 0);
  tGiblet_kind& kind = gPed_settings.giblets.kinds[0];
  kind.model_count = 1;
  kind.models[0].model = lump;
  auto Burst = [&] {
    ClearDebrisPieces();
    SpawnGibletPieces(-1, 100, 1234, 0.35f, 0, {{0, 0, 0}}, {{0.1f, 0.1f, 0}}, {{1, 0, 0}});
    std::vector<float> where;
    for (int i = 0; i < kDebris_piece_count; ++i)
      if (GetDebrisPiece(i)->free_time)
        for (int k = 0; k < 3; ++k) where.push_back(GetDebrisPiece(i)->actor->t.t.mat.m[3][k]);
    return where;
  };
  const std::vector<float> first = Burst();
  EXPECT_EQ(first.size(), 3u * 3);  // (0.35 - 0.1) / 0.1 + 1 pieces
  EXPECT_EQ(Burst(), first);
  // No fraction per extra piece: every burst past the kind's least fraction
  // throws its most.
  kind.fraction_per_piece = 0;
  EXPECT_EQ(Burst().size(), 3u * kind.max_pieces);
  RemoveAllDebris();
  kind.model_count = 0;
}

TEST_F(PedImpacts, TheRecordOfABurstsOrSpraysEndThrowsNothingPlayedForwards) {
  // The replay keeps the end of a burst and of a spray; played forwards
  // where the burst itself has gone from the buffer, it must not throw one.
  InitDebrisPieces();
  ClearDebrisPieces();
  qv_model* lump = QvModelAllocate("LUMP", 0, 0);
  tGiblet_settings& g = gPed_settings.giblets;
  tGiblet_kind& kind = g.kinds[0];
  kind.model_count = 1;
  kind.models[0].model = lump;
  g.bleed_model.model = lump;
  g.bleed_spray_count = 4;
  RestoreGibletBurst(-1, GibletBurstEnd(500), 0);
  RestoreBloodSpray(-2 & ~(1 << 30), DebrisSprayEnd(500), 0);
  int in_use = 0;
  for (int i = 0; i < kDebris_piece_count; ++i) in_use += GetDebrisPiece(i)->free_time != 0;
  EXPECT_EQ(in_use, 0);
  RemoveAllDebris();
  kind.model_count = 0;
  g.bleed_model.model = nullptr;
  g.bleed_spray_count = 0;
  QvModelFree(lump);
}

TEST_F(PedImpacts, BoltsLastHalfASecondInTwentySlots) {
  tPed_record* ped = MakePed(0, 0);
  for (int i = 0; i < kElectro_bolt_slots; ++i) StartElectroBolt(&car_, ped, 1000);
  StartElectroBolt(&car_, ped, 1000);  // the 21st finds no slot
  EXPECT_EQ(std::count_if(std::begin(gElectro_bolts), std::end(gElectro_bolts),
                          [](const tElectro_bolt& b) { return b.start != 0; }),
            kElectro_bolt_slots);
  gGame_clock.frame_time_stamp = 1499;
  DrawElectroBolts(nullptr, nullptr, nullptr, 0, 40);
  EXPECT_EQ(gElectro_bolts[0].start, 1000u);
  gGame_clock.frame_time_stamp = 1500;
  DrawElectroBolts(nullptr, nullptr, nullptr, 0, 40);
  EXPECT_EQ(gElectro_bolts[0].start, 0u);
  // A replayed bolt of a car the race does not have stays off.
  RestoreElectroBolt(3, 4 * 256 + 7, 0, 1400);
  EXPECT_EQ(gElectro_bolts[3].start, 0u);
  // The same time and ends give the same jagged line, and leave the race's
  // numbers as they were.
  RandomSeed(1234);
  auto Walk = [] {
    std::vector<qv_vector3> points;
    WalkElectroBolt(
        {{0, 0, 0}}, {{1, 0, 0}}, 77,
        [](const qv_vector3& p, void* data) { static_cast<std::vector<qv_vector3>*>(data)->push_back(p); }, &points);
    return points;
  };
  const std::vector<qv_vector3> a = Walk(), b = Walk();
  ASSERT_EQ(a.size(), 11u);
  ASSERT_EQ(b.size(), a.size());
  EXPECT_EQ(memcmp(a.data(), b.data(), sizeof(qv_vector3) * a.size()), 0);
  EXPECT_EQ(RandomState(), 1234u);
}

// Drawn without the renderer, a bolt is a jagged line of 3D segments across
// the view at the depth of its ends, through the bolt shade table, and
// hidden behind anything nearer.
TEST_F(PedImpacts, ABoltIsDrawnInDepthFromTheCarToThePerson) {
  qv_actor* camera = BoltCamera();
  qv_matrix34 looking;  // down -z from the origin
  QvMatrix34Identity(&looking);
  qv_pixelmap* colour = QvPixelmapAllocate(QV_PMT_INDEX_8, 32, 32, nullptr, 0);
  qv_pixelmap* depth = QvPixelmapAllocate(QV_PMT_DEPTH_16, 32, 32, nullptr, 0);
  qv_pixelmap* table = QvPixelmapAllocate(QV_PMT_INDEX_8, 256, 2, nullptr, 0);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 256; ++c) static_cast<uint8_t*>(table->pixels)[r * table->row_bytes + c] = 200;
  qv_pixelmap* const saved_depth = gDepth_buffer;
  qv_pixelmap* const saved_table = gPed_bolt_shade_table;
  gDepth_buffer = depth;
  gPed_bolt_shade_table = table;
  gScene_on_3d_card = 0;
  // Car and person 10 ahead, 6 to either side: 9.6 pixels off the middle.
  car_.pos = {{-6, 0, -10}};
  tPed_record* ped = MakePed(6, -10);
  ped->position = {{6, 0, -10}};
  auto draw = [&](uint16_t nearest) {
    QvPixelmapFill(colour, 5);
    QvPixelmapFill(depth, nearest);
    ClearElectroBolts();
    StartElectroBolt(&car_, ped, 1000);
    gGame_clock.frame_time_stamp = 1100;
    DrawElectroBolts(camera, colour, &looking, 0, 40);
    int lit = 0, off_line = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        if (static_cast<const uint8_t*>(colour->pixels)[y * colour->row_bytes + x] != 5) {
          ++lit;
          if (x < 5 || x > 27 || y < 14 || y > 18) ++off_line;
        }
    return std::pair{lit, off_line};
  };
  const auto [lit, off_line] = draw(0xFFFF);
  EXPECT_GE(lit, 15);
  EXPECT_EQ(off_line, 0);
  EXPECT_EQ(draw(0).first, 0);  // everything nearer than the bolt
  gScene_on_3d_card = 1;
  gDepth_buffer = saved_depth;
  gPed_bolt_shade_table = saved_table;
  QvPixelmapFree(table);
  QvPixelmapFree(depth);
  QvPixelmapFree(colour);
  QvActorFree(camera);
}

// With the scene on the renderer, a bolt's segments go to the line ribbon,
// each coloured from blue at its end nearer the car to white; however far
// the person is, the bolt zigzags all the way to it.
TEST_F(PedImpacts, OnTheRendererEachBoltSegmentRunsFromBlueToWhite) {
  ASSERT_EQ(gScene_on_3d_card, 1);
  // The ribbon's last segment for a bolt from the car at x = -far to the
  // person at x = far, seen by a camera at the origin looking down -z.
  auto LastSegment = [&](float far, float z) {
    SetUpLineDrawing();
    qv_actor* camera = BoltCamera();
    qv_matrix34 looking;
    QvMatrix34Identity(&looking);
    qv_pixelmap* colour = QvPixelmapAllocate(QV_PMT_RGB_565, 32, 32, nullptr, 0);
    car_.pos = {{-far, 0, z}};
    tPed_record* ped = MakePed(far, z);
    ped->position = {{far, 0, z}};
    ClearElectroBolts();
    StartElectroBolt(&car_, ped, 1000);
    gGame_clock.frame_time_stamp = 1100;
    DrawElectroBolts(camera, colour, &looking, 0, 40);
    std::array<qv_vertex, 4> corners;
    std::copy_n(LineModel()->vertices, 4, corners.begin());
    FreeLineDrawing();
    QvPixelmapFree(colour);
    QvActorFree(camera);
    return corners;
  };
  const std::array<qv_vertex, 4> near = LastSegment(6, -10);
  const uint8_t expected[4][3] = {{128, 128, 255}, {128, 128, 255}, {255, 255, 255}, {255, 255, 255}};
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(near[k].colour[1 + c], expected[k][c]) << k << c;
  // 60 units long: the ribbon's first two corners stand about the last
  // segment's start, a step short of the person, the other two about it.
  const std::array<qv_vertex, 4> v = LastSegment(30, -20);
  EXPECT_NEAR((v[2].p.v[0] + v[3].p.v[0]) / 2, 30, 0.01f);
  EXPECT_GT((v[0].p.v[0] + v[1].p.v[0]) / 2, 29.5f);
}

// A bolt starts below the car's middle by a fifth of its main model's
// height, along the car's own up: the body's root actor has no model.
TEST_F(PedImpacts, ABoltStartsAFifthOfTheCarsHeightBelowItsMiddle) {
  qv_model* model = QvModelAllocate("BODY", 0, 0);
  model->bounds = {{{-1, -1, -2}}, {{1, 4, 2}}};  // 5 high
  qv_actor* master = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  qv_actor* main = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  main->model = model;
  car_.car_master_actor = master;
  car_.main_model_actor = main;
  car_.pos = {{1, 2, 3}};
  struct Case {
    float up;  // the matrix's up row: 1 upright, -1 on its roof
    float y;
  } const cases[] = {{1, 1}, {-1, 3}};
  for (const Case& c : cases) {
    QvMatrix34Identity(&master->t.t.mat);
    master->t.t.mat.m[1][1] = master->t.t.mat.m[2][2] = c.up;
    master->t.t.mat.m[3][0] = 100;  // the actor's origin is not the car's middle
    const qv_vector3 start = ElectroBoltStart(&car_);
    EXPECT_FLOAT_EQ(start.v[0], 1) << c.up;
    EXPECT_FLOAT_EQ(start.v[1], c.y) << c.up;
    EXPECT_FLOAT_EQ(start.v[2], 3) << c.up;
  }
  car_.car_master_actor = car_.main_model_actor = nullptr;
  QvActorFree(main);
  QvActorFree(master);
  QvModelFree(model);
}

// The pedestrian camera steps over those not simulated and wraps round.
TEST_F(PedImpacts, TheFocusStepsThroughTheActiveOnly) {
  for (int i = 0; i < 4; ++i) MakePed(static_cast<float>(i), 0);
  gPeds[1].flags |= kPed_flag_active;
  gPeds[3].flags |= kPed_flag_active;
  const int order[] = {1, 3, 1};
  for (int expected : order) {
    FocusNextActivePed(1);
    EXPECT_EQ(GetFocusedPedInstance(), gPeds[expected].instance);
  }
  FocusNextActivePed(-1);
  EXPECT_EQ(GetFocusedPedInstance(), gPeds[3].instance);
  gPeds[1].flags = gPeds[3].flags = 0;
  FocusNextActivePed(-1);  // nobody active: it stays
  EXPECT_EQ(GetFocusedPedInstance(), gPeds[3].instance);
}

TEST_F(PedImpacts, ScalingThereAndBackRestoresTheForms) {
  tPed_record* ped = MakePed(0, 0);
  qv_model* model = ped->instance->personality->parts[1].models[0].model;
  ASSERT_TRUE(model && model->nvertices > 0);
  const qv_vector3 before = model->vertices[0].p;
  SetPedScale(2, 2, 2);
  EXPECT_NEAR(model->vertices[0].p.v[1], 2 * before.v[1], 1e-6f);
  SetPedScale(2, 2, 2);  // the same scale does nothing
  EXPECT_NEAR(model->vertices[0].p.v[1], 2 * before.v[1], 1e-6f);
  SetPedScale(0, 1, 1);  // refused
  SetPedScale(1, 1, 1);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(model->vertices[0].p.v[k], before.v[k], 1e-6f);
  EXPECT_FLOAT_EQ(GetPedScaleMean(), 1.0f);
}

// A scale re-poses the figures on show at once only while the replay steps
// back; played forwards their next frame poses them.
TEST_F(PedImpacts, AScaleReposesTheFiguresAtOnceOnlyWhileTheReplayStepsBack) {
  tPed_record* ped = ActivePedInView();
  const tQuilm_form* form = ped->instance->personality->form;
  ASSERT_GE(ped->instance->actor_set, 0);
  const qv_actor* bone = form->actor_sets[ped->instance->actor_set].actors[form->bone_count - 1];
  const qv_vector3 at = reinterpret_cast<const qv_vector3&>(bone->t.t.mat.m[3]);
  auto Moved = [&] {
    const qv_vector3& now = reinterpret_cast<const qv_vector3&>(bone->t.t.mat.m[3]);
    return std::fabs(now.v[0] - at.v[0]) + std::fabs(now.v[1] - at.v[1]) + std::fabs(now.v[2] - at.v[2]) > 1e-4f;
  };
  gGame_clock.replay_playing = 1;
  SetReplaySpeed(1);
  SetPedScale(2, 2, 2);
  EXPECT_FALSE(Moved()) << "played forwards";
  SetReplaySpeed(-1);
  SetPedScale(1, 1, 1);
  EXPECT_FALSE(Moved()) << "stepping back, back to its size";
  SetPedScale(2, 2, 2);
  EXPECT_TRUE(Moved()) << "stepping back";
  SetReplaySpeed(1);
  gGame_clock.replay_playing = 0;
  SetPedScale(1, 1, 1);
}

// A replayed move change: forwards the new move starts at its first frame,
// as it did in the race; backwards the old move takes back the frame it had
// reached, which is the one frame the record keeps.
TEST_F(PedImpacts, AReplayedMoveStartsAtItsFirstFrameAndStepsBackToTheOldOnesFrame) {
  auto [ped, other] = TwoPeds();
  (void)other;
  ASSERT_EQ(QuilmTakeFreeActorSet(ped->instance), 0);
  tQuilm_char_instance* inst = ped->instance;
  ASSERT_EQ(QuilmGetCurrentMoveId(inst) - 1, 30);
  inst->current_frame = 2;
  tPipe_ped_move m{};
  m.new_move = 72;
  m.previous_move = 30;
  m.previous_frame = 2;
  m.new_speed = m.previous_speed = static_cast<float>(inst->frame_period);
  m.previous_state = kPed_walking;
  m.new_state = kPed_falling;
  m.matrix = *QuilmGetInstanceMatrix(inst);
  m.previous_position = m.new_position = ped->position;
  const uint64_t key = reinterpret_cast<uintptr_t>(ped);
  RestorePedChunk(ePipe_chunk_ped_move, key, &m, 0);
  EXPECT_EQ(QuilmGetCurrentMoveId(inst) - 1, 72);
  EXPECT_EQ(inst->current_frame, 0);
  EXPECT_EQ(ped->state, kPed_falling);
  RestorePedChunk(ePipe_chunk_ped_move, key, &m, 1);
  EXPECT_EQ(QuilmGetCurrentMoveId(inst) - 1, 30);
  EXPECT_EQ(inst->current_frame, 2);
  EXPECT_EQ(ped->state, kPed_walking);
}

TEST_F(PedImpacts, ReplayedPositionsAndBoneModelsGoBothWays) {
  auto [ped, other] = TwoPeds();
  ASSERT_EQ(QuilmTakeFreeActorSet(ped->instance), 0);
  const uint64_t key = reinterpret_cast<uintptr_t>(ped);
  const tPipe_ped_position gone{{{0, 0.145f, 0}}, {{0, 0, 0}}};
  RestorePedChunk(ePipe_chunk_ped_position, key, &gone, 0);
  EXPECT_TRUE(ped->flags & kPed_flag_gone);
  const tPipe_ped_position back{{{0, 0, 0}}, {{1, 0.145f, 2}}};
  RestorePedChunk(ePipe_chunk_ped_position, key, &back, 0);
  EXPECT_FALSE(ped->flags & kPed_flag_gone);
  EXPECT_FLOAT_EQ(QuilmGetInstanceMatrix(ped->instance)->m[3][2], 2.0f);
  // A bone's model level, and backwards its model before.
  qv_model* was = QuilmGetBoneModel(ped->instance, 2);
  const tPipe_ped_bone_model level{2, 2, 0, 0, was};
  RestorePedChunk(ePipe_chunk_ped_bone_model, key, &level, 0);
  RestorePedChunk(ePipe_chunk_ped_bone_model, key, &level, 1);
  EXPECT_EQ(QuilmGetBoneModel(ped->instance, 2), was);
  // A replayed severed bone takes its body back from whoever held the
  // limb set since, so the limb's recorded matrices move this figure's
  // bone; it stands in the world by itself, and backwards leaves it again.
  qv_actor* world = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  qv_actor* const saved_root = gMoving_actors_root;
  gMoving_actors_root = world;
  ASSERT_EQ(QuilmTakeFreeActorSet(other->instance), 0);
  ASSERT_EQ(QuilmDetachBone(other->instance, 2, nullptr, nullptr), 1);
  const int set = other->instance->limb_set;
  tQuilm_body* limb = ped->instance->personality->form->boned_sets[set].bodies[2];
  qv_actor* bone = ped->instance->personality->form->actor_sets[ped->instance->actor_set].actors[2];
  ASSERT_NE(limb->actor, bone);
  const tPipe_ped_bone_detach detached{2, -1, static_cast<int8_t>(set)};
  gGame_clock.replay_playing = 1;
  RestorePedChunk(ePipe_chunk_ped_bone_detach, key, &detached, 0);
  EXPECT_EQ(limb->actor, bone);
  EXPECT_EQ(ped->instance->bone_mask, 0x4u);
  EXPECT_EQ(bone->parent, world);
  RestorePedChunk(ePipe_chunk_ped_bone_detach, key, &detached, 1);
  gGame_clock.replay_playing = 0;
  EXPECT_EQ(ped->instance->bone_mask, 0u);
  EXPECT_EQ(bone->parent, nullptr);
  gMoving_actors_root = saved_root;
  QuilmReleaseActorSet(other->instance);
  QvActorFree(world);
  // Backwards into an active mode from a passive one: the root goes back to
  // the matrix the ragdoll had when it was recorded.
  tPipe_ped_state mode{};
  mode.actor_set_held[0] = mode.actor_set_held[1] = -1;
  mode.mode[0] = static_cast<int8_t>(kQuilm_active_simple);
  mode.mode[1] = static_cast<int8_t>(kQuilm_passive_simple);
  mode.physics_set[0] = mode.physics_set[1] = 0;
  QvMatrix34RotateZ(&mode.matrix, QvDegreesToAngle(90));
  mode.matrix.m[3][0] = 4, mode.matrix.m[3][1] = 0.05f, mode.matrix.m[3][2] = -1;
  ped->instance->physics_mode = kQuilm_passive_simple;
  RestorePedChunk(ePipe_chunk_ped_state, key, &mode, 1);
  EXPECT_EQ(ped->instance->physics_mode, kQuilm_active_simple);
  const qv_matrix34& root = *QuilmGetInstanceMatrix(ped->instance);
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(root.m[r][k], mode.matrix.m[r][k], 1e-6f) << r << "," << k;
  ped->instance->physics_mode = 0;
  // A key naming no pedestrian of the race does nothing.
  RestorePedChunk(ePipe_chunk_ped_position, key + 1, &gone, 0);
  EXPECT_EQ(PedOfReplayKey(ePipe_chunk_ped_position, key + 1), nullptr);
}

// A figure loses a bone into limb set 0 and later leaves the view (its
// actor set and physics given back); another figure's bone then comes off
// into the same set. Played forwards and back again, the set's body carries
// the first figure's bone once it is back in the world, so that the
// limb's recorded matrices before that move the first figure's limb.
TEST_F(PedImpacts, SteppingBackReturnsALimbSetToTheFigureThatHeldItThen) {
  auto [first, second] = TwoPeds();
  ASSERT_EQ(QuilmTakeFreeActorSet(first->instance), 0);
  ASSERT_EQ(QuilmTakeFreeActorSet(second->instance), 0);
  const tQuilm_form* form = first->instance->personality->form;
  ASSERT_GT(form->boned_count, 0);
  const int8_t actor_set = first->instance->actor_set;
  qv_actor* bone = form->actor_sets[actor_set].actors[2];
  tQuilm_body* limb = form->boned_sets[0].bodies[2];
  const uint64_t first_key = reinterpret_cast<uintptr_t>(first);
  const uint64_t second_key = reinterpret_cast<uintptr_t>(second);
  const tPipe_ped_bone_detach severed{2, -1, 0};
  tPipe_ped_state left{};
  left.actor_set_held[0] = 1;
  left.mode[0] = kQuilm_passive_simple;
  left.mode[1] = kQuilm_physics_off;
  left.actor_set[0] = actor_set;
  left.actor_set[1] = -1;
  left.physics_set[1] = -1;
  QvMatrix34Identity(&left.matrix);
  first->instance->physics_mode = kQuilm_passive_simple;

  gGame_clock.replay_playing = 1;
  RestorePedChunk(ePipe_chunk_ped_bone_detach, first_key, &severed, 0);
  RestorePedChunk(ePipe_chunk_ped_state, first_key, &left, 0);
  RestorePedChunk(ePipe_chunk_ped_bone_detach, second_key, &severed, 0);
  ASSERT_NE(limb->actor, bone);
  RestorePedChunk(ePipe_chunk_ped_bone_detach, second_key, &severed, 1);
  RestorePedChunk(ePipe_chunk_ped_state, first_key, &left, 1);
  ASSERT_EQ(first->instance->actor_set, actor_set);
  EXPECT_EQ(limb->actor, bone);
  gGame_clock.replay_playing = 0;
}

}  // namespace
