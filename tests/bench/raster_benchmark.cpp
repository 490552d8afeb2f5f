// Rasteriser throughput on a 640x480 RGB565 target with a 16-bit depth buffer:
// textured, depth-tested triangles of the sizes a race frame holds. Reports
// pixels and triangles per second (pixels counted as covered area). BM_Mix
// draws the triangle mix the comparison with other software rasterisers uses
// (the same generator, seed, texture and clears), so its frames per second
// match that comparison's project side.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "drivers/rasteriser/raster.h"
#include "services/random.h"

namespace {

constexpr int kW = 640, kH = 480;

struct Frame {
  std::vector<uint16_t> colour = std::vector<uint16_t>(kW * kH);
  std::vector<uint16_t> depth = std::vector<uint16_t>(kW * kH);
  std::vector<uint16_t> map_pixels;
  RasterTexture map;
  RasterState state;
  // A size x size RGB565 map whose texel at (x, y), number i, is texel(x, y, i).
  template <class Fn>
  Frame(int size, Fn texel) : map_pixels(static_cast<size_t>(size) * size) {
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const size_t i = static_cast<size_t>(y) * size + x;
        map_pixels[i] = texel(x, y, i);
      }
    RasterTexturePrepare(&map, {map_pixels.data(), size * 2, size, size, RASTER_RGB_565});
    state.colour = {colour.data(), kW * 2, kW, kH, RASTER_RGB_565};
    state.depth = {depth.data(), kW * 2, kW, kH, RASTER_DEPTH_16};
    state.texture = &map;
  }
  Frame() : Frame(128, [](int, int, size_t i) { return static_cast<uint16_t>(i * 2654435761u >> 16); }) {}
};

struct Lcg {
  uint32_t s;
  float Next() {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f;
  }
};

qv_screen_vertex Vertex(float x, float y, float z, float w, float u, float v) {
  qv_screen_vertex s{};
  s.w[QV_SV_SX].f = x, s.w[QV_SV_SY].f = y, s.w[QV_SV_SZ].f = z, s.w[QV_SV_W].f = w;
  s.w[QV_SV_U].f = u, s.w[QV_SV_V].f = v;
  s.w[QV_SV_R].f = 200, s.w[QV_SV_G].f = 180, s.w[QV_SV_B].f = 160, s.w[QV_SV_A].f = 255;
  return s;
}

struct Scene {
  std::vector<qv_screen_vertex> verts;
  double area = 0;
  // count triangles of about size x size / 2 pixels at random places and depths.
  void AddTriangles(int count, float size, uint32_t seed) {
    Lcg rng{seed};
    for (int i = 0; i < count; ++i) {
      const float x = rng.Next() * (kW - size), y = rng.Next() * (kH - size);
      const float z = rng.Next() * 60000.0f, w = 1.0f + rng.Next() * 100.0f;
      const float x1 = x + size * (0.8f + 0.4f * rng.Next()), y2 = y + size * (0.8f + 0.4f * rng.Next());
      verts.push_back(Vertex(x, y, z, w, 0, 0));
      verts.push_back(Vertex(x1, y, z + 100, w * 1.1f, 2, 0));
      verts.push_back(Vertex(x, y2, z + 200, w * 1.2f, 0, 2));
      area += static_cast<double>(0.5f * (x1 - x) * (y2 - y));
    }
  }
  // Two triangles over the whole screen, receding like a road.
  void AddScreenQuad(float z) {
    const qv_screen_vertex a = Vertex(0, 0, z, 40, 0, 0), b = Vertex(kW, 0, z, 40, 8, 0),
                           c = Vertex(kW, kH, z, 2, 8, 8), d = Vertex(0, kH, z, 2, 0, 8);
    verts.insert(verts.end(), {a, b, c, a, c, d});
    area += double(kW) * kH;
  }
};

