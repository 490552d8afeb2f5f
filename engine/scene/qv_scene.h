// The scene database: the state above the core framework that owns actors,
// models and the current renderer. Begin and end, the anchor block everything
// scene-side is allocated under, the renderer slot, and rendering actor
// trees under a camera.
#pragma once

#include <cstdint>

#include "engine/core/qv_core.h"
#include "engine/math/qv_math.h"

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

// ---------------------------------------------------------------- scene rendering
struct qv_actor;
struct qv_material;
struct qv_order_table;

// Called after a model is drawn with the screen rectangle {x0, y0, x1, y1}
// it covered, clamped to the colour buffer and relative to its origin.
using qv_render_bounds_cbfn = int (*)(qv_actor* actor, qv_model* model, qv_material* material, qv_order_table* table,
                                      uint8_t style, const qv_matrix4* model_to_screen, const int32_t* rect);

// One render: begin with the world, camera and output pixelmaps, add actor
// subtrees (any number), end. The z-buffer kind draws into the depth buffer;
// z-sort sends everything through the order tables; the hybrid kind sends
// only models that need blending there and draws the tables over the
// z-buffered picture at the end. The one-call forms draw every child of the
// world and do nothing without a renderer. A camera outside the world, or
// more than 15 levels below the root, is a failure: nothing is drawn until
// the next begin.
void QvZbSceneRenderBegin(qv_actor* world, qv_actor* camera, qv_pixelmap* colour, qv_pixelmap* depth);
void QvZbSceneRenderAdd(qv_actor* actor);
int QvZbSceneRenderEnd();  // the renderer's flush result
void QvZbSceneRender(qv_actor* world, qv_actor* camera, qv_pixelmap* colour, qv_pixelmap* depth);
void QvZsSceneRenderBegin(qv_actor* world, qv_actor* camera, qv_pixelmap* colour);
void QvZsSceneRenderAdd(qv_actor* actor);
int QvZsSceneRenderEnd();
void QvZsSceneRender(qv_actor* world, qv_actor* camera, qv_pixelmap* colour);
void QvZbsSceneRenderBegin(qv_actor* world, qv_actor* camera, qv_pixelmap* colour, qv_pixelmap* depth);
void QvZbsSceneRenderAdd(qv_actor* actor);
int QvZbsSceneRenderEnd();
void QvZbsSceneRender(qv_actor* world, qv_actor* camera, qv_pixelmap* colour, qv_pixelmap* depth);

// Draws one model under the renderer's current matrices; on_screen is the
// bounds-test answer (ACCEPT: wholly on screen). With use_callback set a
// model flagged for custom rendering goes to its callback, which draws it
// normally by calling back here with use_callback 0.
int QvModelRenderDefault(qv_actor* actor, qv_model* model, qv_material* material, qv_order_table* table, uint8_t style,
                         int32_t on_screen, int use_callback);
int QvModelRenderDefaultNoTable(qv_actor* actor, qv_model* model, qv_material* material, uint8_t style,
                                int32_t on_screen, int use_callback);
// ACCEPT, REJECT or PARTIAL for a box in the current model space (REJECT without a renderer).
int32_t QvBoundsViewClassify(const qv_bounds3* bounds);

// Sets of actors handed to the renderer at render begin. Enabling an actor
// already enabled does nothing; a full set is a failure ("too many enabled
// lights"). Horizon planes are kept but not drawn.
void QvLightEnable(qv_actor* light);
void QvLightDisable(qv_actor* light);
void QvClipPlaneEnable(qv_actor* plane);
void QvClipPlaneDisable(qv_actor* plane);
void QvHorizonPlaneEnable(qv_actor* plane);
void QvHorizonPlaneDisable(qv_actor* plane);
qv_actor* QvEnvironmentSet(qv_actor* environment);  // the previous one

// Callbacks answer the previous one. The mode forms fail ("... called before
// QvZbBegin") unless their render mode is begun.
qv_render_bounds_cbfn QvZbSetRenderBoundsCallback(qv_render_bounds_cbfn callback);
qv_render_bounds_cbfn QvZsSetRenderBoundsCallback(qv_render_bounds_cbfn callback);
qv_render_bounds_cbfn QvSetRenderBoundsCallback(qv_render_bounds_cbfn callback);
