// Loading a track: the track file's sections in order, the edge flags the
// physics reads, the texture hints, the surface table and the refused files.
#include "game/world/track_loading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "effects/depth_effects.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene_files.h"
#include "game/flow/lifetimes.h"
#include "game/records/root_actors.h"
#include "game/world/special_volumes.h"
#include "game/world/track_columns.h"
#include "physics/zolt/zolt.h"
#include "services/memory_classes.h"
#include "services/random.h"
#include "support/game_fixture.h"
#include "support/text_stream.h"

namespace {

// A version-0 track file: every section once, in file order.
struct Track {
  std::string head = "0,1,2\n90\n180,170,160\n2\n100,101,102\n200,201,202\n300,301,302\n";
  std::string checkpoints = "1\n0,0,0\n1\n-1,0,5\n1,0,5\n1,2,5\n-1,2,5\n";
  std::string spawn = "0\n";
  std::string middle = "T0X\nnone\n4\n30\n16\nfog\n2,8\n160,170,190\n0\n0\nnone\nnone\nnone\n0\nnone\n";
  std::string map = "1,0,0\n0,1,0\n0,0,1\n0,0,0\n";
  std::string anims = "START OF FUNK\nEND OF FUNK\nSTART OF GROOVE\nEND OF GROOVE\n";
  std::string paths =
      "START OF OPPONENT PATHS\n0\n0\n0\nEND OF OPPONENT PATHS\nSTART OF DRONE PATHS\n0\nEND OF DRONE PATHS\n";
  std::string modifiers = "3\n" + Row("0.9") + Row("0.6") + Row("0.3");
  std::string tail = "0\n0\n0\n";
  std::string closing = "T0.TXT\n";

  static std::string Row(const char* friction) {
    return std::string("1\n") + friction + "\n1\n0.5\n2\n3\n4\n1.5\n2\nnone\n";
  }
  std::string Text() const {
    return head + checkpoints + spawn + middle + map + anims + paths + modifiers + tail + closing;
  }
};

class TrackLoading : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    CreateTrackStorage();
    CreateRootActors();
    ResetTrackColumns();
    FlameFrames();
    qv_actor* world = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    world->identifier = QvResStrDup(world, "world");
    Data("RACES/T0/T0.ACT", "");
    ASSERT_EQ(QvActorSave((tmp_.path() + "/DATA/RACES/T0/T0.ACT").c_str(), world), 1);
    QvActorFree(world);
  }
  void TearDown() override {
    if (gProgram_state.track.world_actor) EndRaceAll(&gProgram_state);
    DisposeStorageSpace(&gTrack_storage);
    DisposeRootActors();
    ResetDepthEffectState();
    GameDataTest::TearDown();
  }
  void Load(const Track& t) {
    Data("RACES/T0/T0.TXT", t.Text());
    LoadTrackData("T0.TXT", &gProgram_state.track, &gRace_info);
  }
};

// A body freed while the physics world still holds it would be stepped, its
// actor written, through freed memory: disposing of it takes it out first.
TEST_F(TrackLoading, DisposingOfABodyTakesItOutOfThePhysicsWorld) {
  ZoltResetWorld();
  auto* body = static_cast<tCollision_object*>(QvMemCalloc(1, sizeof(tCollision_object), kMem_collision_object));
  ASSERT_EQ(ZoltAddBody(body), 0);
  ASSERT_EQ(ZoltGetFirstBody(), body);
  DisposePhysicsBody(body);
  EXPECT_EQ(ZoltGetFirstBody(), nullptr);
  EXPECT_EQ(ZoltGetFreeBodySlots(), kZolt_max_bodies);
  ZoltResetWorld();
}

