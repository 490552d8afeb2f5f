// The crush cost of a race frame: cars of a body model of 640 vertices with
// four parts of 160 (doors, bonnet, boot) and a body shape of 8 samples,
// crushed with the sample data's crush settings through the per-frame crush
// (impacts applied, shapes rebuilt). Measures one heavy impact (the queue's
// largest amount, four contact points at the car's front corner) and a
// frame in which four cars each take four impacts. Prints microseconds
// (median of 201 frames; the models are put back between frames), that cost
// as a share of a 40 ms frame and the allocations the frames made. The
// models' preparation for drawing happens at their next render and is not
// counted here.
//   crush_benchmark
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "cars/crush/crush_impacts.h"
#include "cars/crush/crush_processing.h"
#include "cars/crush_data.h"
#include "cars/crush_settings.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "game/records/car.h"
#include "game/roster/race_cars.h"
#include "physics/zolt/zolt.h"
#include "support/count_allocations.h"

namespace {

constexpr int kCars = 4;
constexpr int kParts = 4;
constexpr int kBody_vertices = 640;
constexpr int kPart_vertices = 160;
constexpr int kFrames = 201;
constexpr float kFrame_us = 40000;
constexpr float kHalf[3] = {0.35f, 0.15f, 0.8f};  // the body's half extents; its floor at y = 0

// A crushable model of vertices spread over a box's surface, with its crush record.
struct tBench_model {
  std::vector<qv_vertex> vertices, initial;
  std::vector<tCrush_vertex> table_vertices;
  tCrush_model table{};
  qv_model model{};
  tLod_table lod{};
  tCrush_data part{};
  qv_actor actor{};

  tBench_model(int count, const qv_vector3& lo, const qv_vector3& hi) {
    vertices.resize(size_t(count));
    for (int v = 0; v < count; ++v) {
      // A lattice over the box: each vertex lies on one of its six faces.
      const int face = v % 6, i = v / 6 % 11, j = v / 66 % 11;
      qv_vector3 p;
      const int a = face / 2, b = (a + 1) % 3, c = (a + 2) % 3;
      p.v[a] = face % 2 ? hi.v[a] : lo.v[a];
      p.v[b] = lo.v[b] + (hi.v[b] - lo.v[b]) * float(i) / 10;
      p.v[c] = lo.v[c] + (hi.v[c] - lo.v[c]) * float(j) / 10;
      vertices[size_t(v)].p = p;
    }
    initial = vertices;
    table_vertices.resize(vertices.size());
    table = {0, table_vertices.data(), count, 0};
    model.vertices = vertices.data();
    model.nvertices = uint16_t(count);
    model.user = &table;
    model.bounds = {lo, hi};
    part.softness = 1;
    lod.models[0] = &model;
    lod.crush_data = &part;
    actor.user = &lod;
    actor.t.type = QV_TRANSFORM_IDENTITY;
  }
  void Restore() {
    vertices = initial;
    model.vertices = vertices.data();
    model.flags = 0;
  }
};

struct tBench_car {
  tCar_spec spec{};
  tCar_crush crush{};
  tCrush_shape shape{};
  tCrush_sample samples[16]{};
  tCollision_object body{};
  std::unique_ptr<tBench_model> body_model;
  std::vector<std::unique_ptr<tBench_model>> parts;

