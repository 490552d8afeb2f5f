// Software renderer parts: the query templates that map part tokens onto the
// state record, the default state, and the renderer's part operations, which
// serve the parts the renderer holds and hand every other part to the
// primitive library's state.
#include <cfloat>
#include <cstring>
#include <iterator>

#include "engine/softrend/softrend_local.h"

namespace {

// Maps part tokens onto fields of the renderer state record through static entry tables, and
// answers the set and query calls on renderer parts. SoftRendTemplatesMake turns the tables into
// templates held in gTemplates, and must succeed before part calls can reach the renderer's own
// state. Apart from the index count, a part call goes through Serve, which asks PartTemplate for a
// template and a record and, without one, passes the call to the primitive state. Sets gather
// change bits from the entries they touch, and SoftRendApplyChanges turns those into cleared valid
// flags in the renderer and in the global gQvSoftRendCaches.
SoftRendTemplates gTemplates;

constexpr uint16_t kAll = QV_TVTF_QUERY | QV_TVTF_SET | QV_TVTF_ALL;
// Suits a second token for a field that another token already reports, such as a fixed-point form
// beside the float one, so that query-all does not list the value twice.
constexpr uint16_t kSet = QV_TVTF_QUERY | QV_TVTF_SET;  // not in query-all
// Without the set flag; used for object properties that callers may read but not replace.
constexpr uint16_t kRead = QV_TVTF_QUERY | QV_TVTF_ALL;

// Despite the name this covers the matrix and light/clip flags only. The inverse model-to-view and
// model-to-screen flags have bits of their own, which an entry must add when its field feeds them.
constexpr uint32_t kMatrixCaches = kChangeMatrixCache | kChangeLightClip;

// SO offsets count from the start of the whole state record, LO and CO offsets from one light or
// one clip record. PartTemplate has to hand out the matching base pointer, or a set would write
// into the wrong field.
#define SO(field) static_cast<intptr_t>(offsetof(qv_renderer_state, field))
#define LO(field) static_cast<intptr_t>(offsetof(qv_state_light, field))
#define CO(field) static_cast<intptr_t>(offsetof(qv_state_clip, field))

// The last column of an entry holds the change bits that a set of that token reports. Both cull
// fields report kChangeLists, which clears derived.lists_valid.
qv_tv_template_entry gCull[] = {
    {TYPE_T, nullptr, SO(cull.type), kAll, QV_TVC_WORD, 0, kChangeLists},
    {SPACE_T, nullptr, SO(cull.space), kAll, QV_TVC_WORD, 0, kChangeLists},
};

// An _F and an _X token share one offset: the state keeps a single float, and the _X entry
// converts it to and from fixed point. Colour, opacity and the ambient, diffuse, specular and
// power values report no change. Lighting, forced front, the two source choices and the map matrix
// clear the derived lists, so a new field that affects those lists needs kChangeLists too.
qv_tv_template_entry gSurface[] = {
    {COLOUR_RGB, nullptr, SO(surface.colour), kSet, QV_TVC_WORD, 0, 0},
    {OPACITY_F, nullptr, SO(surface.opacity), kAll, QV_TVC_WORD, 0, 0},
    {OPACITY_X, nullptr, SO(surface.opacity), kSet, QV_TVC_FLOAT_TO_FIXED, 0, 0},
    {AMBIENT_F, nullptr, SO(surface.ambient), kAll, QV_TVC_WORD, 0, 0},
    {AMBIENT_X, nullptr, SO(surface.ambient), kSet, QV_TVC_FLOAT_TO_FIXED, 0, 0},
    {DIFFUSE_F, nullptr, SO(surface.diffuse), kAll, QV_TVC_WORD, 0, 0},
    {DIFFUSE_X, nullptr, SO(surface.diffuse), kSet, QV_TVC_FLOAT_TO_FIXED, 0, 0},
    {SPECULAR_F, nullptr, SO(surface.specular), kAll, QV_TVC_WORD, 0, 0},
    {SPECULAR_X, nullptr, SO(surface.specular), kSet, QV_TVC_FLOAT_TO_FIXED, 0, 0},
    {SPECULAR_POWER_F, nullptr, SO(surface.power), kAll, QV_TVC_WORD, 0, 0},
    {SPECULAR_POWER_X, nullptr, SO(surface.power), kSet, QV_TVC_FLOAT_TO_FIXED, 0, 0},
    {LIGHTING_B, nullptr, SO(surface.lighting), kAll, QV_TVC_WORD, 0, kChangeLists},
    {FORCE_FRONT_B, nullptr, SO(surface.force_front), kAll, QV_TVC_WORD, 0, kChangeLists},
    {COLOUR_SOURCE_T, nullptr, SO(surface.colour_source), kAll, QV_TVC_WORD, 0, kChangeLists},
    {MAPPING_SOURCE_T, nullptr, SO(surface.mapping_source), kAll, QV_TVC_WORD, 0, kChangeLists},
    {MAP_MATRIX_M23_F, nullptr, SO(surface.map_matrix), kAll, QV_TVC_BLOCK_6, 0, kChangeLists},
    {MAP_MATRIX_M23_X, nullptr, SO(surface.map_matrix), kSet, QV_TVC_M23_FLOAT_TO_FIXED, 0, kChangeLists},
};

// A new model-to-view matrix makes its old hint untrue and outdates the inverse and the
// model-to-screen product as well as the matrix cache. The light/clip flag is not among these
// bits.
constexpr uint32_t kModelToView =
    kChangeModelToViewHint | kChangeMatrixCache | kChangeInverseModelToView | kChangeModelToScreen;
// Expands to the hint, matrix cache, light/clip and model-to-screen bits. The inverse
// model-to-view does not depend on this matrix and stays valid.
constexpr uint32_t kViewToScreen = kChangeViewToScreenHint | kMatrixCaches | kChangeModelToScreen;
// Setting a matrix resets its hint to NONE for model-to-view and view-to-screen. The hint entries
// leave out the hint bits, because otherwise setting a hint would erase it at once. Change bits
// are applied after a whole list has been written, so a hint sent in the same list as its matrix
// ends up as NONE; send it in a later call.
qv_tv_template_entry gMatrix[] = {
    {MODEL_TO_VIEW_M34_F, nullptr, SO(matrix.model_to_view), kAll, QV_TVC_BLOCK_12, 0, kModelToView},
    {MODEL_TO_VIEW_M34_X, nullptr, SO(matrix.model_to_view), kSet, QV_TVC_M34_FLOAT_TO_FIXED, 0, kModelToView},
    {VIEW_TO_SCREEN_M4_F, nullptr, SO(matrix.view_to_screen), kAll, QV_TVC_BLOCK_16, 0, kViewToScreen},
    {VIEW_TO_SCREEN_M4_X, nullptr, SO(matrix.view_to_screen), kSet, QV_TVC_M4_FLOAT_TO_FIXED, 0, kViewToScreen},
    {VIEW_TO_ENVIRONMENT_M34_F, nullptr, SO(matrix.view_to_environment), kAll, QV_TVC_BLOCK_12, 0, kMatrixCaches},
    {VIEW_TO_ENVIRONMENT_M34_X, nullptr, SO(matrix.view_to_environment), kSet, QV_TVC_M34_FLOAT_TO_FIXED, 0,
     kMatrixCaches},
    {MODEL_TO_VIEW_HINT_T, nullptr, SO(matrix.model_to_view_hint), kAll, QV_TVC_WORD, 0,
     kChangeInverseModelToView | kChangeMatrixCache},
    {VIEW_TO_SCREEN_HINT_T, nullptr, SO(matrix.view_to_screen_hint), kAll, QV_TVC_WORD, 0,
     kChangeModelToScreen | kMatrixCaches},
    {VIEW_TO_ENVIRONMENT_HINT_T, nullptr, SO(matrix.view_to_environment_hint), kAll, QV_TVC_WORD, 0, kMatrixCaches},
};

// The six booleans share the one enables word. The column after the conversion holds the mask of
// the bit that the token reads or writes, so setting one leaves the others as they were.
qv_tv_template_entry gEnable[] = {
    {CULL_B, nullptr, SO(enable.enables), kAll, QV_TVC_BIT, QV_ENBL_CULL, kMatrixCaches},
    {TRANSFORM_B, nullptr, SO(enable.enables), kAll, QV_TVC_BIT, QV_ENBL_TRANSFORM, kMatrixCaches},
    {SURFACE_B, nullptr, SO(enable.enables), kAll, QV_TVC_BIT, QV_ENBL_SURFACE, kMatrixCaches},
    {CLIPPING_B, nullptr, SO(enable.enables), kAll, QV_TVC_BIT, QV_ENBL_CLIPPING, kMatrixCaches},
    {BOUNDS_B, nullptr, SO(enable.enables), kAll, QV_TVC_BIT, QV_ENBL_BOUNDS, kMatrixCaches},
    {RENDER_B, nullptr, SO(enable.enables), kAll, QV_TVC_BIT, QV_ENBL_RENDER, kMatrixCaches},
};

// Offsets within one light record; the record of index i is passed.
qv_tv_template_entry gLight[] = {
    {TYPE_T, nullptr, LO(type), kAll, QV_TVC_WORD, 0, kMatrixCaches},
    {SPACE_T, nullptr, LO(space), kAll, QV_TVC_WORD, 0, kMatrixCaches},
    {POSITION_V3_F, nullptr, LO(position), kAll, QV_TVC_BLOCK_3, 0, kMatrixCaches},
    {POSITION_V3_X, nullptr, LO(position), kSet, QV_TVC_V3_FLOAT_TO_FIXED, 0, kMatrixCaches},
    {DIRECTION_V3_F, nullptr, LO(direction), kAll, QV_TVC_BLOCK_3, 0, kMatrixCaches},
    {DIRECTION_V3_X, nullptr, LO(direction), kSet, QV_TVC_V3_FLOAT_TO_FIXED, 0, kMatrixCaches},
    {COLOUR_RGB, nullptr, LO(colour), kAll, QV_TVC_WORD, 0, kMatrixCaches},
    {SPOT_OUTER_F, nullptr, LO(spot_outer), kAll, QV_TVC_WORD, 0, kMatrixCaches},
    {SPOT_OUTER_X, nullptr, LO(spot_outer), kSet, QV_TVC_FLOAT_TO_FIXED, 0, kMatrixCaches},
    {SPOT_INNER_F, nullptr, LO(spot_inner), kAll, QV_TVC_WORD, 0, kMatrixCaches},
    {SPOT_INNER_X, nullptr, LO(spot_inner), kSet, QV_TVC_FLOAT_TO_FIXED, 0, kMatrixCaches},
    {ATTENUATION_L_F, nullptr, LO(attenuation_l), kAll, QV_TVC_WORD, 0, kMatrixCaches},
    {ATTENUATION_L_X, nullptr, LO(attenuation_l), kAll, QV_TVC_FLOAT_TO_FIXED, 0, kMatrixCaches},
    {ATTENUATION_C_F, nullptr, LO(attenuation_c), kAll, QV_TVC_WORD, 0, kMatrixCaches},
    {ATTENUATION_C_X, nullptr, LO(attenuation_c), kAll, QV_TVC_FLOAT_TO_FIXED, 0, kMatrixCaches},
    {ATTENUATION_Q_F, nullptr, LO(attenuation_q), kAll, QV_TVC_WORD, 0, kMatrixCaches},
    {ATTENUATION_Q_X, nullptr, LO(attenuation_q), kAll, QV_TVC_FLOAT_TO_FIXED, 0, kMatrixCaches},
};

// Offsets count from one clip record, as with lights. A plane change clears only the light/clip
// flag and leaves the matrix cache valid.
qv_tv_template_entry gClip[] = {
    {TYPE_T, nullptr, CO(type), kAll, QV_TVC_WORD, 0, kChangeLightClip},
    {PLANE_V4_F, nullptr, CO(plane), kAll, QV_TVC_BLOCK_4, 0, kChangeLightClip},
    {PLANE_V4_X, nullptr, CO(plane), kSet, QV_TVC_V4_FLOAT_TO_FIXED, 0, kChangeLightClip},
};

// Bounds report no change bits, so writing them clears no cache.
qv_tv_template_entry gBounds[] = {
    {MIN_V2_F, nullptr, SO(bounds.min), kAll, QV_TVC_BLOCK_2, 0, 0},
    {MIN_V2_X, nullptr, SO(bounds.min), kSet, QV_TVC_V2_FLOAT_TO_FIXED, 0, 0},
    {MAX_V2_F, nullptr, SO(bounds.max), kAll, QV_TVC_BLOCK_2, 0, 0},
    {MAX_V2_X, nullptr, SO(bounds.max), kSet, QV_TVC_V2_FLOAT_TO_FIXED, 0, 0},
};

// Only the type and the heap clear caches. The order table, insert function and its three
// arguments can be changed between primitives without that cost.
qv_tv_template_entry gHiddenSurface[] = {
    {TYPE_T, nullptr, SO(hidden_surface.type), kAll, QV_TVC_WORD, 0, kMatrixCaches},
    {V1PRIMITIVE_HEAP_P, nullptr, SO(hidden_surface.heap), kAll, QV_TVC_WORD, 0, kMatrixCaches},
    {V1ORDER_TABLE_P, nullptr, SO(hidden_surface.order_table), kAll, QV_TVC_WORD, 0, 0},
    {V1INSERT_FUNCTION_P, nullptr, SO(hidden_surface.insert_function), kAll, QV_TVC_WORD, 0, 0},
    {V1INSERT_ARG1_P, nullptr, SO(hidden_surface.insert_arg1), kAll, QV_TVC_WORD, 0, 0},
    {V1INSERT_ARG2_P, nullptr, SO(hidden_surface.insert_arg2), kAll, QV_TVC_WORD, 0, 0},
    {V1INSERT_ARG3_P, nullptr, SO(hidden_surface.insert_arg3), kAll, QV_TVC_WORD, 0, 0},
};

#undef SO
#undef LO
#undef CO

// ---------------------------------------------------------------- object templates

#define RO(type, field) static_cast<intptr_t>(offsetof(type, field))

// RO offsets count from the start of the object itself, so these object templates must be used
// with the object as the record and not with a renderer state.
qv_tv_template_entry gDeviceEntries[] = {
    {IDENTIFIER_CSTR, nullptr, RO(qv_softrend_device, head.identifier), kRead, QV_TVC_STRING, 0, 0},
};

// Zero-terminated. The list names six parts; BOUNDS and HIDDEN_SURFACE are also served by
// PartTemplate but are not announced here. kOwnPartsBytes repeats the count of six and has to
// change together with this list.
const int32_t kFacilityParts[] = {CULL, SURFACE, MATRIX, ENABLE, LIGHT, CLIP, 0};
// The offset column has other uses here: the constant entry ignores the record and answers 1, and
// the list entry carries the address of kFacilityParts itself instead of a field offset.
qv_tv_template_entry gFacilityEntries[] = {
    {IDENTIFIER_CSTR, nullptr, RO(qv_renderer_facility, head.identifier), kRead, QV_TVC_STRING, 0, 0},
    {RENDERER_MAX_I32, nullptr, 0, kRead, QV_TVC_CONSTANT, 1, 0},
    {PARTS_TL, nullptr, reinterpret_cast<intptr_t>(kFacilityParts), kRead | QV_TVTF_INLINE, QV_TVC_LIST, 0, 0},
};

// The renderer's PARTS_TL: its six parts followed by its library's list.
size_t LibraryPartsSize(qv_primitive_library* lib) {
  // The zeroed second entry ends the token list. A missing library and a failed size query both
  // give 0, so callers treat either as having no library list.
  qv_token_value tv[2] = {{PARTS_TL, {}}, {}};
  size_t size = 0;
  if (!lib || lib->dispatch->queryManySize(lib, &size, tv) != QV_OK) return 0;
  return size;
}
constexpr size_t kOwnPartsBytes = 6 * sizeof(int32_t);

// Without a library list ours ends with its own terminator (rounded to 32 bytes).
size_t RendererPartsExtra(void* record, const qv_tv_template_entry*) {
  // The size is asked of the library each time and not cached, so it follows whichever library the
  // renderer holds now.
  size_t lib = LibraryPartsSize(static_cast<qv_renderer*>(record)->library);
  // With a library list of 20 bytes the result is 20 + 24 = 44; with none it is the fixed 32.
  return lib ? lib + kOwnPartsBytes : 32;
}

// Builds the combined list in the caller's buffer. extra points at the next free byte and left
// counts what remains; both move forward only on success, so a failed query leaves them and the
// value untouched.
int RendererPartsQuery(qv_value* value, void** extra, size_t* left, void* record, const qv_tv_template_entry* e) {
  auto* r = static_cast<qv_renderer*>(record);
  // Uses the same function as the size query, so a buffer sized from that answer is large enough
  // as long as the library's list has not grown in between.
  size_t need = RendererPartsExtra(record, e);
  auto* out = static_cast<uint8_t*>(*extra);
  // The list is assembled at query time and has no storage in the renderer, so a query without a
  // buffer cannot be answered.
  if (!out || *left < need) return QV_ERR_BUFFER_SMALL;
  memcpy(out, kFacilityParts, need > kOwnPartsBytes + sizeof(int32_t) ? kOwnPartsBytes : sizeof kFacilityParts);
  // A size of 32 is ambiguous: it stands for no library list, but also for a library list of 8
  // bytes (24 + 8). Asking the size again tells the two apart and keeps the code below from going
  // through a null library.
  if (need != 32 || LibraryPartsSize(r->library)) {
    qv_value lib{};
    // The library's part starts at byte 24, directly after our six tokens, which are copied
    // without their zero so that the two lists read as one. The library's own terminator then ends
    // the whole.
    uint8_t* tail = out + kOwnPartsBytes;
    if (int code = r->library->dispatch->queryBuffer(r->library, &lib, tail, need - kOwnPartsBytes, PARTS_TL))
      return code;
    // The library writes its list into the buffer; keep it right behind ours.
    if (lib.p && lib.p != tail) memmove(tail, lib.p, need - kOwnPartsBytes);
  }
  *extra = out + need;
  *left -= need;
  *value = QvValuePointer(out);
  return QV_OK;
}
// The entry for PARTS_TL below carries the address of this record in its parameter column, so it
// must outlive the template.
const qv_tv_custom kRendererParts{RendererPartsQuery, nullptr, RendererPartsExtra};

// The entry with token 0 is known by name only and gets its number when the template is made.
// PARTS_TL has no field behind it; its offset of 0 hands the renderer itself to the custom
// functions.
qv_tv_template_entry gRendererEntries[] = {
    {IDENTIFIER_CSTR, nullptr, RO(qv_renderer, head.identifier), kRead, QV_TVC_STRING, 0, 0},
    {PARTS_TL, nullptr, 0, kRead, QV_TVC_CUSTOM, reinterpret_cast<uintptr_t>(&kRendererParts), 0},
    {PRIMITIVE_LIBRARY_O, nullptr, RO(qv_renderer, library), kRead, QV_TVC_WORD, 0, 0},
    {0, "PRIMITIVE_STATE_O", RO(qv_renderer, state.primitive), kRead, QV_TVC_WORD, 0, 0},
};

// RENDERER_FACILITY_O and FACILITY_O read the same pointer. The second lacks the query-all flag,
// so a full listing shows the facility once.
qv_tv_template_entry gFormatEntries[] = {
    {IDENTIFIER_CSTR, nullptr, RO(qv_geometry_format, head.identifier), kRead, QV_TVC_STRING, 0, 0},
    {RENDERER_FACILITY_O, nullptr, RO(qv_geometry_format, facility), kRead, QV_TVC_WORD, 0, 0},
    {FACILITY_O, nullptr, RO(qv_geometry_format, facility), QV_TVTF_QUERY, QV_TVC_WORD, 0, 0},
};

// PARTS_U32 reports the mask of the parts that the stored state holds.
qv_tv_template_entry gStoredEntries[] = {
    {IDENTIFIER_CSTR, nullptr, RO(qv_renderer_state_stored, head.identifier), kRead, QV_TVC_STRING, 0, 0},
    {RENDERER_O, nullptr, RO(qv_renderer_state_stored, renderer), kRead, QV_TVC_WORD, 0, 0},
    {PARTS_U32, nullptr, RO(qv_renderer_state_stored, valid_parts), kRead, QV_TVC_WORD, 0, 0},
    {0, "PRIMITIVE_STATE_O", RO(qv_renderer_state_stored, primitive), kRead, QV_TVC_WORD, 0, 0},
};

// rendererNew's arguments, read with a set over this record.
struct RendererNewArgs {
  // Filled from either DESTINATION_O or OUTPUT_FACILITY_O, which share this one field.
  qv_pixelmap* destination;
  qv_primitive_library* library;
};
// Set-only entries: the record lives on the stack of SoftRendReadRendererNewArgs, so there is
// nothing to query later.
qv_tv_template_entry gRendererNewEntries[] = {
    {DESTINATION_O, nullptr, RO(RendererNewArgs, destination), QV_TVTF_SET, QV_TVC_WORD, 0, 0},
    {OUTPUT_FACILITY_O, nullptr, RO(RendererNewArgs, destination), QV_TVTF_SET, QV_TVC_WORD, 0, 0},
    {PRIMITIVE_LIBRARY_O, nullptr, RO(RendererNewArgs, library), QV_TVTF_SET, QV_TVC_WORD, 0, 0},
};

#undef RO

// The array is taken by reference so that its length comes from the type and no count has to be
// kept beside each table. The tables are not const because the tokens of named entries are reset
// here.
template <size_t N>
qv_tv_template* Make(void* parent, qv_tv_template_entry (&entries)[N]) {
  // Created tokens may take another number in a later engine life.
  for (auto& e : entries)
    if (e.name) e.token = 0;
  return QvTVTemplateAllocate(parent, entries, static_cast<int>(N));
}

// The template of a part the renderer holds, and the record it reads.
qv_tv_template* PartTemplate(qv_renderer* r, int32_t part, int32_t index, void** record) {
  *record = &r->state;
  // A null result has a meaning of its own: it makes Serve forward the call to the primitive
  // state. A new part held by the renderer therefore needs a case here as well as a template.
  switch (part) {
    case CULL:
      return gTemplates.part[kPartCull];
    case SURFACE:
      return gTemplates.part[kPartSurface];
    case MATRIX:
      return gTemplates.part[kPartMatrix];
    case ENABLE:
      return gTemplates.part[kPartEnable];
    case BOUNDS:
      return gTemplates.part[kPartBounds];
    case HIDDEN_SURFACE:
      return gTemplates.part[kPartHiddenSurface];
    case LIGHT:
      // An index outside 0 to kQvMaxLights - 1 also gives null, so such a call ends up at the
      // primitive state, which decides the result. The check must come before the record address
      // is formed.
      if (index < 0 || index >= kQvMaxLights) return nullptr;
      *record = &r->state.lights[index];
      return gTemplates.part[kPartLight];
    case CLIP:
      // Same rule as for lights, with kQvMaxClipPlanes as the limit.
      if (index < 0 || index >= kQvMaxClipPlanes) return nullptr;
      *record = &r->state.clips[index];
      return gTemplates.part[kPartClip];
    default:
      return nullptr;
  }
}

}  // namespace

