// The fast routines against the plain per-pixel path on fixed scenes, and a
// steeply receding textured floor against the exact perspective mapping.
#include <cmath>
#include <functional>

#include "raster_fixture.h"

namespace {

// Holds the five source maps and three lookup tables that the cases share. Members are initialised
// in declaration order before the constructor body runs, so the three surfaces must stay below the
// tables they are made from. The states keep pointers into this object, so it has to outlive the
// drawing.
struct Maps {
  std::vector<uint16_t> rgb_pixels, argb1555_pixels, argb4444_pixels, odd_pixels;
  std::vector<uint8_t> index_pixels;
  RasterTexture rgb, argb1555, argb4444, odd, index;
  // Multiplies the index by row + 1 and keeps the low byte: row 1, index 200 gives 400 & 255 =
  // 144.
  std::vector<uint8_t> shade = MakeTable(8, [](int r, int c) { return (c * (r + 1)) & 255; });
  std::vector<uint8_t> fog = MakeTable(4, [](int r, int c) { return (c + 60 * r) & 255; });
  // Weighted three to one towards the source, so swapped arguments would show: (100, 0) gives 75
  // but (0, 100) gives 25.
  std::vector<uint8_t> blend = MakeTable(256, [](int s, int d) { return (s * 3 + d) / 4; });
  RasterSurface shade_s = TableSurface(shade, 8), fog_s = TableSurface(fog, 4), blend_s = TableSurface(blend, 256);

