// Storage spaces: adding, emptying, and the list and folder loaders.
#include "services/storage_spaces.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/pixelmap/qv_pixelmap_files.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene_files.h"
#include "services/actor_helpers.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"
#include "services/loader_hooks.h"
#include "services/material_helpers.h"
#include "services/memory_classes.h"
#include "services/pixelmap_helpers.h"
#include "services/texture_conversion.h"

namespace {

// Keeps loaded engine assets in fixed-size arrays and fills those arrays from named loaders, list
// files and folders. A file is read into a temporary pointer array, then each item is offered to
// the space, and the answer decides whether it is registered, freed or reported as fatal. The
// Store functions touch only the space's own arrays, while registering is left to the loaders. A
// space has to be initialised before anything is offered, and emptied before it is disposed of,
// because disposal drops the only pointers the space has to its items.
constexpr int kMax_list_pixelmaps = 500;
constexpr int kMax_file_shade_tables = 50;
constexpr int kMax_file_materials = 500;
constexpr int kMax_file_models = 2000;

template <typename T>
T** NewArray(int capacity) {
  // A kind with no capacity gets no array, and Add then answers full for it through its NULL test.
  if (capacity <= 0) return nullptr;
  return static_cast<T**>(QvMemCalloc(static_cast<uint32_t>(capacity), sizeof(T*), kMem_stor_space_table));
}

// Offers item to items[0..count): a stored item of the same identifier
// (exact case; NULL items and identifiers never match) makes it a duplicate;
// a full array takes nothing.
template <typename T>
tAdd_result Add(T** items, int* count, int capacity, T* item, bool test_duplicates) {
  // The search comes before the capacity test, so a duplicate offered to a full array is answered
  // as a duplicate and not as the fatal full case. A NULL item skips the search and still takes a
  // slot.
  if (test_duplicates && item && item->identifier)
    for (int i = 0; i < *count; ++i)
      if (items[i] && items[i]->identifier && strcmp(items[i]->identifier, item->identifier) == 0)
        return kStorage_duplicate;
  if (!items || *count >= capacity) return kStorage_full;
  items[(*count)++] = item;
  return kStorage_added;
}

bool Under(char (&path)[kMax_path_length], const char* folder, const char* name) {
  // The second join extends path in place, so it runs only when the first has succeeded.
  return PathJoin(path, DataDirectory(), folder) == 0 && PathJoin(path, path, name) == 0;
}

// Raises index for the file at path, which yielded nothing: named from its
// data folder, with the line of list that names it when a list does.
[[noreturn]] void RefuseFile(eFatal_error index, const char* path, FILE* list) {
  if (list) FatalFileNamedAtLine(list, nullptr, index, path);
  FatalFileNamedAt(index, path, nullptr, 0);
}

// Whether the upper-cased name contains part.
bool NameContains(const char* name, const char* part) {
  char upper[kMax_path_length];
  StrToUpperCopy(upper, sizeof upper, name);
  // A match anywhere in the name counts, not just at its end: both wall.tab and wall.tab.old pass
  // for ".TAB".
  return strstr(upper, part) != nullptr;
}

// What differs between the kinds a space holds: how it is offered, the fatal
// error of a full array, and how an item is freed, registered and found.
template <typename T>
struct tKind {
  // Points at the kind's Store function and not at Add, so that special rules hold on every route,
  // such as the duplicate flag of models and the cleared user int of materials.
  tAdd_result (*add)(tStorage_space* space, T* item);
  eFatal_error full;
  void (*free)(T* item);
  T* (*enrol)(T* item);
  T* (*find)(const char* name);
};
const tKind<qv_pixelmap> kPixelmaps{StoreAddPixelmap, kFatal_pixelmap_slots, QvPixelmapFree, QvMapAdd, QvMapFind};
// Shade tables have the same C++ type as texture maps, so the compiler cannot catch a mix-up. Only
// this entry sends them to the table registry, from which EmptyStorageSpace later removes them.
const tKind<qv_pixelmap> kShade_tables{StoreAddShadeTable, kFatal_shade_table_slots, QvPixelmapFree, QvTableAdd,
                                       QvTableFind};
const tKind<qv_material> kMaterials{StoreAddMaterial, kFatal_material_slots, QvMaterialFree, QvMaterialAdd,
                                    QvMaterialFind};
const tKind<qv_model> kModels{StoreAddModel, kFatal_model_slots, QvModelFree, QvModelAdd, QvModelFind};

// Offers each loaded item: a full space is fatal, a duplicate is freed, an
// added item is prepared (when asked) and registered. Returns the number added.
template <typename T>
int AddAll(tStorage_space* space, T* const* loaded, int n, const tKind<T>& kind, void (*prepare)(T*) = nullptr) {
  int added = 0;
  for (int i = 0; i < n; ++i) switch (kind.add(space, loaded[i])) {
      case kStorage_full:
        FatalError(kind.full);
      case kStorage_duplicate:
        // The stored item of that name stays untouched. The pointer left in loaded is dead from
        // here on, so callers must not use the array's items after AddAll.
        kind.free(loaded[i]);
        break;
      case kStorage_added:
        // Preparation comes before registration, so the registry is handed a model whose flags and
        // materials are already settled. Duplicates are never prepared.
        if (prepare) prepare(loaded[i]);
        kind.enrol(loaded[i]);
        ++added;
        break;
    }
  return added;
}

// One item from the game's named loader; unless it was added, what is
// registered under the name.
template <typename T>
T* LoadSingle(tStorage_space* space, const char* name, T* (*load)(const char* name), const tKind<T>& kind) {
  // Without a hook the item is NULL, which is handled below like a loader that found nothing.
  T* item = load ? load(name) : nullptr;
  switch (kind.add(space, item)) {
    case kStorage_full:
      FatalError(kind.full);
    case kStorage_duplicate:
      // Only an item with an identifier can be answered as a duplicate, so this case never has a
      // NULL item to free.
      kind.free(item);
      break;
    case kStorage_added:
      // A NULL item has been stored and uses up a slot, but there is nothing to register, so the
      // lookup below gives the result.
      if (item) return kind.enrol(item);
      break;
  }
  // The lookup uses the requested name, not the identifier of the item just loaded.
  return kind.find(name);
}

// The render-detail substitutions of a listed model.
void PrepareListedModel(qv_model* model) {
  model->flags |= QV_MODF_UPDATEABLE;
  auto substitute = gLoader_hooks.substitute_model_materials;
  if (!substitute) return;
  // The fallback levels, 1 for roads and 2 for walls, match none of the tests below, so a missing
  // level hook means no substitution of that sort.
  int road = gLoader_hooks.road_texturing_level ? gLoader_hooks.road_texturing_level() : 1;
  int wall = gLoader_hooks.wall_texturing_level ? gLoader_hooks.wall_texturing_level() : 2;
  if (road == 0) substitute(model, kSubstitute_untextured_road);
  if (wall == 1) substitute(model, kSubstitute_first_wall);
  if (wall == 0) substitute(model, kSubstitute_second_wall);
}

void PrepareFileModel(qv_model* model) {
  // The bit operations work on int, hence the cast back to the 16-bit flags. Unlike
  // PrepareListedModel, this leaves the materials alone.
  model->flags = static_cast<uint16_t>((model->flags | QV_MODF_UPDATEABLE) & ~QV_MODF_SHARE_BY_SOURCE);
}

// list is the list that names the file, NULL for a file of a folder.
int LoadShadeTableFile(tStorage_space* space, const char* path, FILE* list = nullptr) {
  // The constant is both the array's size and the limit given to the loader, and the two must stay
  // equal or the loader could write past the end.
  std::vector<qv_pixelmap*> loaded(kMax_file_shade_tables);
  int n = QvPixelmapLoadMany(path, loaded.data(), kMax_file_shade_tables);
  if (n == 0) RefuseFile(kFatal_shade_table_file, path, list);
  return AddAll(space, loaded.data(), n, kShade_tables);
}

int LoadMaterialFile(tStorage_space* space, const char* path, FILE* list = nullptr) {
  std::vector<qv_material*> loaded(kMax_file_materials);
  int n = QvMaterialLoadMany(path, loaded.data(), kMax_file_materials);
  if (n == 0) RefuseFile(kFatal_material_file, path, list);
  // Hints have to be applied before AddAll, which may free some of these materials as duplicates.
  ApplyTextureHintsToMaterials(loaded.data(), n);
  return AddAll(space, loaded.data(), n, kMaterials);
}

// Carries the arguments of WalkFolder through the callback's user pointer, since a lambda passed
// as a plain function pointer cannot capture them.
struct tFolder_walk {
  tStorage_space* space;
  const char* folder;
  const char* part;  // the name test
  void (*load)(tStorage_space* space, const char* path);
};

// Calls load with folder\name for every file of folder whose name passes the test.
void WalkFolder(tStorage_space* space, const char* folder, const char* part,
                void (*load)(tStorage_space* space, const char* path)) {
  tFolder_walk walk{space, folder, part, load};
  ForEachFileInDirectory(
      folder,
      [](const char* name, void* user) {
        auto* w = static_cast<tFolder_walk*>(user);
        char path[kMax_path_length];
        // A file whose joined path fails is passed over without an error, whereas the list loaders
        // treat the same failure as fatal.
        if (NameContains(name, w->part) && PathJoin(path, w->folder, name) == 0) w->load(w->space, path);
        return 0;
      },
      &walk);
}

}  // namespace

