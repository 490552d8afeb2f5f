// Model, actor and material datafiles: round trips in both forms, the chunks
// the savers choose, the older chunk layouts, and hostile files.
#include <string>
#include <vector>

#include "engine/datafile/qv_datafile.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "engine/scene/qv_scene_files.h"
#include "support/datafile_bytes.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace dfbytes;

constexpr int kForms[] = {QV_FILE_MODE_BINARY, QV_FILE_MODE_TEXT};

class SceneFiles : public EngineTest {
 protected:
  TempDir tmp;
  void SetUp() override {
    EngineTest::SetUp();
    // The database must exist before Material and the loaders use its registries.
    ASSERT_EQ(QvDbBegin(), QV_OK);
  }
  void TearDown() override {
    // The open mode stays in force for later saves, so a test that ended in text form must not
    // pass it on.
    DfOpenModeSet(QV_FILE_MODE_BINARY);
    QvDbEnd();
    EngineTest::TearDown();
  }
  // Materials are registered because a model or actor file carries their names, and the loader
  // gets the pointer by looking the name up.
  static qv_material* Material(const char* name) { return QvMaterialAdd(QvMaterialAllocate(name)); }
  // A square of two triangles and one more face, the last without a material.
  static qv_model* Square(const char* name, qv_material* m) {
    qv_model* model = QvModelAllocate(name, 4, 3);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // z rises by 0.5 per corner, so no two vertices are alike and a swapped one would show.
    for (int i = 0; i < 4; ++i) model->vertices[i].p = {{corners[i][0], corners[i][1], 0.5f * i}};
    const uint16_t faces[3][3] = {{0, 1, 2}, {0, 2, 3}, {1, 2, 3}};
    for (int i = 0; i < 3; ++i) {
      memcpy(model->faces[i].vertices, faces[i], sizeof faces[i]);
      // Gives the faces smoothing 1, 2 and 0. The 0 covers the special value, which does not come
      // back from a file as it was.
      model->faces[i].smoothing = static_cast<uint16_t>(i == 2 ? 0 : 1 << i);
      model->faces[i].flags = QV_FACEF_HIDE_EDGE_12;
      model->faces[i].material = i < 2 ? m : nullptr;
    }
    // The first flag is one that a file does not keep and the other two are kept, so a round trip
    // shows both outcomes.
    model->flags = QV_MODF_UPDATEABLE | QV_MODF_KEEP_SOURCE_A | QV_MODF_SHARE_BY_SOURCE;
    return model;
  }
};

TEST_F(SceneFiles, ModelRoundTripsInBothFormsWithOneMaterialName) {
  qv_material* red = Material("red");
  for (int form : kForms) {
    SCOPED_TRACE(form);
    // Failures add up from pass to pass, so the list is emptied to judge this form on its own.
    RecordingDiag::Clear();
    qv_model* saved = Square("square", red);
    // One vertex with a non-zero map is enough for texture coordinates to be written; with none,
    // that chunk is left out.
    saved->vertices[2].map = {{0.25f, 0.75f}};
    DfOpenModeSet(form);
    ASSERT_EQ(QvModelSave("square.dat", saved), 1);
    qv_model* m = QvModelLoad("square.dat");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(RecordingDiag::Failures().empty());
    EXPECT_STREQ(m->identifier, "square");
    EXPECT_EQ(m->flags, QV_MODF_KEEP_SOURCE_A | QV_MODF_SHARE_BY_SOURCE);  // only the bits 0x17 travel
    ASSERT_EQ(m->nvertices, 4);
    ASSERT_EQ(m->nfaces, 3);
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(m->vertices[i].p.v[k], saved->vertices[i].p.v[k]);
    EXPECT_EQ(m->vertices[2].map.v[0], 0.25f);
    EXPECT_EQ(m->vertices[2].map.v[1], 0.75f);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(0, memcmp(m->faces[i].vertices, saved->faces[i].vertices, sizeof m->faces[i].vertices));
      EXPECT_EQ(m->faces[i].flags, QV_FACEF_HIDE_EDGE_12);
    }
    EXPECT_EQ(m->faces[0].smoothing, 1);
    EXPECT_EQ(m->faces[2].smoothing, 0xFFFF);  // 0 is read as every group
    // The file holds names, so equal pointers show that red was found in the registry and not
    // created anew.
    EXPECT_EQ(m->faces[0].material, red);
    EXPECT_EQ(m->faces[1].material, red);
    EXPECT_EQ(m->faces[2].material, nullptr);
  }
}

