// What a covered pixel becomes: flat and smooth colour, depth test and write,
// texture formats, colour key, blending at both opacity scales, fog, 8-bit
// output through tables.
#include "raster_fixture.h"

namespace {

// A quad over the whole w x h target, u, v running 0..1.
std::vector<V> FullQuad(int w, int h, V base = {}) {
  // The corners start as copies of base, so its colour, depth and w apply to the whole quad; only
  // position and texture coordinates are replaced.
  V a = base, b = base, c = base, d = base;
  a.sx = 0, a.sy = 0, a.u = 0, a.v = 0;
  b.sx = float(w), b.sy = 0, b.u = 1, b.v = 0;
  c.sx = float(w), c.sy = float(h), c.u = 1, c.v = 1;
  d.sx = 0, d.sy = float(h), d.u = 0, d.v = 1;
  // Both triangles begin with a, so flat shading gives the two halves the same colour.
  return {a, b, c, a, c, d};
}

// Works on a copy and leaves position, depth and w as they were, so calls can be nested inside
// vertex lists.
V Colour(V v, float r, float g, float b) {
  v.r = r, v.g = g, v.b = b;
  return v;
}

// Two triangles form an 8x1 strip that is red at the left and blue at the right. Their first
// vertices differ in colour, so flat shading shows a sharp change where smooth shading shows a
// ramp.
TEST(RasterShading, FlatTakesTheFirstVertexAndSmoothInterpolates) {
  Target t(8, 1);
  // With depth off, the second drawing can cover the first at the same depth.
  t.state.depth_test = t.state.depth_write = false;
  const std::vector<V> strip = {Colour({0, 0}, 255, 0, 0), Colour({8, 0}, 0, 0, 255), Colour({0, 1}, 255, 0, 0),
                                Colour({8, 0}, 0, 0, 255), Colour({8, 1}, 0, 0, 255), Colour({0, 1}, 255, 0, 0)};
  DrawAll(t.state, strip);
  EXPECT_EQ(t.At(0, 0), Rgb565(255, 0, 0));  // first triangle: its first vertex is red
  EXPECT_EQ(t.At(7, 0), Rgb565(0, 0, 255));  // second triangle: blue
  t.state.smooth = true;
  DrawAll(t.state, strip);
  // Centre x + 0.5 of 8: red falls 255 -> 0 linearly, blue rises.
  for (int x = 0; x < 8; ++x) {
    // For x = 0 blue is 0.0625 * 255 = 15 and red 240. Shifting by 3 brings them to the five-bit
    // values 1 and 30, and one step of rounding is allowed.
    const int blue = static_cast<int>((x + 0.5f) / 8.0f * 255.0f), red = 255 - blue;
    EXPECT_NEAR(t.At(x, 0) >> 11, red >> 3, 1) << x;
    EXPECT_NEAR(t.At(x, 0) & 31, blue >> 3, 1) << x;
  }
  EXPECT_TRUE(t.BordersIntact());
}

TEST(RasterShading, NearerTriangleWinsInBothDrawOrders) {
  const std::vector<V> red = {Colour({0, 0, 100}, 255, 0, 0), Colour({6, 0, 100}, 255, 0, 0),
                              Colour({0, 6, 100}, 255, 0, 0)};
  const std::vector<V> green = {Colour({1, 1, 200}, 0, 255, 0), Colour({8, 1, 200}, 0, 255, 0),
                                Colour({1, 8, 200}, 0, 255, 0)};
  // Depth alone must decide the winner, so the result may not change with the order. Pixel (2, 2)
  // has its centre inside both triangles; at (5, 2) the centre sum 5.5 + 2.5 = 8 is past red's
  // edge at 6 but inside green's at 9.
  for (bool red_first : {true, false}) {
    Target t(8, 8);
    DrawAll(t.state, red_first ? red : green);
    DrawAll(t.state, red_first ? green : red);
    EXPECT_EQ(t.At(2, 2), Rgb565(255, 0, 0));  // both cover it
    EXPECT_EQ(t.Depth(2, 2), 100);
    EXPECT_EQ(t.At(5, 2), Rgb565(0, 255, 0));  // green only
    EXPECT_EQ(t.Depth(5, 2), 200);
    EXPECT_EQ(t.At(7, 7), 0);
    EXPECT_EQ(t.Depth(7, 7), 0xFFFF);
  }
}

// The steps build on one target, so each depends on the depth left by the one before unless the
// buffer is cleared.
TEST(RasterShading, DepthBoundsAndSwitches) {
  Target t(4, 4);
  const auto quad = [](float z, int r) { return FullQuad(4, 4, Colour({0, 0, z}, float(r), 0, 0)); };
  // An equal depth does not pass: the test needs a strictly smaller value.
  DrawAll(t.state, quad(65535, 255));  // the far limit never passes a cleared buffer
  EXPECT_EQ(t.At(1, 1), 0);
  DrawAll(t.state, quad(65534.9f, 255));  // anything nearer does
  EXPECT_EQ(t.At(1, 1), Rgb565(255, 0, 0));
  // The fraction is dropped when the depth is stored, so 65534.9 becomes 65534.
  EXPECT_EQ(t.Depth(1, 1), 65534);
  DrawAll(t.state, quad(-50, 64));  // clamped to 0, the nearest
  EXPECT_EQ(t.Depth(1, 1), 0);
  t.state.depth_write = false;
  // The quad before left depth 0, which nothing can be nearer than, so without clearing this one
  // would not appear.
  t.ClearDepth(0xFFFF);
  DrawAll(t.state, quad(10, 128));
  EXPECT_EQ(t.At(1, 1), Rgb565(128, 0, 0));
  EXPECT_EQ(t.Depth(1, 1), 0xFFFF);
  t.state.depth_test = false;
  // Test and write are separate switches: 10 is farther than the stored 5, yet it is drawn and
  // replaces it.
  t.state.depth_write = true;
  t.ClearDepth(5);
  DrawAll(t.state, quad(10, 255));  // drawn although farther, and its depth written
  EXPECT_EQ(t.At(1, 1), Rgb565(255, 0, 0));
  EXPECT_EQ(t.Depth(1, 1), 10);
}

// A 2x2 map of the given type; the texels are given as raw pixel values.
struct Map {
  std::vector<uint16_t> raw16;
  std::vector<uint8_t> raw8;
  std::vector<uint32_t> palette;
  RasterTexture tex;
  // Takes texels as 32-bit values and narrows them to the width of the type. The surface is
  // pointed at the vector only after it is filled, because push_back may move the storage.
  Map(uint8_t type, std::vector<uint32_t> texels, std::vector<uint32_t> pal = {}) : palette(std::move(pal)) {
    RasterSurface s{nullptr, 0, 2, 2, type};
    if (type == RASTER_INDEX_8) {
      for (auto v : texels) raw8.push_back(static_cast<uint8_t>(v));
      s.pixels = raw8.data();
      s.row_bytes = 2;
      // Without a palette the pointer stays null, and an index then stands for a grey of that
      // value, as the grey ramp case expects.
      s.palette = palette.empty() ? nullptr : palette.data();
      s.palette_count = static_cast<int32_t>(palette.size());
    } else {
      for (auto v : texels) raw16.push_back(static_cast<uint16_t>(v));
      s.pixels = raw16.data();
      // Two texels of 2 bytes make a row of 4; the 8-bit branch needs only 2.
      s.row_bytes = 4;
    }
    EXPECT_EQ(RasterTexturePrepare(&tex, s), 0);
  }
};

// The four 2x2 blocks of a 4x4 target drawn with a 2x2 map.
std::vector<uint16_t> Corners(Target& t) { return {t.At(0, 0), t.At(3, 0), t.At(0, 3), t.At(3, 3)}; }

TEST(RasterShading, EachMapTypeGivesItsTexelsAtTheCorners) {
  const uint16_t kBackground = Rgb565(0, 0, 255);
  struct Case {
    const char* name;
    Map map;
    std::vector<uint16_t> expect;
  };
  // Texels with partial alpha mix with the blue background. In the 4444 case 0x8F00 has alpha 8 *
  // 17 = 136, which leaves red at 136 and blue at 255 - 136 = 119. Alpha 0 leaves the background
  // as it was.
  Case cases[] = {
      {"565", Map(RASTER_RGB_565, {0xF800, 0x07E0, 0x001F, 0x1234}), {0xF800, 0x07E0, 0x001F, 0x1234}},
      {"1555",
       Map(RASTER_ARGB_1555, {0xFC00, 0x83E0, 0x001F, 0x801F}),
       {Rgb565(255, 0, 0), Rgb565(0, 255, 0), kBackground, Rgb565(0, 0, 255)}},
      {"4444",
       Map(RASTER_ARGB_4444, {0xFF00, 0xF0F0, 0x8F00, 0x0FFF}),
       {Rgb565(255, 0, 0), Rgb565(0, 255, 0), Rgb565(136, 0, 119), kBackground}},
      {"index8",
       Map(RASTER_INDEX_8, {1, 2, 3, 0}, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF}),
       {Rgb565(255, 0, 0), Rgb565(0, 255, 0), Rgb565(0, 0, 255), 0}},
      {"index8 grey ramp",
       Map(RASTER_INDEX_8, {10, 20, 30, 40}),
       {Rgb565(10, 10, 10), Rgb565(20, 20, 20), Rgb565(30, 30, 30), Rgb565(40, 40, 40)}},
  };
  for (auto& c : cases) {
    Target t(4, 4);
    t.ClearColour(kBackground);
    t.state.texture = &c.map.tex;
    // The 2x2 map is stretched over 4x4 pixels, so each texel fills a 2x2 block and the corner
    // pixels read the four texels in order.
    DrawAll(t.state, FullQuad(4, 4));
    EXPECT_EQ(Corners(t), c.expect) << c.name;
  }
}

