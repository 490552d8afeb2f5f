// What the text loaders take from the modules above them: the sections of
// GENERAL.TXT that other modules own, each read at its place by its owner,
// the palettes' set-up between the registries' tables and pixelmaps, and what
// a change of a render option does to the race on show. The wiring sets every
// entry at start-up; an entry left NULL reads and does nothing, so a loader
// can be tested alone.
#pragma once

#include <cstdio>

struct tData_hooks {
  // ---- GENERAL.TXT
  void (*read_crush_settings)(FILE* f);                       // row 8: the crush settings block
  void (*read_default_volume)(FILE* f);                       // row 25: the general default special volume
  void (*find_default_volume_texture)();                      // the volume's windscreen texture, once registered
  void (*read_general_tail)(FILE* f, const char* file_name);  // the wrecked-car explosion, the default smash level

  // ---- the registries
  void (*init_palettes)();  // once the palette tables are in, before any pixelmap

  // ---- the render options (render_options.h): each setter calls its entry
  // before it stores the new value, the yon's after it
  void (*sky_texture_switched)();                               // on a change: the sky in force and the stashed one
  void (*depth_cueing_switched)();                              // on a change: the depth-cue sets
  void (*car_texturing_changed)(int new_level, int old_level);  // on a change: the loaded cars' textures
  void (*show_accessories)(int on);                             // the track's '&' actors shown or hidden
  void (*apply_yon)();                                          // every view camera's yon
};

extern tData_hooks gData_hooks;

// Clears every entry (tests).
void ResetDataHooks();