SoftRendTemplates& SoftRendTemplatesGet() { return gTemplates; }

bool SoftRendTemplatesMake(void* parent) {
  // Cleared first, so that a failure below leaves all slots NULL and not a mix of old and new
  // templates.
  gTemplates = {};
  // Built in a local and copied to gTemplates only when complete. Templates already made when a
  // later one fails are not freed here; they stay allocated under parent.
  SoftRendTemplates t{};
  t.part[kPartCull] = Make(parent, gCull);
  t.part[kPartSurface] = Make(parent, gSurface);
  t.part[kPartMatrix] = Make(parent, gMatrix);
  t.part[kPartEnable] = Make(parent, gEnable);
  t.part[kPartLight] = Make(parent, gLight);
  t.part[kPartClip] = Make(parent, gClip);
  t.part[kPartBounds] = Make(parent, gBounds);
  t.part[kPartHiddenSurface] = Make(parent, gHiddenSurface);
  t.device = Make(parent, gDeviceEntries);
  t.facility = Make(parent, gFacilityEntries);
  t.renderer = Make(parent, gRendererEntries);
  t.format = Make(parent, gFormatEntries);
  t.stored = Make(parent, gStoredEntries);
  t.renderer_new = Make(parent, gRendererNewEntries);
  // The loop covers every part slot, so a new SoftRendPart value without a Make call above makes
  // the whole function fail.
  for (qv_tv_template* p : t.part)
    if (!p) return false;
  if (!t.device || !t.facility || !t.renderer || !t.format || !t.stored || !t.renderer_new) return false;
  gTemplates = t;
  return true;
}