TEST(RasterShading, ColourKeyLeavesTheBackgroundWhereTheRawTexelIsZero) {
  // Entry 0 of the palette is green, not black, so this map shows that the key looks at the raw
  // index and not at the resulting colour.
  Map index(RASTER_INDEX_8, {0, 1, 1, 1}, {0x00FF00, 0xFF0000});
  Map rgb(RASTER_RGB_565, {0, 0xF800, 0xF800, 0xF800});
  for (Map* m : {&index, &rgb}) {
    Target t(4, 4);
    t.ClearColour(0x1111);
    t.state.texture = &m->tex;
    DrawAll(t.state, FullQuad(4, 4));
    EXPECT_NE(t.At(0, 0), 0x1111);  // no key: the texel is drawn
    t.ClearColour(0x1111);
    // The first quad has already written its depth, which would spoil the check that a keyed texel
    // leaves the buffer at 0xFFFF.
    t.ClearDepth(0xFFFF);
    t.state.colour_key = true;
    DrawAll(t.state, FullQuad(4, 4, {0, 0, 50}));
    EXPECT_EQ(t.At(1, 1), 0x1111);
    EXPECT_EQ(t.Depth(1, 1), 0xFFFF);  // a keyed texel writes no depth either
    EXPECT_EQ(t.At(3, 3), 0xF800);
  }
}

