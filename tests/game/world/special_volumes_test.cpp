// Special volumes: the track file's section, points against box and plane
// volumes, and each body's volume, depth and fallback volume.
#include "game/world/special_volumes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/records/program_state.h"
#include "physics/zolt/zolt.h"
#include "physics/zolt/zolt_local.h"
#include "services/memory_classes.h"
#include "support/scene_fixture.h"
#include "support/text_stream.h"
#include "world_fixture.h"

namespace {

// The eleven parameter lines with the given gravity and noises.
std::string Params(float gravity = 0.5f, int entry = -1, int exit = -1) {
  return std::to_string(gravity) + "\n2.0\n0.1\n0.2\n3\n-1\nnone\n" + std::to_string(entry) + "\n" +
         std::to_string(exit) + "\n4\n5\n";
}

// A box of half-axes 2, 1, 3 about (10, 0, 0).
const std::string kBox = "2 0 0\n0 1 0\n0 0 3\n10 0 0\n";
const std::string kSound = "SATURATED\nRANDOM\n1.0, 2.0\n50\n2\n5000\n5001\n";

struct Heard {
  const tSpecial_volume* owner;
  float distance;
  qv_vector3 direction;
};
std::vector<Heard> gHeard;
std::vector<int> gNoises;
int gDoused;

const tSpecial_volume_hooks kHooks = {
    [](const void* owner, const float*, int, tSound_spec*, float distance, const float* direction) {
      gHeard.push_back(
          {static_cast<const tSpecial_volume*>(owner), distance, {{direction[0], direction[1], direction[2]}}});
      return 0u;
    },
    [](int id) { gNoises.push_back(id); },
    [](const tCar_spec*) { return 1; },
    [](tCar_spec*) { ++gDoused; },
};

}  // namespace

class SpecialVolumesTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    SetSpecialVolumeHooks(&kHooks);
    gHeard.clear();
    gNoises.clear();
    gDoused = 0;
  }
  static void Read(const std::string& text) {
    Text f(text);
    ReadSpecialVolumes(f, "TRACK.TXT");
  }
  static tSpecial_volume* Volume(int i) { return &gProgram_state.special_volumes[i]; }
  static tSpecial_volume* At(float x, float y, float z) {
    qv_vector3 p{{x, y, z}};
    return FindSpecialVolume(&p, 0);
  }
};

TEST_F(SpecialVolumesTest, ACountOfNoneKeepsTheGeneralDefault) {
  Read("7\n0\nBOX\n");
  EXPECT_EQ(gProgram_state.special_volume_count, 0);
  EXPECT_EQ(gProgram_state.special_volumes, nullptr);
  EXPECT_EQ(GetDefaultSpecialVolume(), &gGeneral_default_volume);
  EXPECT_EQ(At(0, 0, 0), nullptr);
}

TEST_F(SpecialVolumesTest, ReadsEveryKindWithItsParameters) {
  Read("0\n5\nBOX\n" + kBox + Params() + "none\nNEW\n" + kBox + Params(1.0f) + "PLANE\n0, 1, 0, 5\n" + Params() +
       kSound + "DEFAULT\n" + Params(0.25f) + "DEFAULT\n" + Params(0.75f));
  ASSERT_EQ(gProgram_state.special_volume_count, 5);
  const tSpecial_volume* box = Volume(0);
  EXPECT_EQ(box->kind, kVolume_box);
  EXPECT_FLOAT_EQ(box->bounds[0][0], 8);
  EXPECT_FLOAT_EQ(box->bounds[1][2], 3);
  EXPECT_FLOAT_EQ(box->inverse_matrix[0][0], 0.5f);
  EXPECT_FLOAT_EQ(box->inverse_row_lengths[2], 1.0f / 3);
  EXPECT_EQ(box->sound_mode, -1);
  EXPECT_FLOAT_EQ(box->gravity_multiplier, 0.5f);
  EXPECT_FLOAT_EQ(box->viscosity_multiplier, 2.0f);
  EXPECT_FLOAT_EQ(box->ped_damage_per_ms, 0.2f);
  EXPECT_EQ(box->camera_effect_index, 3);
  EXPECT_EQ(box->windscreen_texture, nullptr);
  EXPECT_EQ(box->engine_noise_index, 4);
  EXPECT_EQ(box->material_index, 5);
  // NEW takes no sound line; the plane's sound description is read past.
  EXPECT_EQ(Volume(1)->kind, kVolume_box);
  EXPECT_FLOAT_EQ(Volume(1)->gravity_multiplier, 1.0f);
  EXPECT_EQ(Volume(2)->kind, kVolume_plane);
  EXPECT_EQ(Volume(2)->sound_mode, 0);
  EXPECT_FLOAT_EQ(Volume(2)->matrix[1][0], 5);
  // The later DEFAULT wins.
  EXPECT_EQ(GetDefaultSpecialVolume(), Volume(4));
  EXPECT_FLOAT_EQ(GetDefaultSpecialVolume()->gravity_multiplier, 0.75f);
  FreeSpecialVolumes();
  EXPECT_EQ(GetDefaultSpecialVolume(), &gGeneral_default_volume);
}