TEST_F(TrackLoading, VersionZeroTakesTheDefaults) {
  Load(Track{});
  const tRace_info& r = gRace_info;
  EXPECT_EQ(gTrack_file_version, 0);
  EXPECT_FLOAT_EQ(r.start_point.v[2], 2.0f);
  EXPECT_FLOAT_EQ(r.start_heading, 90.0f);
  EXPECT_EQ(r.race_time[2], 160);
  EXPECT_EQ(r.laps, 2);
  EXPECT_EQ(r.completion_bonus[2][1], 301);
  ASSERT_EQ(r.checkpoint_count, 1);
  // The normal is (p1 - p0) x (p2 - p0), not normalised; the centre the corners' mean.
  EXPECT_FLOAT_EQ(r.checkpoints[0].normals[0].v[2], 4.0f);
  EXPECT_FLOAT_EQ(r.checkpoints[0].centre.v[1], 1.0f);
  EXPECT_FLOAT_EQ(gTrack_scale_factor, 1.0f);
  EXPECT_EQ(gProgram_state.depth_cue_mode, 1);
  EXPECT_EQ(gProgram_state.fog_colour[2], 190);
  EXPECT_EQ(gSky_horizontal_angle, static_cast<qv_angle>(16383));
  // No sky picture: height 100, so the horizon angle is (100 - 16) x V / 100.
  EXPECT_EQ(gSky_horizon_angle, static_cast<qv_angle>(84 * static_cast<int>(gSky_vertical_angle) / 100));
  EXPECT_EQ(gNon_car_spec_count, kActive_non_car_slots);
  EXPECT_EQ(gNon_car_specs[0].collision_object->owner, &gNon_car_specs[0]);
  EXPECT_EQ(gNon_car_specs[0].collision_object->owner_kind, 1);
  ASSERT_NE(gProgram_state.track.world_actor, nullptr);
  EXPECT_EQ(gProgram_state.track.world_actor->parent, gRoot_actor);
  EXPECT_EQ(gProgram_state.track.cells[0][0].column_actor, gProgram_state.track.world_actor);
  ASSERT_NE(gTrack_additional_actor, nullptr);  // an empty one: the files are missing
  EndRaceAll(&gProgram_state);
  EXPECT_EQ(gProgram_state.track.world_actor, nullptr);
  EXPECT_EQ(gNon_car_specs, nullptr);
  EXPECT_EQ(gTrack_additional_actor, nullptr);
}

TEST_F(TrackLoading, SkyAnglesWrapWhateverTheFileGives) {
  // No sky picture: height 100. The horizon angle is (100 - row) x V / 100.
  struct {
    const char* vertical;
    const char* row;
    qv_angle vertical_angle, horizon_angle;
  } cases[] = {
      {"30", "16", 5461, 4587},           {"-30", "16", 60075, 50463},
      {"30", "-2147483648", 5461, 36918},                                // 100 - row is beyond the int range
      {"30", "2147483647", 5461, 39595},  {"1e30", "16", 65408, 54942},  // held to the int range, then wrapped
  };
  const auto sky = [](const char* vertical, const char* row) {
    Track t;
    t.middle = std::string("T0X\nnone\n4\n") + vertical + "\n" + row +
               "\nfog\n2,8\n160,170,190\n0\n0\nnone\nnone\nnone\n0\nnone\n";
    return t;
  };
  for (const auto& c : cases) {
    Load(sky(c.vertical, c.row));
    EXPECT_EQ(gSky_vertical_angle, c.vertical_angle) << c.vertical << " " << c.row;
    EXPECT_EQ(gSky_horizon_angle, c.horizon_angle) << c.vertical << " " << c.row;
    EndRaceAll(&gProgram_state);
  }
  // A NaN is no angle at all: the file is refused.
  EXPECT_EXIT(Load(sky("nan", "16")), testing::ExitedWithCode(15), "T0.TXT \\(line [0-9]+\\) is corrupted");
  // Nor is a fog colour channel beyond a byte.
  Track fog = sky("30", "16");
  fog.middle.replace(fog.middle.find("160,170,190"), 11, "160,256,190");
  EXPECT_EXIT(Load(fog), testing::ExitedWithCode(15), "T0.TXT \\(line [0-9]+\\) is corrupted");
}

