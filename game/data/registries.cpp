// Engine registries from REG and the named asset loaders.
#include "game/data/registries.h"

#include <cstdio>
#include <cstring>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/pixelmap/qv_pixelmap_files.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene_files.h"
#include "game/data/data_hooks.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/screen_modes.h"
#include "services/actor_helpers.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/loader_hooks.h"
#include "services/pixelmap_helpers.h"
#include "services/storage_spaces.h"
#include "services/texture_conversion.h"

// Fills the engine's registries from the REG folder and loads single named assets from their
// standard folders. LoadRegistries walks the subfolders in turn and hands their files to callbacks
// that load a batch of items and register them, or, for actors and lights, append them to the
// global arrays. Pixelmaps asked for by name go through LoadPixelmapFromDir, where
// gTexture_conversion_off chooses between PIX files and converted texture sources.
// CreateGeneralStorage gives gGeneral_storage its capacities, so it belongs before LoadRegistries,
// which adds pixelmaps to that space.
int gTexture_conversion_off = 0;
tStorage_space gGeneral_storage;
qv_actor* gRegistry_actors[kMax_registry_actors];
int gRegistry_actor_count = 0;
qv_actor* gRegistry_lights[kMax_registry_lights];
int gRegistry_light_count = 0;

namespace {

// Size of the local arrays that receive one file's items. It is also the limit handed to the
// engine's loaders, so it must not exceed the arrays.
constexpr int kMax_per_file = 100;

// Room for an image or file name taken from a caller.
constexpr size_t kName_size = 256;

bool IsSixteenBit() { return gScreen_depth > 8; }
const char* PixSubfolder() { return IsSixteenBit() ? "PIX16" : "PIX8"; }

// name without its extension (what follows the last '.'), cut to fit out.
void StripExtension(const char* name, char* out, size_t out_size) {
  // Only the last dot counts: "A.B.PIX" becomes "A.B", and a name without a dot is kept whole.
  StrCopyBounded(out, out_size, name);
  if (char* dot = strrchr(out, '.')) *dot = '\0';
}

// The new identifier is allocated as a resource child of pm, so it goes when pm goes. The old one
// is freed only after the copy, which lets name point at it, and only if it is pm's own child.
void Rename(qv_pixelmap* pm, const char* name) {
  const char* old = pm->identifier;
  pm->identifier = QvResStrDup(pm, name);
  if (old && QvResIsChild(pm, const_cast<char*>(old))) QvResFree(const_cast<char*>(old));
}

// Rows padded to a multiple of 4 bytes and the base at 0, as the renderer
// wants of its tables; rows that need padding are copied into new pixel memory.
void AlignTableRows(qv_pixelmap* pm) {
  pm->base_x = pm->base_y = 0;
  // A bottom-up pixelmap has negative row_bytes, so the padding is worked out on the magnitude and
  // the sign is put back at the end.
  int row = pm->row_bytes < 0 ? -pm->row_bytes : pm->row_bytes;
  // Rounds up to the next multiple of 4: 253 becomes 256, while 256 stays and needs no copy.
  int padded = (row + 3) & ~3;
  if (padded == row || !pm->pixels) return;
  auto* pixels = static_cast<uint8_t*>(QvResAllocate(pm, static_cast<uint32_t>(padded) * pm->height, QV_MEMORY_PIXELS));
  if (!pixels) FatalError(kFatal_out_of_memory, "table rows");
  // pixels points at the first row in memory order: the last row of a bottom-up pixelmap.
  const uint8_t* src = static_cast<const uint8_t*>(pm->pixels);
  // With rows of 6 bytes and a height of 4, src steps back 18 bytes from the last row in memory to
  // the first.
  if (pm->row_bytes < 0) src -= static_cast<ptrdiff_t>(row) * (pm->height - 1);
  for (int y = 0; y < pm->height; ++y) memcpy(pixels + y * padded, src + y * row, static_cast<size_t>(row));
  // The row order is kept: a bottom-up map again points at its last row in memory. For 6-byte rows
  // padded to 8 and a height of 4, that is 24 bytes into the new block.
  pm->pixels = pm->row_bytes < 0 ? pixels + static_cast<ptrdiff_t>(padded) * (pm->height - 1) : pixels;
  pm->row_bytes = static_cast<int16_t>(pm->row_bytes < 0 ? -padded : padded);
}

// The folder a multi-image name is looked for in ("COMMON", "INTRFACE", a
// car's or track's) and the car's or track's own folder name.
char gCurrent_load_folder[kName_size];
char gCurrent_item_folder[kName_size];

void RegistryFolder(char* path, size_t size, const char* subfolder) {
  char reg[kMax_path_length];
  PathJoin(reg, DataDirectory(), "REG");
  PathJoin(path, size, reg, subfolder);
}

// Serves both PALETTES and SHADETAB, since palettes and shade tables share the table registry.
// Rows are aligned before the table is added, so the registry holds only padded tables.
void LoadTables(const char* path, void*) {
  qv_pixelmap* tables[kMax_per_file];
  int n = QvPixelmapLoadMany(path, tables, kMax_per_file);
  for (int i = 0; i < n; ++i) {
    AlignTableRows(tables[i]);
    QvTableAdd(tables[i]);
  }
}

void LoadMaterials(const char* path, void*) {
  KeepServicesAlive();
  qv_material* materials[kMax_per_file];
  int n = QvMaterialLoadMany(path, materials, kMax_per_file);
  for (int i = 0; i < n; ++i) {
    materials[i]->flags &= ~QV_MATF_PRELIT;
    QvMaterialAdd(materials[i]);
  }
}

void LoadModels(const char* path, void*) {
  KeepServicesAlive();
  qv_model* models[kMax_per_file];
  int n = QvModelLoadMany(path, models, kMax_per_file);
  // Colours and flags are settled for the whole batch before a model is registered.
  SetVertexColoursWhite(models, n);
  for (int i = 0; i < n; ++i) {
    // This is an assignment, so the flags read from the file are dropped and only this one
    // remains.
    models[i]->flags = QV_MODF_UPDATEABLE;
    QvModelAdd(models[i]);
  }
}

// What LoadActors gets through its user pointer. count points at the global counter, so each file
// of a folder continues where the previous one stopped.
struct tActor_list {
  qv_actor** actors;
  int* count;
  int capacity;
};

void LoadActors(const char* path, void* user) {
  KeepServicesAlive();
  auto* list = static_cast<tActor_list*>(user);
  // The room left in the array caps the load: with 97 of 100 actors present, a file adds 3 at
  // most, and once the array is full later files are not opened.
  int room = list->capacity - *list->count;
  if (room > kMax_per_file) room = kMax_per_file;
  if (room > 0) *list->count += QvActorLoadMany(path, list->actors + *list->count, room);
}

}  // namespace

