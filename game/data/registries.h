// The engine registries filled from the data directory's REG folder at
// start-up, and the loaders of one named asset from its standard folder.
//
// A pixelmap comes from a texture source converted on the fly (its cache
// written uncompressed), or, when gTexture_conversion_off is set, from name.PIX
// in the PIX16 (16-bit screen) or PIX8 subfolder of its folder. These loaders
// serve the asset helpers of the services through their hooks.
#pragma once

#include <cstdint>
#include <cstdio>

#include "services/storage_spaces.h"

struct qv_actor;
struct qv_material;
struct qv_model;
struct qv_pixelmap;

// The pixelmap source: 0 converts texture sources, non-zero reads PIX files
// (row 1 of the general settings).
extern int gTexture_conversion_off;

// The general storage space: the program's lifetime assets (REG's pixelmaps,
// the effects' pictures), with its capacities.
extern tStorage_space gGeneral_storage;
constexpr int kGeneral_pixelmaps = 500;
constexpr int kGeneral_shade_tables = 5;
constexpr int kGeneral_materials = 500;
constexpr int kGeneral_models = 500;
constexpr int kGeneral_sounds = 10;
void CreateGeneralStorage();

// The folder multi-image names are looked for in ("COMMON", "INTRFACE", ...)
// and the car's or track's own folder name.
void SetCurrentLoadFolder(const char* folder);
void SetCurrentItemFolder(const char* folder);
const char* CurrentLoadFolder();
const char* CurrentItemFolder();

constexpr int kMax_registry_actors = 100;
constexpr int kMax_registry_lights = 100;

// Actors and light actors of REG\ACTORS and REG\LIGHTS, in load order.
extern qv_actor* gRegistry_actors[kMax_registry_actors];
extern int gRegistry_actor_count;
extern qv_actor* gRegistry_lights[kMax_registry_lights];
extern int gRegistry_light_count;

// Loads REG's PALETTES and SHADETAB (registered as shade tables), initialises
// the palettes, then PIXELMAP (into the general storage space), MATERIAL,
// MODELS, ACTORS and LIGHTS, each folder's files in name order. An absent
// folder adds nothing.
void LoadRegistries();

// "none" (before any extension) gives NULL without touching the disk. Otherwise
// the mode folder's PIXELMAP folder, then the data directory's; NULL when both fail.
qv_pixelmap* LoadPixelmapByName(const char* name);
// One folder of LoadPixelmapByName: *failed is 1 when nothing was loaded.
qv_pixelmap* LoadPixelmapFromDir(const char* folder, const char* name, qv_pixelmap* palette, int flags, int* failed);
// Up to 100 pixelmaps of the file at path, each with its origin cleared,
// registered as texture maps; the count loaded.
int LoadRegisteredMaps(const char* path);
// Up to max pixelmaps of folder\PIX16 (or PIX8)\name.PIX; a single one is renamed to name.
int LoadPixFileFromDir(const char* folder, const char* name, qv_pixelmap** out, int max);
// The first item of the file in SHADETAB, MATERIAL, MODELS or ACTORS; NULL when missing.
qv_pixelmap* LoadShadeTableByName(const char* file);
qv_material* LoadMaterialByName(const char* file);
qv_model* LoadModelByName(const char* file);
qv_actor* LoadActorByName(const char* file);
// Up to n images of the image folder name (its last four characters cut)
// under the data folder load_folder (such as COMMON), the mode folder's
// first; the count loaded.
int LoadFolderPixelmaps(const char* load_folder, const char* name, qv_pixelmap** out, int n);
// The same under INTRFACE.
int LoadInterfacePixelmaps(const char* name, qv_pixelmap** out, int n);
// Calls action with the path of every file of folder\subfolder, in name order.
void ForEveryFileIn(const char* folder, const char* subfolder, void (*action)(const char* path, void* user),
                    void* user);

// Counted lists: a count line, then that many lines each naming an image
// folder, a SHADETAB, MATERIAL or MODELS file, handed to the storage space's
// list loader of the kind (services/storage_spaces.h: its fatal errors hold).
// A count below 0 reads no names. Each returns the number of items added.
int ReadPixelmapList(tStorage_space* space, FILE* file);
int ReadShadeTableList(tStorage_space* space, FILE* file);
int ReadMaterialList(tStorage_space* space, FILE* file);
int ReadModelList(tStorage_space* space, FILE* file);

// The data folder of the current screen mode ("64X48X8" or "32X20X8").
const char* ModeFolderName();
// Forgets the registry actor and light lists and turns texture conversion back on (for tests).
void ResetRegistryLists();