  Maps() {
    // One generator with a fixed seed feeds the maps in turn. An extra draw anywhere shifts the
    // texels of the maps filled after it.
    Lcg rng{99};
    auto fill16 = [&](std::vector<uint16_t>& p, int n) {
      // The cast relies on Next() staying below 1, because 65536 does not fit in 16 bits.
      for (int i = 0; i < n; ++i) p.push_back(static_cast<uint16_t>(rng.Next() * 65536.0f));
      p[0] = p[5] = 0;  // something for a key
    };
    fill16(rgb_pixels, 64);
    fill16(argb1555_pixels, 64);
    fill16(argb4444_pixels, 64);
    fill16(odd_pixels, 30);
    // Indices 0, 9, 18 up to 63 are the diagonal of the 8x8 map, which is forced to zero to give
    // the colour key a pattern. No random number is drawn for those texels.
    for (int i = 0; i < 64; ++i) index_pixels.push_back(static_cast<uint8_t>(i % 9 == 0 ? 0 : rng.Next() * 256.0f));
    EXPECT_EQ(RasterTexturePrepare(&rgb, {rgb_pixels.data(), 16, 8, 8, RASTER_RGB_565}), 0);
    EXPECT_EQ(RasterTexturePrepare(&argb1555, {argb1555_pixels.data(), 16, 8, 8, RASTER_ARGB_1555}), 0);
    EXPECT_EQ(RasterTexturePrepare(&argb4444, {argb4444_pixels.data(), 16, 8, 8, RASTER_ARGB_4444}), 0);
    // Neither 6 nor 5 is a power of two, so wrapping a coordinate here cannot be done with a bit
    // mask. A row is 6 texels of 2 bytes, hence 12.
    EXPECT_EQ(RasterTexturePrepare(&odd, {odd_pixels.data(), 12, 6, 5, RASTER_RGB_565}), 0);
    EXPECT_EQ(RasterTexturePrepare(&index, {index_pixels.data(), 8, 8, 8, RASTER_INDEX_8}), 0);
  }
};

// Makes count * 3 random vertices, the same list for the same seed. The order of the Next() calls
// is part of the scene, so reordering the assignments changes the picture.
std::vector<V> Scene(int count, uint32_t seed) {
  Lcg rng{seed};
  std::vector<V> out;
  for (int i = 0; i < count * 3; ++i) {
    V v;
    // sx runs from -5 to 45 and sy from -5 to 35, so on a 40x30 target shapes stick out on each
    // side and have to be clipped.
    v.sx = rng.Next() * 50.0f - 5.0f;
    v.sy = rng.Next() * 40.0f - 5.0f;
    v.sz = rng.Next() * 60000.0f;
    // The offset of 0.5 keeps w away from zero, so dividing by it stays finite.
    v.w = 0.5f + rng.Next() * 50.0f;
    // u and v run from -1.5 to 2.5, past both ends of the map, so wrap, mirror and clamp have work
    // to do.
    v.u = rng.Next() * 4.0f - 1.5f;
    v.v = rng.Next() * 4.0f - 1.5f;
    v.r = rng.Next() * 255.0f, v.g = rng.Next() * 255.0f, v.b = rng.Next() * 255.0f, v.a = rng.Next() * 255.0f;
    out.push_back(v);
  }
  return out;
}

TEST(RasterReference, FastRoutinesMatchThePlainPathBitForBit) {
  Maps maps;
  struct Case {
    const char* name;
    bool eight_bit;
    uint32_t type;
    std::function<void(RasterState&)> set;
  };
  // The lambdas that need a map capture maps by reference and store its address in the state.
  const Case cases[] = {
      {"flat", false, RASTER_TRIANGLE, [](RasterState&) {}},
      {"smooth", false, RASTER_TRIANGLE, [](RasterState& s) { s.smooth = true; }},
      {"texture", false, RASTER_TRIANGLE, [&](RasterState& s) { s.texture = &maps.rgb; }},
      {"texture modulated smooth keyed", false, RASTER_TRIANGLE,
       [&](RasterState& s) { s.texture = &maps.rgb, s.modulate = s.smooth = s.colour_key = true; }},
      {"odd-sized map wrapped and mirrored", false, RASTER_TRIANGLE,
       [&](RasterState& s) { s.texture = &maps.odd, s.address_v = RASTER_MIRROR; }},
      {"clamped u", false, RASTER_TRIANGLE, [&](RasterState& s) { s.texture = &maps.rgb, s.address_u = RASTER_CLAMP; }},
      {"blend with vertex alpha", false, RASTER_TRIANGLE,
       [](RasterState& s) { s.blend = s.smooth = s.vertex_alpha = true, s.opacity = 0.7f, s.depth_write = false; }},
      {"1555 fogged", false, RASTER_TRIANGLE,
       [&](RasterState& s) {
         // With w between 0.5 and 50.5, a range of 5 to 40 yields unfogged, partly fogged and
         // fully fogged pixels in one scene.
         s.texture = &maps.argb1555, s.fog = true, s.fog_min = 5, s.fog_max = 40, s.fog_rgb = 0x336699;
       }},
      {"4444 modulated flat fogged", false, RASTER_TRIANGLE,
       [&](RasterState& s) { s.texture = &maps.argb4444, s.modulate = s.fog = true, s.fog_min = 1, s.fog_max = 20; }},
      {"no depth", false, RASTER_TRIANGLE,
       [](RasterState& s) { s.depth_test = s.depth_write = false, s.smooth = true; }},
      {"depth test only", false, RASTER_TRIANGLE, [](RasterState& s) { s.depth_write = false; }},
      {"8-bit smooth", true, RASTER_TRIANGLE, [](RasterState& s) { s.smooth = true; }},
      {"8-bit textured through every table", true, RASTER_TRIANGLE,
       [&](RasterState& s) {
         s.texture = &maps.index, s.smooth = s.colour_key = s.blend = s.fog = true;
         s.shade_table = &maps.shade_s, s.fog_table = &maps.fog_s, s.blend_table = &maps.blend_s;
         s.fog_min = 2, s.fog_max = 30;
       }},
      {"lines", false, RASTER_LINE, [](RasterState& s) { s.smooth = s.blend = true, s.opacity = 0.5f; }},
      {"textured points", false, RASTER_POINT, [&](RasterState& s) { s.texture = &maps.rgb; }},
  };
  for (const auto& c : cases) {
    // Each case starts with two new targets, so no colour, depth or state carries over from the
    // case before.
    Target fast(40, 30, c.eight_bit), plain(40, 30, c.eight_bit);
    c.set(fast.state);
    c.set(plain.state);
    // The seed is the same for each case, so cases differ in their state and primitive type but
    // not in their vertices.
    const std::vector<V> scene = Scene(24, 1234);
    DrawAll(fast.state, scene, c.type);
    // The final argument selects the plain path; apart from it the two calls are alike.
    DrawAll(plain.state, scene, c.type, true);
    EXPECT_EQ(fast.Pixels(), plain.Pixels()) << c.name;
    EXPECT_EQ(fast.Depths(), plain.Depths()) << c.name;
    // Two empty pictures would also compare equal, so enough pixels must have been drawn.
    // Triangles must fill over 400 of the 1200 pixels; lines and points cover far less and need
    // only more than 10.
    int drawn = 0;
    for (auto p : fast.Pixels()) drawn += p != 0;
    EXPECT_GT(drawn, c.type == RASTER_TRIANGLE ? 400 : 10) << c.name;
    EXPECT_TRUE(fast.BordersIntact()) << c.name;
  }
}

// A large textured triangle leaves its per-pixel clamps out only where they
// would change nothing. Here u lies 8e9 texels into a clamped map, past any
// int: clamped, every pixel shows the map's last column; taken unclamped the
// coordinate would turn into the first.
TEST(RasterReference, ATriangleFarPastItsMapStillTakesTheClampedEdge) {
  // Both colours are non-zero, so a pixel taken from the wrong column still counts as drawn below.
  constexpr uint16_t kLast = Rgb565(255, 0, 0), kOther = Rgb565(0, 0, 255);
  std::vector<uint16_t> texels(64);
  // i % 8 is the column, so column 7 of each row holds kLast. The row that v selects therefore
  // makes no difference.
  for (int i = 0; i < 64; ++i) texels[i] = i % 8 == 7 ? kLast : kOther;
  RasterTexture map;
  ASSERT_EQ(RasterTexturePrepare(&map, {texels.data(), 16, 8, 8, RASTER_RGB_565}), 0);
  auto corner = [](float sx, float sy, float w) {
    V p;
    p.sx = sx, p.sy = sy, p.w = w, p.u = 1e9f, p.v = 0.5f;
    return p;
  };
  // W differs at each corner: a picture facing the camera takes a path of its own.
  const std::vector<V> triangle = {corner(0, 0, 1), corner(40, 0, 2), corner(0, 30, 3)};
  // Both paths are held to the known answer, because comparing them with each other would miss an
  // error they share.
  for (bool reference : {false, true}) {
    Target t(40, 30);
    t.state.texture = &map;
    t.state.address_u = RASTER_CLAMP;
    DrawAll(t.state, triangle, RASTER_TRIANGLE, reference);
    int drawn = 0, last = 0;
    for (uint16_t p : t.Pixels()) {
      drawn += p != 0;
      last += p == kLast;
    }
    // The triangle covers 40 * 30 / 2 = 600 pixels, so 500 leaves room for its edges.
    EXPECT_GT(drawn, 500) << (reference ? "reference" : "fast");
    EXPECT_EQ(last, drawn) << (reference ? "reference" : "fast");
  }
}

TEST(RasterReference, RecedingFloorIsMappedInPerspective) {
  // A floor y = -1 from depth w = 1 to w = 20, x from -1 to 1, seen from the
  // origin: sx = 16 + 16 x / w, sy = 16 + 16 / w. u follows x, v follows depth.
  std::vector<uint8_t> texels(64);
  // Counting from 1 leaves index 0 to mean a pixel that was not drawn.
  for (int i = 0; i < 64; ++i) texels[i] = static_cast<uint8_t>(i + 1);  // index = 8 row + column + 1
  RasterTexture map;
  ASSERT_EQ(RasterTexturePrepare(&map, {texels.data(), 8, 8, 8, RASTER_INDEX_8}), 0);
  auto corner = [](float x, float w, float u, float v) {
    V p;
    // The near left corner lands at (0, 32) and the far right one at (16.8, 16.8), so 19 units of
    // depth are squeezed into about 15 rows.
    p.sx = 16 + 16 * x / w, p.sy = 16 + 16 / w, p.w = w, p.u = u, p.v = v;
    return p;
  };
  const V nl = corner(-1, 1, 0, 0), nr = corner(1, 1, 1, 0), fr = corner(1, 20, 1, 1), fl = corner(-1, 20, 0, 1);
  for (bool reference : {false, true}) {
    Target t(32, 32, true);
    t.state.texture = &map;
    // Two triangles share the diagonal from nl to fr.
    DrawAll(t.state, {nl, nr, fr, nl, fr, fl}, RASTER_TRIANGLE, reference);
    int checked = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        // Inverts the projection at the pixel centre: row 31 gives w = 16 / 15.5 = 1.03. Rows
        // above 16 give a negative w, which the range check drops, and the half pixel keeps the
        // divisor from being zero.
        const double w = 16.0 / (y + 0.5 - 16.0), wx = (x + 0.5 - 16.0) * w / 16.0;
        const double v8 = (w - 1.0) / 19.0 * 8.0, u8 = (wx + 1.0) / 2.0 * 8.0;
        if (w < 1.0 || w > 20.0 || std::fabs(wx) > 1.0) continue;  // off the floor
        // Within 0.02 of a texel border, rounding may fairly pick either neighbour, so such pixels
        // are left out.
        const auto near_edge = [](double c) { return std::fabs(c - std::round(c)) < 0.02; };
        if (near_edge(v8) || near_edge(u8) || std::fabs(std::fabs(wx) - 1.0) < 0.05) continue;
        // Both values are positive here, so the casts round down to row and column. Row 2, column
        // 3 gives 2 * 8 + 3 + 1 = 20.
        const int expect = static_cast<int>(v8) * 8 + static_cast<int>(u8) + 1;
        EXPECT_EQ(t.Index(x, y), expect) << x << "," << y << (reference ? " reference" : " fast");
        ++checked;
      }
    // Guards against the skips above leaving nearly nothing to compare.
    EXPECT_GT(checked, 150);
    // The nearest eighth of the map fills the lower 11 rows; the farthest less than one.
    EXPECT_EQ(t.Index(16, 21), 5);
    // Row 31 has v8 = 0.014, which the loop skips as too near a border, so it is checked by hand:
    // row 0, column 4 gives 5.
    EXPECT_EQ(t.Index(16, 31), 5);
  }
}

}  // namespace
