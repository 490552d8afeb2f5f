// Scene database begin and end, its anchor, the default model and the renderer slot.
#include <cstring>

#include "engine/qv_material.h"
#include "engine/qv_model.h"
#include "engine/scene_state.h"

// Opens and closes the scene database, whose whole state is this one record. QvDbBegin clears it,
// then sets up the anchor, the resource classes, four registries and the default material and
// model; QvDbEnd takes these down and clears the record again. The begun flag guards both, so a
// second begin or an end without a begin returns an error and changes nothing. QvRendererBegin and
// QvRendererEnd fill and empty the renderer slot, and refresh or clear the default model on the
// way.
QvDbState gQvDb;

namespace {

qv_resource_class gClasses[] = {
    {0, "VERTICES", QV_MEMORY_VERTICES, nullptr, 0},
    {0, "FACES", QV_MEMORY_FACES, nullptr, 0},
    {0, "MODEL", QV_MEMORY_MODEL, nullptr, 0},
    {0, "MATERIAL", QV_MEMORY_MATERIAL, nullptr, 0},
    {0, "MATERIAL_INDEX", QV_MEMORY_MATERIAL_INDEX, nullptr, 0},
    {0, "ACTOR", QV_MEMORY_ACTOR, nullptr, 0},
    {0, "LIGHT", QV_MEMORY_LIGHT, nullptr, 0},
    {0, "CAMERA", QV_MEMORY_CAMERA, nullptr, 0},
    {0, "BOUNDS", QV_MEMORY_BOUNDS, nullptr, 0},
    {0, "CLIP_PLANE", QV_MEMORY_CLIP_PLANE, nullptr, 0},
    {0, "TRANSFORM", QV_MEMORY_TRANSFORM, nullptr, 0},
    {0, "ENABLED_ACTORS", QV_MEMORY_ENABLED_ACTORS, nullptr, 0},
    {0, "PREPARED_MODEL", QV_MEMORY_PREPARED_MODEL, nullptr, 32},
    {0, "ORDER_TABLE", QV_MEMORY_ORDER_TABLE, nullptr, 32},
};
constexpr int kClassCount = sizeof gClasses / sizeof gClasses[0];

qv_resource_class** ClassPointers() {
  static qv_resource_class* p[kClassCount];
  // Begin and end have to name the same entries. They do, because the table and this array are
  // both static and the addresses come out the same on each call.
  for (int i = 0; i < kClassCount; i++) p[i] = &gClasses[i];
  return p;
}

// The unit cube drawn where nothing else gives a model: its wire frame shows
// the six sides without their diagonals.
qv_model* DefaultModelCreate() {
  // Corners 4 to 7 repeat the x and y of corners 0 to 3 at z = -1, so i & 3 finds the same place
  // in either square.
  static const float kCorner[8][3] = {{-1, -1, 1}, {1, -1, 1},  {1, 1, 1},  {-1, 1, 1},
                                      {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};
  static const float kU[4] = {0, 0.99f, 0.99f, 0};
  static const uint16_t kFaces[12][3] = {{0, 1, 2}, {0, 2, 3}, {0, 4, 5}, {0, 5, 1}, {1, 5, 6}, {1, 6, 2},
                                         {2, 6, 7}, {2, 7, 3}, {3, 7, 4}, {3, 4, 0}, {4, 7, 6}, {4, 6, 5}};
  qv_model* m = QvModelAllocate(nullptr, 8, 12);
  if (!m) return nullptr;
  // The name is a string literal, so it must not be written to or freed through this pointer.
  m->identifier = const_cast<char*>("default_model");
  for (int i = 0; i < 8; i++) {
    std::memcpy(m->vertices[i].p.v, kCorner[i], sizeof kCorner[i]);
    m->vertices[i].map = {{kU[i & 3], i < 4 ? 0.99f : 0.0f}};
  }
  for (int f = 0; f < 12; f++) {
    std::memcpy(m->faces[f].vertices, kFaces[f], sizeof kFaces[f]);
    m->faces[f].smoothing = 1;
    // Faces come in pairs sharing a side's diagonal. In {0, 1, 2} and {0, 2, 3} it is edge 2-0 of
    // the even face and edge 0-1 of the odd one; a changed face table must keep this pattern.
    m->faces[f].flags = (f & 1) ? QV_FACEF_HIDE_EDGE_01 : QV_FACEF_HIDE_EDGE_20;
  }
  m->flags = QV_MODF_UPDATEABLE;
  return m;
}

}  // namespace

int QvDbBegin() {
  if (gQvDb.begun) return QV_ERR_ALREADY_BEGUN;
  gQvDb = {};
  // Set after the clear above, which would wipe it.
  gQvDb.begun = 1;
  gQvDb.anchor = QvResAllocate(nullptr, 0, QV_MEMORY_ANCHOR);
  QvResClassAddMany(ClassPointers(), kClassCount);
  QvRegistryNew(&gQvDb.models);
  QvRegistryNew(&gQvDb.materials);
  QvRegistryNew(&gQvDb.maps);
  QvRegistryNew(&gQvDb.tables);
  DefaultMaterialCreate();
  // Null if the allocation fails. The begin still succeeds, so users of the pointer test it first.
  gQvDb.default_model = DefaultModelCreate();
  return QV_OK;
}

int QvDbEnd() {
  if (!gQvDb.begun) return QV_ERR_NOT_BEGUN;
  gQvDb.begun = 0;
  // The registries are forgotten, not emptied of their items: those belong to
  // whoever loaded them. Their entries hang under the framework anchor.
  QvRegistryClear(&gQvDb.models);
  QvRegistryClear(&gQvDb.materials);
  QvRegistryClear(&gQvDb.maps);
  QvRegistryClear(&gQvDb.tables);
  if (gQvDb.anchor) QvResFree(gQvDb.anchor);
  // The classes stay registered until the anchor has been freed.
  QvResClassRemoveMany(ClassPointers(), kClassCount);
  gQvDb = {};
  return QV_OK;
}

int QvFullBegin() {
  QvBegin();
  return QvDbBegin();
}

int QvFullEnd() {
  // The test lets this be called when just the framework was begun.
  if (gQvDb.begun) QvDbEnd();
  return QvEnd();
}

void* QvDbAnchor() { return gQvDb.anchor; }
qv_model* QvDbDefaultModel() { return gQvDb.default_model; }

int QvRendererBegin(qv_pixelmap*, qv_renderer* renderer) {
  if (!renderer) return QV_ERR_UNSUPPORTED;
  gQvDb.renderer = renderer;
  if (gQvDb.default_model) QvModelUpdate(gQvDb.default_model, QV_MODU_ALL);
  return QV_OK;
}

int QvRendererEnd() {
  if (!gQvDb.renderer) return QV_ERR_FAILED;
  // Runs while the renderer slot is still filled.
  if (gQvDb.default_model) QvModelClearPrepared(gQvDb.default_model);
  gQvDb.renderer = nullptr;
  return QV_OK;
}

qv_renderer* QvRendererQuery() { return gQvDb.renderer; }

// Nothing is enabled for rendering yet, so nothing refers to an actor.
void QvDbForgetActor(qv_actor*) {}
