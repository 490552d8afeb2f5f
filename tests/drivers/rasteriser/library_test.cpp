// The rasteriser as the software renderer's primitive library: found for a
// 640x480 RGB565 destination (registered statically, and loaded as its image),
// materials prepared into primitive state, maps into buffers, and batches
// drawn through the library into the colour and depth buffers.
#include <cstring>

#include "drivers/rasteriser/raster_library.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/render/qv_primitive_library.h"
#include "engine/render/qv_renderer.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_scene.h"
#include "raster_fixture.h"
#include "support/engine_fixture.h"

namespace {

uint16_t& Pixel(qv_pixelmap* pm, int x, int y) {
  return *reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(pm->pixels) + y * pm->row_bytes + x * 2);
}

void Clear(qv_pixelmap* pm, uint16_t value) {
  for (int y = 0; y < pm->height; ++y)
    for (int x = 0; x < pm->width; ++x) Pixel(pm, x, y) = value;
}

// A renderer over the software renderer driver for a 640x480 RGB565 screen with
// a depth buffer; begin registers the library's driver.
class LibraryTest : public EngineTest {
 protected:
  qv_pixelmap* colour = nullptr;
  qv_pixelmap* depth = nullptr;
  qv_renderer* r = nullptr;
  const qv_renderer_dispatch* d = nullptr;

  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(QvDevAddStatic(nullptr, SoftRendDriverBegin, nullptr), QV_OK);
  }
  void Begin() {
    ASSERT_EQ(QvDbBegin(), QV_OK);
    colour = QvPixelmapAllocate(RASTER_RGB_565, 640, 480, nullptr, 0);
    depth = QvPixelmapAllocate(RASTER_DEPTH_16, 640, 480, nullptr, 0);
    ASSERT_TRUE(colour && depth);
    Clear(colour, 0);
    Clear(depth, 0xFFFF);
    ASSERT_EQ(QvRendererBegin(colour, nullptr), QV_OK);
    r = QvRendererQuery();
    d = QvRendererDispatch(r);
    ASSERT_EQ(d->partSet(r, OUTPUT, 0, COLOUR_BUFFER_O, QvValuePointer(colour)), QV_OK);
    ASSERT_EQ(d->partSet(r, OUTPUT, 0, DEPTH_BUFFER_O, QvValuePointer(depth)), QV_OK);
  }
  void TearDown() override {
    if (QvRendererQuery()) QvRendererEnd();
    QvDbEnd();
    if (colour) QvPixelmapFree(colour);
    if (depth) QvPixelmapFree(depth);
    EngineTest::TearDown();
  }

  qv_primitive_state* Primitive() { return r->state.primitive; }

  // Restores a prepared material and begins a triangle batch for it.
  qv_primitive_block* BeginMaterial(qv_material* m, int* changed = nullptr, int* ranges = nullptr) {
    EXPECT_EQ(d->stateRestore(r, static_cast<qv_renderer_state_stored*>(m->stored), kQvPartsMaterial | QV_PART_DERIVED),
              QV_OK);
    qv_primitive_block* block = nullptr;
    int c = 0, g = 0;
    qv_primitive_state* p = Primitive();
    EXPECT_EQ(QvPrimitiveStateDispatch(p)->renderBegin(p, &block, &c, &g, 0, TRIANGLE), QV_OK);
    if (changed) *changed = c;
    if (ranges) *ranges = g;
    return block;
  }

  // A screen vertex at clip-space (x, y) with map place (u, v), white, word 10
  // zero (what a surface colour of full opacity leaves there), through the
  // library's component ranges.
  qv_screen_vertex At(float x, float y, float u = 0, float v = 0) {
    float off[16], scale[16];
    qv_primitive_state* p = Primitive();
    EXPECT_EQ(QvPrimitiveStateDispatch(p)->componentRangesQuery(p, off, scale, 16), QV_OK);
    auto word = [&](int k, float value) { return value * scale[k] + off[k]; };
    return ScreenVertex({word(QV_SV_SX, x), word(QV_SV_SY, y), word(QV_SV_SZ, 0.5f), 1.0f, word(QV_SV_U, u),
                         word(QV_SV_V, v), word(QV_SV_R, 1), word(QV_SV_G, 1), word(QV_SV_B, 1), 0.0f});
  }
};

// Clip-space x of pixel column px (and y of row py) on the 640x480 screen.
float ClipX(float px) { return px / 320.0f - 1.0f; }
float ClipY(float py) { return 1.0f - py / 240.0f; }

// A 2x2 map: red, green / blue, white.
qv_pixelmap* Checker() {
  qv_pixelmap* map = QvPixelmapAllocate(RASTER_RGB_565, 2, 2, nullptr, 0);
  Pixel(map, 0, 0) = Rgb565(255, 0, 0);
  Pixel(map, 1, 0) = Rgb565(0, 255, 0);
  Pixel(map, 0, 1) = Rgb565(0, 0, 255);
  Pixel(map, 1, 1) = Rgb565(255, 255, 255);
  return map;
}

