// Fixtures of the physics tests: bodies with their actors, hulls and models
// built in code, and checks of a hull's planes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "physics/zolt/zolt.h"
#include "support/vector_literal.h"
#include "support/zolt_faces.h"

inline qv_matrix34 Translation(float x, float y, float z) {
  qv_matrix34 m;
  QvMatrix34Translate(&m, x, y, z);
  return m;
}

// A body of mass 1 and unit inertia with its own actor, both at the origin.
struct BodyWithActor {
  qv_actor actor{};
  tCollision_object body{};
  BodyWithActor() {
    actor.t.type = QV_TRANSFORM_MATRIX34;
    QvMatrix34Identity(&actor.t.t.mat);
    body.actor = &actor;
    body.mass = 1;
    body.inertia = V(1, 1, 1);
    QvMatrix34Identity(&body.matrix);
    body.surface_distance = kZolt_no_surface;
  }
  BodyWithActor(const BodyWithActor&) = delete;
  BodyWithActor& operator=(const BodyWithActor&) = delete;
  tCollision_object* operator->() { return &body; }
  tCollision_object* get() { return &body; }
  const qv_matrix34& ActorMatrix() const { return actor.t.t.mat; }
};

// A joint record, freed with the test.
struct JointDeleter {
  void operator()(tPhysics_joint* j) const { ZoltFreeJoint(j); }
};
using JointPtr = std::unique_ptr<tPhysics_joint, JointDeleter>;

// A joint of the kind with room for limit_count limits: axes 1 and 2 along x
// and y, hinges about z.
inline JointPtr Joint(int kind, int limit_count = 0) {
  JointPtr j(ZoltNewJoint(limit_count, QV_MEMORY_APPLICATION));
  j->kind = kind;
  j->axis_1 = V(1, 0, 0);
  j->axis_2 = V(0, 1, 0);
  j->hinge_axis = j->partner_hinge_axis = V(0, 0, 1);
  return j;
}

// A child's ball-and-socket joint with one cone limit: the child's y axis
// within 90 degrees of its parent's.
inline JointPtr ConeLimitedJoint() {
  JointPtr j = Joint(kZolt_joint_ball_and_socket, 1);
  tZolt_joint_limit& cone = ZoltJointLimits(j.get())[0];
  cone.kind = kZolt_limit_cone;
  cone.body_axis = cone.partner_axis = V(0, 1, 0);
  return j;
}

// A hull block with room for n points, freed with the test.
struct HullDeleter {
  void operator()(tConvex_hull* h) const { QvMemFree(h); }
};
using HullPtr = std::unique_ptr<tConvex_hull, HullDeleter>;

inline HullPtr HullOf(const std::vector<qv_vector3>& points, int capacity = 0) {
  HullPtr hull(ZoltNewConvexHull(capacity ? capacity : int(points.size())));
  for (size_t i = 0; i < points.size(); ++i) hull->points[i] = points[i];
  hull->point_count = int(points.size());
  return hull;
}

inline double PlaneSide(const tConvex_hull& h, int f, const qv_vector3& p) {
  return double(h.faces[f][0]) * p.v[0] + double(h.faces[f][1]) * p.v[1] + double(h.faces[f][2]) * p.v[2] +
         h.faces[f][3];
}

// Every point lies inside or on every face (within tolerance).
inline ::testing::AssertionResult AllInside(const tConvex_hull& h, const std::vector<qv_vector3>& points,
                                            double tolerance = 1e-5) {
  for (int f = 0; f < h.face_count; ++f) {
    for (size_t i = 0; i < points.size(); ++i) {
      double s = PlaneSide(h, f, points[i]);
      if (s < -tolerance) return ::testing::AssertionFailure() << "point " << i << " is " << s << " outside face " << f;
    }
  }
  return ::testing::AssertionSuccess();
}

// A model holding only vertex positions (what the hull builder reads).
struct TestModel {
  std::vector<qv_vertex> vertices;
  qv_model model{};
  explicit TestModel(const std::vector<qv_vector3>& points) : vertices(points.size()) {
    for (size_t i = 0; i < points.size(); ++i) vertices[i].p = points[i];
    model.vertices = vertices.data();
    model.nvertices = uint16_t(points.size());
  }
};

// A model of the one triangle (0,0,0) (0,0,1) (1,0,0), facing up, prepared
// when a renderer exists.
inline qv_model* MakeTriangleModel() {
  qv_model* m = QvModelAllocate("tri", 3, 1);
  m->vertices[0].p = V(0, 0, 0), m->vertices[1].p = V(0, 0, 1), m->vertices[2].p = V(1, 0, 0);
  m->faces[0].vertices[0] = 0, m->faces[0].vertices[1] = 1, m->faces[0].vertices[2] = 2;
  m->flags = QV_MODF_UPDATEABLE;
  QvModelUpdate(m, QV_MODU_ALL);
  return m;
}

// A floor model of n x n squares of the given size from (x0, z0) in the plane
// y, two triangles a square facing up (+y), with one material for all (may be
// NULL). Prepared when a renderer exists (SceneTest).
inline qv_model* MakeFloorModel(const char* name, int n, float size, float x0, float z0, float y,
                                qv_material* material) {
  qv_model* m = QvModelAllocate(name, (n + 1) * (n + 1), 2 * n * n);
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) m->vertices[i * (n + 1) + j].p = V(x0 + j * size, y, z0 + i * size);
  }
  int f = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      uint16_t a = uint16_t(i * (n + 1) + j), b = uint16_t(a + 1), c = uint16_t(a + n + 1), d = uint16_t(c + 1);
      m->faces[f] = {};
      m->faces[f].vertices[0] = a, m->faces[f].vertices[1] = c, m->faces[f].vertices[2] = b;
      m->faces[f++].material = material;
      m->faces[f] = {};
      m->faces[f].vertices[0] = b, m->faces[f].vertices[1] = c, m->faces[f].vertices[2] = d;
      m->faces[f++].material = material;
    }
  }
  m->flags = QV_MODF_UPDATEABLE;
  QvModelUpdate(m, QV_MODU_ALL);
  return m;
}

// A model actor (identity transform) for a model, linked under parent when given.
inline qv_actor* MakeModelActor(qv_model* model, qv_actor* parent = nullptr, const char* name = nullptr) {
  qv_actor* a = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  a->model = model;
  if (name) a->identifier = const_cast<char*>(name);
  if (parent) QvActorAdd(parent, a);
  return a;
}