// The old contents are overwritten unread, so a space that still owns arrays must be disposed of
// first or they leak.
void InitStorageSpace(int flags, tStorage_space* space, int pixelmaps, int shade_tables, int materials, int models,
                      int sounds) {
  *space = {};
  space->flags = flags;
  space->max_pixelmaps = pixelmaps;
  space->max_shade_tables = shade_tables;
  space->max_materials = materials;
  space->max_models = models;
  space->max_sounds = sounds;
  space->models = NewArray<qv_model>(models);
  space->pixelmaps = NewArray<qv_pixelmap>(pixelmaps);
  space->shade_tables = NewArray<qv_pixelmap>(shade_tables);
  space->materials = NewArray<qv_material>(materials);
  if (sounds > 0)
    space->sound_ids =
        static_cast<int*>(QvMemCalloc(static_cast<uint32_t>(sounds), sizeof(int), kMem_stor_space_table));
  if (materials > 0)
    space->material_user =
        static_cast<int*>(QvMemCalloc(static_cast<uint32_t>(materials), sizeof(int), kMem_stor_space_table));
}

void DisposeStorageSpace(tStorage_space* space) {
  void* arrays[] = {space->models,    space->pixelmaps, space->shade_tables,
                    space->materials, space->sound_ids, space->material_user};
  for (void* a : arrays)
    if (a) QvMemFree(a);
  // Cleared pointers make a second call free nothing. The counts are kept, so EmptyStorageSpace
  // must run before this and not after it, as it indexes the arrays by those counts.
  space->models = nullptr;
  space->pixelmaps = space->shade_tables = nullptr;
  space->materials = nullptr;
  space->sound_ids = space->material_user = nullptr;
}

