// Engine registries from REG and the named asset loaders.
#include "game/registries.h"

#include <cstdio>
#include <cstring>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/pixelmap/qv_pixelmap_files.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene_files.h"
#include "frontend/palettes.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/screen_modes.h"
#include "services/data_files.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"

// Fills the engine's registries from the subfolders of REG and loads single assets by name from
// the data folder. LoadRegistries walks one subfolder after another, handing each file to a
// callback that loads its items, adjusts them and only then registers them; actors and lights go
// into the two arrays here instead. Images pass through LoadPixFileFromDir, which picks PIX16 or
// PIX8 from the screen depth, while the screen mode names the folder that is searched first. The
// named loaders register nothing and hand their result to the caller.
int gTexture_conversion_off = 0;
qv_actor* gRegistry_actors[kMax_registry_actors];
int gRegistry_actor_count = 0;
qv_actor* gRegistry_lights[kMax_registry_lights];
int gRegistry_light_count = 0;

namespace {

constexpr int kMax_per_file = 100;
constexpr int kMax_folder_images = 1000;
constexpr int kImage_name_size = 16;

// Room for an image or file name taken from a caller.
constexpr size_t kName_size = 256;

// A depth of 8 counts as no, so it reads PIX8; 15 or 16 reads PIX16.
bool IsSixteenBit() { return gScreen_depth > 8; }
const char* PixSubfolder() { return IsSixteenBit() ? "PIX16" : "PIX8"; }

// name without its extension (what follows the last '.'), cut to fit out.
void StripExtension(const char* name, char* out, size_t out_size) {
  StrCopyBounded(out, out_size, name);
  if (char* dot = strrchr(out, '.')) *dot = '\0';
}

// The new name is copied before the old one is freed, so name may point into the old identifier.
// The old string is freed only when it is a resource of this pixelmap, since it may otherwise
// belong to someone else.
void Rename(qv_pixelmap* pm, const char* name) {
  const char* old = pm->identifier;
  pm->identifier = QvResStrDup(pm, name);
  if (old && QvResIsChild(pm, const_cast<char*>(old))) QvResFree(const_cast<char*>(old));
}

// Rows padded to a multiple of 4 bytes and the base at 0, as the renderer
// wants of its tables; rows that need padding are copied into new pixel memory.
void AlignTableRows(qv_pixelmap* pm) {
  pm->base_x = pm->base_y = 0;
  int row = pm->row_bytes < 0 ? -pm->row_bytes : pm->row_bytes;
  // Rounds up to the next multiple of 4: a row of 13 bytes becomes 16, and one of 16 stays 16 and
  // needs no copy.
  int padded = (row + 3) & ~3;
  if (padded == row || !pm->pixels) return;
  auto* pixels = static_cast<uint8_t*>(QvResAllocate(pm, static_cast<uint32_t>(padded) * pm->height, QV_MEMORY_PIXELS));
  if (!pixels) FatalError(kFatal_out_of_memory, "table rows");
  // pixels points at the first row in memory order: the last row of a bottom-up pixelmap.
  const uint8_t* src = static_cast<const uint8_t*>(pm->pixels);
  // A negative row_bytes means pm->pixels addresses the row highest in memory. With 4 rows of 13
  // bytes, src steps back 39 bytes, so the loop can copy upwards from the lowest row.
  if (pm->row_bytes < 0) src -= static_cast<ptrdiff_t>(row) * (pm->height - 1);
  for (int y = 0; y < pm->height; ++y) memcpy(pixels + y * padded, src + y * row, static_cast<size_t>(row));
  // The pointer goes back to the highest row when the stride is negative, so the image keeps its
  // orientation with the wider rows.
  pm->pixels = pm->row_bytes < 0 ? pixels + static_cast<ptrdiff_t>(padded) * (pm->height - 1) : pixels;
  pm->row_bytes = static_cast<int16_t>(pm->row_bytes < 0 ? -padded : padded);
}

// Vertex colours white (c0 kept) on a screen of more than 8 bits.
void SetVertexColoursWhite(qv_model* const* models, int count) {
  if (!IsSixteenBit()) return;
  for (int i = 0; i < count; ++i)
    for (int v = 0; v < models[i]->nvertices && models[i]->vertices; ++v)
      for (int c = 1; c < 4; ++c) models[i]->vertices[v].colour[c] = 255;
}

void RegistryFolder(char* path, size_t size, const char* subfolder) {
  char reg[kMax_path_length];
  PathJoin(reg, DataDirectory(), "REG");
  PathJoin(path, size, reg, subfolder);
}

// Callback for one file of palettes or shade tables, at most 100 tables. The rows are aligned
// before QvTableAdd, so the renderer meets a table only in its final layout.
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
    // Clears only the prelit bit; the file's other material flags stay.
    materials[i]->flags &= ~QV_MATF_PRELIT;
    QvMaterialAdd(materials[i]);
  }
}