// A mode outside the table, such as -1, takes the folder of entry 0, so the index stays within
// kGraf_specs.
const char* ModeFolderName() {
  int mode = gScreen_mode >= 0 && gScreen_mode < static_cast<int>(kGraf_specs.size()) ? gScreen_mode : 0;
  return kGraf_specs[mode].data_dir_name;
}

void ForEveryFileIn(const char* folder, const char* subfolder, void (*action)(const char* path, void* user),
                    void* user) {
  char path[kMax_path_length];
  // PathJoin returns 0 on success; otherwise action is not called for any file.
  if (PathJoin(path, folder, subfolder) != 0) return;
  PDForEveryFile(path, action, user);
}

void LoadRegistries() {
  char path[kMax_path_length];
  RegistryFolder(path, sizeof path, "PALETTES");
  PDForEveryFile(path, LoadTables, nullptr);
  RegistryFolder(path, sizeof path, "SHADETAB");
  PDForEveryFile(path, LoadTables, nullptr);
  // The hook runs when both sets of tables are registered and before the first pixelmap is loaded.
  if (gData_hooks.init_palettes) gData_hooks.init_palettes();
  RegistryFolder(path, sizeof path, "PIXELMAP");
  LoadDirectoryPixelmaps(&gGeneral_storage, path);
  RegistryFolder(path, sizeof path, "MATERIAL");
  PDForEveryFile(path, LoadMaterials, nullptr);
  RegistryFolder(path, sizeof path, "MODELS");
  PDForEveryFile(path, LoadModels, nullptr);
  // The counts are not cleared here: a second call appends to the lists unless ResetRegistryLists
  // has run.
  tActor_list actors{gRegistry_actors, &gRegistry_actor_count, kMax_registry_actors};
  RegistryFolder(path, sizeof path, "ACTORS");
  PDForEveryFile(path, LoadActors, &actors);
  tActor_list lights{gRegistry_lights, &gRegistry_light_count, kMax_registry_lights};
  RegistryFolder(path, sizeof path, "LIGHTS");
  PDForEveryFile(path, LoadActors, &lights);
}

