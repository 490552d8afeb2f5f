// The scene database: the state above the core framework that owns actors,
// models and the current renderer. Begin and end, the anchor block everything
// scene-side is allocated under, and the renderer slot.
#pragma once

#include <cstdint>

#include "engine/qv_core.h"

struct qv_model;
struct qv_renderer;  // engine object made by a renderer facility
struct qv_pixelmap;

// Memory classes registered by the database begin.
enum : uint8_t {
  QV_MEMORY_VERTICES = 4,
  QV_MEMORY_FACES = 5,
  QV_MEMORY_MODEL = 7,
  QV_MEMORY_MATERIAL = 8,
  QV_MEMORY_MATERIAL_INDEX = 9,
  QV_MEMORY_ACTOR = 10,
  QV_MEMORY_LIGHT = 13,
  QV_MEMORY_CAMERA = 14,
  QV_MEMORY_BOUNDS = 15,
  QV_MEMORY_CLIP_PLANE = 16,
  QV_MEMORY_TRANSFORM = 19,
  QV_MEMORY_ENABLED_ACTORS = 40,
  QV_MEMORY_PREPARED_MODEL = 42,  // 32-byte aligned
  QV_MEMORY_ORDER_TABLE = 43,     // 32-byte aligned
};

int QvDbBegin();    // 0, or 4103 when already begun
int QvDbEnd();      // 0, or 4102 when not begun; frees everything under the anchor
int QvFullBegin();  // engine begin, then database begin; returns the latter's code
int QvFullEnd();    // database end when begun, then engine end; returns the engine's code

// Anchor block of the database (NULL while not begun).
void* QvDbAnchor();
// The model drawn where an actor and its ancestors have none (NULL while not begun).
qv_model* QvDbDefaultModel();

// Makes renderer current (or, given NULL, one made by the default renderer
// facility for destination) and prepares the default model and material and
// everything registered: tables, maps, materials, models. 0 or the error of
// finding the facility, making the renderer or finding its formats.
int QvRendererBegin(qv_pixelmap* destination, qv_renderer* renderer);
// 4098 when there is no renderer; releases everything prepared and frees it.
int QvRendererEnd();
qv_renderer* QvRendererQuery();

// Render modes: one at a time. The first begun makes a renderer for the last
// begun device pixelmap ("Failed to load renderer" when it cannot); the last
// ended releases it. The z-sort and hybrid modes take the caller's memory for
// z-sorted primitives (QvPrimitiveHeapBytes sizes it).
enum : uint32_t {
  QV_DBMODE_ZB = 1,   // z-buffer
  QV_DBMODE_ZS = 2,   // z-sort
  QV_DBMODE_ZBS = 4,  // hybrid
};
void QvZbBegin(int32_t colour_type, int32_t depth_type);
void QvZsBegin(int32_t colour_type, void* heap, uint32_t heap_size);
void QvZbsBegin(int32_t colour_type, int32_t depth_type, void* heap, uint32_t heap_size);
int QvZbEnd();
int QvZsEnd();
int QvZbsEnd();
uint32_t QvDbModeQuery();
