// The software renderer driver "SOFTRNDF": its device, the renderer facility
// "Default-Renderer-Float" with its geometry formats, renderer objects and
// their slots, the "V1Buckets" draw of order tables and the screen-depth bias.
#include <cstring>

#include "engine/math/qv_convert.h"
#include "engine/softrend/pipeline_local.h"
#include "engine/softrend/softrend_local.h"

// Builds the driver's object tree and routes its dispatch tables to the pipeline, the state code
// and the primitive library. SoftRendDriverBegin makes the device, which gets one facility holding
// four geometry formats, and RendererNew later adds renderers to that facility. Freeing runs down
// the same tree, each container emptying its list before its own memory goes. Matrix changes made
// through the renderer slots must invalidate the caches defined here, because the transform code
// reuses its matrices while the flags are set.
qv_softrend_caches gQvSoftRendCaches;

namespace {

// Added to the screen depth of projected vertices; zero means no shift.
qv_scalar gScreenZBias = 0.0f;
// Both tokens are 0 until SoftRendDriverBegin creates them.
int32_t gPrimitiveStateToken = 0;
int32_t gRecalcBitsToken = 0;

// Fills table slots that have no implementation: it reports failure and touches nothing. The
// template parameter lets one body serve slots of different object types.
template <typename T>
int UnsupportedAs(T*) {
  return QV_ERR_FAILED;
}

// ---------------------------------------------------------------- device

qv_softrend_device* gDevice = nullptr;

void FacilityFree(qv_renderer_facility* f);

// Takes each facility off the list and frees it directly. Going through the facility's dispatch
// slot would try to remove it from the device a second time.
void DeviceFree(qv_object* self) {
  auto* dev = reinterpret_cast<qv_softrend_device*>(self);
  qv_object* o = nullptr;
  while (QvContainerDispatch(QvContainer(dev))->removeFront(QvContainer(dev), &o) == QV_OK)
    if (o) FacilityFree(reinterpret_cast<qv_renderer_facility*>(o));
  // Another device may have become the current one, so the pointer is cleared only when it names
  // this device.
  if (gDevice == dev) gDevice = nullptr;
  // After this reset the template getters return null until templates are made again.
  SoftRendTemplatesGet() = {};
  QvResFree(dev);
}
int32_t DeviceType(qv_object*) { return DEVICE; }
int DeviceIsType(qv_object*, int32_t t) { return t == OBJECT || t == OBJECT_CONTAINER || t == DEVICE; }
int32_t DeviceSpace(qv_object*) { return sizeof(qv_softrend_device); }
qv_tv_template* DeviceTemplate(qv_object*) { return SoftRendTemplatesGet().device; }
// T must have a list member and start with its container head, since the pointer is merely
// reinterpreted.
template <typename T>
qv_object_list* ListOf(qv_object_container* self) {
  return reinterpret_cast<T*>(self)->list;
}

constexpr qv_object_container_dispatch kDeviceTable =
    QvContainerDispatchMake(QvObjectDispatchMake(DeviceFree, SoftRendIdentifier, DeviceType, DeviceIsType,
                                                 SoftRendDevice, DeviceSpace, DeviceTemplate),
                            ListOf<qv_softrend_device>);

// ---------------------------------------------------------------- geometry formats

int32_t FormatSpace(qv_object*) { return sizeof(qv_geometry_format); }
qv_tv_template* FormatTemplate(qv_object*) { return SoftRendTemplatesGet().format; }
void FormatFree(qv_object* self) { QvResFree(self); }

template <int32_t kClass>
int32_t FormatType(qv_object*) {
  return kClass;
}
// Answers true for the two general classes and for the one class the table was instantiated with.
template <int32_t kClass>
int FormatIsType(qv_object*, int32_t t) {
  return t == OBJECT || t == GEOMETRY || t == kClass;
}
template <int32_t kClass>
constexpr qv_object_dispatch FormatObject() {
  return QvObjectDispatchMake(FormatFree, SoftRendIdentifier, FormatType<kClass>, FormatIsType<kClass>, SoftRendDevice,
                              FormatSpace, FormatTemplate);
}

int V1ModelRender(qv_geometry_format* f, qv_renderer* r, const qv_prepared_model* m, qv_renderer_state_stored* s,
                  int32_t type) {
  return QvPipeModelRender(QvObj(f), r, m, s, type, false);
}
// Differs from V1ModelRender only in passing true as the last argument.
int V1ModelRenderOnScreen(qv_geometry_format* f, qv_renderer* r, const qv_prepared_model* m,
                          qv_renderer_state_stored* s, int32_t type) {
  return QvPipeModelRender(QvObj(f), r, m, s, type, true);
}
// Fails without writing the output pointer, so a caller's variable keeps its old value.
int V1ModelStoredNew(qv_geometry_format*, qv_renderer*, qv_geometry_stored**, const qv_prepared_model*, int32_t,
                     qv_token_value*) {
  return QV_ERR_FAILED;
}

constexpr qv_geometry_v1_model_dispatch kV1ModelTable{
    FormatObject<GEOMETRY_V1_MODEL>(),
    V1ModelRender,
    UnsupportedAs<qv_geometry_format>,
    V1ModelRenderOnScreen,
    UnsupportedAs<qv_geometry_format>,
    V1ModelStoredNew,
    {UnsupportedAs<qv_geometry_format>, UnsupportedAs<qv_geometry_format>}};

// Walks the buckets far to near; consecutive entries sharing a stored state
// and a primitive type share one block.
int V1BucketsRender(qv_geometry_format*, qv_renderer* r, qv_bucket_entry** buckets, int32_t count) {
  // The primitive state is created on first use. If there is none, the call draws nothing and
  // still returns QV_OK.
  qv_primitive_state* ps = SoftRendPrimitiveState(r);
  if (!ps) return QV_OK;
  const qv_primitive_state_dispatch* d = QvPrimitiveStateDispatch(ps);
  qv_primitive_block* block = nullptr;
  qv_renderer_state_stored* stored = nullptr;
  int32_t type = 0;
  // Counts down from the last bucket, so a count of zero draws nothing and null buckets are passed
  // over by the inner loop.
  for (int32_t b = count - 1; b >= 0; --b) {
    for (qv_bucket_entry* e = buckets[b]; e; e = e->next) {
      // Entries with keys A, A, B, A open three blocks, since only neighbours are merged. The open
      // block carries over from one bucket to the next.
      if (!block || e->stored != stored || e->type != type) {
        // The old block ends before the restore below, so its work is finished while its own state
        // is still in force.
        if (block) d->renderEnd(ps, block);
        block = nullptr;
        // An entry without a stored state draws with whatever state is current, including one
        // restored for an earlier entry.
        if (e->stored) SoftRendStateRestore(r, e->stored, QV_PART_PRIMITIVE | QV_PART_DERIVED);
        int block_changed = 0, ranges_changed = 0;
        // When no block can be opened the entry is skipped, and the null block makes the next
        // entry try again even if its key is the same.
        if (d->renderBegin(ps, &block, &block_changed, &ranges_changed, 0, e->type) != QV_OK || !block) {
          block = nullptr;
          continue;
        }
        // The key is recorded only after a successful begin, so it describes the block that is
        // open.
        stored = e->stored;
        type = e->type;
      }
      block->draw(block, e->vertices[0], e->vertices[1], e->vertices[2]);
    }
  }
  // The loop closes a block only when a different one is needed, which leaves the last one to be
  // ended here.
  if (block) d->renderEnd(ps, block);
  return QV_OK;
}

constexpr qv_geometry_v1_buckets_dispatch kV1BucketsTable{FormatObject<GEOMETRY_V1_BUCKETS>(), V1BucketsRender,
                                                          V1BucketsRender};

// The format object plays no part; all the work happens in QvPipeLightVertices with the renderer's
// state.
int LightingRender(qv_geometry_format*, qv_renderer* r, const void* positions, const void* normals, const void* colours,
                   uint8_t* out, const int32_t* index, int32_t position_stride, int32_t normal_stride,
                   int32_t colour_stride, int32_t out_stride, int32_t count) {
  return QvPipeLightVertices(r, positions, normals, colours, out, index, position_stride, normal_stride, colour_stride,
                             out_stride, count);
}
constexpr qv_geometry_lighting_dispatch kLightingTable{FormatObject<GEOMETRY_LIGHTING>(), LightingRender,
                                                       LightingRender};

constexpr auto kU = UnsupportedAs<qv_geometry_format>;
constexpr qv_geometry_primitives_dispatch kPrimitivesTable{FormatObject<GEOMETRY_PRIMITIVES>(),
                                                           {kU, kU, kU, kU, kU, kU, kU}};

// Keeps the name pointer instead of copying the text, so it must outlive the format; the callers
// here pass string literals. Returns null when either the allocation or the linking fails.
qv_geometry_format* FormatNew(qv_renderer_facility* f, const char* name, const qv_object_dispatch* table) {
  auto* g = static_cast<qv_geometry_format*>(
      QvResAllocate(f->head.device, sizeof(qv_geometry_format), QV_MEMORY_OBJECT_DATA));
  if (!g) return nullptr;
  g->head = {table, name, f->head.device};
  g->facility = f;
  // A format that could not be linked would be out of reach of the facility's teardown, so it is
  // freed at once.
  if (QvContainerDispatch(QvContainer(f))->addFront(QvContainer(f), QvObj(g)) != QV_OK) {
    QvResFree(g);
    return nullptr;
  }
  return g;
}

// ---------------------------------------------------------------- renderer facility

int32_t FacilityType(qv_object*) { return RENDERER_FACILITY; }
int FacilityIsType(qv_object*, int32_t t) { return t == OBJECT || t == OBJECT_CONTAINER || t == RENDERER_FACILITY; }
int32_t FacilitySpace(qv_object*) { return sizeof(qv_renderer_facility); }
qv_tv_template* FacilityTemplate(qv_object*) { return SoftRendTemplatesGet().facility; }

// The device frees its facility; a free from outside goes the same way.
void FacilityFreeSlot(qv_object* self) {
  auto* f = reinterpret_cast<qv_renderer_facility*>(self);
  // Unlinking comes first, otherwise the device would later find a freed facility in its list.
  if (gDevice) QvContainerDispatch(QvContainer(gDevice))->remove(QvContainer(gDevice), self);
  FacilityFree(f);
}

void FacilityFree(qv_renderer_facility* f) {
  qv_object* o = nullptr;
  // Children are formats and renderers, each freed through its own table. A renderer's free calls
  // back into the facility to remove itself and lower the count, so the facility must stay
  // allocated until the loop ends.
  while (QvContainerDispatch(QvContainer(f))->removeFront(QvContainer(f), &o) == QV_OK)
    if (o) o->dispatch->free(o);
  QvResFree(f);
}

int RendererNew(qv_renderer_facility* f, qv_renderer** out, qv_token_value* tv);

constexpr qv_renderer_facility_dispatch kFacilityTable{
    QvContainerDispatchMake(QvObjectDispatchMake(FacilityFreeSlot, SoftRendIdentifier, FacilityType, FacilityIsType,
                                                 SoftRendDevice, FacilitySpace, FacilityTemplate),
                            ListOf<qv_renderer_facility>),
    +[](qv_renderer_facility*) { return int{QV_OK}; }, RendererNew};

// Returns a facility already linked to the device, or null with the partly built one released.
qv_renderer_facility* FacilityNew(qv_softrend_device* dev) {
  auto* f =
      static_cast<qv_renderer_facility*>(QvResAllocate(nullptr, sizeof(qv_renderer_facility), QV_MEMORY_OBJECT_DATA));
  if (!f) return nullptr;
  f->head = {&kFacilityTable.container.object, "Default-Renderer-Float", reinterpret_cast<qv_device*>(dev)};
  f->list = QvObjectListAllocate(dev);
  // Filled once per facility; each of its renderers points at this copy instead of owning one.
  SoftRendDefaultStateFill(&f->default_state);
  f->tmpl = SoftRendTemplatesGet().facility;
  // The chain stops at the first failure. Linking to the device is the last step, so a facility
  // that fails earlier is never visible in the device's list.
  bool ok = f->list && FormatNew(f, "V1Buckets", &kV1BucketsTable.object) &&
            FormatNew(f, "Primitives", &kPrimitivesTable.object) && FormatNew(f, "Lighting", &kLightingTable.object) &&
            FormatNew(f, "V1Model", &kV1ModelTable.object) &&
            QvContainerDispatch(QvContainer(dev))->addFront(QvContainer(dev), QvObj(f)) == QV_OK;
  if (!ok) {
    FacilityFree(f);
    return nullptr;
  }
  return f;
}

// ---------------------------------------------------------------- renderer

int32_t RendererType(qv_object*) { return RENDERER; }
int RendererIsType(qv_object*, int32_t t) { return t == OBJECT || t == RENDERER; }
int32_t RendererSpace(qv_object*) { return sizeof(qv_renderer); }
qv_tv_template* RendererTemplate(qv_object*) { return SoftRendTemplatesGet().renderer; }

// Writes the output pointer only on success. The library comes from the arguments or, failing
// that, from a search by destination.
int RendererNew(qv_renderer_facility* f, qv_renderer** out, qv_token_value* tv) {
  qv_pixelmap* destination = nullptr;
  qv_primitive_library* library = nullptr;
  SoftRendReadRendererNewArgs(tv, &destination, &library);
  if (!library) {
    qv_object* found = nullptr;
    // A failed search returns its own code before anything is allocated, so there is nothing to
    // undo.
    if (int code = QvPrimitiveLibraryFind(&found, destination, FLOAT)) return code;
    library = static_cast<qv_primitive_library*>(found);
    if (!library) return QV_ERR_FAILED;
  }
  auto* r = static_cast<qv_renderer*>(QvResAllocate(f->head.device, sizeof(qv_renderer), QV_MEMORY_OBJECT_DATA));
  if (!r) return QV_ERR_FAILED;
  // The renderer reports the facility's identifier as its own.
  r->head = {&kSoftRendRendererTable.container.object, f->head.identifier, f->head.device};
  r->facility = f;
  r->list = QvObjectListAllocate(r);
  r->library = library;
  r->default_state = &f->default_state;
  r->state.owner = r;
  r->state.hidden_surface.type = NONE;  // a part the state copies never touch
  // The plain free is enough here: the renderer is not in the facility's list and has not been
  // counted, both of which SoftRendRendererFree would try to reverse.
  if (!r->list || QvContainerDispatch(QvContainer(f))->addFront(QvContainer(f), QvObj(r)) != QV_OK) {
    QvResFree(r);
    return QV_ERR_FAILED;
  }
  qv_value parts{};
  // The library can only add parts to the mask; if the query fails, the mask stays as it was.
  if (library->dispatch->query(library, &parts, PARTS_U32) == QV_OK) r->state.valid_parts |= parts.u;
  // All mask bits are set, so defaults are requested for every part.
  SoftRendStateDefault(r, 0xFFFFFFFF);
  // Balanced by the decrement in SoftRendRendererFree.
  ++f->renderers;
  *out = r;
  return QV_OK;
}

int RendererStateStoredNew(qv_renderer* r, qv_renderer_state_stored** out, uint32_t mask, qv_token_value* tv) {
  return SoftRendStateStoredNew(r, out, mask, tv);
}

// Buffers belong to the primitive library, so this slot and the forwarding ones below need
// r->library to be set.
int RendererBufferStoredNew(qv_renderer* r, qv_buffer_stored** out, int32_t use, qv_pixelmap* pm, qv_token_value* tv) {
  return QvLibraryDispatch(r->library)->bufferStoredNew(r->library, out, use, pm, tv);
}
int RendererForward27(qv_renderer* r, void* a, void* b, void* c) {
  return QvLibraryDispatch(r->library)->forward3(r->library, a, b, c);
}
int RendererForward60(qv_renderer* r, void* a, void* b) {
  return QvLibraryDispatch(r->library)->forward2(r->library, a, b);
}
int RendererFlush(qv_renderer* r, int wait) { return QvLibraryDispatch(r->library)->flush(r->library, wait); }

// Model matrix operations: each leaves the matrix-derived caches invalid.
void ModelToViewSet(qv_renderer* r, const qv_matrix34* m, const qv_matrix34* base) {
  // The product is built in a local, so either operand may point at the live matrix. With row
  // vectors, m acts on a point before base does.
  qv_matrix34 product;
  QvMatrix34Mul(&product, m, base);
  r->state.matrix.model_to_view = product;
  // An arbitrary factor may scale or shear, so the length-preserving hint cannot be kept. The eye
  // is then taken from the general inverse instead of the transpose shortcut.
  r->state.matrix.model_to_view_hint = NONE;
  SoftRendMatrixCachesInvalidate();
}
qv_matrix34 FromFixed(const int32_t* m) {
  qv_matrix34 out;
  // Twelve values in row order: index 7 lands in row 2, column 1, and indices 9 to 11 form the
  // translation row.
  for (int i = 0; i < 12; ++i) out.m[i / 3][i % 3] = FixedToFloat(m[i]);
  return out;
}
int ModelMul(qv_renderer* r, const qv_matrix34* m) {
  qv_matrix34 base = r->state.matrix.model_to_view;
  ModelToViewSet(r, m, &base);
  return QV_OK;
}
int ModelMulFixed(qv_renderer* r, const int32_t* m) {
  qv_matrix34 f = FromFixed(m);
  return ModelMul(r, &f);
}
// Combines m with the matrix saved in stack[0] and discards the current one. The stack depth stays
// the same, so the saved matrix can serve again; an empty stack is reported before anything
// changes.
int ModelPopPushMul(qv_renderer* r, const qv_matrix34* m) {
  if (r->stack_depth <= 0) return QV_ERR_STACK_EMPTY;
  ModelToViewSet(r, m, &r->stack[0].matrix.model_to_view);
  return QV_OK;
}
int ModelPopPushMulFixed(qv_renderer* r, const int32_t* m) {
  qv_matrix34 f = FromFixed(m);
  return ModelPopPushMul(r, &f);
}
int ModelInvert(qv_renderer* r) {
  // The inverse is written over the live matrix, so the source has to be a copy.
  qv_matrix34 source = r->state.matrix.model_to_view;
  // The hint is left as it is on both paths: the inverse of a length-preserving matrix preserves
  // length too.
  if (r->state.matrix.model_to_view_hint == LENGTH_PRESERVING)
    QvMatrix34LPInverse(&r->state.matrix.model_to_view, &source);
  else
    QvMatrix34Inverse(&r->state.matrix.model_to_view, &source);
  SoftRendMatrixCachesInvalidate();
  return QV_OK;
}

// The box classification belongs to the geometry pipeline's matrix cache.
int BoundsTest(qv_renderer* r, int32_t* result, const qv_bounds3* bounds) {
  *result = QvPipeBoundsTest(&r->state, bounds);
  return QV_OK;
}
int BoundsTestFixed(qv_renderer* r, int32_t* result, const int32_t* bounds) {
  *result = QvPipeBoundsTestFixed(&r->state, bounds);
  return QV_OK;
}

constexpr auto kRU = UnsupportedAs<qv_renderer>;

}  // namespace

