// The screen device "D3D". The screen pixelmap keeps its pixels in ordinary
// memory and borrows the memory device's methods; it differs in presenting
// (double buffering, copies onto it, unlock and flush show it in the window),
// in answering its own device and its colour lookup table, and in turning
// 8-bit sources into 5-6-5 colour through that table.
#include "drivers/d3d_screen/d3d_screen.h"

#include <cstddef>
#include <cstring>

#include "engine/core/qv_core.h"
#include "os/os.h"

namespace {

// Used by FacilityPixelmapNew for a width or height the caller's pairs leave out; each defaults on
// its own.
constexpr int32_t kDefaultWidth = 640, kDefaultHeight = 480;

// The table as an object. The dispatch pointer and name must stay the first two fields, since
// generic code reaches them through a cast to the common object head.
struct D3dClut {
  const qv_object_dispatch* dispatch;
  const char* identifier;
  uint32_t colours[kQvClutMaxEntries];  // 0x00RRGGBB
  // The same entries ready for a 16-bit target. ClutSetMany writes both arrays together, so
  // CopyIndexed needs one lookup a pixel and no conversion.
  uint16_t rgb565[kQvClutMaxEntries];
};

struct D3dFacility {
  const qv_object_dispatch* dispatch;
  const char* identifier;
  int32_t pixel_bits;  // what it makes
  uint8_t pixel_type;
};

// The device and its parts in one record. D3dScreenDriverBegin fills it and lists the facility,
// FacilityPixelmapNew sets screen and window, ScreenFree clears those two, and DeviceFree undoes
// the rest. The facility and the table are members, so their addresses hold as long as the static
// storage does.
struct D3dDevice {
  const qv_object_dispatch* dispatch;
  const char* identifier;
  void* res;  // everything the device allocates hangs here
  qv_object_list* list;
  qv_tv_template* name_template;
  qv_tv_template* facility_template;
  qv_tv_template* screen_template;
  D3dFacility facility;
  D3dClut clut;
  qv_pixelmap* screen;  // the one screen pixelmap, or NULL
  // Opened just before screen is set and closed by ScreenFree, so the two pointers are set and
  // cleared as a pair.
  OsScreen* window;
};

// The driver's one device, begun at most once at a time.
D3dDevice gDeviceStorage;
D3dDevice* gDevice = nullptr;  // &gDeviceStorage while begun

template <typename T>
qv_object* Obj(T* p) {
  return reinterpret_cast<qv_object*>(p);
}
// Ignores the object asked and answers from gDevice, so the result is NULL before a begin has
// finished and after the device is freed.
qv_device* Device(qv_object*) { return reinterpret_cast<qv_device*>(gDevice); }
int32_t NoSpace(qv_object*) { return 0; }

// ---------------------------------------------------------------- query templates

qv_tv_template_entry gNameEntries[] = {
    {IDENTIFIER_CSTR, nullptr, offsetof(qv_object_head, identifier), QV_TVTF_QUERY | QV_TVTF_ALL, QV_TVC_STRING, 0, 0},
};
// The records here keep no device word (the device is the driver's one), but
// keep their name where every object head does, which is where the template
// above and the registries read it.
static_assert(offsetof(D3dClut, identifier) == offsetof(qv_object_head, identifier) &&
              offsetof(D3dFacility, identifier) == offsetof(qv_object_head, identifier) &&
              offsetof(D3dDevice, identifier) == offsetof(qv_object_head, identifier));

// Filled at begin with the addresses of the device's parts.
qv_tv_template_entry gFacilityEntries[] = {
    {IDENTIFIER_CSTR, nullptr, offsetof(qv_object_head, identifier), QV_TVTF_QUERY | QV_TVTF_ALL, QV_TVC_STRING, 0, 0},
    {PIXEL_BITS_I32, nullptr, offsetof(D3dFacility, pixel_bits), QV_TVTF_QUERY | QV_TVTF_ALL, QV_TVC_WORD, 0, 0},
    {PIXEL_TYPE_U8, nullptr, offsetof(D3dFacility, pixel_type), QV_TVTF_QUERY | QV_TVTF_ALL, QV_TVC_UINT_8, 0, 0},
    {CLUT_O, nullptr, 0, QV_TVTF_QUERY, QV_TVC_CONSTANT, 0, 0},
};
// Begin patches rows 4 and 5 by number, so moving a row here means changing those subscripts too.
qv_tv_template_entry gScreenEntries[] = {
    {IDENTIFIER_CSTR, nullptr, offsetof(qv_pixelmap, identifier), QV_TVTF_QUERY | QV_TVTF_ALL, QV_TVC_STRING, 0, 0},
    {WIDTH_I32, nullptr, offsetof(qv_pixelmap, width), QV_TVTF_QUERY | QV_TVTF_ALL, QV_TVC_UINT_16, 0, 0},
    {HEIGHT_I32, nullptr, offsetof(qv_pixelmap, height), QV_TVTF_QUERY | QV_TVTF_ALL, QV_TVC_UINT_16, 0, 0},
    {PIXEL_TYPE_U8, nullptr, offsetof(qv_pixelmap, type), QV_TVTF_QUERY | QV_TVTF_ALL, QV_TVC_UINT_8, 0, 0},
    {CLUT_O, nullptr, 0, QV_TVTF_QUERY, QV_TVC_CONSTANT, 0, 0},
    {OUTPUT_FACILITY_O, nullptr, 0, QV_TVTF_QUERY, QV_TVC_CONSTANT, 0, 0},
};
template <size_t N>
constexpr int Count(const qv_tv_template_entry (&)[N]) {
  return static_cast<int>(N);
}

// ---------------------------------------------------------------- colour lookup table

D3dClut* Clut(qv_object* o) { return reinterpret_cast<D3dClut*>(o); }

// Entries past the end of the table are dropped: it never takes more than 256.
int ClutSetMany(qv_object* self, int32_t index, int32_t count, const uint32_t* colours) {
  if (index < 0 || count < 0 || (count > 0 && !colours)) return QV_ERR_FAILED;
  // Testing the index inside the loop does the dropping: index 250 with count 10 writes entries
  // 250 to 255, ignores the last four colours and still returns QV_OK.
  for (int32_t i = 0; i < count && index + i < kQvClutMaxEntries; ++i) {
    Clut(self)->colours[index + i] = colours[i] & 0xFFFFFF;
    Clut(self)->rgb565[index + i] = QvColourToRgb565(colours[i]);
  }
  return QV_OK;
}
int ClutSet(qv_object* self, int32_t index, uint32_t colour) {
  // ClutSetMany would silently drop an index past the end and report success, so a single set
  // refuses it here. A negative index is left to ClutSetMany, which fails it.
  if (index >= kQvClutMaxEntries) return QV_ERR_FAILED;
  return ClutSetMany(self, index, 1, &colour);
}
int ClutQueryMany(qv_object* self, uint32_t* colours, int32_t index, int32_t count) {
  // Stricter than setting: a range that runs past the end fails as a whole and writes nothing, so
  // 250 with 10 is refused. The sum is taken in 64 bits because two large int32_t values could
  // overflow and slip under the limit.
  if (index < 0 || count < 0 || index + static_cast<int64_t>(count) > kQvClutMaxEntries) return QV_ERR_FAILED;
  for (int32_t i = 0; i < count; ++i) colours[i] = Clut(self)->colours[index + i];
  return QV_OK;
}
int ClutQuery(qv_object* self, uint32_t* colour, int32_t index) { return ClutQueryMany(self, colour, index, 1); }

void FreeNothing(qv_object*) {}  // the parts of the device go with the device
// Serves the table, the facility and the device alike. The cast to D3dClut is only a way to reach
// the identifier, which the static_assert above holds at one offset in all three.
const char* NameOf(qv_object* self) { return reinterpret_cast<D3dClut*>(self)->identifier; }
qv_tv_template* NameTemplate(qv_object*) { return gDevice ? gDevice->name_template : nullptr; }
int32_t ClutType(qv_object*) { return DEVICE_CLUT; }
int ClutIsType(qv_object*, int32_t t) { return t == DEVICE_CLUT || t == OBJECT; }

constexpr qv_device_clut_dispatch kClutDispatch = {
    QvObjectDispatchMake(FreeNothing, NameOf, ClutType, ClutIsType, Device, NoSpace, NameTemplate),
    ClutSet,
    ClutSetMany,
    ClutQuery,
    ClutQueryMany,
};

// ---------------------------------------------------------------- the screen pixelmap

bool IsScreen(const qv_pixelmap* pm) { return gDevice && gDevice->screen == pm; }

// Does nothing for a pixelmap that is not the current screen, so the methods below can call it
// without checking.
void Present(qv_pixelmap* pm) {
  if (IsScreen(pm) && gDevice->window) OsScreenPresent(gDevice->window, pm->pixels, pm->row_bytes);
}

// The device's pointers are cleared before the memory goes, so nothing can present freed pixels,
// and FacilityPixelmapNew can then make a new screen.
void ScreenFree(qv_object* self) {
  auto* pm = reinterpret_cast<qv_pixelmap*>(self);
  if (IsScreen(pm)) {
    OsScreenClose(gDevice->window);
    gDevice->window = nullptr;
    gDevice->screen = nullptr;
  }
  QvPmMemFree(self);
}

qv_tv_template* ScreenTemplate(qv_object*) { return gDevice ? gDevice->screen_template : nullptr; }

// 8-bit pictures take their colours from the lookup table.
int CopyIndexed(qv_pixelmap* dst, const qv_point* p, qv_pixelmap* src, const qv_rectangle* r) {
  qv_rectangle s;
  qv_point d;
  // An empty overlap or a source without pixels counts as a finished copy, not an error, so the
  // caller still presents the screen.
  if (!PixelmapRectangleClipTwo(&s, &d, r, p, dst, src) || !src->pixels) return QV_OK;
  const uint16_t* lut = gDevice->clut.rgb565;
  for (int32_t y = 0; y < s.h; ++y) {
    // The address query takes points relative to a map's origin, so the origin is subtracted from
    // the clipped position: with origin_x 10 and s.x 0, sp.x is -10.
    qv_point sp{s.x - src->origin_x, s.y + y - src->origin_y};
    qv_point dp{d.x - dst->origin_x, d.y + y - dst->origin_y};
    void* in = nullptr;
    void* out = nullptr;
    // Addresses are asked for anew on each row, so the loop assumes nothing about the row step or
    // direction of either map.
    if (QvPmMemPixelAddressQuery(src, &in, nullptr, &sp) || QvPmMemPixelAddressQuery(dst, &out, nullptr, &dp))
      return QV_ERR_FAILED;
    const auto* from = static_cast<const uint8_t*>(in);
    auto* to = static_cast<uint8_t*>(out);
    for (int32_t x = 0; x < s.w; ++x) {
      uint16_t v = lut[from[x]];
      // The target is addressed as bytes, two to a pixel; memcpy stores the 16-bit value without
      // relying on alignment.
      memcpy(to + 2 * x, &v, 2);
    }
  }
  return QV_OK;
}

int ScreenRectangleCopyTo(qv_pixelmap* dst, const qv_point* p, qv_pixelmap* src, const qv_rectangle* r) {
  // Only an 8-bit source onto a two-byte target goes through the lookup table; other pairs take
  // the memory device's copy.
  int e = (src->type == QV_PMT_INDEX_8 && QvPixelTypeBpp(dst->type) == 2) ? CopyIndexed(dst, p, src, r)
                                                                          : QvPmMemRectangleCopyTo(dst, p, src, r);
  if (e == QV_OK) Present(dst);
  return e;
}

int ScreenCopyTo(qv_pixelmap* dst, qv_pixelmap* src) {
  // Points are relative to the origins, so minus the origin is a map's top left pixel. A screen
  // with origin (320, 240) gets p = (-320, -240), and the source's corner lands in the screen's
  // corner whatever the two origins are.
  qv_point p{-dst->origin_x, -dst->origin_y};
  qv_rectangle r{-src->origin_x, -src->origin_y, src->width, src->height};
  return ScreenRectangleCopyTo(dst, &p, src, &r);
}

int ScreenFlush(qv_pixelmap* self) {
  Present(self);
  return QV_OK;
}
// Pixels written through a direct lock reach the window here, with no separate flush.
int ScreenDirectUnlock(qv_pixelmap* self) { return ScreenFlush(self); }

// Starts from a copy of the memory device's table, so operations not replaced below work on the
// pixels in memory and do not present. Their results show at the next copy, flush or unlock.
qv_device_pixelmap_dispatch MakeScreenDispatch() {
  qv_device_pixelmap_dispatch t = *QvPixelmapMemoryDispatch();
  t.object.free = ScreenFree;
  t.object.device = Device;
  t.object.templateQuery = ScreenTemplate;
  t.copy = ScreenCopyTo;
  t.copyTo = ScreenCopyTo;
  t.rectangleCopy = ScreenRectangleCopyTo;
  t.rectangleCopyTo = ScreenRectangleCopyTo;
  t.flush = ScreenFlush;
  t.directUnlock = ScreenDirectUnlock;
  return t;
}
const qv_device_pixelmap_dispatch kScreenDispatch = MakeScreenDispatch();

// ---------------------------------------------------------------- output facility

qv_value Pair(const qv_token_value* pairs, int32_t token, qv_value fallback) {
  // The list ends at a token of 0 and may be NULL. The first match wins, and a missing token gives
  // the fallback.
  for (; pairs && pairs->t; ++pairs)
    if (pairs->t == token) return pairs->v;
  return fallback;
}

int FacilityPixelmapNew(qv_object_container*, qv_pixelmap** out, qv_token_value* pairs) {
  if (!gDevice || gDevice->screen) return QV_ERR_FAILED;  // one screen at a time
  int32_t width = Pair(pairs, WIDTH_I32, QvValueInt(kDefaultWidth)).i;
  int32_t height = Pair(pairs, HEIGHT_I32, QvValueInt(kDefaultHeight)).i;
  int32_t bits = Pair(pairs, PIXEL_BITS_I32, QvValueInt(16)).i;
  // The token holds an 8-bit value, so only the low byte of the word is kept.
  int32_t type = Pair(pairs, PIXEL_TYPE_U8, QvValueInt(QV_PMT_RGB_565)).i & 0xFF;
  bool fullscreen = Pair(pairs, WINDOW_FULLSCREEN_B, QvValueInt(0)).b != 0;
  const char* title = Pair(pairs, WINDOW_NAME_CSTR, QvValuePointer(nullptr)).s;
  // Any other format is refused, not converted, before anything is allocated or opened.
  if (bits != 16 || type != QV_PMT_RGB_565 || width <= 0 || height <= 0) return QV_ERR_FAILED;
  qv_pixelmap* pm = QvPixelmapAllocate(static_cast<uint8_t>(type), width, height, nullptr, 0);
  if (!pm) return QV_ERR_NO_MEMORY;
  gDevice->window = OsScreenOpen(title ? title : "Roadmangler", width, height, fullscreen);
  if (!gDevice->window) {
    QvPixelmapFree(pm);
    return QV_ERR_FAILED;
  }
  // Swapped in only once the window is open. Until then the pixelmap keeps the allocator's table,
  // so the failure path above frees it without going through ScreenFree.
  pm->dispatch = &kScreenDispatch;
  pm->identifier = "D3D screen";
  gDevice->screen = pm;
  *out = pm;
  return QV_OK;
}

int32_t FacilityType(qv_object*) { return OUTPUT_FACILITY; }
int FacilityIsType(qv_object*, int32_t t) { return t == OUTPUT_FACILITY || t == FACILITY || t == OBJECT; }
qv_tv_template* FacilityTemplate(qv_object*) { return gDevice ? gDevice->facility_template : nullptr; }
qv_object_list* NoList(qv_object_container*) { return nullptr; }

constexpr qv_output_facility_dispatch kFacilityDispatch{
    QvContainerDispatchMake(
        QvObjectDispatchMake(FreeNothing, NameOf, FacilityType, FacilityIsType, Device, NoSpace, FacilityTemplate),
        NoList),
    nullptr, FacilityPixelmapNew};

// ---------------------------------------------------------------- the device

void DeviceFree(qv_object* self) {
  auto* dev = reinterpret_cast<D3dDevice*>(self);
  // Must come while gDevice still points at dev: ScreenFree recognises the screen through it and
  // would otherwise leave the window open.
  if (dev->screen) QvPixelmapFree(dev->screen);  // closes the window
  // Takes the list and the three templates with it; the record itself is static and is not freed.
  QvResFree(dev->res);
  if (gDevice == dev) gDevice = nullptr;
}
int32_t DeviceType(qv_object*) { return DEVICE; }
int DeviceIsType(qv_object*, int32_t t) { return t == DEVICE || t == OBJECT_CONTAINER || t == OBJECT; }
// Reads the object passed, not gDevice, so it also answers while begin is adding the facility and
// gDevice is still NULL.
qv_object_list* DeviceList(qv_object_container* self) { return reinterpret_cast<D3dDevice*>(self)->list; }

constexpr qv_object_container_dispatch kDeviceDispatch = QvContainerDispatchMake(
    QvObjectDispatchMake(DeviceFree, NameOf, DeviceType, DeviceIsType, Device, NoSpace, NameTemplate), DeviceList);

}  // namespace

