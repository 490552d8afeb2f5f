// Software renderer state: copies between state records by part mask, the
// 32-deep state stack, stored states (what a material keeps of CULL, SURFACE,
// the derived set-up and the primitive part) and the default state.
#include <cstring>

#include "engine/softrend/softrend_local.h"

namespace {

constexpr uint32_t kOwnParts = 0x7F;
constexpr uint32_t kDerivedTrigger = QV_PART_SURFACE | QV_PART_CULL;

// The parts a copy reads or writes, in either kind of record.
struct StateView {
  uint32_t* valid;
  qv_state_cull* cull;
  qv_state_surface* surface;
  qv_renderer_derived* derived;
  qv_primitive_state** primitive;
  qv_renderer_state* full;  // NULL for a stored state
  void* owner;              // resource parent of a primitive state made for it
};

StateView View(qv_renderer_state* s, void* owner) {
  return {&s->valid_parts, &s->cull, &s->surface, &s->derived, &s->primitive, s, owner};
}
StateView View(qv_renderer_state_stored* s) {
  return {&s->valid_parts, &s->cull, &s->surface, &s->derived, &s->primitive, nullptr, s};
}

// The primitive part: copied between the records' library states, reset
// when the source has none, or a new state made for the destination.
void CopyPrimitive(const StateView& to, const StateView& from, qv_primitive_library* lib, uint32_t mask) {
  if (qv_primitive_state* dst = *to.primitive) {
    const qv_primitive_state_dispatch* d = QvPrimitiveStateDispatch(dst);
    if (*from.primitive)
      d->stateCopy(dst, *from.primitive, mask);
    else
      d->stateDefault(dst, mask);
    return;
  }
  if (!*from.primitive || !lib) return;
  qv_primitive_state* made = nullptr;
  if (QvLibraryDispatch(lib)->stateNew(lib, &made) != QV_OK || !made) return;
  QvResAdd(to.owner, made);
  *to.primitive = made;
  QvPrimitiveStateDispatch(made)->stateCopy(made, *from.primitive, mask);
}

// One copy rule for every pair of records. Between full records every part
// can move; with a stored state on either side only CULL, SURFACE, the
// derived set-up and the primitive part do.
void Copy(const StateView& to, const StateView& from, uint32_t mask, qv_primitive_library* lib) {
  bool stored = !to.full || !from.full;
  if (mask & kDerivedTrigger) mask |= QV_PART_DERIVED;
  mask &= *from.valid;
  if (stored) mask &= kQvPartsStored;
  *to.valid |= mask;
  if (mask & ~kOwnParts) CopyPrimitive(to, from, lib, mask);
  if (mask & QV_PART_CULL) *to.cull = *from.cull;
  if (mask & QV_PART_SURFACE) *to.surface = *from.surface;
  if (!stored) {
    qv_renderer_state* t = to.full;
    const qv_renderer_state* f = from.full;
    if (mask & QV_PART_MATRIX) t->matrix = f->matrix;
    if (mask & QV_PART_ENABLE) t->enable = f->enable;
    if (mask & QV_PART_BOUNDS) t->bounds = f->bounds;
    if (mask & QV_PART_LIGHT) {
      memcpy(t->lights, f->lights, sizeof t->lights);
      t->light_word = f->light_word;
    }
    if (mask & QV_PART_CLIP) {
      memcpy(t->clips, f->clips, sizeof t->clips);
      t->clip_word = f->clip_word;
    }
  }
  if (mask & QV_PART_DERIVED) *to.derived = *from.derived;
  if ((mask & kDerivedTrigger) != kDerivedTrigger) to.derived->lists_valid = 0;
}

}  // namespace

int SoftRendStatePush(qv_renderer* r, uint32_t mask) {
  if (r->stack_depth >= kQvStateStackDepth) return QV_ERR_BUFFER_SMALL;
  qv_renderer_state* entry = &r->stack[r->stack_depth];
  Copy(View(entry, r), View(&r->state, r), mask, r->library);
  ++r->stack_depth;
  return QV_OK;
}