void EmptyStorageSpace(tStorage_space* space) {
  if (gLoader_hooks.stop_all_sounds) gLoader_hooks.stop_all_sounds();
  for (int i = 0; i < space->pixelmaps_count; ++i)
    if (qv_pixelmap* pm = space->pixelmaps[i]) {
      // Each item leaves its registry before it is freed, otherwise a lookup by name could return
      // freed memory.
      QvMapRemove(pm);
      QvPixelmapFree(pm);
    }
  for (int i = 0; i < space->shade_tables_count; ++i)
    if (qv_pixelmap* table = space->shade_tables[i]) {
      QvTableRemove(table);
      QvPixelmapFree(table);
    }
  for (int i = 0; i < space->materials_count; ++i)
    if (qv_material* m = space->materials[i]) {
      QvMaterialRemove(m);
      QvMaterialFree(m);
    }
  for (int i = 0; i < space->models_count; ++i)
    if (qv_model* m = space->models[i]) {
      QvModelRemove(m);
      QvModelFree(m);
    }
  // The slots still hold old pointers, but with counts of zero nothing reads them. The arrays stay
  // allocated, so the space can be filled again without another InitStorageSpace.
  space->pixelmaps_count = space->shade_tables_count = space->materials_count = space->models_count = 0;
}

tAdd_result StoreAddPixelmap(tStorage_space* space, qv_pixelmap* pixelmap) {
  return Add(space->pixelmaps, &space->pixelmaps_count, space->max_pixelmaps, pixelmap, true);
}

tAdd_result StoreAddShadeTable(tStorage_space* space, qv_pixelmap* table) {
  return Add(space->shade_tables, &space->shade_tables_count, space->max_shade_tables, table, true);
}

tAdd_result StoreAddMaterial(tStorage_space* space, qv_material* material) {
  tAdd_result r = Add(space->materials, &space->materials_count, space->max_materials, material, true);
  // Add has already raised the count, so the new material sits at count - 1. For any other answer
  // that slot belongs to an earlier material, whose value must survive.
  if (r == kStorage_added && space->material_user) space->material_user[space->materials_count - 1] = 0;
  return r;
}

tAdd_result StoreAddModel(tStorage_space* space, qv_model* model) {
  return Add(space->models, &space->models_count, space->max_models, model,
             (space->flags & kStorage_refuse_duplicate_models) != 0);
}