TEST_F(SceneFiles, ModelChunksFollowWhatTheModelHas) {
  qv_material* red = Material("red");
  DfOpenModeSet(QV_FILE_MODE_BINARY);
  ASSERT_EQ(QvModelSave("square.dat", Square("square", red)), 1);
  // In the list below 18 opens the file and 0 ends it. Between them come the model, its vertices,
  // its faces, the material names and the face indices. The loader attaches the later chunks to
  // the model, so 54 has to come before them.
  std::string bytes = ReadFile("square.dat");
  // No texture coordinates: no VERTEX_UV; one material name, indices 1, 1, 0.
  EXPECT_EQ(ChunkIds(bytes), (std::vector<uint32_t>{18, 54, 23, 53, 22, 26, 0}));
  // Two faces share red, yet its name is stored once.
  EXPECT_NE(bytes.find(Chunk(22, U32(1) + Str("red"))), std::string::npos);
  // The chunk holds three entries of two bytes. Indices count from 1, which leaves 0 free for a
  // face without a material.
  EXPECT_NE(bytes.find(Chunk(26, U32(3) + U32(2) + U16(1) + U16(1) + U16(0))), std::string::npos);
  // Without any face material neither index chunk is written.
  ASSERT_EQ(QvModelSave("plain.dat", Square("plain", nullptr)), 1);
  EXPECT_EQ(ChunkIds(ReadFile("plain.dat")), (std::vector<uint32_t>{18, 54, 23, 53, 0}));
}

TEST_F(SceneFiles, ManyModelsInOneFileAndTheCounters) {
  qv_model* models[2] = {Square("one", nullptr), Square("two", nullptr)};
  ASSERT_EQ(QvModelSaveMany("two.dat", models, 2), 2);
  qv_model* out[4] = {};
  EXPECT_EQ(QvModelLoadMany("two.dat", out, 4), 2);
  EXPECT_STREQ(out[0]->identifier, "one");
  EXPECT_STREQ(out[1]->identifier, "two");
  // QvModelLoad answers with the first model of the file and passes over the second.
  EXPECT_STREQ(QvModelLoad("two.dat")->identifier, "one");
  int count = -1;
  EXPECT_EQ(QvModelFileCount("two.dat", &count), 0);
  EXPECT_EQ(count, 2);
  // On failure the count is set to 0 as well, so a caller that ignores the result does not go on
  // with the 2 from the call before.
  EXPECT_EQ(QvModelFileCount("missing.dat", &count), QV_ERR_FAILED);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(QvModelFileCount("two.dat", nullptr), 0);
  EXPECT_EQ(QvModelLoad("missing.dat"), nullptr);
  // A NULL array saves every registered model.
  QvModelAdd(models[0]);
  QvModelAdd(models[1]);
  // With a null array the length is not used: 0 still saves both models.
  EXPECT_EQ(QvModelSaveMany("all.dat", nullptr, 0), 2);
  EXPECT_EQ(QvModelFileCount("all.dat", &count), 0);
  EXPECT_EQ(count, 2);
}

TEST_F(SceneFiles, ModelWithoutItsArraysIsNotSaved) {
  qv_model* stripped = QvModelAllocate("stripped", 0, 0);
  // The file was opened and written: the single-model save answers 1 (only
  // a file that cannot be opened answers 0); the many-model save counts models.
  EXPECT_EQ(QvModelSave("stripped.dat", stripped), 1);
  // The reports are checked here, before further saves can add to them.
  ASSERT_EQ(RecordingDiag::Warnings().size(), 4u);
  EXPECT_NE(RecordingDiag::Warnings()[0].find("stripped"), std::string::npos);
  EXPECT_NE(RecordingDiag::Warnings()[1].find("Model must have vertex and face information to save."),
            std::string::npos);
  ASSERT_EQ(RecordingDiag::Failures().size(), 1u);
  EXPECT_NE(RecordingDiag::Failures()[0].find("flag before adding the model to the registry."), std::string::npos);
  // The file start is the whole content: neither a model chunk nor an END follows it.
  EXPECT_EQ(ChunkIds(ReadFile("stripped.dat")), (std::vector<uint32_t>{18}));
  EXPECT_EQ(QvModelSaveMany("stripped2.dat", &stripped, 1), 0);
  EXPECT_EQ(QvModelSave("no/such/folder/stripped.dat", stripped), 0);
  // Saving the whole registry answers with its count.
  QvModelAdd(stripped);
  QvModelAdd(Square("kept", nullptr));
  // The answer 2 is the size of the registry, although the chunk list below shows one model:
  // stripped is skipped and kept is written.
  EXPECT_EQ(QvModelSaveMany("registry.dat", nullptr, 0), 2);
  EXPECT_EQ(ChunkIds(ReadFile("registry.dat")), (std::vector<uint32_t>{18, 54, 23, 53, 0}));
}