void LoadModels(const char* path, void*) {
  KeepServicesAlive();
  qv_model* models[kMax_per_file];
  int n = QvModelLoadMany(path, models, kMax_per_file);
  SetVertexColoursWhite(models, n);
  for (int i = 0; i < n; ++i) {
    // An assignment, not an OR: whatever flags the file gave the model are dropped. It comes
    // before QvModelAdd, as does the whitening of the vertex colours.
    models[i]->flags = QV_MODF_UPDATEABLE;
    QvModelAdd(models[i]);
  }
}

// Lets one callback fill either array. count points at the array's global counter, so each file's
// actors follow those of the file before.
struct tActor_list {
  qv_actor** actors;
  int* count;
  int capacity;
};

void LoadActors(const char* path, void* user) {
  KeepServicesAlive();
  auto* list = static_cast<tActor_list*>(user);
  // The free slots, held to 100 per file: 250 free asks for 100, 30 free asks for 30, and a full
  // array skips the file.
  int room = list->capacity - *list->count;
  if (room > kMax_per_file) room = kMax_per_file;
  if (room > 0) *list->count += QvActorLoadMany(path, list->actors + *list->count, room);
}

// Image names of a folder: those of PIX8, then those of PIX16 not yet collected.
struct tImage_names {
  char names[kMax_folder_images][kImage_name_size];
  int count = 0;
};

// Works on an upper-case copy of the path, so the extension matches in either case and the
// collected names are upper case.
void CollectImageName(const char* path, void* user) {
  auto* list = static_cast<tImage_names*>(user);
  char upper[kName_size];
  StrToUpperCopy(upper, sizeof upper, path);
  if (!strstr(upper, ".PIX") || list->count >= kMax_folder_images) return;
  char dir[kName_size], base[kName_size];
  SplitPath(upper, dir, sizeof dir, base, sizeof base);
  // Compares the 15 characters that an entry can hold, so an image present in both PIX8 and PIX16
  // is listed once. Names alike in their first 15 characters count as the same.
  for (int i = 0; i < list->count; ++i)
    if (strncmp(list->names[i], base, kImage_name_size - 1) == 0) return;
  StrCopyBounded(list->names[list->count++], kImage_name_size, base);
}

void CollectImageNames(const char* folder, tImage_names* list) {
  ForEveryFileIn(folder, "PIX8", CollectImageName, list);
  ForEveryFileIn(folder, "PIX16", CollectImageName, list);
}

}  // namespace

// A screen mode outside the table falls back to entry 0, so the index stays in range.
const char* ModeFolderName() {
  int mode = gScreen_mode >= 0 && gScreen_mode < static_cast<int>(kGraf_specs.size()) ? gScreen_mode : 0;
  return kGraf_specs[mode].data_dir_name;
}

void ForEveryFileIn(const char* folder, const char* subfolder, void (*action)(const char* path, void* user),
                    void* user) {
  char path[kMax_path_length];
  if (PathJoin(path, folder, subfolder) != 0) return;
  PDForEveryFile(path, action, user);
}

// The order matters: InitPalettes runs once the palettes and shade tables are registered, and
// pixelmaps, materials and models come before the actors. The actor and light counts are not
// cleared here, so a second call would append; ResetRegistryLists sets them back.
void LoadRegistries() {
  char path[kMax_path_length];
  RegistryFolder(path, sizeof path, "PALETTES");
  PDForEveryFile(path, LoadTables, nullptr);
  RegistryFolder(path, sizeof path, "SHADETAB");
  PDForEveryFile(path, LoadTables, nullptr);
  InitPalettes();
  RegistryFolder(path, sizeof path, "PIXELMAP");
  LoadGeneralFolderPixelmaps(path);
  RegistryFolder(path, sizeof path, "MATERIAL");
  PDForEveryFile(path, LoadMaterials, nullptr);
  RegistryFolder(path, sizeof path, "MODELS");
  PDForEveryFile(path, LoadModels, nullptr);
  tActor_list actors{gRegistry_actors, &gRegistry_actor_count, kMax_registry_actors};
  RegistryFolder(path, sizeof path, "ACTORS");
  PDForEveryFile(path, LoadActors, &actors);
  tActor_list lights{gRegistry_lights, &gRegistry_light_count, kMax_registry_lights};
  RegistryFolder(path, sizeof path, "LIGHTS");
  PDForEveryFile(path, LoadActors, &lights);
}

// Only the counts go back to 0; the actors are not freed and the old pointers stay in the arrays
// until overwritten.
void ResetRegistryLists() {
  gRegistry_actor_count = 0;
  gRegistry_light_count = 0;
}

// name comes without its extension. Returns how many pixelmaps were loaded, 0 also when the path
// does not fit. A file holding one image takes the file's name as its identifier, while the images
// of a larger file keep their own.
int LoadPixFileFromDir(const char* folder, const char* name, qv_pixelmap** out, int max) {
  char file[kName_size];
  snprintf(file, sizeof file, "%s.PIX", name);
  char path[kMax_path_length];
  if (PathJoin(path, folder, PixSubfolder()) != 0 || PathJoin(path, path, file) != 0) return 0;
  int n = QvPixelmapLoadMany(path, out, max);
  if (n == 1) Rename(out[0], name);
  return n;
}

