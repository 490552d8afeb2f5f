// Batch set-up: the component ranges answered, the masks and flags asked of the
// pipeline, refused states and maps; lines and points; the driver image.
#include "os/os.h"
#include "raster_fixture.h"

namespace {

// A screen value is off + scale * x for a normalised x, and the expectations below are that
// formula at x = 1 and x = -1. The null pixel pointer shows that the ranges come from the buffer's
// size and type alone.
TEST(RasterSetup, ComponentRangesFollowTheColourBuffer) {
  RasterState s;
  s.colour = {nullptr, 1280, 640, 480, RASTER_RGB_565};
  float off[16], scale[16];
  RasterComponentRanges(s, off, scale);
  EXPECT_EQ(off[QV_SV_SX], 320.0f);
  EXPECT_EQ(scale[QV_SV_SX], 320.0f);
  EXPECT_EQ(off[QV_SV_SY], 240.0f);
  // The negative scale turns Y over: Y = +1 gives 240 - 240 = 0, the top row, and Y = -1 gives
  // 480.
  EXPECT_EQ(scale[QV_SV_SY], -240.0f);
  EXPECT_EQ(off[QV_SV_SZ] + scale[QV_SV_SZ], 0.0f);      // Z/W = +1, near
  EXPECT_EQ(off[QV_SV_SZ] - scale[QV_SV_SZ], 65535.0f);  // Z/W = -1, far
  // Checks that an input of 1 comes out as 1.
  for (int k : {QV_SV_W, QV_SV_U, QV_SV_V}) EXPECT_EQ(scale[k] * 1.0f + off[k], 1.0f) << k;
  for (int k : {QV_SV_A, QV_SV_R, QV_SV_G, QV_SV_B}) {
    EXPECT_EQ(off[k], 0.0f) << k;
    EXPECT_EQ(scale[k], 255.0f) << k;
  }
  s.colour = {nullptr, 64, 64, 48, RASTER_INDEX_8};
  s.index_base = 16;
  // The index runs from the base, 16, to base plus range, 16 + 31 = 47.
  s.index_range = 31;
  RasterComponentRanges(s, off, scale);
  EXPECT_EQ(off[QV_SV_SX], 32.0f);
  EXPECT_EQ(scale[QV_SV_SY], -24.0f);
  EXPECT_EQ(off[QV_SV_I], 16.0f);
  EXPECT_EQ(scale[QV_SV_I], 31.0f);
}

// Compares the masks and flags that RasterBegin fills in with what each state needs. A flat colour
// is asked for once per face through constant_mask, a smooth one per vertex, and a plain texture
// asks for no colour at all.
TEST(RasterSetup, BlockAsksForWhatTheStateDraws) {
  std::vector<uint16_t> map_pixels(4, 0xFFFF);
  RasterTexture opaque, alpha;
  ASSERT_EQ(RasterTexturePrepare(&opaque, {map_pixels.data(), 4, 2, 2, RASTER_RGB_565}), 0);
  ASSERT_EQ(RasterTexturePrepare(&alpha, {map_pixels.data(), 4, 2, 2, RASTER_ARGB_1555}), 0);
  constexpr uint32_t kPos = QV_COMP_SX | QV_COMP_SY | QV_COMP_SZ, kRgb = QV_COMP_R | QV_COMP_G | QV_COMP_B;
  constexpr uint32_t kUv = QV_COMP_U | QV_COMP_V;
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so the two maps are passed in
    // as arguments.
    void (*set)(RasterState&, const RasterTexture*, const RasterTexture*);
    uint32_t constant, vertex, flags;
  };
  // Sorting is asked for when the result depends on what lies behind: with blend set, and also
  // with an alpha map although blend is off.
  const Case cases[] = {
      {"flat", [](RasterState&, const RasterTexture*, const RasterTexture*) {}, kRgb, kPos, 0},
      {"smooth", [](RasterState& s, const RasterTexture*, const RasterTexture*) { s.smooth = true; }, 0, kPos | kRgb,
       0},
      {"textured", [](RasterState& s, const RasterTexture* o, const RasterTexture*) { s.texture = o; }, 0, kPos | kUv,
       0},
      {"textured, modulated",
       [](RasterState& s, const RasterTexture* o, const RasterTexture*) { s.texture = o, s.modulate = true; }, kRgb,
       kPos | kUv, 0},
      {"blended", [](RasterState& s, const RasterTexture*, const RasterTexture*) { s.blend = true; }, kRgb, kPos,
       QV_PBF_SORTED},
      {"alpha map", [](RasterState& s, const RasterTexture*, const RasterTexture* a) { s.texture = a; }, 0, kPos | kUv,
       QV_PBF_SORTED},
      {"smooth vertex alpha",
       [](RasterState& s, const RasterTexture*, const RasterTexture*) { s.blend = s.smooth = s.vertex_alpha = true; },
       0, kPos | kRgb | QV_COMP_A, QV_PBF_SORTED},
  };
  for (const auto& c : cases) {
    Target t(4, 4);
    c.set(t.state, &opaque, &alpha);
    RasterBlock rb;
    ASSERT_EQ(RasterBegin(&rb, &t.state, RASTER_TRIANGLE), 0) << c.name;
    EXPECT_EQ(rb.block.constant_mask, c.constant) << c.name;
    EXPECT_EQ(rb.block.vertex_mask, c.vertex) << c.name;
    EXPECT_EQ(rb.block.flags, c.flags) << c.name;
    EXPECT_EQ(rb.block.type, RASTER_TRIANGLE);
    EXPECT_EQ(rb.block.fixed_mask | rb.block.integer_mask, 0u) << "floats only";
    // QV_SV_ names are slot numbers and need the shift, while QV_COMP_ names are used above as
    // ready-made bits.
    EXPECT_NE(rb.block.float_mask & (1u << QV_SV_SZ), 0u);
  }
  Target eight(4, 4, true);
  RasterBlock rb;
  ASSERT_EQ(RasterBegin(&rb, &eight.state, RASTER_LINE), 0);
  // An 8-bit target has a single index to shade with, so it replaces the three colour components.
  EXPECT_EQ(rb.block.constant_mask, QV_COMP_I);
  EXPECT_EQ(rb.block.type, RASTER_LINE);
}

