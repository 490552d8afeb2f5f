// What the text loaders take from the modules above them: the sections of
// GENERAL.TXT that other modules own, each read at its place by its owner,
// and the palettes' set-up between the registries' tables and pixelmaps. The
// wiring sets every entry at start-up; an entry left NULL reads and does
// nothing, so a loader can be tested alone.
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
};

extern tData_hooks gData_hooks;

// Clears every entry (tests).
void ResetDataHooks();
