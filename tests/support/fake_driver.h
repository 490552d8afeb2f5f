// A small driver for tests: a device that contains one output facility,
// which makes fake device pixelmaps from token-value lists. The same code is
// registered statically by tests and built as the shared object testdrv.so.
// Everything has internal linkage so the two copies never meet.
#pragma once

#include <cstddef>
#include <cstring>
#include <iterator>

#include "engine/core/qv_core.h"
#include "engine/core/qv_device.h"

namespace {
namespace fake_driver {

// One record serves every class here; the first member is the dispatch table.
struct Obj {
  const qv_object_dispatch* dispatch;
  const char* identifier;
  int32_t type;
  Obj* device;
  qv_object_list* list;  // device: its facilities
  qv_tv_template* tmpl;  // device: the facilities' template; pixelmap: its own
  const char* args;      // device: the begin argument string
  int32_t pixel_bits;    // facility: bits of what it makes; pixelmap: its bits
  int32_t width, height;
  void* window;
};

inline int gFrees = 0;

inline Obj* As(void* o) { return static_cast<Obj*>(o); }
// The class free callback of OBJECT blocks calls this too, so it frees the
// block without calling back again.
inline void Free(qv_object* self) {
  ++gFrees;
  QvResFreeNoCallback(self);
}
inline const char* Identifier(qv_object* self) { return As(self)->identifier; }
inline int32_t Type(qv_object* self) { return As(self)->type; }
inline int IsType(qv_object* self, int32_t t) { return t == As(self)->type; }
inline qv_device* Device(qv_object* self) { return reinterpret_cast<qv_device*>(As(self)->device); }
inline int32_t Space(qv_object*) { return sizeof(Obj); }
inline qv_tv_template* Template(qv_object* self) { return As(self)->tmpl ? As(self)->tmpl : As(self)->device->tmpl; }
inline qv_object_list* List(qv_object_container* self) { return As(self)->list; }

// Facilities and the device answer their identifier and pixel bits; pixelmaps
// also answer their size.
inline qv_tv_template_entry gFacilityEntries[] = {
    {IDENTIFIER_CSTR, nullptr, offsetof(Obj, identifier), QV_TVTF_QUERY | QV_TVTF_ALL, QV_TVC_STRING, 0, 0},
    {PIXEL_BITS_I32, nullptr, offsetof(Obj, pixel_bits), QV_TVTF_QUERY | QV_TVTF_ALL, QV_TVC_WORD, 0, 0},
};
inline qv_tv_template_entry gPixelmapEntries[] = {
    {IDENTIFIER_CSTR, nullptr, offsetof(Obj, identifier), QV_TVTF_QUERY, QV_TVC_STRING, 0, 0},
    {PIXEL_BITS_I32, nullptr, offsetof(Obj, pixel_bits), QV_TVTF_QUERY, QV_TVC_WORD, 0, 0},
    {WIDTH_I32, nullptr, offsetof(Obj, width), QV_TVTF_QUERY | QV_TVTF_SET, QV_TVC_WORD, 0, 1},
    {HEIGHT_I32, nullptr, offsetof(Obj, height), QV_TVTF_QUERY | QV_TVTF_SET, QV_TVC_WORD, 0, 2},
    {WINDOW_HANDLE_H, nullptr, offsetof(Obj, window), QV_TVTF_QUERY | QV_TVTF_SET, QV_TVC_WORD, 0, 4},
};

inline constexpr qv_object_dispatch kObjectTable =
    QvObjectDispatchMake(Free, Identifier, Type, IsType, Device, Space, Template);
inline constexpr qv_object_container_dispatch kContainerTable = QvContainerDispatchMake(kObjectTable, List);

inline Obj* New(void* parent, const char* identifier, int32_t type, const qv_object_dispatch* table, Obj* device) {
  auto* o = static_cast<Obj*>(QvResAllocate(parent, sizeof(Obj), QV_MEMORY_OBJECT));
  o->dispatch = table;
  o->identifier = QvResStrDup(o, identifier);
  o->type = type;
  o->device = device ? device : o;
  return o;
}

// Slot 24: a pixelmap of the facility's bits, sized and placed by the pairs.
inline int PixelmapNew(qv_object_container* self, qv_pixelmap** ppm, qv_token_value* tv) {
  Obj* f = As(self);
  Obj* pm = New(f->device, "pixelmap", DEVICE_PIXELMAP, &kObjectTable, f->device);
  pm->pixel_bits = f->pixel_bits;
  pm->tmpl = QvTVTemplateAllocate(pm, gPixelmapEntries, static_cast<int>(std::size(gPixelmapEntries)));
  uint32_t changed = 0;
  int32_t n = 0;
  QvTokenValueSetMany(pm, &n, &changed, tv, pm->tmpl);
  *ppm = reinterpret_cast<qv_pixelmap*>(pm);
  return QV_OK;
}

inline constexpr qv_output_facility_dispatch kFacilityTable{kContainerTable, nullptr, PixelmapNew};

// Begins a device named name whose one output facility makes pixelmaps of bits.
inline qv_device* Begin(const char* name, int32_t bits, const char* args) {
  Obj* dev = New(QvFwAnchor(), name, DEVICE, &kContainerTable.object, nullptr);
  dev->args = QvResStrDup(dev, args ? args : "");
  dev->list = QvObjectListAllocate(dev);
  dev->tmpl = QvTVTemplateAllocate(dev, gFacilityEntries, static_cast<int>(std::size(gFacilityEntries)));
  dev->pixel_bits = bits;
  Obj* facility = New(dev, "output", OUTPUT_FACILITY, &kFacilityTable.container.object, dev);
  facility->pixel_bits = bits;
  auto* c = reinterpret_cast<qv_object_container*>(dev);
  QvContainerDispatch(c)->addFront(c, reinterpret_cast<qv_object*>(facility));
  return reinterpret_cast<qv_device*>(dev);
}

}  // namespace fake_driver
}  // namespace
