// The smashables of a car's crushable part.
#include "cars/crush/crush_smashables.h"

#include "cars/crush_data.h"
#include "effects/track_smashables.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "services/actor_helpers.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/memory_classes.h"

namespace {

constexpr eFatal_error kFatal_smash_material = 120;  // "Can't find smash material '%'"

// The faces of the smashable's material and their distinct vertices (at most
// 50 of each, in face order), their centre and the mean facing of the faces.
void CollectSmashableFaces(const qv_model* model, tSmashable_info* s) {
  s->vertex_count = s->face_count = 0;
  qv_vector3 sum{}, facing{};
  for (int f = 0; f < model->nfaces && s->face_count < kMax_smashable_vertices; ++f) {
    const qv_face& face = model->faces[f];
    if (face.material != s->material) continue;
    int local[3];
    bool room = true;
    for (int c = 0; c < 3 && room; ++c) {
      const uint16_t v = face.vertices[c];
      int k = 0;
      while (k < s->vertex_count && s->vertices[k] != v) ++k;
      if (k == s->vertex_count) {
        // Full, or a vertex past the model's own, which is not read: the
        // collection ends there.
        if (k == kMax_smashable_vertices || v >= model->nvertices) {
          room = false;
          break;
        }
        s->vertices[s->vertex_count++] = v;
        QvVector3Accumulate(&sum, &model->vertices[v].p);
        QvVector3Accumulate(&facing, &face.n);
      }
      local[c] = k;
    }
    if (!room) break;
    for (int c = 0; c < 3; ++c) s->faces[s->face_count][c] = static_cast<uint16_t>(local[c]);
    ++s->face_count;
  }
  if (s->vertex_count > 0) QvVector3Scale(&s->centre, &sum, 1.0f / static_cast<float>(s->vertex_count));
  if (QvVector3Length(&facing) <= 1.0f / 4194304.0f)
    s->direction = {{1, 0, 0}};
  else
    QvVector3Normalise(&s->direction, &facing);
}

}  // namespace

void ReadCrushSmashables(FILE* f, const char* source, tCrush_data* part, tStorage_space* space) {
  const uint16_t count = static_cast<uint16_t>(ReadInt(f));  // kept in 16 bits
  // A smashable takes three lines at least: a name, a base texture and a level count.
  CheckedRecordCount(f, source, count, 3);
  part->smashable_count = count;
  part->smashables = nullptr;
  if (count == 0) return;
  auto* list = static_cast<tSmashable_info*>(
      QvMemCalloc(static_cast<uint32_t>(count), sizeof(tSmashable_info), kMem_smashable_info));
  if (!list) FatalError(kFatal_out_of_memory, "crush smashables");
  part->smashables = list;
  for (int i = 0; i < count; ++i) {
    tSmashable_info& s = list[i];
    ReadString(f, s.name, sizeof s.name);
    s.line = LineJustRead(f);
    s.funk_index = -1;
    s.levels = ReadSmashLevels(f, source, &s.level_count, 0, space);
  }
}

void FreeCrushSmashables(tCrush_data* part) {
  if (!part->smashables) return;
  for (int i = 0; i < part->smashable_count; ++i)
    FreeSmashLevels(part->smashables[i].levels, part->smashables[i].level_count);
  QvMemFree(part->smashables);
  part->smashables = nullptr;
  part->smashable_count = 0;
}

void BindCrushSmashables(qv_actor* actor, tCrush_data* part, tCrush_model* table, const char* file) {
  qv_model* model = actor->model;
  for (int i = 0; i < part->smashable_count; ++i) {
    tSmashable_info& s = part->smashables[i];
    qv_material* material = FindMaterialInActorTree(s.name, actor, 0);
    if (!material) FatalErrorInFile(kFatal_smash_material, s.name, file, s.line, false);
    s.material = material;
    s.current_level = 0;
    CollectSmashableFaces(model, &s);
    // The vertex records hold a smashable's index in 8 bits, where 255 is
    // none: a later smashable would read as none or as another.
    if (table && table->vertices && i < kCrush_vertex_no_smashable) {
      for (int v = 0; v < s.vertex_count; ++v)
        if (s.vertices[v] < table->vertex_count) table->vertices[s.vertices[v]].smashable = static_cast<uint8_t>(i);
    }
    // Nameless, the material is this car's alone: a later car of the same
    // file loads a material of its own under that name, which its models
    // and its funk then find, and smashing one car leaves the other whole.
    if (material->identifier) {
      QvResFree(material->identifier);
      material->identifier = nullptr;
    }
    if (s.level_count > 0 && s.levels[0].texture_count > 0) {
      material->colour_map = s.levels[0].textures[0];
      QvMaterialUpdate(material, QV_MATU_COLOURMAP);
    }
  }
}
