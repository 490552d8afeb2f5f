// The physics library's cost on two scenes, each run 5 times:
// - boxes: 100 boxes (half extents 0.5, 0.25, 1, mass 1) in a 10 x 10 grid 3
//   units apart, dropped from height 2 onto a ground of two triangles, each
//   turned by its own angle about an oblique axis, stepped 250 times by 40 ms
//   under the world's gravity. Prints microseconds per step over the first 25,
//   the first 50 and all steps (medians), how many bodies sleep at the end and
//   how many allocations the steps made.
// - tower: 8 such boxes standing on one another, each turned a quarter about
//   y from the one below, stepped 500 times. Prints microseconds per step over
//   all steps and the first 50 (medians), the step from which every box
//   sleeps, the last step in which a box moved more than 0.001, how far a box
//   went from where it first fell asleep, the largest displacement from the
//   start and the heights of the bottom and top boxes.
// Given the other library's microseconds per step for a scene (from its own
// program for the same scene, run beside this one), it prints the ratio.
//   physics_benchmark [boxes, default 100] [steps, default 250]
//                     [--vs-boxes US] [--vs-tower US]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/count_allocations.h"
#include "support/zolt_boxes.h"
#include "support/zolt_stacks.h"

namespace {

constexpr int kRuns = 5;

struct Run {
  double first_25, first_50, all;  // microseconds per step
  int asleep;
  long allocations;
};

// Steps the world, timing each step, and calls after(step) behind each
// (steps count from 1); fills the times and the allocations of the run.
template <typename Fn>
void TimeSteps(ZoltBoxWorld& world, int steps, Run& r, Fn&& after) {
  CountEngineAllocations engine_blocks;
  long before = gAllocations;
  double total = 0;
  for (int s = 1; s <= steps; ++s) {
    auto t0 = std::chrono::steady_clock::now();
    world.Step();
    total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    after(s);
    if (s == 25) r.first_25 = total / 25;
    if (s == 50) r.first_50 = total / 50;
  }
  r.all = total / steps;
  r.allocations = gAllocations - before;
}

Run RunBoxes(int n, int steps) {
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
  TimeSteps(world, steps, r, [](int) {});
  r.asleep = world.Asleep();
  return r;
}

struct Tower_run {
  Run times;
  int all_asleep_from, last_moving;
  double drift, displacement, bottom_y, top_y;
};

Tower_run RunTower() {
  ZoltBoxWorld world;
  std::vector<tCollision_object*> boxes = AddTower(world);
  RestWatch watch(boxes);
  Tower_run r{};
  TimeSteps(world, kTower_steps, r.times, [&watch](int s) { watch.After(s); });
  r.times.asleep = watch.asleep_now;
  r.all_asleep_from = watch.all_asleep_from;
  r.last_moving = watch.last_moving_step;
  r.drift = watch.drift;
  r.displacement = watch.LargestDisplacement();
  r.bottom_y = boxes.front()->matrix.m[3][1];
  r.top_y = boxes.back()->matrix.m[3][1];
  return r;
}

double Median(double* v, int n) {
  std::sort(v, v + n);
  return v[n / 2];
}

void PrintRatio(const char* scene, double ours, double theirs) {
  if (theirs > 0) std::printf("%s: other library %.1f us/step, ratio ours/theirs %.2f\n", scene, theirs, ours / theirs);
}

}  // namespace

int main(int argc, char** argv) {
  int numbers[2] = {100, 250}, given = 0;
  double vs_boxes = 0, vs_tower = 0;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 < argc && std::strcmp(argv[i], "--vs-boxes") == 0) {
      vs_boxes = std::atof(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--vs-tower") == 0) {
      vs_tower = std::atof(argv[++i]);
    } else if (given < 2) {
      numbers[given++] = std::atoi(argv[i]);
    }
  }
  int n = std::clamp(numbers[0], 1, kZolt_max_bodies), steps = std::max(numbers[1], 50);

  double a[kRuns], b[kRuns], c[kRuns];
  Run last{};
  for (int i = 0; i < kRuns; ++i) {
    last = RunBoxes(n, steps);
    a[i] = last.first_25, b[i] = last.first_50, c[i] = last.all;
  }
  double boxes_us = Median(c, kRuns);
  std::printf(
      "zolt bodies %d steps %d: %.1f us/step (median of %d; first 25 %.1f, first 50 %.1f), asleep at end %d, "
      "allocations while stepping %ld\n",
      n, steps, boxes_us, kRuns, Median(a, kRuns), Median(b, kRuns), last.asleep, last.allocations);
  PrintRatio("boxes", boxes_us, vs_boxes);

  Tower_run t{};
  for (int i = 0; i < kRuns; ++i) {
    t = RunTower();
    b[i] = t.times.first_50, c[i] = t.times.all;
  }
  double tower_us = Median(c, kRuns);
  std::printf(
      "zolt tower %d boxes %d steps: %.1f us/step (median of %d; min %.1f max %.1f; first 50 steps %.1f), asleep at "
      "end %d, all asleep from step %d, last step moving >0.001 %d, drift after first rest %.4f, max displacement "
      "%.3f, bottom box y %.3f, top y %.3f, allocations while stepping %ld\n",
      kTower_boxes, kTower_steps, tower_us, kRuns, c[0], c[kRuns - 1], Median(b, kRuns), t.times.asleep,
      t.all_asleep_from, t.last_moving, t.drift, t.displacement, t.bottom_y, t.top_y, t.times.allocations);
  PrintRatio("tower", tower_us, vs_tower);
  return 0;
}
