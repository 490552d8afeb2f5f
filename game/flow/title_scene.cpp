// The title scene: the sample world loaded from the data directory and rendered each frame.
#include "game/flow/title_scene.h"

#include <cstring>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/pixelmap/qv_pixelmap_files.h"
#include "engine/render/qv_renderer.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "engine/scene/qv_scene_files.h"
#include "platform/platform.h"
#include "services/data_files.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"
#include "services/loader_hooks.h"
#include "services/storage_spaces.h"
#include "services/texture_conversion.h"

namespace {

constexpr int kMax_objects = 64;
constexpr uint32_t kPrimitive_heap_bytes32 = 300000;  // what the game's hybrid mode was given

constexpr int kMax_textures = 64;

qv_actor* gWorld = nullptr;
tStorage_space gTextures{};
qv_actor* gCamera = nullptr;
qv_actor* gSpinner = nullptr;
void* gHeap = nullptr;

// Loads every file of the data directory's folder with load and registers what it read.
template <typename T>
void LoadFolder(const char* folder, int (*load)(const char*, T**, int), void (*keep)(T*)) {
  struct Context {
    int (*load)(const char*, T**, int);
    void (*keep)(T*);
  } context{load, keep};
  char path[kMax_path_length];
  if (PathJoin(path, DataDirectory(), folder) != 0) return;
  int walked = PDForEveryFile(
      path,
      [](const char* file, void* arg) {
        auto* c = static_cast<Context*>(arg);
        T* objects[kMax_objects];
        int n = c->load(file, objects, kMax_objects);
        if (n == 0) DiagnosticPrintf("Title scene: nothing loaded from %s", file);
        for (int i = 0; i < n; ++i) c->keep(objects[i]);
      },
      &context);
  if (!walked) DiagnosticPrintf("Title scene: can't read the folder %s", path);
}

// Logs why there is no scene to show; returns 0 for TitleSceneLoad to pass on.
int NoScene(const char* reason, const char* name = "") {
  DiagnosticPrintf("Title scene: %s%s; showing the plain backdrop", reason, name);
  return 0;
}

// The game's pixelmap folder loader, until the game's own is installed: the
// texture converted for the 16-bit screen, its cache written on first use.

}  // namespace

int TitleSceneLoad() {
  // The textures come from their TIFF sources or their cache (DATA\PIXELMAP\PIX16).
  InitStorageSpace(0, &gTextures, kMax_textures, 0, 0, 0, 0);
  char textures[kMax_path_length];
  if (PathJoin(textures, DataDirectory(), "PIXELMAP") == 0) LoadDirectoryPixelmaps(&gTextures, textures);
  LoadFolder<qv_pixelmap>("SHADETAB", QvPixelmapLoadMany, [](qv_pixelmap* p) { QvTableAdd(p); });
  LoadFolder<qv_material>("MATERIAL", QvMaterialLoadMany, [](qv_material* m) { QvMaterialAdd(m); });
  LoadFolder<qv_model>("MODELS", QvModelLoadMany, [](qv_model* m) { QvModelAdd(m); });
  char actors[kMax_path_length];
  if (PathJoin(actors, DataDirectory(), "ACTORS\\SAMPLE.ACT") != 0) return NoScene("no room for the actor file's path");
  gWorld = QvActorLoad(actors);
  if (!gWorld) return NoScene("can't load the actor file ", actors);
  gCamera = QvActorSearch(gWorld, "eye");
  gSpinner = QvActorSearch(gWorld, "box_bounds/box");
  if (!gCamera) return NoScene("no camera \"eye\" in ", actors);
  if (qv_actor* sun = QvActorSearch(gWorld, "sun")) QvLightEnable(sun);

  uint32_t heap_size = QvPrimitiveHeapBytes(kPrimitive_heap_bytes32);
  gHeap = QvResAllocate(QvDbAnchor(), heap_size, QV_MEMORY_APPLICATION);
  if (!gHeap) return NoScene("no memory for the primitive heap");
  QvZbsBegin(QV_PMT_RGB_565, QV_PMT_DEPTH_16, gHeap, heap_size);
  if (!QvRendererQuery()) return NoScene("no renderer");
  return 1;
}

void TitleSceneRender(qv_pixelmap* colour, qv_pixelmap* depth, uint32_t frame) {
  if (!gWorld || !gCamera) return;
  if (gSpinner && gSpinner->t.type == QV_TRANSFORM_EULER) {
    gSpinner->t.t.euler.e.a = static_cast<qv_angle>(frame * 300u);
    gSpinner->t.t.euler.e.b = static_cast<qv_angle>(frame * 170u);
  }
  QvPixelmapFill(depth, 0xFFFFFFFF);
  QvZbsSceneRender(gWorld, gCamera, colour, depth);
}
