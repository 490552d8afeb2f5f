// The vector fills at every level this processor runs, and with either way of
// fetching texels, against the plain per-pixel path: every combination of the
// RGB565 state (maps of any size wrapped and mirrored included), targets
// narrower than a vector or ending inside one, and the rows of triangles out
// to the guard band and of slivers.
#include <cmath>

#include "drivers/rasteriser/raster_vector.h"
#include "raster_fixture.h"

namespace {

// Restores the best level when a test ends, so test order does not matter.
struct VectorLevel {
  int in_force;
  explicit VectorLevel(int level) : in_force(RasterSetVectorLevel(level)) {}
  ~VectorLevel() { RasterSetVectorLevel(RASTER_VECTOR_BEST); }
};

// The same for the way texels are fetched.
struct TexelFetch {
  int in_force;
  explicit TexelFetch(int fetch) : in_force(RasterSetTexelFetch(fetch)) {}
  ~TexelFetch() { RasterSetTexelFetch(RASTER_FETCH_AUTO); }
};

std::vector<V> Scene(int count, float w, float h, uint32_t seed) {
  Lcg rng{seed};
  std::vector<V> out;
  for (int i = 0; i < count * 3; ++i) {
    V v;
    v.sx = rng.Next() * (w + 10.0f) - 5.0f;
    v.sy = rng.Next() * (h + 10.0f) - 5.0f;
    v.sz = rng.Next() * 60000.0f;
    v.w = 0.5f + rng.Next() * 50.0f;
    v.u = rng.Next() * 4.0f - 1.5f;
    v.v = rng.Next() * 4.0f - 1.5f;
    v.r = rng.Next() * 300.0f - 20.0f, v.g = rng.Next() * 255.0f, v.b = rng.Next() * 255.0f;
    v.a = rng.Next() * 255.0f;
    if (i % 7 == 3) v.u = NAN;  // values the clamps must settle the same way
    if (i % 11 == 5) v.sz = 1.0e9f;
    if (i % 13 == 6) v.w = -1.0f;
    out.push_back(v);
  }
  return out;
}

// The same triangles as flat pictures facing the camera: one w for all, and
// maps of 8 texels across laid about one texel to a pixel, so that a vector's
// texels often lie side by side in a row (and at times wrap out of it).
std::vector<V> FlatScene(int count, float w, float h, uint32_t seed) {
  std::vector<V> out = Scene(count, w, h, seed);
  for (V& v : out) {
    v.w = 1.0f;
    v.u = v.sx / 8.0f + 0.3f;
    v.v = v.sy / 8.0f - 0.2f;
  }
  return out;
}

// Triangles about the fog's start (W 4 in the test below), every other one
// of one colour: the fill leaves out the fog where no pixel reaches it, and
// the smooth shading where the corners share a colour.
std::vector<V> NearFogScene(int count, float w, float h, uint32_t seed) {
  std::vector<V> out = Scene(count, w, h, seed);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i].w = 3.0f + out[i].w / 25.0f;
    if (i / 3 % 2 == 0) {
      const V& first = out[i - i % 3];
      out[i].r = first.r, out[i].g = first.g, out[i].b = first.b, out[i].a = first.a;
    }
  }
  return out;
}

