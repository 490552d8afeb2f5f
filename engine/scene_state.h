// The scene database's state record, shared by the scene-side engine modules.
#pragma once

#include "engine/qv_math.h"
#include "engine/qv_scene.h"

struct qv_actor;

struct qv_material;

struct QvDbState {
  int32_t begun;
  // Registries of prepared models, materials, texture maps and lookup tables.
  qv_registry models;
  qv_registry materials;
  qv_registry maps;
  qv_registry tables;
  qv_material* default_material;
  qv_renderer* renderer;
  void* anchor;
  qv_model* default_model;
  // Projection-centre shift of the render in progress, in normalised units.
  qv_scalar viewport_ox, viewport_oy;
};

extern QvDbState gQvDb;

// Drops an actor that is being freed from every set that refers to it
// without owning it (the renderer's enabled lights, clip planes, horizon
// planes and environment).
void QvDbForgetActor(qv_actor* actor);