tAdd_result StoreAddSound(tStorage_space* space, int id) {
  for (int i = 0; i < space->sounds_count; ++i)
    if (space->sound_ids[i] != 0 && space->sound_ids[i] == id) return kStorage_duplicate;
  // With room for two and ids 5 and 7 stored, offering 7 is a duplicate, found by the loop above,
  // and offering 9 is full.
  if (!space->sound_ids || space->sounds_count >= space->max_sounds) return kStorage_full;
  space->sound_ids[space->sounds_count++] = id;
  return kStorage_added;
}

qv_pixelmap* LoadSinglePixelmap(tStorage_space* space, const char* name) {
  return LoadSingle(space, name, gLoader_hooks.load_pixelmap_by_name, kPixelmaps);
}

qv_pixelmap* LoadSingleShadeTable(tStorage_space* space, const char* name) {
  return LoadSingle(space, name, gLoader_hooks.load_shade_table_by_name, kShade_tables);
}

qv_material* LoadSingleMaterial(tStorage_space* space, const char* name) {
  return LoadSingle(space, name, gLoader_hooks.load_material_by_name, kMaterials);
}

int LoadSingleSound(tStorage_space* space, int id) {
  // A sample the library already holds takes no slot in this space.
  if (gLoader_hooks.sample_loaded && gLoader_hooks.sample_loaded(id)) return id;
  switch (StoreAddSound(space, id)) {
    case kStorage_full:
      FatalError(kFatal_sound_slots);
    case kStorage_duplicate:
      return id;
    case kStorage_added:
      // The id is stored before the sample is loaded and stays stored whatever the hook does, so a
      // later call for it ends in the duplicate case unless the library reports it loaded.
      if (gLoader_hooks.load_sample) gLoader_hooks.load_sample(id);
      return id;
  }
  return 0;
}

int LoadPixelmapList(tStorage_space* space, FILE* file, int count) {
  // One buffer serves every entry, because AddAll has stored or freed the first n items before the
  // next entry overwrites them.
  std::vector<qv_pixelmap*> loaded(kMax_list_pixelmaps);
  int added = 0;
  for (int i = 0; i < count; ++i) {
    char name[kData_line_size] = "";  // stays empty at the end of the file
    ReadString(file, name, sizeof name);
    // This cuts the extension off name itself, so the error below reports the shortened form:
    // TREES.PIX is reported as TREES.
    int n = LoadPixelmapsFromFolder(name, loaded.data(), kMax_list_pixelmaps);
    if (n == 0) FatalErrorAtLine(file, nullptr, kFatal_pixelmap_file, name);
    added += AddAll(space, loaded.data(), n, kPixelmaps);
  }
  return added;
}

int LoadShadeTableList(tStorage_space* space, FILE* file, int count) {
  int added = 0;
  for (int i = 0; i < count; ++i) {
    char name[kData_line_size] = "", path[kMax_path_length];
    ReadString(file, name, sizeof name);
    if (!Under(path, "SHADETAB", name)) FatalErrorAtLine(file, nullptr, kFatal_shade_table_file, name);
    // Passing file along lets a refusal point at the list line just read, so no further line may
    // be read before this call.
    added += LoadShadeTableFile(space, path, file);
  }
  return added;
}

int LoadMaterialList(tStorage_space* space, FILE* file, int count) {
  int added = 0;
  for (int i = 0; i < count; ++i) {
    char name[kData_line_size] = "", path[kMax_path_length];
    ReadString(file, name, sizeof name);
    if (!Under(path, "MATERIAL", name)) FatalErrorAtLine(file, nullptr, kFatal_material_file, name);
    added += LoadMaterialFile(space, path, file);
  }
  return added;
}

int LoadModelList(tStorage_space* space, FILE* file, int count) {
  std::vector<qv_model*> loaded(kMax_file_models);
  int added = 0;
  for (int i = 0; i < count; ++i) {
    char name[kData_line_size] = "", path[kMax_path_length];
    ReadString(file, name, sizeof name);
    if (!Under(path, "MODELS", name)) FatalErrorAtLine(file, nullptr, kFatal_model_file, name);
    int n = QvModelLoadMany(path, loaded.data(), kMax_file_models);
    if (n == 0) RefuseFile(kFatal_model_file, path, file);
    // Models loaded here keep the vertex colours of their file, and PrepareListedModel may swap
    // their materials.
    added += AddAll(space, loaded.data(), n, kModels, PrepareListedModel);
  }
  return added;
}

