// Special volumes: regions of a track where gravity, drag, damage, sky and
// sounds differ. This holds the record and the reader of its parameter block;
// the default volume comes from GENERAL.TXT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct qv_pixelmap;

struct tSpecial_volume {
  int32_t kind;  // 0 box, 1 plane, 2 default
  float matrix[4][3];
  float inverse_matrix[4][3];
  float inverse_row_lengths[3];
  float bounds[2][3];  // min, max
  float gravity_multiplier;
  float viscosity_multiplier;
  float car_damage_per_ms;
  float ped_damage_per_ms;
  int32_t camera_effect_index;
  int32_t sky_colour;   // negative: none
  int32_t entry_noise;  // negative: none
  int32_t exit_noise;
  int32_t engine_noise_index;
  qv_pixelmap* windscreen_texture;  // NULL allowed
  int32_t material_index;           // 0 none
  int32_t sound_mode;               // -1 none, 0 saturated, 1 scattered
};

// The volume read from GENERAL.TXT, and the one in force (it or a track's DEFAULT record).
extern tSpecial_volume gGeneral_default_volume;
extern tSpecial_volume* gDefault_special_volume;
// Room for the general volume's windscreen texture name until the registries exist.
constexpr size_t kVolume_texture_name_size = 32;
extern char gGeneral_default_volume_texture[kVolume_texture_name_size];

// Reads one parameter block without its sound line (sound_mode becomes -1):
// eleven lines, one value each. With a name buffer the windscreen texture's
// name is copied there (cut to name_size) and not looked up; without one it
// is looked up among the registered pixelmaps (NULL when not found).
void ReadSpecialVolumeParams(FILE* f, tSpecial_volume* volume, char* name, size_t name_size);
tSpecial_volume* GetDefaultSpecialVolume();
