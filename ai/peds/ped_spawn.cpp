// The pedestrians' spawn material list read from a track file.
#include "ai/ped_spawn.h"

#include <cstring>

#include "engine/core/qv_core.h"
#include "engine/scene/qv_material.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/memory_classes.h"

tPed_spawn_material* gPed_spawn_materials = nullptr;
int gPed_spawn_material_count = 0;
tPed_record* gPeds = nullptr;
int gPed_count = 0;

namespace {

int gMove_style_count = 0;
int gGroup_count = 0;

// No entries: no block.
void* Calloc(int count, size_t size, uint8_t mem_class, const char* source) {
  return count > 0 ? CallocOrFatal(static_cast<uint32_t>(count), static_cast<uint32_t>(size), mem_class, source)
                   : nullptr;
}

qv_material* FindSpawnMaterial(FILE* f, char* name, size_t name_size) {
  ReadString(f, name, name_size);
  qv_material* m = QvMaterialFind(name);
  if (!m) FatalError(164, name);
  return m;
}

// A byte-sized list length.
int ReadListLength(FILE* f, const char* source) {
  int n = ReadInt(f);
  if (n < 0 || n > 255) FatalError(115, source);
  return n;
}

// Gives a spawn material the name a face is recognised by: at least 12
// characters with '?' at index 7.
void MarkSpawnMaterial(qv_material* m, const char* source) {
  const char* old = m->identifier;
  size_t n = old ? strlen(old) : 0;
  // The mark is written at index 7: shorter names are padded from 4 characters up.
  if (n < 4) FatalError(115, source);
  if (n < 12) {
    char name[32];
    snprintf(name, sizeof name, "%.*sxxxxxxxx.MAT", static_cast<int>(n - 4), old);
    char* fresh = QvResStrDup(m, name);
    if (!fresh) FatalError(kFatal_out_of_memory, source);
    QvResFree(m->identifier);
    m->identifier = fresh;
  }
  m->identifier[7] = '?';
}

}  // namespace

void SetPedTableSizes(int move_styles, int groups) {
  gMove_style_count = move_styles;
  gGroup_count = groups;
}

int IsPedSpawnName(const char* identifier) { return identifier && strlen(identifier) >= 12 && identifier[7] == '?'; }

qv_actor* GetPedRootActor(const tPed_record*) { return nullptr; }

void ReleasePedSpawnMaterials() {
  for (int i = 0; i < gPed_spawn_material_count; ++i) {
    if (gPed_spawn_materials[i].boundaries) QvMemFree(gPed_spawn_materials[i].boundaries);
    if (gPed_spawn_materials[i].ignores) QvMemFree(gPed_spawn_materials[i].ignores);
  }
  if (gPed_spawn_materials) QvMemFree(gPed_spawn_materials);
  if (gPeds) QvMemFree(gPeds);
  gPed_spawn_materials = nullptr;
  gPeds = nullptr;
  gPed_spawn_material_count = gPed_count = 0;
}

void ReadPedSpawnMaterials(FILE* f, const char* source) {
  ReleasePedSpawnMaterials();
  int count = ReadInt(f);
  if (count < 0 || count > 10000) FatalError(115, source);
  gPed_spawn_materials =
      static_cast<tPed_spawn_material*>(Calloc(count, sizeof(tPed_spawn_material), kMem_misc_poly_ped, source));
  gPed_spawn_material_count = count;
  char name[kData_line_size];
  for (int i = 0; i < count; ++i) {
    tPed_spawn_material& s = gPed_spawn_materials[i];
    s.material = FindSpawnMaterial(f, name, sizeof name);
    s.move_style = ReadInt(f);
    if (s.move_style < 0 || s.move_style >= gMove_style_count) FatalError(165, name);
    s.group = ReadInt(f);
    if (s.group < 0 || s.group >= gGroup_count) FatalError(166, name);
    s.density = ReadFloat(f);
    s.boundary_count = static_cast<uint8_t>(ReadListLength(f, source));
    s.boundaries =
        static_cast<tPed_boundary*>(Calloc(s.boundary_count, sizeof(tPed_boundary), kMem_misc_poly_ped, source));
    s.boundaries_all_odd = 1;
    for (int k = 0; k < s.boundary_count; ++k) {
      char material_name[kData_line_size] = "";
      int value = 0;
      ReadIntAndString(f, &value, material_name, sizeof material_name);
      s.boundaries[k].value = static_cast<uint8_t>(value);
      if ((s.boundaries[k].value & 1) == 0) s.boundaries_all_odd = 0;
      s.boundaries[k].material = QvMaterialFind(material_name);
      if (!s.boundaries[k].material) FatalError(164, material_name);
    }
    s.ignore_count = static_cast<uint8_t>(ReadListLength(f, source));
    s.ignores = static_cast<qv_material**>(Calloc(s.ignore_count, sizeof(qv_material*), kMem_misc_poly_ped, source));
    for (int k = 0; k < s.ignore_count; ++k) s.ignores[k] = FindSpawnMaterial(f, name, sizeof name);
  }
  for (int i = 0; i < count; ++i)
    if (!IsPedSpawnName(gPed_spawn_materials[i].material->identifier))
      MarkSpawnMaterial(gPed_spawn_materials[i].material, source);
  gPeds = static_cast<tPed_record*>(Calloc(kMax_peds, sizeof(tPed_record), kMem_ped_array, source));
  gPed_count = 0;
}

void ShrinkPedArray() {
  if (!gPeds) return;
  if (gPed_count == 0) {
    QvMemFree(gPeds);
    gPeds = nullptr;
    return;
  }
  auto* shrunk =
      static_cast<tPed_record*>(QvMemCalloc(static_cast<uint32_t>(gPed_count), sizeof(tPed_record), kMem_ped_array));
  if (!shrunk) return;  // the big array serves as well
  memcpy(shrunk, gPeds, sizeof(tPed_record) * static_cast<size_t>(gPed_count));
  QvMemFree(gPeds);
  gPeds = shrunk;
}