TEST_F(SceneFiles, OlderModelLayoutsAreConverted) {
  qv_material* red = Material("red");
  // The three values differ, so a mixed-up component would show in the check of vertices[1].
  const std::string vertex = F32(1) + F32(2) + F32(3);
  // Model first, then its faces with group numbers for smoothing.
  tmp.Write("old1.dat", FileInfo(0xFACE) + Chunk(27, Str("old")) + Chunk(23, U32(3) + vertex + vertex + vertex) +
                            Chunk(25, U32(2) + U16(0) + U16(1) + U16(2) + U8(3) + U8(1) + U16(2) + U16(1) + U16(0) +
                                          U8(0) + U8(0)) +
                            End());
  qv_model* m = QvModelLoad("old1.dat");
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->identifier, "old");
  ASSERT_EQ(m->nfaces, 2);
  // Chunk 25 stores a face as three vertex indices, then a group number and flags of one byte
  // each. Group n becomes bit n - 1, so 3 gives 1 << 2 = 4, and group 0 becomes all 16 bits.
  EXPECT_EQ(m->faces[0].smoothing, 4);  // group 3
  EXPECT_EQ(m->faces[0].flags, 1);
  EXPECT_EQ(m->faces[1].smoothing, 0xFFFF);
  // Names, vertices and faces first, the model last; material indices count from 0.
  tmp.Write("old.dat", FileInfo(0xFACE) + Chunk(9, Str("red") + Str("blue")) + Chunk(10, vertex + vertex + vertex) +
                           Chunk(12, U16(0) + U16(1) + U16(2) + U16(0) + U32(0x00010002) + U16(2) + U16(1) + U16(0) +
                                         U16(7) + U32(0)) +
                           Chunk(13, U16(0x0083) + Str("older")) + End());
  // Chunks 10 and 12 carry no count, so it follows from their length: 36 bytes at 12 per vertex
  // make 3 vertices, and 24 bytes at 12 per face make 2 faces. They come before the model in chunk
  // 13, which has to collect them.
  m = QvModelLoad("old.dat");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(RecordingDiag::Failures().empty());
  EXPECT_STREQ(m->identifier, "older");
  // 0x0083 & 0x17 = 0x03: bit 0x80 is not among those taken from a file.
  EXPECT_EQ(m->flags, 0x03);
  ASSERT_EQ(m->nvertices, 3);
  EXPECT_EQ(m->vertices[1].p.v[2], 3.0f);
  ASSERT_EQ(m->nfaces, 2);
  // Index 0 means the first name, red, unlike in the newer chunk 26, where 0 means no material.
  EXPECT_EQ(m->faces[0].material, red);
  EXPECT_EQ(m->faces[1].material, nullptr);  // index 7 is outside the list
  EXPECT_EQ(m->faces[0].smoothing, 2);       // the low 16 groups
  EXPECT_EQ(m->faces[1].smoothing, 0xFFFF);
}

TEST_F(SceneFiles, MaterialNameListsAreBoundOnlyByTheirChunk) {
  qv_material* red = Material("red");
  const std::string vertex = F32(0) + F32(0) + F32(0);
  std::string padding;
  // These names are more than a 16-bit count can hold, and p is not a registered material, which
  // must not be reported as a failure.
  for (int i = 0; i < 70000; ++i) padding += Str("p");
  // 70001 names in 140004 bytes, the first of them the face's material.
  tmp.Write("names.dat",
            FileInfo(0xFACE) + Chunk(54, U16(0) + Str("m")) + Chunk(23, U32(3) + vertex + vertex + vertex) +
                Chunk(53, U32(1) + U16(0) + U16(1) + U16(2) + U16(1) + U8(0)) +
                Chunk(22, U32(70001) + Str("red") + padding) + Chunk(26, U32(1) + U32(2) + U16(1)) + End());
  tmp.Write("old.dat", FileInfo(0xFACE) + Chunk(9, Str("red") + padding) + Chunk(10, vertex + vertex + vertex) +
                           Chunk(12, U16(0) + U16(1) + U16(2) + U16(0) + U32(1)) + Chunk(13, U16(0) + Str("o")) +
                           End());
  // names.dat states how many names it has and refers to red by index 1; old.dat has no count and
  // uses index 0. Both must reach the same material.
  for (const char* name : {"names.dat", "old.dat"}) {
    SCOPED_TRACE(name);
    qv_model* m = QvModelLoad(name);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->nfaces, 1);
    EXPECT_EQ(m->faces[0].material, red);
  }
  EXPECT_TRUE(RecordingDiag::Failures().empty());
}

