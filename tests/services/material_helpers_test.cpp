// Material copies and clones, translucency, texture hints and shade tables.
#include "services/material_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/qv_token.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_scene.h"
#include "services/data_files.h"
#include "services/loader_hooks.h"
#include "services/storage_spaces.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace {

// These tests drive the material helpers against a running engine and its registry, with a
// temporary folder holding the files that shade tables are cached in. The fixture starts the
// engine first and the registry second, and stops them in the opposite order. Screen type, texture
// hints, storage and table loading come in through global hooks, which are reset around each test
// along with the clone counter. Shade tables are checked by reading pixels back, and materials by
// their flags, coefficients and pointers.
class MaterialTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(QvDbBegin(), QV_OK);
    ResetLoaderHooks();
    // Clone names carry a running number, so the count must restart for ROAD(0) to come out
    // whichever test ran before.
    ResetCloneCounter();
    SetDataDirectory("DATA");
    // BuildShadeTable saves its result in this folder. The tests expect the relative DATA
    // directory set above to resolve inside tmp_.
    std::filesystem::create_directories(tmp_.path() + "/DATA/SHADETAB");
  }
  void TearDown() override {
    ResetLoaderHooks();
    QvDbEnd();
    EngineTest::TearDown();
  }
  // Entry i is grey (i, i, i).
  static qv_pixelmap* GreyPalette() {
    // The palette is one pixel wide and 256 high, so entry i sits at (0, i). Entry 100, for
    // example, is 0x646464, and a shade table's result index then equals the grey level it stands
    // for.
    qv_pixelmap* p = QvPixelmapAllocate(QV_PMT_RGBX_888, 1, 256, nullptr, 0);
    for (int i = 0; i < 256; ++i) QvPixelmapPixelSet(p, 0, i, static_cast<uint32_t>(i * 0x010101));
    return p;
  }
  // The arguments swap places here: a shade table has the colour along x and the shade row along
  // y.
  static uint32_t At(qv_pixelmap* table, int row, int colour) { return QvPixelmapPixelQuery(table, colour, row); }
  TempDir tmp_;
};

TEST_F(MaterialTest, ShadeTableNamesSpellTheTargetInLetters) {
  char name[16];
  // Each component gives two letters, high four bits first, counted from A. So 255 is PP, 0 is AA
  // and 128, which is 0x80, is IA; below, 215 is 0xD7 and gives NH.
  MakeShadeTableName(255, 0, 128, name, sizeof name);
  EXPECT_STREQ(name, "stPPAAIA.TAB");
  MakeShadeTableName(215, 255, 233, name, sizeof name);
  EXPECT_STREQ(name, "stNHPPOJ.TAB");
  // The blend name carries the complement of the argument: 100 - 25 gives 75.
  MakeBlendTableName(25, name, sizeof name);
  EXPECT_STREQ(name, "BLEND75.TAB");
}

TEST_F(MaterialTest, AStraightCurveBlendsInProportionToTheRow) {
  qv_pixelmap* palette = GreyPalette();
  // The three curve values are the blend at a quarter, half and three quarters of the way down, so
  // with five rows they fall on rows 1, 2 and 3. The last argument is the brightness.
  qv_pixelmap* table = BuildShadeTable(5, palette, 255, 255, 255, 0.25f, 0.5f, 0.75f, 1.0f);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->width, 256);
  EXPECT_EQ(table->height, 5);
  // The table is registered under the name spelt from its white target, so later lookups by that
  // name reach this very object.
  EXPECT_EQ(QvTableFind("stPPPPPP.TAB"), table);
  for (int i : {0, 100, 200}) {
    EXPECT_EQ(At(table, 0, i), static_cast<uint32_t>(i));  // row 0: the colour itself
    // Row 2 of 5 is halfway to white. Colour 100 gives 100 + 155 / 2 = 177 in whole numbers, and
    // the grey palette has an exact entry for it.
    EXPECT_EQ(At(table, 2, i), static_cast<uint32_t>(i + (255 - i) / 2));
    EXPECT_EQ(At(table, 4, i), 255u);  // the last row: the target
  }
  EXPECT_TRUE(std::filesystem::exists(tmp_.path() + "/DATA/SHADETAB/stPPPPPP.TAB"));
  // Brightness scales the base colours; the nearest entry may be 0.
  qv_pixelmap* dim = BuildShadeTable(2, palette, 0, 0, 0, 0.25f, 0.5f, 0.75f, 0.5f);
  // Half brightness turns grey 200 into 100 before any blending, since row 0 is still the
  // unblended end.
  EXPECT_EQ(At(dim, 0, 200), 100u);
  EXPECT_EQ(At(dim, 1, 200), 0u);
  QvPixelmapFree(palette);
}