TEST_F(SpecialVolumesTest, PointsAgainstBoxAndPlaneFollowTheBoundaryRules) {
  // The second box is turned (its x half-axis along world z); the last one
  // repeats the first, which stays the answer.
  Read("0\n4\nBOX\n" + kBox + Params() + "none\nBOX\n0 0 2\n0 1 0\n-3 0 0\n30 0 0\n" + Params() +
       "none\nPLANE\n0 1 0 -5\n" + Params() + "none\nBOX\n" + kBox + Params() + "none\n");
  const tSpecial_volume* box = Volume(0);
  const tSpecial_volume* turned = Volume(1);
  const tSpecial_volume* plane = Volume(2);
  struct {
    float x, y, z;
    const tSpecial_volume* expected;
  } cases[] = {
      {10, 0, 0, box},        {11.9f, 0.9f, 2.9f, box}, {12, 0, 0, nullptr},      {10, 1, 0, nullptr},
      {10, 0, -3, nullptr},   {12.1f, 0, 0, nullptr},   {32.9f, 0, 1.9f, turned}, {30, 0, 2.1f, nullptr},
      {33.1f, 0, 0, nullptr}, {50, -5.1f, 0, plane},    {50, -5, 0, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(At(c.x, c.y, c.z), c.expected) << c.x << " " << c.y << " " << c.z;
}

TEST_F(SpecialVolumesTest, AVolumeWithASoundIsWidenedAndHeardNearby) {
  Read("0\n2\nBOX\n" + kBox + Params() + kSound + "PLANE\n0 1 0 -5\n" + Params() + kSound);
  const tSpecial_volume* box = Volume(0);
  EXPECT_FLOAT_EQ(box->bounds[0][0], -2);
  EXPECT_FLOAT_EQ(box->bounds[1][0], 22);
  EXPECT_EQ(At(13, 0, 0), nullptr);  // inside the widened bounds but not the box
  qv_vector3 p{{13, 0, 0}};
  EXPECT_EQ(FindSpecialVolume(&p, 1), nullptr);
  ASSERT_EQ(gHeard.size(), 2u);  // the box at 1 along +x, the plane at 5 above
  EXPECT_EQ(gHeard[0].owner, box);
  EXPECT_FLOAT_EQ(gHeard[0].distance, 1);
  EXPECT_FLOAT_EQ(gHeard[0].direction.v[0], 2);
  EXPECT_FLOAT_EQ(gHeard[1].distance, 5);
  EXPECT_FLOAT_EQ(gHeard[1].direction.v[1], 1);
  gHeard.clear();
  p = qv_vector3{{10, 0, -13.5f}};  // beyond reach of the box's -z side: 10.5 away
  FindSpecialVolume(&p, 1);
  EXPECT_EQ(gHeard.size(), 1u);
}

// A box too small for the inverse's precision test keeps a zero inverse:
// it holds whatever lies within its bounds; a flat one holds nothing.
TEST_F(SpecialVolumesTest, ABoxWithNoInverseHoldsItsBounds) {
  Read("0\n2\nBOX\n0.005 0 0\n0 0.005 0\n0 0 0.005\n10 0 0\n" + Params() + "none\nBOX\n1 0 0\n2 0 0\n0 0 1\n30 0 0\n" +
       Params() + "none\n");
  EXPECT_EQ(At(10.004f, 0.004f, -0.004f), Volume(0));
  EXPECT_EQ(At(10.006f, 0, 0), nullptr);
  EXPECT_EQ(At(30, 0, 0), nullptr);
  // With a sound it holds no more: the points beside it are only heard.
  Read("0\n1\nBOX\n0.005 0 0\n0 0.005 0\n0 0 0.005\n10 0 0\n" + Params() + kSound);
  EXPECT_EQ(At(10.004f, 0, 0), Volume(0));
  EXPECT_EQ(At(13, 0, 0), nullptr);
}

TEST_F(SpecialVolumesTest, RefusesBrokenSections) {
  EXPECT_EXIT(Read("0\n2\nBOX\n" + kBox + Params() + "none\nSPHERE\n"), ::testing::ExitedWithCode(15),
              "Problem with special volume number 2 in TRACK.TXT \\(line 20\\)");
  EXPECT_EXIT(Read("0\n-1\n"), ::testing::ExitedWithCode(15), "File TRACK.TXT \\(line 2: a count below 0\\)");
  EXPECT_EXIT(Read("0\n100000\n"), ::testing::ExitedWithCode(15), "more than the rest of the file holds");
  EXPECT_EXIT(Read("0\n1\nPLANE\n0 1 0 0\n" + Params() + "SCATTERED\nPERIODIC\n2\n0\n6\n"),
              ::testing::ExitedWithCode(15), "Too many envuironmental sound alternatives");
}

class BodyVolumeTest : public SpecialVolumesTest {
 protected:
  void SetUp() override {
    SpecialVolumesTest::SetUp();
    Read("0\n3\nBOX\n" + kBox + Params(0.5f, 7, 8) + "none\nBOX\n" + kBox + Params(1.0f, 7, 9) +
         "none\nBOX\n2 0 0\n0 1 0\n0 0 3\n30 0 0\n" + Params(1.0f, -1, 8) + "none\n");
    car_.driver = 8;
    body_.owner_kind = 1;
    body_.owner = &car_;
    QvMatrix34Identity(&body_.matrix);
    body_.surface_distance = 10000;
  }
  void MoveTo(float x) {
    body_.matrix.m[3][0] = x;
    UpdateBodySpecialVolume(&body_);
  }
  tCar_spec car_{};
  tCollision_object body_{};
};

TEST_F(BodyVolumeTest, EntryAndExitNoisesPlayOnlyWhenTheyChange) {
  MoveTo(10);
  EXPECT_EQ(body_.special_volume, Volume(0));
  EXPECT_EQ(gNoises, std::vector<int>{7});
  EXPECT_EQ(gDoused, 1);  // low gravity puts out flames
  MoveTo(10);
  EXPECT_EQ(gNoises.size(), 1u);  // no change, no noise
  MoveTo(30);                     // exit 8 and the new volume's exit 8: nothing on leaving; no entry noise
  EXPECT_EQ(body_.special_volume, Volume(2));
  EXPECT_EQ(gNoises, std::vector<int>{7});
  MoveTo(100);
  EXPECT_EQ(body_.special_volume, nullptr);
  EXPECT_EQ(gNoises, (std::vector<int>{7, 8}));
  car_.driver = 6;  // not the local player: silent
  MoveTo(10);
  EXPECT_EQ(gNoises.size(), 2u);
}

TEST_F(BodyVolumeTest, AFallbackVolumeStandsInWhereGravityIsPlain) {
  tSpecial_volume water{};
  water.gravity_multiplier = 0.3f;
  body_.fallback_volume = &water;
  body_.immersion = 0.5f;
  MoveTo(100);  // no volume, no ground plane, partly under: the fallback is dropped
  EXPECT_EQ(body_.special_volume, nullptr);
  EXPECT_EQ(body_.fallback_volume, nullptr);
  body_.fallback_volume = &water;
  body_.surface_distance = 3;
  Volume(0)->gravity_multiplier = 1.0f;
  MoveTo(10);  // a volume of gravity exactly 1 with a ground plane: the fallback wins
  EXPECT_EQ(body_.special_volume, &water);
}

TEST_F(BodyVolumeTest, WaterDepthFollowsTheGroundPlane) {
  // A unit cube from y 0 to 2 against the plane y = d.
  body_.local_bounds = {{{-1, 0, -1}}, {{1, 2, 1}}};
  body_.surface_normal = qv_vector3{{0, 1, 0}};
  tSpecial_volume water{};
  body_.fallback_volume = &water;
  body_.surface_distance = -1;  // wholly above
  WaterDepthFraction(&body_);
  EXPECT_EQ(body_.fallback_volume, nullptr);
  EXPECT_FLOAT_EQ(body_.immersion, 1);
  body_.fallback_volume = &water;
  body_.surface_distance = 0.5f;
  WaterDepthFraction(&body_);
  EXPECT_FLOAT_EQ(body_.immersion, 0.25f);
  EXPECT_EQ(body_.fallback_volume, &water);
  body_.surface_distance = 3;
  WaterDepthFraction(&body_);
  EXPECT_FLOAT_EQ(body_.immersion, 1);
  // No special face between: no fallback, fully in.
  body_.fallback_volume = nullptr;
  body_.surface_distance = 0.5f;
  WaterDepthFraction(&body_);
  EXPECT_EQ(body_.fallback_volume, nullptr);
  EXPECT_FLOAT_EQ(body_.immersion, 1);
}

// The depth test looks along the faces collected for the body, where every
// collision pass leaves special faces marked as culled: a water face with a
// floor beyond it gives the default volume, a water face alone nothing.
TEST_F(BodyVolumeTest, AWaterFaceAboveAFloorGivesTheDefaultVolume) {
  body_.local_bounds = {{{-1, 0, -1}}, {{1, 2, 1}}};
  body_.surface_normal = qv_vector3{{0, 1, 0}};
  body_.surface_distance = 1;
  qv_material* water = QvMaterialAllocate("!WATER");
  qv_material* mud = QvMaterialAllocate("MUD");
  const auto flat = [](tCollision_face& face, qv_material* material, float y, uint32_t flags) {
    face = {};
    face.material = material;
    face.corners[0] = qv_vector3{{-5, y, -5}}, face.corners[1] = qv_vector3{{5, y, -5}};
    face.corners[2] = qv_vector3{{-5, y, 5}};
    face.normal = qv_vector3{{0, 1, 0}};
    face.offset = y;
    face.flags = flags;
  };
  flat(gZolt_world.faces[0], water, 1, kZolt_face_culled);
  flat(gZolt_world.faces[1], mud, 0.25f, 0);
  gZolt_world.faces_used = 2;
  body_.face_first = 0, body_.face_last = 2;
  WaterDepthFraction(&body_);
  EXPECT_EQ(body_.fallback_volume, GetDefaultSpecialVolume());
  EXPECT_FLOAT_EQ(body_.immersion, 0.5f);
  EXPECT_EQ(ZoltSpecialFacesExcluded(), 1);  // the library's setting is put back
  body_.fallback_volume = nullptr;
  body_.face_last = 1;  // the water face alone
  WaterDepthFraction(&body_);
  EXPECT_EQ(body_.fallback_volume, nullptr);
  EXPECT_FLOAT_EQ(body_.immersion, 1);
  gZolt_world.faces_used = 0;
  QvMaterialFree(water);
  QvMaterialFree(mud);
}

TEST_F(BodyVolumeTest, ASpecialFaceAboveGivesTheDefaultVolume) {
  qv_actor* world = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  gProgram_state.track.world_actor = world;
  qv_actor* surface = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  QvActorAdd(world, surface);
  // A square at y 5 facing down, over x -10..10, z -10..10.
  qv_model* m = QvModelAllocate("surface", 4, 2);
  m->vertices[0].p = qv_vector3{{-10, 5, -10}}, m->vertices[1].p = qv_vector3{{10, 5, -10}};
  m->vertices[2].p = qv_vector3{{-10, 5, 10}}, m->vertices[3].p = qv_vector3{{10, 5, 10}};
  m->faces[0].vertices[0] = 0, m->faces[0].vertices[1] = 1, m->faces[0].vertices[2] = 2;
  m->faces[1].vertices[0] = 1, m->faces[1].vertices[1] = 3, m->faces[1].vertices[2] = 2;
  qv_material* water = QvMaterialAllocate("!WATER");
  qv_material* roof = QvMaterialAllocate("ROOF");
  m->faces[0].material = m->faces[1].material = water;
  m->flags = QV_MODF_UPDATEABLE;
  QvModelUpdate(m, QV_MODU_ALL);
  surface->model = m;
  qv_actor* own = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  body_.actor = own;
  body_.immersion = 0.3f;
  CheckBodyUnderSpecialFace(&body_);
  EXPECT_EQ(body_.fallback_volume, GetDefaultSpecialVolume());
  EXPECT_FLOAT_EQ(body_.immersion, 1);
  EXPECT_EQ(ZoltSpecialFacesExcluded(), 1);  // the library's setting is put back
  own->t.t.mat.m[3][0] = 50;                 // not under it
  own->t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&own->t.t.mat);
  own->t.t.mat.m[3][0] = 50;
  CheckBodyUnderSpecialFace(&body_);
  EXPECT_EQ(body_.fallback_volume, nullptr);
  own->t.t.mat.m[3][0] = 0;
  m->faces[0].material = m->faces[1].material = roof;
  QvModelUpdate(m, QV_MODU_ALL);
  CheckBodyUnderSpecialFace(&body_);
  EXPECT_EQ(body_.fallback_volume, nullptr);
  QvActorFree(own);
}