TEST_F(SceneFiles, ActorTreeRoundTripsWithTransformsAndPayloads) {
  qv_material* red = Material("red");
  // Actors refer to their model by name as well, so box must be registered before the tree is
  // loaded.
  qv_model* box = QvModelAdd(Square("box", red));
  for (int form : kForms) {
    SCOPED_TRACE(form);
    RecordingDiag::Clear();
    qv_actor* root = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    root->identifier = const_cast<char*>("root");
    root->t.type = QV_TRANSFORM_IDENTITY;
    qv_actor* kids[5] = {QvActorAllocate(QV_ACTOR_MODEL, nullptr), QvActorAllocate(QV_ACTOR_LIGHT, nullptr),
                         QvActorAllocate(QV_ACTOR_CAMERA, nullptr), QvActorAllocate(QV_ACTOR_BOUNDS, nullptr),
                         QvActorAllocate(QV_ACTOR_CLIP_PLANE, nullptr)};
    const char* names[5] = {"A", "B", "C", "D", "E"};
    // QvActorAdd puts a child at the head of the list, so adding E first leaves the children as A
    // to E.
    for (int i = 4; i >= 0; --i) {
      kids[i]->identifier = const_cast<char*>(names[i]);
      QvActorAdd(root, kids[i]);
    }
    // The comparison after loading reads the 12 floats of the matrix whatever the transform type
    // is, so floats outside the chosen form must be 0 here too. kids[4] is left out because its
    // transform is a matrix and needs the values it was allocated with.
    for (int i = 0; i < 4; ++i) kids[i]->t.t = {};  // only the form's own members travel
    kids[0]->model = box;
    kids[0]->material = red;
    kids[0]->render_style = QV_RSTYLE_EDGES;
    kids[0]->t.type = QV_TRANSFORM_EULER;
    kids[0]->t.t.euler.e = {16384, 32768, 8192, QV_EULER_ZXZ_R};
    kids[0]->t.t.euler.t = {{1, 2, 3}};
    kids[1]->t.type = QV_TRANSFORM_QUAT;
    // This is a unit quaternion: 0.6 * 0.6 + 0.8 * 0.8 = 1.
    kids[1]->t.t.quat.q = {0, 0.6f, 0, 0.8f};
    kids[1]->t.t.quat.t = {{4, 5, 6}};
    auto* light = static_cast<qv_light*>(kids[1]->type_data);
    *light = {nullptr, QV_LIGHT_VIEW | QV_LIGHT_SPOT, 0x102030, 1, 0.5f, 0.25f, 1000, 2000};
    // The assignment above replaced the whole record, its name included, so the name has to be set
    // after it.
    light->identifier = const_cast<char*>("spot");
    kids[2]->t.type = QV_TRANSFORM_TRANSLATION;
    kids[2]->t.t.translate.t = {{7, 8, 9}};
    auto* camera = static_cast<qv_camera*>(kids[2]->type_data);
    camera->type = QV_CAMERA_PARALLEL;
    camera->field_of_view = 16384;
    camera->yon_z = 500;
    kids[3]->t.type = QV_TRANSFORM_LOOK_UP;
    kids[3]->t.t.look_up.look = {{0, 0, -1}};
    kids[3]->t.t.look_up.up = {{0, 1, 0}};
    *static_cast<qv_bounds3*>(kids[3]->type_data) = {{{-1, -2, -3}}, {{1, 2, 3}}};
    kids[4]->t.t.mat.m[3][0] = 10;  // a matrix transform
    static_cast<qv_plane*>(kids[4]->type_data)->eqn = {{0, 1, 0, -2}};

    DfOpenModeSet(form);
    ASSERT_EQ(QvActorSave("tree.act", root), 1);
    qv_actor* r = QvActorLoad("tree.act");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(RecordingDiag::Failures().empty());
    EXPECT_STREQ(r->identifier, "root");
    EXPECT_EQ(r->t.type, QV_TRANSFORM_IDENTITY);
    std::vector<qv_actor*> got;
    // The children are collected first so that their number is checked before five of them are
    // indexed.
    for (qv_actor* c = r->children; c; c = c->next) got.push_back(c);
    ASSERT_EQ(got.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_STREQ(got[i]->identifier, names[i]);  // children come back in their order
      EXPECT_EQ(got[i]->type, kids[i]->type);
      EXPECT_EQ(got[i]->parent, r);
      EXPECT_EQ(got[i]->depth, 1);
      EXPECT_EQ(got[i]->t.type, kids[i]->t.type);
      for (int k = 0; k < 12; ++k)
        EXPECT_EQ((&got[i]->t.t.mat.m[0][0])[k], (&kids[i]->t.t.mat.m[0][0])[k]) << i << " " << k;
    }
    EXPECT_EQ(got[0]->model, box);
    EXPECT_EQ(got[0]->material, red);
    EXPECT_EQ(got[0]->render_style, QV_RSTYLE_EDGES);
    auto* l = static_cast<qv_light*>(got[1]->type_data);
    EXPECT_EQ(l->type, QV_LIGHT_VIEW | QV_LIGHT_SPOT);
    EXPECT_EQ(l->colour, 0x102030u);
    EXPECT_EQ(l->attenuation_l, 0.5f);
    EXPECT_EQ(l->cone_outer, 1000);
    EXPECT_EQ(l->cone_inner, 2000);
    EXPECT_STREQ(l->identifier, "spot");
    auto* c = static_cast<qv_camera*>(got[2]->type_data);
    EXPECT_EQ(c->type, QV_CAMERA_PARALLEL);
    EXPECT_EQ(c->field_of_view, 16384);
    EXPECT_EQ(c->yon_z, 500);
    EXPECT_EQ(static_cast<qv_bounds3*>(got[3]->type_data)->min.v[2], -3);
    EXPECT_EQ(static_cast<qv_plane*>(got[4]->type_data)->eqn.v[3], -2);
    // Both trees are built anew in each pass, while red and box stay registered for the second
    // form.
    QvActorFree(r);
    QvActorFree(root);
  }
}