int SoftRendStatePop(qv_renderer* r, uint32_t mask) {
  if (r->stack_depth <= 0) return QV_ERR_STACK_EMPTY;
  qv_renderer_state* entry = &r->stack[--r->stack_depth];
  Copy(View(&r->state, r), View(entry, r), mask, r->library);
  if (mask & QV_PART_MATRIX) SoftRendMatrixCachesInvalidate();
  entry->valid_parts = 0;
  return QV_OK;
}

int SoftRendStateSave(qv_renderer* r, qv_renderer_state_stored* stored, uint32_t mask) {
  if (!stored) return QV_ERR_FAILED;
  Copy(View(stored), View(&r->state, r), mask, r->library);
  return QV_OK;
}

int SoftRendStateRestore(qv_renderer* r, qv_renderer_state_stored* stored, uint32_t mask) {
  r->last_restored = stored;
  if (!stored) return QV_ERR_FAILED;
  Copy(View(&r->state, r), View(stored), mask, r->library);
  return QV_OK;
}

int SoftRendStateDefault(qv_renderer* r, uint32_t mask) {
  if (qv_primitive_state* ps = r->state.primitive) QvPrimitiveStateDispatch(ps)->stateDefault(ps, mask);
  auto* from = const_cast<qv_renderer_state*>(r->default_state);
  Copy(View(&r->state, r), View(from, nullptr), mask & kOwnParts, r->library);
  return QV_OK;
}

int SoftRendStateMask(qv_renderer* r, uint32_t* mask, const int32_t* tokens, int count) {
  uint32_t m = 0;
  if (r->library) QvLibraryDispatch(r->library)->mask(r->library, &m, tokens, count);
  for (int i = 0; i < count; ++i) {
    switch (tokens[i]) {
      case CULL:
        m |= QV_PART_CULL;
        break;
      case SURFACE:
        m |= QV_PART_SURFACE;
        break;
      case MATRIX:
        m |= QV_PART_MATRIX;
        break;
      case ENABLE:
        m |= QV_PART_ENABLE;
        break;
      case LIGHT:
        m |= QV_PART_LIGHT;
        break;
      case CLIP:
        m |= QV_PART_CLIP;
        break;
      default:
        break;
    }
  }
  *mask = m;
  return QV_OK;
}

// ---------------------------------------------------------------- stored states

namespace {

qv_renderer_state_stored* Stored(qv_object* o) { return reinterpret_cast<qv_renderer_state_stored*>(o); }

void StoredFree(qv_object* self) {
  qv_renderer_state_stored* s = Stored(self);
  if (qv_renderer* r = s->renderer) QvContainerDispatch(QvContainer(r))->remove(QvContainer(r), self);
  QvResFree(self);
}
int32_t StoredType(qv_object*) { return RENDERER_STATE_STORED; }
int StoredIsType(qv_object*, int32_t t) { return t == OBJECT || t == RENDERER_STATE_STORED; }
int32_t StoredSpace(qv_object*) { return sizeof(qv_renderer_state_stored); }
qv_tv_template* StoredTemplate(qv_object*) { return SoftRendTemplatesGet().stored; }

constexpr qv_object_dispatch kStoredTable = QvObjectDispatchMake(
    StoredFree, SoftRendIdentifier, StoredType, StoredIsType, SoftRendDevice, StoredSpace, StoredTemplate);

}  // namespace

int SoftRendStateStoredNew(qv_renderer* r, qv_renderer_state_stored** out, uint32_t mask, qv_token_value*) {
  auto* s = static_cast<qv_renderer_state_stored*>(
      QvResAllocate(r->head.device, sizeof(qv_renderer_state_stored), QV_MEMORY_OBJECT_DATA));
  if (!s) return QV_ERR_FAILED;
  s->head = {&kStoredTable, "Renderer-State-Stored", r->head.device};
  s->renderer = r;
  Copy(View(s), View(&r->state, r), mask, r->library);
  QvContainerDispatch(QvContainer(r))->addFront(QvContainer(r), QvObj(s));
  *out = s;
  return QV_OK;
}