TEST_F(MaterialTest, ACachedTableIsReusedOnlyAtItsOwnHeight) {
  qv_pixelmap* palette = GreyPalette();
  qv_pixelmap* first = BuildShadeTable(5, palette, 255, 255, 255, 0.25f, 0.5f, 0.75f, 1.0f);
  uint32_t middle = At(first, 2, 0);
  // Taking the table out of the registry leaves the saved file as the remaining source, so the
  // next build has to go through it.
  QvTableRemove(first);
  // Other curve values: the file of the first build, unchanged.
  qv_pixelmap* again = BuildShadeTable(5, palette, 255, 255, 255, 0.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_NE(again, first);
  // The flat curve passed above has no effect, because the file is found by the target colour in
  // its name. A curve change alone therefore does not refresh a cached table.
  EXPECT_EQ(At(again, 2, 0), middle);
  QvTableRemove(again);
  // More rows than the cached table has: built again, never the shorter table.
  qv_pixelmap* taller = BuildShadeTable(9, palette, 255, 255, 255, 0.25f, 0.5f, 0.75f, 1.0f);
  EXPECT_EQ(taller->height, 9);
  EXPECT_EQ(At(taller, 8, 0), 255u);
  QvPixelmapFree(palette);
}

TEST_F(MaterialTest, ClonesCopyTheFieldsAndCountTheirNames) {
  qv_material* road = QvMaterialAllocate("ROAD");
  road->colour = 0x123456;
  road->ka = 0.5f;
  road->flags = QV_MATF_LIT | QV_MATF_SMOOTH;
  road->index_blend = reinterpret_cast<qv_pixelmap*>(&road);  // only compared
  // A second argument of 1 names the clone after its source plus the running number; 0 leaves it
  // without an identifier.
  qv_material* a = CloneMaterial(road, 1);
  qv_material* b = CloneMaterial(road, 1);
  qv_material* c = CloneMaterial(road, 0);
  EXPECT_STREQ(a->identifier, "ROAD(0)");
  EXPECT_STREQ(b->identifier, "ROAD(1)");
  EXPECT_EQ(c->identifier, nullptr);
  EXPECT_EQ(a->colour, 0x123456u);
  EXPECT_EQ(a->ka, 0.5f);
  EXPECT_EQ(a->flags, road->flags);
  EXPECT_EQ(a->index_blend, road->index_blend);
  EXPECT_EQ(QvMaterialFind("ROAD(1)"), b);
  // A field copy shares the identifier and leaves the blend table.
  qv_material* copy = QvMaterialAllocate(nullptr);
  CopyMaterialFields(copy, road);
  // Pointer equality, not string equality: the copy refers to road's own string.
  EXPECT_EQ(copy->identifier, road->identifier);
  EXPECT_EQ(copy->index_blend, nullptr);
  // The string still belongs to road, so the copy lets go of it before being freed.
  copy->identifier = nullptr;
  QvMaterialFree(copy);
  for (qv_material* m : {a, b, c}) {
    // Clones are entered in the registry, as the find above shows, so they are taken out before
    // their memory goes.
    QvMaterialRemove(m);
    QvMaterialFree(m);
  }
  road->index_blend = nullptr;
  QvMaterialFree(road);
}

TEST_F(MaterialTest, TranslucencyIsAnOpacityListOn16BitScreensAndABlendTableOn8Bit) {
  qv_material* m = QvMaterialAllocate("GLASS");
  gLoader_hooks.screen_pixel_type = [] { return static_cast<int>(QV_PMT_RGB_565); };
  SetMaterialTranslucency(m, 50);
  ASSERT_NE(m->extra_prim, nullptr);
  EXPECT_EQ(m->extra_prim[0].t, BLEND_B);
  EXPECT_EQ(m->extra_prim[1].t, OPACITY_X);
  // Opacity is 16.16 fixed point on a scale of 256: 50 percent is 128, or 0x80 in the upper half,
  // and 25 percent is 64, or 0x40.
  EXPECT_EQ(m->extra_prim[1].v.x, 0x00800000);
  EXPECT_EQ(HasTranslucency(m), 1);
  SetMaterialTranslucency(m, 25);
  EXPECT_EQ(m->extra_prim[1].v.x, 0x00400000);
  SetMaterialTranslucency(m, 33);  // not a step: unchanged
  EXPECT_EQ(m->extra_prim[1].v.x, 0x00400000);
  // Full opacity removes the primitive list altogether, and HasTranslucency then reports 0.
  SetMaterialTranslucency(m, 100);
  EXPECT_EQ(m->extra_prim, nullptr);
  EXPECT_EQ(HasTranslucency(m), 0);

  // 8-bit: the table registered under its name, else loaded into the general space.
  gLoader_hooks.screen_pixel_type = [] { return static_cast<int>(QV_PMT_INDEX_8); };
  // Static, because a lambda without captures cannot use an ordinary local variable, and the hook
  // below hands out this address.
  static tStorage_space general;
  InitStorageSpace(0, &general, 0, 4, 0, 0, 0);
  gLoader_hooks.general_storage = [] { return &general; };
  gLoader_hooks.load_shade_table_by_name = [](const char* name) {
    qv_pixelmap* t = QvPixelmapAllocate(QV_PMT_INDEX_8, 256, 256, nullptr, 0);
    // The duplicate is allocated as a child of the table, and the identifier is what a later
    // lookup by name compares.
    t->identifier = QvResStrDup(t, name);
    return t;
  };
  SetMaterialTranslucency(m, 75);
  ASSERT_NE(m->index_blend, nullptr);
  // The name uses the complement again: 100 - 75 gives BLEND25.
  EXPECT_STREQ(m->index_blend->identifier, "BLEND25.TAB");
  EXPECT_EQ(general.shade_tables_count, 1);
  EXPECT_EQ(HasTranslucency(m), 1);
  qv_pixelmap* loaded = m->index_blend;
  // This detaches the table from the material but leaves it stored and registered, which the next
  // call relies on.
  SetMaterialTranslucency(m, 0);
  EXPECT_EQ(m->index_blend, nullptr);
  SetMaterialTranslucency(m, 75);  // now registered: found, not loaded again
  EXPECT_EQ(m->index_blend, loaded);
  EXPECT_EQ(general.shade_tables_count, 1);
  // The storage space holds the loaded table, so the material drops its pointer before the space
  // is emptied.
  m->index_blend = nullptr;
  EmptyStorageSpace(&general);
  DisposeStorageSpace(&general);
  QvMaterialFree(m);
}

TEST_F(MaterialTest, TextureHintsSetFilteringAndOffsetsAndEveryMaterialIsLit) {
  // Bit 0 of the flags turns filtering off and the value 8 brings the 0.02 texture offset. The sky
  // material has no hint and serves as the comparison.
  static const tTexture_hint wrap{nullptr, "road", 1 | 8};
  gLoader_hooks.texture_hints = [] { return &wrap; };
  qv_pixelmap* road_map = QvPixelmapAllocate(QV_PMT_RGB_565, 4, 4, nullptr, 0);
  road_map->identifier = QvResStrDup(road_map, "ROAD");
  qv_pixelmap* sky_map = QvPixelmapAllocate(QV_PMT_RGB_565, 4, 4, nullptr, 0);
  sky_map->identifier = QvResStrDup(sky_map, "SKY");
  qv_material* road = QvMaterialAllocate("road");
  qv_material* sky = QvMaterialAllocate("sky");
  qv_material* plain = QvMaterialAllocate("plain");
  road->colour_map = road_map;
  sky->colour_map = sky_map;
  // The prelit flag and a non-zero kd are set beforehand so that the checks below can see them
  // being cleared.
  plain->flags = QV_MATF_PRELIT;
  plain->kd = 0.7f;
  qv_material* all[] = {road, sky, plain};
  ApplyTextureHintsToMaterials(all, 3);
  EXPECT_FALSE(road->flags & QV_MATF_MAP_INTERPOLATION);  // hint bit 0: unfiltered
  EXPECT_TRUE(sky->flags & QV_MATF_MAP_INTERPOLATION);
  EXPECT_EQ(road->map_transform.m[2][0], 0.02f);
  EXPECT_EQ(road->map_transform.m[2][1], 0.02f);
  EXPECT_EQ(sky->map_transform.m[2][0], 0.0f);
  for (qv_material* m : {road, sky}) {
    EXPECT_TRUE(m->flags & QV_MATF_MAP_ANTIALIASING);
    EXPECT_TRUE(m->flags & QV_MATF_PERSPECTIVE);
  }
  // Without a colour map there is nothing to filter, so plain gains no texture flags, yet its
  // lighting is still reset below.
  EXPECT_FALSE(plain->flags & (QV_MATF_MAP_INTERPOLATION | QV_MATF_PERSPECTIVE));
  for (qv_material* m : all) {
    EXPECT_EQ(m->ka, 1.0f);
    EXPECT_EQ(m->kd, 0.0f);
    EXPECT_EQ(m->ks, 0.0f);
    // Masking both flags and comparing with one checks two things at once: lit is set and prelit
    // is gone.
    EXPECT_EQ(m->flags & (QV_MATF_LIT | QV_MATF_PRELIT), QV_MATF_LIT);
  }
  // The materials go first because they still point at the maps.
  for (qv_material* m : all) QvMaterialFree(m);
  QvPixelmapFree(road_map);
  QvPixelmapFree(sky_map);
}

}  // namespace
