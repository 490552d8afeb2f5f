// Cutting a model in two by a plane: the kept side (n . v - d > 0) and the
// lost side each become a new model, the faces crossing the plane split into
// triangles along a slightly jagged tear.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"
#include "services/world_scale.h"

struct qv_model;

constexpr int kMax_cut_model_vertices = 1024;
constexpr int kMax_cut_edges = 512;  // crossing edges one cut can tear
// How far a tear strays from the plane (0.2 m).
constexpr float kCut_tear_jitter = 0.2f / kWorld_scale;

// Cuts model by the plane {nx, ny, nz, d} into two new models (both added to the
// engine, with the model's identifier): *kept gets the faces and vertices on
// the kept side, *lost those on the lost side (a vertex on the plane is
// lost). Each edge crossing the plane gets one new vertex, the same in both
// models. Returns 1; 0 with nothing made when more than kMax_cut_edges edges
// cross. A model of more than kMax_cut_model_vertices vertices is fatal.
int CutModel(const qv_model* model, qv_model** kept, qv_model** lost, const float plane[4]);
// The same, making only the kept model (the further levels of detail).
int CutModelLevel(const qv_model* model, qv_model** kept, const float plane[4]);
