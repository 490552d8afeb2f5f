// Special volumes: regions of a track where gravity, drag, damage, sky and
// sounds differ. This holds the record, the reader of a track's volumes and
// of the shared parameter block, the look-up of the volume holding a point
// and the per-body bookkeeping the physics step calls: which volume a body
// is in, how deep, and whether it sits under a special face. The default
// volume comes from GENERAL.TXT or a track's DEFAULT record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/math/qv_math.h"
#include "sound/sound_generators.h"

struct qv_pixelmap;
struct tCar_spec;
struct tCollision_object;
struct tStorage_space;
struct tRace_state;

enum : int32_t {
  kVolume_box = 0,
  kVolume_plane = 1,
  kVolume_default = 2,
};
// The sound line's keywords, by sound mode.
constexpr const char* kVolume_sound_modes[] = {"SATURATED", "SCATTERED"};

struct tSpecial_volume {
  int32_t kind;                // 0 box, 1 plane, 2 default
  float matrix[4][3];          // box: half-axes x, y, z and centre; plane: a, b, c, d
  float inverse_matrix[4][3];  // box: world to box space
  float inverse_row_lengths[3];
  float bounds[2][3];  // min, max; widened by 10 for a box with a sound
  float gravity_multiplier;
  float viscosity_multiplier;
  // Read and saved as the files give them; nothing in the race applies them
  // (deep water drowns pedestrians and douses fires by its gravity instead).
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
  tSound_spec sound_spec;           // meaningful when sound_mode is not -1
};

// The volume read from GENERAL.TXT, and the one in force (it or a track's DEFAULT record).
extern tSpecial_volume gGeneral_default_volume;
extern tSpecial_volume* gDefault_special_volume;
// Room for the general volume's windscreen texture name until the registries exist.
constexpr size_t kVolume_texture_name_size = 32;
extern char gGeneral_default_volume_texture[kVolume_texture_name_size];

// How the volumes play their sounds and what they ask of the flame effects;
// an empty entry does nothing.
struct tSpecial_volume_hooks {
  uint32_t (*play_sound_spec_near_point)(const void* owner, const float* point, int scatter, tSound_spec* spec,
                                         float distance, const float* direction);
  void (*play_game_sound)(int sound_id);
  int (*is_car_burning)(const tCar_spec* car);
  void (*douse_car_flames)(tCar_spec* car);
};
void SetSpecialVolumeHooks(const tSpecial_volume_hooks* hooks);  // NULL: none
const tSpecial_volume_hooks& GetSpecialVolumeHooks();

// GENERAL.TXT's default volume: reads its parameter block (its windscreen
// texture by name) and makes it the volume in force; then, once the
// registries are loaded, looks the texture up.
void ReadGeneralDefaultVolume(FILE* f);
void FindGeneralDefaultVolumeTexture();
// Reads the track file's volume section into gProgram_state (count and a
// zero-filled array) and points gDefault_special_volume at the GENERAL.TXT
// volume or the track's last DEFAULT record. file_name names the file in
// fatal errors (an unknown keyword is error 130; a count that does not fit
// is refused). A box whose matrix cannot be inverted keeps a zero inverse and
// holds what lies within its bounds, which its sound does not widen. The
// volumes' sounds are added to space (when given).
void ReadSpecialVolumes(FILE* f, const char* file_name, tStorage_space* space = nullptr);
// Frees the track's volume array (count 0) and points the default volume
// back at the GENERAL.TXT one.
void FreeSpecialVolumes();
// The end of a race: every body of the physics world (queued ones and the
// player's car included) forgets its volume and fallback volume, then the
// track's volumes are freed, so that no body points into them.
void EndRaceSpecialVolumes(tRace_state* race);
// The volume editor's changes to the track's volumes. Every body of the
// physics world and the default volume that point into the array are moved
// with it: adding grows the array by one (volume at the end); removing
// closes it up, and what pointed at the removed volume forgets it (the
// default volume becomes GENERAL.TXT's).
tSpecial_volume* AddSpecialVolume(const tSpecial_volume& volume);
void RemoveSpecialVolume(int index);
// Counts every change to the track's volume array (read, freed, added to,
// removed from). A freed array's address can come back for the next one, so
// whoever keeps pointers into the array tells by this, not by the address,
// whether they still name the volumes they did.
uint32_t SpecialVolumesChangeCount();
// Reads one parameter block (eleven lines, one value each). With a name
// buffer the windscreen texture's name is copied there (cut to name_size)
// and not looked up; without one it is looked up among the registered
// pixelmaps (NULL when not found). With with_sound a sound line follows
// ("SATURATED" or "SCATTERED" and a sound spec whose sounds are added to
// space when given; anything else: none); without it sound_mode becomes -1.
void ReadSpecialVolumeParams(FILE* f, tSpecial_volume* volume, char* name, size_t name_size, int with_sound = 0,
                             tStorage_space* space = nullptr);
// The first volume of the track holding the point (strictly inside), or
// NULL; with play_sounds every volume with a sound within 10 units plays it.
tSpecial_volume* FindSpecialVolume(const qv_vector3* point, int play_sounds);
// After a physics sub-step: the body's volume (or its fallback under a
// special face), entry and exit noises for the local player's car, flames
// doused in low gravity.
void UpdateBodySpecialVolume(tCollision_object* body);
// The body's submerged fraction against its ground plane, and whether it
// lies under a special face (fallback volume := the default volume).
void WaterDepthFraction(tCollision_object* body);
// Whether a special face lies within 200 units above the body (fallback
// volume := the default volume, else none); the submerged fraction := 1.
void CheckBodyUnderSpecialFace(tCollision_object* body);
// The volume's gravity and viscosity multipliers, as the physics library
// asks for a body's medium.
void GetVolumeMedium(const tSpecial_volume* volume, float* gravity_multiplier, float* viscosity);
// Recomputes a box's bounds and inverse after its matrix changed (the
// volume editor); neither the row lengths nor the sound widening.
void RecalcSpecialVolumeBox(tSpecial_volume* volume);
tSpecial_volume* GetDefaultSpecialVolume();

// Puts the module state back (hooks, default volume, the track's volumes) for tests.
void ResetSpecialVolumes();