TEST_F(SceneFiles, ActorChildrenAreWrittenLastFirstAndIdentityWritesNoTransform) {
  qv_actor* root = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  root->t.type = QV_TRANSFORM_IDENTITY;
  const char* names[3] = {"C", "B", "A"};
  for (const char* n : names) {
    qv_actor* a = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    a->identifier = const_cast<char*>(n);
    a->t.type = QV_TRANSFORM_IDENTITY;
    QvActorAdd(root, a);  // at the head: A, B, C
  }
  ASSERT_EQ(QvActorSave("abc.act", root), 1);
  std::string bytes = ReadFile("abc.act");
  // The first 35 is the root. Each child is a 35 followed by a 42, which joins it to its parent.
  // Joining puts the child at the head of the list, so reading C, B, A restores the order A, B, C.
  EXPECT_EQ(ChunkIds(bytes), (std::vector<uint32_t>{18, 35, 35, 42, 35, 42, 35, 42, 0}));
  EXPECT_LT(bytes.find(Str("C")), bytes.find(Str("B")));
  EXPECT_LT(bytes.find(Str("B")), bytes.find(Str("A")));
  int count = 0;
  EXPECT_EQ(QvActorFileCount("abc.act", &count), 0);
  // The count covers actors at the top level: the three children are inside the root.
  EXPECT_EQ(count, 1);
}

