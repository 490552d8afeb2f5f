// Whole frames through scene rendering, the model pipeline and the
// rasteriser on a 640x480 RGB565 screen: the end-to-end test scene, and a
// mesh of 5,000 lit, textured, smooth-shaded triangles wholly in view.
#include <benchmark/benchmark.h>

#include "engine/core/qv_core.h"
#include "support/test_scene.h"

namespace {

// Engine, drivers, database and the test scene for one benchmark.
struct Engine {
  test_scene::Scene scene;
  bool ok = false;
  Engine() {
    if (QvBegin() != QV_OK) return;
    ok = test_scene::Build(&scene);
  }
  ~Engine() {
    test_scene::Free(&scene);
    QvEnd();
  }
};

// A square grid of n x n quads (2 n^2 triangles) facing +z, side 2.
qv_model* Grid(int n) {
  const int side = n + 1;
  qv_model* m = QvModelAllocate("grid", side * side, 2 * n * n);
  for (int y = 0; y < side; y++) {
    for (int x = 0; x < side; x++) {
      qv_vertex& v = m->vertices[y * side + x];
      const qv_scalar fx = qv_scalar(x) / qv_scalar(n), fy = qv_scalar(y) / qv_scalar(n);
      // A gentle ripple, so that smooth normals and lighting vary over the mesh.
      v.p = {{fx * 2 - 1, fy * 2 - 1, 0.1f * ((x + y) % 4 == 0 ? 1.0f : 0.0f)}};
      v.map = {{fx * 4, fy * 4}};
    }
  }
  int f = 0;
  for (int y = 0; y < n; y++) {
    for (int x = 0; x < n; x++) {
      const uint16_t a = uint16_t(y * side + x), b = uint16_t(a + 1), c = uint16_t(a + side + 1),
                     d = uint16_t(a + side);
      const uint16_t tri[2][3] = {{a, b, c}, {a, c, d}};
      for (const auto& t : tri) {
        for (int k = 0; k < 3; k++) m->faces[f].vertices[k] = t[k];
        m->faces[f].smoothing = 1;
        f++;
      }
    }
  }
  m->flags = QV_MODF_UPDATEABLE;
  QvModelUpdate(m, QV_MODU_ALL);
  return m;
}

void BM_SceneFrame(benchmark::State& state) {
  Engine e;
  if (!e.ok) {
    state.SkipWithError("scene set-up failed");
    return;
  }
  for (auto _ : state) test_scene::Render(&e.scene);
  state.SetItemsProcessed(state.iterations());
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LitTexturedTriangles(benchmark::State& state) {
  Engine e;
  if (!e.ok) {
    state.SkipWithError("scene set-up failed");
    return;
  }
  test_scene::Scene& s = e.scene;
  qv_actor* mesh = test_scene::ModelActor(
      s.world, Grid(50),
      test_scene::Material(0xFFFFFF, QV_MATF_LIT | QV_MATF_SMOOTH | QV_MATF_PERSPECTIVE, 255, s.texture));
  mesh->t.type = QV_TRANSFORM_MATRIX34_LP;
  QvMatrix34RotateX(&mesh->t.t.mat, QvDegreesToAngle(-30));
  test_scene::Translate(mesh, 0, 1.4f, 3.2f);
  auto frame = [&] {
    test_scene::Clear(&s);
    QvZbsSceneRenderBegin(s.world, s.camera, s.colour, s.depth);
    QvZbsSceneRenderAdd(mesh);
    QvZbsSceneRenderEnd();
  };
  // How much of the screen the mesh covers.
  frame();
  int covered = 0;
  for (int y = 0; y < s.colour->height; y++)
    for (int x = 0; x < s.colour->width; x++) covered += test_scene::Pixel(s.colour, x, y) != 0;
  state.counters["covered pixels"] = covered;
  for (auto _ : state) frame();
  state.SetItemsProcessed(state.iterations() * 5000);
  state.counters["triangles/s"] = benchmark::Counter(double(state.iterations()) * 5000, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LitTexturedTriangles)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
