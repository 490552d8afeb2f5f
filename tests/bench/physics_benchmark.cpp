// The physics library's cost: 100 boxes (half extents 0.5, 0.25, 1, mass 1)
// in a 10 x 10 grid 3 units apart, dropped from height 2 onto a ground of two
// triangles, each turned by its own angle about an oblique axis, stepped 250
// times by 40 ms under the world's gravity. Prints microseconds per step over
// the first 25, the first 50 and all steps (medians of 5 runs), how many
// bodies sleep at the end and how many allocations the steps made.
//   physics_benchmark [boxes, default 100] [steps, default 250]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "support/count_allocations.h"
#include "support/zolt_boxes.h"

namespace {

struct Run {
  double first_25, first_50, all;  // microseconds per step
  int asleep;
  long allocations;
};

Run RunScene(int n, int steps) {
  ZoltBoxWorld world;
  qv_vector3 axis{{0.3f, 1, 0.2f}};
  QvVector3Normalise(&axis, &axis);
  for (int i = 0; i < n; ++i) {
    int layer = i / 100, k = i % 100;
    qv_matrix34 pose;
    QvMatrix34Rotate(&pose, QvRadiansToAngle(0.37f * float(i)), &axis);
    QvMatrix34PostTranslate(&pose, -13.5f + 3.0f * float(k % 10), 2.0f + 1.5f * float(layer),
                            -13.5f + 3.0f * float(k / 10));
    world.AddBox({{0.5f, 0.25f, 1.0f}}, 1.0f, pose);
  }
  Run r{};
  CountEngineAllocations engine_blocks;
  long before = gAllocations;
  double total = 0;
  for (int s = 1; s <= steps; ++s) {
    auto t0 = std::chrono::steady_clock::now();
    world.Step();
    total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    if (s == 25) r.first_25 = total / 25;
    if (s == 50) r.first_50 = total / 50;
  }
  r.all = total / steps;
  r.allocations = gAllocations - before;
  r.asleep = world.Asleep();
  return r;
}

double Median(double* v, int n) {
  std::sort(v, v + n);
  return v[n / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 100, steps = argc > 2 ? std::atoi(argv[2]) : 250;
  n = std::clamp(n, 1, kZolt_max_bodies);
  steps = std::max(steps, 50);
  constexpr int kRuns = 5;
  double a[kRuns], b[kRuns], c[kRuns];
  Run last{};
  for (int i = 0; i < kRuns; ++i) {
    last = RunScene(n, steps);
    a[i] = last.first_25, b[i] = last.first_50, c[i] = last.all;
  }
  std::printf(
      "zolt bodies %d steps %d: %.1f us/step (median of %d; first 25 %.1f, first 50 %.1f), asleep at end %d, "
      "allocations while stepping %ld\n",
      n, steps, Median(c, kRuns), kRuns, Median(a, kRuns), Median(b, kRuns), last.asleep, last.allocations);
  return 0;
}
