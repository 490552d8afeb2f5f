// The pedestrians' spawn material list read from a track file, the
// scattering of pedestrians over the faces that carry those materials and
// the making of each one.
#include "ai/peds/ped_spawn.h"

#include <cmath>
#include <cstring>

#include "ai/peds/ped_behaviour.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/memory_classes.h"
#include "services/random.h"
#include "services/world_scale.h"

// Fills the world with pedestrians in three stages. ReadPedSpawnMaterials turns the track file's
// list into gPed_spawn_materials, renames those materials so their faces can be recognised, and
// allocates gPeds at full size. SpawnPedsOnFace is then called face by face, works out how many
// pedestrians a face earns and has CreatePedInstance fill the next records. ShrinkPedArray finally
// trims the array. SetPedTableSizes must come before the read, and the read releases whatever the
// previous list left.
tPed_spawn_material* gPed_spawn_materials = nullptr;
int gPed_spawn_material_count = 0;
tPed_record* gPeds = nullptr;
int gPed_count = 0;

namespace {

// Limits for the indices in the spawn list. While they are 0 every entry is refused, since no
// index is below 0.
int gMove_style_count = 0;
int gGroup_count = 0;

// No entries: no block.
void* Calloc(int count, size_t size, uint8_t mem_class, const char* source) {
  return count > 0 ? CallocOrFatal(static_cast<uint32_t>(count), static_cast<uint32_t>(size), mem_class, source)
                   : nullptr;
}

// The caller's buffer keeps the name read, so later errors about the same entry can quote it.
qv_material* FindSpawnMaterial(FILE* f, const char* source, char* name, size_t name_size) {
  ReadString(f, name, name_size);
  qv_material* m = QvMaterialFind(name);
  if (!m) FatalErrorAtLine(f, source, 164, name);
  return m;
}

// A byte-sized list length.
int ReadListLength(FILE* f, const char* source) {
  int n = ReadInt(f);
  // The lengths are kept in a byte.
  if (n < 0 || n > 255) RefusePedFile(f, source, "a list length outside 0 to 255");
  return n;
}

// Gives a spawn material the name a face is recognised by: at least 12
// characters with '?' at index 7.
void MarkSpawnMaterial(qv_material* m, const char* source) {
  const char* old = m->identifier;
  size_t n = strlen(old);
  // The caller has ensured at least 8 characters, so n - 4 cannot wrap. GRASS.MAT (9) keeps its
  // first 5 characters and becomes GRASSxxxxxxxx.MAT, then GRASSxx?xxxxx.MAT once marked. The
  // longest case, 11 characters, gives 19 and fits the buffer.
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

// The length test comes first, so index 7 is read only when it exists.
int IsPedSpawnName(const char* identifier) { return identifier && strlen(identifier) >= 12 && identifier[7] == '?'; }

qv_actor* GetPedRootActor(const tPed_record* ped) {
  return ped && ped->instance ? QuilmGetInstanceActor(ped->instance) : nullptr;
}

// Instances go first because they are reached only through gPeds. Clearing the pointers and counts
// makes a second call, or one before any list was read, do nothing.
void ReleasePedSpawnMaterials() {
  for (int i = 0; gPeds && i < gPed_count; ++i)
    if (gPeds[i].instance) {
      QuilmReleaseActorSet(gPeds[i].instance);
      QuilmFreeInstance(gPeds[i].instance);
    }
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

// Each entry gives material, move style, group, density, a boundary count with its lines, then an
// ignore count with its names. With both lists empty that is the six-line minimum.
void ReadPedSpawnMaterials(FILE* f, const char* source) {
  ReleasePedSpawnMaterials();
  // Each spawn material takes six lines at least.
  int count = ReadRecordCount(f, source, 6);
  gPed_spawn_materials =
      static_cast<tPed_spawn_material*>(Calloc(count, sizeof(tPed_spawn_material), kMem_misc_poly_ped, source));
  gPed_spawn_material_count = count;
  char name[kData_line_size];
  for (int i = 0; i < count; ++i) {
    tPed_spawn_material& s = gPed_spawn_materials[i];
    s.material = FindSpawnMaterial(f, source, name, sizeof name);
    // The mark goes at index 7 of a name that ends in four characters such as ".MAT".
    if (!s.material->identifier || strlen(s.material->identifier) < 8)
      RefusePedFile(f, source, "a spawn material whose name is shorter than 8 characters");
    s.move_style = ReadInt(f);
    if (s.move_style < 0 || s.move_style >= gMove_style_count) FatalErrorAtLine(f, source, 165, name);
    s.group = ReadInt(f);
    if (s.group < 0 || s.group >= gGroup_count) FatalErrorAtLine(f, source, 166, name);
    s.density = ReadFloat(f);
    s.boundary_count = static_cast<uint8_t>(ReadListLength(f, source));
    s.boundaries =
        static_cast<tPed_boundary*>(Calloc(s.boundary_count, sizeof(tPed_boundary), kMem_misc_poly_ped, source));
    // Stays 1 for an empty list and is cleared by one even value. ProbePedObstacles uses it to
    // skip walkable faces for a running pedestrian without searching the list. An even value such
    // as 2 clears it, yet InList still lets a runner pass, as it tests only for non-zero.
    s.boundaries_all_odd = 1;
    for (int k = 0; k < s.boundary_count; ++k) {
      char material_name[kData_line_size] = "";
      int value = 0;
      ReadIntAndString(f, &value, material_name, sizeof material_name);
      s.boundaries[k].value = static_cast<uint8_t>(value);
      if ((s.boundaries[k].value & 1) == 0) s.boundaries_all_odd = 0;
      s.boundaries[k].material = QvMaterialFind(material_name);
      if (!s.boundaries[k].material) FatalErrorAtLine(f, source, 164, material_name);
    }
    s.ignore_count = static_cast<uint8_t>(ReadListLength(f, source));
    s.ignores = static_cast<qv_material**>(Calloc(s.ignore_count, sizeof(qv_material*), kMem_misc_poly_ped, source));
    for (int k = 0; k < s.ignore_count; ++k) s.ignores[k] = FindSpawnMaterial(f, source, name, sizeof name);
  }
  // Marking waits until the whole list is read: the lookups above go by name, and a later entry
  // may mention a material that has already been renamed.
  for (int i = 0; i < count; ++i)
    if (!IsPedSpawnName(gPed_spawn_materials[i].material->identifier))
      MarkSpawnMaterial(gPed_spawn_materials[i].material, source);
  // Allocated at full size so that records never move while spawning; each instance's client
  // points into this block.
  gPeds = static_cast<tPed_record*>(Calloc(kMax_peds, sizeof(tPed_record), kMem_ped_array, source));
  gPed_count = 0;
}

// Call this after the last SpawnPedsOnFace, which checks only against kMax_peds, while the trimmed
// block has no room beyond gPed_count.
void ShrinkPedArray() {
  if (!gPeds) return;
  DiagnosticPrintf("Pedestrians: %d spawned", gPed_count);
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
  // The records have moved, so each client still points into the freed block until it is reset
  // here.
  for (int i = 0; i < gPed_count; ++i)
    if (gPeds[i].instance) gPeds[i].instance->client = &gPeds[i];
}

qv_vector3 PedSpawnPoint(const qv_vector3& p0, const qv_vector3& p1, const qv_vector3& p2, float a, float b) {
  // Mirroring keeps the point inside the triangle: weights 0.8 and 0.7 become 0.2 and 0.3, leaving
  // 0.5 for p2.
  if (a + b > 1.0f) a = 1.0f - a, b = 1.0f - b;
  const float c = 1.0f - a - b;
  qv_vector3 out;
  for (int k = 0; k < 3; ++k) out.v[k] = p0.v[k] * a + p1.v[k] * b + p2.v[k] * c;
  return out;
}

void SpawnPedsOnFace(qv_model* model, int face_index) {
  if (!gPeds || gPed_count >= kMax_peds || !model || face_index < 0 || face_index >= model->nfaces) return;
  const qv_face& face = model->faces[face_index];
  if (!face.material || !IsPedSpawnName(face.material->identifier)) return;
  const qv_vector3& p0 = model->vertices[face.vertices[0]].p;
  const qv_vector3& p1 = model->vertices[face.vertices[1]].p;
  const qv_vector3& p2 = model->vertices[face.vertices[2]].p;
  qv_vector3 e1, e2, normal;
  QvVector3Sub(&e1, &p1, &p0);
  QvVector3Sub(&e2, &p2, &p0);
  QvVector3Cross(&normal, &e1, &e2);
  const float length = QvVector3Length(&normal);
  // A degenerate triangle has no normal and is dropped before the division. The quotient is the
  // cosine of the slope, 1 for a level face looking up.
  if (!(length > 0) || normal.v[1] / length <= gPed_settings.walkable_cosine) return;
  tPed_spawn_material* spawn = nullptr;
  // If a material is listed twice, the first entry wins.
  for (int i = 0; i < gPed_spawn_material_count && !spawn; ++i)
    if (gPed_spawn_materials[i].material == face.material) spawn = &gPed_spawn_materials[i];
  if (!spawn || spawn->group < 0 || spawn->group >= gPed_settings.group_count || spawn->move_style < 0 ||
      spawn->move_style >= gPed_settings.move_style_count)
    return;
  float c = 0;
  if (spawn->density >= 0) {
    // Area seen from above, so a slope counts by its footprint and not its surface.
    const float plan_area = 0.5f * std::fabs(e1.v[0] * e2.v[2] - e1.v[2] * e2.v[0]);
    // The fraction left by earlier faces of this material is added, so small faces still count. At
    // density 5, two faces of 300 square metres give 1.5, so one pedestrian and 0.5 carried, then
    // 2.0, so two.
    c = spawn->carry + plan_area * (kWorld_scale * kWorld_scale) * spawn->density * 0.001f;
  } else {
    c = -spawn->density;
  }
  // The density is the track file's: no more than the array holds.
  const int n = c > 0 ? static_cast<int>(std::floor(std::fmin(c, static_cast<float>(kMax_peds)))) : 0;
  if (spawn->density >= 0) spawn->carry = c - static_cast<float>(n);
  const tPed_group& group = gPed_settings.groups[spawn->group];
  // An empty group spawns nobody, which also keeps the name draw below from getting an upper bound
  // of -1.
  for (int i = 0; i < n && gPed_count < kMax_peds && group.count > 0; ++i) {
    const float a = PedRandomFloat(0.1f, 0.9f), b = PedRandomFloat(0.1f, 0.9f);
    const qv_vector3 at = PedSpawnPoint(p0, p1, p2, a, b);
    const qv_vector3 facing{{PedRandomFloat(-1, 1), 0, PedRandomFloat(-1, 1)}};
    const char* name = group.names[PedRandomInt(0, group.count - 1)];
    tPed_record* ped = &gPeds[gPed_count];
    CreatePedInstance(ped, name, at, facing, &gPed_settings.move_styles[spawn->move_style], spawn);
    DiagnosticPrintf("Ped %d spawned on %.3f %.3f %.3f, its root at height %.3f", gPed_count, double(at.v[0]),
                     double(at.v[1]), double(at.v[2]), double(QuilmGetInstanceMatrix(ped->instance)->m[3][1]));
    ++gPed_count;
  }
}

void CreatePedInstance(tPed_record* ped, const char* personality, const qv_vector3& position, qv_vector3 facing,
                       const tPed_move_params* move_style, tPed_spawn_material* spawn_material) {
  *ped = {};
  qv_matrix34 at;
  QvMatrix34Identity(&at);
  for (int k = 0; k < 3; ++k) at.m[3][k] = position.v[k];
  tQuilm_char_instance* inst = QuilmNewInstance(personality, &at);
  ped->instance = inst;
  // Links the instance back to its record, the reverse of ped->instance.
  inst->client = ped;
  for (tQuilm_person_part* part = inst->personality->parts;
       part < inst->personality->parts + inst->personality->form->bone_count; ++part)
    for (tQuilm_part_model& slot : part->models)
      for (qv_model* m : {slot.model, slot.copy})
        if (m) {
          m->flags |= QV_MODF_CUSTOM_RENDER;
          m->render_callback = RecordPedRender;
        }
  char texture[kPed_name_size + 8];
  // For a personality ANNIE this looks up the pixelmap ANNIEB and the material ANNIE1.MAT. A
  // missing pixelmap is fatal, while a missing material is passed over.
  snprintf(texture, sizeof texture, "%sB", personality);
  qv_pixelmap* pixels = QvMapFind(texture);
  if (!pixels) FatalError(168, texture);
  char material_name[kPed_name_size + 16];
  snprintf(material_name, sizeof material_name, "%s%d.MAT", personality, 1);
  if (qv_material* m = QvMaterialFind(material_name)) {
    m->colour_map = pixels;
    QvMaterialUpdate(m, QV_MATU_COLOURMAP);
  }
  ped->hit_points = 100;
  ped->move_style = move_style;
  ped->spawn_material = spawn_material;
  // StepPeds compares this with gPed_time_scale and rescales the move's speed when they differ.
  ped->speed_divisor = 1.0f;
  // With no style, or a maximum speed of 0, the pedestrian stands in move 0, though its state is
  // still walking.
  if (move_style && move_style->speed_max != 0)
    StartPedMove(ped, 30, RandomWalkingSpeed(move_style), 0, 0, 0, kPed_walking);
  else
    StartPedMove(ped, 0, -1, 0, 0, 0, kPed_walking);
  // Only the horizontal part counts; a facing with almost none falls back to the x axis, avoiding
  // a division by nearly zero.
  facing.v[1] = 0;
  const float length = QvVector3Length(&facing);
  if (length > 2.3841858e-7f)
    QvVector3InvScale(&facing, &facing, length);
  else
    facing = {{1, 0, 0}};
  const qv_vector3 up{{0, 1, 0}};
  if (!gGame_clock.replay_playing) TurnPedNow(ped, facing, &up);
  // StepPeds measures distance from this field before the figure is first animated, so it must be
  // set here.
  ped->position = position;
}