// Values the track format gives a meaning load: a negative repeat count
// turns the sky the other way (its angle wraps), a race time of 0 or less
// runs out at the first frame, and a track names as many non-car files as it
// likes (their own numbers index the table of 100).
TEST_F(TrackLoading, NegativeSkyRepeatsAndRaceTimesAndManyNonCarsLoad) {
  Track t;
  t.middle.replace(t.middle.find("\n4\n"), 3, "\n-4\n");
  t.head.replace(t.head.find("180,170,160"), 11, "-10,0,-2147483");
  t.tail = "101\n";
  for (int i = 0; i < 101; ++i) {
    const std::string name = "N" + std::to_string(i) + ".TXT";
    Data("NONCARS/" + name,
         std::to_string(i % 100) + "\n0,0,0\n0,0,0\n0,0,0\n1,1,1\n0\n" + "30, 60\n1, 2, 3\n0\n6.9\n");
    t.tail += name + "\n";
  }
  t.tail += "0\n0\n";
  Load(t);
  EXPECT_EQ(gSky_horizontal_angle, static_cast<qv_angle>(-16383));
  EXPECT_EQ(gRace_info.race_time[0], -10);
  EXPECT_EQ(gRace_info.race_time[2], -2147483);
  EXPECT_EQ(gNon_car_spec_count, kActive_non_car_slots + 101);
  EndRaceAll(&gProgram_state);
}

TEST_F(TrackLoading, ModifierRowsBeyondTheFileKeepTheDefaults) {
  Load(Track{});
  const tMaterial_modifiers* m = gRace_info.material_modifiers;
  EXPECT_FLOAT_EQ(m[1].tyre_road_friction, 0.6f);
  EXPECT_EQ(m[2].tyre_sound, 2);
  EXPECT_EQ(m[2].smoke_type, 2);
  for (int i = 3; i < 10; ++i) {
    EXPECT_FLOAT_EQ(m[i].tyre_road_friction, 1.0f) << i;
    EXPECT_FLOAT_EQ(m[i].down_force, 1.0f) << i;
    EXPECT_EQ(m[i].tyre_sound, 0) << i;  // sounds on
    EXPECT_FLOAT_EQ(m[i].sparkiness, 1.0f) << i;
    EXPECT_EQ(m[i].smoke_type, 1) << i;
    EXPECT_EQ(m[i].material, nullptr) << i;
  }
  EXPECT_FLOAT_EQ(m[10].down_force, 0.0f);
  EXPECT_EQ(m[10].tyre_sound, -1);
  EXPECT_FLOAT_EQ(m[10].sparkiness, 0.0f);
  EXPECT_EQ(gDefault_special_volume->material_index, 10);
}

TEST_F(TrackLoading, LaterVersionsReadTheirSections) {
  Track t;
  t.head = "VERSION 8\n" + t.head;
  t.spawn = "0\n0\n";  // no smashables, then the spawn list
  t.middle.replace(t.middle.find("0\n0\nnone"), 4, "0\n0\n1\nPOINT\n1,2,3\nPERIODIC\n3\n10\n0\n");
  t.tail = "0\n1\n1,2,3\n0,0,0\n1\n4,5,6\n45\n0\n2.5\n";  // a smoke colour, a start point, no splashes, the scale
  Load(t);
  EXPECT_EQ(gTrack_file_version, 8);
  EXPECT_EQ(gProgram_state.sound_generator_count, 1);
  EXPECT_FLOAT_EQ(gTrack_scale_factor, 2.5f);
  ASSERT_EQ(gRace_info.net_start_point_count, 1);
  EXPECT_FLOAT_EQ(gRace_info.net_start_points[0].heading, 45.0f);
}

// A special volume's sounds go into the track's storage as the sound
// generators' do, so that they are there to play and go with the track.
TEST_F(TrackLoading, ASpecialVolumesSoundsLoadWithTheTrack) {
  Track t;
  t.head = "VERSION 8\n" + t.head;
  t.spawn = "0\n0\n";
  const std::string box_with_sound =
      "0\n1\nBOX\n1,0,0\n0,1,0\n0,0,1\n0,0,0\n1\n1\n0\n0\n0\n-1\nnone\n-1\n-1\n-1\n0\n"
      "SATURATED\nPERIODIC\n3\n10\n1\n4242\n0\n";
  t.middle.replace(t.middle.find("0\n0\nnone"), 4, box_with_sound);
  t.tail = "0\n1\n1,2,3\n0,0,0\n1\n4,5,6\n45\n0\n2.5\n";
  Load(t);
  ASSERT_EQ(gProgram_state.special_volume_count, 1);
  EXPECT_EQ(gProgram_state.special_volumes[0].sound_spec.ids[0], 4242);
  const std::span<const int> stored(gTrack_storage.sound_ids, gTrack_storage.sounds_count);
  EXPECT_NE(std::find(stored.begin(), stored.end(), 4242), stored.end());
}