int SoftRendReadRendererNewArgs(const qv_token_value* tv, qv_pixelmap** destination, qv_primitive_library** library) {
  // Zeroed, so an argument absent from the list comes back as a null pointer. The caller has to
  // check for that, since absence alone is not reported here.
  RendererNewArgs args{};
  int32_t n = 0;
  uint32_t changed = 0;
  // The count and change bits are required by the call but not used; the entries carry no change
  // bits.
  int r = QvTokenValueSetMany(&args, &n, &changed, tv, gTemplates.renderer_new);
  *destination = args.destination;
  *library = args.library;
  // Both outputs are written even when the code is an error, and may then hold only what was read
  // before the failure.
  return r;
}

// Overwrites the whole record first, so fields not named below are zero: ambient and specular are
// 0, lighting is off and the heap is null. This also drops the primitive state pointer without
// releasing it, so a caller filling a live state must deal with that pointer beforehand.
void SoftRendDefaultStateFill(qv_renderer_state* s) {
  *s = {};
  s->valid_parts = kQvPartsDefault;
  s->cull = {NONE, MODEL, 0};
  s->surface.colour = 0xFFFFFF;
  s->surface.opacity = 1.0f;
  s->surface.diffuse = 0.75f;
  s->surface.power = 20.0f;
  s->surface.colour_source = SURFACE;
  s->surface.mapping_source = GEOMETRY_MAP;
  QvMatrix23Identity(&s->surface.map_matrix);
  // All light slots get the same values and are switched off by type NONE, so setting a type is
  // enough to obtain a light with usable defaults.
  for (qv_state_light& l : s->lights) {
    l.type = NONE;
    l.space = MODEL;
    l.colour = 0x00001554;
    l.spot_outer = 3640.0f;
  }
  // The plane has its normal along negative z and passes through the origin; it has no effect
  // while the type is NONE.
  for (qv_state_clip& c : s->clips) c = {NONE, {{0, 0, -1, 0}}};
  QvMatrix34Identity(&s->matrix.model_to_view);
  QvMatrix4Identity(&s->matrix.view_to_screen);
  QvMatrix34Identity(&s->matrix.view_to_environment);
  // The hints agree with the identity matrices set above: identity keeps lengths and has no
  // perspective. If a default matrix changes, its hint must be checked too.
  s->matrix.model_to_view_hint = LENGTH_PRESERVING;
  s->matrix.view_to_screen_hint = PARALLEL;
  // An inverted, empty box with min above max. Merging a first point such as (3, 5) by minimum and
  // maximum gives exactly (3, 5) for both corners, with no special case for the first point.
  s->bounds.min = {{FLT_MAX, FLT_MAX}};
  s->bounds.max = {{-FLT_MAX, -FLT_MAX}};
  // Culling, surface and bounds start switched off.
  s->enable.enables = QV_ENBL_TRANSFORM | QV_ENBL_CLIPPING | QV_ENBL_RENDER;
  s->hidden_surface.type = NONE;
}