TEST_F(SceneFiles, MaterialWithMapsRoundTripsInBothForms) {
  // Maps and tables are found through their registries by the name in their second word.
  const char* names[5] = {"bricks", "shade", "blend", "door", "fog"};
  qv_pixelmap* maps[5];
  for (int i = 0; i < 5; ++i) {
    maps[i] = QvPixelmapAllocate(i == 0 ? QV_PMT_RGB_565 : QV_PMT_INDEX_8, 8, 8, nullptr, 0);
    maps[i]->identifier = names[i];
  }
  auto pm = [&](int i) { return maps[i]; };
  qv_material* saved = QvMaterialAllocate("wall");
  saved->colour = 0x123456;
  saved->opacity = 200;
  saved->ka = 0.25f;
  saved->kd = 0.5f;
  saved->ks = 0.125f;
  saved->power = 40;
  saved->flags = QV_MATF_NEW_BLEND | QV_MATF_SMOOTH;
  saved->map_transform.m[2][1] = 0.5f;
  saved->index_base = 3;
  saved->index_range = 60;
  saved->fog_min = 10;
  saved->fog_max = 90;
  saved->fog_colour = 0x808080;
  // A negative value shows that the sign survives in both forms.
  saved->subdivide_tolerance = -7;
  saved->colour_map = pm(0);
  saved->index_shade = pm(1);
  saved->index_blend = pm(2);
  saved->screendoor = pm(3);
  saved->index_fog = pm(4);
  for (int form : kForms) {
    SCOPED_TRACE(form);
    RecordingDiag::Clear();
    DfOpenModeSet(form);
    ASSERT_EQ(QvMaterialSave("wall.mat", saved), 1);
    // Read before the maps are registered: the references stay empty.
    qv_material* m = QvMaterialLoad("wall.mat");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->colour_map, nullptr);
    // The colour map is looked up among the maps and the other four among the tables, so each must
    // be put in its own registry.
    QvMapAdd(pm(0));
    for (int i = 1; i < 5; ++i) QvTableAdd(pm(i));
    m = QvMaterialLoad("wall.mat");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(RecordingDiag::Failures().empty());
    EXPECT_STREQ(m->identifier, "wall");
    EXPECT_EQ(m->colour, saved->colour);
    EXPECT_EQ(m->opacity, 200);
    EXPECT_EQ(m->ka, 0.25f);
    EXPECT_EQ(m->ks, 0.125f);
    EXPECT_EQ(m->power, 40);
    EXPECT_EQ(m->flags, saved->flags);
    EXPECT_EQ(m->map_transform.m[2][1], 0.5f);
    EXPECT_EQ(m->map_transform.m[0][0], 1.0f);
    EXPECT_EQ(m->index_base, 3);
    EXPECT_EQ(m->index_range, 60);
    EXPECT_EQ(m->fog_max, 90);
    EXPECT_EQ(m->fog_colour, 0x808080u);
    EXPECT_EQ(m->subdivide_tolerance, -7);
    EXPECT_EQ(m->colour_map, pm(0));
    EXPECT_EQ(m->index_shade, pm(1));
    EXPECT_EQ(m->index_blend, pm(2));
    EXPECT_EQ(m->screendoor, pm(3));
    EXPECT_EQ(m->index_fog, pm(4));
    // Without these removals the first load of the next form would find the map, and colour_map
    // would not be null.
    QvMapRemove(pm(0));
    for (int i = 1; i < 5; ++i) QvTableRemove(pm(i));
  }
  DfOpenModeSet(QV_FILE_MODE_BINARY);
  ASSERT_EQ(QvMaterialSave("wall.mat", saved), 1);
  // 60 is the material itself, followed by one reference chunk for each of the five maps.
  EXPECT_EQ(ChunkIds(ReadFile("wall.mat")), (std::vector<uint32_t>{18, 60, 28, 31, 30, 32, 59, 0}));
}

TEST_F(SceneFiles, OldMaterialChunkKeepsTheDefaultsItDoesNotName) {
  // The layout is colour, opacity, four lighting floats, 16-bit flags, a transform of six floats,
  // index base and range, and the name. It has no fog fields, so fog_max must come from the
  // default material. The colour bytes 1, 2, 3 combine to 0x010203.
  std::string body = U8(1) + U8(2) + U8(3) + U8(128) + F32(0.5f) + F32(0.25f) + F32(0) + F32(5) + U16(0x0005) + F32(1) +
                     F32(0) + F32(0) + F32(1) + F32(0) + F32(0) + U8(0) + U8(63) + Str("old");
  tmp.Write("old.mat", FileInfo(5) + Chunk(4, body) + End());
  qv_material* m = QvMaterialLoad("old.mat");
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->identifier, "old");
  EXPECT_EQ(m->colour, 0x010203u);
  EXPECT_EQ(m->opacity, 128);
  EXPECT_EQ(m->flags, 5u);
  EXPECT_EQ(m->index_range, 63);
  EXPECT_EQ(m->fog_max, QvDbDefaultMaterial()->fog_max);
}

