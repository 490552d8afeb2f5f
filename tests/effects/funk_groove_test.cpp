// The funk and groove sections: each field of a record where it belongs, the
// controlled variables bound to them, and the inputs that are refused.
#include "effects/funk_groove.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "effects/smash/smash_queue.h"
#include "effects/track_smashables.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/data/general_parameters.h"
#include "game/records/car.h"
#include "game/records/root_actors.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "services/game_clock.h"
#include "support/game_fixture.h"
#include "support/scene_fixture.h"
#include "support/text_stream.h"

namespace {

using ::testing::ExitedWithCode;

class FunkGroove : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    for (const char* name : {"SIGN.MAT", "PANEL.MAT"}) QvMaterialAdd(QvMaterialAllocate(name));
    for (const char* name : {"PANEL", "PANEL2"}) {
      qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_RGB_565, 2, 2, nullptr, 0);
      pm->identifier = QvResStrDup(pm, name);
      QvMapAdd(pm);
    }
    gRoot_actor = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    gGeneral.camera_yon = 100;
    gGeneral.camera_hither = 0.1f;
    gGeneral.camera_angle = 60;
  }
  void TearDown() override {
    ResetFunkGroove();
    ResetGameClock();
    QvActorFree(gRoot_actor);
    gRoot_actor = nullptr;
    GameDataTest::TearDown();
  }
  // A model actor under the root with a 4 x 2 quad in the plane z = 5 (two
  // faces) drawn in material; with flat every corner is the origin.
  static qv_model* AddQuad(const char* material, int quads = 1, bool flat = false) {
    qv_model* model = QvModelAllocate("QUAD", 4, 2 * quads);
    const qv_vector3 corners[4] = {{{0, 0, 5}}, {{4, 0, 5}}, {{4, 2, 5}}, {{0, 2, 5}}};
    for (int i = 0; i < 4; ++i) model->vertices[i].p = flat ? qv_vector3{} : corners[i];
    for (int f = 0; f < 2 * quads; ++f) {
      model->faces[f].vertices[0] = 0;
      model->faces[f].vertices[1] = static_cast<uint16_t>(1 + f % 2);
      model->faces[f].vertices[2] = static_cast<uint16_t>(2 + f % 2);
      model->faces[f].material = QvMaterialFind(material);
    }
    qv_actor* actor = QvActorAdd(gRoot_actor, QvActorAllocate(QV_ACTOR_MODEL, nullptr));
    actor->model = model;
    return model;
  }
  static void ExpectVector(const qv_vector3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.v[0], x);
    EXPECT_FLOAT_EQ(v.v[1], y);
    EXPECT_FLOAT_EQ(v.v[2], z);
  }
  static int CameraChildren() {
    int n = 0;
    for (qv_actor* a = gRoot_actor->children; a; a = a->next) n += a->type == QV_ACTOR_CAMERA;
    return n;
  }
};

const char kFunk_section[] =
    // a throbbing, lit, frame-flipping sign
    "SIGN.MAT\nconstant\nthrob\ncontrolled\n3, -1\n50, 10\n25, 75\n"
    "harmonic\n2\n10, 20, 30\n30, 60, 90\n"
    "frames\naccurate\ncontinuous\n4\n2\nPANEL\nPANEL2, 4, 1, 2, 1\n"
    // a rocking mirror, run by distance
    "NEXT FUNK\nPANEL.MAT\ndistance\nrock\nlinear\n0.5\n30\n50, 50\nnone\nmirror\n1.5\n7\n"
    // a spin on the light bits shown by two static cameras
    "NEXT FUNK\nSIGN.MAT\nconstant\nspin\ntexturebits\nBVQ\nnone\n"
    "camera\nstatic\n2, 0.5\n9\n2\n1, 2, 3\n90, 0\n4, 5, 6\n0, 90\n"
    // a FLIC that cannot be read; "multiple" takes the name off the material
    "NEXT FUNK\nSIGN.MAT multiple\nconstant\nnone\nnone\nflic\napproximate\nNOFILE.FLI\n"
    "END OF FUNK\nAFTER\n";

