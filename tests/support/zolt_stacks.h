// Resting stacks of boxes on the ground of a ZoltBoxWorld, and a watch that
// notes when each box first comes to rest and how far it goes from there.
// The tower matches the scene the physics benchmark compares with another
// rigid-body library: 8 boxes of 1 x 0.5 x 2, mass 1, each turned a quarter
// about y from the one below, started 0.01 above it.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/zolt_boxes.h"

constexpr int kTower_boxes = 8;
constexpr int kTower_steps = 500;
constexpr qv_vector3 kTower_half{{0.5f, 0.25f, 1.0f}};

// The tower's boxes from the bottom up.
inline std::vector<tCollision_object*> AddTower(ZoltBoxWorld& world) {
  std::vector<tCollision_object*> boxes;
  for (int i = 0; i < kTower_boxes; ++i) {
    qv_matrix34 pose;
    qv_vector3 up{{0, 1, 0}};
    QvMatrix34Rotate(&pose, qv_angle(i % 2 ? 0x4000 : 0), &up);
    QvMatrix34PostTranslate(&pose, 0, 0.26f + 0.51f * float(i), 0);
    boxes.push_back(world.AddBox(kTower_half, 1, pose));
  }
  return boxes;
}

// A bridge: two boxes of 1 x 1 x 1 side by side, 0.4 apart, and a plank of
// 3 x 0.5 x 1 across them, started 0.01 above; a cube on the plank's middle.
// The plank rests on two bodies at once and the cube on a body resting on two.
inline std::vector<tCollision_object*> AddBridge(ZoltBoxWorld& world) {
  qv_matrix34 pose;
  std::vector<tCollision_object*> boxes;
  QvMatrix34Translate(&pose, -0.7f, 0.51f, 0);
  boxes.push_back(world.AddBox({{0.5f, 0.5f, 0.5f}}, 1, pose));
  QvMatrix34Translate(&pose, 0.7f, 0.51f, 0);
  boxes.push_back(world.AddBox({{0.5f, 0.5f, 0.5f}}, 1, pose));
  QvMatrix34Translate(&pose, 0, 1.27f, 0);
  boxes.push_back(world.AddBox({{1.5f, 0.25f, 0.5f}}, 2, pose));
  QvMatrix34Translate(&pose, 0.05f, 1.78f, 0.02f);
  boxes.push_back(world.AddBox({{0.25f, 0.25f, 0.25f}}, 0.5f, pose));
  return boxes;
}

// Steps a world and notes, for each watched body, the position where it first
// fell asleep and the largest distance it has gone from there since.
class RestWatch {
 public:
  explicit RestWatch(std::vector<tCollision_object*> bodies)
      : bodies_(std::move(bodies)), rest_(bodies_.size()), first_rest_step_(bodies_.size(), -1) {
    for (tCollision_object* b : bodies_) start_.push_back(Position(b));
    last_ = start_;
  }

  // Call after each step, numbered from 1.
  void After(int step) {
    int asleep = 0;
    double moved = 0;
    for (size_t i = 0; i < bodies_.size(); ++i) {
      tCollision_object* b = bodies_[i];
      qv_vector3 p = Position(b);
      moved = std::max(moved, Distance(p, last_[i]));
      last_[i] = p;
      if (b->asleep) {
        ++asleep;
        if (first_rest_step_[i] < 0) first_rest_step_[i] = step, rest_[i] = p;
      }
      if (first_rest_step_[i] >= 0) drift = std::max(drift, Distance(p, rest_[i]));
    }
    if (moved > 0.001) last_moving_step = step;
    if (asleep == int(bodies_.size())) {
      if (all_asleep_from < 0) all_asleep_from = step;
    } else {
      all_asleep_from = -1;
    }
    asleep_now = asleep;
  }

  // The latest step at which a body first fell asleep (-1 while one never has).
  int LastFirstRest() const {
    int last = 0;
    for (int s : first_rest_step_) {
      if (s < 0) return -1;
      last = std::max(last, s);
    }
    return last;
  }
  double LargestDisplacement() const {
    double d = 0;
    for (size_t i = 0; i < bodies_.size(); ++i) d = std::max(d, Distance(Position(bodies_[i]), start_[i]));
    return d;
  }

  int all_asleep_from = -1;  // the step from which every body has slept (and still does)
  int last_moving_step = 0;  // the last step in which a body moved more than 0.001
  int asleep_now = 0;
  double drift = 0;  // the largest distance of a body from where it first fell asleep

 private:
  static qv_vector3 Position(const tCollision_object* b) {
    return {{b->matrix.m[3][0], b->matrix.m[3][1], b->matrix.m[3][2]}};
  }
  static double Distance(const qv_vector3& a, const qv_vector3& b) {
    double x = a.v[0] - b.v[0], y = a.v[1] - b.v[1], z = a.v[2] - b.v[2];
    return std::sqrt(x * x + y * y + z * z);
  }
  std::vector<tCollision_object*> bodies_;
  std::vector<qv_vector3> start_, last_, rest_;
  std::vector<int> first_rest_step_;
};