TEST_F(SceneFiles, ManyMaterialsAndTheRegisteredOnes) {
  Material("a");
  Material("b");
  EXPECT_EQ(QvMaterialSaveMany("all.mat", nullptr, 0), 2);
  qv_material* out[3] = {};
  EXPECT_EQ(QvMaterialLoadMany("all.mat", out, 3), 2);
  int count = 0;
  EXPECT_EQ(QvMaterialFileCount("all.mat", &count), 0);
  EXPECT_EQ(count, 2);
}

// Hostile files: each must fail with a report naming the file, and read nothing.
struct HostileScene {
  const char* what;
  int kind;  // 0 model, 1 actor, 2 material
  std::string bytes;
  // This text must occur in the first failure, which ties the case to one particular check and not
  // just to some failure.
  const char* message;
};

std::vector<HostileScene> HostileSceneCases() {
  using namespace dfbytes;
  // These strings are well-formed beginnings that the cases extend, so the bad part a case adds is
  // the first thing to go wrong.
  const std::string model = FileInfo(0xFACE) + Chunk(54, U16(0) + Str("m"));
  const std::string vertex = F32(0) + F32(0) + F32(0);
  const std::string three = Chunk(23, U32(3) + vertex + vertex + vertex);
  const std::string face = Chunk(53, U32(1) + U16(0) + U16(1) + U16(2) + U16(1) + U8(0));
  const std::string actor = FileInfo(1) + Chunk(35, U8(0) + U8(0) + Str("a"));
  // Each chunk is an actor with an empty name, and no 42 follows to join one to another, so the
  // stack grows by one per chunk until it overflows.
  std::string deep = FileInfo(1);
  for (int i = 0; i < 1100; ++i) deep += Chunk(35, U8(0) + U8(0) + U8(0));
  // Some of the numbers worked out: 0x10000 is 65536, one more than a model can hold. 1000
  // vertices need 12000 bytes where the chunk has 12. The vertex chunk claiming 100 bytes has 4 +
  // 12 = 16. Three vertices have the indices 0 to 2, so a face naming 3 is already out of range.
  // Other cases leave out an object that a later chunk needs, such as the parent for chunk 42.
  return {
      {"vertex count beyond 16 bits", 0, model + Chunk(23, U32(0x10000)) + End(), "at most 65535"},
      {"vertex count beyond the chunk", 0, model + Chunk(23, U32(1000) + vertex) + End(), "do not fit"},
      {"chunk longer than the file", 0, model + ChunkClaiming(23, 100, U32(3) + vertex), "unexpected end of file"},
      {"face naming a missing vertex", 0,
       model + three + Chunk(53, U32(1) + U16(0) + U16(1) + U16(3) + U16(1) + U8(0)) + End(), "uses vertex 3 of 3"},
      {"face naming a missing vertex in a file without its END", 0,
       model + three + Chunk(53, U32(1) + U16(0) + U16(1) + U16(9) + U16(1) + U8(0)), "uses vertex 9 of 3"},
      {"face materials of the wrong element size", 0,
       model + three + face + Chunk(22, U32(1) + Str("x")) + Chunk(26, U32(1) + U32(4) + U32(1)) + End(),
       "block size mismatch"},
      {"more face materials than faces", 0,
       model + three + face + Chunk(22, U32(1) + Str("x")) + Chunk(26, U32(2) + U32(2) + U16(1) + U16(1)) + End(),
       "Face Materials: too many entries"},
      {"more texture coordinates than vertices", 0, model + three + Chunk(24, U32(4) + std::string(32, '\0')) + End(),
       "Vertex UV: too many entries"},
      {"vertices without a model", 0, FileInfo(0xFACE) + three + End(), "wanted 8, got 21"},
      {"face materials without names", 0, model + three + face + Chunk(26, U32(1) + U32(2) + U16(1)) + End(),
       "wanted 5, got 8"},
      {"old faces without vertices", 0, FileInfo(0xFACE) + Chunk(12, std::string(12, '\0')) + End(), "wanted 6"},
      {"name without its terminator, then half a chunk header", 0,
       model + ChunkClaiming(22, 6, U32(1) + "ab") + "cdefgh", "end of file in a chunk header"},
      {"euler order outside its table", 1, actor + Chunk(46, U8(3) + std::string(18, '\0')) + End(), "Unknown enum 3"},
      {"actor type outside its table", 1, FileInfo(1) + Chunk(35, U8(9) + U8(0) + Str("a")) + End(), "Unknown enum 9"},
      {"light payload on a grouping actor", 1,
       actor + Chunk(51, U8(0) + U8(1) + U8(1) + U8(1) + F32(1) + F32(0) + F32(0) + U16(0) + U16(0) + Str("")) +
           Chunk(39, "") + End(),
       "given a payload"},
      {"child without a parent", 1, actor + Chunk(42, "") + End(), "wanted 4, got 21"},
      {"transform without an actor to take it", 1, FileInfo(1) + Chunk(49, "") + Chunk(37, "") + End(), "wanted 4"},
      {"actors deeper than the stack", 1, deep, "DatafileStack Overflow"},
      {"material reference without a material", 2, FileInfo(5) + Chunk(28, Str("x")) + End(), "wanted 3, got 21"},
      {"material struct cut short", 2, FileInfo(5) + Chunk(60, U8(1) + U8(2)) + End(), "past the end of its chunk"},
      {"text material with another struct", 2,
       "*FILE_INFO        3\n  struct    file_info\n    enum_32 FILE_TYPE_MATERIAL_OLD\n    uint_32 2\n"
       "*MATERIAL_OLD     2\n  struct    qv_light\n    colour 1,2,3\n",
       "Incorrect structure name"},
      // Found by fuzzing: objects of a failed chunk were freed while still on the stack.
      {"model struct in an empty chunk", 0,
       Hex("00000012000000080000face00000002000000360000000000350000000d00000001000000010002000000000000160000000800000"
           "001"
           "726564000000001a0000000a00000001000000020001000000150000000c000000003f800000400000000000000000000000"),
       "past the end of its chunk"},
      {"old vertices left over after a failed model", 0,
       Hex("00000012000000080000face00000002000000090000000972656400626c7565000000000a00000024000000003f800000400000000"
           "0"
           "0000003f80000040000000000000003f800000400000000000000b0000003c000000003f80000040000000000000003f8000000000"
           "00003f80000040000000000000003f800000000000003f800000400000000000"),
       "unexpected end of file"},
      {"raw material names in a text file", 0,
       "*FILE_INFO        3\n  struct    file_info\n    enum_32 FILE_TYPE_MODEL\n    uint_32 2\n"
       "*OLD_MATERIAL_INDEX 1\n  name \"x\"\n",
       "could not read material index"},
      {"material names shorter than their chunk", 0, FileInfo(0xFACE) + ChunkClaiming(9, 20, Str("red") + Str("blue")),
       "could not read material index"},
      // Lengths a short file cannot hold must fail as it ends, not allocate up front.
      {"material names claimed past the file", 0, model + ChunkClaiming(22, 0xFFFFFFF0, U32(0x3FFFFFFF) + Str("x")),
       "unexpected end of file"},
      {"old material names claimed past the file", 0, FileInfo(0xFACE) + ChunkClaiming(9, 0xFFFFFFF0, Str("x")),
       "could not read material index"},
  };
}

