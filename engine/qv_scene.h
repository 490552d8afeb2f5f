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

// Makes renderer current and prepares the default model. Making a renderer
// from a facility (renderer NULL) is not available yet: 4104.
int QvRendererBegin(qv_pixelmap* destination, qv_renderer* renderer);
int QvRendererEnd();  // 4098 when there is no renderer; releases the prepared data
qv_renderer* QvRendererQuery();
