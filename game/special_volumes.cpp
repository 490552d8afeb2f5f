// The special volume record and its parameter block.
#include "game/special_volumes.h"

#include "engine/scene/qv_material.h"
#include "services/data_lines.h"
#include "services/helpers.h"

// Fills a volume record from consecutive lines of an open file, so the order of the reads is the
// file format; the default pointer starts at the general volume and can be redirected.
tSpecial_volume gGeneral_default_volume;
tSpecial_volume* gDefault_special_volume = &gGeneral_default_volume;
char gGeneral_default_volume_texture[kVolume_texture_name_size];

void ReadSpecialVolumeParams(FILE* f, tSpecial_volume* volume, char* name, size_t name_size) {
  volume->gravity_multiplier = ReadScalar(f);
  volume->viscosity_multiplier = ReadScalar(f);
  volume->car_damage_per_ms = ReadFloat(f);
  volume->ped_damage_per_ms = ReadFloat(f);
  volume->camera_effect_index = ReadInt(f);
  volume->sky_colour = ReadInt(f);
  char texture[kData_line_size] = "";
  ReadString(f, texture, sizeof texture);
  if (name) {
    // windscreen_texture keeps its old value on this path; only the name is saved, for a lookup
    // once pixelmaps are registered.
    StrCopyBounded(name, name_size, texture);
  } else {
    volume->windscreen_texture = QvMapFind(texture);
  }
  volume->entry_noise = ReadInt(f);
  volume->exit_noise = ReadInt(f);
  volume->engine_noise_index = ReadInt(f);
  volume->material_index = ReadInt(f);
  volume->sound_mode = -1;
}

tSpecial_volume* GetDefaultSpecialVolume() { return gDefault_special_volume; }