TEST_F(TrackLoading, TheMapMatrixFitsASmallerScreen) {
  qv_matrix34 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {320, 240, 0}}};
  AdaptMapMatrix(&m, 640, 480);
  // A 640 x 480 screen maps a point where it was made for.
  EXPECT_NEAR(m.m[3][0], 320.0f, 1e-3f);
  EXPECT_NEAR(m.m[3][1], 240.0f, 1e-3f);
  m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {420, 240, 0}}};
  AdaptMapMatrix(&m, 320, 200);
  // x halves about the new centre; the y row, scaled by 0, keeps only the translation.
  EXPECT_NEAR(m.m[0][0], 0.5f, 1e-3f);
  EXPECT_NEAR(m.m[3][0], 210.0f, 1e-3f);
  EXPECT_NEAR(m.m[3][1], 100.0f, 1e-2f);
}

// Two triangles sharing the edge from (0,0,0) to (1,0,0).
qv_model* TwoTriangles(float fold_y) {
  qv_model* m = QvModelAllocate("PAIR", 4, 2);
  m->vertices[0].p = {{0, 0, 0}};
  m->vertices[1].p = {{1, 0, 0}};
  m->vertices[2].p = {{0, 0, -1}};
  m->vertices[3].p = {{0.5f, fold_y, 1}};
  m->faces[0].vertices[0] = 0, m->faces[0].vertices[1] = 1, m->faces[0].vertices[2] = 2;
  m->faces[1].vertices[0] = 1, m->faces[1].vertices[1] = 0, m->faces[1].vertices[2] = 3;
  return m;
}

TEST_F(TrackLoading, EdgeFlagsOfAFlatJoinAndACrease) {
  // Flat: both faces carry the shared edge's bit (edge 0 of each).
  qv_model* flat = TwoTriangles(0.0f);
  SetModelEdgeFlags(flat);
  EXPECT_EQ(flat->faces[0].flags, 1);
  EXPECT_EQ(flat->faces[1].flags, 1);
  EXPECT_TRUE(flat->flags & QV_MODF_UPDATEABLE);
  QvModelFree(flat);
  // A convex crease (the second face folded down): only the later face.
  qv_model* crease = TwoTriangles(-1.0f);
  SetModelEdgeFlags(crease);
  EXPECT_EQ(crease->faces[0].flags, 0);
  EXPECT_EQ(crease->faces[1].flags, 1);
  QvModelFree(crease);
  // Concave (folded up): both again.
  qv_model* valley = TwoTriangles(1.0f);
  SetModelEdgeFlags(valley);
  EXPECT_EQ(valley->faces[0].flags, 1);
  QvModelFree(valley);
  // Corners closer than 1e-4 count as one.
  qv_model* welded = TwoTriangles(0.0f);
  welded->faces[1].vertices[0] = 2;  // a copy of vertex 1 a hair away
  welded->vertices[2].p = {{1.00001f, 0, 0}};
  welded->faces[0].vertices[2] = 3;
  welded->faces[1].vertices[2] = 3;
  welded->vertices[3].p = {{0.5f, 0, -1}};
  SetModelEdgeFlags(welded);
  EXPECT_NE(welded->faces[1].flags, 0);
  QvModelFree(welded);
}

