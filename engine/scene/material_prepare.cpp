// Preparation of materials, texture maps and lookup tables for the current
// renderer: a material's fields become CULL, SURFACE and PRIMITIVE state kept
// in a stored state; maps and tables become the library's stored buffers.
#include <iterator>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/render/qv_renderer.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_scene.h"

namespace {

qv_token_value Int(int32_t t, int32_t v) { return {t, QvValueInt(v)}; }
// The bool parameter reduces a masked flag of any bit position to exactly 1 or 0.
qv_token_value Bool(int32_t t, bool on) { return {t, QvValueInt(on ? 1 : 0)}; }
qv_token_value Float(int32_t t, float v) { return {t, QvValueFloat(v)}; }
qv_token_value Pointer(int32_t t, const void* p) { return {t, QvValuePointer(p)}; }

// Gives null for a pixelmap that has not been prepared, so QvMapUpdate and QvTableUpdate must run
// before the QvMaterialUpdate that refers to their buffers.
void* BufferOf(const qv_pixelmap* pm) { return pm ? pm->stored : nullptr; }

int32_t Limit(uint32_t mode, uint32_t mirror, uint32_t clamp) {
  // Clamp wins when both bits are set; with neither, the map wraps.
  if (mode & clamp) return CLAMP;
  return (mode & mirror) ? MIRROR : WRAP;
}
int32_t LinearIf(bool on) { return on ? LINEAR : NONE; }

// The PRIMITIVE part's appearance list; returns the number of pairs before the end.
int AppearanceList(const qv_material* m, qv_token_value* out) {
  const uint32_t f = m->flags;
  int n = 0;
  out[n++] = Int(COLOUR_RGB, static_cast<int32_t>(m->colour));
  out[n++] = Float(OPACITY_F, static_cast<float>(m->opacity) / 255.0f);
  out[n++] = Bool(MODULATE_B, f & (QV_MATF_LIT | QV_MATF_PRELIT));
  out[n++] = Bool(BLEND_B, m->opacity < 255);
  out[n++] = Bool(SMOOTH_B, f & QV_MATF_SMOOTH);
  out[n++] = Bool(ZTRANSPARENCY_B, f & QV_MATF_ZTRANSPARENCY);
  // Subdivision takes precedence over the plain perspective flag, and just one of the two
  // perspective tokens is sent.
  if (f & QV_MATF_SUBDIVIDE) {
    out[n++] = Int(PERSPECTIVE_T, SUBDIVIDE);
    out[n++] = Int(SUBDIVIDE_TOLERANCE_I32, m->subdivide_tolerance);
  } else {
    out[n++] = Bool(PERSPECTIVE_B, f & QV_MATF_PERSPECTIVE);
  }
  out[n++] = Bool(DECAL_B, f & QV_MATF_DECAL);
  out[n++] = Bool(DITHER_MAP_B, f & QV_MATF_DITHER);
  out[n++] = Bool(DITHER_COLOUR_B, f & QV_MATF_DITHER);
  out[n++] = Int(INDEX_BASE_I32, m->index_base);
  out[n++] = Int(INDEX_RANGE_I32, m->index_range);
  out[n++] = Int(ANTIALIASING_T, (m->mode & QV_MATM_ANTIALIASING) ? DEFAULT : NONE);
  out[n++] = Int(MAP_ANTIALIASING_T, LinearIf(f & QV_MATF_MAP_ANTIALIASING));
  out[n++] = Int(MAP_INTERPOLATION_T, LinearIf(f & QV_MATF_MAP_INTERPOLATION));
  out[n++] = Int(MIP_INTERPOLATION_T, LinearIf(f & QV_MATF_MIP_INTERPOLATION));
  out[n++] = Int(MAP_WIDTH_LIMIT_T, Limit(m->mode, QV_MATM_WIDTH_MIRROR, QV_MATM_WIDTH_CLAMP));
  out[n++] = Int(MAP_HEIGHT_LIMIT_T, Limit(m->mode, QV_MATM_HEIGHT_MIRROR, QV_MATM_HEIGHT_CLAMP));
  // The fog range and colour are sent only with local fog; otherwise FOG_T alone turns it off.
  if (f & QV_MATF_FOG_LOCAL) {
    out[n++] = Int(FOG_T, LINEAR);
    out[n++] = Float(FOG_MIN_F, m->fog_min);
    out[n++] = Float(FOG_MAX_F, m->fog_max);
    out[n++] = Int(FOG_RGB, static_cast<int32_t>(m->fog_colour));
  } else {
    out[n++] = Int(FOG_T, NONE);
  }
  out[n++] = Bool(NEW_BLEND_B, f & QV_MATF_NEW_BLEND);
  // The empty pair ends the list, since partSetMany is given no length. With subdivision and local
  // fog there are 24 pairs, so this is the 25th entry and the caller's array of 32 has room for 7
  // more.
  out[n] = {};
  return n;
}

int32_t CullType(uint32_t f) {
  // Two-sided wins over always visible if both flags are set.
  if (f & QV_MATF_TWO_SIDED) return TWO_SIDED;
  return (f & QV_MATF_ALWAYS_VISIBLE) ? NONE : ONE_SIDED;
}

int32_t MappingSource(uint32_t f) {
  // The infinite environment wins if both environment flags are set.
  if (f & QV_MATF_ENVIRONMENT_I) return ENVIRONMENT_INFINITE;
  return (f & QV_MATF_ENVIRONMENT_L) ? ENVIRONMENT_LOCAL : GEOMETRY_MAP;
}

// Maps and tables: refresh an existing buffer, else ask the renderer for one.
int BufferUpdate(qv_pixelmap* pm, uint32_t flags, int32_t use) {
  qv_renderer* r = QvRendererQuery();
  if (!r) return 1;
  if (!pm) return QV_ERR_FAILED;
  qv_token_value tv[] = {Bool(PREFER_SHARE_B, flags & 0x8000), Bool(CAN_SHARE_B, true), {}};
  // An existing buffer is updated in place, and use matters only when a new one is made.
  if (auto* buffer = static_cast<qv_buffer_stored*>(pm->stored))
    return QvBufferDispatch(buffer)->update(buffer, pm, tv);
  qv_buffer_stored* made = nullptr;
  int code = QvRendererDispatch(r)->bufferStoredNew(r, &made, use, pm, tv);
  // Set only on success, so after a failure the next update tries again to create the buffer.
  if (code == QV_OK) pm->stored = made;
  return code;
}

}  // namespace