// Squares facing the camera, as sprites and smoke are drawn: sides along the
// screen's axes, one w, and mostly one depth and one colour each. Their maps
// are magnified up to four times or shrunk, some mirrored (u falling to the
// right) and some running off the map, so that a vector's texels repeat, skip,
// run backwards and wrap. A few have a colour or a depth that slopes.
std::vector<V> PictureScene(int count, float w, float h, uint32_t seed) {
  Lcg rng{seed};
  std::vector<V> out;
  for (int i = 0; i < count; ++i) {
    const float x = rng.Next() * w - 4.0f, y = rng.Next() * h - 4.0f, size = 2.0f + rng.Next() * 24.0f;
    const float across = size * (0.25f + rng.Next() * 1.75f) / 8.0f * (i % 5 == 2 ? -1.0f : 1.0f);  // in maps
    const float u0 = rng.Next() * 2.0f - 0.5f, v0 = rng.Next() * 2.0f - 0.5f;
    V c{x, y};
    c.sz = rng.Next() * 60000.0f;
    c.w = 0.5f + rng.Next() * 4.0f;
    c.r = rng.Next() * 300.0f - 20.0f, c.g = rng.Next() * 255.0f, c.b = rng.Next() * 255.0f;
    c.a = rng.Next() * 255.0f;
    V q[4] = {c, c, c, c};
    q[0].v = q[3].v = v0 + across;
    q[1].sy = q[2].sy = y + size;
    q[1].v = q[2].v = v0;
    q[2].sx = q[3].sx = x + size;
    q[0].u = q[1].u = u0;
    q[2].u = q[3].u = u0 + across;
    if (i % 4 == 3) q[2].g = 255.0f - c.g;
    if (i % 6 == 1) q[1].sz += 500.0f;
    if (i % 9 == 4) q[0].a = q[1].a = q[2].a = q[3].a = NAN;
    out.insert(out.end(), {q[0], q[1], q[2], q[2], q[3], q[0]});
  }
  return out;
}

struct VectorMaps {
  std::vector<uint16_t> pixels;
  RasterTexture rgb, argb1555, argb4444, odd;
  VectorMaps() {
    Lcg rng{7};
    for (int i = 0; i < 64; ++i) pixels.push_back(static_cast<uint16_t>(rng.Next() * 65536.0f));
    pixels[0] = pixels[9] = pixels[18] = 0;  // keyed out
    EXPECT_EQ(RasterTexturePrepare(&rgb, {pixels.data(), 16, 8, 8, RASTER_RGB_565}), 0);
    EXPECT_EQ(RasterTexturePrepare(&argb1555, {pixels.data(), 16, 8, 8, RASTER_ARGB_1555}), 0);
    EXPECT_EQ(RasterTexturePrepare(&argb4444, {pixels.data(), 16, 8, 8, RASTER_ARGB_4444}), 0);
    EXPECT_EQ(RasterTexturePrepare(&odd, {pixels.data(), 14, 7, 6, RASTER_RGB_565}), 0);
  }
};

TEST(RasterVector, EveryLevelMatchesThePlainPathInEveryMode) {
  VectorMaps maps;
  const RasterTexture* textures[] = {nullptr, &maps.rgb, &maps.argb1555, &maps.argb4444, &maps.odd};
  const struct {
    const char* name;
    std::vector<V> vertices;
  } scenes[] = {{"triangles", Scene(16, 40, 24, 321)},
                {"flat triangles", FlatScene(16, 40, 24, 321)},
                {"pictures", PictureScene(12, 40, 24, 77)},
                {"near the fog", NearFogScene(16, 40, 24, 555)}};
  for (const auto& [name, scene] : scenes)
    for (int level : {RASTER_VECTOR_NONE, RASTER_VECTOR_SSE2, RASTER_VECTOR_AVX2})
      for (int fetch : {RASTER_FETCH_GATHER, RASTER_FETCH_LOADS}) {
        VectorLevel in_force(level);
        if (in_force.in_force != level) continue;                                  // not on this processor
        if (level != RASTER_VECTOR_AVX2 && fetch == RASTER_FETCH_LOADS) continue;  // only AVX2 has a gather
        const TexelFetch fetch_in_force(fetch);
        ASSERT_EQ(fetch_in_force.in_force, fetch);
        for (int tex = 0; tex < 5; ++tex)
          for (int bits = 0; bits < 256; ++bits) {
            const auto set = [&](RasterState& s) {
              s.texture = textures[tex];
              s.address_u = tex == 1 && (bits & 128) ? RASTER_CLAMP : RASTER_WRAP;
              if (tex == 4 && (bits & 128)) s.address_u = s.address_v = RASTER_MIRROR;  // any size, mirrored
              s.smooth = bits & 1, s.modulate = bits & 2, s.colour_key = bits & 4, s.blend = bits & 8;
              s.vertex_alpha = bits & 16, s.fog = bits & 32, s.depth_test = bits & 64, s.depth_write = !(bits & 128);
              s.opacity = 0.6f, s.fog_min = 4, s.fog_max = 30, s.fog_rgb = 0x8040C0;
            };
            Target fast(40, 24), plain(40, 24);
            set(fast.state);
            set(plain.state);
            DrawAll(fast.state, scene);
            DrawAll(plain.state, scene, RASTER_TRIANGLE, true);
            const auto where = testing::Message() << "level " << level << " fetch " << fetch << " texture " << tex
                                                  << " bits " << bits << " " << name;
            ASSERT_EQ(fast.Pixels(), plain.Pixels()) << where;
            ASSERT_EQ(fast.Depths(), plain.Depths()) << where;
            ASSERT_TRUE(fast.BordersIntact()) << where;
          }
      }
}