// The entries are positional, so each function must stay at the place of its slot; unsupported
// slots are filled with kRU to hold the order.
const qv_renderer_dispatch kSoftRendRendererTable{
    QvContainerDispatchMake(QvObjectDispatchMake(SoftRendRendererFree, SoftRendIdentifier, RendererType, RendererIsType,
                                                 SoftRendDevice, RendererSpace, RendererTemplate),
                            ListOf<qv_renderer>),
    +[](qv_renderer*) { return int{QV_OK}; },
    RendererStateStoredNew,
    kRU,
    RendererBufferStoredNew,
    RendererForward27,
    SoftRendPartSet,
    SoftRendPartSetMany,
    SoftRendPartQuery,
    SoftRendPartQueryBuffer,
    SoftRendPartQueryMany,
    SoftRendPartQueryManySize,
    SoftRendPartQueryAll,
    SoftRendPartQueryAllSize,
    SoftRendPartIndexQuery,
    ModelMul,
    ModelMulFixed,
    ModelPopPushMul,
    ModelPopPushMulFixed,
    ModelInvert,
    SoftRendStatePush,
    SoftRendStatePop,
    SoftRendStateSave,
    SoftRendStateRestore,
    SoftRendStateMask,
    SoftRendStateDefault,
    BoundsTest,
    BoundsTestFixed,
    {kRU, kRU, kRU, kRU, kRU, kRU, kRU, kRU, kRU},
    RendererFlush,
    RendererForward60,
    {kRU, kRU},
};

