// A small scene built in code and drawn through the software renderer into
// the rasteriser on a 640x480 RGB565 screen: a lit, textured cube on a lit
// ground plane that runs under the camera, a pillar standing across the near
// plane and a translucent square in front, rendered the way the game renders
// a view (hybrid render, world layer with a screen-depth bias, then objects).
#pragma once

#include <cstring>
#include <vector>

#include "drivers/rasteriser/raster.h"
#include "drivers/rasteriser/raster_library.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/render/qv_order_table.h"
#include "engine/render/qv_renderer.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"

namespace test_scene {

inline uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3); }

inline uint16_t& Pixel(qv_pixelmap* pm, int x, int y) {
  return *reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(pm->pixels) + y * pm->row_bytes + x * 2);
}

// A box from lo to hi with flat sides, each side mapped once over the texture.
inline qv_model* Box(const char* name, qv_vector3 lo, qv_vector3 hi) {
  qv_model* m = QvModelAllocate(name, 24, 12);
  // Side normal axis and sign, then the side's u and v axes with u x v = normal.
  static const int kSides[6][4] = {{0, 1, 1, 2},  {0, -1, 2, 1}, {1, 1, 2, 0},
                                   {1, -1, 0, 2}, {2, 1, 0, 1},  {2, -1, 1, 0}};
  static const int kCorner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int s = 0; s < 6; s++) {
    const int n = kSides[s][0], sign = kSides[s][1], u = kSides[s][2], v = kSides[s][3];
    for (int c = 0; c < 4; c++) {
      qv_vertex& vx = m->vertices[s * 4 + c];
      int at[3];
      at[n] = sign;
      at[u] = kCorner[c][0];
      at[v] = kCorner[c][1];
      for (int k = 0; k < 3; k++) vx.p.v[k] = at[k] < 0 ? lo.v[k] : hi.v[k];
      vx.map = {{kCorner[c][0] < 0 ? 0.0f : 1.0f, kCorner[c][1] < 0 ? 1.0f : 0.0f}};
    }
    const uint16_t b = uint16_t(s * 4);
    const uint16_t faces[2][3] = {{b, uint16_t(b + 1), uint16_t(b + 2)}, {b, uint16_t(b + 2), uint16_t(b + 3)}};
    for (int f = 0; f < 2; f++) {
      std::memcpy(m->faces[s * 2 + f].vertices, faces[f], sizeof faces[f]);
      m->faces[s * 2 + f].smoothing = 0;
    }
  }
  m->flags = QV_MODF_UPDATEABLE;
  QvModelUpdate(m, QV_MODU_ALL);
  return m;
}

// A square in the plane y = 0 (facing +y) or z = 0 (facing +z).
inline qv_model* Square(const char* name, qv_scalar half, bool ground) {
  qv_model* m = QvModelAllocate(name, 4, 2);
  static const int kCorner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int c = 0; c < 4; c++) {
    const qv_scalar a = half * qv_scalar(kCorner[c][0]), b = half * qv_scalar(kCorner[c][1]);
    // Ground: u along z, v along x, so that the corners run anticlockwise seen from above.
    m->vertices[c].p = ground ? qv_vector3{{b, 0, a}} : qv_vector3{{a, b, 0}};
    m->vertices[c].map = {{kCorner[c][0] * 0.5f + 0.5f, 0.5f - kCorner[c][1] * 0.5f}};
  }
  const uint16_t faces[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int f = 0; f < 2; f++) std::memcpy(m->faces[f].vertices, faces[f], sizeof faces[f]);
  m->flags = QV_MODF_UPDATEABLE;
  QvModelUpdate(m, QV_MODU_ALL);
  return m;
}

inline qv_material* Material(uint32_t colour, uint32_t flags, uint8_t opacity = 255, qv_pixelmap* map = nullptr) {
  qv_material* m = QvMaterialAllocate(nullptr);
  m->colour = colour;
  m->flags = flags;
  m->opacity = opacity;
  m->ka = 0.25f;
  m->kd = 0.75f;
  m->ks = 0;
  m->colour_map = map;
  QvMaterialUpdate(m, QV_MATU_ALL);
  return m;
}

// An 8x8 checker of two colours, 64 pixels a side.
inline qv_pixelmap* Checker() {
  qv_pixelmap* map = QvPixelmapAllocate(RASTER_RGB_565, 64, 64, nullptr, 0);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) Pixel(map, x, y) = ((x / 8 + y / 8) & 1) ? Rgb565(240, 200, 40) : Rgb565(200, 40, 40);
  QvMapUpdate(map, 0);
  return map;
}

inline void Translate(qv_actor* a, qv_scalar x, qv_scalar y, qv_scalar z) {
  a->t.t.mat.m[3][0] = x;
  a->t.t.mat.m[3][1] = y;
  a->t.t.mat.m[3][2] = z;
}

inline qv_actor* Child(qv_actor* parent, uint8_t type) { return QvActorAdd(parent, QvActorAllocate(type, nullptr)); }

inline qv_actor* ModelActor(qv_actor* parent, qv_model* model, qv_material* material) {
  qv_actor* a = Child(parent, QV_ACTOR_MODEL);
  a->model = model;
  a->material = material;
  return a;
}