// Draws scene into f once per iteration, after clearing depth to far (and
// colour to 0 when clear_colour).
void Run(benchmark::State& bs, Frame& f, const Scene& scene, bool clear_colour = false) {
  RasterBlock rb;
  if (RasterBegin(&rb, &f.state, RASTER_TRIANGLE) != 0) {
    bs.SkipWithError("begin failed");
    return;
  }
  const size_t tris = scene.verts.size() / 3;
  for (auto _ : bs) {
    if (clear_colour) std::memset(f.colour.data(), 0, f.colour.size() * 2);
    std::memset(f.depth.data(), 0xFF, f.depth.size() * 2);
    for (size_t i = 0; i < tris; ++i)
      rb.block.draw(&rb.block, &scene.verts[3 * i], &scene.verts[3 * i + 1], &scene.verts[3 * i + 2]);
    benchmark::DoNotOptimize(f.colour.data());
    benchmark::ClobberMemory();
  }
  const double frames = static_cast<double>(bs.iterations());
  bs.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  bs.counters["Mpixels/s"] = benchmark::Counter(scene.area * frames / 1e6, benchmark::Counter::kIsRate);
  bs.counters["triangles/s"] = benchmark::Counter(static_cast<double>(tris) * frames, benchmark::Counter::kIsRate);
}

// Options by argument bits: 1 modulated Gouraud colour, 2 fog, 4 blended, 8
// modulated flat colour (a lit track's).
void Configure(Frame& f, int64_t options) {
  f.state.smooth = options & 1;
  f.state.modulate = options & 9;
  if (options & 2) f.state.fog = true, f.state.fog_min = 10, f.state.fog_max = 90;
  if (options & 4) f.state.blend = true, f.state.opacity = 0.5f, f.state.depth_write = false;
}

void BM_SmallTriangles(benchmark::State& bs) {  // distant cars, scenery, pedestrians
  Frame f;
  Configure(f, bs.range(0));
  Scene s;
  s.AddTriangles(5000, 12.0f, 1);
  Run(bs, f, s);
}

void BM_MediumTriangles(benchmark::State& bs) {  // nearby buildings and cars
  Frame f;
  Configure(f, bs.range(0));
  Scene s;
  s.AddTriangles(500, 60.0f, 2);
  Run(bs, f, s);
}

void BM_ScreenTriangles(benchmark::State& bs) {  // road, sky, screen-filling walls
  Frame f;
  Configure(f, bs.range(0));
  Scene s;
  s.AddScreenQuad(30000);
  Run(bs, f, s);
}

void BM_RaceFrame(benchmark::State& bs) {  // a mix with about 3x overdraw
  Frame f;
  Configure(f, bs.range(0));
  Scene s;
  s.AddScreenQuad(60000);
  s.AddTriangles(300, 60.0f, 3);
  s.AddTriangles(4000, 12.0f, 4);
  s.AddScreenQuad(20000);
  Run(bs, f, s);
}

// The comparison mix: small (edges 6-16 px), medium (40-80 px) and large
// (300-600 px) triangles around random centres, a 64x64 checker map, W from
// depth, colour cleared to 0 and depth to far each frame.
struct MixFrame : Frame {
  Scene scene;
  MixFrame(int small, int medium, int large)
      : Frame(64, [](int x, int y, size_t) {
          return static_cast<uint16_t>(((x ^ y) & 8) ? 0xF800 | (x << 5) : 0x001F | (y << 6));
        }) {
    RandomSeed(1);
    const auto next = [](float lo, float hi) { return lo + (hi - lo) * (static_cast<float>(RandomNext()) / 32767.0f); };
    const int counts[3] = {small, medium, large};
    const float edge_lo[3] = {6, 40, 300}, edge_hi[3] = {16, 80, 600};
    for (int k = 0; k < 3; k++)
      for (int i = 0; i < counts[k]; i++) {
        const float cx = next(0, 640), cy = next(0, 480), z = next(0.05f, 0.95f);
        float x[3], y[3];
        for (int j = 0; j < 3; j++) {
          const float e = next(edge_lo[k], edge_hi[k]), a = next(0, 6.2831853f);
          x[j] = cx + e * 0.6f * std::cos(a + static_cast<float>(j) * 2.094f);
          y[j] = cy + e * 0.6f * std::sin(a + static_cast<float>(j) * 2.094f);
          const float vz = z + next(-0.04f, 0.04f), u = next(0, 2), v = next(0, 2);
          qv_screen_vertex s{};
          s.w[QV_SV_SX].f = x[j], s.w[QV_SV_SY].f = y[j], s.w[QV_SV_SZ].f = vz * 65535.0f;
          s.w[QV_SV_W].f = 1.0f + 3.0f * vz, s.w[QV_SV_U].f = u, s.w[QV_SV_V].f = v;
          s.w[QV_SV_R].f = s.w[QV_SV_G].f = s.w[QV_SV_B].f = s.w[QV_SV_A].f = 255;
          scene.verts.push_back(s);
        }
        scene.area += std::fabs((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0])) * 0.5;
      }
  }
};