// White texels are neutral under multiplication, so the vertex colour must come through unchanged:
// 255 * 128 / 255 = 128.
TEST(RasterShading, ModulateMultipliesTexelsByTheColour) {
  Map m(RASTER_RGB_565, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
  Target t(4, 4);
  t.state.texture = &m.tex;
  t.state.modulate = true;
  DrawAll(t.state, FullQuad(4, 4, Colour({}, 255, 128, 0)));
  EXPECT_EQ(t.At(2, 2), Rgb565(255, 128, 0));
}

// One opacity can be set in two scales: 0 to 1, or 0 to 255 in 16.16 fixed point, where 0x00800000
// is 128.0. Unit 0.5 also comes to 128, so white on black gives 0x8410 for both.
TEST(RasterShading, BlendHonoursBothOpacityScales) {
  struct Case {
    const char* name;
    bool fixed;
    float unit;
    int32_t fixed255;
    uint16_t dst;
    V src;
    uint16_t expect;
  };
  const V white = {}, blue = Colour({}, 0, 0, 255);
  // Blue on red at half opacity is not symmetric: blue gets 128, or 16 in five bits, while red
  // keeps 127, or 15, hence 0x7810. Values outside the scale end at its nearer limit.
  const Case cases[] = {
      {"unit 0.5 white on black", false, 0.5f, 0, 0, white, 0x8410},
      {"fixed 128.0 white on black", true, 0, 0x00800000, 0, white, 0x8410},
      {"fixed 64.0 white on black", true, 0, 0x00400000, 0, white, 0x4208},
      {"unit 0.25 white on black", false, 0.25f, 0, 0, white, 0x4208},
      {"unit 0.5 blue on red", false, 0.5f, 0, 0xF800, blue, 0x7810},
      {"fixed 255.0 is opaque", true, 0, 0x00FF0000, 0xF800, blue, 0x001F},
      {"unit above 1 is clamped", false, 7.0f, 0, 0xF800, blue, 0x001F},
      {"fixed below 0 is clamped", true, 0, -0x10000, 0xF800, blue, 0xF800},
  };
  for (const auto& c : cases) {
    Target t(4, 4);
    t.ClearColour(c.dst);
    // The destination is set before drawing because blending reads it.
    t.state.blend = true;
    if (c.fixed)
      RasterSetOpacityFixed255(&t.state, c.fixed255);
    else
      RasterSetOpacityUnit(&t.state, c.unit);
    DrawAll(t.state, FullQuad(4, 4, c.src));
    EXPECT_EQ(t.At(1, 2), c.expect) << c.name;
  }
}

TEST(RasterShading, VertexAlphaAndTexelAlphaMultiplyTheOpacity) {
  Target t(4, 4);
  t.state.blend = true;
  t.state.vertex_alpha = true;
  RasterSetOpacityUnit(&t.state, 0.5f);
  V half_alpha = {};
  half_alpha.a = 128;
  DrawAll(t.state, FullQuad(4, 4, half_alpha));  // 255 * 0.5 * 128 / 255 = 64 over black
  EXPECT_EQ(t.At(1, 1), Rgb565(64, 64, 64));
  // A half-transparent white 4444 texel over black, full opacity.
  Map m(RASTER_ARGB_4444, {0x8FFF, 0x8FFF, 0x8FFF, 0x8FFF});
  Target u(4, 4);
  u.state.texture = &m.tex;  // alpha maps blend without being asked
  DrawAll(u.state, FullQuad(4, 4));
  // The alpha nibble 8 widens to 8 * 17 = 136, and white at that alpha over black gives 136.
  EXPECT_EQ(u.At(1, 1), Rgb565(136, 136, 136));
}

TEST(RasterShading, LinearFogByW) {
  struct Case {
    float w;
    uint16_t expect;
  };
  // The fog share is (w - 2) / 20, held between 0 and 1. At w = 7 it is 0.25, leaving 255 * 0.75 =
  // 191 of the white; w = 1 is unfogged and w = 30 is wholly fog.
  for (const Case& c :
       {Case{1.0f, 0xFFFF}, Case{12.0f, 0x7BEF}, Case{30.0f, 0x0000}, Case{7.0f, Rgb565(191, 191, 191)}}) {
    Target t(4, 4);
    t.state.fog = true;
    t.state.fog_min = 2.0f;
    t.state.fog_max = 22.0f;
    t.state.fog_rgb = 0x000000;
    V v = {};
    v.w = c.w;
    DrawAll(t.state, FullQuad(4, 4, v));
    EXPECT_EQ(t.At(2, 1), c.expect) << "w " << c.w;
  }
  // Towards a coloured fog, on a textured face.
  Map m(RASTER_RGB_565, {0, 0, 0, 0});
  Target t(4, 4);
  t.state.texture = &m.tex;
  t.state.fog = true;
  t.state.fog_min = 100.0f;
  t.state.fog_max = 100.0f;  // an empty range fogs everything beyond it fully
  t.state.fog_rgb = 0xF8F8F8;
  V v = {};
  v.w = 150.0f;
  DrawAll(t.state, FullQuad(4, 4, v));
  // The texels are black, so any share of them left in the mix would darken the result below the
  // fog colour.
  EXPECT_EQ(t.At(3, 3), Rgb565(0xF8, 0xF8, 0xF8));
}

// Runs one target through the tables in turn. Later steps read the indices left by earlier ones,
// so their order matters.
TEST(RasterShading, EightBitOutputGoesThroughTheTables) {
  std::vector<uint8_t> shade = MakeTable(4, [](int row, int c) { return (c + 10 * row) & 255; });
  // Row 0 returns the index unchanged and row 1 always returns 200, so full fog is easy to
  // recognise.
  std::vector<uint8_t> fog = MakeTable(2, [](int row, int c) { return row ? 200 : c; });
  std::vector<uint8_t> blend = MakeTable(256, [](int s, int d) { return (s + d) / 2; });
  RasterSurface shade_s = TableSurface(shade, 4), fog_s = TableSurface(fog, 2), blend_s = TableSurface(blend, 256);
  Map m(RASTER_INDEX_8, {5, 6, 7, 0});

  Target t(4, 4, true);
  V untextured = {};
  untextured.a = 42;  // the index itself
  DrawAll(t.state, FullQuad(4, 4, untextured));
  EXPECT_EQ(t.Index(2, 2), 42);

  // The quads share one depth and an equal depth fails the test, so the buffer has to be cleared
  // before each redraw.
  t.ClearDepth(0xFFFF);
  t.state.texture = &m.tex;
  t.state.colour_key = true;
  t.state.shade_table = &shade_s;
  V row2 = {};
  // With a texture and a shade table, a picks the table row instead of being the index: texel 5
  // becomes 5 + 10 * 2 = 25.
  row2.a = 2;  // shade row 2 adds 20
  DrawAll(t.state, FullQuad(4, 4, row2));
  EXPECT_EQ(t.Index(0, 0), 25);
  EXPECT_EQ(t.Index(3, 0), 26);
  EXPECT_EQ(t.Index(3, 3), 42);  // keyed: the earlier picture stays

  t.ClearDepth(0xFFFF);
  t.state.fog = true;
  t.state.fog_min = 0;
  t.state.fog_max = 1;
  t.state.fog_table = &fog_s;
  V far_away = row2;
  // w = 4 is beyond fog_max = 1, so the last fog row applies.
  far_away.w = 4;
  DrawAll(t.state, FullQuad(4, 4, far_away));
  EXPECT_EQ(t.Index(0, 0), 200);

  t.ClearDepth(0xFFFF);
  // Fog has to be off again, or the source index would be 200 rather than the shaded 25.
  t.state.fog = false;
  t.state.blend = true;
  t.state.blend_table = &blend_s;
  DrawAll(t.state, FullQuad(4, 4, row2));
  // The 200 is what the fogged quad left in the target, and the blend table averages it with 25 to
  // give 112.
  EXPECT_EQ(t.Index(0, 0), (25 + 200) / 2);
  EXPECT_TRUE(t.BordersIntact());
}

TEST(RasterShading, BottomUpTargetsAreAddressedThroughNegativeRows) {
  Target top(5, 4), bottom(5, 4);
  // The same memory seen bottom-up: pixels at the last row, negative row bytes.
  bottom.state.colour.pixels = &bottom.At(0, 3);
  bottom.state.colour.row_bytes = -bottom.state.colour.row_bytes;
  // Only the colour buffer is turned over, so depth is left out of this comparison.
  bottom.state.depth_test = bottom.state.depth_write = false;
  top.state.depth_test = top.state.depth_write = false;
  const std::vector<V> tri = {Colour({0.2f, 0.3f}, 255, 0, 0), Colour({5, 1}, 0, 255, 0), Colour({1, 4}, 0, 0, 255)};
  top.state.smooth = bottom.state.smooth = true;
  DrawAll(top.state, tri);
  DrawAll(bottom.state, tri);
  // At() still counts rows from the top of the memory, so row y of one picture is found at 3 - y
  // in the other.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(bottom.At(x, 3 - y), top.At(x, y)) << x << "," << y;
  EXPECT_TRUE(bottom.BordersIntact());
}

}  // namespace