qv_material* Material(uint8_t opacity, qv_pixelmap* map = nullptr, qv_token_value* extra = nullptr) {
  qv_material* m = QvMaterialAllocate(nullptr);
  m->flags = 0;  // unlit, flat, not modulated
  m->colour = 0xFFFFFF;
  m->opacity = opacity;
  m->colour_map = map;
  m->extra_prim = extra;
  EXPECT_EQ(QvMaterialUpdate(m, QV_MATU_ALL), QV_OK);
  EXPECT_NE(m->stored, nullptr);
  return m;
}

TEST_F(LibraryTest, RendererFindsTheRegisteredLibrary) {
  ASSERT_EQ(QvDevAddStatic(nullptr, RasterLibraryBegin, nullptr), QV_OK);
  Begin();
  qv_object* lib = reinterpret_cast<qv_object*>(r->library);
  EXPECT_STREQ(lib->dispatch->identifier(lib), "Default-Primitives-Float");
  EXPECT_EQ(r->state.valid_parts & (kRasterPartPrimitive | kRasterPartOutput),
            kRasterPartPrimitive | kRasterPartOutput);
  const int32_t parts[] = {OUTPUT, LIGHT, PRIMITIVE};
  uint32_t mask = 0;
  ASSERT_EQ(d->stateMask(r, &mask, parts, 3), QV_OK);
  EXPECT_EQ(mask, kRasterPartPrimitive | kRasterPartOutput | QV_PART_LIGHT);

  // A material's PRIMITIVE part travels with its stored state; OUTPUT stays.
  qv_value v{};
  qv_material* m = Material(128);
  ASSERT_EQ(d->partSet(r, PRIMITIVE, 0, OPACITY_F, QvValueFloat(0.25f)), QV_OK);
  BeginMaterial(m);
  ASSERT_EQ(d->partQuery(r, PRIMITIVE, 0, &v, OPACITY_X), QV_OK);
  EXPECT_EQ(v.x, 128 << 16);
  ASSERT_EQ(d->partQuery(r, OUTPUT, 0, &v, COLOUR_BUFFER_O), QV_OK);
  EXPECT_EQ(v.p, colour);
  int32_t count = 0;
  EXPECT_EQ(d->partIndexQuery(r, OUTPUT, &count), QV_OK);
  EXPECT_EQ(count, 1);
}

// Two triangles through the library: one textured by a prepared map, then one
// blended over a blue background at a material opacity of 128 (or an opaque
// material whose extra list asks for blending at 128 on the 0..255 scale).
TEST_F(LibraryTest, TexturedAndBlendedTrianglesGiveTheExpectedPixels) {
  ASSERT_EQ(QvDevAddStatic(nullptr, RasterLibraryBegin, nullptr), QV_OK);
  Begin();
  qv_pixelmap* map = Checker();
  ASSERT_EQ(QvMapUpdate(map, 0), QV_OK);
  ASSERT_NE(map->stored, nullptr);
  qv_token_value extra[] = {{BLEND_B, QvValueInt(1)}, {OPACITY_X, QvValueInt(128 << 16)}, {}};
  struct Case {
    qv_material* material;
    const char* name;
  } blended[] = {{Material(128), "opacity 128"}, {Material(255, nullptr, extra), "extra list"}};
  qv_material* textured = Material(255, map);

  for (const Case& c : blended) {
    SCOPED_TRACE(c.name);
    Clear(colour, 0);
    Clear(depth, 0xFFFF);
    qv_primitive_block* block = BeginMaterial(textured);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->flags & QV_PBF_SORTED, 0u);
    EXPECT_EQ(block->vertex_mask & (QV_COMP_U | QV_COMP_V), QV_COMP_U | QV_COMP_V);
    // Upper-left half of the 64x64 square at the top-left corner.
    qv_screen_vertex a = At(ClipX(0), ClipY(0), 0, 0), b = At(ClipX(64), ClipY(0), 1, 0),
                     e = At(ClipX(0), ClipY(64), 0, 1);
    block->draw(block, &a, &b, &e);
    QvPrimitiveStateDispatch(Primitive())->renderEnd(Primitive(), block);
    EXPECT_EQ(Pixel(colour, 8, 8), Rgb565(255, 0, 0));
    EXPECT_EQ(Pixel(colour, 40, 8), Rgb565(0, 255, 0));
    EXPECT_EQ(Pixel(colour, 8, 40), Rgb565(0, 0, 255));
    EXPECT_EQ(Pixel(colour, 60, 60), 0);  // the other half is not drawn
    EXPECT_LT(Pixel(depth, 8, 8), 0xFFFF);

    for (int y = 100; y < 140; ++y)
      for (int x = 100; x < 140; ++x) Pixel(colour, x, y) = Rgb565(0, 0, 255);
    int changed = 0;
    block = BeginMaterial(c.material, &changed);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(block->flags & QV_PBF_SORTED, QV_PBF_SORTED);                  // translucent: bucket-sorted
    EXPECT_EQ((block->constant_mask | block->vertex_mask) & QV_COMP_A, 0u);  // opacity is the alpha
    a = At(ClipX(100), ClipY(100)), b = At(ClipX(140), ClipY(100)), e = At(ClipX(100), ClipY(140));
    block->draw(block, &a, &b, &e);
    EXPECT_EQ(Pixel(colour, 104, 104), Rgb565(128, 128, 255));
    EXPECT_EQ(Pixel(colour, 136, 136), Rgb565(0, 0, 255));
    EXPECT_EQ(Pixel(depth, 104, 104), 0xFFFF);  // translucent surfaces write no depth
  }
  QvMaterialFree(textured);
  for (const Case& c : blended) QvMaterialFree(c.material);
  QvBufferClearPrepared(map);
  QvPixelmapFree(map);
}