qv_device* D3dScreenDriverBegin(const char*) {
  if (gDevice) return nullptr;  // the device is already begun
  // The storage is reused, so it is wiped first. The NULL tests further down count on fields being
  // NULL when their allocation was skipped.
  D3dDevice* dev = &gDeviceStorage;
  *dev = D3dDevice{};
  dev->dispatch = &kDeviceDispatch.object;
  dev->identifier = "D3D";
  dev->facility = {&kFacilityDispatch.container.object, "D3D-Screen", 16, QV_PMT_RGB_565};
  dev->clut.dispatch = &kClutDispatch.object;
  dev->clut.identifier = "D3D-CLUT";
  for (int i = 0; i < kQvClutMaxEntries; ++i) {
    // Multiplying repeats the byte in red, green and blue: entry 128 becomes 0x808080.
    uint32_t grey = static_cast<uint32_t>(i) * 0x010101;  // a grey ramp until a palette is set
    ClutSetMany(Obj(&dev->clut), i, 1, &grey);
  }
  // Subscripts of the CLUT_O and OUTPUT_FACILITY_O rows. These rows answer with a constant, the
  // object's address, which has to be in place before the templates are allocated from the arrays.
  gFacilityEntries[3].extra = reinterpret_cast<uintptr_t>(&dev->clut);
  gScreenEntries[4].extra = reinterpret_cast<uintptr_t>(&dev->clut);
  gScreenEntries[5].extra = reinterpret_cast<uintptr_t>(&dev->facility);
  dev->res = QvResAllocate(QvFwAnchor(), 0, QV_MEMORY_DRIVER);
  if (dev->res) {
    dev->list = QvObjectListAllocate(dev->res);
    dev->name_template = QvTVTemplateAllocate(dev->res, gNameEntries, Count(gNameEntries));
    dev->facility_template = QvTVTemplateAllocate(dev->res, gFacilityEntries, Count(gFacilityEntries));
    dev->screen_template = QvTVTemplateAllocate(dev->res, gScreenEntries, Count(gScreenEntries));
  }
  auto* container = reinterpret_cast<qv_object_container*>(dev);
  // The tests run left to right, so the facility is added only when the list exists. On failure
  // one free of res drops whatever was allocated.
  if (!dev->list || !dev->name_template || !dev->facility_template || !dev->screen_template ||
      kDeviceDispatch.addFront(container, Obj(&dev->facility)) != QV_OK) {
    QvResFree(dev->res);
    return nullptr;
  }
  // Set last, so a failed begin leaves gDevice NULL and a later call can try again.
  gDevice = dev;
  return reinterpret_cast<qv_device*>(dev);
}