// Arguments: small, medium and large triangle counts.
void BM_Mix(benchmark::State& bs) {
  MixFrame f(static_cast<int>(bs.range(0)), static_cast<int>(bs.range(1)), static_cast<int>(bs.range(2)));
  Run(bs, f, f.scene, true);
}

// Smoke round a chased car: 25 squares of about 62 pixels facing the camera
// (one W each), a 32x32 disc map with alpha, tinted by one colour at every
// corner, blended over the frame and depth-tested without writing depth.
void BM_SmokePuffs(benchmark::State& bs) {
  Frame f(32, [](int x, int y, size_t) {
    const float dx = static_cast<float>(x) - 15.5f, dy = static_cast<float>(y) - 15.5f;
    const float d = std::sqrt(dx * dx + dy * dy) / 15.5f;
    const auto level = static_cast<uint16_t>(31 - 15 * d);
    return static_cast<uint16_t>(d >= 1 ? 0 : 0x8000 | level << 10 | level << 5 | level);
  });
  RasterTexturePrepare(&f.map, {f.map_pixels.data(), 64, 32, 32, RASTER_ARGB_1555});
  f.state.smooth = f.state.modulate = f.state.blend = true;
  f.state.depth_write = false;
  f.state.opacity = 0.5f;
  Scene s;
  Lcg rng{5};
  for (int i = 0; i < 25; ++i) {
    const float x = 260 + rng.Next() * 80, y = 220 + rng.Next() * 80, size = 56 + rng.Next() * 12;
    const float z = 20000 + rng.Next() * 1000, w = 0.7f + rng.Next() * 0.7f, du = 31.0f / 32.0f;
    const qv_screen_vertex a = Vertex(x, y, z, w, 0, du), b = Vertex(x, y + size, z, w, 0, 0),
                           c = Vertex(x + size, y + size, z, w, du, 0), d = Vertex(x + size, y, z, w, du, du);
    s.verts.insert(s.verts.end(), {a, b, c, c, d, a});
    s.area += static_cast<double>(size * size);
  }
  Run(bs, f, s);
}

// The race mix, many small triangles, medium ones, and screen-sized ones.
BENCHMARK(BM_Mix)->Args({4000, 200, 4})->Args({20000, 0, 0})->Args({0, 500, 0})->Args({0, 0, 20});
BENCHMARK(BM_SmallTriangles)->Arg(0)->Arg(1)->Arg(3)->Arg(4)->Arg(8);
BENCHMARK(BM_MediumTriangles)->Arg(0)->Arg(1)->Arg(3)->Arg(8);
BENCHMARK(BM_ScreenTriangles)->Arg(0)->Arg(1)->Arg(3)->Arg(4)->Arg(8);
BENCHMARK(BM_RaceFrame)->Arg(0)->Arg(3);
BENCHMARK(BM_SmokePuffs);

}  // namespace

BENCHMARK_MAIN();