// Uses the renderer's current state as a workspace: push it, load the material's earlier state,
// overlay the requested parts, store the result, then pop. Without a renderer or a material there
// is nothing to do and the result is QV_OK.
int QvMaterialUpdate(qv_material* m, uint32_t parts) {
  qv_renderer* r = QvRendererQuery();
  if (!r || !m) return QV_OK;
  const qv_renderer_dispatch* d = QvRendererDispatch(r);
  constexpr uint32_t kMask = kQvPartsMaterial;
  // A full stack leaves the renderer untouched: no pop may follow a failed push.
  if (int code = d->statePush(r, kMask)) return code;
  auto* stored = static_cast<qv_renderer_state_stored*>(m->stored);
  // Defaults come first so that nothing from the renderer's current state leaks into the material.
  // The restore then brings back parts prepared earlier, which is what lets a call update just
  // some of them. The reverse order would wipe the restored values.
  d->stateDefault(r, kMask);
  if (stored) d->stateRestore(r, stored, kMask);

  int32_t count = 0;
  if (parts & QV_MATU_MAP_TRANSFORM) d->partSet(r, SURFACE, 0, MAP_MATRIX_M23_F, QvValuePointer(&m->map_transform));
  if (parts & QV_MATU_RENDERING) {
    qv_token_value list[32];
    AppearanceList(m, list);
    d->partSetMany(r, PRIMITIVE, 0, list, &count);
    d->partSet(r, CULL, 0, TYPE_T, QvValueInt(CullType(m->flags)));
  }
  // Colour and opacity go to SURFACE here and to PRIMITIVE under QV_MATU_RENDERING, so a change to
  // either needs both bits. A prelit material takes its colour from the geometry and has lighting
  // off even if QV_MATF_LIT is set.
  if (parts & QV_MATU_LIGHTING) {
    const uint32_t f = m->flags;
    qv_token_value list[] = {
        Int(COLOUR_RGB, static_cast<int32_t>(m->colour)),
        Float(OPACITY_F, static_cast<float>(m->opacity) / 255.0f),
        Float(AMBIENT_F, m->ka),
        Float(DIFFUSE_F, m->kd),
        Float(SPECULAR_F, m->ks),
        Float(SPECULAR_POWER_F, m->power),
        Bool(LIGHTING_B, (f & QV_MATF_LIT) && !(f & QV_MATF_PRELIT)),
        Bool(FORCE_FRONT_B, f & QV_MATF_FORCE_FRONT),
        Int(COLOUR_SOURCE_T, (f & QV_MATF_PRELIT) ? GEOMETRY : SURFACE),
        Int(MAPPING_SOURCE_T, MappingSource(f)),
        {},
    };
    d->partSetMany(r, SURFACE, 0, list, &count);
  }
  // Null buffers are sent as well, so a map or table removed from the material also leaves the
  // restored state.
  if (parts & QV_MATU_COLOURMAP) {
    qv_token_value list[] = {Pointer(COLOUR_MAP_O, BufferOf(m->colour_map)),
                             Pointer(INDEX_SHADE_O, BufferOf(m->index_shade)),
                             Pointer(INDEX_BLEND_O, BufferOf(m->index_blend)),
                             Pointer(INDEX_FOG_O, BufferOf(m->index_fog)),
                             {}};
    d->partSetMany(r, PRIMITIVE, 0, list, &count);
  }
  if (parts & QV_MATU_SCREENDOOR) {
    qv_token_value list[] = {Pointer(SCREEN_DOOR_O, BufferOf(m->screendoor)), {}};
    d->partSetMany(r, PRIMITIVE, 0, list, &count);
  }
  // The extra lists go last so that their pairs override those set above. Each must end with an
  // empty pair.
  if ((parts & QV_MATU_EXTRA_SURF) && m->extra_surf) d->partSetMany(r, SURFACE, 0, m->extra_surf, &count);
  if ((parts & QV_MATU_EXTRA_PRIM) && m->extra_prim) d->partSetMany(r, PRIMITIVE, 0, m->extra_prim, &count);

  // A first update creates the stored state and later ones overwrite it, so m->stored keeps its
  // pointer until QvMaterialClearPrepared.
  if (stored) {
    d->stateSave(r, stored, kMask);
  } else if (d->stateStoredNew(r, &stored, kMask, nullptr) == QV_OK) {
    m->stored = stored;
  }
  return d->statePop(r, kMask);
}

void QvMaterialClearPrepared(qv_material* material) {
  if (!material || !material->stored) return;
  qv_object* stored = static_cast<qv_object*>(material->stored);
  // Cleared before the free so that the material never points at a released state; the next
  // QvMaterialUpdate builds a new one.
  material->stored = nullptr;
  stored->dispatch->free(stored);
}

int QvMapUpdate(qv_pixelmap* map, uint32_t flags) { return BufferUpdate(map, flags, COLOUR_MAP_O); }
// Tables differ from maps only in the use passed when the buffer is first created.
int QvTableUpdate(qv_pixelmap* table, uint32_t flags) { return BufferUpdate(table, flags, UNKNOWN); }

void QvBufferClearPrepared(qv_pixelmap* pixelmap) {
  if (!pixelmap || !pixelmap->stored) return;
  auto* buffer = static_cast<qv_object*>(pixelmap->stored);
  // From here BufferOf yields null for this pixelmap, so a material updated before the next map or
  // table update gets no buffer for it.
  pixelmap->stored = nullptr;
  buffer->dispatch->free(buffer);
}
