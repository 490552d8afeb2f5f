// Enumerating a registry whose items are records of one type.
#pragma once

#include "engine/core/qv_core.h"

// QvRegistryEnum for a registry of T records: the callback is called through
// its own type (a callback taking T* called as one taking void* is undefined).
template <typename T>
int QvRegistryEnumAs(qv_registry* registry, const char* pattern, int (*callback)(T* item, void* arg), void* arg) {
  struct Call {
    int (*callback)(T*, void*);
    void* arg;
  } call{callback, arg};
  return QvRegistryEnum(
      registry, pattern,
      [](void* item, void* c) {
        const Call* k = static_cast<const Call*>(c);
        return k->callback(static_cast<T*>(item), k->arg);
      },
      &call);
}