// The edge flags as plainly stated: every vertex compared with every later
// one, every face with every later one. Slow; the loader must agree with it.
std::vector<uint8_t> PairwiseEdgeFlags(const qv_model* m) {
  const int nv = m->nvertices, nf = m->nfaces;
  std::vector<int> group(static_cast<size_t>(nv), 0);
  for (int i = 0; i < nv; ++i) {
    if (group[i] != 0) continue;
    group[i] = i + 1;
    for (int j = i + 1; j < nv; ++j) {
      qv_vector3 d;
      QvVector3Sub(&d, &m->vertices[j].p, &m->vertices[i].p);
      if (QvVector3Dot(&d, &d) < 1e-8f) group[j] = i + 1;
    }
  }
  std::vector<uint8_t> flags(static_cast<size_t>(nf));
  for (int f = 0; f < nf; ++f) flags[f] = m->faces[f].flags;
  auto corner = [&](int f, int k) { return group[m->faces[f].vertices[k % 3]]; };
  auto two_sided = [&](int f) { return m->faces[f].material && (m->faces[f].material->flags & QV_MATF_TWO_SIDED); };
  for (int f = 0; f < nf; ++f)
    for (int g = f + 1; g < nf; ++g)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          int fa = corner(f, i), fb = corner(f, i + 1), ga = corner(g, j), gb = corner(g, j + 1);
          if (!((fa == ga && fb == gb) || (fa == gb && fb == ga))) continue;
          flags[g] |= static_cast<uint8_t>(1 << j);
          const qv_face& fg = m->faces[g];
          qv_vector3 a, b, n, d;
          QvVector3Sub(&a, &m->vertices[fg.vertices[(j + 2) % 3]].p, &m->vertices[fg.vertices[j]].p);
          QvVector3Sub(&b, &m->vertices[fg.vertices[(j + 1) % 3]].p, &m->vertices[fg.vertices[j]].p);
          QvVector3Cross(&n, &a, &b);
          QvVector3Sub(&d, &m->vertices[m->faces[f].vertices[(i + 2) % 3]].p, &m->vertices[fg.vertices[(j + 2) % 3]].p);
          float v = QvVector3Dot(&n, &d);
          if (v < 0.0001f && (!(two_sided(f) || two_sided(g)) || v >= -0.0001f))
            flags[f] |= static_cast<uint8_t>(1 << i);
        }
  return flags;
}

// A model from corner positions, three a face, each corner its own vertex
// (as track models come), every face of material mat when given.
qv_model* LooseTriangles(const std::vector<qv_vector3>& corners, qv_material* two_sided_every_third = nullptr) {
  int nf = static_cast<int>(corners.size() / 3);
  qv_model* m = QvModelAllocate("LOOSE", static_cast<int>(corners.size()), nf);
  for (size_t k = 0; k < corners.size(); ++k) m->vertices[k].p = corners[k];
  for (int f = 0; f < nf; ++f) {
    for (int k = 0; k < 3; ++k) m->faces[f].vertices[k] = static_cast<uint16_t>(f * 3 + k);
    if (two_sided_every_third && f % 3 == 0) m->faces[f].material = two_sided_every_third;
  }
  return m;
}

// Folded terrain of n x n quads, its corners moved by up to jitter.
std::vector<qv_vector3> Terrain(int n, float jitter) {
  auto height = [](int x, int z) { return static_cast<float>((x * 7 + z * 13) % 5) * 0.25f; };
  std::vector<qv_vector3> c;
  auto at = [&](int x, int z) {
    return qv_vector3{{x + RandomFloatPlusMinus(jitter), height(x, z), z + RandomFloatPlusMinus(jitter)}};
  };
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      qv_vector3 a = at(x, z), b = at(x + 1, z), d = at(x, z + 1), e = at(x + 1, z + 1);
      for (const qv_vector3& p : {a, b, e, a, e, d}) c.push_back(p);
    }
  return c;
}