namespace {

// Until texture conversion exists, a converted texture is the cache file that
// converting its source writes (name.PIX in PIX16 or PIX8), so the sample
// data ships those files.
int ConvertAndLoadTexture(const char* folder, const char* name, qv_pixelmap*, int, qv_pixelmap** out, int max) {
  return LoadPixFileFromDir(folder, name, out, max);
}

}  // namespace

qv_pixelmap* LoadPixelmapFromDir(const char* folder, const char* name, qv_pixelmap* palette, int flags, int* failed) {
  constexpr int kConversion_flag = 0x40;
  qv_pixelmap* loaded[kMax_per_file];
  int n = gTexture_conversion_off
              ? LoadPixFileFromDir(folder, name, loaded, kMax_per_file)
              : ConvertAndLoadTexture(folder, name, palette, flags | kConversion_flag, loaded, kMax_per_file);
  // Only the first image is handed out; the others are freed here because the caller never sees
  // them.
  for (int i = 1; i < n; ++i) QvPixelmapFree(loaded[i]);
  if (failed) *failed = n == 0;
  return n ? loaded[0] : nullptr;
}

qv_pixelmap* LoadPixelmapByName(const char* name) {
  char base[kName_size];
  StripExtension(name, base, sizeof base);
  // Tested after the extension is gone, so "none.pix" also means no pixelmap. The comparison is
  // case-sensitive.
  if (strcmp(base, "none") == 0) return nullptr;
  char folder[kMax_path_length];
  int failed = 1;
  // The screen mode's own folder wins; the general PIXELMAP folder is tried only when that gives
  // nothing.
  if (PathJoin(folder, DataDirectory(), ModeFolderName()) == 0 && PathJoin(folder, folder, "PIXELMAP") == 0)
    if (qv_pixelmap* pm = LoadPixelmapFromDir(folder, base, gCurrent_palette, 0, &failed)) return pm;
  if (PathJoin(folder, DataDirectory(), "PIXELMAP") != 0) return nullptr;
  return LoadPixelmapFromDir(folder, base, gCurrent_palette, 0, &failed);
}

namespace {

// T follows from the load function passed in. A path that does not fit gives NULL without calling
// load.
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

int LoadInterfacePixelmaps(const char* name, qv_pixelmap** out, int n) {
  char base_name[kName_size];
  StrCopyBounded(base_name, sizeof base_name, name);
  size_t length = strlen(base_name);
  // Drops the last four characters whatever they are: "MAIN.FLI" becomes "MAIN", and a name
  // shorter than four becomes empty.
  base_name[length >= 4 ? length - 4 : 0] = '\0';  // the extension
  char base[kMax_path_length], first[kMax_path_length], second[kMax_path_length];
  if (PathJoin(base, DataDirectory(), "INTRFACE") != 0 || PathJoin(first, base, ModeFolderName()) != 0 ||
      PathJoin(first, first, base_name) != 0 || PathJoin(second, base, base_name) != 0)
    return 0;
  // Static because the names alone take 16,000 bytes, much for a stack. The contents outlast the
  // call, so count must be cleared each time.
  static tImage_names list;
  list.count = 0;
  const char* folder = first;
  CollectImageNames(first, &list);
  // The second folder is used only when the first lists no images; the two are never mixed.
  if (list.count == 0) {
    folder = second;
    CollectImageNames(second, &list);
  }
  int count = 0;
  for (int i = 0; i < list.count && count < n; ++i) {
    int failed = 0;
    // An image that fails to load is passed over without a gap in out, so the returned count can
    // be below the number of names.
    if (qv_pixelmap* pm = LoadPixelmapFromDir(folder, list.names[i], gCurrent_palette, 0, &failed)) out[count++] = pm;
  }
  return count;
}

// Unlike the interface loader, this one treats a listed image that yields no pixelmap as fatal
// error 79, naming its path.
void LoadGeneralFolderPixelmaps(const char* folder) {
  static tImage_names list;
  list.count = 0;
  CollectImageNames(folder, &list);
  for (int i = 0; i < list.count; ++i) {
    qv_pixelmap* loaded[kMax_per_file];
    int n = LoadPixFileFromDir(folder, list.names[i], loaded, kMax_per_file);
    if (n == 0) {
      char path[kMax_path_length];
      PathJoin(path, folder, list.names[i]);
      FatalError(79, path);
    }
    for (int k = 0; k < n; ++k) {
      // The first pixelmap registered under an identifier stays and a later one of that name is
      // freed. One without an identifier cannot be looked up, so it is added as it is.
      if (loaded[k]->identifier && QvMapFind(loaded[k]->identifier)) {
        QvPixelmapFree(loaded[k]);
      } else {
        QvMapAdd(loaded[k]);
      }
    }
  }
}