// Only clears flags in the global cache record, which is not tied to one renderer.
// light_clip_valid is left alone, so a caller that changes lights or clip planes has to clear it
// separately.
void SoftRendMatrixCachesInvalidate() {
  gQvSoftRendCaches.matrix_valid = 0;
  gQvSoftRendCaches.inverse_model_to_view_valid = 0;
  gQvSoftRendCaches.model_to_screen_valid = 0;
}

// Several bits may be set at once and the tests are independent. For example, a set of
// VIEW_TO_SCREEN_M4_F sets that hint to NONE and clears the matrix, model-to-screen and light/clip
// flags, while the derived lists and the inverse stay valid. Zero does nothing.
void SoftRendApplyChanges(qv_renderer* r, uint32_t c) {
  if (c & kChangeLists) r->state.derived.lists_valid = 0;
  if (c & kChangeModelToViewHint) r->state.matrix.model_to_view_hint = NONE;
  if (c & kChangeViewToScreenHint) r->state.matrix.view_to_screen_hint = NONE;
  if (c & kChangeMatrixCache) gQvSoftRendCaches.matrix_valid = 0;
  if (c & kChangeInverseModelToView) gQvSoftRendCaches.inverse_model_to_view_valid = 0;
  if (c & kChangeModelToScreen) gQvSoftRendCaches.model_to_screen_valid = 0;
  if (c & kChangeLightClip) gQvSoftRendCaches.light_clip_valid = 0;
}

