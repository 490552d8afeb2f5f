// The primitive library objects over the rasteriser core: the device and its
// library, primitive states holding the PRIMITIVE and OUTPUT parts (mapped onto
// a RasterState at each batch), and buffers converted once from pixelmaps.
//
// Alpha: a primitive's alpha is its PRIMITIVE opacity (times texel alpha). The
// vertices' word 10 is not asked for in true-colour output: for surface-coloured
// models it repeats the same opacity (which would apply it twice) and reads 0 at
// full opacity, while the extra lists that make effects translucent set only
// the PRIMITIVE opacity.
#include "drivers/rasteriser/raster_library.h"

#include <cstring>
#include <iterator>
#include <new>

#include "drivers/rasteriser/raster.h"
#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/render/qv_primitive_library.h"

namespace {

// Lets the engine drive the rasteriser through its object and token-value interfaces.
// RasterLibraryBegin builds a device holding one library and the templates that map tokens to
// record fields. Token calls only store values in a state's parts; RenderBegin then has Refresh
// turn those parts and the buffers they name into a RasterState, from which RasterBegin makes the
// block handed to the engine. Buffers are linked into a list on their library, so that freeing the
// device can run their destructors before the memory goes.
struct Library;

// Every record starts with the object head, the layout the engine reads.
struct Device {
  // The head has to stay the first member of each record: As and the reinterpret_casts treat a
  // pointer to the record as a pointer to its head.
  qv_object_head head;
  qv_object_list* list;
  qv_tv_template* tmpl;
};

struct Library {
  qv_object_head head;
  qv_object_list* list;
  qv_tv_template* tmpl;       // the library's own queries
  // One template serves both kinds because the identifier lies in the head, at the same offset in
  // either record.
  qv_tv_template* named;      // states and buffers: the identifier
  qv_tv_template* primitive;  // the PRIMITIVE part
  qv_tv_template* output;     // the OUTPUT part
  struct Buffer* buffers;     // live buffers: their texels are released with the device
};

// The PRIMITIVE part as set by material preparation and extra lists.
struct Primitive {
  int32_t colour;
  float opacity;  // 0..1, from OPACITY_F or OPACITY_X (0..255 in 16.16)
  int32_t modulate, blend, smooth, ztransparency;
  int32_t perspective_type, subdivide_tolerance, perspective, decal, dither_map, dither_colour;
  int32_t index_base, index_range;
  int32_t antialiasing, map_antialiasing, map_interpolation, mip_interpolation;
  int32_t width_limit, height_limit;
  int32_t fog;
  float fog_min, fog_max;
  int32_t fog_rgb;
  int32_t new_blend;
  void* colour_map;
  void* index_shade;
  void* index_blend;
  void* index_fog;
  void* screen_door;
};

struct Output {
  void* colour_buffer;  // qv_pixelmap
  void* depth_buffer;   // qv_pixelmap, DEPTH_16
};

// The two parts are what callers set; raster and block are derived from them at each batch and
// hold nothing that must be kept. The last, offsets and scales fields describe the latest batch
// that began successfully, and mean nothing until begun is set.
struct State {
  qv_object_head head;
  Library* library;
  Primitive primitive;
  Output output;
  RasterState raster;
  RasterBlock block;
  qv_primitive_block last;  // the previous batch's masks, for block-changed
  float offsets[16], scales[16];
  bool begun;
};

struct Buffer {
  qv_object_head head;
  Library* library;
  Buffer *prev, *next;  // the library's live buffers
  int32_t use;          // COLOUR_MAP_O for maps, anything else for tables
  qv_pixelmap* pixelmap;
  // Points into the pixelmap's memory without owning it, so the pixelmap must outlive its use by
  // the buffer.
  RasterSurface surface;  // the pixelmap's pixels, read in place (tables)
  RasterTexture texture;  // maps: converted texels
  int code;               // of the last conversion
  // What the conversion was made from; a change converts again.
  void* seen_pixels;
  uint16_t seen_width, seen_height;
  uint8_t seen_type;
};

// Opaque white, untextured, with no blending or fog. StateNew and StateDefault both assign this
// whole record, so a new field needs its default here as well. Designated initialisers must follow
// the declaration order of Primitive.
constexpr Primitive kPrimitiveDefault = {
    .colour = 0xFFFFFF,
    .opacity = 1.0f,
    .modulate = 0,
    .blend = 0,
    .smooth = 0,
    .ztransparency = 0,
    .perspective_type = NONE,
    .subdivide_tolerance = 0,
    .perspective = 0,
    .decal = 0,
    .dither_map = 0,
    .dither_colour = 0,
    .index_base = 0,
    .index_range = 255,
    .antialiasing = NONE,
    .map_antialiasing = NONE,
    .map_interpolation = NONE,
    .mip_interpolation = NONE,
    .width_limit = WRAP,
    .height_limit = WRAP,
    .fog = NONE,
    .fog_min = 0.0f,
    .fog_max = 1.0f,
    .fog_rgb = 0,
    .new_blend = 0,
    .colour_map = nullptr,
    .index_shade = nullptr,
    .index_blend = nullptr,
    .index_fog = nullptr,
    .screen_door = nullptr,
};

// An unchecked cast: the caller must already know which record the pointer leads to.
template <typename T>
T* As(void* o) {
  return static_cast<T*>(o);
}

// ---------------------------------------------------------------- object slots
void FreeState(qv_object* self) {
  // Make builds the record by placement new in resource memory, so its destructor has to be called
  // by hand before that memory is released.
  As<State>(self)->~State();
  QvResFreeNoCallback(self);
}
void FreeBuffer(qv_object* self) {
  Buffer* b = As<Buffer>(self);
  // A buffer with no prev is the head of the list, in which case the library's pointer moves on to
  // next. Unlinking comes first because the links are gone once the record is destroyed.
  if (b->prev)
    b->prev->next = b->next;
  else if (b->library->buffers == b)
    b->library->buffers = b->next;
  if (b->next) b->next->prev = b->prev;
  b->~Buffer();
  QvResFreeNoCallback(self);
}
// The library goes with its device (its resource parent).
void FreeLibrary(qv_object* self) {
  // Each FreeBuffer call unlinks the head it is given and so advances lib->buffers, which is what
  // ends the loop. The library record must still be intact while that happens.
  Library* lib = As<Library>(self);
  while (lib->buffers) FreeBuffer(reinterpret_cast<qv_object*>(lib->buffers));
  QvResFreeNoCallback(self);
}
// Declared early because kDeviceTable needs its address, while its body in turn calls through
// kDeviceTable.
void FreeDevice(qv_object* self);
const char* Identifier(qv_object* self) { return As<qv_object_head>(self)->identifier; }
qv_device* DeviceOf(qv_object* self) { return As<qv_object_head>(self)->device; }

int32_t DeviceType(qv_object*) { return DEVICE; }
int32_t LibraryType(qv_object*) { return PRIMITIVE_LIBRARY; }
int32_t StateType(qv_object*) { return PRIMITIVE_STATE; }
int32_t BufferType(qv_object*) { return BUFFER_STORED; }
// Each IsType accepts the object's own type and its base types; the device and library also answer
// to OBJECT_CONTAINER, since they carry a list, whereas states and buffers do not.
int DeviceIsType(qv_object*, int32_t t) { return t == OBJECT || t == OBJECT_CONTAINER || t == DEVICE; }
int LibraryIsType(qv_object*, int32_t t) { return t == OBJECT || t == OBJECT_CONTAINER || t == PRIMITIVE_LIBRARY; }
int StateIsType(qv_object*, int32_t t) { return t == OBJECT || t == PRIMITIVE_STATE; }
int BufferIsType(qv_object*, int32_t t) { return t == OBJECT || t == BUFFER_STORED; }
int32_t DeviceSpace(qv_object*) { return sizeof(Device); }
int32_t LibrarySpace(qv_object*) { return sizeof(Library); }
int32_t StateSpace(qv_object*) { return sizeof(State); }
int32_t BufferSpace(qv_object*) { return sizeof(Buffer); }
qv_tv_template* DeviceTemplate(qv_object* self) { return As<Device>(self)->tmpl; }
qv_tv_template* LibraryTemplate(qv_object* self) { return As<Library>(self)->tmpl; }
// Describes the state object itself, which is just its identifier. Values inside the parts go
// through the templates chosen by PartOf.
qv_tv_template* StateTemplate(qv_object* self) { return As<State>(self)->library->named; }
qv_tv_template* BufferTemplate(qv_object* self) { return As<Buffer>(self)->library->named; }
qv_object_list* DeviceList(qv_object_container* self) { return As<Device>(self)->list; }
qv_object_list* LibraryList(qv_object_container* self) { return As<Library>(self)->list; }

// ---------------------------------------------------------------- buffers
RasterSurface SurfaceOf(const qv_pixelmap* pm) {
  RasterSurface s;
  // A missing pixelmap, or one without pixels, gives a default surface and no error, so Refresh
  // can pass in buffer slots that were never set.
  if (!pm || !pm->pixels) return s;
  const intptr_t bpp = QvPixelTypeBpp(pm->type);
  // Moves from the start of the memory to the pixelmap's origin. With base (2, 3), rows of 1280
  // bytes and 2 bytes a pixel this adds 3 * 1280 + 2 * 2 = 3844 bytes. The casts widen the
  // products before they are formed.
  s.pixels = static_cast<uint8_t*>(pm->pixels) + static_cast<intptr_t>(pm->base_y) * pm->row_bytes +
             static_cast<intptr_t>(pm->base_x) * bpp;
  s.row_bytes = pm->row_bytes;
  s.width = pm->width;
  s.height = pm->height;
  s.type = pm->type;
  const qv_pixelmap* map = pm->map;
  // A map in any other pixel type is ignored, leaving the surface without a palette.
  if (map && map->pixels && (map->type == RASTER_RGBX_888 || map->type == RASTER_RGB_565)) {
    const RasterSurface palette = SurfaceOf(map);
    s.palette = palette.pixels;
    // A palette is one row of entries or, as the game's palettes are, one
    // column of them whose rows lie back to back.
    const bool column = map->width == 1 && map->row_bytes == QvPixelTypeBpp(map->type);
    // A 1 x 256 map with no padding between rows counts 256 entries by its height; a 256 x 1 map
    // counts 256 by its width. A one-pixel column with padded rows is not contiguous and counts as
    // a single entry.
    s.palette_count = column ? map->height : map->width;
    s.palette_type = map->type;
  }
  return s;
}

int Convert(Buffer* b, qv_pixelmap* pm) {
  b->pixelmap = pm;
  b->surface = SurfaceOf(pm);
  // Recorded whether or not the conversion succeeds, so a pixelmap that failed is not tried again
  // at each batch until it changes.
  b->seen_pixels = pm->pixels;
  b->seen_width = pm->width;
  b->seen_height = pm->height;
  b->seen_type = pm->type;
  // Only colour maps get converted texels; tables are read through the surface and cannot fail
  // here. The code is kept because Refresh leaves out a map whose last conversion failed.
  b->code = b->use == COLOUR_MAP_O ? RasterTexturePrepare(&b->texture, b->surface) : 0;
  return b->code;
}

// Converts again when the pixelmap was re-pointed or resized since.
void Revalidate(Buffer* b) {
  const qv_pixelmap* pm = b->pixelmap;
  // Compares the pointer, size and type, not the texels. Pixels edited in place therefore reach a
  // colour map only through BufferUpdate, which converts unconditionally.
  if (pm->pixels != b->seen_pixels || pm->width != b->seen_width || pm->height != b->seen_height ||
      pm->type != b->seen_type)
    Convert(b, b->pixelmap);
}

int BufferUpdate(qv_buffer_stored* self, qv_pixelmap* pm, qv_token_value*) {
  Buffer* b = As<Buffer>(self);
  // Without a new pixelmap the current one is converted again, which picks up texels changed in
  // place.
  return Convert(b, pm ? pm : b->pixelmap);
}

const qv_buffer_stored_dispatch kBufferTable{
    QvObjectDispatchMake(FreeBuffer, Identifier, BufferType, BufferIsType, DeviceOf, BufferSpace, BufferTemplate),
    BufferUpdate};

// A buffer of this library named by a part, else NULL.
Buffer* BufferFrom(void* object) {
  Buffer* b = As<Buffer>(object);
  // The address of the dispatch table serves as the type check. It is read through the object's
  // head, so a non-null argument must point to a live object.
  return b && b->head.dispatch == &kBufferTable.object ? b : nullptr;
}

// ---------------------------------------------------------------- primitive states
// What the parts ask of the rasteriser, with the buffers brought up to date.
void Refresh(State* s) {
  const Primitive& p = s->primitive;
  RasterState& rs = s->raster;
  // Taken afresh each time, so a colour or depth pixelmap that was re-pointed since the last batch
  // is followed without the state being set again.
  rs.colour = SurfaceOf(static_cast<const qv_pixelmap*>(s->output.colour_buffer));
  rs.depth = SurfaceOf(static_cast<const qv_pixelmap*>(s->output.depth_buffer));
  // Gives the rasteriser a pointer into the Buffer record itself. It stays valid only while that
  // buffer lives, and an empty slot or an object of another kind yields null.
  auto table = [](void* object) -> const RasterSurface* {
    Buffer* b = BufferFrom(object);
    if (!b) return nullptr;
    Revalidate(b);
    return &b->surface;
  };
  rs.texture = nullptr;
  if (Buffer* map = BufferFrom(p.colour_map)) {
    Revalidate(map);
    // The result is checked after Revalidate, since that call may just have converted again and
    // failed. The batch is then drawn untextured, and RenderBegin does not report the failure.
    if (map->code == 0 && map->use == COLOUR_MAP_O) rs.texture = &map->texture;
  }
  auto address = [](int32_t limit) {
    // Any limit other than CLAMP or MIRROR wraps.
    return limit == CLAMP ? RASTER_CLAMP : limit == MIRROR ? RASTER_MIRROR : RASTER_WRAP;
  };
  rs.address_u = address(p.width_limit);
  rs.address_v = address(p.height_limit);
  rs.smooth = p.smooth != 0;
  rs.modulate = p.modulate != 0;
  rs.colour_key = p.ztransparency != 0;
  rs.blend = p.blend != 0;
  rs.vertex_alpha = false;
  RasterSetOpacityUnit(&rs, p.opacity);
  rs.depth_test = true;
  // Depends on rs.blend, so it has to follow the line that sets it.
  rs.depth_write = !rs.blend;  // translucent surfaces leave what is behind them visible to later draws
  rs.fog = p.fog != NONE;
  rs.fog_min = p.fog_min;
  rs.fog_max = p.fog_max;
  // Drops the top byte: 0xFF102030 becomes 0x102030.
  rs.fog_rgb = static_cast<uint32_t>(p.fog_rgb) & 0xFFFFFFu;
  rs.shade_table = table(p.index_shade);
  rs.blend_table = table(p.index_blend);
  rs.fog_table = table(p.index_fog);
  rs.index_base = p.index_base;
  rs.index_range = p.index_range;
}

struct PartRecord {
  void* record;
  qv_tv_template* tmpl;
};
// Pairs a part's record with the template whose offsets are relative to that record; mixing the
// two would write to the wrong fields. An unknown part gives a null record, which the Part
// functions below turn into QV_ERR_FAILED.
PartRecord PartOf(qv_primitive_state* self, int32_t part) {
  State* s = As<State>(self);
  if (part == PRIMITIVE) return {&s->primitive, s->library->primitive};
  if (part == OUTPUT) return {&s->output, s->library->output};
  return {nullptr, nullptr};
}

int PartSet(qv_primitive_state* self, int32_t part, int32_t, int32_t t, qv_value value) {
  PartRecord p = PartOf(self, part);
  if (!p.record) return QV_ERR_FAILED;
  // The engine's change mask is discarded: Refresh rereads both parts at every batch, so a set has
  // nothing to mark as stale.
  uint32_t changed = 0;
  return QvTokenValueSet(p.record, &changed, t, value, p.tmpl);
}
int PartSetMany(qv_primitive_state* self, int32_t part, int32_t, const qv_token_value* tv, int32_t* pcount) {
  PartRecord p = PartOf(self, part);
  if (!p.record) return QV_ERR_FAILED;
  uint32_t changed = 0;
  return QvTokenValueSetMany(p.record, pcount, &changed, tv, p.tmpl);
}
int PartQuery(qv_primitive_state* self, int32_t part, int32_t, qv_value* value, int32_t t) {
  PartRecord p = PartOf(self, part);
  return p.record ? QvTokenValueQuery(value, nullptr, 0, t, p.record, p.tmpl) : QV_ERR_FAILED;
}
int PartQueryBuffer(qv_primitive_state* self, int32_t part, int32_t, qv_value* value, void* buffer, size_t size,
                    int32_t t) {
  PartRecord p = PartOf(self, part);
  return p.record ? QvTokenValueQuery(value, buffer, size, t, p.record, p.tmpl) : QV_ERR_FAILED;
}
int PartQueryMany(qv_primitive_state* self, int32_t part, int32_t, qv_token_value* tv, void* buffer, size_t size,
                  int32_t* pcount) {
  PartRecord p = PartOf(self, part);
  return p.record ? QvTokenValueQueryMany(tv, buffer, size, pcount, p.record, p.tmpl) : QV_ERR_FAILED;
}
int PartQueryManySize(qv_primitive_state* self, int32_t part, int32_t, size_t* psize, qv_token_value* tv) {
  PartRecord p = PartOf(self, part);
  return p.record ? QvTokenValueQueryManySize(psize, tv, p.record, p.tmpl) : QV_ERR_FAILED;
}
int PartQueryAll(qv_primitive_state* self, int32_t part, int32_t, qv_token_value* buffer, size_t size) {
  PartRecord p = PartOf(self, part);
  return p.record ? QvTokenValueQueryAll(buffer, size, p.record, p.tmpl) : QV_ERR_FAILED;
}
int PartQueryAllSize(qv_primitive_state* self, int32_t part, int32_t, size_t* psize) {
  PartRecord p = PartOf(self, part);
  return p.record ? QvTokenValueQueryAllSize(psize, p.record, p.tmpl) : QV_ERR_FAILED;
}
int PartIndexQuery(qv_primitive_state* self, int32_t part, int32_t* pcount) {
  // There is one of each part, which is why the Part functions leave their index argument unnamed
  // and do not check it.
  if (!pcount || !PartOf(self, part).record) return QV_ERR_FAILED;
  *pcount = 1;
  return QV_OK;
}

int StateDefault(qv_primitive_state* self, uint32_t mask) {
  State* s = As<State>(self);
  // Each mask bit resets its own part and leaves the other alone. The derived RasterState follows
  // at the next Refresh.
  if (mask & kRasterPartPrimitive) s->primitive = kPrimitiveDefault;
  if (mask & kRasterPartOutput) s->output = {};
  return QV_OK;
}
int StateCopy(qv_primitive_state* self, qv_primitive_state* from, uint32_t mask) {
  State *s = As<State>(self), *f = As<State>(from);
  if (!f) return QV_ERR_FAILED;
  // Copies the settings, including the object pointers, but not the batch history, so the target
  // still reports changes against its own last batch.
  if (mask & kRasterPartPrimitive) s->primitive = f->primitive;
  if (mask & kRasterPartOutput) s->output = f->output;
  return QV_OK;
}

// Compares named fields and not raw bytes, so padding and fields left out of the list never count
// as a change. A new block field that matters to the engine has to be added here.
bool SameBatch(const qv_primitive_block& a, const qv_primitive_block& b) {
  return a.type == b.type && a.flags == b.flags && a.constant_mask == b.constant_mask &&
         a.vertex_mask == b.vertex_mask && a.float_mask == b.float_mask && a.fixed_mask == b.fixed_mask &&
         a.integer_mask == b.integer_mask && a.flat_mask == b.flat_mask &&
         a.subdivide_tolerance == b.subdivide_tolerance;
}

// The batch for the current parts and buffers. Primitives bound for order
// tables (sort) are drawn through a later batch, so sort changes nothing here.
int RenderBegin(qv_primitive_state* self, qv_primitive_block** out, int* block_changed, int* ranges_changed, int,
                int32_t type) {
  if (!out || !block_changed || !ranges_changed) return QV_ERR_FAILED;
  State* s = As<State>(self);
  // Must precede RasterBegin, which works from the RasterState that Refresh fills.
  Refresh(s);
  // Returning here leaves the stored ranges and last block alone, so the next successful batch is
  // compared with the last one that succeeded.
  if (int code = RasterBegin(&s->block, &s->raster, static_cast<uint32_t>(type))) return code;
  // The new ranges go into locals because the old ones are still needed for the comparison. Before
  // the first batch begun is false, and both flags are reported as changed whatever the values
  // are.
  float offsets[16], scales[16];
  RasterComponentRanges(s->raster, offsets, scales);
  *ranges_changed = !s->begun || std::memcmp(offsets, s->offsets, sizeof offsets) != 0 ||
                    std::memcmp(scales, s->scales, sizeof scales) != 0;
  *block_changed = !s->begun || !SameBatch(s->last, s->block.block);
  std::memcpy(s->offsets, offsets, sizeof offsets);
  std::memcpy(s->scales, scales, sizeof scales);
  // A copy is needed because the caller gets a pointer to the block inside the state, and the next
  // RenderBegin on this state overwrites it.
  s->last = s->block.block;
  s->begun = true;
  *out = &s->block.block;
  return QV_OK;
}
int RenderEnd(qv_primitive_state*, qv_primitive_block*) { return QV_OK; }

int ComponentRangesQuery(qv_primitive_state* self, float* offsets, float* scales, int count) {
  if (!offsets || !scales || count < 0) return QV_ERR_FAILED;
  State* s = As<State>(self);
  // Brings the state up to date, so the query also works before any batch. It leaves the stored
  // offsets and scales alone, and the next RenderBegin still reports a change.
  Refresh(s);
  float o[16], k[16];
  RasterComponentRanges(s->raster, o, k);
  // At most 16 components exist; with count = 20 the last four entries of each array are left as
  // they were.
  for (int c = 0; c < count && c < 16; ++c) {
    offsets[c] = o[c];
    scales[c] = k[c];
  }
  return QV_OK;
}

const qv_primitive_state_dispatch kStateTable{
    QvObjectDispatchMake(FreeState, Identifier, StateType, StateIsType, DeviceOf, StateSpace, StateTemplate),
    PartSet,
    PartSetMany,
    PartQuery,
    PartQueryBuffer,
    PartQueryMany,
    PartQueryManySize,
    PartQueryAll,
    PartQueryAllSize,
    PartIndexQuery,
    StateDefault,
    StateCopy,
    RenderBegin,
    RenderEnd,
    ComponentRangesQuery};

// ---------------------------------------------------------------- library
// A state or buffer record under the library's device, NULL out of memory.
template <typename T>
T* Make(Library* lib, const qv_object_dispatch* table, const char* identifier) {
  // The device is the resource parent, so a record that is never freed on its own goes when the
  // device is freed.
  void* mem = QvResAllocate(lib->head.device, sizeof(T), QV_MEMORY_OBJECT_DATA);
  if (!mem) return nullptr;
  // The braces zero the links, pointers and flags that FreeBuffer and RenderBegin test.
  T* o = new (mem) T{};
  o->head = {table, identifier, lib->head.device};
  o->library = lib;
  return o;
}

int StateNew(qv_primitive_library* self, qv_primitive_state** out) {
  if (!out) return QV_ERR_FAILED;
  State* s = Make<State>(As<Library>(self), &kStateTable.object, "Primitive-State");
  if (!s) return QV_ERR_NO_MEMORY;
  // Only this part has defaults other than zero; Make already left the output buffers null.
  s->primitive = kPrimitiveDefault;
  *out = reinterpret_cast<qv_primitive_state*>(s);
  return QV_OK;
}

int BufferStoredNew(qv_primitive_library* self, qv_buffer_stored** out, int32_t use, qv_pixelmap* pm, qv_token_value*) {
  if (!out || !pm) return QV_ERR_FAILED;
  Library* lib = As<Library>(self);
  Buffer* b = Make<Buffer>(lib, &kBufferTable.object, "Buffer-Stored");
  if (!b) return QV_ERR_NO_MEMORY;
  b->use = use;
  // New buffers go to the front, so prev stays null and FreeBuffer recognises the head by the
  // library's pointer.
  b->next = lib->buffers;
  if (lib->buffers) lib->buffers->prev = b;
  lib->buffers = b;
  // A pixelmap that cannot be converted yields no buffer: the record is unlinked and freed, and
  // *out is not written.
  if (int code = Convert(b, pm)) {
    FreeBuffer(reinterpret_cast<qv_object*>(b));
    return code;
  }
  *out = reinterpret_cast<qv_buffer_stored*>(b);
  return QV_OK;
}

int Unused3(qv_primitive_library*, void*, void*, void*) { return QV_ERR_FAILED; }
int Unused2(qv_primitive_library*, void*, void*) { return QV_ERR_FAILED; }
int Flush(qv_primitive_library*, int) { return QV_OK; }  // every primitive is drawn when it is given

int Mask(qv_primitive_library*, uint32_t* mask, const int32_t* tokens, int count) {
  if (!mask) return QV_ERR_FAILED;
  *mask = 0;
  // Null tokens give an empty mask, and tokens that are not parts are skipped. The bits are those
  // that StateDefault and StateCopy test.
  for (int i = 0; tokens && i < count; ++i) {
    if (tokens[i] == PRIMITIVE) *mask |= kRasterPartPrimitive;
    if (tokens[i] == OUTPUT) *mask |= kRasterPartOutput;
  }
  return QV_OK;
}

constexpr qv_object_container_dispatch kDeviceTable = QvContainerDispatchMake(
    QvObjectDispatchMake(FreeDevice, Identifier, DeviceType, DeviceIsType, DeviceOf, DeviceSpace, DeviceTemplate),
    DeviceList);
const qv_primitive_library_dispatch kLibraryTable{
    QvContainerDispatchMake(QvObjectDispatchMake(FreeLibrary, Identifier, LibraryType, LibraryIsType, DeviceOf,
                                                 LibrarySpace, LibraryTemplate),
                            LibraryList),
    StateNew,
    BufferStoredNew,
    Unused3,
    Flush,
    Unused2,
    Mask};

// Frees the library and its buffers first, then everything under the device.
void FreeDevice(qv_object* self) {
  Device* dev = As<Device>(self);
  // Each object taken off the list is freed through its own dispatch, which for the library runs
  // the buffers' destructors; QvResFree alone is left to release the remaining memory. The test of
  // dev->list covers a device whose list could not be allocated.
  qv_object* lib = nullptr;
  auto* container = reinterpret_cast<qv_object_container*>(dev);
  while (dev->list && kDeviceTable.removeFront(container, &lib) == QV_OK) lib->dispatch->free(lib);
  QvResFree(self);
}

// ---------------------------------------------------------------- templates
// OPACITY_X: the same opacity on the 0..255 scale, in 16.16.
int OpacityFixedQuery(qv_value* value, void**, size_t*, void* record, const qv_tv_template_entry*) {
  value->w = 0;
  // Opacity 1.0 gives 255 * 65536 = 16711680, and 0.5 gives 8355840, which is 127.5 in 16.16.
  // Adding 0.5 rounds to the nearest step.
  value->x = static_cast<int32_t>(As<Primitive>(record)->opacity * 255.0f * 65536.0f + 0.5f);
  return QV_OK;
}
int OpacityFixedSet(void* record, const qv_value* value, const qv_tv_template_entry*) {
  // A scratch state, used only to borrow the core's conversion from the 0..255 scale. The result
  // goes to the same field that OPACITY_F sets, so whichever token is set last wins.
  RasterState unit;
  RasterSetOpacityFixed255(&unit, value->x);
  As<Primitive>(record)->opacity = unit.opacity;
  return QV_OK;
}
size_t NoExtra(void*, const qv_tv_template_entry*) { return 0; }
const qv_tv_custom kOpacityFixed = {OpacityFixedQuery, OpacityFixedSet, NoExtra};

// OPACITY_X is given the query and set flags without QV_TVTF_ALL, as OPACITY_F already covers that
// field when everything is queried.
constexpr uint16_t kAll = QV_TVTF_QUERY | QV_TVTF_SET | QV_TVTF_ALL;
constexpr uint16_t kRead = QV_TVTF_QUERY | QV_TVTF_ALL;
// Offsets count from the start of the part and not from the State, matching the record pointer
// that PartOf returns.
#define PO(field) static_cast<intptr_t>(offsetof(Primitive, field))
#define OO(field) static_cast<intptr_t>(offsetof(Output, field))

const int32_t kParts[] = {PRIMITIVE, OUTPUT, 0};

// Template entries are copied per device: the allocator resolves tokens in them.
struct Entries {
  qv_tv_template_entry device[1] = {
      {IDENTIFIER_CSTR, nullptr, offsetof(qv_object_head, identifier), kRead, QV_TVC_STRING, 0, 0}};
  qv_tv_template_entry library[3] = {
      {IDENTIFIER_CSTR, nullptr, offsetof(qv_object_head, identifier), kRead, QV_TVC_STRING, 0, 0},
      {PARTS_U32, nullptr, 0, QV_TVTF_QUERY, QV_TVC_CONSTANT, kRasterPartPrimitive | kRasterPartOutput, 0},
      {PARTS_TL, nullptr, reinterpret_cast<intptr_t>(kParts), QV_TVTF_QUERY | QV_TVTF_INLINE, QV_TVC_LIST, 0, 0}};
  // TemplateOf takes the count from the array bound, so the bound must be raised with each entry
  // added, or lowered with each one removed; a spare element would be passed on as an empty entry.
  qv_tv_template_entry primitive[31] = {
      {COLOUR_RGB, nullptr, PO(colour), kAll, QV_TVC_WORD, 0, 0},
      {OPACITY_F, nullptr, PO(opacity), kAll, QV_TVC_WORD, 0, 0},
      {OPACITY_X, nullptr, PO(opacity), QV_TVTF_QUERY | QV_TVTF_SET, QV_TVC_CUSTOM,
       reinterpret_cast<uintptr_t>(&kOpacityFixed), 0},
      {MODULATE_B, nullptr, PO(modulate), kAll, QV_TVC_WORD, 0, 0},
      {BLEND_B, nullptr, PO(blend), kAll, QV_TVC_WORD, 0, 0},
      {SMOOTH_B, nullptr, PO(smooth), kAll, QV_TVC_WORD, 0, 0},
      {ZTRANSPARENCY_B, nullptr, PO(ztransparency), kAll, QV_TVC_WORD, 0, 0},
      {PERSPECTIVE_T, nullptr, PO(perspective_type), kAll, QV_TVC_WORD, 0, 0},
      {SUBDIVIDE_TOLERANCE_I32, nullptr, PO(subdivide_tolerance), kAll, QV_TVC_WORD, 0, 0},
      {PERSPECTIVE_B, nullptr, PO(perspective), kAll, QV_TVC_WORD, 0, 0},
      {DECAL_B, nullptr, PO(decal), kAll, QV_TVC_WORD, 0, 0},
      {DITHER_MAP_B, nullptr, PO(dither_map), kAll, QV_TVC_WORD, 0, 0},
      {DITHER_COLOUR_B, nullptr, PO(dither_colour), kAll, QV_TVC_WORD, 0, 0},
      {INDEX_BASE_I32, nullptr, PO(index_base), kAll, QV_TVC_WORD, 0, 0},
      {INDEX_RANGE_I32, nullptr, PO(index_range), kAll, QV_TVC_WORD, 0, 0},
      {ANTIALIASING_T, nullptr, PO(antialiasing), kAll, QV_TVC_WORD, 0, 0},
      {MAP_ANTIALIASING_T, nullptr, PO(map_antialiasing), kAll, QV_TVC_WORD, 0, 0},
      {MAP_INTERPOLATION_T, nullptr, PO(map_interpolation), kAll, QV_TVC_WORD, 0, 0},
      {MIP_INTERPOLATION_T, nullptr, PO(mip_interpolation), kAll, QV_TVC_WORD, 0, 0},
      {MAP_WIDTH_LIMIT_T, nullptr, PO(width_limit), kAll, QV_TVC_WORD, 0, 0},
      {MAP_HEIGHT_LIMIT_T, nullptr, PO(height_limit), kAll, QV_TVC_WORD, 0, 0},
      {FOG_T, nullptr, PO(fog), kAll, QV_TVC_WORD, 0, 0},
      {FOG_MIN_F, nullptr, PO(fog_min), kAll, QV_TVC_WORD, 0, 0},
      {FOG_MAX_F, nullptr, PO(fog_max), kAll, QV_TVC_WORD, 0, 0},
      {FOG_RGB, nullptr, PO(fog_rgb), kAll, QV_TVC_WORD, 0, 0},
      {NEW_BLEND_B, nullptr, PO(new_blend), kAll, QV_TVC_WORD, 0, 0},
      {COLOUR_MAP_O, nullptr, PO(colour_map), kAll, QV_TVC_WORD, 0, 0},
      {INDEX_SHADE_O, nullptr, PO(index_shade), kAll, QV_TVC_WORD, 0, 0},
      {INDEX_BLEND_O, nullptr, PO(index_blend), kAll, QV_TVC_WORD, 0, 0},
      {INDEX_FOG_O, nullptr, PO(index_fog), kAll, QV_TVC_WORD, 0, 0},
      {SCREEN_DOOR_O, nullptr, PO(screen_door), kAll, QV_TVC_WORD, 0, 0}};
  qv_tv_template_entry output[2] = {{COLOUR_BUFFER_O, nullptr, OO(colour_buffer), kAll, QV_TVC_WORD, 0, 0},
                                    {DEPTH_BUFFER_O, nullptr, OO(depth_buffer), kAll, QV_TVC_WORD, 0, 0}};
};

#undef PO
#undef OO

template <size_t N>
qv_tv_template* TemplateOf(void* parent, qv_tv_template_entry (&entries)[N]) {
  return QvTVTemplateAllocate(parent, entries, static_cast<int>(N));
}

}  // namespace

