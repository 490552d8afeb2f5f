// A world of boxes on a ground of two triangles 40 x 40 units at y = 0,
// stepped straight through the physics library (no game glue).
#pragma once

#include <memory>
#include <vector>

#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "physics/zolt/zolt.h"
#include "support/zolt_faces.h"

class ZoltBoxWorld {
 public:
  struct Box {
    qv_actor actor{};
    tCollision_object body{};
    tCollision_shape* shape = nullptr;
    ~Box() { ZoltFreeShape(shape); }
  };

  ZoltBoxWorld() {
    static uint8_t workspace[400000];
    ZoltInitWorkspace(workspace, sizeof workspace);
    ZoltResetWorld();
    world_.faces_in_box = Ground;
    callbacks_.world = &world_;
  }
  ~ZoltBoxWorld() { ZoltResetWorld(); }
  ZoltBoxWorld(const ZoltBoxWorld&) = delete;
  ZoltBoxWorld& operator=(const ZoltBoxWorld&) = delete;

  // A box of the half extents and mass at the pose, falling under the world's gravity.
  tCollision_object* AddBox(qv_vector3 half, float mass, const qv_matrix34& pose) {
    tCollision_object* b = NewBox(half, mass, pose);
    qv_vector3 still{};
    ZoltAddBodyMoving(b, nullptr, &still, &still);
    ZoltSetBodyParam(b, kZolt_param_weight, 1.0);
    return b;
  }

  // The same, kept by the world for its life but not added to it (a child).
  tCollision_object* NewBox(qv_vector3 half, float mass, const qv_matrix34& pose) {
    auto box = std::make_unique<Box>();
    box->actor.t.type = QV_TRANSFORM_MATRIX34;
    box->shape = ZoltNewBoxShape(QV_MEMORY_APPLICATION);
    box->shape->bounds = {{{-half.v[0], -half.v[1], -half.v[2]}}, half};
    ZoltPrepareShape(box->shape);
    tCollision_object* b = &box->body;
    b->actor = &box->actor;
    b->shapes = box->shape;
    b->mass = mass;
    float x = half.v[0] * half.v[0], y = half.v[1] * half.v[1], z = half.v[2] * half.v[2];
    b->inertia = {{mass * (y + z) / 3, mass * (x + z) / 3, mass * (x + y) / 3}};
    b->surface_distance = kZolt_no_surface;
    ZoltCalcBodyBounds(b);
    ZoltSetBodyAndActorMatrix(b, &pose);
    boxes_.push_back(std::move(box));
    return b;
  }

  void Step() {
    ZoltStepWorld(&callbacks_, now_, kZolt_sub_step_ms);
    now_ += kZolt_sub_step_ms;
  }

  int Asleep() const {
    int n = 0;
    for (const auto& b : boxes_) n += b->body.asleep ? 1 : 0;
    return n;
  }

  tWorld_callbacks& World() { return world_; }
  tPhysics_callbacks& Callbacks() { return callbacks_; }

 private:
  static int Ground(tFace_query_box*, tCollision_face* faces, int capacity, tWorld_callbacks*) {
    if (capacity < 2) return 0;
    faces[0] = Face({{-20, 0, -20}}, {{-20, 0, 20}}, {{20, 0, 20}});
    faces[1] = Face({{-20, 0, -20}}, {{20, 0, 20}}, {{20, 0, -20}});
    return 2;
  }

  tWorld_callbacks world_{};
  tPhysics_callbacks callbacks_{};
  std::vector<std::unique_ptr<Box>> boxes_;
  uint32_t now_ = 1000;
};
