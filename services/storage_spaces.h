// Storage spaces: the engine assets loaded for one scope (the program's
// general assets, a track's, the cars', the pedestrians', the effects') in
// fixed-capacity arrays that refuse duplicates by identifier, registered with
// the engine's registries as they are added and removed and freed together
// when the scope ends; and the loaders that fill a space from list files (a
// count and that many names) or from whole folders.
#pragma once

#include <cstdio>

struct qv_material;
struct qv_model;
struct qv_pixelmap;

struct tStorage_space {
  int flags;  // bit 0: refuse duplicate models (the other kinds always are)
  int models_count;
  int materials_count;
  int shade_tables_count;
  int pixelmaps_count;
  int sounds_count;
  int max_pixelmaps;
  int max_shade_tables;
  int max_materials;
  int max_models;
  int max_sounds;
  qv_model** models;
  qv_pixelmap** pixelmaps;     // registered as texture maps
  qv_pixelmap** shade_tables;  // registered as tables
  qv_material** materials;
  int* sound_ids;
  int* material_user;  // one per material slot, 0 when the material is added; the owner's to use
};

constexpr int kStorage_refuse_duplicate_models = 1;

// The answer of offering an item to a space.
enum tAdd_result : int {
  kStorage_full = 0,       // nothing added
  kStorage_duplicate = 1,  // an item of the same identifier (exact case) is stored
  kStorage_added = 2,      // added at the end
};

// Zero counts, the flags and the capacities; the arrays are allocated zeroed.
void InitStorageSpace(int flags, tStorage_space* space, int pixelmaps, int shade_tables, int materials, int models,
                      int sounds);
// Frees the arrays, not the items.
void DisposeStorageSpace(tStorage_space* space);
// Stops every sound, then removes every item from its registry and frees it;
// the sound ids stay.
void EmptyStorageSpace(tStorage_space* space);

// Offering one item. Stored items or identifiers that are NULL never match.
tAdd_result StoreAddPixelmap(tStorage_space* space, qv_pixelmap* pixelmap);
tAdd_result StoreAddShadeTable(tStorage_space* space, qv_pixelmap* table);
tAdd_result StoreAddMaterial(tStorage_space* space, qv_material* material);  // its slot's user int becomes 0
tAdd_result StoreAddModel(tStorage_space* space, qv_model* model);           // duplicates only with the refuse flag
tAdd_result StoreAddSound(tStorage_space* space, int id);                    // stored ids 0 never match

// One named item through the game's named loader: added and registered, or
// (a duplicate) freed, the result then being what is registered under the
// name. A full space is fatal (67, 68, 69) and answers NULL.
qv_pixelmap* LoadSinglePixelmap(tStorage_space* space, const char* name);
qv_pixelmap* LoadSingleShadeTable(tStorage_space* space, const char* name);
qv_material* LoadSingleMaterial(tStorage_space* space, const char* name);
// The id when the sound library holds the sample or it is stored already,
// else it is stored and loaded; a full space is fatal (133) and answers 0.
int LoadSingleSound(tStorage_space* space, int id);

// List loaders: count data lines of file, the first field of each a name;
// each returns the number of items added. An entry yielding nothing is fatal
// (79 pixelmaps, 80 shade tables, 81 materials, 82 models), naming the file
// with the line of file that names it, and so is a full space (67 to 70).
int LoadPixelmapList(tStorage_space* space, FILE* file, int count);    // image folders by name
int LoadShadeTableList(tStorage_space* space, FILE* file, int count);  // files of SHADETAB
int LoadMaterialList(tStorage_space* space, FILE* file, int count);    // files of MATERIAL, texture hints applied
int LoadModelList(tStorage_space* space, FILE* file, int count);       // files of MODELS, substitutions applied
// Every model of a models file (vertex colours white, no substitutions); list
// is the list whose line just read names the file, for a refusal (NULL for
// none).
int LoadModelFile(tStorage_space* space, const char* path, FILE* list = nullptr);
// One line of file naming a models file, or a materials file.
int LoadModelListEntry(tStorage_space* space, FILE* file);
int LoadMaterialListEntry(tStorage_space* space, FILE* file);
// Frees a model's vertex and face arrays and clears both pointers and counts;
// its prepared form stays.
void FreeModelFacesAndVertices(qv_model* model);

// Folder loaders: files whose upper-cased name contains ".TAB", ".MAT",
// ".DAT" or ".PIX".
void LoadDirectoryShadeTables(tStorage_space* space, const char* folder);
void LoadDirectoryMaterials(tStorage_space* space, const char* folder);
void LoadDirectoryModels(tStorage_space* space, const char* folder);
// The image at path (its extension ignored) through the cache or the texture
// sources as the conversion setting says; nothing is fatal 79.
void LoadPixelmapFile(tStorage_space* space, const char* path);
void LoadDirectoryPixelmapFiles(tStorage_space* space, const char* folder);
// Every image CollectImageNames finds in folder (1000 names at most).
void LoadDirectoryPixelmaps(tStorage_space* space, const char* folder);
// Shade tables, pixelmap files, images, materials and models of folder.
void LoadDirectoryIntoStorage(tStorage_space* space, const char* folder);