// ---------------------------------------------------------------- renderer part slots

namespace {

// A part the renderer holds is served by own(record, template); any other by
// forward(primitive state, its table), the state made first when missing.
template <typename Own, typename Forward>
int Serve(qv_renderer* r, int32_t part, int32_t index, Own own, Forward forward) {
  // PartTemplate assigns this before anything else, so it is set whenever own runs.
  void* record;
  if (qv_tv_template* tmpl = PartTemplate(r, part, index, &record)) return own(record, tmpl);
  // Even a plain query of a foreign part can create the primitive state here. When none can be
  // had, the call fails with QV_ERR_FAILED and forward is not run.
  qv_primitive_state* ps = SoftRendPrimitiveState(r);
  return ps ? forward(ps, QvPrimitiveStateDispatch(ps)) : QV_ERR_FAILED;
}

using PS = qv_primitive_state*;
using PD = const qv_primitive_state_dispatch*;

}  // namespace

int SoftRendPartSet(qv_renderer* r, int32_t part, int32_t index, int32_t t, qv_value value) {
  return Serve(
      r, part, index,
      [&](void* record, qv_tv_template* tmpl) {
        uint32_t changed = 0;
        int code = QvTokenValueSet(record, &changed, t, value, tmpl);
        // Applied whatever the code says, so a change that was reported is never left with stale
        // caches.
        SoftRendApplyChanges(r, changed);
        return code;
      },
      [&](PS ps, PD d) { return d->partSet(ps, part, index, t, value); });
}

