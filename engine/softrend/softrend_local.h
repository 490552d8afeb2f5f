// What the software renderer's own files share: its query templates, the
// default state, the state copies and the renderer's state operations.
#pragma once

#include "engine/render/qv_renderer.h"

// Template slots of the parts a renderer holds itself, in part-token order.
enum SoftRendPart : int {
  kPartCull,
  kPartSurface,
  kPartMatrix,
  kPartEnable,
  kPartLight,
  kPartClip,
  kPartBounds,
  kPartHiddenSurface,
  kPartCount,
};

struct SoftRendTemplates {
  qv_tv_template* part[kPartCount];
  qv_tv_template* device;
  qv_tv_template* facility;
  qv_tv_template* renderer;
  qv_tv_template* format;
  qv_tv_template* stored;
  qv_tv_template* renderer_new;  // the arguments of rendererNew
};
// The templates of the one SOFTRNDF device (all NULL while it does not exist).
SoftRendTemplates& SoftRendTemplatesGet();
// Makes every template under parent; false when memory runs out.
bool SoftRendTemplatesMake(void* parent);

// Part-change bits collected from template sets.
enum : uint32_t {
  kChangeLists = 0x01,
  kChangeModelToViewHint = 0x02,
  kChangeViewToScreenHint = 0x04,
  kChangeMatrixCache = 0x08,
  kChangeInverseModelToView = 0x10,
  kChangeModelToScreen = 0x20,
  kChangeLightClip = 0x40,
};
void SoftRendApplyChanges(qv_renderer* r, uint32_t changes);
// The matrix, inverse model-to-view and model-to-screen caches.
void SoftRendMatrixCachesInvalidate();

void SoftRendDefaultStateFill(qv_renderer_state* s);

// Renderer part slots (28-36).
int SoftRendPartSet(qv_renderer* r, int32_t part, int32_t index, int32_t t, qv_value value);
int SoftRendPartSetMany(qv_renderer* r, int32_t part, int32_t index, const qv_token_value* tv, int32_t* pcount);
int SoftRendPartQuery(qv_renderer* r, int32_t part, int32_t index, qv_value* value, int32_t t);
int SoftRendPartQueryBuffer(qv_renderer* r, int32_t part, int32_t index, qv_value* value, void* buffer, size_t size,
                            int32_t t);
int SoftRendPartQueryMany(qv_renderer* r, int32_t part, int32_t index, qv_token_value* tv, void* buffer, size_t size,
                          int32_t* pcount);
int SoftRendPartQueryManySize(qv_renderer* r, int32_t part, int32_t index, size_t* psize, qv_token_value* tv);
int SoftRendPartQueryAll(qv_renderer* r, int32_t part, int32_t index, qv_token_value* buffer, size_t size);
int SoftRendPartQueryAllSize(qv_renderer* r, int32_t part, int32_t index, size_t* psize);
int SoftRendPartIndexQuery(qv_renderer* r, int32_t part, int32_t* pcount);
// Reads DESTINATION_O (or OUTPUT_FACILITY_O) and PRIMITIVE_LIBRARY_O.
int SoftRendReadRendererNewArgs(const qv_token_value* tv, qv_pixelmap** destination, qv_primitive_library** library);

// Renderer slots of the state operations.
int SoftRendStatePush(qv_renderer* r, uint32_t mask);
int SoftRendStatePop(qv_renderer* r, uint32_t mask);
int SoftRendStateSave(qv_renderer* r, qv_renderer_state_stored* stored, uint32_t mask);
int SoftRendStateRestore(qv_renderer* r, qv_renderer_state_stored* stored, uint32_t mask);
int SoftRendStateMask(qv_renderer* r, uint32_t* mask, const int32_t* tokens, int count);
int SoftRendStateDefault(qv_renderer* r, uint32_t mask);
int SoftRendStateStoredNew(qv_renderer* r, qv_renderer_state_stored** out, uint32_t mask, qv_token_value* tv);

// The renderer's table, used by the facility when it makes one.
extern const qv_renderer_dispatch kSoftRendRendererTable;
void SoftRendRendererFree(qv_object* self);
// The object slots every SOFTRNDF record shares (identifier, device and
// template are its second to fourth words after the table).
const char* SoftRendIdentifier(qv_object* self);
qv_device* SoftRendDevice(qv_object* self);
