// The scene database's state record, shared by the scene-side engine modules.
#pragma once

#include "engine/math/qv_math.h"
#include "engine/render/qv_order_table.h"
#include "engine/scene/qv_scene.h"

struct qv_actor;

struct qv_material;
struct qv_geometry_format;

// Depths of the camera path: a camera may be at most 15 levels below the root.
constexpr int kQvCameraPathDepth = 16;

struct QvDbState {
  int32_t begun;
  // Registries of prepared models, materials, texture maps and lookup tables.
  qv_registry models;
  qv_registry materials;
  qv_registry maps;
  qv_registry tables;
  qv_material* default_material;
  uint32_t mode_bits;   // QV_DBMODE_* begun
  int32_t render_kind;  // scene render in progress: 0 none, 1 z-buffer, 2 z-sort, 3 hybrid
  qv_renderer* renderer;
  qv_geometry_format* v1_model;
  qv_geometry_format* v1_buckets;  // NULL when the renderer cannot draw order tables
  qv_geometry_format* lighting;
  void* anchor;
  qv_model* default_model;
  qv_order_table* inherited_default_table;  // an actor tree's starting table in this render
  qv_order_table* default_table;            // the built-in table while a renderer exists
  qv_order_table* interleave_table;
  qv_order_table* table_list;  // the frame's used tables, farthest first
  qv_primitive_heap heap;
  qv_primitive_insert_cbfn insert_callback;
  qv_render_bounds_cbfn render_bounds_callback;
  // Limits of enabled lights, clip planes and horizon planes, with their names.
  int32_t max_lights, max_clip_planes, max_horizon_planes;
  const char* light_name;
  const char* clip_plane_name;
  const char* horizon_plane_name;
  // Projection-centre shift of the render in progress, in normalised units.
  qv_scalar viewport_ox, viewport_oy;

  // The render in progress: world, colour buffer, the camera's path to the
  // root (entry d: camera to its ancestor at depth d) and world-to-view.
  qv_actor* world;
  qv_pixelmap* colour_buffer;
  struct PathEntry {
    qv_matrix34 m;
    uint8_t type;
    qv_actor* actor;
  } camera_path[kQvCameraPathDepth];
  uint8_t world_to_view_type;
  qv_matrix34 world_to_view;
  // Enabled lights, clip planes and horizon planes (NULL slots are free),
  // and how many renderer light and clip indices the last render set.
  qv_actor** enabled[3];
  int32_t enabled_count[3];
  int32_t lights_set, clips_set;
  qv_actor* environment;
};

extern QvDbState gQvDb;

// Drops an actor that is being freed from every set that refers to it
// without owning it (the renderer's enabled lights, clip planes, horizon
// planes and environment).
void QvDbForgetActor(qv_actor* actor);
// Forgets the bounding-box model scene rendering keeps: it lives under the
// database's anchor and goes with it when the database ends.
void QvSceneRenderForgetBox();
// What a renderer that ends takes from a model: its prepared data, unless the
// model's source arrays went after preparing it (then only the renderer's
// material states in it).
void QvModelReleaseRendererState(qv_model* model);
// Frees the model's stored geometry (through its own free) and clears it.
void QvModelReleaseStoredGeometry(qv_model* model);