// Only the counts go back to 0; the actors themselves are not freed and stay in the arrays.
void ResetRegistryLists() {
  gRegistry_actor_count = 0;
  gRegistry_light_count = 0;
  gTexture_conversion_off = 0;
}

// The caller gets only the count, not the maps: they are reached through the map registry
// afterwards.
int LoadRegisteredMaps(const char* path) {
  qv_pixelmap* maps[kMax_per_file];
  const int n = QvPixelmapLoadMany(path, maps, kMax_per_file);
  for (int i = 0; i < n; ++i) {
    maps[i]->origin_x = maps[i]->origin_y = 0;
    QvMapAdd(maps[i]);
  }
  return n;
}

int LoadPixFileFromDir(const char* folder, const char* name, qv_pixelmap** out, int max) {
  char file[kName_size];
  // On a 16-bit screen the name FLAME leads to PIX16\FLAME.PIX under folder.
  snprintf(file, sizeof file, "%s.PIX", name);
  char path[kMax_path_length];
  if (PathJoin(path, folder, PixSubfolder()) != 0 || PathJoin(path, path, file) != 0) return 0;
  int n = QvPixelmapLoadMany(path, out, max);
  // A lone image takes the name it was asked for by; images of a larger file keep their own
  // identifiers, which tell them apart.
  if (n == 1) Rename(out[0], name);
  return n;
}

qv_pixelmap* LoadPixelmapFromDir(const char* folder, const char* name, qv_pixelmap* palette, int flags, int* failed) {
  qv_pixelmap* pm = nullptr;
  if (gTexture_conversion_off) {
    qv_pixelmap* loaded[kMax_per_file];
    int n = LoadPixFileFromDir(folder, name, loaded, kMax_per_file);
    // Only the first image is handed to the caller, so the others are freed here. With n at 0 the
    // loop does nothing and loaded[0] is not read.
    for (int i = 1; i < n; ++i) QvPixelmapFree(loaded[i]);
    pm = n ? loaded[0] : nullptr;
  } else {
    // The game's conversions write their caches, uncompressed, for the screen's depth.
    int conversion = flags | kTexture_plain_cache | kTexture_write_cache | (IsSixteenBit() ? kTexture_16_bit : 0);
    int error = kTexture_ok;
    pm = ConvertAndLoadTexture(folder, name, palette, conversion, &error);
  }
  // The caller may pass NULL for failed; the result pointer alone decides its value.
  if (failed) *failed = pm == nullptr;
  return pm;
}