  tBench_car() {
    const qv_vector3 lo{{-kHalf[0], 0, -kHalf[2]}}, hi{{kHalf[0], 2 * kHalf[1], kHalf[2]}};
    body_model = std::make_unique<tBench_model>(kBody_vertices, lo, hi);
    qv_actor* root = &body_model->actor;
    for (int p = 0; p < kParts; ++p) {
      // Doors on either side, the bonnet at the front, the boot at the back.
      const float side = p % 2 ? 1.0f : -1.0f;
      qv_vector3 plo = lo, phi = hi;
      if (p < 2) {
        plo.v[0] = side > 0 ? hi.v[0] - 0.02f : lo.v[0];
        phi.v[0] = plo.v[0] + 0.02f;
        plo.v[2] = -0.3f, phi.v[2] = 0.3f;
      } else {
        plo.v[1] = hi.v[1] - 0.02f;
        plo.v[2] = side < 0 ? lo.v[2] : 0.4f;
        phi.v[2] = side < 0 ? -0.4f : hi.v[2];
      }
      parts.push_back(std::make_unique<tBench_model>(kPart_vertices, plo, phi));
      qv_actor* a = &parts.back()->actor;
      a->parent = root;
      a->next = root->children;
      root->children = a;
    }
    for (int a = 0; a < 3; ++a)
      for (int side = 0; side < 2; ++side) {
        crush.limit_counts[a][side] = crush.zone_counts[a][side] = 1;
        // The crumple zones end 30 % into the car from each side.
        const float inset = 0.3f * (hi.v[a] - lo.v[a]);
        crush.limits[a][side][0] = crush.zones[a][side][0] = side ? hi.v[a] - inset : lo.v[a] + inset;
      }
    crush.impact_factor = 1;
    shape.shape = ZoltNewPolyhedronShape(16, QV_MEMORY_APPLICATION);
    shape.work_shape = ZoltNewPolyhedronShape(16, QV_MEMORY_APPLICATION);
    shape.point_count = 8;
    shape.capacity = 16;
    shape.samples = samples;
    for (int k = 0; k < 8; ++k) {
      const qv_vector3 corner{{k & 1 ? hi.v[0] : lo.v[0], k & 2 ? hi.v[1] : lo.v[1], k & 4 ? hi.v[2] : lo.v[2]}};
      shape.shape->hull.points[k] = corner;
      samples[k].initial = samples[k].current = samples[k].target = corner;
    }
    shape.shape->hull.point_count = 8;
    ZoltPrepareShape(shape.shape);
    crush.shapes = &shape;
    crush.shape_count = 1;
    body.actor = root;
    body.shapes = shape.shape;
    body.mass = 1;
    ZoltCalcBodyBounds(&body);
    spec.crush_data = &crush;
    spec.car_master_actor = spec.car_model_actor = root;
    spec.collision_object = &body;
    spec.damage_multiplier = 1;
    spec.lod_count = 1;
    spec.driver = kDriver_opponent;
  }
  ~tBench_car() {
    body.shapes = nullptr;
    ZoltFreeShape(shape.shape);
    ZoltFreeShape(shape.work_shape);
  }
  void Restore() {
    body_model->Restore();
    for (auto& p : parts) p->Restore();
    for (tCrush_sample& s : samples) s.target = s.current = s.initial;
  }
  // A blow on the front right corner, from ahead and the side, four contact points.
  void Hit(int k, float strength) {
    const qv_vector3 points[4] = {{{kHalf[0], 0.1f, -kHalf[2]}},
                                  {{kHalf[0] - 0.05f, 0.1f, -kHalf[2]}},
                                  {{kHalf[0], 0.2f, -kHalf[2]}},
                                  {{kHalf[0] - 0.05f, 0.2f, -kHalf[2] + 0.02f * float(k)}}};
    const qv_vector3 impact{{-0.3f * strength, 0, 0.9f * strength}};
    CrushFromCarImpact(&spec, 4, points, &impact, k);
  }
};

void UseSampleSettings() {
  gCrush_settings = {};
  gCrush_settings.smash_energy_scale = 0.02f;
  gCrush_settings.car_impact_threshold = 0.0004f;
  gCrush_settings.max_impact_amount = 0.2f;
  gCrush_settings.crush_depth_scale = 0.25f;
  gCrush_settings.impact_radius_squared = 0.0018f;
  gCrush_settings.twist_threshold = 1e9f;  // measure crushing, never a twist
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Microseconds of each frame: queue the impacts of cars (impacts each), process.
std::vector<double> RunFrames(std::vector<std::unique_ptr<tBench_car>>& cars, int impacts, long* allocations) {
  std::vector<double> us;
  us.reserve(kFrames);
  *allocations = 0;
  for (int f = 0; f < kFrames; ++f) {
    for (auto& car : cars) car->Restore();
    const long before = gAllocations;
    const auto start = std::chrono::steady_clock::now();
    for (auto& car : cars)
      for (int k = 0; k < impacts; ++k) car->Hit(k, 10);
    ProcessCrush();
    const auto end = std::chrono::steady_clock::now();
    *allocations += gAllocations - before;
    us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  return us;
}

}  // namespace

int main() {
  static uint8_t workspace[400000];
  ZoltInitWorkspace(workspace, sizeof workspace);
  ZoltResetWorld();
  UseSampleSettings();
  ClearCrushQueues();
  std::vector<std::unique_ptr<tBench_car>> cars;
  for (int i = 0; i < kCars; ++i) cars.push_back(std::make_unique<tBench_car>());
  gActive_car_count = 0;
  for (auto& car : cars) gActive_car_list[gActive_car_count++] = &car->spec;

  std::vector<std::unique_ptr<tBench_car>> one;
  one.push_back(std::move(cars.back()));
  cars.pop_back();
  long one_allocations = 0, four_allocations = 0;
  const double one_us = Median(RunFrames(one, 1, &one_allocations));
  cars.push_back(std::move(one.back()));
  const double four_us = Median(RunFrames(cars, 4, &four_allocations));
  int dented = 0;  // after the last frame
  const tBench_model& body = *cars[0]->body_model;
  for (size_t v = 0; v < body.vertices.size(); ++v) dented += body.vertices[v].p.v[2] != body.initial[v].p.v[2];
  std::printf("crush: one heavy impact %.1f us (%.4f of a 40 ms frame), allocations %ld\n", one_us, one_us / kFrame_us,
              one_allocations);
  std::printf(
      "crush: four cars x four impacts %.1f us (%.4f of a 40 ms frame), allocations %ld; %d body vertices "
      "dented on a car\n",
      four_us, four_us / kFrame_us, four_allocations, dented);
  gActive_car_count = 0;
  return dented > 0 ? 0 : 1;
}