int SoftRendPartSetMany(qv_renderer* r, int32_t part, int32_t index, const qv_token_value* tv, int32_t* pcount) {
  return Serve(
      r, part, index,
      [&](void* record, qv_tv_template* tmpl) {
        uint32_t changed = 0;
        int code = QvTokenValueSetMany(record, pcount, &changed, tv, tmpl);
        // A list can fail partway with earlier tokens already written, so the bits gathered so far
        // are applied even on error.
        SoftRendApplyChanges(r, changed);
        return code;
      },
      [&](PS ps, PD d) { return d->partSetMany(ps, part, index, tv, pcount); });
}

int SoftRendPartQuery(qv_renderer* r, int32_t part, int32_t index, qv_value* value, int32_t t) {
  // A null buffer of size 0 makes the shared path below pick the library's plain partQuery.
  return SoftRendPartQueryBuffer(r, part, index, value, nullptr, 0, t);
}

int SoftRendPartQueryBuffer(qv_renderer* r, int32_t part, int32_t index, qv_value* value, void* buffer, size_t size,
                            int32_t t) {
  return Serve(
      r, part, index,
      [&](void* record, qv_tv_template* tmpl) { return QvTokenValueQuery(value, buffer, size, t, record, tmpl); },
      [&](PS ps, PD d) {
        // The library has separate entry points for queries with and without a buffer, while the
        // template query takes both forms in one call.
        return buffer ? d->partQueryBuffer(ps, part, index, value, buffer, size, t)
                      : d->partQuery(ps, part, index, value, t);
      });
}