qv_device* RasterLibraryBegin(const char*) {
  void* mem = QvResAllocate(nullptr, sizeof(Device), QV_MEMORY_OBJECT_DATA);
  if (!mem) return nullptr;
  Device* dev = new (mem) Device{};
  auto* device = reinterpret_cast<qv_device*>(dev);
  // The device names itself as its device, so DeviceOf works on it as on any other object.
  dev->head = {&kDeviceTable.object, "RASTER", device};
  // The templates keep pointers into their entries: they live with the device.
  auto* entries = static_cast<Entries*>(QvResAllocate(dev, sizeof(Entries), QV_MEMORY_OBJECT_DATA));
  // A child of the device, like the entries, so a failure at any later step can be undone by
  // freeing the device alone.
  Library* lib = static_cast<Library*>(QvResAllocate(dev, sizeof(Library), QV_MEMORY_OBJECT_DATA));
  dev->list = QvObjectListAllocate(dev);
  if (entries && lib) {
    new (entries) Entries{};
    new (lib) Library{};
    lib->head = {&kLibraryTable.container.object, "Default-Primitives-Float", device};
    lib->list = QvObjectListAllocate(lib);
    dev->tmpl = TemplateOf(dev, entries->device);
    lib->tmpl = TemplateOf(lib, entries->library);
    // A second template over the same entries as the device's own.
    lib->named = TemplateOf(lib, entries->device);
    lib->primitive = TemplateOf(lib, entries->primitive);
    lib->output = TemplateOf(lib, entries->output);
  }
  auto* container = reinterpret_cast<qv_object_container*>(dev);
  // The order matters: entries and lib are tested before any lib member is read, because the
  // library is constructed only when both allocations succeeded. Adding it to the list comes last,
  // so a device never lists a half-built library.
  if (!entries || !lib || !dev->list || !lib->list || !dev->tmpl || !lib->tmpl || !lib->named || !lib->primitive ||
      !lib->output || kDeviceTable.addFront(container, reinterpret_cast<qv_object*>(lib)) != QV_OK) {
    // The library is not on the list at this point, so it is released as plain memory under the
    // device; no buffers can exist yet that would need their destructors.
    FreeDevice(reinterpret_cast<qv_object*>(dev));
    return nullptr;
  }
  return device;
}