int LoadModelFile(tStorage_space* space, const char* path, FILE* list) {
  std::vector<qv_model*> loaded(kMax_file_models);
  int n = QvModelLoadMany(path, loaded.data(), kMax_file_models);
  // Runs over all n models before AddAll, which may free some of them.
  SetVertexColoursWhite(loaded.data(), n);
  if (n == 0) RefuseFile(kFatal_model_file, path, list);
  return AddAll(space, loaded.data(), n, kModels, PrepareFileModel);
}

int LoadModelListEntry(tStorage_space* space, FILE* file) {
  char name[kData_line_size] = "", path[kMax_path_length];
  ReadString(file, name, sizeof name);
  if (!Under(path, "MODELS", name)) FatalErrorAtLine(file, nullptr, kFatal_model_file, name);
  // Going through LoadModelFile gives the model white vertices and no substitutions, so this is
  // not the same as LoadModelList with a count of 1.
  return LoadModelFile(space, path, file);
}

int LoadMaterialListEntry(tStorage_space* space, FILE* file) {
  char name[kData_line_size] = "", path[kMax_path_length];
  ReadString(file, name, sizeof name);
  if (!Under(path, "MATERIAL", name)) FatalErrorAtLine(file, nullptr, kFatal_material_file, name);
  return LoadMaterialFile(space, path, file);
}

void FreeModelFacesAndVertices(qv_model* model) {
  if (model->vertices) QvResFree(model->vertices);
  if (model->faces) QvResFree(model->faces);
  model->vertices = nullptr;
  model->faces = nullptr;
  // The counts go to zero together with the pointers, so loops over vertices or faces see an empty
  // model.
  model->nvertices = model->nfaces = 0;
}

void LoadDirectoryShadeTables(tStorage_space* space, const char* folder) {
  // The lambda drops the count and leaves list NULL, so a refusal names the file alone.
  // LoadShadeTableFile cannot be passed directly, as its signature differs.
  WalkFolder(space, folder, ".TAB", [](tStorage_space* s, const char* path) { LoadShadeTableFile(s, path); });
}

void LoadDirectoryMaterials(tStorage_space* space, const char* folder) {
  WalkFolder(space, folder, ".MAT", [](tStorage_space* s, const char* path) { LoadMaterialFile(s, path); });
}

void LoadDirectoryModels(tStorage_space* space, const char* folder) {
  WalkFolder(space, folder, ".DAT", [](tStorage_space* s, const char* path) { LoadModelFile(s, path); });
}

void LoadPixelmapFile(tStorage_space* space, const char* path) {
  std::vector<qv_pixelmap*> loaded(kMax_list_pixelmaps);
  int n = 0;
  if (TextureConversionOff()) {
    char folder[kMax_path_length], name[kMax_path_length];
    SplitPath(path, folder, sizeof folder, name, sizeof name);
    if (gLoader_hooks.load_pix_file_from_dir)
      n = gLoader_hooks.load_pix_file_from_dir(folder, name, loaded.data(), kMax_list_pixelmaps);
  } else {
    // This route gives at most one image, stored in the first slot, so n is 0 or 1.
    n = TryLoadPixelmapAtPath(path, &loaded[0]);
  }
  // Also reached with n still 0 when conversion is off and no hook is set.
  if (n <= 0) RefuseFile(kFatal_pixelmap_file, path, nullptr);
  AddAll(space, loaded.data(), n, kPixelmaps);
}

void LoadDirectoryPixelmapFiles(tStorage_space* space, const char* folder) {
  WalkFolder(space, folder, ".PIX", LoadPixelmapFile);
}

void LoadDirectoryPixelmaps(tStorage_space* space, const char* folder) {
  std::vector<std::string> names;
  CollectImageNames(folder, &names);
  for (const std::string& name : names) {
    char path[kMax_path_length];
    // The names carry no extension, which suits LoadPixelmapFile because it ignores one. A failed
    // join skips the image.
    if (PathJoin(path, folder, name.c_str()) == 0) LoadPixelmapFile(space, path);
  }
}

void LoadDirectoryIntoStorage(tStorage_space* space, const char* folder) {
  LoadDirectoryShadeTables(space, folder);
  LoadDirectoryPixelmapFiles(space, folder);
  // An image the previous step already added is loaded again here and freed as a duplicate if its
  // identifier is the same. Tables and pixelmaps are registered before materials are read, and
  // materials before models, so later loads can find them by name.
  LoadDirectoryPixelmaps(space, folder);
  LoadDirectoryMaterials(space, folder);
  LoadDirectoryModels(space, folder);
}
