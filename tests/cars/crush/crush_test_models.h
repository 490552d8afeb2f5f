// Small hand-made crushable models and cars for the crush tests: a model
// whose vertices and crush vertex table live in the record, and a car
// record with crush state but nothing loaded.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "cars/crush_data.h"
#include "cars/crush_settings.h"
#include "engine/scene/qv_model.h"
#include "game/records/car.h"

// A model of the given points; its bounds enclose them, every vertex has
// zone 0 (the first limit on every side).
struct TestCrushModel {
  std::vector<qv_vertex> vertices;
  std::vector<tCrush_vertex> table_vertices;
  tCrush_model table{};
  qv_model model{};

  explicit TestCrushModel(std::initializer_list<qv_vector3> points) {
    for (const qv_vector3& p : points) {
      qv_vertex v{};
      v.p = p;
      vertices.push_back(v);
    }
    table_vertices.resize(vertices.size());
    table = {0, table_vertices.data(), int32_t(vertices.size()), 0};
    model.vertices = vertices.data();
    model.nvertices = uint16_t(vertices.size());
    model.user = &table;
    model.bounds = {{{1e9f, 1e9f, 1e9f}}, {{-1e9f, -1e9f, -1e9f}}};
    for (const qv_vertex& v : vertices)
      for (int a = 0; a < 3; ++a) {
        model.bounds.min.v[a] = std::min(model.bounds.min.v[a], v.p.v[a]);
        model.bounds.max.v[a] = std::max(model.bounds.max.v[a], v.p.v[a]);
      }
  }
  const qv_vector3& At(int v) const { return vertices[size_t(v)].p; }
};

// The crush tuning the tests assume: impacts reach 1 m, dents as deep as the
// weight, amounts up to 10.
inline void SetTestCrushSettings() {
  gCrush_settings = {};
  gCrush_settings.smash_energy_scale = 1;
  gCrush_settings.car_impact_threshold = 0.5f;
  gCrush_settings.max_impact_amount = 10;
  gCrush_settings.crush_depth_scale = 1;
  gCrush_settings.impact_radius_squared = 1 / 47.609997f;
  gCrush_settings.twist_threshold = 5;
  gCrush_settings.twist_chance = 0;
}
