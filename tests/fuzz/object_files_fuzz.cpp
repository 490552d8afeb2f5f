// Fuzz target: arbitrary bytes as a model, actor, material and pixelmap file
// in either form. The loaders must stop cleanly on their own and leave nothing
// half-built behind.
#include <cstddef>
#include <cstdint>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/pixelmap/qv_pixelmap_files.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "engine/scene/qv_scene_files.h"
#include "memory_filesystem.h"

namespace {

template <typename T>
void LoadAndFree(int (*load)(const char*, T**, int), void (*release)(T*)) {
  T* out[4] = {};
  int n = load("fuzz.dat", out, 4);
  for (int i = 0; i < n; ++i) release(out[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (memfs::Feed(data, size)) {
    QvDbBegin();
    // Names that files may refer to.
    QvMaterialAdd(QvMaterialAllocate("red"));
    QvModelAdd(QvModelAllocate("box", 3, 1));
    QvMaterialAdd(QvMaterialAllocate(memfs::LongName('a')));
    QvModelAdd(QvModelAllocate(memfs::LongName('b'), 3, 1));
    if (qv_pixelmap* map = QvPixelmapAllocate(QV_PMT_INDEX_8, 2, 2, nullptr, 0)) {
      map->identifier = memfs::LongName('c');
      QvMapAdd(map);
    }
  }
  LoadAndFree<qv_model>(QvModelLoadMany, QvModelFree);
  LoadAndFree<qv_actor>(QvActorLoadMany, QvActorFree);
  LoadAndFree<qv_material>(QvMaterialLoadMany, QvMaterialFree);
  LoadAndFree<qv_pixelmap>(QvPixelmapLoadMany, QvPixelmapFree);
  return 0;
}
