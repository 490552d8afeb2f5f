// Engine devices and drivers: the device table, static and image drivers,
// beginning a screen device from a device string, and the default renderer
// facility, primitive library and geometry format.
#pragma once

#include <cstdint>

#include "engine/core/qv_object.h"

struct qv_pixelmap;
struct qv_image;

// A driver's begin function (the image entry "QvDrv1Begin"): takes the
// argument string, answers the device or NULL.
using qv_driver_begin_cbfn = qv_device* (*)(const char* arguments);
constexpr const char* kQvDriverEntry = "QvDrv1Begin";

// An output facility's table: the container slots, a reserved slot 23 and
// slot 24, which makes a pixelmap from a token-value list.
struct qv_output_facility_dispatch {
  qv_object_container_dispatch container;
  void* reserved;
  int (*pixelmapNew)(qv_object_container* self, qv_pixelmap** ppm, qv_token_value* tv);
};
static_assert(offsetof(qv_output_facility_dispatch, pixelmapNew) == (4 + 24) * sizeof(void*));

// Pairs a device begin takes, terminator included.
constexpr int kQvDevMaxPairs = 64;

// Device begin: 0 or an engine error code, the pixelmap in *ppm. The device
// string is "name,arguments"; an empty name or "*" means any device. The
// variable form takes token, value pairs ending with token 0.
int QvDevBeginVar(qv_pixelmap** ppm, const char* setup_string, ...);
int QvDevBegin(qv_pixelmap** ppm, const char* setup_string);
int DevBeginParse(qv_pixelmap** ppm, const char* setup_string, const qv_token_value* extra);
qv_pixelmap* QvDevLastBeginQuery();
void QvDevLastBeginSet(qv_pixelmap* pm);
// Older entries: begin answers the pixelmap (NULL on failure); end frees it.
qv_pixelmap* QvDevBeginOld(const char* setup_string);
void QvDevEndOld();
// Older entries that set the palette, or one entry of it, of the last begun
// pixelmap; nothing happens when none is begun. The pixelmap library, which
// owns palettes, defines them.
void QvDevPaletteSetOld(qv_pixelmap* palette);
void QvDevPaletteSetEntryOld(int32_t index, uint32_t colour);

// Devices.
int QvDevAdd(qv_device** pdev, const char* image, const char* args);
int QvDevAddStatic(qv_device** pdev, qv_driver_begin_cbfn begin, const char* args);
int QvDevCheckAdd(qv_device** pdev, const char* pattern, const char* args);
int QvDevRemove(qv_device* dev);
// The first registered device (table order) whose identifier matches pattern
// (NULL: any); 0, or 4098 when none.
int QvDevFind(qv_device** pdev, const char* pattern);
int QvDevFindMany(qv_device** devices, int32_t* ndevices, int max_devices, const char* pattern);
int QvDevCount(int32_t* pcount, const char* pattern);
int QvDevContainedFind(qv_object** ph, int32_t type, const char* pattern, qv_token_value* tv);
int QvDevContainedFindMany(qv_object** objects, int max_objects, int32_t* pnum, int32_t type, const char* pattern,
                           qv_token_value* tv);
int QvDevContainedCount(int32_t* pcount, int32_t type, const char* pattern, qv_token_value* tv);

// Default facilities; scalar_type FIXED or FLOAT, anything else for none.
int QvRendererFacilityFind(qv_object** prf, qv_pixelmap* destination, int32_t scalar_type);
int QvPrimitiveLibraryFind(qv_object** ppl, qv_pixelmap* destination, int32_t scalar_type);
int QvGeometryFormatFind(qv_object** pgf, qv_object* renderer, qv_object* renderer_facility, int32_t scalar_type,
                         int32_t format_type);