// Each refusal must come from one cause, so s is reset from the working t.state before a new field
// is spoiled.
TEST(RasterSetup, RefusesWhatItCannotDraw) {
  Target t(4, 4);
  RasterBlock rb;
  EXPECT_EQ(RasterBegin(&rb, &t.state, 12345), 4098);
  RasterState s = t.state;
  s.colour.type = RASTER_RGBX_888;
  EXPECT_EQ(RasterBegin(&rb, &s, RASTER_TRIANGLE), 4098);
  s = t.state;
  s.depth.type = RASTER_RGB_565;
  EXPECT_EQ(RasterBegin(&rb, &s, RASTER_TRIANGLE), 4098);
  // Here s is deliberately not reset: the unsuitable depth type remains, and only turning off both
  // uses of the buffer makes it acceptable.
  s.depth_test = s.depth_write = false;  // a depth buffer not used is not looked at
  EXPECT_EQ(RasterBegin(&rb, &s, RASTER_TRIANGLE), 0);
  s = t.state;
  s.colour.pixels = nullptr;
  EXPECT_EQ(RasterBegin(&rb, &s, RASTER_TRIANGLE), 4098);
  s = t.state;
  s.colour.row_bytes = 6;  // shorter than 4 pixels of 2 bytes
  EXPECT_EQ(RasterBegin(&rb, &s, RASTER_TRIANGLE), 4098);
  s = t.state;
  // One byte further on, the address no longer suits 16-bit depth values.
  s.depth.pixels = static_cast<uint8_t*>(s.depth.pixels) + 1;
  EXPECT_EQ(RasterBegin(&rb, &s, RASTER_TRIANGLE), 4098);

  uint16_t pixels[4] = {};
  RasterTexture tex;
  EXPECT_EQ(RasterTexturePrepare(&tex, {pixels, 4, 2, 2, RASTER_RGBX_888}), 4098);
  EXPECT_EQ(RasterTexturePrepare(&tex, {pixels, 4, 0, 2, RASTER_RGB_565}), 4098);
  EXPECT_EQ(RasterTexturePrepare(&tex, {nullptr, 4, 2, 2, RASTER_RGB_565}), 4098);
  EXPECT_EQ(RasterTexturePrepare(&tex, {pixels, 4, 2, 40000, RASTER_RGB_565}), 4098);
  // Two pixels of 2 bytes need 4 bytes a row, so 2 is too short.
  EXPECT_EQ(RasterTexturePrepare(&tex, {pixels, 2, 2, 2, RASTER_RGB_565}), 4098);
  // None of the refused calls may leave a buffer behind.
  EXPECT_FALSE(tex.argb);
  // A height of 1 keeps the negative step inside the array, since there is no second row to reach.
  EXPECT_EQ(RasterTexturePrepare(&tex, {pixels, -4, 2, 1, RASTER_RGB_565}), 0);  // bottom-up
}

