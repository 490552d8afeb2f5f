// The track loader's costly steps on a large model: the physics edge flags of
// a model of 20,000 faces (a folded terrain of 100 x 100 quads whose every
// face has its own three corners, as track models come, so 60,000 vertices
// fall into groups by position), run 5 times on a fresh model each. Prints
// the median milliseconds and whether the goal (under 50 ms) is met.
//   track_load_benchmark [quads per side, default 100]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/core/qv_core.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "game/world/track_loading.h"
#include "services/memory_classes.h"

namespace {

constexpr double kGoal_ms = 50.0;

qv_model* Terrain(int n) {
  qv_model* m = QvModelAllocate("TERRAIN", n * n * 6, n * n * 2);
  auto corner = [](int x, int z) {
    return qv_vector3{{static_cast<float>(x), static_cast<float>((x * 7 + z * 13) % 5) * 0.25f, static_cast<float>(z)}};
  };
  int v = 0, f = 0;
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      const qv_vector3 a = corner(x, z), b = corner(x + 1, z), c = corner(x + 1, z + 1), d = corner(x, z + 1);
      const qv_vector3 tris[2][3] = {{a, b, c}, {a, c, d}};
      for (const auto& tri : tris) {
        for (int k = 0; k < 3; ++k) {
          m->vertices[v].p = tri[k];
          m->faces[f].vertices[k] = static_cast<uint16_t>(v++);
        }
        ++f;
      }
    }
  return m;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::clamp(atoi(argv[1]), 1, 104) : 100;  // 6 n^2 vertices must fit 16 bits
  if (QvFullBegin() != QV_OK) {
    fprintf(stderr, "engine did not begin\n");
    return 1;
  }
  RegisterMemoryClasses();
  std::vector<double> runs;
  for (int run = 0; run < 5; ++run) {
    qv_model* m = Terrain(n);
    const auto t0 = std::chrono::steady_clock::now();
    SetModelEdgeFlags(m);
    runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    QvModelFree(m);
  }
  const double ms = Median(runs);
  printf("edge flags of %d faces (%d vertices): %.2f ms (median of 5)\n", 2 * n * n, 6 * n * n, ms);
  printf("goal: under %.0f ms: %s (%.2f of the goal)\n", kGoal_ms, ms < kGoal_ms ? "met" : "NOT met", ms / kGoal_ms);
  QvFullEnd();
  return 0;
}
