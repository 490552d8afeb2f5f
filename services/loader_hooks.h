// What the asset helpers of the services (storage spaces, pixelmap, material
// and actor helpers) take from the layers above them: the screen of the
// platform shell, the game's settings and named loaders, the sound layer and
// the material substitutions of the world effects. The game's wiring sets
// every entry at start-up; an entry left NULL answers as noted (nothing
// loaded, 0, "" or NULL), so the helpers run, and are tested, without the game.
#pragma once

#include <cstdint>

struct qv_actor;
struct qv_material;
struct qv_model;
struct qv_pixelmap;
struct tStorage_space;

// A texture hint read with the track: flags bit 0 keeps the texture
// unfiltered, bit 3 gives it a map offset.
struct tTexture_hint {
  const tTexture_hint* next;
  const char* name;
  int flags;
};

// The material substitutions of the render-detail options.
enum tModel_substitution : int {
  kSubstitute_untextured_road,  // road texturing level 0
  kSubstitute_first_wall,       // wall texturing level 1
  kSubstitute_second_wall,      // wall texturing level 0
};

struct tLoader_hooks {
  // ---- the screen (the platform shell)
  int (*screen_pixel_type)();         // the back screen's pixel type; NULL: there is no screen
  qv_pixelmap* (*current_palette)();  // the game's 256-colour palette; NULL: none
  const char* (*mode_folder)();       // data folder of the current screen mode ("64X48X8"); NULL: none
  // The screen's texture options, each 1 when on (NULL: all on, as the screen sets them).
  int (*texture_filtering)();
  int (*texture_antialiasing)();
  int (*texture_perspective)();

  // ---- the game's settings
  int (*texture_conversion_off)();          // NULL: conversion is on
  const char* (*current_load_folder)();     // "COMMON", "INTRFACE", the cars' or tracks' folder...
  const char* (*current_item_folder)();     // the car's or track's own folder name
  qv_actor* (*world_root)();                // the top of the game's scene tree
  const tTexture_hint* (*texture_hints)();  // the current track's hints
  int (*road_texturing_level)();            // NULL: 1
  int (*wall_texturing_level)();            // NULL: 2
  tStorage_space* (*general_storage)();     // the space kept for the program's lifetime

  // ---- the game's named loaders (one item from its standard folder)
  qv_pixelmap* (*load_pixelmap_by_name)(const char* name);
  qv_pixelmap* (*load_shade_table_by_name)(const char* name);
  qv_material* (*load_material_by_name)(const char* name);
  // One pixelmap of folder: converted from its texture sources or read from
  // its cache; *failed is 1 when nothing was loaded.
  qv_pixelmap* (*load_pixelmap_from_dir)(const char* folder, const char* name, qv_pixelmap* palette, int flags,
                                         int* failed);
  // Up to max pixelmaps of folder\PIX16 (or PIX8)\name.PIX.
  int (*load_pix_file_from_dir)(const char* folder, const char* name, qv_pixelmap** out, int max);

  // ---- the sound layer
  int (*sample_loaded)(int id);  // the sound library already holds the sample
  void (*load_sample)(int id);
  void (*stop_all_sounds)();

  // ---- the world effects: replaces the materials of model's faces as the
  // substitution asks (and prepares it again when anything changed).
  void (*substitute_model_materials)(qv_model* model, tModel_substitution substitution);
};

extern tLoader_hooks gLoader_hooks;

// Clears every entry (tests).
void ResetLoaderHooks();

// The answers the helpers read most, with the NULL defaults.
int TextureConversionOff();
qv_pixelmap* CurrentPalette();