qv_pixelmap* LoadPixelmapByName(const char* name) {
  char base[kName_size];
  StripExtension(name, base, sizeof base);
  // The comparison comes after the extension is cut, so "none.pix" counts too, but it is
  // case-sensitive.
  if (strcmp(base, "none") == 0) return nullptr;
  char folder[kMax_path_length];
  int failed = 1;
  // The mode's own picture takes precedence over the general one. A path that cannot be joined
  // falls through to the data directory's folder, just like a missing picture.
  if (PathJoin(folder, DataDirectory(), ModeFolderName()) == 0 && PathJoin(folder, folder, "PIXELMAP") == 0)
    if (qv_pixelmap* pm = LoadPixelmapFromDir(folder, base, gCurrent_palette, 0, &failed)) return pm;
  if (PathJoin(folder, DataDirectory(), "PIXELMAP") != 0) return nullptr;
  return LoadPixelmapFromDir(folder, base, gCurrent_palette, 0, &failed);
}

namespace {

// Shared by the four loaders below, which differ only in subfolder and engine function. The item
// is returned without being registered.
template <typename T>
T* LoadFirstItem(const char* subfolder, const char* file, T* (*load)(const char*)) {
  char path[kMax_path_length];
  if (PathJoin(path, DataDirectory(), subfolder) != 0 || PathJoin(path, path, file) != 0) return nullptr;
  return load(path);
}

}  // namespace

qv_pixelmap* LoadShadeTableByName(const char* file) { return LoadFirstItem("SHADETAB", file, QvPixelmapLoad); }
qv_material* LoadMaterialByName(const char* file) { return LoadFirstItem("MATERIAL", file, QvMaterialLoad); }
qv_model* LoadModelByName(const char* file) { return LoadFirstItem("MODELS", file, QvModelLoad); }
qv_actor* LoadActorByName(const char* file) { return LoadFirstItem("ACTORS", file, QvActorLoad); }

int LoadFolderPixelmaps(const char* load_folder, const char* name, qv_pixelmap** out, int n) {
  // The old folder name has to be copied, because SetCurrentLoadFolder overwrites the buffer that
  // CurrentLoadFolder points to.
  char previous[kName_size];
  StrCopyBounded(previous, gCurrent_load_folder);
  SetCurrentLoadFolder(load_folder);
  char folder_name[kName_size];
  StrCopyBounded(folder_name, name);
  int count = LoadPixelmapsFromFolder(folder_name, out, n);
  // Puts the earlier folder back, whatever the count, so that an INTRFACE load made in the middle
  // of COMMON loads does not redirect the rest of them.
  SetCurrentLoadFolder(previous);
  return count;
}

int LoadInterfacePixelmaps(const char* name, qv_pixelmap** out, int n) {
  return LoadFolderPixelmaps("INTRFACE", name, out, n);
}

void SetCurrentLoadFolder(const char* folder) { StrCopyBounded(gCurrent_load_folder, folder); }
void SetCurrentItemFolder(const char* folder) { StrCopyBounded(gCurrent_item_folder, folder); }

void CreateGeneralStorage() {
  InitStorageSpace(0, &gGeneral_storage, kGeneral_pixelmaps, kGeneral_shade_tables, kGeneral_materials, kGeneral_models,
                   kGeneral_sounds);
}

const char* CurrentLoadFolder() { return gCurrent_load_folder; }
const char* CurrentItemFolder() { return gCurrent_item_folder; }

// The count line is read before the list loader is entered, so the file then stands at the first
// name. The three readers below work the same way.
int ReadPixelmapList(tStorage_space* space, FILE* file) { return LoadPixelmapList(space, file, ReadInt(file)); }
int ReadShadeTableList(tStorage_space* space, FILE* file) { return LoadShadeTableList(space, file, ReadInt(file)); }
int ReadMaterialList(tStorage_space* space, FILE* file) { return LoadMaterialList(space, file, ReadInt(file)); }
int ReadModelList(tStorage_space* space, FILE* file) { return LoadModelList(space, file, ReadInt(file)); }