// Leaves the facility's list before the memory is released, so the list never holds a dead
// renderer. A renderer without a facility is simply freed.
void SoftRendRendererFree(qv_object* self) {
  auto* r = reinterpret_cast<qv_renderer*>(self);
  if (qv_renderer_facility* f = r->facility) {
    QvContainerDispatch(QvContainer(f))->remove(QvContainer(f), self);
    --f->renderers;
  }
  QvResFree(r);
}

// This getter and the next work for every object kind here because each one begins with the same
// head.
const char* SoftRendIdentifier(qv_object* self) { return reinterpret_cast<qv_object_head*>(self)->identifier; }
qv_device* SoftRendDevice(qv_object* self) { return reinterpret_cast<qv_object_head*>(self)->device; }

// Creates the primitive state on first request and keeps it in the renderer's state. Returns null
// without a library or when creation fails; a failure is not remembered, so the next call tries
// again.
qv_primitive_state* SoftRendPrimitiveState(qv_renderer* r) {
  if (r->state.primitive || !r->library) return r->state.primitive;
  qv_primitive_state* ps = nullptr;
  if (QvLibraryDispatch(r->library)->stateNew(r->library, &ps) != QV_OK || !ps) return nullptr;
  // Attaches the new state to the renderer as a resource.
  QvResAdd(r, ps);
  r->state.primitive = ps;
  return ps;
}