TEST_F(LibraryTest, BuffersFollowTheirPixelmapsAndRangesTheColourBuffer) {
  ASSERT_EQ(QvDevAddStatic(nullptr, RasterLibraryBegin, nullptr), QV_OK);
  Begin();
  qv_pixelmap* map = Checker();
  ASSERT_EQ(QvMapUpdate(map, 0), QV_OK);
  qv_material* m = Material(255, map);
  auto draw_corner = [&] {
    qv_primitive_block* block = BeginMaterial(m);
    qv_screen_vertex a = At(ClipX(0), ClipY(0), 0, 0), b = At(ClipX(8), ClipY(0), 0, 0),
                     e = At(ClipX(0), ClipY(8), 0, 0);
    Clear(depth, 0xFFFF);
    block->draw(block, &a, &b, &e);
    return Pixel(colour, 1, 1);
  };
  EXPECT_EQ(draw_corner(), Rgb565(255, 0, 0));
  Pixel(map, 0, 0) = Rgb565(0, 255, 0);
  EXPECT_EQ(draw_corner(), Rgb565(255, 0, 0));  // converted once: an edit shows after the update
  ASSERT_EQ(QvMapUpdate(map, 0), QV_OK);
  EXPECT_EQ(draw_corner(), Rgb565(0, 255, 0));

  int changed = 0, ranges = 0;
  BeginMaterial(m, &changed, &ranges);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(ranges, 0);
  qv_pixelmap* small = QvPixelmapAllocate(RASTER_RGB_565, 64, 48, nullptr, 0);
  ASSERT_EQ(d->partSet(r, OUTPUT, 0, COLOUR_BUFFER_O, QvValuePointer(small)), QV_OK);
  BeginMaterial(m, &changed, &ranges);
  EXPECT_EQ(ranges, 1);
  float off[16], scale[16];
  QvPrimitiveStateDispatch(Primitive())->componentRangesQuery(Primitive(), off, scale, 16);
  EXPECT_EQ(off[QV_SV_SX], 32.0f);
  EXPECT_EQ(scale[QV_SV_SY], -24.0f);
  ASSERT_EQ(d->partSet(r, OUTPUT, 0, COLOUR_BUFFER_O, QvValuePointer(colour)), QV_OK);
  QvPixelmapFree(small);

  // A colour buffer the rasteriser cannot draw into refuses the batch.
  ASSERT_EQ(d->partSet(r, OUTPUT, 0, COLOUR_BUFFER_O, QvValuePointer(depth)), QV_OK);
  qv_primitive_block* block = nullptr;
  qv_primitive_state* p = Primitive();
  EXPECT_EQ(QvPrimitiveStateDispatch(p)->renderBegin(p, &block, &changed, &ranges, 0, TRIANGLE), QV_ERR_FAILED);
  QvMaterialFree(m);
  QvPixelmapFree(map);  // its buffer goes with the library's device at the engine's end

  // A map of a type the rasteriser cannot read gets no buffer.
  qv_pixelmap* wide = QvPixelmapAllocate(RASTER_RGBX_888, 4, 4, nullptr, 0);
  EXPECT_EQ(QvMapUpdate(wide, 0), QV_ERR_FAILED);
  EXPECT_EQ(wide->stored, nullptr);
  QvPixelmapFree(wide);
}

// The program loads the library as its image through the device layer.
TEST_F(LibraryTest, ImageLoadsThroughTheDeviceLayerAndDraws) {
  qv_device* dev = nullptr;
  ASSERT_EQ(QvDevAdd(&dev, RASTERISER_IMAGE, nullptr), QV_OK);
  qv_object* lib = nullptr;
  ASSERT_EQ(QvDevContainedFind(&lib, PRIMITIVE_LIBRARY, "Default-Primitives-Float", nullptr), QV_OK);
  EXPECT_EQ(lib->dispatch->device(lib), dev);
  Begin();
  EXPECT_EQ(static_cast<void*>(r->library), lib);
  qv_material* m = Material(255);
  qv_primitive_block* block = BeginMaterial(m);
  ASSERT_NE(block, nullptr);
  qv_screen_vertex a = At(ClipX(0), ClipY(0)), b = At(ClipX(8), ClipY(0)), e = At(ClipX(0), ClipY(8));
  block->draw(block, &a, &b, &e);
  EXPECT_EQ(Pixel(colour, 1, 1), Rgb565(255, 255, 255));
  QvMaterialFree(m);
}

}  // namespace
