// The pedestrians' spawn materials of a track: the list a track file gives,
// the marks put on those materials' names and the pedestrian array.
#pragma once

#include <cstdint>
#include <cstdio>

struct qv_actor;
struct qv_material;

constexpr int kMax_peds = 2000;

struct tPed_boundary {
  uint8_t value;  // non-zero: does not stop a running pedestrian
  qv_material* material;
};

struct tPed_spawn_material {
  int32_t move_style;  // index into the move styles
  int32_t group;       // index into the groups
  qv_material* material;
  float density;  // per 1000 square metres; -n asks for n on every face
  float carry;
  uint8_t boundary_count;
  uint8_t ignore_count;
  uint8_t boundaries_all_odd;
  tPed_boundary* boundaries;
  qv_material** ignores;
};

// A pedestrian of the array; the behaviour code fills the rest.
struct tPed_record {
  void* instance;
  int8_t hit_points;
  uint8_t flags;
  int16_t serial;
};

extern tPed_spawn_material* gPed_spawn_materials;
extern int gPed_spawn_material_count;
extern tPed_record* gPeds;
extern int gPed_count;

// How many move styles and groups the pedestrian settings define (0 until
// they are read); spawn entries must index below them.
void SetPedTableSizes(int move_styles, int groups);

// Reads the spawn material list of an open track file (source names it),
// marks each material's identifier ('?' at index 7, padded to 12 characters)
// and allocates the array for 2000 pedestrians. A count or list length that
// is negative or beyond a byte, or an identifier shorter than four
// characters, is refused with a fatal error naming the file.
void ReadPedSpawnMaterials(FILE* f, const char* source);
// Trims the pedestrian array to the number spawned.
void ShrinkPedArray();
// Whether a material identifier carries the spawn mark.
int IsPedSpawnName(const char* identifier);
// The root actor of a pedestrian's animated figure; NULL until pedestrians
// have figures.
qv_actor* GetPedRootActor(const tPed_record* ped);
// Frees the list and the array.
void ReleasePedSpawnMaterials();