// Flat pictures are drawn two vectors a step where the target is that wide:
// the widths about one and two vectors try both ways and steps that end
// inside the target's right edge.
TEST(RasterVector, NarrowTargetsAndRowEndsMatchThePlainPath) {
  VectorMaps maps;
  for (int level : {RASTER_VECTOR_SSE2, RASTER_VECTOR_AVX2}) {
    VectorLevel in_force(level);
    if (in_force.in_force != level) continue;
    for (int width : {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33})
      for (bool pictures : {false, true}) {
        Target fast(width, 12), plain(width, 12);
        for (RasterState* s : {&fast.state, &plain.state}) {
          s->texture = pictures ? &maps.argb4444 : &maps.rgb;
          s->smooth = s->modulate = true;
          s->blend = s->colour_key = s->depth_test = pictures;
          s->opacity = 0.6f;
        }
        const auto w = static_cast<float>(width);
        const std::vector<V> scene = pictures ? PictureScene(10, w, 12, 31 + width) : Scene(12, w, 12, 55 + width);
        DrawAll(fast.state, scene);
        DrawAll(plain.state, scene, RASTER_TRIANGLE, true);
        const auto where = testing::Message() << "level " << level << " width " << width << " pictures " << pictures;
        EXPECT_EQ(fast.Pixels(), plain.Pixels()) << where;
        EXPECT_EQ(fast.Depths(), plain.Depths()) << where;
        EXPECT_TRUE(fast.BordersIntact()) << where;
      }
  }
}