int SoftRendPartQueryMany(qv_renderer* r, int32_t part, int32_t index, qv_token_value* tv, void* buffer, size_t size,
                          int32_t* pcount) {
  return Serve(
      r, part, index,
      [&](void* record, qv_tv_template* tmpl) { return QvTokenValueQueryMany(tv, buffer, size, pcount, record, tmpl); },
      [&](PS ps, PD d) { return d->partQueryMany(ps, part, index, tv, buffer, size, pcount); });
}

int SoftRendPartQueryManySize(qv_renderer* r, int32_t part, int32_t index, size_t* psize, qv_token_value* tv) {
  return Serve(
      r, part, index,
      [&](void* record, qv_tv_template* tmpl) { return QvTokenValueQueryManySize(psize, tv, record, tmpl); },
      [&](PS ps, PD d) { return d->partQueryManySize(ps, part, index, psize, tv); });
}

int SoftRendPartQueryAll(qv_renderer* r, int32_t part, int32_t index, qv_token_value* buffer, size_t size) {
  return Serve(
      r, part, index,
      [&](void* record, qv_tv_template* tmpl) { return QvTokenValueQueryAll(buffer, size, record, tmpl); },
      [&](PS ps, PD d) { return d->partQueryAll(ps, part, index, buffer, size); });
}

int SoftRendPartQueryAllSize(qv_renderer* r, int32_t part, int32_t index, size_t* psize) {
  return Serve(
      r, part, index, [&](void* record, qv_tv_template* tmpl) { return QvTokenValueQueryAllSize(psize, record, tmpl); },
      [&](PS ps, PD d) { return d->partQueryAllSize(ps, part, index, psize); });
}

int SoftRendPartIndexQuery(qv_renderer* r, int32_t part, int32_t* pcount) {
  // Checked before the switch, because the cases write through the pointer directly.
  if (!pcount) return QV_ERR_FAILED;
  switch (part) {
    case CULL:
    case SURFACE:
    case MATRIX:
    case ENABLE:
      *pcount = 1;
      return QV_OK;
    case LIGHT:
      *pcount = kQvMaxLights;
      return QV_OK;
    case CLIP:
      *pcount = kQvMaxClipPlanes;
      return QV_OK;
    default:
      break;
  }
  // Parts not listed above get their count from the primitive state, which is made first if
  // needed, as in Serve.
  qv_primitive_state* ps = SoftRendPrimitiveState(r);
  return ps ? QvPrimitiveStateDispatch(ps)->partIndexQuery(ps, part, pcount) : QV_ERR_FAILED;
}