TEST(RasterSetup, ATextureConvertedAgainAtItsSizeKeepsItsBuffer) {
  uint16_t pixels[8] = {0xF800};
  RasterTexture tex;
  ASSERT_EQ(RasterTexturePrepare(&tex, {pixels, 4, 2, 2, RASTER_RGB_565}), 0);
  const uint32_t* buffer = tex.argb.get();
  // The five red bits of 0xF800 are full and widen to 255; a 565 texel has no alpha of its own and
  // becomes opaque.
  EXPECT_EQ(tex.argb[0], 0xFFFF0000u);
  pixels[0] = 0x001F;  // drawn into since
  ASSERT_EQ(RasterTexturePrepare(&tex, {pixels, 4, 2, 2, RASTER_RGB_565}), 0);
  // Comparing addresses shows the buffer was reused, and the next check shows its contents were
  // still converted afresh.
  EXPECT_EQ(tex.argb.get(), buffer);
  EXPECT_EQ(tex.argb[0], 0xFF0000FFu) << "with the new texels";
  ASSERT_EQ(RasterTexturePrepare(&tex, {pixels, 8, 4, 2, RASTER_RGB_565}), 0);
  // Entry 7 is the last of 4x2 and lies outside the earlier four. A raw texel of 0 converts to
  // plain 0, not to opaque black.
  EXPECT_EQ(tex.argb[7], 0u) << "a larger size gets a buffer of its own";
}

TEST(RasterSetup, LinesDrawBothEndsAndEveryPixelBetweenOnce) {
  Target t(10, 6);
  t.state.smooth = true;
  t.state.depth_test = t.state.depth_write = false;
  V a{0.5f, 0.5f}, b{7.5f, 3.5f};
  a.g = a.b = 0;  // red to blue
  b.r = b.g = 0;
  DrawAll(t.state, {a, b}, RASTER_LINE);
  // The line moves 3 rows over 7 columns: column 2 is at 6/7, which rounds to 1, and column 4 at
  // 12/7, which rounds to 2.
  const int expect_y[8] = {0, 0, 1, 1, 2, 2, 3, 3};  // rounded steps of 3/7
  int drawn = 0;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) drawn += t.At(x, y) != 0;
  // Eight pixels in total, together with one found in each of eight columns, leaves no room for
  // strays or doubled steps.
  EXPECT_EQ(drawn, 8);
  for (int x = 0; x < 8; ++x) EXPECT_NE(t.At(x, expect_y[x]), 0) << x;
  EXPECT_EQ(t.At(0, 0), Rgb565(255, 0, 0));
  EXPECT_EQ(t.At(7, 3), Rgb565(0, 0, 255));
  t.ClearColour(0);
  DrawAll(t.state, {b, a}, RASTER_LINE);  // the same pixels drawn backwards
  drawn = 0;
  for (int x = 0; x < 8; ++x) drawn += t.At(x, expect_y[x]) != 0;
  EXPECT_EQ(drawn, 8);
  t.ClearColour(0);
  DrawAll(t.state, {{-40, 2.5f}, {50, 2.5f}}, RASTER_LINE);  // clipped to the row
  for (int x = 0; x < 10; ++x) EXPECT_EQ(t.At(x, 2), 0xFFFF) << x;
  EXPECT_TRUE(t.BordersIntact());
}

// Smaller depths are nearer. The line at 500 fails against 100 and passes only at x = 3, where the
// buffer holds 1000.
TEST(RasterSetup, LinesAndPointsAreDepthTested) {
  Target t(6, 6);
  V near{0, 0, 10}, far_a{0.5f, 2.5f, 500}, far_b{5.5f, 2.5f, 500};
  near.g = near.b = 0;
  for (int x = 0; x < 6; ++x) t.Depth(x, 2) = 100;
  t.Depth(3, 2) = 1000;
  DrawAll(t.state, {far_a, far_b}, RASTER_LINE);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(t.At(x, 2), x == 3 ? 0xFFFF : 0) << x;
  // A point belongs to the pixel that contains it: (4.9, 4.1) rounds down to (4, 4).
  near.sx = 4.9f, near.sy = 4.1f;
  DrawAll(t.state, {near}, RASTER_POINT);
  EXPECT_EQ(t.At(4, 4), Rgb565(255, 0, 0));
  EXPECT_EQ(t.Depth(4, 4), 10);
  near.sx = 6.0f;  // the right edge belongs to no pixel
  DrawAll(t.state, {near}, RASTER_POINT);
  // x = 6 is one past the last column, so a point wrongly drawn there would damage the border.
  EXPECT_TRUE(t.BordersIntact());
}

}  // namespace

namespace {

TEST(RasterImage, LoadsAndExportsItsEntry) {
  void* image = OsLibraryLoad(RASTERISER_IMAGE);
  // The lookups below need a valid handle, so a failed load ends the test here.
  ASSERT_NE(image, nullptr);
  using Begin = void* (*)(const char*);
  auto begin = reinterpret_cast<Begin>(OsLibrarySymbol(image, "QvDrv1Begin"));
  // The entry is only looked up, not called, and the pointer must not be used once the image is
  // freed.
  EXPECT_NE(begin, nullptr);
  EXPECT_EQ(OsLibrarySymbol(image, "RasterBegin"), nullptr);  // the core stays private to the image
  OsLibraryFree(image);
}

}  // namespace