// The rows of each triangle are walked without a division per row: the
// bounds must still be those of the plain path's edge tests, for triangles
// reaching past the guard band (where the edge values need 64 bits), slivers
// whose long edges are nearly level or upright, and edges a sixteenth of a
// pixel from pixel centres.
TEST(RasterVector, RowsOfHugeTrianglesAndSliversMatchThePlainPath) {
  Lcg rng{2024};
  std::vector<V> scene;
  const auto colour = [&](V v) {
    v.r = rng.Next() * 255.0f, v.g = rng.Next() * 255.0f, v.b = rng.Next() * 255.0f;
    return v;
  };
  for (int i = 0; i < 40; ++i) {
    const float far = 20000.0f;  // beyond the guard band, where positions are clamped
    scene.push_back(colour({rng.Next() * 2 * far - far, rng.Next() * 2 * far - far}));
    scene.push_back(colour({rng.Next() * 2 * far - far, rng.Next() * 2 * far - far}));
    scene.push_back(colour({rng.Next() * 40.0f, rng.Next() * 30.0f}));
  }
  for (int i = 0; i < 60; ++i) {
    // A sliver through the target: two far ends and a third point a little
    // off the line between them (in sixteenths of a pixel).
    const float y = rng.Next() * 30.0f, slope = (rng.Next() - 0.5f) * 0.02f, off = (i % 8 + 1) / 16.0f;
    V a{-9000.0f, y - 9000.0f * slope}, b{9000.0f, y + 9000.0f * slope}, c{rng.Next() * 40.0f, 0.0f};
    c.sy = y + (c.sx * slope) + (i % 2 ? off : -off);
    if (i % 3 == 0) std::swap(a.sx, a.sy), std::swap(b.sx, b.sy), std::swap(c.sx, c.sy);  // nearly upright
    scene.insert(scene.end(), {colour(a), colour(b), colour(c)});
  }
  for (int level : {RASTER_VECTOR_NONE, RASTER_VECTOR_SSE2, RASTER_VECTOR_AVX2}) {
    VectorLevel in_force(level);
    if (in_force.in_force != level) continue;
    Target fast(40, 30), plain(40, 30);
    fast.state.smooth = plain.state.smooth = true;
    fast.state.blend = plain.state.blend = true;  // each overlap shows
    fast.state.opacity = plain.state.opacity = 0.5f;
    DrawAll(fast.state, scene);
    DrawAll(plain.state, scene, RASTER_TRIANGLE, true);
    EXPECT_EQ(fast.Pixels(), plain.Pixels()) << "level " << level;
    EXPECT_TRUE(fast.BordersIntact()) << "level " << level;
  }
}

// One 16-bit lane as the vector instructions work it: sums wrap at 65536.
struct Lane16 {
  using I = uint16_t;
  static I Set16(int v) { return static_cast<I>(v); }
  static I Add16(I a, I b) { return static_cast<I>(a + b); }
  static I MulHi16(I a, I b) { return static_cast<I>(uint32_t{a} * b >> 16); }
};

// Also: a weight times an opaque texel's alpha rounds back to the weight, which
// the fills take as it is where every texel is opaque or keyed out.
TEST(RasterVector, SixteenBitRoundingMatchesTheWideOneOverEveryProductOfTwoBytes) {
  for (int x = 0; x <= 255 * 255; ++x)
    ASSERT_EQ(raster_vector::Div255x16<Lane16>(static_cast<uint16_t>(x)), RasterDiv255(x)) << x;
  for (int weight = 0; weight <= 255; ++weight) ASSERT_EQ(RasterDiv255(weight * 255), weight) << weight;
}

TEST(RasterVector, MapsOfTheLargestSizeAreAddressedToTheirLastTexel) {
  // 32768 texels along one axis: texel indices up to 2^16, past 16-bit products.
  std::vector<uint16_t> pixels(2 * 32768);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(i * 40503u >> 3);
  RasterTexture wide, tall;
  ASSERT_EQ(RasterTexturePrepare(&wide, {pixels.data(), 65536, 32768, 2, RASTER_RGB_565}), 0);
  ASSERT_EQ(RasterTexturePrepare(&tall, {pixels.data(), 4, 2, 32768, RASTER_RGB_565}), 0);
  const std::vector<V> scene = Scene(12, 40, 24, 99);
  for (int level : {RASTER_VECTOR_SSE2, RASTER_VECTOR_AVX2}) {
    VectorLevel in_force(level);
    if (in_force.in_force != level) continue;
    for (const RasterTexture* map : {&wide, &tall})
      for (RasterAddress mode : {RASTER_WRAP, RASTER_CLAMP}) {
        Target fast(40, 24), plain(40, 24);
        fast.state.texture = plain.state.texture = map;
        fast.state.address_u = plain.state.address_u = fast.state.address_v = plain.state.address_v = mode;
        DrawAll(fast.state, scene);
        DrawAll(plain.state, scene, RASTER_TRIANGLE, true);
        EXPECT_EQ(fast.Pixels(), plain.Pixels()) << "level " << level << " width " << map->width << " mode " << mode;
      }
  }
}

}  // namespace