struct Scene {
  qv_pixelmap* colour = nullptr;
  qv_pixelmap* depth = nullptr;
  qv_pixelmap* texture = nullptr;
  qv_actor* world = nullptr;
  qv_actor* camera = nullptr;
  qv_actor* layer = nullptr;    // the world layer: the ground
  qv_actor* objects = nullptr;  // cube, pillar and the translucent square
  qv_actor* light = nullptr;
  std::vector<uint8_t> heap;
};

// Registers the drivers, begins the database and the hybrid mode over the
// rasteriser, and builds the scene. The engine must be begun.
inline bool Build(Scene* s) {
  if (QvDevAddStatic(nullptr, SoftRendDriverBegin, nullptr) != QV_OK) return false;
  if (QvDevAddStatic(nullptr, RasterLibraryBegin, nullptr) != QV_OK) return false;
  if (QvDbBegin() != QV_OK) return false;
  s->heap.assign(QvPrimitiveHeapBytes(300000), 0);
  QvZbsBegin(0, 0, s->heap.data(), uint32_t(s->heap.size()));
  if (!QvRendererQuery()) return false;
  s->colour = QvPixelmapAllocate(RASTER_RGB_565, 640, 480, nullptr, 0);
  s->depth = QvPixelmapAllocate(RASTER_DEPTH_16, 640, 480, nullptr, 0);
  if (!s->colour || !s->depth) return false;
  s->colour->origin_x = 320;  // the projection centre in the middle of the screen
  s->colour->origin_y = 240;

  s->world = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  s->camera = Child(s->world, QV_ACTOR_CAMERA);
  s->camera->t.type = QV_TRANSFORM_MATRIX34_LP;
  QvMatrix34RotateX(&s->camera->t.t.mat, QvDegreesToAngle(-20));
  Translate(s->camera, 0, 2.5f, 7);
  static_cast<qv_camera*>(s->camera->type_data)->yon_z = 60;
  static_cast<qv_camera*>(s->camera->type_data)->aspect = 640.0f / 480.0f;

  s->light = Child(s->world, QV_ACTOR_LIGHT);
  s->light->t.type = QV_TRANSFORM_MATRIX34_LP;
  qv_matrix34 a, b;
  QvMatrix34RotateX(&a, QvDegreesToAngle(-40));
  QvMatrix34RotateY(&b, QvDegreesToAngle(60));
  QvMatrix34Mul(&s->light->t.t.mat, &a, &b);
  QvLightEnable(s->light);

  s->texture = Checker();
  s->layer = Child(s->world, QV_ACTOR_NONE);
  ModelActor(s->layer, Square("ground", 14, true), Material(0x70A070, QV_MATF_LIT | QV_MATF_SMOOTH));

  s->objects = Child(s->world, QV_ACTOR_NONE);
  qv_actor* cube = ModelActor(s->objects, Box("cube", {{-1, -1, -1}}, {{1, 1, 1}}),
                              Material(0xFFFFFF, QV_MATF_LIT | QV_MATF_PERSPECTIVE, 255, s->texture));
  cube->t.type = QV_TRANSFORM_MATRIX34_LP;
  QvMatrix34RotateY(&cube->t.t.mat, QvDegreesToAngle(35));
  Translate(cube, 0.3f, 1, -1);
  qv_actor* pillar =
      ModelActor(s->objects, Box("pillar", {{-0.4f, 0, -1.2f}}, {{0.4f, 3.5f, 1.2f}}), Material(0x6080FF, QV_MATF_LIT));
  pillar->t.type = QV_TRANSFORM_TRANSLATION;
  Translate(pillar, -1.9f, 0, 5.6f);  // its near end is behind the camera
  qv_actor* glass = ModelActor(s->objects, Square("glass", 0.8f, false), Material(0x40C0FF, 0, 128));
  glass->t.type = QV_TRANSFORM_TRANSLATION;
  Translate(glass, 1.2f, 1.2f, 1.6f);
  return true;
}

// Black screen, farthest depth.
inline void Clear(Scene* s) {
  std::memset(s->colour->pixels, 0, size_t(s->colour->row_bytes) * s->colour->height);
  for (int y = 0; y < s->depth->height; y++)
    for (int x = 0; x < s->depth->width; x++) Pixel(s->depth, x, y) = 0xFFFF;
}

// One frame: the world layer with the screen-depth bias the game gives its
// first layer, then the objects without bias.
inline void Render(Scene* s) {
  Clear(s);
  QvZbsSceneRenderBegin(s->world, s->camera, s->colour, s->depth);
  SoftRendScreenZBiasSet(4);
  QvZbsSceneRenderAdd(s->layer);
  SoftRendScreenZBiasSet(0);
  QvZbsSceneRenderAdd(s->objects);
  QvZbsSceneRenderEnd();
}

inline void Free(Scene* s) {
  QvZbsEnd();
  QvDbEnd();
  if (s->texture) QvPixelmapFree(s->texture);
  if (s->colour) QvPixelmapFree(s->colour);
  if (s->depth) QvPixelmapFree(s->depth);
  *s = {};
}

}  // namespace test_scene