TEST_F(TrackLoading, EdgeFlagsAgreeWithTheFaceByFaceComparison) {
  RandomSeed(12345);
  qv_material* two_sided = QvMaterialAllocate("TWOSIDE");
  two_sided->flags |= QV_MATF_TWO_SIDED;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Corners a little apart along x: each within reach of its neighbours only.
  std::vector<qv_vector3> chain;
  for (int k = 0; k < 8; ++k) {
    float x = static_cast<float>(k) * 6e-5f;
    for (const qv_vector3& p : {qv_vector3{{x, 0, 0}}, qv_vector3{{x, 0, 1}}, qv_vector3{{x + 1, 1, 0}}})
      chain.push_back(p);
  }
  // Four faces on one edge, a face with two corners at one place, one with every corner there.
  std::vector<qv_vector3> fan;
  for (float y : {1.0f, -1.0f, 0.5f, 0.0f})
    for (const qv_vector3& p : {qv_vector3{{0, 0, 0}}, qv_vector3{{1, 0, 0}}, qv_vector3{{0.5f, y, 1}}})
      fan.push_back(p);
  for (const qv_vector3& p : {qv_vector3{{0, 0, 0}}, qv_vector3{{1, 0, 0}}, qv_vector3{{1, 0, 0}},
                              qv_vector3{{1, 0, 0}}, qv_vector3{{1, 0, 0}}, qv_vector3{{1, 0, 0}}})
    fan.push_back(p);
  // Corners on both sides of zero and of cell borders, far off and undefined.
  std::vector<qv_vector3> odd;
  for (float x : {-1e-5f, 1e-5f, 2e-4f, 1.9999e-4f, 4e-4f, -2e-4f, 1e30f, -1e30f, 1e30f, nan, inf, -inf})
    for (const qv_vector3& p : {qv_vector3{{x, 0, 0}}, qv_vector3{{x, 0, 1}}, qv_vector3{{1, x, 0}}}) odd.push_back(p);
  struct Case {
    const char* what;
    std::vector<qv_vector3> corners;
    bool two_sided;
  } cases[] = {
      {"terrain, corners within reach", Terrain(12, 4e-5f), false},
      {"terrain, some corners out of reach", Terrain(12, 1.5e-4f), false},
      {"terrain, two-sided faces", Terrain(12, 2e-5f), true},
      {"a chain of near corners", chain, false},
      {"a fan on one edge and degenerate faces", fan, true},
      {"odd positions", odd, false},
  };
  for (const Case& c : cases) {
    qv_model* m = LooseTriangles(c.corners, c.two_sided ? two_sided : nullptr);
    std::vector<uint8_t> expected = PairwiseEdgeFlags(m);
    SetModelEdgeFlags(m);
    int marked = 0;
    for (int f = 0; f < m->nfaces; ++f) {
      EXPECT_EQ(m->faces[f].flags, expected[f]) << c.what << ", face " << f;
      marked += m->faces[f].flags != 0;
    }
    EXPECT_GT(marked, 0) << c.what;
    QvModelFree(m);
  }
  QvMaterialFree(two_sided);
}

TEST_F(TrackLoading, TextureHints) {
  Text t("VERSION 1\nROAD nobilinear WRAP\nGRASS,wrap\nKERB 5 nobilinear\nEND\nAFTER wrap\n");
  const tTexture_hint* h = ReadTextureHints(t, "VOODOO.TXT");
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->name, "ROAD");
  EXPECT_EQ(h->flags, 9);
  ASSERT_NE(h->next, nullptr);
  EXPECT_EQ(h->next->flags, 8);
  ASSERT_NE(h->next->next, nullptr);
  EXPECT_EQ(h->next->next->flags, 0);  // keywords stop at a word not led by a letter
  EXPECT_EQ(h->next->next->next, nullptr);
  FreeTextureHints();
  // The version is an integer however it is written.
  Text padded("VERSION 01\nROAD wrap\nEND\n");
  h = ReadTextureHints(padded, "VOODOO.TXT");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->flags, 8);
  FreeTextureHints();
  // Each refusal names the file and the line.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"ROAD wrap\n", "File VOODOO.TXT \\(line 1\\) must start with \"VERSION\""},
      {"", "File VOODOO.TXT \\(cut short at line 0\\) must start with \"VERSION\""},
      {"VERSION 2\n", "Can't cope with version 2 for VOODOO.TXT \\(line 1\\)"},
      {"version 1\nROAD wrap\nROAD shiny\n", "Mysterious \"shiny\" in VOODOO.TXT \\(line 3\\)"},
  };
  for (const Case& c : cases) {
    Text bad(c.text);
    EXPECT_EXIT(ReadTextureHints(bad, "VOODOO.TXT"), testing::ExitedWithCode(15), c.message) << c.text;
  }
}

