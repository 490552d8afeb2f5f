// The scene database's registries of models, materials, maps and tables.
// Each kind differs only in its registry and in how an item is prepared for
// and released from the renderer, so one set of operations serves all four.
#include "engine/core/typed_registry.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/scene_local.h"

namespace {

struct Kind {
  qv_registry* (*registry)();
  void (*prepare)(void* item);
  void (*release)(void* item);
};

const Kind kModels{[] { return &gQvDb.models; }, [](void* i) { QvModelUpdate(static_cast<qv_model*>(i), QV_MODU_ALL); },
                   [](void* i) { QvModelClearPrepared(static_cast<qv_model*>(i)); }};
const Kind kMaterials{[] { return &gQvDb.materials; },
                      [](void* i) { QvMaterialUpdate(static_cast<qv_material*>(i), QV_MATU_ALL); },
                      [](void* i) { QvMaterialClearPrepared(static_cast<qv_material*>(i)); }};
const Kind kMaps{[] { return &gQvDb.maps; }, [](void* i) { QvMapUpdate(static_cast<qv_pixelmap*>(i), 0x0FFF); },
                 [](void* i) { QvBufferClearPrepared(static_cast<qv_pixelmap*>(i)); }};
const Kind kTables{[] { return &gQvDb.tables; }, [](void* i) { QvTableUpdate(static_cast<qv_pixelmap*>(i), 0x7FFF); },
                   [](void* i) { QvBufferClearPrepared(static_cast<qv_pixelmap*>(i)); }};

void* Add(const Kind& k, void* item) {
  if (!item) return nullptr;
  QvRegistryAdd(k.registry(), item);
  k.prepare(item);
  return item;
}

void* Remove(const Kind& k, void* item) {
  if (!item) return nullptr;
  k.release(item);
  return QvRegistryRemove(k.registry(), item);
}

template <typename T>
int AddMany(const Kind& k, T* const* items, int n) {
  for (int i = 0; i < n; ++i) Add(k, items[i]);
  return n;
}

template <typename T>
int RemoveMany(const Kind& k, T* const* items, int n) {
  int found = 0;
  for (int i = 0; i < n; ++i)
    if (Remove(k, items[i])) ++found;
  return found;
}

// A registry calls its find-failed hook as returning void*; a kind's hook
// returns the kind's records, so the registry holds a forwarder that calls
// the kind's hook through its own type.
template <const Kind& kind, typename Hook>
struct FindHook {
  static inline Hook current = nullptr;
  static void* Forward(const char* pattern) { return current(pattern); }
  static Hook Set(Hook hook) {
    qv_registry* r = kind.registry();
    // A registry made anew (an engine restart) holds no hook of ours.
    const Hook old = r->find_failed_hook == Forward ? current : nullptr;
    current = hook;
    r->find_failed_hook = hook ? Forward : nullptr;
    return old;
  }
};

}  // namespace

// clang-format off
#define QV_REGISTRY_OPERATIONS(Name, Type, kind, Hook)                                                          \
  Type* Qv##Name##Add(Type* item) { return static_cast<Type*>(Add(kind, item)); }                               \
  Type* Qv##Name##Remove(Type* item) { return static_cast<Type*>(Remove(kind, item)); }                         \
  Type* Qv##Name##Find(const char* pattern) { return static_cast<Type*>(QvRegistryFind(kind.registry(), pattern)); } \
  Hook Qv##Name##FindHook(Hook hook) { return FindHook<kind, Hook>::Set(hook); }                                \
  int Qv##Name##AddMany(Type* const* items, int n) { return AddMany(kind, items, n); }                          \
  int Qv##Name##RemoveMany(Type* const* items, int n) { return RemoveMany(kind, items, n); }                    \
  int Qv##Name##FindMany(const char* pattern, Type** out, int max) {                                            \
    return QvRegistryFindMany(kind.registry(), pattern, reinterpret_cast<void**>(out), max);                    \
  }                                                                                                             \
  int Qv##Name##Count(const char* pattern) { return QvRegistryCount(kind.registry(), pattern); }                \
  int Qv##Name##Enum(const char* pattern, int (*callback)(Type*, void*), void* arg) {                           \
    return QvRegistryEnumAs(kind.registry(), pattern, callback, arg);                                           \
  }
// clang-format on

QV_REGISTRY_OPERATIONS(Model, qv_model, kModels, qv_model_find_cbfn)
QV_REGISTRY_OPERATIONS(Material, qv_material, kMaterials, qv_material_find_cbfn)
QV_REGISTRY_OPERATIONS(Map, qv_pixelmap, kMaps, qv_pixelmap_find_cbfn)
QV_REGISTRY_OPERATIONS(Table, qv_pixelmap, kTables, qv_pixelmap_find_cbfn)