TEST_F(SceneFiles, HostileFilesFailNamingTheFileAndLoadNothing) {
  for (const HostileScene& h : HostileSceneCases()) {
    SCOPED_TRACE(h.what);
    RecordingDiag::Clear();
    tmp.Write("hostile.dat", h.bytes);
    // Starts at -1 so that the 0 checked below can come only from the load.
    int n = -1;
    if (h.kind == 0) {
      // The array is left unset, because the load must answer 0 and its elements are then not
      // read.
      qv_model* out[2];
      n = QvModelLoadMany("hostile.dat", out, 2);
    } else if (h.kind == 1) {
      qv_actor* out[2];
      n = QvActorLoadMany("hostile.dat", out, 2);
    } else {
      qv_material* out[2];
      n = QvMaterialLoadMany("hostile.dat", out, 2);
    }
    EXPECT_EQ(n, 0);
    // Ends the test here when nothing was reported, since the next lines read element 0.
    ASSERT_FALSE(RecordingDiag::Failures().empty());
    // The first failure is the one checked, as later ones may merely follow from it.
    EXPECT_NE(RecordingDiag::Failures()[0].find(h.message), std::string::npos) << RecordingDiag::Failures()[0];
    EXPECT_NE(RecordingDiag::Failures()[0].find("hostile.dat"), std::string::npos);
    // Objects left on the stack by a failed load would be within reach of the next file's chunks,
    // so it must be empty again after each case.
    EXPECT_EQ(DfStackDepth(), 0);
  }
}

}  // namespace
