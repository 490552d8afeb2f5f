// Material, map and table preparation: material fields and flags turned into
// the stored CULL, SURFACE and PRIMITIVE state, partial updates, buffers for
// maps and tables, and what happens without a renderer.
#include <gtest/gtest.h>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/render/qv_renderer.h"
#include "engine/scene/material_local.h"
#include "engine/scene/qv_material.h"
#include "support/scene_fixture.h"

namespace {

using fake_primitives::gLog;

// Checks what an update of a material, map or table leaves behind, by reading back the stored
// renderer state and the records kept by the fake primitive library. Most material tests set
// fields on a qv_material, run QvMaterialUpdate, then read the CULL and SURFACE parts through
// Stored and single PRIMITIVE pairs through Primitive. Both helpers follow m->stored without a
// null check, so they need an update that succeeded while a renderer exists. The remaining tests
// look at the renderer's own state and stack, at map and table buffers, and at the blending query.
class MaterialPrepare : public SceneTest {
 protected:
  static qv_renderer_state_stored* Stored(const qv_material* m) {
    return static_cast<qv_renderer_state_stored*>(m->stored);
  }
  // A PRIMITIVE pair of the material's stored state (the library's copy).
  static qv_value Primitive(const qv_material* m, int32_t t) {
    // A missing pair fails the test here but still yields a zeroed value, so the caller runs on.
    // An expected 0 or nullptr therefore can't pass merely because the pair is absent.
    const qv_token_value* e = fake_primitives::PrimitiveOf(Stored(m)->primitive).Find(t);
    EXPECT_NE(e, nullptr) << QvTokenIdentifier(t);
    return e ? e->v : qv_value{};
  }
  // Uses EXPECT rather than ASSERT because a gtest ASSERT can't be used in a function that returns
  // a value.
  static qv_material* Prepared(uint32_t flags, uint8_t opacity = 255, uint32_t mode = 0) {
    qv_material* m = QvMaterialAllocate("m");
    m->flags = flags;
    m->opacity = opacity;
    m->mode = mode;
    EXPECT_EQ(QvMaterialUpdate(m, QV_MATU_ALL), QV_OK);
    return m;
  }
};

TEST_F(MaterialPrepare, DefaultMaterialIsLitOpaqueOneSidedAndWrapped) {
  const qv_material* m = QvDbDefaultMaterial();
  ASSERT_NE(Stored(m), nullptr);
  const qv_renderer_state_stored* s = Stored(m);
  EXPECT_EQ(s->valid_parts, kQvPartsStored);
  EXPECT_EQ(s->cull.type, ONE_SIDED);
  EXPECT_EQ(s->surface.lighting, 1);
  EXPECT_EQ(s->surface.colour_source, SURFACE);
  EXPECT_EQ(s->surface.mapping_source, GEOMETRY_MAP);
  EXPECT_FLOAT_EQ(s->surface.ambient, 0.1f);
  EXPECT_FLOAT_EQ(s->surface.diffuse, 0.7f);
  EXPECT_EQ(Primitive(m, BLEND_B).i, 0);
  EXPECT_EQ(Primitive(m, MODULATE_B).i, 1);
  EXPECT_EQ(Primitive(m, MAP_WIDTH_LIMIT_T).i, WRAP);
  EXPECT_EQ(Primitive(m, MAP_HEIGHT_LIMIT_T).i, WRAP);
  EXPECT_EQ(Primitive(m, FOG_T).i, NONE);
  EXPECT_EQ(Primitive(m, INDEX_BASE_I32).i, 10);
  // Having no map is stored as an explicit null pair, not as a missing one.
  EXPECT_EQ(Primitive(m, COLOUR_MAP_O).p, nullptr);
}

TEST_F(MaterialPrepare, FlagsChooseCullingMappingAndColourSource) {
  struct Case {
    uint32_t flags;
    int32_t cull, mapping, colour_source, lighting;
  };
  // Pairs of rows show which bit wins. 0x0800 alone gives NONE, but adding 0x1000 gives TWO_SIDED;
  // 0x0010 alone maps as ENVIRONMENT_LOCAL, and adding 0x0008 makes it ENVIRONMENT_INFINITE. With
  // neither culling bit set the result is ONE_SIDED.
  const Case cases[] = {
      {0x1800, TWO_SIDED, GEOMETRY_MAP, SURFACE, 0},
      {0x0800, NONE, GEOMETRY_MAP, SURFACE, 0},
      {0x0001, ONE_SIDED, GEOMETRY_MAP, SURFACE, 1},
      {0x0003, ONE_SIDED, GEOMETRY_MAP, GEOMETRY, 0},  // prelit wins over lit
      {0x0018, ONE_SIDED, ENVIRONMENT_INFINITE, SURFACE, 0},
      {0x0010, ONE_SIDED, ENVIRONMENT_LOCAL, SURFACE, 0},
  };
  for (const Case& c : cases) {
    qv_material* m = Prepared(c.flags);
    EXPECT_EQ(Stored(m)->cull.type, c.cull) << std::hex << c.flags;
    EXPECT_EQ(Stored(m)->surface.mapping_source, c.mapping) << std::hex << c.flags;
    EXPECT_EQ(Stored(m)->surface.colour_source, c.colour_source) << std::hex << c.flags;
    EXPECT_EQ(Stored(m)->surface.lighting, c.lighting) << std::hex << c.flags;
    QvMaterialClearPrepared(m);
    EXPECT_EQ(m->stored, nullptr);
  }
}

TEST_F(MaterialPrepare, AppearanceFromFlagsAndMode) {
  qv_material* m = Prepared(0x00080000 | 0x00100000 | 0x00020000 | 0x4000, 128, 0x0002 | 0x0004 | 0x0100);
  // Opacity 128 is scaled by 255: 128 / 255 = 0.50196.
  EXPECT_NEAR(Primitive(m, OPACITY_F).f, 0.50196f, 1e-5f);
  EXPECT_EQ(Primitive(m, BLEND_B).i, 1);
  EXPECT_EQ(Primitive(m, MODULATE_B).i, 0);
  EXPECT_EQ(Primitive(m, PERSPECTIVE_T).i, SUBDIVIDE);
  // Looked up directly, since Primitive would report the absent pair as a failure.
  EXPECT_EQ(fake_primitives::PrimitiveOf(Stored(m)->primitive).Find(PERSPECTIVE_B), nullptr);
  EXPECT_EQ(Primitive(m, MAP_INTERPOLATION_T).i, LINEAR);
  EXPECT_EQ(Primitive(m, MIP_INTERPOLATION_T).i, NONE);
  EXPECT_EQ(Primitive(m, DITHER_MAP_B).i, 1);
  EXPECT_EQ(Primitive(m, MAP_WIDTH_LIMIT_T).i, CLAMP);
  EXPECT_EQ(Primitive(m, MAP_HEIGHT_LIMIT_T).i, MIRROR);
  EXPECT_EQ(Primitive(m, ANTIALIASING_T).i, DEFAULT);
  EXPECT_EQ(Primitive(m, FOG_T).i, LINEAR);
  // The results are dropped on purpose: the check inside Primitive is what proves that the two fog
  // pairs exist.
  Primitive(m, FOG_MIN_F);
  Primitive(m, FOG_RGB);
}

TEST_F(MaterialPrepare, APartialUpdateKeepsThePartsNotRebuilt) {
  qv_pixelmap map{};
  map.identifier = "tex";
  qv_material* m = Prepared(QV_MATF_LIT);
  void* stored = m->stored;
  m->ka = 0.9f;  // changed but not rebuilt below
  m->colour_map = &map;
  // The map is prepared before the material because the material's COLOUR_MAP_O pair takes the
  // pointer held in map.stored.
  EXPECT_EQ(QvMapUpdate(&map, 0x0FFF), QV_OK);
  ASSERT_NE(map.stored, nullptr);
  EXPECT_EQ(QvMaterialUpdate(m, QV_MATU_COLOURMAP), QV_OK);
  EXPECT_EQ(m->stored, stored);  // saved into the same stored state
  // Still the value from the first full update: ka is now 0.9, but only the colour map part was
  // asked for.
  EXPECT_FLOAT_EQ(Stored(m)->surface.ambient, 0.1f);
  EXPECT_EQ(Primitive(m, COLOUR_MAP_O).p, map.stored);
  EXPECT_EQ(Primitive(m, MODULATE_B).i, 1);
  QvBufferClearPrepared(&map);
  EXPECT_EQ(map.stored, nullptr);
}

TEST_F(MaterialPrepare, ExtraListsComeLast) {
  // Each list ends with an empty entry. The 0.3 here must replace the ambient that the material's
  // own ka would give.
  qv_token_value surf[] = {{AMBIENT_F, QvValueFloat(0.3f)}, {}};
  qv_token_value prim[] = {{BLEND_B, QvValueInt(1)}, {OPACITY_X, QvValueInt(64 << 16)}, {}};
  qv_material* m = QvMaterialAllocate("glass");
  m->extra_surf = surf;
  m->extra_prim = prim;
  ASSERT_EQ(QvMaterialUpdate(m, QV_MATU_ALL), QV_OK);
  EXPECT_FLOAT_EQ(Stored(m)->surface.ambient, 0.3f);
  EXPECT_EQ(Primitive(m, BLEND_B).i, 1);
  EXPECT_EQ(Primitive(m, OPACITY_X).i, 64 << 16);
}

TEST_F(MaterialPrepare, TheRendererStateIsLeftAsItWas) {
  qv_renderer* r = Renderer();
  const qv_state_surface before = r->state.surface;
  const int depth = r->stack_depth;
  qv_material* m = QvMaterialAllocate("m");
  // Gives the material a surface of its own, so that one left in the renderer's current state
  // would show in the comparison below.
  m->ka = 0.6f;
  ASSERT_EQ(QvMaterialUpdate(m, QV_MATU_ALL), QV_OK);
  EXPECT_EQ(std::memcmp(&r->state.surface, &before, sizeof before), 0);
  EXPECT_EQ(r->stack_depth, depth);
}

TEST_F(MaterialPrepare, AFullStackFailsTheUpdateWithoutPoppingAnotherEntry) {
  qv_renderer* r = Renderer();
  const qv_renderer_dispatch* d = QvRendererDispatch(r);
  // Uses up every stack entry, so the push made by the update itself has no room.
  for (int i = 0; i < kQvStateStackDepth; ++i) ASSERT_EQ(d->statePush(r, QV_PART_MATRIX), QV_OK);
  qv_material* m = QvMaterialAllocate("m");
  EXPECT_EQ(QvMaterialUpdate(m, QV_MATU_ALL), QV_ERR_BUFFER_SMALL);
  EXPECT_EQ(m->stored, nullptr);
  // A pop after the failed push would lower the depth by one and discard an entry that belongs to
  // the caller.
  EXPECT_EQ(r->stack_depth, kQvStateStackDepth);
  EXPECT_NE(r->stack[kQvStateStackDepth - 1].valid_parts, 0u);  // the caller's entry is intact
}

TEST_F(MaterialPrepare, MapsGetOneBufferAndRefreshIt) {
  qv_pixelmap map{}, table{};
  // Buffers are counted from here, so any made earlier don't matter.
  const int made = gLog.buffers;
  ASSERT_EQ(QvMapUpdate(&map, 0x0FFF), QV_OK);
  void* buffer = map.stored;
  EXPECT_EQ(fake_primitives::BufferOf(buffer)->use, COLOUR_MAP_O);
  ASSERT_EQ(QvMapUpdate(&map, 0x0FFF), QV_OK);
  EXPECT_EQ(map.stored, buffer);
  EXPECT_EQ(gLog.buffers, made + 1);
  // Creating the buffer isn't counted as an update; only the second call is.
  EXPECT_EQ(fake_primitives::BufferOf(buffer)->updates, 1);
  ASSERT_EQ(QvTableUpdate(&table, 0x7FFF), QV_OK);
  EXPECT_EQ(fake_primitives::BufferOf(table.stored)->use, UNKNOWN);
  QvBufferClearPrepared(&map);
  QvBufferClearPrepared(&table);
}

TEST_F(MaterialPrepare, WithoutARendererNothingIsPrepared) {
  QvRendererEnd();
  qv_pixelmap map{};
  qv_material* m = QvMaterialAllocate("m");
  // Without a renderer a material update still reports success, while the map and table updates
  // below return 1.
  EXPECT_EQ(QvMaterialUpdate(m, QV_MATU_ALL), QV_OK);
  EXPECT_EQ(m->stored, nullptr);
  EXPECT_EQ(QvMapUpdate(&map, 0x0FFF), 1);
  EXPECT_EQ(QvTableUpdate(&map, 0x7FFF), 1);
  EXPECT_EQ(map.stored, nullptr);
}

TEST_F(MaterialPrepare, BlendingComesFromMapsTablesAndExtraOpacityNotOpacityAlone) {
  qv_pixelmap alpha{}, plain{}, table{};
  alpha.type = kQvPmtArgb1555;
  plain.type = QV_PMT_RGB_565;
  qv_token_value opacity[] = {{OPACITY_F, QvValueFloat(0.5f)}, {}};
  qv_material* m = QvMaterialAllocate("m");
  // Stays at 100 throughout, so the two false results that follow show that opacity by itself
  // doesn't ask for blending.
  m->opacity = 100;
  EXPECT_FALSE(QvMaterialNeedsBlending(m));
  m->colour_map = &plain;
  EXPECT_FALSE(QvMaterialNeedsBlending(m));
  m->colour_map = &alpha;
  EXPECT_TRUE(QvMaterialNeedsBlending(m));
  // Each source is removed before the next is set, so every true result has a single cause.
  m->colour_map = nullptr;
  m->index_blend = &table;
  EXPECT_TRUE(QvMaterialNeedsBlending(m));
  m->index_blend = nullptr;
  m->extra_prim = opacity;
  EXPECT_TRUE(QvMaterialNeedsBlending(m));
  EXPECT_FALSE(QvMaterialNeedsBlending(nullptr));
}

}  // namespace