TEST_F(FunkGroove, FunkFieldsLandWhereTheyBelong) {
  qv_model* mirror_model = AddQuad("PANEL.MAT");
  qv_material* sign = QvMaterialFind("SIGN.MAT");
  Text t(kFunk_section);
  LoadFunkotronics(t, "TRACK.TXT", kFunk_owner_track, kTrack_funk_variable_base);
  char rest[16] = "";
  ASSERT_NE(fgets(rest, sizeof rest, t), nullptr);
  EXPECT_STREQ(rest, "AFTER\n");
  ASSERT_EQ(gFunk_spec_count, 16);
  EXPECT_EQ(gFunk_specs[4].owner, kFunk_owner_free);

  const tFunk_spec& a = gFunk_specs[0];
  EXPECT_EQ(a.owner, kFunk_owner_track);
  EXPECT_EQ(a.material, sign);
  EXPECT_EQ(a.activation, kFunk_constant);
  EXPECT_EQ(a.mapping_kind, kFunk_throb);
  EXPECT_EQ(a.mapping_speed_kind, kSpeed_controlled);
  const float throb[6] = {0, 0, 0.25f, 0.75f, 0.5f, 0.1f};  // controlled: zero speeds stay
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(a.mapping[i], throb[i]) << i;
  SetFunkVariable(5403, 2.5f);  // the track's variable 3
  EXPECT_EQ(a.mapping[0], 2.5f);
  EXPECT_EQ(a.lighting_speed_kind, kSpeed_harmonic);
  EXPECT_FLOAT_EQ(a.lighting_speed, 500.0f);
  const float lighting[6] = {0.2f, 0.1f, 0.4f, 0.2f, 0.6f, 0.3f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(a.lighting[i], lighting[i]) << i;
  EXPECT_EQ(a.texture_kind, kFunk_frames);
  EXPECT_EQ(a.texture_timing, 1);
  EXPECT_EQ(a.frames.speed_kind, kSpeed_continuous);
  EXPECT_FLOAT_EQ(a.frames.speed, 250.0f);
  ASSERT_EQ(a.frames.count, 2);
  EXPECT_EQ(a.frames.pixelmaps[0], QvMapFind("PANEL"));
  EXPECT_EQ(a.frames.pixelmaps[1], QvMapFind("PANEL2"));
  EXPECT_EQ(a.frames.has_matrices, 1);
  EXPECT_EQ(a.frames.matrices[0].m[0][0], 1.0f);
  const float tile[3][2] = {{0.25f, 0}, {0, 0.5f}, {0.25f, 0.5f}};  // tile 1 of 4 columns, 1 of 2 rows
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_FLOAT_EQ(a.frames.matrices[1].m[r][c], tile[r][c]);

  const tFunk_spec& b = gFunk_specs[1];
  EXPECT_EQ(b.activation, kFunk_distance);
  ASSERT_EQ(b.face_count, 2);
  ExpectVector(b.faces[0].v[2], 4, 2, 5);
  ExpectVector(b.faces[0].normal, 0, 0, 1);
  EXPECT_FLOAT_EQ(b.faces[0].minus_d, -5.0f);
  EXPECT_EQ(b.mapping_kind, kFunk_rock);
  const float rock[4] = {2000, 0.5f, 0.5f, 30};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(b.mapping[i], rock[i]) << i;
  EXPECT_EQ(b.lighting_speed_kind, -1);
  EXPECT_EQ(b.texture_kind, kFunk_mirror);
  EXPECT_FLOAT_EQ(b.mirror.yon, 150.0f);
  EXPECT_EQ(b.mirror.kept, 7);
  ASSERT_NE(b.mirror.camera, nullptr);
  EXPECT_FLOAT_EQ(static_cast<qv_camera*>(b.mirror.camera->type_data)->yon_z, 200.0f);
  // Reflected in z = 5: z becomes 10 - z.
  EXPECT_FLOAT_EQ(b.mirror.reflection.m[2][2], -1.0f);
  EXPECT_FLOAT_EQ(b.mirror.reflection.m[0][0], 1.0f);
  EXPECT_FLOAT_EQ(b.mirror.reflection.m[3][2], 10.0f);
  const float u[4] = {0, 1, 1, 0}, v[4] = {1, 1, 0, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(mirror_model->vertices[i].map.v[0], u[i]) << i;
    EXPECT_FLOAT_EQ(mirror_model->vertices[i].map.v[1], v[i]) << i;
  }

  const tFunk_spec& c = gFunk_specs[2];
  EXPECT_EQ(c.mapping_speed_kind, kSpeed_texturebits);
  ASSERT_NE(c.mapping_bits, nullptr);
  ASSERT_EQ(c.mapping_bits->count, 3);
  EXPECT_EQ(c.mapping_bits->bits[0], 2);  // B
  EXPECT_EQ(c.mapping_bits->bits[1], 3);  // V
  EXPECT_EQ(c.mapping_bits->bits[2], 0);  // not a light letter
  EXPECT_EQ(c.mapping_bits->car, nullptr);
  EXPECT_EQ(c.texture_kind, kFunk_camera);
  EXPECT_EQ(c.camera.tracking, 0);
  EXPECT_EQ(c.camera.kept, 9);
  ASSERT_EQ(c.camera.count, 2);
  const qv_actor* camera = c.camera.cameras[1];
  ExpectVector(qv_vector3{{camera->t.t.mat.m[3][0], camera->t.t.mat.m[3][1], camera->t.t.mat.m[3][2]}}, 4, 5, 6);
  const auto* lens = static_cast<const qv_camera*>(camera->type_data);
  EXPECT_EQ(lens->field_of_view, static_cast<qv_angle>(30 * kQvDegreesToAngle));
  EXPECT_FLOAT_EQ(lens->yon_z, 200.0f);
  EXPECT_FLOAT_EQ(lens->hither_z, 0.1f);
  EXPECT_EQ(CameraChildren(), 3);

  const tFunk_spec& d = gFunk_specs[3];
  EXPECT_EQ(d.material, sign);
  EXPECT_EQ(d.mapping_kind, -1);
  EXPECT_EQ(d.texture_kind, -1);
  EXPECT_EQ(d.flic.data, nullptr);
  EXPECT_EQ(QvMaterialFind("SIGN.MAT"), nullptr);  // the next "multiple" finds the next one

  // Disposal frees the records and takes the cameras away; a new record reuses the first.
  DisposeFunkotronics(kFunk_owner_track);
  EXPECT_EQ(CameraChildren(), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(gFunk_specs[i].owner, kFunk_owner_free);
  Text again("PANEL.MAT\nconstant\nnone\nnone\nnone\nEND OF FUNK\n");
  LoadFunkotronics(again, "TRACK.TXT", 3, 108);
  EXPECT_EQ(gFunk_spec_count, 16);
  EXPECT_EQ(gFunk_specs[0].owner, 3);
}

TEST_F(FunkGroove, ACarsFunkOnAPartsSmashableAnimatesThatPartAndStopsWhileItIsSmashed) {
  // The car's part holds its own lamp material; another material of the
  // same name (an earlier car's, or the track's) is in the registry.
  qv_material* registered = QvMaterialAdd(QvMaterialAllocate("LAMP.MAT"));
  qv_material* own = QvMaterialAllocate("LAMP.MAT");
  qv_model* model = QvModelAllocate("BODY.DAT", 3, 1);
  model->faces[0].material = own;
  qv_actor part{};
  part.model = model;
  qv_pixelmap cracked{};
  tSmash_level levels[2]{};
  levels[1].threshold = 10;
  levels[1].texture_count = 1;
  levels[1].textures[0] = &cracked;
  levels[0].texture_count = 1;
  levels[0].textures[0] = QvMapFind("PANEL");
  tSmashable_info lamp{};
  strcpy(lamp.name, "LAMP.MAT");
  lamp.funk_index = -1;
  lamp.level_count = 2;
  lamp.levels = levels;
  const tFunk_crush_part parts[] = {{&lamp, 1, &part}};
  // Two frames flipped every 100 ms; the first record is another material's.
  Text t(
      "PANEL.MAT\nconstant\nnone\nnone\nnone\n"
      "NEXT FUNK\nLAMP.MAT\nconstant\nnone\nnone\nframes\napproximate\nlinear\n10\n2\nPANEL\nPANEL2\n"
      "END OF FUNK\n");
  LoadFunkotronics(t, "CAR.TXT", 0, 0, parts);
  EXPECT_EQ(gFunk_specs[1].material, own);
  EXPECT_EQ(lamp.funk_index, 1);
  lamp.material = own;  // as the car's crush set-up binds it
  gGame_clock.frame_time_stamp = 1000;
  ProcessFunkotronics();
  EXPECT_EQ(own->colour_map, QvMapFind("PANEL2"));
  SetSmashTexture(nullptr, &lamp, 1);
  for (uint32_t now = 1100; now <= 1300; now += 100) {
    gGame_clock.frame_time_stamp = now;
    ProcessFunkotronics();
    EXPECT_EQ(own->colour_map, &cracked) << now;  // the cracks stay
  }
  SetSmashLevel(nullptr, &lamp, 0);  // mended: the lamp flashes again
  for (uint32_t now : {1400u, 1500u}) {
    gGame_clock.frame_time_stamp = now;
    ProcessFunkotronics();
    EXPECT_EQ(own->colour_map, QvMapFind(now == 1400 ? "PANEL" : "PANEL2")) << now;
  }
  EXPECT_EQ(registered->colour_map, nullptr);
  QvModelFree(model);
  QvMaterialFree(own);
}

TEST_F(FunkGroove, VariablesFollowTheRecordsWhenTheArrayGrows) {
  std::string text;
  for (int i = 0; i < 20; ++i)
    text += std::string(i ? "NEXT FUNK\n" : "") + "SIGN.MAT\nconstant\nspin\ncontrolled\n" + std::to_string(i) +
            "\nnone\nnone\n";
  Text t(text + "END OF FUNK\n");
  LoadFunkotronics(t, "TRACK.TXT", kFunk_owner_track, kTrack_funk_variable_base);
  ASSERT_EQ(gFunk_spec_count, 32);
  for (int i = 0; i < 20; ++i) SetFunkVariable(5400 + i, static_cast<float>(i) + 0.5f);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(gFunk_specs[i].mapping[0], static_cast<float>(i) + 0.5f) << i;
  EXPECT_FLOAT_EQ(AddToFunkVariable(5401, 0.75f), 0.25f);  // turns stay within one
  EXPECT_FLOAT_EQ(gFunk_specs[1].mapping[0], 0.25f);
  EXPECT_EQ(AddToFunkVariable(5500, 1.0f), 0.0f);  // unbound
  EXPECT_EQ(AddToFunkVariable(-1, 1.0f), 0.0f);
  SetFunkVariable(-1, 3.0f);
  EXPECT_EXIT(SetFunkVariable(kFunk_variable_count, 1.0f), ExitedWithCode(15),
              "Used ref-num of controlled groovidelic/funkotronic is out of range");
}

TEST_F(FunkGroove, RefusedFunk) {
  const std::string frames = "SIGN.MAT\nconstant\nnone\nnone\nframes\napproximate\nlinear\n1\n";
  std::string many_cameras = "SIGN.MAT\nconstant\nnone\nnone\ncamera\ntracking\n1, 1\n0\n17\n";
  for (int i = 0; i < 17; ++i) many_cameras += "0, 0, 0\n";
  struct Case {
    std::string text;
    const char* message;
  } const cases[] = {
      {"SIGN.MAT\nconstant\nnone\nnone\nnone\nSIGN.MAT\n", "Error within funkotronic file in TRACK.TXT \\(line 6\\)"},
      {"GONE.MAT\n", "Can't find main material 'GONE.MAT' referenced in funkotronic file in TRACK.TXT \\(line 1\\)"},
      {frames + "1\nNOPIX\n",
       "Can't find animation frame pixelmap referenced in funkotronic file in TRACK.TXT \\(line 10\\)"},
      {"SIGN.MAT\nconstant\nspin\ncontrolled\n360\n", "funkotronic is out of range in TRACK.TXT \\(line 5\\)"},
      {"SIGN.MAT\nconstant\nspin\nabsolute\n-5401\n", "funkotronic is out of range in TRACK.TXT \\(line 5\\)"},
      {frames + "9\n", "File TRACK.TXT \\(line 9: a frame count outside 0 to 8\\) is corrupted"},
      {frames + "-1\n", "File TRACK.TXT \\(line 9: a frame count outside 0 to 8\\) is corrupted"},
      {frames + "1\nPANEL, 0, 0, 1, 0\n", "File TRACK.TXT \\(line 10: a tile count of 0\\) is corrupted"},
      {frames + "1\nPANEL, 1, 0, 0, 0\n", "File TRACK.TXT \\(line 10: a tile count of 0\\) is corrupted"},
      {many_cameras, "File TRACK.TXT \\(cut short at line 26\\) is corrupted"},
      {"SIGN.MAT\nconstant\nnone\n", "File TRACK.TXT \\(cut short at line 3\\) is corrupted"},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    EXPECT_EXIT(LoadFunkotronics(t, "TRACK.TXT", kFunk_owner_track, kTrack_funk_variable_base), ExitedWithCode(15),
                c.message)
        << c.text;
  }
}

TEST_F(FunkGroove, CollectedFaces) {
  // A mirror with no area to map.
  Text flat("PANEL.MAT\ndistance\nnone\nnone\nmirror\n1\n0\nEND OF FUNK\n");
  EXPECT_EXIT(
      {
        AddQuad("PANEL.MAT", 1, true);
        LoadFunkotronics(flat, "TRACK.TXT", kFunk_owner_track, kTrack_funk_variable_base);
      },
      ExitedWithCode(15), "File TRACK.TXT \\(line [0-9]+: a mirror whose faces span no area\\) is corrupted");
  // The first 500 faces are collected, the rest left out; a mirror without
  // faces skips its two lines and has no camera.
  AddQuad("PANEL.MAT", 251);
  Text fits(
      "PANEL.MAT\ndistance\nnone\nnone\nnone\nNEXT FUNK\nSIGN.MAT\ndistance\nnone\nnone\nmirror\n1\n0\n"
      "END OF FUNK\n");
  LoadFunkotronics(fits, "TRACK.TXT", kFunk_owner_track, kTrack_funk_variable_base);
  EXPECT_EQ(gFunk_specs[0].face_count, 500);
  EXPECT_EQ(gFunk_specs[1].face_count, 0);
  EXPECT_EQ(gFunk_specs[1].texture_kind, kFunk_mirror);
  EXPECT_EQ(gFunk_specs[1].mirror.camera, nullptr);
}

TEST_F(FunkGroove, GrooveFieldsLandWhereTheyBelong) {
  qv_actor* sign = QvActorAdd(gRoot_actor, QvActorAllocate(QV_ACTOR_NONE, nullptr));
  sign->identifier = QvResStrDup(sign, "SIGN");
  sign->t.type = QV_TRANSFORM_TRANSLATION;
  sign->t.t.translate.t = {{1, 2, 3}};
  Text t(
      "SIGN\nnone\nconstant\nstraight\ncontrolled\n0, 0, 0\n10\n0, 2, 0\nthrob\nlinear\n1, 0, 2\n0.5, 0, 0\n"
      "10, 20, 30\n"
      "NEXT GROOVE\nSIGN\nylollipop\ndistance\ncircular\nharmonic\n5, 0, 5\n0.5\n3\nz\n"
      "rock\nabsolute\n11\n1, 1, 1\nx\n45\nEND OF GROOVE\nAFTER\n");
  LoadGroovidelics(t, "TRACK.TXT", kFunk_owner_track, gRoot_actor, kTrack_funk_variable_base);
  char rest[16] = "";
  ASSERT_NE(fgets(rest, sizeof rest, t), nullptr);
  EXPECT_STREQ(rest, "AFTER\n");
  ASSERT_EQ(gGroove_spec_count, 16);

  const tGroove_spec& a = gGroove_specs[0];
  EXPECT_EQ(a.owner, kFunk_owner_track);
  EXPECT_EQ(a.actor, sign);
  EXPECT_EQ(a.lollipop, -1);
  EXPECT_EQ(a.activation, 0);
  EXPECT_EQ(a.path_kind, kGroove_straight);
  EXPECT_EQ(a.path_speed_kind, kSpeed_controlled);
  const float straight[6] = {0, 2, 0, 1, 2, 3};  // amplitudes, then the actor's own position as centre
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(a.path[i], straight[i]) << i;
  ExpectVector(a.path_position, 1, 2, 3);
  SetFunkVariable(5410, 0.25f);
  EXPECT_EQ(a.path_speed, 0.25f);
  EXPECT_EQ(a.object_kind, kGroove_throb);
  EXPECT_EQ(a.object_speed_kind, kSpeed_linear);
  const float throb[6] = {1000, 0, 500, 0.1f, 0.2f, 0.3f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(a.object[i], throb[i]) << i;
  ExpectVector(a.object_centre, 0.5f, 0, 0);

  const tGroove_spec& b = gGroove_specs[1];
  EXPECT_EQ(b.lollipop, 1);
  EXPECT_EQ(b.activation, 1);
  EXPECT_EQ(b.path_kind, kGroove_circular);
  EXPECT_EQ(b.path_speed_kind, kSpeed_harmonic);
  EXPECT_FLOAT_EQ(b.path_speed, 2000.0f);
  const float circle[4] = {3, 5, 0, 5};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(b.path[i], circle[i]) << i;
  EXPECT_EQ(b.path_axis, 2);
  EXPECT_EQ(b.object_kind, kGroove_rock);
  EXPECT_EQ(b.object_axis, 0);
  EXPECT_FLOAT_EQ(b.object[1], 45.0f);
  ExpectVector(b.object_centre, 1, 1, 1);
  SetFunkVariable(5411, 30.0f);
  EXPECT_EQ(b.object[0], 30.0f);

  DisposeGroovidelics(kFunk_owner_track);
  EXPECT_EQ(gGroove_specs[0].owner, kFunk_owner_free);
  EXPECT_EQ(gGroove_specs[1].owner, kFunk_owner_free);
}

TEST_F(FunkGroove, RefusedGroove) {
  qv_actor* sign = QvActorAdd(gRoot_actor, QvActorAllocate(QV_ACTOR_NONE, nullptr));
  sign->identifier = QvResStrDup(sign, "SIGN");
  struct Case {
    const char* text;
    const char* message;
  } const cases[] = {
      {"SIGN\nnone\nconstant\nnone\nnone\nSIGN\n", "Error within groovidelic file in TRACK.TXT \\(line 6\\)"},
      {"GONE\n", "Can't find actor 'GONE' referenced in groovidelic file in TRACK.TXT \\(line 1\\)"},
      {"SIGN\nnone\nconstant\nnone\nspin\ncontrolled\n400\n",
       "groovidelic/funkotronic is out of range in TRACK.TXT \\(line 7\\)"},
      {"SIGN\nnone\n", "File TRACK.TXT \\(cut short at line 2\\) is corrupted"},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    EXPECT_EXIT(LoadGroovidelics(t, "TRACK.TXT", kFunk_owner_track, gRoot_actor, kTrack_funk_variable_base),
                ExitedWithCode(15), c.message)
        << c.text;
  }
}

TEST(FunkWave, EachKindAtPointsOfItsPeriod) {
  struct Case {
    int kind;
    float speed, amplitude, t, wave;
  } const cases[] = {
      {kSpeed_linear, 1000, 2, 0, -2},
      {kSpeed_linear, 1000, 2, 250, 0},
      {kSpeed_linear, 1000, 2, 1500, 2},
      {kSpeed_linear, 1000, 2, 750, 0},
      {kSpeed_harmonic, 1000, 3, 250, 3},
      {kSpeed_harmonic, 1000, 3, 500, 0},
      {kSpeed_flash, 1000, 4, 100, 4},
      {kSpeed_flash, 1000, 4, 600, -4},
      {kSpeed_controlled, 0.5f, 4, 123, 2},
      {kSpeed_absolute, 7, 4, 123, 7},
      {kSpeed_continuous, 1000, 10, 1250, 2.5f},
      {kSpeed_texturebits, 0, 10, 1250, 0},
      // A zero period is a still wave.
      {kSpeed_linear, 0, 2, 300, 0},
      {kSpeed_harmonic, 0, 2, 300, 0},
      {kSpeed_continuous, 0, 2, 300, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(FunkWave(c.kind, c.speed, c.amplitude, c.t, nullptr), c.wave, 1e-3f) << c.kind << " " << c.t;
}

// A bit list of a car's file reads the car's light bits: 2^j for each of its
// letters j whose bit is set; a track's list, with no car, reads 0.
TEST(FunkWave, TextureBitsReadTheOwnersLightBits) {
  tCar_spec car{};
  tFunk_bit_list list{};
  list.count = 3;
  list.bits[0] = 2;  // B, the brake lights
  list.bits[1] = 3;  // V, the reversing lights
  list.bits[2] = 0;  // T
  struct Case {
    uint32_t light_bits;
    float value;
  } const cases[] = {{0, 0}, {4, 1}, {8, 2}, {4 | 8, 3}, {1 | 8, 6}};
  list.car = &car;
  for (const Case& c : cases) {
    car.light_bits = c.light_bits;
    EXPECT_FLOAT_EQ(FunkWave(kSpeed_texturebits, 0, 0, 0, &list), c.value) << c.light_bits;
  }
  list.car = nullptr;
  EXPECT_FLOAT_EQ(FunkWave(kSpeed_texturebits, 0, 0, 0, &list), 0);
}

class FunkFrames : public FunkGroove {
 protected:
  void SetUp() override {
    FunkGroove::SetUp();
    for (const char* name : {"A.MAT", "B.MAT", "C.MAT", "D.MAT", "E.MAT"}) QvMaterialAdd(QvMaterialAllocate(name));
  }
  static void At(uint32_t t) { gGame_clock.frame_time_stamp = t; }
  static qv_material* M(const char* name) { return QvMaterialFind(name); }
};

TEST_F(FunkFrames, MappingLightingAndFramesFollowTheClock) {
  Text t(
      // sliding by half and a tenth of the texture at the wave's top
      "A.MAT\nconstant\nslither\nlinear\n1, 1\n50, 10\n"
      "continuous\n1\n0, 0, 0\n100, 50, 20\nnone\n"
      // flipping frames every 100 ms
      "NEXT FUNK\nPANEL.MAT\nconstant\nnone\nnone\nframes\napproximate\ncontinuous\n10\n2\nPANEL\nPANEL2\n"
      // rocking by -90 and by 270 degrees come to the same
      "NEXT FUNK\nB.MAT\nconstant\nrock\nlinear\n1\n-90\n50, 50\nnone\nnone\n"
      "NEXT FUNK\nC.MAT\nconstant\nrock\nlinear\n1\n270\n50, 50\nnone\nnone\n"
      // a spin by a controlled variable, in turns
      "NEXT FUNK\nD.MAT\nconstant\nspin\ncontrolled\n5\nnone\nnone\n"
      // accurate frames on a linear wave
      "NEXT FUNK\nE.MAT\nconstant\nnone\nnone\nframes\naccurate\nlinear\n1\n2\nPANEL\nPANEL2\n"
      "END OF FUNK\n");
  LoadFunkotronics(t, "TRACK.TXT", kFunk_owner_track, kTrack_funk_variable_base);
  SetFunkVariable(5405, 0.25f);
  At(500);
  ProcessFunkotronics();
  EXPECT_FLOAT_EQ(M("A.MAT")->map_transform.m[2][0], 0.5f);
  EXPECT_FLOAT_EQ(M("A.MAT")->map_transform.m[2][1], 0.1f);
  EXPECT_FLOAT_EQ(M("A.MAT")->ka, 0.75f);
  EXPECT_FLOAT_EQ(M("A.MAT")->kd, 0.375f);
  EXPECT_FLOAT_EQ(M("A.MAT")->ks, 0.15f);
  EXPECT_EQ(M("E.MAT")->colour_map, QvMapFind("PANEL"));  // the wave is 2, past the last: the first stays
  qv_material* panel = M("PANEL.MAT");
  EXPECT_EQ(panel->colour_map, QvMapFind("PANEL2"));
  ProcessFunkotronics();  // no time has passed: the frame stays
  EXPECT_EQ(panel->colour_map, QvMapFind("PANEL2"));
  At(599);
  ProcessFunkotronics();
  EXPECT_EQ(panel->colour_map, QvMapFind("PANEL2"));
  At(600);
  ProcessFunkotronics();
  EXPECT_EQ(panel->colour_map, QvMapFind("PANEL"));
  At(500);
  ProcessFunkotronics();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c)
      EXPECT_NEAR(M("B.MAT")->map_transform.m[r][c], M("C.MAT")->map_transform.m[r][c], 1e-6f) << r << c;
  // The centre stays put and the turn is a quarter.
  const qv_matrix23& rock = M("B.MAT")->map_transform;
  EXPECT_NEAR(rock.m[0][0], 0, 1e-3f);
  EXPECT_NEAR(0.5f * rock.m[0][0] + 0.5f * rock.m[1][0] + rock.m[2][0], 0.5f, 1e-3f);
  // 0.25 turns folds to 0.75 of a turn: the same three quarters as the rock.
  const qv_matrix23& spin = M("D.MAT")->map_transform;
  EXPECT_NEAR(spin.m[0][0], 0, 1e-3f);
  EXPECT_NEAR(std::fabs(spin.m[0][1]), 1, 1e-3f);
  EXPECT_NEAR(spin.m[0][1], rock.m[0][1], 1e-3f);
  // Accurate linear frames follow the wave over the two frames.
  At(1250);  // the wave is 0: the first frame
  ProcessFunkotronics();
  EXPECT_EQ(M("E.MAT")->colour_map, QvMapFind("PANEL"));
  At(1375);  // 1: the second
  ProcessFunkotronics();
  EXPECT_EQ(M("E.MAT")->colour_map, QvMapFind("PANEL2"));
  At(1000);  // -2: kept
  ProcessFunkotronics();
  EXPECT_EQ(M("E.MAT")->colour_map, QvMapFind("PANEL2"));
  At(1200);  // -0.4, truncated towards zero: the first
  ProcessFunkotronics();
  EXPECT_EQ(M("E.MAT")->colour_map, QvMapFind("PANEL"));
}

TEST_F(FunkFrames, WhichRecordsRun) {
  AddQuad("PANEL.MAT");  // faces in z = 5 facing +z
  Text t(
      "A.MAT\nlastlap\nroll\ncontrolled\n1, -1\nnone\nnone\n"
      "NEXT FUNK\nB.MAT\notherlaps\nroll\ncontrolled\n2, -1\nnone\nnone\n"
      "NEXT FUNK\nPANEL.MAT\ndistance\nroll\ncontrolled\n3, -1\nnone\nnone\n"
      "NEXT FUNK\nC.MAT\nconstant\nroll\nlinear\n1, 1\nnone\nnone\n"
      "NEXT FUNK\nD.MAT\nconstant\nroll\ncontrolled\n4, -1\nnone\nnone\n"
      "END OF FUNK\n");
  LoadFunkotronics(t, "TRACK.TXT", kFunk_owner_track, kTrack_funk_variable_base);
  for (int v = 1; v <= 4; ++v) SetFunkVariable(5400 + v, 0.5f);
  auto Rolled = [](const char* name) { return M(name)->map_transform.m[2][0] == 0.5f; };
  auto Clear = [] {
    for (const char* name : {"A.MAT", "B.MAT", "PANEL.MAT", "C.MAT", "D.MAT"})
      QvMatrix23Identity(&M(name)->map_transform);
  };
  // No race: only the constant records run.
  At(500);
  ProcessFunkotronics();
  EXPECT_FALSE(Rolled("A.MAT"));
  EXPECT_FALSE(Rolled("B.MAT"));
  EXPECT_FALSE(Rolled("PANEL.MAT"));
  EXPECT_FLOAT_EQ(M("C.MAT")->map_transform.m[2][0], 1.0f);
  EXPECT_TRUE(Rolled("D.MAT"));
  // The last lap, the player before the mirror and the camera behind him.
  qv_vector3 player{{2, 1, 7}};
  qv_matrix34 camera;
  QvMatrix34Translate(&camera, 2, 1, 10);
  tFunk_race_view view{.player_lap = 2,
                       .race_laps = 2,
                       .player_position = &player,
                       .camera_to_world = &camera,
                       .replay_on = 0,
                       .replay_paused = 0,
                       .camera_yon = 0,
                       .is_point_out_of_sight = nullptr};
  SetFunkRaceView(&view);
  SetFunkActivationRange(10);
  Clear();
  ProcessFunkotronics();
  EXPECT_TRUE(Rolled("A.MAT"));
  EXPECT_FALSE(Rolled("B.MAT"));
  EXPECT_TRUE(Rolled("PANEL.MAT"));
  // An earlier lap, the camera behind the mirror, a player out of range.
  view.player_lap = 1;
  Clear();
  QvMatrix34Translate(&camera, 2, 1, 0);
  ProcessFunkotronics();
  EXPECT_FALSE(Rolled("A.MAT"));
  EXPECT_TRUE(Rolled("B.MAT"));
  EXPECT_FALSE(Rolled("PANEL.MAT"));
  QvMatrix34Translate(&camera, 2, 1, 10);
  player = qv_vector3{{2, 1, 30}};
  Clear();
  ProcessFunkotronics();
  EXPECT_FALSE(Rolled("PANEL.MAT"));
  // A paused replay holds the clock-driven mappings; a stopped record is skipped.
  view.replay_paused = 1;
  gFunk_specs[4].stopped = 1;
  Clear();
  ProcessFunkotronics();
  EXPECT_EQ(M("C.MAT")->map_transform.m[2][0], 0.0f);
  EXPECT_TRUE(Rolled("B.MAT"));
  EXPECT_FALSE(Rolled("D.MAT"));
}

class GrooveFrames : public FunkGroove {
 protected:
  void SetUp() override {
    FunkGroove::SetUp();
    sign_ = QvActorAdd(gRoot_actor, QvActorAllocate(QV_ACTOR_NONE, nullptr));
    sign_->identifier = QvResStrDup(sign_, "SIGN");
    sign_->t.type = QV_TRANSFORM_TRANSLATION;
    sign_->t.t.translate.t = {{1, 2, 3}};
    gOut_of_sight = 0;
    SetFunkRaceView(&view_);
  }
  static int OutOfSight(const qv_vector3*, float range_squared) {
    gRange = range_squared;
    return gOut_of_sight;
  }
  void Load(const std::string& text) {
    Text t(text + "END OF GROOVE\n");
    LoadGroovidelics(t, "TRACK.TXT", kFunk_owner_track, gRoot_actor, kTrack_funk_variable_base);
  }
  void Frame(uint32_t time) {
    gGame_clock.frame_time_stamp = time;
    ResetGrooveFlags();
    ProcessGroovidelics();
  }
  const qv_matrix34& M() const { return sign_->t.t.mat; }
  void ExpectAt(float x, float y, float z) const {
    EXPECT_NEAR(M().m[3][0], x, 1e-3f);
    EXPECT_NEAR(M().m[3][1], y, 1e-3f);
    EXPECT_NEAR(M().m[3][2], z, 1e-3f);
  }
  static inline int gOut_of_sight = 0;
  static inline float gRange = 0;
  qv_actor* sign_ = nullptr;
  tFunk_race_view view_{.player_lap = 0,
                        .race_laps = 0,
                        .player_position = nullptr,
                        .camera_to_world = nullptr,
                        .replay_on = 0,
                        .replay_paused = 0,
                        .camera_yon = 50,
                        .is_point_out_of_sight = OutOfSight};
};

TEST_F(GrooveFrames, PathsAndMotionsFollowTheClock) {
  // Up and down along y by 2 about the actor's own place, spinning about y once a second.
  Load("SIGN\nnone\nconstant\nstraight\nlinear\n0, 0, 0\n1\n0, 2, 0\nspin\ncontinuous\n1\n0, 0, 0\ny\n");
  Frame(500);  // the wave's top
  EXPECT_EQ(sign_->t.type, QV_TRANSFORM_MATRIX34);
  ExpectAt(1, 4, 3);
  EXPECT_NEAR(M().m[0][0], -1, 1e-3f);  // half a turn
  EXPECT_FLOAT_EQ(gRange, 36.0f);       // constant grooves run within 6 units
  Frame(1250);                          // the wave's middle, a quarter turn
  ExpectAt(1, 2, 3);
  EXPECT_NEAR(M().m[0][0], 0, 1e-3f);
  // Out of sight nothing moves.
  gOut_of_sight = 1;
  Frame(1500);
  ExpectAt(1, 2, 3);
}

TEST_F(GrooveFrames, CirclesThrobsAndAStillCircle) {
  Load("SIGN\nnone\ndistance\ncircular\ncontinuous\n5, 0, 5\n1\n2\ny\nthrob\nlinear\n1, 0, 0\n0, 0, 0\n50, 0, 0\n");
  Frame(250);  // a quarter of the circle about y: x += r cos, z += r sin
  ExpectAt(5, 0, 7);
  EXPECT_FLOAT_EQ(gRange, 2500.0f);  // distance grooves run within the yon
  Frame(500);                        // the throb's top: x half as big again
  EXPECT_NEAR(M().m[0][0], 1.5f, 1e-3f);
  ExpectAt(3, 0, 5);
  // A circle with no speed parks the actor at its centre.
  gGroove_specs[0].path_speed = 0;
  Frame(800);
  ExpectAt(5, 0, 5);
}

TEST_F(GrooveFrames, OnDemandTheActorWaitsForTheClock) {
  // A straight slide along x, amplitude 4, period 1 s.
  Load("SIGN\nnone\nconstant\nstraight\nlinear\n0, 0, 0\n1\n4, 0, 0\nnone\n");
  Frame(0);  // -4 + 1
  ExpectAt(-3, 2, 3);
  Frame(250);  // 0 + 1
  ExpectAt(1, 2, 3);
  // The next frame's physics asks at that frame's time (375: 2 + 1), ahead
  // of where the clock left the actor; the frame's own step leaves it there.
  gGame_clock.frame_time_stamp = 375;
  ResetGrooveFlags();
  GrooveOnDemand(sign_);
  EXPECT_EQ(gGroove_specs[0].path_state, 2);
  EXPECT_FLOAT_EQ(gGroove_specs[0].path_target, 3.0f);
  ExpectAt(3, 2, 3);
  ProcessGroovidelics();
  ExpectAt(3, 2, 3);
  // The frame after, the clock (5 at 500) has passed the target: the slide
  // goes on at once and asks again.
  Frame(500);
  ExpectAt(5, 2, 3);
  EXPECT_EQ(gGroove_specs[0].path_state, 0);
  gGame_clock.frame_time_stamp = 750;  // 1, on the way back
  ResetGrooveFlags();
  GrooveOnDemand(sign_);
  EXPECT_EQ(gGroove_specs[0].path_state, 1);
  ExpectAt(1, 2, 3);
  // A frame whose own value (1 at 1250) has not passed the target leaves the actor.
  sign_->t.t.mat.m[3][0] = 7;
  ApplyGroove(&gGroove_specs[0], 1250, 0);
  ExpectAt(7, 2, 3);
  EXPECT_EQ(gGroove_specs[0].path_state, 1);
  Frame(1800);  // 0.2: past it, so the actor moves on and the state clears
  ExpectAt(0.2f, 2, 3);
  EXPECT_EQ(gGroove_specs[0].path_state, 0);
  // A paused replay holds a clock-driven groove; a paused path holds too.
  view_.replay_paused = 1;
  Frame(1900);
  ExpectAt(0.2f, 2, 3);
  view_.replay_paused = 0;
  gGroove_specs[0].pause_bits = 1;
  Frame(1900);
  ExpectAt(0.2f, 2, 3);
}

// The physics takes a moving tile's faces through the world callbacks the
// game installs: the tile's groove is brought up to the frame's time, and
// the next query meets the tile there.
TEST_F(GrooveFrames, TakingAMovingActorsFacesBringsItUpToTheFrame) {
  // The physics takes the faces of prepared models.
  AddRendererDrivers();
  ASSERT_EQ(QvRendererBegin(nullptr, nullptr), QV_OK);
  qv_model* tile = QvModelAllocate("TILE", 4, 2);
  const qv_vector3 corners[4] = {{{0, 0, 0}}, {{0, 0, 1}}, {{1, 0, 1}}, {{1, 0, 0}}};
  for (int i = 0; i < 4; ++i) tile->vertices[i].p = corners[i];
  const uint16_t tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int f = 0; f < 2; ++f)
    for (int k = 0; k < 3; ++k) tile->faces[f].vertices[k] = tri[f][k];
  tile->flags = QV_MODF_UPDATEABLE;
  QvModelAdd(tile);
  // Named with '&': placed by its own matrix, so the physics reports its faces.
  qv_actor* slide = QvActorAdd(gRoot_actor, QvActorAllocate(QV_ACTOR_MODEL, nullptr));
  slide->identifier = QvResStrDup(slide, "&SLIDE");
  slide->model = tile;
  Load("&SLIDE\nnone\nconstant\nstraight\nlinear\n0, 0, 0\n1\n4, 0, 0\nnone\n");
  Frame(250);  // the wave's middle: the tile on 0..1
  ASSERT_NEAR(slide->t.t.mat.m[3][0], 0, 1e-3f);
  // Collects the faces in a box over x0..x1 as the physics does.
  const qv_matrix34 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
  tCollision_face faces[8];
  auto Left = [&] {  // the least x of the first face taken
    float x = faces[0].corners[0].v[0];
    for (const qv_vector3& c : faces[0].corners) x = std::fmin(x, c.v[0]);
    return x;
  };
  auto Taken = [&](float x0, float x1) {
    tFace_query_box box{};
    box.matrix = &identity;
    box.local_min = {{x0, -0.5f, 0.1f}};
    box.local_max = {{x1, 0.5f, 0.9f}};
    ZoltPrepareFaceQueryBox(&box);
    return 8 - ZoltCollectFacesInTree(&box, gRoot_actor, nullptr, nullptr, faces, 8, nullptr, &gWorld_callbacks);
  };
  // The next frame's physics (at 375) takes the tile's faces where the last
  // frame left them; taking them moves the tile to this frame's place (2).
  gGame_clock.frame_time_stamp = 375;
  ResetGrooveFlags();
  ASSERT_EQ(Taken(0.2f, 0.8f), 2);
  EXPECT_NEAR(Left(), 0, 1e-3f);
  EXPECT_NEAR(slide->t.t.mat.m[3][0], 2, 1e-3f);
  EXPECT_EQ(Taken(0.2f, 0.8f), 0);
  ASSERT_EQ(Taken(2.2f, 2.8f), 2);
  EXPECT_NEAR(Left(), 2, 1e-3f);
  // The frame's own groove step leaves it where the physics met it.
  ProcessGroovidelics();
  EXPECT_NEAR(slide->t.t.mat.m[3][0], 2, 1e-3f);
  QvRendererEnd();
}

}  // namespace
