// Fuzz target: arbitrary bytes as a model, actor, material and pixelmap file
// in either form. Failures go to a handler that returns, so the loaders must
// stop cleanly on their own and leave nothing half-built behind.
#include <cstddef>
#include <cstdint>

#include "engine/qv_actor.h"
#include "engine/qv_material.h"
#include "engine/qv_model.h"
#include "engine/qv_pixelmap.h"
#include "engine/qv_pixelmap_files.h"
#include "engine/qv_scene.h"
#include "engine/qv_scene_files.h"
#include "memory_filesystem.h"

namespace {

int Quiet(const char*) { return 0; }
const qv_diaghandler kQuiet{"Quiet", Quiet, Quiet};

template <typename T>
void LoadAndFree(int (*load)(const char*, T**, int), void (*release)(T*)) {
  T* out[4] = {};
  int n = load("fuzz.dat", out, 4);
  for (int i = 0; i < n; ++i) release(out[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool begun = false;
  if (!begun) {
    QvDiagHandlerSet(&kQuiet);
    QvFilesystemSet(&memfs::kFilesystem);
    QvBegin();
    QvDbBegin();
    // Names that files may refer to.
    QvMaterialAdd(QvMaterialAllocate("red"));
    QvModelAdd(QvModelAllocate("box", 3, 1));
    begun = true;
  }
  memfs::gData = data;
  memfs::gSize = size;
  LoadAndFree<qv_model>(QvModelLoadMany, QvModelFree);
  LoadAndFree<qv_actor>(QvActorLoadMany, QvActorFree);
  LoadAndFree<qv_material>(QvMaterialLoadMany, QvMaterialFree);
  LoadAndFree<qv_pixelmap>(QvPixelmapLoadMany, QvPixelmapFree);
  return 0;
}
