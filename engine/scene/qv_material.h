// Materials and the scene database's four name registries: prepared models,
// materials, texture maps and lookup tables. Registering an object prepares
// it for the current renderer; removing it releases what the renderer holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/qv_object.h"
#include "engine/math/qv_math.h"

struct qv_model;
struct qv_pixelmap;
struct qv_token_value;

// Material flag bits.
enum : uint32_t {
  QV_MATF_LIT = 0x00000001,
  QV_MATF_PRELIT = 0x00000002,
  QV_MATF_SMOOTH = 0x00000004,
  QV_MATF_ENVIRONMENT_I = 0x00000008,
  QV_MATF_ENVIRONMENT_L = 0x00000010,
  QV_MATF_PERSPECTIVE = 0x00000020,
  QV_MATF_DECAL = 0x00000040,
  QV_MATF_ALWAYS_VISIBLE = 0x00000800,
  QV_MATF_TWO_SIDED = 0x00001000,
  QV_MATF_FORCE_FRONT = 0x00002000,
  QV_MATF_DITHER = 0x00004000,
  QV_MATF_MAP_ANTIALIASING = 0x00010000,
  QV_MATF_MAP_INTERPOLATION = 0x00020000,
  QV_MATF_MIP_INTERPOLATION = 0x00040000,
  QV_MATF_FOG_LOCAL = 0x00080000,
  QV_MATF_SUBDIVIDE = 0x00100000,
  QV_MATF_ZTRANSPARENCY = 0x00200000,
  QV_MATF_NEW_BLEND = 0x00400000,
};

// Mode word bits: texture limits and antialiasing.
enum : uint32_t {
  QV_MATM_WIDTH_MIRROR = 0x0001,
  QV_MATM_WIDTH_CLAMP = 0x0002,
  QV_MATM_HEIGHT_MIRROR = 0x0004,
  QV_MATM_HEIGHT_CLAMP = 0x0008,
  QV_MATM_ANTIALIASING = 0x0100,
};

// Part bits of a material update (0x7FFF: all).
enum : uint32_t {
  QV_MATU_MAP_TRANSFORM = 0x01,
  QV_MATU_RENDERING = 0x02,
  QV_MATU_LIGHTING = 0x04,
  QV_MATU_COLOURMAP = 0x08,
  QV_MATU_SCREENDOOR = 0x10,
  QV_MATU_EXTRA_SURF = 0x20,
  QV_MATU_EXTRA_PRIM = 0x40,
  QV_MATU_ALL = 0x7FFF,
};

struct qv_material {
  void* _reserved;   // an object head's dispatch word: materials have no operations
  char* identifier;  // where an object head keeps it, which is where registries read it
  uint32_t colour;   // 0x00RRGGBB
  uint8_t opacity;   // 255 opaque
  qv_scalar ka, kd, ks;
  qv_scalar power;
  uint32_t flags;
  qv_matrix23 map_transform;
  uint8_t index_base, index_range;
  qv_pixelmap* colour_map;
  qv_pixelmap* screendoor;
  qv_pixelmap* index_shade;
  qv_pixelmap* index_blend;
  qv_pixelmap* index_fog;
  qv_token_value* extra_surf;
  qv_token_value* extra_prim;
  qv_scalar fog_min, fog_max;
  uint32_t fog_colour;
  uint32_t mode;
  int32_t subdivide_tolerance;
  void* stored;  // the renderer's stored state for this material, NULL until prepared
};
static_assert(offsetof(qv_material, identifier) == offsetof(qv_object_head, identifier));

// A copy of the default material under the database anchor, stored state NULL,
// identifier a child copy of name (or NULL).
qv_material* QvMaterialAllocate(const char* name);
void QvMaterialFree(qv_material* material);
// Makes the database's "default_mat" (called by the database begin).
qv_material* DefaultMaterialCreate();
// The material drawn where an actor and its ancestors have none.
qv_material* QvDbDefaultMaterial();

// Preparation for the current renderer. Without a renderer the material update
// answers 0 and the map and table updates 1, leaving the objects unprepared.
int QvMaterialUpdate(qv_material* material, uint32_t parts);
void QvMaterialClearPrepared(qv_material* material);
int QvMapUpdate(qv_pixelmap* map, uint32_t flags);
int QvTableUpdate(qv_pixelmap* table, uint32_t flags);
void QvBufferClearPrepared(qv_pixelmap* pixelmap);

// The four registries: the same nine operations for each kind.
using qv_model_find_cbfn = qv_model* (*)(const char* pattern);
using qv_material_find_cbfn = qv_material* (*)(const char* pattern);
using qv_pixelmap_find_cbfn = qv_pixelmap* (*)(const char* pattern);

qv_model* QvModelAdd(qv_model* model);
qv_model* QvModelRemove(qv_model* model);
qv_model* QvModelFind(const char* pattern);
qv_model_find_cbfn QvModelFindHook(qv_model_find_cbfn hook);
int QvModelAddMany(qv_model* const* models, int n);
int QvModelRemoveMany(qv_model* const* models, int n);
int QvModelFindMany(const char* pattern, qv_model** out, int max);
int QvModelCount(const char* pattern);
int QvModelEnum(const char* pattern, int (*callback)(qv_model* model, void* arg), void* arg);

qv_material* QvMaterialAdd(qv_material* material);
qv_material* QvMaterialRemove(qv_material* material);
qv_material* QvMaterialFind(const char* pattern);
qv_material_find_cbfn QvMaterialFindHook(qv_material_find_cbfn hook);
int QvMaterialAddMany(qv_material* const* materials, int n);
int QvMaterialRemoveMany(qv_material* const* materials, int n);
int QvMaterialFindMany(const char* pattern, qv_material** out, int max);
int QvMaterialCount(const char* pattern);
int QvMaterialEnum(const char* pattern, int (*callback)(qv_material* material, void* arg), void* arg);

qv_pixelmap* QvMapAdd(qv_pixelmap* map);
qv_pixelmap* QvMapRemove(qv_pixelmap* map);
qv_pixelmap* QvMapFind(const char* pattern);
qv_pixelmap_find_cbfn QvMapFindHook(qv_pixelmap_find_cbfn hook);
int QvMapAddMany(qv_pixelmap* const* maps, int n);
int QvMapRemoveMany(qv_pixelmap* const* maps, int n);
int QvMapFindMany(const char* pattern, qv_pixelmap** out, int max);
int QvMapCount(const char* pattern);
int QvMapEnum(const char* pattern, int (*callback)(qv_pixelmap* map, void* arg), void* arg);

qv_pixelmap* QvTableAdd(qv_pixelmap* table);
qv_pixelmap* QvTableRemove(qv_pixelmap* table);
qv_pixelmap* QvTableFind(const char* pattern);
qv_pixelmap_find_cbfn QvTableFindHook(qv_pixelmap_find_cbfn hook);
int QvTableAddMany(qv_pixelmap* const* tables, int n);
int QvTableRemoveMany(qv_pixelmap* const* tables, int n);
int QvTableFindMany(const char* pattern, qv_pixelmap** out, int max);
int QvTableCount(const char* pattern);
int QvTableEnum(const char* pattern, int (*callback)(qv_pixelmap* table, void* arg), void* arg);