TEST_F(TrackLoading, TheHintFileSetsTheHintsWhileTheTrackLoads) {
  Data("RACES/VOODOO.TXT", "VERSION 1\nsky wrap\nend\n");
  Load(Track{});  // a well-formed hint file beside the races loads without complaint
  EXPECT_EQ(gLoader_hooks.texture_hints(), nullptr);  // the hints go with the load
}

// A partial installation reads the hint file from the CD as it reads the
// other data files: one there that is not a hint file stops the load.
TEST_F(TrackLoading, AHintFileOnTheCDIsRead) {
  Data("PATHS.TXT", "CD\nx\nPartial\n");
  tmp_.Write("CD/DATA/GENERAL.TXT", "general");
  tmp_.Write("CD/DATA/RACES/VOODOO.TXT", "VERSION 1\nsky shiny\n");
  ASSERT_EQ(CheckFullInstall(), 0);
  EXPECT_EXIT(Load(Track{}), testing::ExitedWithCode(15), "Mysterious \"shiny\" in DATA/RACES/VOODOO.TXT \\(line 2\\)");
}

TEST_F(TrackLoading, RefusedTrackFiles) {
  struct Case {
    void (*edit)(Track& t);
    const char* message;
  } cases[] = {
      {[](Track& t) { t.closing = "T1.TXT\n"; },
       "File DATA/RACES/T0/T0.TXT \\(line [0-9]+: a closing name other than the file's\\) is corrupted"},
      {[](Track& t) { t.head.replace(t.head.find("170"), 3, "3000000"); },
       "File DATA/RACES/T0/T0.TXT \\(line 3\\) is corrupted"},
      {[](Track& t) { t.checkpoints = "11\n"; }, "File DATA/RACES/T0/T0.TXT \\(line [0-9]+: .+\\) is corrupted"},
      {[](Track& t) { t.checkpoints = "1\n0,0,0\n5\n"; },
       "File DATA/RACES/T0/T0.TXT \\(line [0-9]+: .+\\) is corrupted"},
      {[](Track& t) { t.modifiers = "11\n"; }, "File DATA/RACES/T0/T0.TXT \\(line [0-9]+: .+\\) is corrupted"},
      {[](Track& t) { t.tail = "0\n0\n25\n"; }, "File DATA/RACES/T0/T0.TXT \\(line [0-9]+: .+\\) is corrupted"},
      {[](Track& t) { t.middle.replace(t.middle.find("\n4\n"), 3, "\n0\n"); },
       "File DATA/RACES/T0/T0.TXT \\(line [0-9]+: .+\\) is corrupted"},
      {[](Track& t) { t.middle.replace(t.middle.find("none"), 4, "GONE.FLI"); },
       "Can't find file 'GONE.FLI' in DATA/RACES/T0/T0.TXT \\(line 17\\)"},
      {[](Track& t) { t.tail = "1\nGONE.TXT\n"; },
       "Can't open 'DATA/NONCARS/GONE.TXT' in DATA/RACES/T0/T0.TXT \\(line [0-9]+\\)"},
      {[](Track& t) { t.tail = "101\n"; },
       "T0.TXT \\(line [0-9]+: a count of 101, more than the rest of the file holds"},
      {[](Track& t) {
         t.tail = "1\n";
         t.closing = "";
       },
       "File DATA/RACES/T0/T0.TXT \\(line [0-9]+: .+\\) is corrupted"},
  };
  for (const Case& c : cases) {
    Track t;
    c.edit(t);
    EXPECT_EXIT(Load(t), testing::ExitedWithCode(15), c.message);
  }
  EXPECT_EXIT(LoadTrackData("NONE.TXT", &gProgram_state.track, &gRace_info), testing::ExitedWithCode(15),
              "Can't open races file in DATA/RACES/NONE/NONE.TXT");
  // Without its world actor the track has nothing to build on.
  std::remove((tmp_.path() + "/DATA/RACES/T0/T0.ACT").c_str());
  EXPECT_EXIT(Load(Track{}), testing::ExitedWithCode(15), "Can't find file 'DATA/RACES/T0/T0.ACT'");
}

}  // namespace
