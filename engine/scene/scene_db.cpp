// Scene database begin and end, its anchor, the default model and the renderer slot.
#include <cstring>

#include "engine/core/qv_device.h"
#include "engine/render/qv_renderer.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/scene_local.h"

// Holds the scene database's one state block and runs its lifetime on two levels. QvDbBegin sets
// up the anchor, resource classes, registries and default objects, and QvDbEnd takes them down.
// Within that span QvRendererBegin fills the renderer slot, looks up the geometry formats and
// prepares the default and registered objects; RendererRelease undoes that preparation before it
// frees the renderer. The render modes sit on top: ModeBegin makes a renderer when no mode is on,
// and ModeEnd releases it once no mode bit is left.
QvDbState gQvDb;

namespace {

// The last field is the alignment: 32 bytes for prepared models and order tables, 0 where the
// class asks for none.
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

// Begin and end both pass this list, so the classes removed are the same static records that were
// added.
qv_resource_class** ClassPointers() {
  static qv_resource_class* p[kClassCount];
  for (int i = 0; i < kClassCount; i++) p[i] = &gClasses[i];
  return p;
}

// The unit cube drawn where nothing else gives a model: its wire frame shows
// the six sides without their diagonals.
qv_model* DefaultModelCreate() {
  // Corners 0-3 are the z = 1 side and 4-7 lie behind them in the same order, so i & 3 picks u and
  // i < 4 picks v. Corner 6 gets u = kU[2] = 0.99 and v = 0.
  static const float kCorner[8][3] = {{-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1},
                                      {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};
  static const float kU[4] = {0, 0.99f, 0.99f, 0};
  static const uint16_t kFaces[12][3] = {{0, 1, 2}, {0, 2, 3}, {0, 4, 5}, {0, 5, 1}, {1, 5, 6}, {1, 6, 2},
                                         {2, 6, 7}, {2, 7, 3}, {3, 7, 4}, {3, 4, 0}, {4, 7, 6}, {4, 6, 5}};
  qv_model* m = QvModelAllocate(nullptr, 8, 12);
  if (!m) return nullptr;
  // Points at a string literal, so the name must not be written to or freed through this field.
  m->identifier = const_cast<char*>("default_model");
  for (int i = 0; i < 8; i++) {
    std::memcpy(m->vertices[i].p.v, kCorner[i], sizeof kCorner[i]);
    m->vertices[i].map = {{kU[i & 3], i < 4 ? 0.99f : 0.0f}};
  }
  for (int f = 0; f < 12; f++) {
    std::memcpy(m->faces[f].vertices, kFaces[f], sizeof kFaces[f]);
    m->faces[f].smoothing = 1;
    // Faces come in pairs that split one side, and each hides the shared diagonal. Face 0 (0, 1,
    // 2) hides its edge 2-0 and face 1 (0, 2, 3) its edge 0-2. Reordering kFaces would hide real
    // cube edges instead.
    m->faces[f].flags = (f & 1) ? QV_FACEF_HIDE_EDGE_01 : QV_FACEF_HIDE_EDGE_20;
  }
  // Keeps the source arrays after preparation; without them the cube could not be prepared again
  // for a later renderer.
  m->flags = QV_MODF_UPDATEABLE;
  return m;
}

// The built-in order table: its buckets are static and exist for the
// database only while a renderer does.
qv_bucket_entry* gDefaultBuckets[kQvDefaultOrderTableSize];
qv_order_table gDefaultTable;

qv_order_table* DefaultTableReset() {
  // The buckets are static and outlive a renderer, so entries left from an earlier one are wiped
  // here.
  memset(gDefaultBuckets, 0, sizeof gDefaultBuckets);
  gDefaultTable = {};
  gDefaultTable.buckets = gDefaultBuckets;
  gDefaultTable.size = kQvDefaultOrderTableSize;
  gDefaultTable.min_z = 1.0f;
  gDefaultTable.max_z = 10.0f;
  gDefaultTable.sort_type = QV_SORT_AVERAGE;
  QvZsOrderTableUpdate(&gDefaultTable);
  return &gDefaultTable;
}

// Carries fn through the enumeration's void* argument and casts it back to the same type before
// the call. Callers name T explicitly, which lets a captureless lambda convert to the function
// pointer.
template <typename T>
void EachRegistered(qv_registry* registry, void (*fn)(T*)) {
  QvRegistryEnum(
      registry, nullptr,
      [](void* item, void* arg) {
        reinterpret_cast<void (*)(T*)>(arg)(static_cast<T*>(item));
        return 0;
      },
      reinterpret_cast<void*>(fn));
}

qv_geometry_format* FormatFind(qv_renderer* r, int32_t type, int* code) {
  qv_object* found = nullptr;
  *code = QvGeometryFormatFind(&found, QvObj(r), QvObj(r->facility), FLOAT, type);
  return reinterpret_cast<qv_geometry_format*>(found);
}

// Releases everything prepared for the renderer, then the renderer itself.
void RendererRelease() {
  EachRegistered<qv_pixelmap>(&gQvDb.tables, QvBufferClearPrepared);
  EachRegistered<qv_pixelmap>(&gQvDb.maps, QvBufferClearPrepared);
  EachRegistered<qv_material>(&gQvDb.materials, QvMaterialClearPrepared);
  EachRegistered<qv_model>(&gQvDb.models, QvModelReleaseRendererState);
  QvMaterialClearPrepared(gQvDb.default_material);
  if (gQvDb.default_model) QvModelClearPrepared(gQvDb.default_model);
  gQvDb.default_table = nullptr;
  gQvDb.inherited_default_table = nullptr;
  gQvDb.interleave_table = nullptr;
  gQvDb.v1_model = nullptr;
  // The slot is emptied before the renderer is freed, so gQvDb never points at a renderer being
  // destroyed. The clearing above has to come first, while the renderer holding the stored state
  // still exists.
  qv_renderer* r = gQvDb.renderer;
  gQvDb.renderer = nullptr;
  if (r) r->head.dispatch->free(QvObj(r));
}

// The word is replaced, not added to, so one mode is on at a time. Beginning z-sort (2) during
// z-buffer (1) keeps the renderer and leaves 2; QvZbEnd then changes nothing, and QvZsEnd brings
// the word to 0 and releases the renderer.
void ModeBegin(uint32_t bits) {
  if (!gQvDb.mode_bits && QvRendererBegin(QvDevLastBeginQuery(), nullptr) != QV_OK)
    QvFailure("Failed to load renderer\n");
  gQvDb.mode_bits = bits;
}

int ModeEnd(uint32_t bit) {
  gQvDb.mode_bits &= ~bit;
  if (gQvDb.mode_bits || !gQvDb.renderer) return QV_OK;
  RendererRelease();
  return QV_OK;
}

}  // namespace

int QvDbBegin() {
  if (gQvDb.begun) return QV_ERR_ALREADY_BEGUN;
  gQvDb = {};
  gQvDb.begun = 1;
  gQvDb.anchor = QvResAllocate(nullptr, 0, QV_MEMORY_ANCHOR);
  // Classes are registered before the default material and model are made, since those allocate
  // from them.
  QvResClassAddMany(ClassPointers(), kClassCount);
  QvRegistryNew(&gQvDb.models);
  QvRegistryNew(&gQvDb.materials);
  QvRegistryNew(&gQvDb.maps);
  QvRegistryNew(&gQvDb.tables);
  DefaultMaterialCreate();
  gQvDb.default_model = DefaultModelCreate();
  gQvDb.max_lights = 16;
  gQvDb.light_name = "light";
  gQvDb.max_clip_planes = 6;
  gQvDb.clip_plane_name = "clip plane";
  gQvDb.max_horizon_planes = 6;
  gQvDb.horizon_plane_name = "horizon plane";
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
  QvSceneRenderForgetBox();
  // Frees the default objects and whatever else was allocated under the anchor, while the resource
  // classes are still registered.
  if (gQvDb.anchor) QvResFree(gQvDb.anchor);
  QvResClassRemoveMany(ClassPointers(), kClassCount);
  gQvDb = {};
  return QV_OK;
}

void* QvDbAnchor() { return gQvDb.anchor; }
qv_model* QvDbDefaultModel() { return gQvDb.default_model; }

int QvRendererBegin(qv_pixelmap* destination, qv_renderer* renderer) {
  if (!renderer) {
    qv_object* facility = nullptr;
    if (int code = QvRendererFacilityFind(&facility, destination, FLOAT)) return code;
    // The second, zeroed entry ends the list; without a destination the first is zero too and the
    // list is empty.
    qv_token_value tv[2] = {};
    if (destination) tv[0] = {DESTINATION_O, QvValuePointer(destination)};
    auto* f = reinterpret_cast<qv_renderer_facility*>(facility);
    if (int code = QvRendererFacilityDispatch(f)->rendererNew(f, &renderer, tv)) return code;
  }
  // Set before the updates below, because they prepare objects for the current renderer and do
  // nothing useful while the slot is empty.
  gQvDb.renderer = renderer;
  int code = QV_OK;
  gQvDb.v1_model = FormatFind(renderer, GEOMETRY_V1_MODEL, &code);
  if (code) return code;
  gQvDb.v1_buckets = FormatFind(renderer, GEOMETRY_V1_BUCKETS, &code);
  gQvDb.lighting = FormatFind(renderer, GEOMETRY_LIGHTING, &code);
  if (code) return code;
  if (gQvDb.default_model) QvModelUpdate(gQvDb.default_model, QV_MODU_ALL);
  QvMaterialUpdate(gQvDb.default_material, QV_MATU_ALL);
  gQvDb.default_table = DefaultTableReset();
  gQvDb.interleave_table = nullptr;
  // Goes from what is referred to towards what refers to it: materials point at tables and maps,
  // and model faces point at materials.
  EachRegistered<qv_pixelmap>(&gQvDb.tables, [](qv_pixelmap* p) { QvTableUpdate(p, 0x7FFF); });
  EachRegistered<qv_pixelmap>(&gQvDb.maps, [](qv_pixelmap* p) { QvMapUpdate(p, 0x0FFF); });
  EachRegistered<qv_material>(&gQvDb.materials, [](qv_material* m) { QvMaterialUpdate(m, QV_MATU_ALL); });
  EachRegistered<qv_model>(&gQvDb.models, [](qv_model* m) { QvModelUpdate(m, QV_MODU_ALL); });
  return QV_OK;
}

int QvRendererEnd() {
  if (!gQvDb.renderer) return QV_ERR_FAILED;
  RendererRelease();
  return QV_OK;
}

void QvZbBegin(int32_t, int32_t) { ModeBegin(QV_DBMODE_ZB); }

void QvZsBegin(int32_t, void* heap, uint32_t heap_size) {
  ModeBegin(QV_DBMODE_ZS);
  // Set on each begin, even when a renderer already exists, so the caller's new memory replaces
  // the old. The block remains the caller's.
  gQvDb.heap = {static_cast<uint8_t*>(heap), heap_size, 0};
}

void QvZbsBegin(int32_t, int32_t, void* heap, uint32_t heap_size) {
  ModeBegin(QV_DBMODE_ZBS);
  gQvDb.heap = {static_cast<uint8_t*>(heap), heap_size, 0};
}

int QvZbEnd() { return ModeEnd(QV_DBMODE_ZB); }
int QvZsEnd() { return ModeEnd(QV_DBMODE_ZS); }
int QvZbsEnd() { return ModeEnd(QV_DBMODE_ZBS); }
uint32_t QvDbModeQuery() { return gQvDb.mode_bits; }

qv_renderer* QvRendererQuery() { return gQvDb.renderer; }
