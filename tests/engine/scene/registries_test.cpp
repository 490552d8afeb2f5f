// The scene database's registries and material records.
#include <cstring>
#include <string>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "support/scene_fixture.h"

namespace {

using SceneRegistries = SceneTest;

TEST_F(SceneRegistries, FindPrefersTheNewestAndFallsBackToTheHookOnce) {
  qv_material* a = QvMaterialAllocate("road");
  qv_material* b = QvMaterialAllocate("roof");
  QvMaterialAdd(a);
  QvMaterialAdd(b);
  EXPECT_EQ(QvMaterialFind("*"), b);
  EXPECT_EQ(QvMaterialFind("ROAD"), a);
  // Both names match this pattern, so the later entry wins. The search for ROAD shows that letter
  // case is ignored.
  EXPECT_EQ(QvMaterialFind("ro??"), b);
  // The hook is a plain function pointer, so its lambda cannot capture and its data is static.
  // Statics outlive the test body, which is why calls is set again below.
  static int calls;
  static std::string asked;
  static qv_material* loaded;
  calls = 0;
  loaded = QvMaterialAllocate("loaded");
  QvMaterialFindHook([](const char* pattern) -> qv_material* {
    ++calls;
    asked = pattern;
    return loaded;
  });
  EXPECT_EQ(QvMaterialFind("grass"), loaded);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(asked, "grass");
  EXPECT_EQ(QvMaterialCount(nullptr), 2);  // what the hook answers is not registered
  // Setting a hook returns the previous one. Null takes the hook out, and a search without a match
  // then ends with null.
  EXPECT_NE(QvMaterialFindHook(nullptr), nullptr);
  EXPECT_EQ(QvMaterialFind("grass"), nullptr);
}

TEST_F(SceneRegistries, CountsFollowAddsAndSuccessfulRemoves) {
  qv_material* m[3] = {QvMaterialAllocate("a"), QvMaterialAllocate("b"), QvMaterialAllocate("c")};
  EXPECT_EQ(QvMaterialAddMany(m, 3), 3);
  // Now a has two entries. One remove takes out one of them, so the name is still counted once,
  // and QvMaterialRemoveMany below takes out the other.
  QvMaterialAdd(m[0]);  // twice: two entries
  EXPECT_EQ(QvMaterialCount(nullptr), 4);
  EXPECT_EQ(QvMaterialRemove(m[0]), m[0]);
  EXPECT_EQ(QvMaterialCount("a"), 1);
  qv_material* stranger = QvMaterialAllocate("x");
  // Removing a material that was not added answers null and leaves the counts alone.
  EXPECT_EQ(QvMaterialRemove(stranger), nullptr);
  EXPECT_EQ(QvMaterialRemoveMany(m, 3), 3);
  EXPECT_EQ(QvMaterialCount(nullptr), 0);
  qv_material* out[4];
  EXPECT_EQ(QvMaterialFindMany("*", out, 4), 0);
}

TEST_F(SceneRegistries, EnumStopsAtTheFirstNonZeroAnswer) {
  for (const char* n : {"one", "two", "three"}) QvMaterialAdd(QvMaterialAllocate(n));
  static int seen;
  seen = 0;
  // A null pattern covers the three entries. The second visit answers 7, which ends the walk and
  // becomes its result.
  int r = QvMaterialEnum(
      nullptr, [](qv_material*, void*) { return ++seen == 2 ? 7 : 0; }, nullptr);
  EXPECT_EQ(r, 7);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(QvMaterialEnum(
                "t*",
                [](qv_material*, void* arg) {
                  ++*static_cast<int*>(arg);
                  return 0;
                },
                &seen),
            0);
  // The pattern t* visits two and three, which adds 2 to the 2 already in seen.
  EXPECT_EQ(seen, 4);
}

TEST_F(SceneRegistries, ModelsArePreparedWhenAddedAndReleasedWhenRemoved) {
  qv_model* m = QvModelAllocate("tri", 3, 1);
  m->vertices[1].p.v[0] = 1.f;
  m->vertices[2].p.v[1] = 1.f;
  m->faces[0].vertices[0] = 0;
  m->faces[0].vertices[1] = 1;
  m->faces[0].vertices[2] = 2;
  // The flags are set before the add, because the add is what prepares the model.
  m->flags = QV_MODF_UPDATEABLE;
  EXPECT_EQ(QvModelAdd(m), m);
  EXPECT_NE(m->prepared, nullptr);
  EXPECT_EQ(QvModelFind("TRI"), m);
  EXPECT_EQ(QvModelRemove(m), m);
  EXPECT_EQ(m->prepared, nullptr);
  EXPECT_EQ(QvModelCount(nullptr), 0);
  // The remove released the prepared data but not the model itself, so it is freed here.
  QvModelFree(m);
}

TEST_F(SceneRegistries, MapsAndTablesAreSeparateRegistries) {
  qv_pixelmap map{}, table{};
  map.identifier = "tex";
  table.identifier = "shade";
  qv_pixelmap* pm = &map;
  qv_pixelmap* pt = &table;
  QvMapAdd(pm);
  QvTableAdd(pt);
  EXPECT_EQ(QvMapFind("*"), pm);
  EXPECT_EQ(QvTableFind("*"), pt);
  EXPECT_EQ(QvMapFind("shade"), nullptr);
  // The registries hold pointers to locals of this test, so both maps must be removed before it
  // returns.
  EXPECT_EQ(QvMapRemove(pm), pm);
  EXPECT_EQ(QvTableRemove(pt), pt);
}

using Materials = SceneTest;

TEST_F(Materials, DefaultMaterialAndCopiesOfIt) {
  const qv_material* d = QvDbDefaultMaterial();
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->identifier, "default_mat");
  EXPECT_EQ(d->colour, 0xFFFFFFu);
  EXPECT_EQ(d->opacity, 255);
  EXPECT_FLOAT_EQ(d->ka, 0.1f);
  EXPECT_FLOAT_EQ(d->kd, 0.7f);
  EXPECT_FLOAT_EQ(d->power, 20.f);
  EXPECT_EQ(d->flags, QV_MATF_LIT);
  EXPECT_EQ(d->index_base, 10);
  EXPECT_EQ(d->index_range, 31);
  EXPECT_EQ(d->map_transform.m[0][0], 1.f);
  EXPECT_EQ(d->map_transform.m[2][1], 0.f);

  qv_material* unnamed = QvMaterialAllocate(nullptr);
  EXPECT_EQ(unnamed->identifier, nullptr);
  EXPECT_EQ(unnamed->stored, nullptr);
  qv_material copy = *d;
  copy.identifier = nullptr;
  copy.stored = nullptr;  // the default material is prepared; a copy is not
  // Comparing whole records also covers the fields that the checks above leave out. The name and
  // the prepared data are pointers that belong to one record, so both were cleared in the copy.
  EXPECT_EQ(std::memcmp(&copy, unnamed, sizeof copy), 0);

  qv_material* named = QvMaterialAllocate("chrome");
  EXPECT_STREQ(named->identifier, "chrome");
  // The name is a child resource of the material, so it is not freed separately.
  EXPECT_EQ(QvResIsChild(named, named->identifier), 1);
  QvMaterialFree(named);
  QvMaterialFree(unnamed);
}

}  // namespace