int32_t SoftRendPrimitiveStateToken() { return gPrimitiveStateToken; }
int32_t SoftRendRecalcBitsToken() { return gRecalcBitsToken; }

void SoftRendScreenZBiasSet(uint32_t level) {
  // Levels 1 to 6 shift depth by -1.5 per level, so level 2 gives -3 and level 6 gives -9; 0 and
  // anything above 6 turn the shift off. The transforms read the value once per group, so a change
  // takes effect from the next group.
  gScreenZBias = level >= 1 && level <= 6 ? -1.5f * static_cast<float>(level) : 0.0f;
}
qv_scalar SoftRendScreenZBias() { return gScreenZBias; }

// Ignores its argument. Returns null on failure, with the device released again.
qv_device* SoftRendDriverBegin(const char*) {
  gPrimitiveStateToken = QvTokenCreate("PRIMITIVE_STATE_O", OBJECT);
  gRecalcBitsToken = QvTokenCreate("RECALC_BITS_U32", UINT_32);
  auto* dev =
      static_cast<qv_softrend_device*>(QvResAllocate(nullptr, sizeof(qv_softrend_device), QV_MEMORY_OBJECT_DATA));
  if (!dev) return nullptr;
  // The device names itself as its device, so SoftRendDevice gives the right answer for it as
  // well.
  dev->head = {&kDeviceTable.object, "SOFTRNDF", reinterpret_cast<qv_device*>(dev)};
  dev->list = QvObjectListAllocate(dev);
  dev->driver = QvResAllocate(dev, 0, QV_MEMORY_DRIVER);
  // At this point gDevice is not set and no facility exists, so freeing the resource is enough.
  if (!dev->list || !SoftRendTemplatesMake(dev)) {
    QvResFree(dev);
    return nullptr;
  }
  dev->tmpl = SoftRendTemplatesGet().device;
  gDevice = dev;
  if (!FacilityNew(dev)) {
    // By now gDevice and the templates are set, so the full teardown is needed to reset both along
    // with the memory.
    DeviceFree(QvObj(dev));
    return nullptr;
  }
  return reinterpret_cast<qv_device*>(dev);
}
